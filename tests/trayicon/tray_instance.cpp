// One instance of a program that carries a TTrayIcon with a message name, for
// the single-instance tests. Offscreen, with the recording tray.
//   tray_instance first NAME    runs; prints "running", then "got MSG" for every
//                               message its extra hidden window receives; ends
//                               when its standard input closes
//   tray_instance second NAME   the same start-up; a second instance ends in
//                               Loaded. Before it ends, every recorded call is
//                               printed as "call ..." (at exit).
// Both print "continued" when Loaded returns.

#include "trayicon/Trayicon.h"

#include "platform/win/Messages.h"
#include "platform/win/ShellTray.h"

#include <QApplication>
#include <QImage>
#include <QSocketNotifier>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

win::RecordingShellTray gTray;

void DumpCalls() {
    for (const win::WinCall& call : win::RecordedCalls()) std::printf("call %s\n", call.str().c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string mode = argv[1];
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    win::SetShellTrayBackend(&gTray);
    win::SetCallRecording(true);
    std::atexit(DumpCalls);

    const win::HWND listener = win::AllocateHWnd([](win::UINT msg, win::WPARAM, win::LPARAM) -> win::LRESULT {
        std::printf("got %u\n", msg);
        std::fflush(stdout);
        return 0;
    });

    // The main window's settings, in their stored order.
    auto* tray = new TTrayIcon;
    tray->SetActive(true);
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::darkBlue);
    tray->Icon()->SetImage(image);
    tray->SetIDMessage(argv[2]);
    tray->SetShowApp(false);
    tray->SetToolTip("Vextrell");
    tray->Loaded();
    std::printf("continued\n");
    std::printf("running\n");
    std::fflush(stdout);
    if (mode == "second") return 0;

    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buf[64];
        if (::read(0, buf, sizeof buf) <= 0) QApplication::quit();
    });
    const int code = app.exec();
    delete tray;
    win::DeallocateHWnd(listener);
    return code;
}
