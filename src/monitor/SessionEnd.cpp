#include "monitor/SessionEnd.h"

#include "platform/vcl/DisplayPlatform.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace vextrell {
namespace {

int gSignalPipe[2] = {-1, -1};

extern "C" void onEndSignal(int signo) {
    // Only async-signal-safe work here: hand the signal to the event loop.
    const unsigned char byte = static_cast<unsigned char>(signo);
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &byte, 1);
}

bool gWatching = false;
QtMessageHandler gEarlierHandler = nullptr;
std::function<void()> gCloseWithoutDisplay;
bool gClosedWithoutDisplay = false;

// Qt's warning "The X11 connection broke" comes through here right before its
// exit(1): the message is said first, as ever, then the close runs.
void WatchForTheDisplayGoing(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (gEarlierHandler)
        gEarlierHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    if (type == QtDebugMsg || type == QtInfoMsg || gClosedWithoutDisplay || !gCloseWithoutDisplay) return;
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QCoreApplication::closingDown() || QThread::currentThread() != app->thread()) return;
    if (!vcl::DisplayConnectionLost()) return;
    gClosedWithoutDisplay = true;
    gCloseWithoutDisplay();
}

} // namespace

void InstallSessionEndHandlers(std::function<void()> closeMainWindow, std::function<void()> closeWithoutDisplay) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return;

    gCloseWithoutDisplay = std::move(closeWithoutDisplay);
    if (!gWatching) {
        gWatching = true;
        gEarlierHandler = qInstallMessageHandler(WatchForTheDisplayGoing);
    }

    if (gSignalPipe[0] < 0 && ::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, app);
        QObject::connect(notifier, &QSocketNotifier::activated, app, [closeMainWindow] {
            unsigned char buf[64];
            while (::read(gSignalPipe[0], buf, sizeof buf) > 0) {
            }
            closeMainWindow();
        });
        struct sigaction sa = {};
        sa.sa_handler = onEndSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        for (int signo : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(signo, &sa, nullptr);
    }

    // The session is ending: run the normal close (it saves the settings) now,
    // while the session manager still waits for us.
    QObject::connect(app, &QGuiApplication::commitDataRequest, app,
                     [closeMainWindow](QSessionManager&) { closeMainWindow(); }, Qt::DirectConnection);
}

} // namespace vextrell
