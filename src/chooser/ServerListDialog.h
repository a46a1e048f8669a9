#pragma once
// The server chooser: a modal two-list dialog. The left list offers the file
// servers that the primary connection's server knows and that are not chosen
// yet; the right list holds the chosen set. One instance serves every showing:
// the home servers and the targets of a script run differ only in the list
// handed in and the caption, and the caption also picks the help topic.

#include "helptopics/HelpTopics.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class QLabel;
class QPushButton;
class QShortcut;
class QToolButton;

namespace vcl {
class TListBox;
class TStringList;
} // namespace vcl

namespace Ui {
class TfrmServerList;
}

// The captions of the two callers. Only the script run's selects its help
// topic; the comparison is byte for byte, and every other caption gets the
// home servers' topic.
inline constexpr const char* kHomeServersCaption = "Select \"Home\" Servers";
inline constexpr const char* kExecuteOnCaption = "Select Servers to Execute on";
inline constexpr int kExecuteOnHelpContext = help::kScriptWindowTopic;
inline constexpr int kHomeServersHelpContext = help::kHomeServersTopic;

class TfrmServerList : public QDialog {
    Q_OBJECT
public:
    explicit TfrmServerList(QWidget* parent = nullptr);
    ~TfrmServerList() override;

    // ---- components, by their form names --------------------------------------
    QLabel* SrcLabel = nullptr;
    QLabel* DstLabel = nullptr;
    vcl::TListBox* SrcList = nullptr;
    vcl::TListBox* DstList = nullptr;
    QToolButton* IncludeBtn = nullptr; // ">"
    QToolButton* IncAllBtn = nullptr;  // ">>"
    QToolButton* ExcludeBtn = nullptr; // "<"
    QToolButton* ExAllBtn = nullptr;   // "<<"
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QPushButton* HelpBtn = nullptr;

    // Whether the last showing ended with OK.
    bool Accepted = false;

    // Offers the servers of the primary server's bindery less those already in
    // `list`, shows the dialog modally with `caption`, and after OK replaces the
    // content of `list` by the destination list (texts and values, top to
    // bottom); otherwise `list` is left as it was. Returns `list` itself, never
    // a new one. `list` must not be null. Both list boxes keep their items
    // after the dialog has closed: the caller empties DstList when done.
    vcl::TStringList* SelectServers(vcl::TStringList* list, const std::string& caption);

    // The caption as bytes, as SelectServers set it.
    const std::string& Caption() const { return FCaption; }
    // The topic F1 opens in the dialog, as FormShow set it (0 before the first showing).
    int HelpContext() const;

    // ---- handlers ------------------------------------------------------------------
    void IncludeBtnClick();
    void ExcludeBtnClick();
    void IncAllBtnClick();
    void ExcAllBtnClick();
    void FormShow();
    void HelpBtnClick();
    void OKBtnClick();
    void CancelBtnClick();

    // ---- internal methods -------------------------------------------------------------
    // Moves every selected item of `list` (text and value) to the end of the
    // items of `destination`, from the last index down; a sorted destination
    // sorts them in.
    void MoveSelected(vcl::TListBox* list, vcl::TListBox* destination);
    // The lowest selected index, or -1 when nothing is selected.
    int GetFirstSelection(vcl::TListBox* list) const;
    // Focuses `list` and selects the item at `index`, brought into range (-1 and
    // anything past the end land on the first and the last item); an empty list
    // keeps no selection. Then SetButtons.
    void SetItem(vcl::TListBox* list, int index);
    void SetButtons();

    // Runs inside the modal loop once the dialog is on screen, in place of a
    // person: a test acts on the real widgets from here and ends the showing
    // (OK, Cancel, Esc, close). A showing the hook leaves open is closed as the
    // close box would close it, so a test can never hang on the dialog.
    std::function<void(TfrmServerList&)> ShowModalHook;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ConnectHandlers();
    // Gives each move button the key whose arrow points the way its servers go.
    void AssignMoveKeys();
    int HelpContextForCaption() const;

    std::unique_ptr<Ui::TfrmServerList> ui;
    std::string FCaption;
    // The move buttons' keys, in the order IncludeBtn, IncAllBtn, ExcludeBtn, ExAllBtn.
    QShortcut* FMoveKeys[4] = {};
};

extern TfrmServerList* frmServerList;
