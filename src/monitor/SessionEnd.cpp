#include "monitor/SessionEnd.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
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

} // namespace

void InstallSessionEndHandlers(std::function<void()> closeMainWindow) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return;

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
