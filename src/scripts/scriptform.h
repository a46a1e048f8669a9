#pragma once
// The script window: where the user composes a server script, one command per
// line, with four buttons that write well-formed command lines, and opens and
// saves scripts as text files. One instance, created hidden and shown modally
// for every use, so the script survives from one opening to the next.

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "platform/win/WinTypes.h"
#include "scripts/scriptlines.h"

#include <QDialog>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace Ui {
class TfrmScript;
}

namespace vcl {
enum class TCursor;
class TFormPlacement;
class TStringList;
} // namespace vcl

class TfrmScript : public QDialog {
    Q_OBJECT
public:
    explicit TfrmScript(QWidget* parent = nullptr);
    ~TfrmScript() override;

    // ---- components, by their form names ----------------------------------------
    QFrame* ToolBar1 = nullptr;
    QToolButton* SpeedButton3 = nullptr; // New Script
    QToolButton* SpeedButton1 = nullptr; // Open Script
    QToolButton* SpeedButton2 = nullptr; // Save Script
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* Button1 = nullptr; // Load
    QPushButton* Button2 = nullptr; // Unload
    QPushButton* Button3 = nullptr; // NCF
    QPushButton* Button4 = nullptr; // Put
    QPlainTextEdit* mScript = nullptr;
    QPushButton* bRun = nullptr;
    QPushButton* Button6 = nullptr; // Cancel
    QPushButton* bHelp = nullptr;
    vcl::TOpenDialog OpenDialog;
    vcl::TSaveDialog SaveDialog;

    // ---- handlers ---------------------------------------------------------------------
    void SpeedButton3Click(); // New
    void SpeedButton1Click(); // Open
    void SpeedButton2Click(); // Save
    void Button1Click();      // Load
    void Button2Click();      // Unload
    void Button3Click();      // NCF
    void Button4Click();      // Put
    // Runs the script on every server of the list handed in by
    // SetScriptServers, last to first, logging each step in frmResult; then
    // ends the window's showing. While it runs, the window stays on screen:
    // a request to close it (Cancel, Esc, the close box) waits for the end.
    void bRunClick();
    void Button6Click(); // Cancel
    void bHelpClick();
    // The help hook: lets every request through.
    bool FormHelp(win::UINT Command, win::DWORD Data, bool& CallHelp);
    // Every help request of the window: the hook, then the application's help.
    bool HelpRequest(win::UINT Command, win::DWORD Data);

    // ---- the script, as the runner reads it ------------------------------------------
    // The number of script lines now; a final empty line after the last line
    // break is not a line.
    int ScriptLineCount() const;
    // The line at an index as it stands now, as bytes; empty outside the lines.
    std::string ScriptLine(int index) const;
    std::vector<std::string> ScriptLines() const;
    // Appends a line as the new last line, ended by a line break.
    void AppendScriptLine(const std::string& line);
    // Opens and saves script files (what Open and Save do after their dialogs).
    // Both throw std::runtime_error naming the file when it cannot be read or
    // written. Opening empties the script first.
    void OpenScript(const std::string& fileName);
    void SaveScript(const std::string& fileName);

    // The mouse cursor over the window, the script edit included.
    void SetScriptCursor(vcl::TCursor cursor);
    vcl::TCursor ScriptCursor() const { return FScriptCursor; }
    // While held back, Run and the four command buttons do not respond.
    void HoldBackCommands(bool hold);
    bool CommandsHeldBack() const { return FCommandsHeldBack; }

    // The servers Run works on: the main window's list of chosen servers,
    // read as it stands when the run reaches each one. Not owned.
    void SetScriptServers(const vcl::TStringList* servers) { FScriptServers = servers; }
    // True while a run is going on.
    bool Running() const { return FRunning; }

    // Ends the showing, unless a run is going on: the run ends it itself.
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AskForCommand(const char* caption, const char* prompt, std::string_view prefix);

    std::unique_ptr<Ui::TfrmScript> ui;
    vcl::TFormPlacement* FPlacement = nullptr;
    vcl::TCursor FScriptCursor;
    bool FCommandsHeldBack = false;
    const vcl::TStringList* FScriptServers = nullptr;
    bool FRunning = false;
};

// The program makes it on its first use, the first File > Script that gets past
// the chooser.
extern vcl::TFormRef<TfrmScript> frmScript;
