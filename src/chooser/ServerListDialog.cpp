#include "chooser/ServerListDialog.h"

#include "platform/nwlib/NWLib.h"
#include "platform/vcl/FormHelp.h"
#include "platform/vcl/FormPlacement.h"
#include "platform/vcl/FormScaling.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/StringList.h"
#include "platform/win/Text.h"
#include "platform/win/WinHelp.h"
#include "ui_ServerListDialog.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>

TfrmServerList* frmServerList = nullptr;

TfrmServerList::TfrmServerList(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmServerList>()) {
    ui->setupUi(this);
    SrcLabel = ui->SrcLabel;
    DstLabel = ui->DstLabel;
    SrcList = ui->SrcList;
    DstList = ui->DstList;
    IncludeBtn = ui->IncludeBtn;
    IncAllBtn = ui->IncAllBtn;
    ExcludeBtn = ui->ExcludeBtn;
    ExAllBtn = ui->ExAllBtn;
    OKBtn = ui->OKBtn;
    CancelBtn = ui->CancelBtn;
    HelpBtn = ui->HelpBtn;
    SrcList->SetSorted(true);
    DstList->SetSorted(false);

    // A fixed dialog border: a title bar with the close box only, and no way
    // to resize. The client area is the form's size.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(345, 255);
    setSizeGripEnabled(false);
    vcl::ScaleForm(this);
    // The whole window, frame included, goes to the middle of the screen at
    // each showing, the first too, before the window manager has framed it.
    auto* placement = new vcl::TFormPlacement(this, vcl::TFormPlacement::TPosition::ScreenCentre);
    placement->OnShowFromHidden = [this] { FormShow(); };

    ConnectHandlers();
}

TfrmServerList::~TfrmServerList() {
    if (frmServerList == this) frmServerList = nullptr;
}

void TfrmServerList::ConnectHandlers() {
    auto bind = [this](QAbstractButton* button, void (TfrmServerList::*handler)()) {
        connect(button, &QAbstractButton::clicked, this,
                vcl::Guarded([this, handler](bool) { (this->*handler)(); }));
    };
    bind(IncludeBtn, &TfrmServerList::IncludeBtnClick);
    bind(IncAllBtn, &TfrmServerList::IncAllBtnClick);
    bind(ExcludeBtn, &TfrmServerList::ExcludeBtnClick);
    bind(ExAllBtn, &TfrmServerList::ExcAllBtnClick);
    bind(OKBtn, &TfrmServerList::OKBtnClick);
    bind(CancelBtn, &TfrmServerList::CancelBtnClick);
    bind(HelpBtn, &TfrmServerList::HelpBtnClick);
    // OK is the default button; Enter on Cancel or Help presses that one.
    vcl::UseFormButtons(this);

    // The four move buttons take no keyboard focus, so each has a key of its
    // own that works from anywhere in the dialog. A key does what a click on
    // its button does, and nothing while the button is disabled.
    QToolButton* const buttons[] = {IncludeBtn, IncAllBtn, ExcludeBtn, ExAllBtn};
    for (int i = 0; i < 4; ++i) FMoveKeys[i] = static_cast<QShortcut*>(vcl::AddButtonKey(buttons[i], QKeySequence()));
    AssignMoveKeys();
}

void TfrmServerList::AssignMoveKeys() {
    // The arrow points the way the servers go, Shift moves them all. The
    // Destination List stands right of the Source List, and left of it in a
    // dialog laid out right to left, where the buttons' arrows are drawn
    // mirrored. The tool tip names the key.
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    const Qt::Key toDestination = mirrored ? Qt::Key_Left : Qt::Key_Right;
    const Qt::Key toSource = mirrored ? Qt::Key_Right : Qt::Key_Left;
    const struct {
        QToolButton* button;
        QKeySequence key;
    } moves[] = {
        {IncludeBtn, QKeySequence(Qt::CTRL | toDestination)},
        {IncAllBtn, QKeySequence(Qt::CTRL | Qt::SHIFT | toDestination)},
        {ExcludeBtn, QKeySequence(Qt::CTRL | toSource)},
        {ExAllBtn, QKeySequence(Qt::CTRL | Qt::SHIFT | toSource)},
    };
    for (int i = 0; i < 4; ++i) {
        FMoveKeys[i]->setKey(moves[i].key);
        moves[i].button->setToolTip(QStringLiteral("%1 (%2)").arg(moves[i].button->accessibleName(),
                                                                  moves[i].key.toString(QKeySequence::NativeText)));
    }
}

void TfrmServerList::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutDirectionChange) AssignMoveKeys();
    QDialog::changeEvent(event);
}

// ---- the showing -------------------------------------------------------------------------

vcl::TStringList* TfrmServerList::SelectServers(vcl::TStringList* list, const std::string& caption) {
    SrcList->Clear();
    DstList->Clear();

    if (const std::unique_ptr<vcl::TStringList> servers = nwlib::FileServerList()) SrcList->AddItems(*servers);

    DstList->AddItems(*list);

    // Every chosen name takes at most one offered server out of the left
    // list, and only one that is spelt exactly the same.
    for (int n = 0; n < list->Count(); ++n) {
        const std::string& name = list->Strings(n);
        for (int i = 0; i < SrcList->Count(); ++i) {
            if (SrcList->Text(i) == name) {
                SrcList->Delete(i);
                break;
            }
        }
    }

    FCaption = caption;
    setWindowTitle(win::Local(caption));

    // Changing the flags of a window recreates it; only do so once.
    if (!(windowFlags() & Qt::WindowStaysOnTopHint)) setWindowFlag(Qt::WindowStaysOnTopHint, true);

    Accepted = false;

    if (ShowModalHook) {
        QTimer::singleShot(0, this, [this] {
            const auto hook = ShowModalHook;
            hook(*this);
            if (isVisible()) reject();
        });
    }
    vcl::ShowModal(*this);

    if (Accepted) {
        list->Clear();
        for (int i = 0; i < DstList->Count(); ++i) list->Add(DstList->Text(i), DstList->Value(i));
    }
    return list;
}

void TfrmServerList::FormShow() {
    SetButtons();
    setProperty(vcl::kHelpContextProperty, HelpContextForCaption());
}

int TfrmServerList::HelpContext() const { return property(vcl::kHelpContextProperty).toInt(); }

int TfrmServerList::HelpContextForCaption() const {
    return FCaption == kExecuteOnCaption ? kExecuteOnHelpContext : kHomeServersHelpContext;
}

void TfrmServerList::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_F1:
        // The dialog's controls carry no topic of their own: F1 anywhere in
        // it asks for the dialog's.
        vcl::FormHelpRequest(nullptr, win::HELP_CONTEXT, static_cast<win::DWORD>(HelpContext()));
        event->accept();
        return;
    case Qt::Key_Escape:
        // Esc presses the cancel button, so its handler runs as for a click.
        if (event->modifiers() == Qt::NoModifier && CancelBtn->isVisible() && CancelBtn->isEnabled()) {
            CancelBtn->click();
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QDialog::keyPressEvent(event);
}

// ---- the buttons -------------------------------------------------------------------------

void TfrmServerList::IncludeBtnClick() {
    const int index = GetFirstSelection(SrcList);
    MoveSelected(SrcList, DstList);
    SetItem(SrcList, index);
}

void TfrmServerList::ExcludeBtnClick() {
    const int index = GetFirstSelection(DstList);
    MoveSelected(DstList, SrcList);
    SetItem(DstList, index);
}

void TfrmServerList::IncAllBtnClick() {
    for (int i = 0; i < SrcList->Count(); ++i) DstList->AddItem(SrcList->Text(i), SrcList->Value(i));
    SrcList->Clear();
    SetItem(SrcList, 0);
}

void TfrmServerList::ExcAllBtnClick() {
    for (int i = 0; i < DstList->Count(); ++i) SrcList->AddItem(DstList->Text(i), DstList->Value(i));
    DstList->Clear();
    SetItem(DstList, 0);
}

void TfrmServerList::HelpBtnClick() {
    vcl::FormHelpRequest(nullptr, win::HELP_CONTEXT, static_cast<win::DWORD>(HelpContextForCaption()));
}

void TfrmServerList::OKBtnClick() {
    Accepted = true;
    accept();
}

void TfrmServerList::CancelBtnClick() {
    Accepted = false;
    reject();
}

// ---- the lists ---------------------------------------------------------------------------

void TfrmServerList::MoveSelected(vcl::TListBox* list, vcl::TListBox* destination) {
    for (int i = list->Count() - 1; i >= 0; --i) {
        if (list->Selected(i)) {
            destination->AddItem(list->Text(i), list->Value(i));
            list->Delete(i);
        }
    }
}

int TfrmServerList::GetFirstSelection(vcl::TListBox* list) const {
    for (int i = 0; i < list->Count(); ++i)
        if (list->Selected(i)) return i;
    return -1;
}

void TfrmServerList::SetItem(vcl::TListBox* list, int index) {
    list->setFocus();
    const int max = list->Count() - 1;
    if (index == -1)
        index = 0;
    else if (index > max)
        index = max;
    if (index >= 0 && index < list->Count()) {
        // The caret moves onto the item too, so that Shift+click and the
        // arrow keys go on from it; no other item is touched.
        list->SetItemIndex(index);
        list->SetSelected(index, true);
    }
    SetButtons();
}

void TfrmServerList::SetButtons() {
    const bool offered = SrcList->Count() > 0;
    const bool chosen = DstList->Count() > 0;
    IncludeBtn->setEnabled(offered);
    IncAllBtn->setEnabled(offered);
    ExcludeBtn->setEnabled(chosen);
    ExAllBtn->setEnabled(chosen);
}
