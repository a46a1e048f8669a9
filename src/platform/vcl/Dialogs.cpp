/*
 * Carries the program's dialog calls to whichever backend is in use. The components and free
 * functions copy their fields into a request, pass it to the backend that Dialogs() returns at
 * that moment, and copy an accepted answer back. File names are completed by two helpers that hold
 * no state. The one piece of shared state is the installed backend pointer, which is read afresh
 * on every call, so a change takes effect from the next request.
 */
#include "platform/vcl/Dialogs.h"

#include "platform/vcl/QtDialogs.h"

#include <filesystem>
#include <system_error>

namespace vcl {

namespace {
// Not owned: nothing here deletes it, so whoever installs a backend keeps it alive until another
// pointer, or nullptr, replaces it.
DialogBackend* gInstalled = nullptr;
}

DialogBackend& Dialogs() {
    if (gInstalled) return *gInstalled;
    return QtDialogs();
}

void SetDialogBackend(DialogBackend* backend) { gInstalled = backend; }

DialogBackend* InstalledDialogBackend() { return gInstalled; }

std::string AddDefaultExtension(const std::string& fileName, const std::string& ext) {
    std::string suffix = ext;
    if (!suffix.empty() && suffix.front() == '.') suffix.erase(0, 1);
    if (fileName.empty() || suffix.empty()) return fileName;
    // Only the part after the last slash is tested, so a dot in a folder name does not count:
    // "/a.b/notes" with ".vxs" becomes "/a.b/notes.vxs".
    const std::size_t slash = fileName.rfind('/');
    const std::string last = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    // A folder ("dir/") is not a file name to complete.
    if (last.empty()) return fileName;
    if (last.find('.') != std::string::npos) return fileName;
    return fileName + "." + suffix;
}

std::string DialogFileName(const std::string& chosen, const std::string& ext, FileDialogRequest::Kind kind,
                           bool picked) {
    if (picked) return chosen;
    const std::string completed = AddDefaultExtension(chosen, ext);
    // The disk is consulted only when opening a name that completion really changed.
    if (kind == FileDialogRequest::Kind::Save || completed == chosen) return completed;
    std::error_code error;
    // The error_code overload keeps a failed lookup, such as an unreadable folder, from throwing;
    // the name then counts as not being a file.
    const auto isFile = [&error](const std::string& name) { return std::filesystem::is_regular_file(name, error); };
    return isFile(chosen) && !isFile(completed) ? chosen : completed;
}

bool TOpenDialog::Execute() {
    FileDialogRequest request;
    request.kind = FKind;
    request.title = Title;
    request.filter = Filter;
    request.filterIndex = FilterIndex;
    request.defaultExt = DefaultExt;
    request.fileName = FileName;
    request.hideReadOnly = HideReadOnly;
    request.fileMustExist = FileMustExist;
    request.overwritePrompt = FOverwritePrompt;
    const std::optional<FileDialogAnswer> answer = Dialogs().FileDialog(request);
    if (!answer) return false;
    FileName = answer->fileName;
    FilterIndex = answer->filterIndex;
    return true;
}

bool TSaveDialog::Execute() {
    // Copied on each run because the base class builds the request from its own protected flag.
    // Execute is not virtual, so a call through a TOpenDialog reference skips this copy.
    FOverwritePrompt = OverwritePrompt;
    return TOpenDialog::Execute();
}

bool TPrintDialog::Execute() { return Dialogs().PrintDialog(PrintRequest{}); }

void TFindDialog::Execute() {
    FindRequest request;
    request.findText = FindText;
    // The callback holds this object's address, so the object must outlive any Find Next the
    // backend can still report. FindText is stored first because OnFind takes no argument.
    request.onFind = [this](const std::string& text) {
        FindText = text;
        if (OnFind) OnFind();
    };
    Dialogs().ShowFind(request);
}

void TFindDialog::CloseDialog() { Dialogs().CloseFind(); }

void TFindDialog::KeepClearOf(const QRect& area) { Dialogs().KeepFindClearOf(area); }

std::string StandardCaption(TMsgDlgType type) {
    switch (type) {
    case TMsgDlgType::mtInformation:
        return "Information";
    case TMsgDlgType::mtError:
        return "Error";
    case TMsgDlgType::mtWarning:
        return "Warning";
    case TMsgDlgType::mtConfirmation:
        return "Confirm";
    }
    // Reached only by a value outside the four enumerators.
    return {};
}

TModalResult MessageDlg(const std::string& caption, const std::string& text, TMsgDlgType type,
                        const std::vector<TMsgDlgBtn>& buttons, int helpContext) {
    MessageBoxRequest request;
    request.type = type;
    request.caption = caption;
    request.text = text;
    request.buttons = buttons;
    request.helpContext = helpContext;
    request.centredOnScreen = true;
    return Dialogs().MessageBox(request);
}

TModalResult MessageDlg(const std::string& text, TMsgDlgType type, const std::vector<TMsgDlgBtn>& buttons,
                        int helpContext) {
    return MessageDlg(StandardCaption(type), text, type, buttons, helpContext);
}

bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value, int maxLength) {
    InputQueryRequest request;
    request.caption = caption;
    request.prompt = prompt;
    request.initial = value;
    request.maxLength = maxLength;
    const std::optional<std::string> answer = Dialogs().InputQuery(request);
    // Returning before the assignment keeps a cancelled box distinct from an accepted empty text.
    if (!answer) return false;
    value = *answer;
    return true;
}

} // namespace vcl
