#pragma once
// The scripted dialog double for tests. Install it with SetDialogBackend, queue
// the user's answers, run the code, then read what was asked. A modal request
// with no answer queued is recorded as unexpected and answered as Cancel
// (mrCancel, no text, no file, not printed), so a test can assert that there
// were none. The find dialog is modeless: PressFindNext plays the user's
// Find Next.

#include "platform/vcl/Dialogs.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vcl {

class ScriptedDialogs : public DialogBackend {
public:
    enum class Kind { MessageBox, InputQuery, FileDialog, PrintDialog, ShowFind, CloseFind, Exception };

    ScriptedDialogs() = default;
    // Puts the Qt backend back when this double is the installed one.
    ~ScriptedDialogs() override;
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    // ---- answers, first in first out per kind ----
    void QueueMessageResult(TModalResult result);
    void QueueInput(std::optional<std::string> text); // nullopt: Cancel
    // A file name the user types (nullopt: Cancel), or an existing file the
    // user picks from the dialog's list. The dialog adds its default
    // extension as DialogFileName says. Without a filter index the answer
    // keeps the one the dialog was opened with.
    void QueueFile(std::optional<std::string> fileName, std::optional<int> filterIndex = std::nullopt);
    void QueuePickedFile(std::string fileName, std::optional<int> filterIndex = std::nullopt);
    void QueuePrint(bool confirmed);

    // Runs inside every modal request (and the error box), after it has been
    // recorded and before it is answered: what the program's state is while
    // the dialog is on screen (the cursor, for one).
    std::function<void(Kind)> WhileShown;

    // ---- what was asked, in order per kind ----
    const std::vector<MessageBoxRequest>& MessageBoxes() const { return FMessageBoxes; }
    const std::vector<InputQueryRequest>& InputQueries() const { return FInputQueries; }
    const std::vector<FileDialogRequest>& FileDialogs() const { return FFileDialogs; }
    const std::vector<PrintRequest>& PrintDialogs() const { return FPrintDialogs; }
    const std::vector<FindRequest>& FindShows() const { return FFindShows; }
    const std::vector<std::string>& Exceptions() const { return FExceptions; }
    // Every request of every kind, in the order they came.
    const std::vector<Kind>& Order() const { return FOrder; }
    // One readable line per request that found no fitting answer.
    const std::vector<std::string>& Unexpected() const { return FUnexpected; }
    // Answers queued and never asked for.
    std::size_t UnusedAnswers() const;

    // ---- the modeless find dialog ----
    bool FindShowing() const { return FFindShowing; }
    // The user types `text` and presses Find Next: the onFind of the last
    // ShowFind runs with it. False (and nothing runs) when the dialog is not
    // showing or the text is empty (Find Next is disabled then).
    bool PressFindNext(const std::string& text);
    // The user presses Cancel in the find dialog.
    void CancelFind() { FFindShowing = false; }
    // The areas the find dialog was asked to keep clear of, in order.
    const std::vector<QRect>& FindKeptClearOf() const { return FFindKeptClearOf; }

    // Forgets every record and queued answer.
    void Clear();

    // DialogBackend
    TModalResult MessageBox(const MessageBoxRequest& request) override;
    std::optional<std::string> InputQuery(const InputQueryRequest& request) override;
    std::optional<FileDialogAnswer> FileDialog(const FileDialogRequest& request) override;
    bool PrintDialog(const PrintRequest& request) override;
    void ShowFind(const FindRequest& request) override;
    void CloseFind() override;
    void KeepFindClearOf(const QRect& area) override;
    void ShowException(const std::string& message) override;

private:
    struct FileAnswer {
        std::optional<std::string> fileName;
        std::optional<int> filterIndex;
        bool picked = false;
    };
    void Shown(Kind kind);

    std::deque<TModalResult> FMessageAnswers;
    std::deque<std::optional<std::string>> FInputAnswers;
    std::deque<FileAnswer> FFileAnswers;
    std::deque<bool> FPrintAnswers;

    std::vector<MessageBoxRequest> FMessageBoxes;
    std::vector<InputQueryRequest> FInputQueries;
    std::vector<FileDialogRequest> FFileDialogs;
    std::vector<PrintRequest> FPrintDialogs;
    std::vector<FindRequest> FFindShows;
    std::vector<QRect> FFindKeptClearOf;
    std::vector<std::string> FExceptions;
    std::vector<Kind> FOrder;
    std::vector<std::string> FUnexpected;
    bool FFindShowing = false;
};

} // namespace vcl
