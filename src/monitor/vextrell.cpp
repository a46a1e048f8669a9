// The program's entry: the application object, its five windows in their
// order, the help file, and the message loop.

#include "monitor/CommandLine.h"
#include "monitor/main.h"
#include "monitor/ProgramForms.h"
#include "monitor/ProgramIcon.h"
#include "monitor/SessionEnd.h"
#include "monitor/StartupReport.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/LocaleFormats.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/win/QtTray.h"
#include "scripts/scriptrun.h"

#include <QApplication>

#include <optional>

namespace {

// How long the tray icon waits for the main window's first paint at the most.
constexpr int kTrayIconAtTheLatestMs = 250;

} // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> end = vextrell::HandleCommandLine(argc, argv)) return *end;
    vcl::InitLocale();
    vcl::TApplication application(argc, argv);
    // The program's icon on its windows, and the desktop entry it belongs to.
    QApplication::setWindowIcon(vextrell::ProgramWindowIcon());
    QGuiApplication::setDesktopFileName("vextrell");
    win::InstallQtShellTray();
    // The tray icon is added while the main window is built; making the real
    // one would hold the window's first paint up. A start in the tray shows
    // no window to wait for.
    if (vcl::Application->ShowCommand() != vcl::TApplication::TShowCommand::MinNoActive)
        win::DeferTrayIconsUntilFirstPaint(kTrayIconAtTheLatestMs);
    // UNC paths (a script's PUT lines) reach the servers' volumes of the
    // network the NetWare client works on.
    scripts::ReachNetworkVolumes();
    vcl::Application->Initialize();
    vcl::Application->SetTitle("Vextrell");
    vextrell::CreateProgramForms();
    vcl::Application->SetHelpFile("vextrell.hlp");
    vextrell::InstallSessionEndHandlers(
        [] {
            // A failed client check or a second instance ends without the close
            // path; so does an end requested while that end is already under way.
            if (!frmMain || vcl::Application->Terminated()) return;
            // The end is settled before the close runs: nobody may be there to
            // answer a box, so what the close reports (settings that cannot be
            // written) cannot hold the program up, and a modal window that is
            // open now ends with the loop.
            vcl::Application->Terminate();
            frmMain->close();
        },
        [] {
            // The display has gone and Qt ends the program next: the same end,
            // without a window to close and with no box that could be shown.
            if (!frmMain || vcl::Application->Terminated()) return;
            vcl::Application->Terminate();
            frmMain->CloseWithoutDisplay();
        });
    vextrell::ReportFirstPaintWhenAsked(frmMain ? frmMain->lbConns : nullptr);
    vcl::Application->Run();
    return 0;
}
