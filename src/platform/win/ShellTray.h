#pragma once
// The notification area: Shell_NotifyIconA with the first-version record of
// 88 bytes. The calls go to a backend: the Qt one (QtTray.h) drives a real
// tray icon; RecordingShellTray below keeps the icons in memory only, for
// tests. Without a backend there is no notification area and every call fails.
//
// Every call is recorded, while call recording is on (Messages.h), twice: as
// a line of the common call log, so its order among the other calls shows,
// and here with a copy of the record as it was handed over.
//
// Qt Core only; icon images (HICON) are made in the Qt half.

#include "platform/win/WinTypes.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class QMenu;

namespace win {

inline constexpr DWORD NIM_ADD = 0;
inline constexpr DWORD NIM_MODIFY = 1;
inline constexpr DWORD NIM_DELETE = 2;

inline constexpr UINT NIF_MESSAGE = 0x1;
inline constexpr UINT NIF_ICON = 0x2;
inline constexpr UINT NIF_TIP = 0x4;

#pragma pack(push, 4)
struct NOTIFYICONDATAA {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    char szTip[64];
};
#pragma pack(pop)

static_assert(sizeof(NOTIFYICONDATAA) == 88);
static_assert(offsetof(NOTIFYICONDATAA, cbSize) == 0);
static_assert(offsetof(NOTIFYICONDATAA, hWnd) == 4);
static_assert(offsetof(NOTIFYICONDATAA, uID) == 8);
static_assert(offsetof(NOTIFYICONDATAA, uFlags) == 12);
static_assert(offsetof(NOTIFYICONDATAA, uCallbackMessage) == 16);
static_assert(offsetof(NOTIFYICONDATAA, hIcon) == 20);
static_assert(offsetof(NOTIFYICONDATAA, szTip) == 24);

// The tip of a record as a string: up to its first zero byte, at most 63 bytes.
std::string TipOf(const NOTIFYICONDATAA& data);
// A modification as the shell applies it: only the members that its uFlags
// name are taken over.
void MergeNotifyIconData(NOTIFYICONDATAA& icon, const NOTIFYICONDATAA& change);

// Where Shell_NotifyIconA sends what it is asked. The record is checked and
// its tip terminated before a backend sees it. An icon is named by (hWnd, uID).
class ShellTrayBackend {
public:
    virtual ~ShellTrayBackend() = default;
    virtual BOOL Add(const NOTIFYICONDATAA& data) = 0;
    virtual BOOL Modify(const NOTIFYICONDATAA& data) = 0;
    virtual BOOL Delete(const NOTIFYICONDATAA& data) = 0;
    // The popup menu of the icon (hWnd, uID), for notification areas that
    // draw an icon's menu themselves instead of telling the program of the
    // right click; nullptr: none. Not owned; it may be named before the icon
    // is added. A shell without such a notification area ignores it.
    virtual void SetMenu(HWND hWnd, UINT uID, QMenu* menu) {
        (void)hWnd;
        (void)uID;
        (void)menu;
    }
    // Looks whether the icons it shows are still in a notification area. An
    // icon whose notification area has gone (the panel ended) waits for one
    // again, as if it had been refused, and NotifyIconLost reports it. A shell
    // that cannot lose its notification area does nothing.
    virtual void CheckIcons() {}
};

// Not owned. nullptr: no notification area.
void SetShellTrayBackend(ShellTrayBackend* backend);
ShellTrayBackend* CurrentShellTrayBackend();

// FALSE for a null record, a cbSize other than 88, an unknown message, no
// backend, or whatever the backend refuses.
BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data);

// Has the backend check its icons (see ShellTrayBackend::CheckIcons).
void CheckNotifyIcons();

// Hands the icon's popup menu to the backend (see ShellTrayBackend::SetMenu);
// nothing without a backend.
void SetNotifyIconMenu(HWND hWnd, UINT uID, QMenu* menu);

// The recorded calls, oldest first (while call recording is on).
struct ShellCall {
    DWORD message;
    NOTIFYICONDATAA data;
    BOOL result;
};
std::vector<ShellCall> RecordedShellCalls();
void ClearRecordedShellCalls();

// A backend that puts an icon into the tray after it was refused (there was
// no notification area when it was added) says so here; those who need to
// know (a program that kept its taskbar entry meanwhile) subscribe.
using NotifyIconPlacedHandler = std::function<void(HWND hWnd, UINT uID)>;
int SubscribeNotifyIconPlaced(NotifyIconPlacedHandler handler);
void UnsubscribeNotifyIconPlaced(int subscription);
void NotifyIconPlaced(HWND hWnd, UINT uID);
// And one whose notification area went away says that here: the icon is no
// longer where the user can reach the program by it.
int SubscribeNotifyIconLost(NotifyIconPlacedHandler handler);
void UnsubscribeNotifyIconLost(int subscription);
void NotifyIconLost(HWND hWnd, UINT uID);

// The icons kept in memory, with the shell's rules: an icon can be added once,
// and only an icon that is there can be modified or deleted. With
// SetAvailable(false) the desktop has no notification area: adding fails.
class RecordingShellTray : public ShellTrayBackend {
public:
    BOOL Add(const NOTIFYICONDATAA& data) override;
    BOOL Modify(const NOTIFYICONDATAA& data) override;
    BOOL Delete(const NOTIFYICONDATAA& data) override;
    void SetMenu(HWND hWnd, UINT uID, QMenu* menu) override;

    void SetAvailable(bool available) { FAvailable = available; }
    // The icon as the shell holds it now; nullptr when it is not there.
    const NOTIFYICONDATAA* Find(HWND hWnd, UINT uID) const;
    std::size_t Count() const { return FIcons.size(); }
    // The menu last named for the icon; nullptr when none is.
    QMenu* Menu(HWND hWnd, UINT uID) const;

private:
    bool FAvailable = true;
    std::map<std::pair<HWND, UINT>, NOTIFYICONDATAA> FIcons;
    std::map<std::pair<HWND, UINT>, QMenu*> FMenus;
};

} // namespace win
