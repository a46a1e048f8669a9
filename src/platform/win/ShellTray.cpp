/*
 * Passes notification icon calls to whichever backend is set, logs them while recording is on, and
 * tells subscribers when an icon is placed or lost. One mutex guards the backend pointer and both
 * handler maps, but it is released before a backend or handler runs, so these may call back into
 * the functions here. The in-memory backend at the end applies the add, modify and delete rules to
 * a map keyed by window and icon id.
 */
#include "platform/win/ShellTray.h"

#include "platform/win/CallLog.h"
#include "platform/win/Messages.h"

#include <cstring>
#include <mutex>

namespace win {

namespace {

std::mutex gMutex;
ShellTrayBackend* gBackend = nullptr;
CallLog<ShellCall> gShellCalls;
std::map<int, NotifyIconPlacedHandler> gPlacedHandlers;
std::map<int, NotifyIconPlacedHandler> gLostHandlers;
// Shared by both maps, so an id from one list never matches an entry of the other, and
// unsubscribing from the wrong list removes nothing.
int gNextSubscription = 1;

} // namespace

std::string TipOf(const NOTIFYICONDATAA& data) {
    const void* end = std::memchr(data.szTip, 0, sizeof data.szTip);
    // With no zero in the array the length is 63, not 64: the same text a backend sees once the
    // last byte has been overwritten.
    const std::size_t length = end ? static_cast<const char*>(end) - data.szTip : sizeof data.szTip - 1;
    return std::string(data.szTip, length);
}

void MergeNotifyIconData(NOTIFYICONDATAA& icon, const NOTIFYICONDATAA& change) {
    if (change.uFlags & NIF_MESSAGE) icon.uCallbackMessage = change.uCallbackMessage;
    if (change.uFlags & NIF_ICON) icon.hIcon = change.hIcon;
    if (change.uFlags & NIF_TIP) std::memcpy(icon.szTip, change.szTip, sizeof icon.szTip);
    // Flags add up and are never cleared: an icon with NIF_MESSAGE (1) changed with NIF_TIP (4)
    // ends with 5. Bits other than these three are dropped.
    icon.uFlags |= change.uFlags & (NIF_MESSAGE | NIF_ICON | NIF_TIP);
}

void SetShellTrayBackend(ShellTrayBackend* backend) {
    std::lock_guard lock(gMutex);
    gBackend = backend;
}

// The lock covers only the reading of the pointer. The backend must therefore outlive any call
// that has already fetched it, even after another one is set.
ShellTrayBackend* CurrentShellTrayBackend() {
    std::lock_guard lock(gMutex);
    return gBackend;
}

BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data) {
    NOTIFYICONDATAA copy{};
    const bool wellFormed = data && data->cbSize == sizeof(NOTIFYICONDATAA);
    // `copy` keeps the tip as the caller left it, for the call log; only `checked`, which goes to
    // the backend, is altered.
    if (data) std::memcpy(&copy, data, sizeof copy);
    // The shell reads the tip only up to its 64th byte; the backends may rely
    // on it ending there.
    NOTIFYICONDATAA checked = copy;
    checked.szTip[sizeof checked.szTip - 1] = 0;

    BOOL result = FALSE;
    ShellTrayBackend* backend = CurrentShellTrayBackend();
    if (wellFormed && backend) {
        switch (message) {
        case NIM_ADD:
            result = backend->Add(checked);
            break;
        case NIM_MODIFY:
            result = backend->Modify(checked);
            break;
        case NIM_DELETE:
            result = backend->Delete(checked);
            break;
        default:
            break;
        }
    }
    // Comes after the backend has answered, so the log holds the result, and refused or malformed
    // calls are logged as well.
    if (CallRecording()) {
        gShellCalls.Add({message, copy, result});
        RecordCall({.function = "Shell_NotifyIconA",
                    .window = copy.hWnd,
                    .a = message,
                    .b = copy.uID,
                    .text = data ? TipOf(copy) : std::string(),
                    .result = result});
    }
    return result;
}

void SetNotifyIconMenu(HWND hWnd, UINT uID, QMenu* menu) {
    if (ShellTrayBackend* backend = CurrentShellTrayBackend()) backend->SetMenu(hWnd, uID, menu);
}

std::vector<ShellCall> RecordedShellCalls() { return gShellCalls.All(); }

void ClearRecordedShellCalls() { gShellCalls.Clear(); }

namespace {

int Subscribe(std::map<int, NotifyIconPlacedHandler>& handlers, NotifyIconPlacedHandler handler) {
    std::lock_guard lock(gMutex);
    const int id = gNextSubscription++;
    handlers[id] = std::move(handler);
    return id;
}

// An unknown id is ignored. A Notify that has already copied the list may still call the handler
// after this returns.
void Unsubscribe(std::map<int, NotifyIconPlacedHandler>& handlers, int subscription) {
    std::lock_guard lock(gMutex);
    handlers.erase(subscription);
}

// Calls copies of the handlers, in order of subscription, with the mutex free. A handler may thus
// subscribe or unsubscribe, which would otherwise deadlock or change the map during the loop; such
// a change counts from the next notification.
void Notify(const std::map<int, NotifyIconPlacedHandler>& subscribed, HWND hWnd, UINT uID) {
    std::vector<NotifyIconPlacedHandler> handlers;
    {
        std::lock_guard lock(gMutex);
        for (const auto& [id, handler] : subscribed) handlers.push_back(handler);
    }
    for (const auto& handler : handlers)
        if (handler) handler(hWnd, uID);
}

} // namespace

int SubscribeNotifyIconPlaced(NotifyIconPlacedHandler handler) { return Subscribe(gPlacedHandlers, std::move(handler)); }
void UnsubscribeNotifyIconPlaced(int subscription) { Unsubscribe(gPlacedHandlers, subscription); }
void NotifyIconPlaced(HWND hWnd, UINT uID) { Notify(gPlacedHandlers, hWnd, uID); }

int SubscribeNotifyIconLost(NotifyIconPlacedHandler handler) { return Subscribe(gLostHandlers, std::move(handler)); }
void UnsubscribeNotifyIconLost(int subscription) { Unsubscribe(gLostHandlers, subscription); }
void NotifyIconLost(HWND hWnd, UINT uID) { Notify(gLostHandlers, hWnd, uID); }

void CheckNotifyIcons() {
    if (ShellTrayBackend* backend = CurrentShellTrayBackend()) backend->CheckIcons();
}

// ---- the recording backend -------------------------------------------------------------

BOOL RecordingShellTray::Add(const NOTIFYICONDATAA& data) {
    // Only adding looks at this: icons already in the map can still be modified and deleted.
    if (!FAvailable) return FALSE;
    // Members that uFlags does not name are not taken over.
    NOTIFYICONDATAA icon{};
    // The merge copies only what the flags name, so the size and the two parts of the key are set
    // by hand.
    icon.cbSize = data.cbSize;
    icon.hWnd = data.hWnd;
    icon.uID = data.uID;
    MergeNotifyIconData(icon, data);
    // emplace leaves an existing entry alone, so a second add of the same key fails without
    // changing the first icon.
    return FIcons.emplace(std::make_pair(data.hWnd, data.uID), icon).second ? TRUE : FALSE;
}

BOOL RecordingShellTray::Modify(const NOTIFYICONDATAA& data) {
    auto it = FIcons.find({data.hWnd, data.uID});
    if (it == FIcons.end()) return FALSE;
    MergeNotifyIconData(it->second, data);
    return TRUE;
}

// The menu stays in FMenus, so an icon added again under the same key finds it there.
BOOL RecordingShellTray::Delete(const NOTIFYICONDATAA& data) { return FIcons.erase({data.hWnd, data.uID}) ? TRUE : FALSE; }

void RecordingShellTray::SetMenu(HWND hWnd, UINT uID, QMenu* menu) {
    if (menu)
        FMenus[{hWnd, uID}] = menu;
    else
        FMenus.erase({hWnd, uID});
}

QMenu* RecordingShellTray::Menu(HWND hWnd, UINT uID) const {
    auto it = FMenus.find({hWnd, uID});
    return it == FMenus.end() ? nullptr : it->second;
}

// Points into the map: later modifications show through it, and it is valid until that icon is
// deleted or the tray is destroyed.
const NOTIFYICONDATAA* RecordingShellTray::Find(HWND hWnd, UINT uID) const {
    auto it = FIcons.find({hWnd, uID});
    return it == FIcons.end() ? nullptr : &it->second;
}

} // namespace win
