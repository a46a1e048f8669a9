// A TTrayIcon on the real notification area of an X session, for the
// end-to-end tray tests. Prints one line per thing that happens:
//   "added 1" / "added 0"   whether the shell took the icon at once
//   "placed"                the icon got into a notification area that came later
//   "OnClick", "OnDblClick", "OnRightClick X Y"
//   "menu shown", "menu closed"   the popup menu (with the argument "menu"); it
//                           closes itself shortly after it opens
// With --id=NAME it runs the single-instance guard under that name and
// prints "first instance" when it goes on.
// Ends when the session stops it, or after a minute.

#include "trayicon/Trayicon.h"

#include "platform/win/Messages.h"
#include "platform/win/QtTray.h"
#include "platform/win/ShellTray.h"

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void Say(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bool withMenu = false;
    std::string idMessage;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "menu") == 0) withMenu = true;
        if (std::strncmp(argv[i], "--id=", 5) == 0) idMessage = argv[i] + 5;
    }
    win::InstallQtShellTray();
    win::SetCallRecording(true);

    QMenu menu;
    menu.addAction("&View");
    menu.addAction("E&xit Vextrell");
    QObject::connect(&menu, &QMenu::aboutToShow, &menu, [&] {
        Say("menu shown");
        QTimer::singleShot(300, &menu, [&] { menu.close(); });
    });
    QObject::connect(&menu, &QMenu::aboutToHide, &menu, [] { Say("menu closed"); });

    TTrayIcon tray;
    tray.OnClick = [](QObject*) { Say("OnClick"); };
    tray.OnDblClick = [](QObject*) { Say("OnDblClick"); };
    tray.OnRightClick = [](QObject*, TMouseButton, TShiftState, int x, int y) {
        std::printf("OnRightClick %d %d\n", x, y);
        std::fflush(stdout);
    };
    if (withMenu) tray.SetPopupMenu(&menu);
    win::SubscribeNotifyIconPlaced([&](win::HWND h, win::UINT) {
        if (h == tray.WindowHandle()) Say("placed");
    });

    QImage image(22, 22, QImage::Format_ARGB32);
    image.fill(Qt::red);
    tray.Icon()->SetImage(image);
    tray.SetToolTip("tray probe");
    tray.SetActive(true);
    const auto shell = win::RecordedShellCalls();
    Say(!shell.empty() && shell.back().message == win::NIM_ADD && shell.back().result ? "added 1" : "added 0");
    if (!idMessage.empty()) {
        tray.SetIDMessage(idMessage);
        tray.Loaded(); // a second instance ends here
        Say("first instance");
    }

    QTimer::singleShot(60000, &app, &QApplication::quit);
    return app.exec();
}
