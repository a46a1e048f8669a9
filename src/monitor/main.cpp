#include "monitor/main.h"

#include "chooser/ServerListDialog.h"
#include "helptopics/HelpTopics.h"
#include "monitor/AboutBox.h"
#include "monitor/ProgramIcon.h"
#include "platform/nwlib/NWMessages.h"
#include "platform/vcl/DisplayPlatform.h"
#include "platform/vcl/FormHelp.h"
#include "platform/vcl/FormPlacement.h"
#include "platform/vcl/FormScaling.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/ReachablePlace.h"
#include "platform/vcl/Registry.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/win/Messages.h"
#include "platform/win/Text.h"
#include "platform/win/WinHelp.h"
#include "scripts/scriptform.h"
#include "trayicon/Trayicon.h"
#include "ui_main.h"

#include "Version.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>

#include <functional>
#include <utility>

TfrmMain* frmMain = nullptr;

namespace {

constexpr const char* kSettingsKey = "\\SoftWare\\Halvorn\\Vextrell\\";
constexpr const char* kHelpFile = "vextrell.hlp";

} // namespace

nw::NWCCODE DetachFromServer(nwlib::ConnHandle handle) { return nw::NWDetachFromFileServer(handle); }

// ---- the window ----------------------------------------------------------------------

TfrmMain::TfrmMain(QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TfrmMain>()),
      FPlacement(new vcl::TFormPlacement(this, vcl::TFormPlacement::TPosition::AsPlaced)) {
    // Components, in form order.
    ui->setupUi(this);
    // The form's design bounds; the .ui compiler applies only their size.
    move(142, 65);
    lbConns = ui->lbConns;
    lbConns->SetSorted(true);
    sbStatusPanel0 = new QLabel(ui->sbStatus);
    sbStatusPanel0->setObjectName("sbStatusPanel0");
    sbStatusPanel0->setMinimumWidth(50);
    // The panel shows a user's name from the network, which is text as it
    // stands: markup in it must neither format the bar nor make it grow.
    sbStatusPanel0->setTextFormat(Qt::PlainText);
    // The panel's text (the user's name) is what a screen reader must read,
    // so it stays the accessible name; what the text means is its description.
    sbStatusPanel0->setAccessibleDescription("User of the clicked server");
    ui->sbStatus->setAccessibleName("Status");
    ui->sbStatus->addWidget(sbStatusPanel0, 1);
    vcl::ScaleForm(this);
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(1000);
    mnuDiconnect = ui->mnuDiconnect;
    mnuShiftConnState = new QMenu(this);
    mnuShiftConnState->setObjectName("mnuShiftConnState");
    mnuShiftConnState->addAction(mnuDiconnect);
    mScript = ui->mScript;
    Exit1 = ui->Exit1;
    HomeServers1 = ui->HomeServers1;
    mnuAutorefresh = ui->mnuAutorefresh;
    SelectAll1 = ui->SelectAll1;
    InvertSelection1 = ui->InvertSelection1;
    mnuRefreshNow = ui->mnuRefreshNow;
    HelpTopics1 = ui->HelpTopics1;
    About1 = ui->About1;
    // The topics F1 asks for: the list's, and each menu's, which its items share.
    const std::pair<QObject*, int> topics[] = {
        {lbConns, help::kServerListTopic},
        {ui->File1, help::kFileMenuTopic},
        {mScript, help::kFileMenuTopic},
        {Exit1, help::kFileMenuTopic},
        {ui->Settings1, help::kSettingsMenuTopic},
        {HomeServers1, help::kSettingsMenuTopic},
        {mnuAutorefresh, help::kSettingsMenuTopic},
        {ui->Edit1, help::kEditMenuTopic},
        {SelectAll1, help::kEditMenuTopic},
        {InvertSelection1, help::kEditMenuTopic},
        {ui->View2, help::kViewMenuTopic},
        {mnuRefreshNow, help::kViewMenuTopic},
        {ui->Help1, help::kHelpMenuTopic},
        {HelpTopics1, help::kHelpMenuTopic},
        {About1, help::kHelpMenuTopic},
    };
    for (const auto& [object, topic] : topics) object->setProperty(vcl::kHelpContextProperty, topic);
    // A radio-style item: a bullet instead of a check mark, and it can be
    // switched off again.
    auto* radio = new QActionGroup(this);
    radio->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    radio->addAction(mnuAutorefresh);

    mnuShowHide = new QMenu(this);
    mnuShowHide->setObjectName("mnuShowHide");
    View1 = mnuShowHide->addAction("&View");
    View1->setObjectName("View1");
    Shutdown1 = mnuShowHide->addAction("E&xit Vextrell");
    Shutdown1->setObjectName("Shutdown1");

    // The tray icon's stored settings, in the order the form applies them.
    TrayIcon1 = new TTrayIcon(this);
    TrayIcon1->setObjectName("TrayIcon1");
    TrayIcon1->SetActive(true);
    TrayIcon1->Icon()->SetThemedImage("vextrell", vextrell::ProgramIconImage(32));
    TrayIcon1->SetIDMessage("Vextrell");
    TrayIcon1->SetShowApp(false);
    TrayIcon1->SetToolTip("Vextrell");
    TrayIcon1->OnDblClick = [this](QObject*) { vcl::Guarded([this] { TrayIcon1DblClick(); })(); };
    TrayIcon1->SetPopupMenu(mnuShowHide);

    NWBase1 = std::make_unique<nwlib::TNWBase>();
    NWBase1->SetNDSContextName("[Root]");

    ConnectHandlers();
    Timer1->start();

    // Loading completes: a second instance of the program ends here, before
    // anything of this one's start-up has happened.
    TrayIcon1->Loaded();

    FormCreate();
}

TfrmMain::~TfrmMain() {
    FormDestroy();
    if (frmMain == this) frmMain = nullptr;
}

void TfrmMain::ConnectHandlers() {
    auto bind = [this](QAction* action, void (TfrmMain::*handler)()) {
        connect(action, &QAction::triggered, this, vcl::Guarded([this, handler](bool) { (this->*handler)(); }));
    };
    bind(mScript, &TfrmMain::mScriptClick);
    bind(Exit1, &TfrmMain::Exit1Click);
    bind(HomeServers1, &TfrmMain::HomeServers1Click);
    // Qt flips a checkable item before it reports the click; put the mark back
    // so that the handler, as the one place that switches it, does the flip.
    connect(mnuAutorefresh, &QAction::triggered, this, vcl::Guarded([this](bool checked) {
                {
                    const QSignalBlocker quiet(mnuAutorefresh);
                    mnuAutorefresh->setChecked(!checked);
                }
                mnuAutorefreshClick();
            }));
    bind(SelectAll1, &TfrmMain::SelectAll1Click);
    bind(InvertSelection1, &TfrmMain::InvertSelection1Click);
    bind(mnuRefreshNow, &TfrmMain::mnuRefreshNowClick);
    bind(HelpTopics1, &TfrmMain::HelpTopics1Click);
    bind(About1, &TfrmMain::About1Click);
    bind(mnuDiconnect, &TfrmMain::mnuDiconnectClick);
    bind(View1, &TfrmMain::View1Click);
    bind(Shutdown1, &TfrmMain::Shutdown1Click);
    // The menu and list shortcuts must reach the window's commands, not the
    // list's own Ctrl+A.
    for (QAction* a : {SelectAll1, mnuAutorefresh, HomeServers1, mnuRefreshNow})
        a->setShortcutContext(Qt::WindowShortcut);

    connect(Timer1, &QTimer::timeout, this, vcl::Guarded([this](auto&&...) { Timer1Timer(); }));
    connect(lbConns, &vcl::TListBox::Click, this, vcl::Guarded([this] { lbConnsClick(); }));
    connect(lbConns, &vcl::TListBox::DblClick, this, vcl::Guarded([this] { lbConnsDblClick(); }));
    // A right-click opens the list's menu where the mouse is; the keyboard's
    // requests (the Menu key, Shift+F10) reach eventFilter instead.
    connect(lbConns, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { mnuShiftConnState->popup(lbConns->viewport()->mapToGlobal(at)); });
    lbConns->installEventFilter(this);
    ui->MainMenu1->installEventFilter(this);
    for (QMenu* menu : ui->MainMenu1->findChildren<QMenu*>()) menu->installEventFilter(this);
}

// ---- start-up ----------------------------------------------------------------------

void TfrmMain::FormCreate() {
    // The application's own window would carry a taskbar button: a tool
    // window never does, and it stays hidden.
    win::SetWindowLongA(vcl::Application->Handle(), win::GWL_EXSTYLE, static_cast<win::LONG>(win::WS_EX_TOOLWINDOW));
    TrayIcon1->SetShowApp(false);
    InitMonitor();
    RefreshConnections();
    TrayIcon1->SetToolTip(FVersionText);
    vcl::Application->OnMinimize = [this] { HideTaskbarButton(); };
    vcl::Application->OnRestore = [this] { HideTaskbarButton(); };
}

// ---- life in the notification area --------------------------------------------------

void TfrmMain::HideTaskbarButton() { TrayIcon1->SetShowApp(false); }
void TfrmMain::FormShow() { TrayIcon1->SetShowApp(false); }
void TfrmMain::FormActivate() { TrayIcon1->SetShowApp(false); }
void TfrmMain::FormDeactivate() { TrayIcon1->SetShowApp(false); }

void TfrmMain::View1Click() {
    // With a modal window open, that window is the one brought forward: it is
    // the one the user must answer before the main window takes input again.
    vcl::Application->BringToFront();
    TrayIcon1->SetShowApp(false);
}

void TfrmMain::TrayIcon1DblClick() { View1->trigger(); }

void TfrmMain::Shutdown1Click() { close(); }

void TfrmMain::InitMonitor() {
    FVersionText = "Vextrell " VEXTRELL_VERSION;
    if (!nwlib::DSClientReady()) {
        nwlib::ShowErrorText(std::string("Novell 32 bit NDS client") + '\n' + '\r' + "is not initialized properly");
        vcl::Application->Terminate();
    }
    FConnSnapshot = std::make_unique<vcl::TStringList>();
    FHomeServers = std::make_unique<vcl::TStringList>();
    FScriptServers = std::make_unique<vcl::TStringList>();
    LoadSettings();
    FPlacedAt = pos();
}

void TfrmMain::LoadSettings() {
    vcl::TRegistry reg;
    const bool opened = reg.OpenKey(kSettingsKey, true);
    if (!opened) nwlib::ShowErrorText("Problem accessing the registry");
    bool ok = false;
    std::int32_t top = 0, left = 0, height = 0, width = 0;
    bool autoRefresh = false;
    try {
        if (!opened) throw vcl::ERegistryException("the settings key is not open");
        top = reg.ReadInteger("WindowTop");
        left = reg.ReadInteger("WindowLeft");
        height = reg.ReadInteger("WindowHeight");
        width = reg.ReadInteger("WindowWidth");
        autoRefresh = reg.ReadBool("Auto Refresh");
        FHomeServers->SetCommaText(reg.ReadString("Home Servers"));
        ok = true;
    } catch (const vcl::ERegistryException&) {
        // A missing or wrongly typed value: nothing of the sequence is applied.
    }
    reg.CloseKey();
    if (!ok) return;
    // Outer bounds, in the stored order; the size is applied to the frame once
    // the window manager has framed the window.
    move(x(), top);
    move(left, y());
    FPlacement->SetOuterSize(QSize(width, height), vcl::TFormPlacement::TSizing::Stored);
    // A place the screens no longer show (a monitor that is gone) would open a
    // window nobody can reach: it opens with its title bar on a screen. The
    // frame is not known yet; the style's title bar stands in for it until it
    // is (KeepWithinReach).
    FStoredPlace = QPoint(left, top);
    if (vcl::PlatformPlacesWindows()) {
        const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
        move(vcl::ReachablePlace(FStoredPlace, FPlacement->OuterSize(), titleBar, vcl::ScreenWorkAreas()));
        FReachPending = true;
    }
    FOuterBounds = QRect(pos(), FPlacement->OuterSize());
    mnuAutorefresh->setChecked(autoRefresh);
}

void TfrmMain::SaveSettings() {
    vcl::TRegistry reg;
    if (!reg.OpenKey(kSettingsKey, true)) {
        nwlib::ShowErrorText("Problem ved tilgang til registreringsdatabasen");
        return;
    }
    const QRect outer = OuterBounds();
    // Where the platform does not tell where the window is (Wayland), the
    // position it was given stays stored for the next session that can apply it.
    const QPoint at = vcl::PlatformPlacesWindows() ? outer.topLeft() : FPlacedAt;
    reg.WriteInteger("WindowTop", at.y());
    reg.WriteInteger("WindowLeft", at.x());
    reg.WriteInteger("WindowHeight", outer.height());
    reg.WriteInteger("WindowWidth", outer.width());
    reg.WriteBool("Auto Refresh", mnuAutorefresh->isChecked());
    reg.WriteString("Home Servers", FHomeServers ? FHomeServers->CommaText() : std::string());
    reg.CloseKey();
}

// ---- close -----------------------------------------------------------------------------

void TfrmMain::FormClose() {
    try {
        SaveSettings();
    } catch (const std::exception& e) {
        vcl::Application->HandleException(e);
    }
    if (!nwlib::DSReleaseUnicodeTables()) nwlib::ShowErrorText("Error Releasing NDS Unicode Table Allocation!");
    FHomeServers.reset();
}

void TfrmMain::CloseWithoutDisplay() {
    FDisplayGone = true;
    if (FClosing) return;
    FClosing = true;
    FormClose();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    // Closing the main window always ends the program.
    if (!FClosing) {
        FClosing = true;
        FormClose();
    }
    event->accept();
}

void TfrmMain::FormDestroy() { HelpRequest(win::HELP_QUIT, 0); }

bool TfrmMain::FormHelp(win::UINT, win::DWORD, bool& CallHelp) {
    CallHelp = true;
    return true;
}

bool TfrmMain::HelpRequest(win::UINT Command, win::DWORD Data) {
    return vcl::FormHelpRequest(std::bind_front(&TfrmMain::FormHelp, this), Command, Data, {Handle(), kHelpFile});
}

win::HWND TfrmMain::Handle() const { return static_cast<win::HWND>(winId()); }

// ---- commands --------------------------------------------------------------------------

void TfrmMain::Exit1Click() { close(); }

void TfrmMain::About1Click() {
    if (frmAboutBox) vcl::ShowModal(*frmAboutBox);
}

void TfrmMain::HelpTopics1Click() { HelpRequest(win::HELP_CONTENTS, 0); }

void TfrmMain::mnuAutorefreshClick() { mnuAutorefresh->setChecked(!mnuAutorefresh->isChecked()); }

void TfrmMain::mScriptClick() {
    // The chooser fills the list in place and hands the same object back.
    frmServerList->SelectServers(FScriptServers.get(), kExecuteOnCaption);
    if (!frmServerList->Accepted) return;
    // Run walks the chosen servers; Run, Cancel and the close box all end here.
    frmScript->SetScriptServers(FScriptServers.get());
    vcl::ShowModal(*frmScript);
    frmServerList->DstList->Clear();
    RefreshConnections();
}

void TfrmMain::HomeServers1Click() {
    // The chooser edits the list in place and hands the same object back.
    frmServerList->SelectServers(FHomeServers.get(), kHomeServersCaption);
    frmServerList->DstList->Clear();
}

void TfrmMain::mnuRefreshNowClick() { RefreshConnections(); }
void TfrmMain::mnuDiconnectClick() { DisconnectSelected(); }

void TfrmMain::SelectAll1Click() {
    for (int i = 0; i < lbConns->Count(); ++i) lbConns->SetSelected(i, true);
}

void TfrmMain::InvertSelection1Click() {
    for (int i = 0; i < lbConns->Count(); ++i) lbConns->SetSelected(i, !lbConns->Selected(i));
}

// ---- the connection list ---------------------------------------------------------------

void TfrmMain::SetListCursor(vcl::TCursor cursor) {
    vcl::SetControlCursor(lbConns, cursor);
    vcl::SetControlCursor(ui->sbStatus, cursor);
}

void TfrmMain::RefreshConnections() {
    const nwlib::ConnHandle primary = nwlib::PrimaryConnection();
    SetListCursor(vcl::TCursor::crHourGlass);
    lbConns->setUpdatesEnabled(false);
    lbConns->Clear();
    if (auto names = nwlib::ConnectedServerList()) lbConns->AddItems(*names);
    lbConns->setUpdatesEnabled(true);
    SetListCursor(vcl::TCursor::crDefault);
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(lbConns->Count()));
    for (int i = 0; i < lbConns->Count(); ++i) texts.push_back(lbConns->Text(i));
    const auto byName = [](const std::string& name) { return nwlib::ConnectionByName(name); };
    int marked = PrimaryIndex(texts, primary, byName);
    // No listed server is the primary taken before the scan: that scan may have
    // found the connection gone, and a look now finds the primary of today (a
    // live primary costs no second look).
    if (marked < 0 && primary != 0) {
        if (const nwlib::ConnHandle now = nwlib::PrimaryConnection(); now != primary) marked = PrimaryIndex(texts, now, byName);
    }
    if (marked >= 0) lbConns->SetText(marked, ListText(texts[static_cast<std::size_t>(marked)], true));
}

void TfrmMain::Timer1Timer() {
    if (!mnuAutorefresh->isChecked()) return;
    FConnSnapshot->Clear();
    if (auto names = nwlib::ConnectedServerList()) FConnSnapshot->AddStrings(*names);
    CountTick(FConnSnapshot->Count(), FConnCount, FLastConnCount, [this] { RefreshConnections(); });
}

void TfrmMain::lbConnsClick() {
    vcl::SetControlCursor(lbConns, vcl::TCursor::crHourGlass);
    sbStatusPanel0->setText("Checking User Id");
    vcl::Application->ProcessMessages();
    if (lbConns->Count() == 0) {
        sbStatusPanel0->clear();
    } else {
        const std::string bare = BareName(lbConns->Text(FocusedIndex()));
        const nwlib::ConnHandle h = nwlib::ConnectionByName(bare);
        const std::string user = h != 0 ? nwlib::ConnectionUserName(h) : std::string();
        sbStatusPanel0->setText(win::Local(user));
    }
    vcl::SetControlCursor(lbConns, vcl::TCursor::crDefault);
}

void TfrmMain::lbConnsDblClick() {
    if (lbConns->Count() == 0) return;
    const std::string bare = BareName(lbConns->Text(FocusedIndex()));
    const nwlib::ConnHandle h = nwlib::ConnectionByName(bare);
    if (h != 0) {
        const std::string ds = nwlib::DSBuildNumber(h);
        nw::NWCCConnInfo info{};
        if (nwlib::GetConnectionInfo(h, info)) {
            const std::int32_t serial = nwlib::ServerSerialNumber(bare);
            const std::string user = nwlib::ConnectionUserName(h);
            nwlib::ShowInfoText(ConnectionReport(info, ds, user, serial));
            return;
        }
    }
    nwlib::ShowErrorText("Failed to get info on " + bare);
}

void TfrmMain::DisconnectSelected() {
    SetListCursor(vcl::TCursor::crHourGlass);
    std::vector<std::string> selected;
    for (int i = 0; i < lbConns->Count(); ++i)
        if (lbConns->Selected(i)) selected.push_back(lbConns->Text(i));
    for (const std::string& name : ServersToLogOff(selected, FHomeServers.get())) {
        const nwlib::ConnHandle h = nwlib::ConnectionByName(name);
        if (h != 0) DetachFromServer(h);
    }
    RefreshConnections();
    SetListCursor(vcl::TCursor::crDefault);
}

bool TfrmMain::lbConnsKeyDown(int key) {
    switch (key) {
    case Qt::Key_Delete:
        DisconnectSelected();
        return true;
    case Qt::Key_Escape:
        for (int i = 0; i < lbConns->Count(); ++i) lbConns->SetSelected(i, false);
        return true;
    case Qt::Key_F1:
        HelpRequest(win::HELP_CONTEXT, help::kServerListTopic);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The keyboard's way to the report that a double click shows.
        lbConnsDblClick();
        return true;
    default:
        return false;
    }
}

int TfrmMain::ItemCount() const { return lbConns->Count(); }
std::string TfrmMain::ItemText(int index) const { return lbConns->Text(index); }
bool TfrmMain::ItemSelected(int index) const { return lbConns->Selected(index); }
void TfrmMain::SetItemSelected(int index, bool selected) { lbConns->SetSelected(index, selected); }
int TfrmMain::FocusedIndex() const {
    const int i = lbConns->ItemIndex();
    return i < 0 ? 0 : i;
}
std::string TfrmMain::StatusText() const { return win::Bytes(sbStatusPanel0->text()); }

// ---- menu help and window events ------------------------------------------------------

int TfrmMain::MenuHelpContext(const QAction* action, int parentContext) const {
    int context = action->property(vcl::kHelpContextProperty).toInt();
    if (context == 0 && action->menu()) context = action->menu()->property(vcl::kHelpContextProperty).toInt();
    // An item without a context of its own takes its menu's.
    return context != 0 ? context : parentContext;
}

void TfrmMain::MenuHelp(const QAction* action, int parentContext) {
    const QPoint origin = centralWidget()->mapToGlobal(QPoint(0, 0));
    HelpRequest(win::HELP_SETPOPUP_POS, win::PackPoint(origin.x(), origin.y()));
    HelpRequest(win::HELP_CONTEXTPOPUP, static_cast<win::DWORD>(MenuHelpContext(action, parentContext)));
}

void TfrmMain::PopupListMenuAtCurrentItem() {
    // Asked for from the keyboard, the menu belongs at the item the keys work
    // on, wherever the mouse pointer happens to rest: just below it, so that
    // the item stays in sight.
    QPoint at(0, 0);
    if (QListWidgetItem* current = lbConns->currentItem()) {
        lbConns->scrollToItem(current);
        const QRect item = lbConns->visualItemRect(current);
        at = QPoint(item.left() + item.height() / 2, item.bottom() + 1);
    }
    mnuShiftConnState->popup(lbConns->viewport()->mapToGlobal(at));
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lbConns && event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        PopupListMenuAtCurrentItem();
        return true;
    }
    if (watched == lbConns && event->type() == QEvent::ShortcutOverride) {
        // Enter belongs to the list (the report): no shortcut of the window takes it first.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == lbConns) {
            // Not every platform turns these keys into a context-menu request.
            if (key->key() == Qt::Key_Menu || (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier)) {
                PopupListMenuAtCurrentItem();
                return true;
            }
            bool handled = false;
            vcl::Guarded([&] { handled = lbConnsKeyDown(key->key()); })();
            if (handled) return true;
        } else if (key->key() == Qt::Key_F1) {
            const QAction* active = nullptr;
            int parentContext = 0;
            if (auto* menu = qobject_cast<QMenu*>(watched)) {
                active = menu->activeAction();
                parentContext = menu->property(vcl::kHelpContextProperty).toInt();
            } else if (auto* bar = qobject_cast<QMenuBar*>(watched)) {
                active = bar->activeAction();
            }
            if (active) {
                MenuHelp(active, parentContext);
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool TfrmMain::event(QEvent* event) {
    // Menu hints are carried but the window has no place that shows them.
    if (event->type() == QEvent::StatusTip) return true;
    // The stored size, should it wait for the frame, is applied before this
    // (FPlacement watches the window's events); the stored place is checked
    // after it, with the frame the window has.
    if (FReachPending && (event->type() == QEvent::Show || event->type() == QEvent::Move ||
                          event->type() == QEvent::Resize || event->type() == QEvent::WindowActivate))
        KeepWithinReach();
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::WindowActivate)
        NoteOuterBounds();
    if (event->type() == QEvent::WindowActivate) vcl::Guarded([this] { FormActivate(); })();
    if (event->type() == QEvent::WindowDeactivate) vcl::Guarded([this] { FormDeactivate(); })();
    return QMainWindow::event(event);
}

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    vcl::Guarded([this] { FormShow(); })();
}

void TfrmMain::NoteOuterBounds() {
    // Only a window on screen in its normal state tells its outer bounds: a
    // hidden one (in the notification area) has lost its frame, a minimised
    // one reports where its icon would be, a maximised one fills the screen
    // (the next start would open a screen-sized window that is not
    // maximised), and one whose stored size still waits for its frame is not
    // yet as large as it will be.
    constexpr Qt::WindowStates notNormal = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
    if (isVisible() && !(windowState() & notNormal) && !FPlacement->OuterSizePending()) FOuterBounds = frameGeometry();
}

void TfrmMain::KeepWithinReach() {
    if (!isVisible() || FPlacement->OuterSizePending()) return;
    const int titleBar = geometry().top() - frameGeometry().top();
    if (titleBar <= 0) return; // not framed yet
    FReachPending = false;
    const QPoint at = vcl::ReachablePlace(FStoredPlace, frameGeometry().size(), titleBar, vcl::ScreenWorkAreas());
    if (at != pos()) move(at);
}

QRect TfrmMain::OuterBounds() {
    // Without a display the window's frame cannot be asked for: the bounds it
    // last had on screen, else where it was put.
    if (FDisplayGone) return FOuterBounds.isValid() ? FOuterBounds : QRect(FPlacedAt, FPlacement->OuterSize());
    NoteOuterBounds();
    if (FOuterBounds.isValid()) return FOuterBounds;
    // Never seen in its normal state (a first start, maximised): where it was
    // put, as large as a restore would make it, in the frame it has now.
    const QRect frame = frameGeometry(), normal = normalGeometry();
    if ((windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) && normal.isValid())
        return QRect(FPlacedAt, normal.size() + frame.size() - geometry().size());
    return frame;
}
