#pragma once
// The class library's dialogs as one small interface: the message box, the
// one-line text-entry box, the open, save, print and find dialogs, and the
// standard error box. The program talks to the dialog components below; they
// hand each request to the installed backend: the Qt one in the program, a
// scripted double in tests (queue the answers, then read what was shown).

#include <QRect>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace vcl {

enum class TMsgDlgType { mtInformation, mtError, mtWarning, mtConfirmation };
enum class TMsgDlgBtn { mbOK, mbCancel, mbYes, mbNo };
enum class TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

struct MessageBoxRequest {
    TMsgDlgType type;
    std::string caption;
    std::string text; // bytes as the program wrote them; line breaks are LF, CR or both
    std::vector<TMsgDlgBtn> buttons;
    int helpContext = 0;
    bool centredOnScreen = true;
};

struct InputQueryRequest {
    std::string caption;
    std::string prompt;
    std::string initial;
    int maxLength = 255;
};

// A filter is "Name|*.ext|Name|*.ext" as the class library writes it; several
// masks of one entry are separated by ";".
struct FileDialogRequest {
    enum class Kind { Open, Save } kind = Kind::Open;
    std::string title;
    std::string filter;
    int filterIndex = 1; // 1-based
    std::string defaultExt;
    std::string fileName;
    bool hideReadOnly = false;
    bool fileMustExist = false;
    bool overwritePrompt = false;
    bool resizable = true;
};

// The file the user chose, as the dialog gives it back: its default
// extension already added where it adds one (see DialogFileName).
struct FileDialogAnswer {
    std::string fileName;
    int filterIndex = 1;
};

struct PrintRequest {
    bool allowPageRange = false;
    bool allowSelection = false;
};

// The modeless find dialog: the backend shows it and calls onFind for each
// Find Next with the text as it stands.
struct FindRequest {
    std::string findText;
    bool hideMatchCase = true;
    bool hideWholeWord = true;
    bool hideUpDown = true;
    std::function<void(const std::string&)> onFind;
};

class DialogBackend {
public:
    virtual ~DialogBackend() = default;
    virtual TModalResult MessageBox(const MessageBoxRequest& request) = 0;
    virtual std::optional<std::string> InputQuery(const InputQueryRequest& request) = 0;
    virtual std::optional<FileDialogAnswer> FileDialog(const FileDialogRequest& request) = 0;
    // True when the user confirmed; the chosen printer is then the current one
    // (see vcl::ProgramPrinter()).
    virtual bool PrintDialog(const PrintRequest& request) = 0;
    virtual void ShowFind(const FindRequest& request) = 0;
    virtual void CloseFind() = 0;
    // Moves the find dialog, while it is shown and covers `area` (the text it
    // found, in screen coordinates), just above that text or else below it.
    virtual void KeepFindClearOf(const QRect& area) = 0;
    // The standard error box: the message, a stop icon, one OK button; the
    // caption is the application's title.
    virtual void ShowException(const std::string& message) = 0;
};

// The backend in use; the Qt backend unless a test installed another.
DialogBackend& Dialogs();
void SetDialogBackend(DialogBackend* backend); // nullptr puts the Qt backend back
// The backend a test installed, nullptr while the Qt backend serves.
DialogBackend* InstalledDialogBackend();

// ---- dialog components, as the forms hold them ----------------------------------

class TOpenDialog {
public:
    std::string Title;
    std::string Filter;
    int FilterIndex = 1;
    std::string DefaultExt;
    std::string FileName;
    bool HideReadOnly = false;
    bool FileMustExist = false;
    // Runs the dialog; on OK, FileName (with DefaultExt where the dialog adds
    // it, see DialogFileName) and FilterIndex hold the user's choice. On
    // Cancel both keep their values.
    bool Execute();

protected:
    FileDialogRequest::Kind FKind = FileDialogRequest::Kind::Open;
    bool FOverwritePrompt = false;
};

class TSaveDialog : public TOpenDialog {
public:
    TSaveDialog() { FKind = FileDialogRequest::Kind::Save; }
    bool OverwritePrompt = false;
    bool Execute();
};

class TPrintDialog {
public:
    bool Execute();
};

class TFindDialog {
public:
    std::string FindText;
    std::function<void()> OnFind; // FindText holds the text when it runs
    void Execute();               // shows the modeless dialog and returns at once
    void CloseDialog();
    // The dialog does not move itself; its owner moves it off the text it
    // found, as the common find dialog's owners do (screen coordinates).
    void KeepClearOf(const QRect& area);
};

// Adds `ext` to a file name whose last component has no extension. A name
// whose last component holds a "." anywhere (also at its end: "a." stays "a.")
// is left alone, as is an empty name or an empty extension. A leading "." of
// `ext` is not doubled.
std::string AddDefaultExtension(const std::string& fileName, const std::string& ext);

// The name a file dialog gives back for the file the user chose, as the
// common dialog of the original system does with its default extension: a
// file picked from the dialog's list comes back as it is. A name typed
// without an extension gets `ext` when saving; when opening it gets `ext`
// unless the name as typed is an existing file and the name with `ext` is
// not (a typed "notes" opens "notes.vxs" when both exist).
std::string DialogFileName(const std::string& chosen, const std::string& ext, FileDialogRequest::Kind kind,
                           bool picked);

// ---- the message box and the text-entry box ---------------------------------------

// The class library's standard caption of a message box kind: "Information",
// "Error", "Warning", "Confirm".
std::string StandardCaption(TMsgDlgType type);

TModalResult MessageDlg(const std::string& caption, const std::string& text, TMsgDlgType type,
                        const std::vector<TMsgDlgBtn>& buttons, int helpContext);
// The same with the standard caption of its kind.
TModalResult MessageDlg(const std::string& text, TMsgDlgType type, const std::vector<TMsgDlgBtn>& buttons,
                        int helpContext);
// The one-line text-entry box: true and the text on OK; `value` is the field's
// first text and is left alone on Cancel.
bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value, int maxLength = 255);

} // namespace vcl
