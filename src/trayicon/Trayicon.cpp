/*
 * Puts one icon per component into the notification area and turns the shell's messages about it
 * into click, double-click and right-click handlers. Each component owns a hidden message window,
 * whose handle identifies the icon to the shell and receives its mouse messages. Property setters
 * rebuild the shared icon data and pass it on while the icon is active. When no notification area
 * holds the icon, the application's taskbar entry is forced on until the icon is placed or
 * deleted. Loading a component with an ID message also detects a second instance, which notifies
 * the first and then ends.
 */
#include "trayicon/Trayicon.h"

#include "platform/vcl/Forms.h"
#include "platform/win/FileMapping.h"
#include "platform/win/QtTray.h"

#include <QCoreApplication>
#include <QMenu>
#include <QPoint>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

// Every live component, so that a second instance can release them all
// before it ends.
std::set<TTrayIcon*>& LiveComponents() {
    // Built on first use, so a component constructed during static initialization still finds the
    // set ready.
    static std::set<TTrayIcon*> live;
    return live;
}

// What a second instance does in place of ending the process; while empty, EndProcess is used.
std::function<void()>& SecondInstanceEnd() {
    static std::function<void()> end;
    return end;
}

TTrayIcon::ApplicationWindow& Hooks() {
    static TTrayIcon::ApplicationWindow hooks;
    return hooks;
}

// The application object's window under its handle, for a program whose
// application layer has not registered one itself: ShowWindow and the
// extended style reach the application window, SetForegroundWindow brings
// the main form forward.
class ApplicationObjectSink : public win::WindowSink {
public:
    bool show(int command) override {
        if (!vcl::Application) return false;
        vcl::TApplicationWindow& window = vcl::Application->AppWindow();
        // Read before the switch changes anything, because ShowWindow reports whether the window
        // was visible beforehand, not whether the call worked.
        const bool before = window.Visible();
        switch (command) {
        case win::SW_HIDE:
            window.SetVisible(false);
            break;
        case win::SW_MINIMIZE:
        case win::SW_SHOWMINIMIZED:
        case win::SW_SHOWMINNOACTIVE:
            vcl::Application->Minimize();
            break;
        case win::SW_RESTORE:
            vcl::Application->Restore();
            window.SetVisible(true);
            break;
        default:
            window.SetVisible(true);
            break;
        }
        return before;
    }
    void setExStyle(win::LONG style) override {
        if (vcl::Application) vcl::Application->AppWindow().SetExStyle(static_cast<win::DWORD>(style));
    }
    bool setForeground() override {
        QWidget* main = vcl::Application ? vcl::Application->MainForm() : nullptr;
        if (main && main->isVisible()) main->activateWindow();
        return true;
    }
    win::HWND handle = 0;
};

ApplicationObjectSink gApplicationSink;

// Returns the application's handle and, on the way, keeps the sink registered under it. When the
// handle has changed, the old registration is dropped if it is still this sink's. A sink someone
// else registered for the new handle is left in place; the stored handle then stays 0, so the next
// call tries again.
win::HWND ApplicationObjectHandle() {
    if (!vcl::Application) return 0;
    const win::HWND handle = vcl::Application->Handle();
    if (handle && gApplicationSink.handle != handle) {
        if (gApplicationSink.handle && win::FindWindowSink(gApplicationSink.handle) == &gApplicationSink)
            win::UnregisterWindowSink(gApplicationSink.handle);
        gApplicationSink.handle = 0;
        if (!win::FindWindowSink(handle) && win::RegisterWindowSink(handle, &gApplicationSink))
            gApplicationSink.handle = handle;
    }
    return handle;
}

} // namespace

// ---- TIcon ----------------------------------------------------------------------------------

TIcon::~TIcon() { ReleaseHandle(); }

void TIcon::ReleaseHandle() {
    if (FHandle) win::DestroyIcon(FHandle);
    FHandle = 0;
}

void TIcon::SetImage(const QImage& image) { SetThemedImage(std::string(), image); }

// The old handle is destroyed before the new one is made, so a handle read earlier must not be
// used after this call. A null image also drops the theme name.
void TIcon::SetThemedImage(const std::string& themeName, const QImage& image) {
    ReleaseHandle();
    FImage = image;
    FThemeName = FImage.isNull() ? std::string() : themeName;
    FHandle = win::CreateThemedIcon(FThemeName, FImage);
}

void TIcon::Assign(const TIcon* source) {
    // Assigning an icon to itself must not go on, as that would destroy and remake its handle for
    // nothing. A null source clears the image.
    if (source == this) return;
    if (source)
        SetThemedImage(source->ThemeName(), source->Image());
    else
        SetImage(QImage());
}

// ---- TTrayIcon: life ------------------------------------------------------------------------

TTrayIcon::TTrayIcon(QObject* Owner) : QObject(Owner), FIcon(std::make_unique<TIcon>()) {
    LiveComponents().insert(this);
    FWindowHandle = win::AllocateHWnd(
        [this](win::UINT Msg, win::WPARAM WParam, win::LPARAM LParam) { return WndProc(Msg, WParam, LParam); });
    FPlacedSubscription = win::SubscribeNotifyIconPlaced([this](win::HWND hWnd, win::UINT) {
        if (hWnd == FWindowHandle && FTaskbarKept) KeepTaskbarEntries(false);
    });
    // The panel that held the icon ended: the taskbar keeps the program
    // reachable until the icon is in a notification area again.
    FLostSubscription = win::SubscribeNotifyIconLost([this](win::HWND hWnd, win::UINT) {
        if (hWnd == FWindowHandle && FActive && !FTaskbarKept) KeepTaskbarEntries(true);
    });
    SetShowApp(false);
}

TTrayIcon::~TTrayIcon() { Release(); }

// Runs once, whether the destructor or EndProcess gets here first. The icon is deleted while the
// image and window handle still exist, since the shell knows the icon by that window; the window
// goes after the subscriptions whose callbacks compare against it.
void TTrayIcon::Release() {
    if (FReleased) return;
    FReleased = true;
    if (FMappingHandle) win::CloseHandle(FMappingHandle);
    FMappingHandle = 0;
    if (FActive) DeleteIcon();
    win::SetNotifyIconMenu(FWindowHandle, 0, nullptr);
    FIcon.reset();
    win::UnsubscribeNotifyIconPlaced(FPlacedSubscription);
    win::UnsubscribeNotifyIconLost(FLostSubscription);
    win::DeallocateHWnd(FWindowHandle);
    FWindowHandle = 0;
    LiveComponents().erase(this);
}

void TTrayIcon::Loaded() {
    if (!FIDMessage.empty()) {
        FIDMessageNumber = win::RegisterWindowMessageA(FIDMessage.c_str());
        // The mapping serves as a named marker: its existence tells a later instance that one is
        // already running. The handle is held until Release so that the name lives as long as the
        // component.
        FMappingHandle =
            win::CreateFileMappingA(win::INVALID_HANDLE_VALUE, nullptr, win::PAGE_READONLY, 0, 32, FIDMessage.c_str());
        // Must directly follow the creation, since another call could overwrite the last error.
        // Creating a mapping under an existing name still returns a handle, so the error code is
        // what tells the two cases apart.
        if (win::GetLastError() == win::ERROR_ALREADY_EXISTS) {
            BroadcastIDMessage();
            if (SecondInstanceEnd()) {
                SecondInstanceEnd()();
                // Leaves before the final SetShowApp, so the application window stays hidden as
                // the constructor left it.
                return;
            }
            EndProcess();
        }
    }
    SetShowApp(FShowApp);
}

// ---- properties ---------------------------------------------------------------------------

void TTrayIcon::SetActive(bool Value) {
    if (Value == FActive) return;
    // Set before the shell is called: a lost-icon notice that arrives while the icon is being
    // deleted then finds it inactive and does not force the taskbar entry back on.
    FActive = Value;
    if (FActive)
        AddIcon();
    else
        DeleteIcon();
}

void TTrayIcon::SetIcon(const TIcon* Value) {
    // After Release there is no icon object left, and the call does nothing.
    if (Value == FIcon.get() || !FIcon) return;
    FIcon->Assign(Value);
    ModifyIcon();
}

void TTrayIcon::SetShowApp(bool Value) {
    FShowApp = Value;
    win::ShowWindow(ApplicationWindowHandle(), FShowApp ? win::SW_SHOW : win::SW_HIDE);
}

void TTrayIcon::SetPopupMenu(QMenu* Value) {
    FPopupMenu = Value;
    win::SetNotifyIconMenu(FWindowHandle, 0, Value);
}

void TTrayIcon::SetToolTip(const std::string& Value) {
    FToolTip = Value.size() > kMaxTipLength ? Value.substr(0, kMaxTipLength) : Value;
    ModifyIcon();
}

// ---- the shell ------------------------------------------------------------------------------

void TTrayIcon::FillIconData() {
    std::memset(&FIconData, 0, sizeof FIconData);
    FIconData.cbSize = sizeof(win::NOTIFYICONDATAA);
    FIconData.hWnd = FWindowHandle;
    FIconData.uID = 0;
    FIconData.uFlags = win::NIF_MESSAGE | win::NIF_ICON | win::NIF_TIP;
    FIconData.uCallbackMessage = WM_TRAYICON;
    FIconData.hIcon = FIcon ? FIcon->Handle() : 0;
    // Leaves at least one of the zeroed bytes at the end, so the tip is always terminated.
    const std::size_t length = std::min(FToolTip.size(), sizeof FIconData.szTip - 1);
    std::memcpy(FIconData.szTip, FToolTip.data(), length);
}

bool TTrayIcon::AddIcon() {
    FillIconData();
    const bool added = win::Shell_NotifyIconA(win::NIM_ADD, &FIconData) != win::FALSE;
    // Posted, not called, so the tip is applied again through a modify once the add is over.
    if (FToolTip.empty()) win::PostMessageA(FWindowHandle, WM_REFRESHTOOLTIP, 0, 0);
    // No notification area: keep the program reachable from the taskbar
    // until the icon gets into one.
    if (!added) KeepTaskbarEntries(true);
    return added;
}

void TTrayIcon::ModifyIcon() {
    // Refilled even while inactive; the shell hears of it only when the icon is active.
    FillIconData();
    if (FActive) win::Shell_NotifyIconA(win::NIM_MODIFY, &FIconData);
}

void TTrayIcon::DeleteIcon() {
    win::Shell_NotifyIconA(win::NIM_DELETE, &FIconData);
    if (FTaskbarKept) KeepTaskbarEntries(false);
}

void TTrayIcon::BroadcastIDMessage() { win::PostMessageA(win::HWND_BROADCAST, FIDMessageNumber, 0, 0); }

// ---- mouse ----------------------------------------------------------------------------------

void TTrayIcon::DoRightClick() {
    // Taken before the menu opens, so OnRightClick gets the place of the click, not where the
    // mouse was when the menu closed.
    win::POINT point;
    win::GetCursorPos(&point);
    QPointer<TTrayIcon> self(this);
    if (FPopupMenu) {
        win::SetForegroundWindow(ApplicationWindowHandle());
        QCoreApplication::processEvents();
        // Waiting messages may have run any handler, this component's end included.
        if (!self) return;
        // The menu is read anew because the handlers just run may have replaced it. Its own
        // actions may end this component too, hence the second check after it closes.
        if (QMenu* menu = FPopupMenu.data()) menu->exec(QPoint(point.x, point.y));
        if (!self) return;
    }
    if (OnRightClick) OnRightClick(this, TMouseButton::mbRight, 0, point.x, point.y);
}

win::LRESULT TTrayIcon::WndProc(win::UINT Msg, win::WPARAM WParam, win::LPARAM LParam) {
    if (Msg == WM_REFRESHTOOLTIP) {
        SetToolTip(FToolTip);
        return 0;
    }
    if (Msg == WM_TRAYICON) {
        // For the icon's callback message, LParam carries the mouse message.
        switch (static_cast<win::UINT>(LParam)) {
        case win::WM_LBUTTONUP:
            if (OnClick) OnClick(this);
            break;
        case win::WM_LBUTTONDBLCLK:
            if (OnDblClick) OnDblClick(this);
            break;
        case win::WM_RBUTTONUP:
            DoRightClick();
            break;
        default:
            break;
        }
        return 0;
    }
    return win::DefWindowProcA(FWindowHandle, Msg, WParam, LParam);
}

// ---- the application window -----------------------------------------------------------

void TTrayIcon::SetApplicationWindow(ApplicationWindow window) { Hooks() = std::move(window); }

void TTrayIcon::UseApplicationObjectWindow() { Hooks() = ApplicationWindow{}; }

win::HWND TTrayIcon::ApplicationWindowHandle() {
    if (Hooks().Handle) return Hooks().Handle();
    return ApplicationObjectHandle();
}

void TTrayIcon::KeepTaskbarEntries(bool keep) {
    FTaskbarKept = keep;
    // A registered Handle hook decides who is asked: with it set but no KeepTaskbarEntries hook,
    // nothing is done and the application object is not touched.
    if (Hooks().Handle) {
        if (Hooks().KeepTaskbarEntries) Hooks().KeepTaskbarEntries(keep);
    } else if (vcl::Application) {
        vcl::Application->AppWindow().SetForceTaskbar(keep);
    }
}

// ---- ending a second instance -------------------------------------------------------

void TTrayIcon::SetSecondInstanceEnd(std::function<void()> end) { SecondInstanceEnd() = std::move(end); }

void TTrayIcon::EndProcess() {
    // A copy, because Release erases each component from the live set while the loop runs.
    // Releasing here is needed since exit does not destroy automatic or heap objects, and their
    // icons would stay behind.
    const std::set<TTrayIcon*> live = LiveComponents();
    for (TTrayIcon* component : live) component->Release();
    win::StopListeningForBroadcasts();
    std::fflush(nullptr);
    std::exit(0);
}
