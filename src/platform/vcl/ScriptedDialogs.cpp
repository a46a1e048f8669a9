#include "platform/vcl/ScriptedDialogs.h"

#include <algorithm>

namespace vcl {

namespace {

const char* ButtonName(TMsgDlgBtn b) {
    switch (b) {
    case TMsgDlgBtn::mbOK:
        return "OK";
    case TMsgDlgBtn::mbCancel:
        return "Cancel";
    case TMsgDlgBtn::mbYes:
        return "Yes";
    case TMsgDlgBtn::mbNo:
        return "No";
    }
    return "?";
}

// An empty button list counts as a lone OK: with no buttons mrOk fits and mrCancel does not.
// mrNone fits no box, so queueing it ends up in FUnexpected.
bool ResultHasButton(TModalResult result, const std::vector<TMsgDlgBtn>& buttons) {
    auto has = [&](TMsgDlgBtn b) { return std::find(buttons.begin(), buttons.end(), b) != buttons.end(); };
    switch (result) {
    case TModalResult::mrOk:
        return has(TMsgDlgBtn::mbOK) || buttons.empty();
    case TModalResult::mrCancel:
        return has(TMsgDlgBtn::mbCancel);
    case TModalResult::mrYes:
        return has(TMsgDlgBtn::mbYes);
    case TModalResult::mrNo:
        return has(TMsgDlgBtn::mbNo);
    case TModalResult::mrNone:
        return false;
    }
    return false;
}

std::string Describe(const MessageBoxRequest& r) {
    std::string buttons;
    // The comma goes before every name but the first, so mbYes and mbNo give "Yes,No".
    for (TMsgDlgBtn b : r.buttons) buttons += std::string(buttons.empty() ? "" : ",") + ButtonName(b);
    return "message box \"" + r.caption + "\" [" + buttons + "]: \"" + r.text + "\"";
}

} // namespace

ScriptedDialogs::~ScriptedDialogs() {
    // Another backend may have been installed since, and that one must stay. If this object is
    // still installed, leaving it would keep a pointer to a destroyed backend.
    if (InstalledDialogBackend() == this) SetDialogBackend(nullptr);
}

void ScriptedDialogs::QueueMessageResult(TModalResult result) { FMessageAnswers.push_back(result); }
void ScriptedDialogs::QueueInput(std::optional<std::string> text) { FInputAnswers.push_back(std::move(text)); }
void ScriptedDialogs::QueueFile(std::optional<std::string> fileName, std::optional<int> filterIndex) {
    FFileAnswers.push_back(FileAnswer{std::move(fileName), filterIndex});
}
void ScriptedDialogs::QueuePickedFile(std::string fileName, std::optional<int> filterIndex) {
    // The last member marks the name as picked from the list; QueueFile leaves it false.
    // FileDialog hands it on to DialogFileName.
    FFileAnswers.push_back(FileAnswer{std::move(fileName), filterIndex, true});
}
void ScriptedDialogs::QueuePrint(bool confirmed) { FPrintAnswers.push_back(confirmed); }

std::size_t ScriptedDialogs::UnusedAnswers() const {
    return FMessageAnswers.size() + FInputAnswers.size() + FFileAnswers.size() + FPrintAnswers.size();
}

// Logs before calling the hook, so the hook already finds this request in Order(). ShowFind and
// CloseFind write to FOrder directly and so never run the hook.
void ScriptedDialogs::Shown(Kind kind) {
    FOrder.push_back(kind);
    if (WhileShown) WhileShown(kind);
}

TModalResult ScriptedDialogs::MessageBox(const MessageBoxRequest& request) {
    FMessageBoxes.push_back(request);
    Shown(Kind::MessageBox);
    // Looked at only after the hook has run, so WhileShown can still queue the answer for the box
    // on screen.
    if (FMessageAnswers.empty()) {
        FUnexpected.push_back(Describe(request) + " with no answer queued");
        return TModalResult::mrCancel;
    }
    const TModalResult result = FMessageAnswers.front();
    FMessageAnswers.pop_front();
    // A result that fits no button is reported but still returned: mrYes for a box with only mbOK
    // adds a line and gives mrYes.
    if (!ResultHasButton(result, request.buttons))
        FUnexpected.push_back(Describe(request) + " answered with result " + std::to_string(static_cast<int>(result)) +
                              ", which none of its buttons gives");
    return result;
}

std::optional<std::string> ScriptedDialogs::InputQuery(const InputQueryRequest& request) {
    FInputQueries.push_back(request);
    Shown(Kind::InputQuery);
    if (FInputAnswers.empty()) {
        FUnexpected.push_back("text-entry box \"" + request.caption + "\": \"" + request.prompt + "\" with no answer queued");
        return std::nullopt;
    }
    // A queued nullopt is a planned Cancel and is not reported, unlike an empty queue. With
    // maxLength 3 the answer "abcde" comes back as "abc"; a limit of 0 or less cuts nothing.
    std::optional<std::string> answer = std::move(FInputAnswers.front());
    FInputAnswers.pop_front();
    // The field takes no more than its limit, whatever the user types.
    if (answer && request.maxLength > 0 && answer->size() > static_cast<std::size_t>(request.maxLength))
        answer->resize(static_cast<std::size_t>(request.maxLength));
    return answer;
}

std::optional<FileDialogAnswer> ScriptedDialogs::FileDialog(const FileDialogRequest& request) {
    FFileDialogs.push_back(request);
    Shown(Kind::FileDialog);
    const char* kind = request.kind == FileDialogRequest::Kind::Save ? "save" : "open";
    if (FFileAnswers.empty()) {
        FUnexpected.push_back(std::string(kind) + " dialog \"" + request.title + "\" with no answer queued");
        return std::nullopt;
    }
    FileAnswer answer = std::move(FFileAnswers.front());
    FFileAnswers.pop_front();
    // A cancelled dialog gives no answer at all, so a filter index queued with it is dropped.
    if (!answer.fileName) return std::nullopt;
    return FileDialogAnswer{DialogFileName(*answer.fileName, request.defaultExt, request.kind, answer.picked),
                            answer.filterIndex.value_or(request.filterIndex)};
}

bool ScriptedDialogs::PrintDialog(const PrintRequest& request) {
    FPrintDialogs.push_back(request);
    Shown(Kind::PrintDialog);
    if (FPrintAnswers.empty()) {
        FUnexpected.push_back("print dialog with no answer queued");
        return false;
    }
    const bool confirmed = FPrintAnswers.front();
    FPrintAnswers.pop_front();
    return confirmed;
}

void ScriptedDialogs::ShowFind(const FindRequest& request) {
    FFindShows.push_back(request);
    FFindShowing = true;
    FOrder.push_back(Kind::ShowFind);
}

void ScriptedDialogs::CloseFind() {
    FFindShowing = false;
    FOrder.push_back(Kind::CloseFind);
}

void ScriptedDialogs::KeepFindClearOf(const QRect& area) { FFindKeptClearOf.push_back(area); }

bool ScriptedDialogs::PressFindNext(const std::string& text) {
    if (!FFindShowing || FFindShows.empty() || text.empty()) return false;
    // Copied, not referenced: the handler may call ShowFind or Clear, which can move or destroy
    // the stored request while its function is still running.
    const auto onFind = FFindShows.back().onFind;
    if (onFind) onFind(text);
    return true;
}

void ScriptedDialogs::ShowException(const std::string& message) {
    FExceptions.push_back(message);
    Shown(Kind::Exception);
}

void ScriptedDialogs::Clear() {
    FMessageAnswers.clear();
    FInputAnswers.clear();
    FFileAnswers.clear();
    FPrintAnswers.clear();
    FMessageBoxes.clear();
    FInputQueries.clear();
    FFileDialogs.clear();
    FPrintDialogs.clear();
    FFindShows.clear();
    FFindKeptClearOf.clear();
    FExceptions.clear();
    FOrder.clear();
    FUnexpected.clear();
    FFindShowing = false;
}

} // namespace vcl
