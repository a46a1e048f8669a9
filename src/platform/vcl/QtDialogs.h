#pragma once
// The Qt dialog backend: message boxes, the text-entry box, file dialogs (Qt's
// own, not the desktop's, so they behave the same everywhere), the print
// dialog over the program's printer (PrintModule.h) and our small modeless find dialog. The pieces
// that decide what a dialog looks like are plain functions and builders, so
// tests can check them without anybody closing a modal window.

#include "platform/vcl/Dialogs.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vcl {

// "Vextrell Script|*.vxs|Any File|*.*" -> {"Vextrell Script (*.vxs)", "Any File (*)"}:
// masks separated by ";" become blank-separated, "*.*" (every file on the
// system the filter was written for) becomes "*", a mask the name already
// ends with in parentheses is not repeated, and a name without a mask gets "*".
QStringList TranslateFilter(const std::string& filter);
// The 1-based index of `selected` in `filters`; 1 when it is not there.
int FilterIndexOf(const QStringList& filters, const QString& selected);
// The filter a 1-based index selects; out of range selects the first.
int ClampFilterIndex(int filterIndex, int filterCount);

// One button of a message box. The buttons stand in the class library's fixed
// order (Yes, No, OK, Cancel) whatever order they were asked in, each once;
// with none asked for, the box has OK. The default button is OK, else Yes;
// the one Esc and the close box press is Cancel, else No, else OK.
struct MessageButton {
    TMsgDlgBtn button;
    QString text; // "OK", "Cancel", "&Yes", "&No"
    TModalResult result;
    bool isDefault = false;
    bool isEscape = false;
};
std::vector<MessageButton> MessageButtons(const std::vector<TMsgDlgBtn>& buttons);
QMessageBox::Icon MessageIcon(TMsgDlgType type);
// The text as the box shows it: LF, CR, CR LF and LF CR each make one line
// break (the program writes LF CR in places, as its original system allowed).
QString MessageBoxText(const std::string& text);

// The standard error box for an exception: error icon, the message, one OK
// button, the application's title as caption.
MessageBoxRequest ExceptionRequest(const std::string& message);

// Builders: the dialog as it will be shown, not yet shown.
std::unique_ptr<QMessageBox> BuildMessageBox(const MessageBoxRequest& request);
// The result of a box after it closed.
TModalResult MessageBoxResult(const QMessageBox& box);

class InputBox : public QDialog {
public:
    explicit InputBox(const InputQueryRequest& request);
    QLabel* Prompt() const { return FPrompt; }
    QLineEdit* Edit() const { return FEdit; }
    QPushButton* OkButton() const { return FOk; }
    QPushButton* CancelButton() const { return FCancel; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* FPrompt = nullptr;
    QLineEdit* FEdit = nullptr;
    QPushButton* FOk = nullptr;
    QPushButton* FCancel = nullptr;
};

// The open or save dialog; it adds the request's default extension as the
// original system's common dialog does (DialogFileName).
std::unique_ptr<QFileDialog> BuildFileDialog(const FileDialogRequest& request);
// The file a dialog from BuildFileDialog was accepted with, as a full path.
QString ChosenFile(const QFileDialog& dialog);

// The find dialog: "Find what:", Find Next (default; off while the text is
// empty) and Cancel. Modeless; Cancel and Esc hide it.
class FindDialog : public QDialog {
public:
    FindDialog();
    void SetRequest(const FindRequest& request);
    QLineEdit* Edit() const { return FEdit; }
    QPushButton* FindNextButton() const { return FFindNext; }
    QPushButton* CancelButton() const { return FCancel; }
    void done(int result) override;
    // Moves the dialog off `found` (ClearOfFoundText). Just shown, the dialog
    // may not be framed yet, nor its size known to Qt: it is placed with the
    // frame the program's other windows have, and again once it is framed.
    void KeepClearOf(const QRect& found);

protected:
    bool event(QEvent* event) override;

private:
    void PlaceClearOfFound();

    QLineEdit* FEdit = nullptr;
    QPushButton* FFindNext = nullptr;
    QPushButton* FCancel = nullptr;
    std::function<void(const std::string&)> FOnFind;
    std::optional<QRect> FClearOf; // until the dialog is framed
};

// Moves a top-level window so that it stands, frame included, in the middle
// of its screen's work area. A window that the window manager has not framed
// yet (its first showing) is placed by the frame another of the program's
// windows has, and placed again once its own frame is known, should that
// differ.
void CentreOnScreen(QWidget* window);
// Where the client area goes so that the client with its frame stands in the
// middle of the area (an odd leftover is dropped, as the class library centres).
QRect CentredClientRect(const QSize& client, const QMargins& frame, const QRect& area);

// Where a find dialog whose frame is `box` goes so that the text it found,
// `found`, stays in sight (screen coordinates): where it is, when it does not
// cover that text; else just above it, or else just below it, where the
// dialog fits on the work area there; where it fits on neither side, against
// the work area's edge on the side with more room. Its left edge moves only as
// far as it takes to keep it on the work area.
QPoint ClearOfFoundText(const QRect& box, const QRect& found, const QRect& workArea);

class QtDialogBackend : public DialogBackend {
public:
    ~QtDialogBackend() override;
    TModalResult MessageBox(const MessageBoxRequest& request) override;
    std::optional<std::string> InputQuery(const InputQueryRequest& request) override;
    std::optional<FileDialogAnswer> FileDialog(const FileDialogRequest& request) override;
    bool PrintDialog(const PrintRequest& request) override;
    void ShowFind(const FindRequest& request) override;
    void CloseFind() override;
    void KeepFindClearOf(const QRect& area) override;
    void ShowException(const std::string& message) override;

    // The find dialog, nullptr until first shown.
    FindDialog* FindWindow() const { return FFind; }
    // Destroys the windows the backend keeps (before Qt itself ends).
    void Shutdown();

private:
    QPointer<FindDialog> FFind;
};

QtDialogBackend& QtDialogs();
void ShutdownQtDialogs();

} // namespace vcl
