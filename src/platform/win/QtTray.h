#pragma once
// The Qt half of the notification area: icon handles (HICON) for images, and
// the backend of Shell_NotifyIconA that drives a real tray icon
// (QSystemTrayIcon: a StatusNotifierItem where the desktop offers one, else
// an XEmbed icon in the X11 tray).
//
// What the backend does that QSystemTrayIcon does not:
// - Clicks become the callback messages the shell would post to the icon's
//   window (wParam = uID, lParam = the mouse message): a left click gives
//   WM_LBUTTONUP, a double click WM_LBUTTONDBLCLK then WM_LBUTTONUP, a right
//   click WM_RBUTTONUP, a middle click WM_MBUTTONUP. On X11 Qt reports a click
//   when the button goes down; the message is held back until the button is
//   released, as the shell sends it, so that a menu opened by it does not get
//   the release.
// - Where Qt shows the icon in an XEmbed tray, Qt's own context menu is never
//   set: a right click is only a message, and the program opens its menu.
//   Where Qt shows it as a StatusNotifierItem, the host (the desktop's panel)
//   draws the menu itself from the one the program exports, and most hosts
//   then never tell the program of a right click: there the icon's menu
//   (SetMenu) is exported, so its items run the program's own handlers. A
//   host that asks the program for its menu instead (ContextMenu) gets the
//   right click as a message, as on XEmbed.
// - An icon image may name a themed icon (CreateThemedIcon): the icon is then
//   taken from the desktop's icon theme where it is installed there, and a
//   StatusNotifierItem names it, so that hosts draw it at their own size.
// - An icon without an image still takes its place in the tray (a blank one).
// - Where the desktop has no notification area, NIM_ADD fails as the shell
//   would. The icon is kept until a notification area appears (the announcement
//   of a StatusNotifierWatcher on the session bus; an XEmbed tray is looked
//   for by a timer), and then the icon (as modified meanwhile) is put into it
//   and NotifyIconPlaced reports it. Deleting it stops that. An icon whose
//   notification area went away (announced, or found by CheckIcons) waits in
//   the same way, and NotifyIconLost reports the loss.
// - Making the real icon is slow (Qt asks the session bus which kind of
//   icon to make, then registers an item there or docks a window in the X11
//   tray); a program that adds its icon while it builds its main window
//   would show that window the later. On request the icons are put off:
//   NIM_ADD answers at once as the shell would (on X11 a tray's selection
//   alone tells whether there is a notification area, where it settles it),
//   and the icon, as modified meanwhile, is made once a window of the
//   program has been painted for the first time, or after a short bound
//   without one. An icon deleted before then never appears.

#include "platform/win/Messages.h"
#include "platform/win/ShellTray.h"

#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QDBusServiceWatcher;

namespace win {

// ---- icons ---------------------------------------------------------------------------------

// A new handle for the icon named `themeName` in the desktop's icon theme,
// with a copy of the image where the theme has none; 0 for a null image.
HICON CreateThemedIcon(const std::string& themeName, const QImage& image);
// FALSE for a handle that is not a live icon.
BOOL DestroyIcon(HICON icon);
// The image of a live icon; a null image for any other handle.
QImage IconImage(HICON icon);
// The theme name of a live icon; empty for an image alone or another handle.
std::string IconThemeName(HICON icon);
// What a tray shows for a live icon: the themed icon with the image as its
// fallback, or the image; a null icon for any other handle.
QIcon TrayImage(HICON icon);
// How many icons are alive (for tests that look for leaks).
std::size_t LiveIconCount();

// ---- clicks ---------------------------------------------------------------------------------

// Turns QSystemTrayIcon activations into the mouse messages of the shell.
//
// Qt 6.4 reports, for an XEmbed icon (measured under Xvfb with trayer and
// xdotool): a left press Trigger; the second press of a double click
// DoubleClick only (no second Trigger); a right press Context; a middle press
// MiddleClick; all while the button is still down. A StatusNotifierItem host
// reports no clicks at all, only what the user asked of the item: its
// Activate (Trigger) is the item's main action, which GNOME's AppIndicator
// sends once for a double click and xfce4-panel for a single one, so it is the
// double click of the shell's icon; SecondaryActivate is MiddleClick and
// ContextMenu is Context.
class TrayClickMapper {
public:
    // The mouse messages for one activation, in order.
    static std::vector<UINT> Map(QSystemTrayIcon::ActivationReason reason, bool statusNotifierItem);
    // The button whose release completes the activation.
    static Qt::MouseButton ButtonOf(QSystemTrayIcon::ActivationReason reason);
};

// ---- the backend ----------------------------------------------------------------------------

class QtShellTray : public QObject, public ShellTrayBackend {
public:
    struct Environment {
        // Whether the desktop has a notification area now.
        std::function<bool()> trayAvailable;
        // The mouse buttons held down now.
        std::function<Qt::MouseButtons()> mouseButtons;
        // Whether Qt shows tray icons as StatusNotifierItems (and not in an
        // XEmbed tray). Asked just before each real icon is made.
        std::function<bool()> statusNotifierHost;
        // How often to look for a notification area that was missing.
        int watchIntervalMs = 1000;
    };
    // Qt's answers.
    explicit QtShellTray(QObject* parent = nullptr);
    // Empty functions take Qt's answers.
    explicit QtShellTray(Environment environment, QObject* parent = nullptr);
    ~QtShellTray() override;
    QtShellTray(const QtShellTray&) = delete;
    QtShellTray& operator=(const QtShellTray&) = delete;

    BOOL Add(const NOTIFYICONDATAA& data) override;
    BOOL Modify(const NOTIFYICONDATAA& data) override;
    BOOL Delete(const NOTIFYICONDATAA& data) override;
    void SetMenu(HWND hWnd, UINT uID, QMenu* menu) override;
    void CheckIcons() override;

    // Icons added from now on are made only once a window of the program has
    // been painted for the first time, or when an event loop has run for
    // `capMs` without one; for a program that is about to show its main window.
    void DeferIconsUntilFirstPaint(int capMs);
    // Makes the icons put off so far, now; icons added later are made at once.
    void ShowDeferredIcons();

    // The tray icon shown for (hWnd, uID); nullptr while the icon is put off
    // or waits for a notification area, or is not there at all.
    QSystemTrayIcon* TrayIcon(HWND hWnd, UINT uID) const;
    // Taken by NIM_ADD, and put off until the first paint.
    bool Deferred(HWND hWnd, UINT uID) const;
    // Refused for want of a notification area and waiting for one.
    bool Waiting(HWND hWnd, UINT uID) const;
    // What the watch timer does: puts the waiting icons into a notification
    // area that has appeared (once the icons put off are made).
    void CheckForNotificationArea();
    // What a notification area's coming or going does, as soon as it is
    // announced (an XEmbed tray whose end Qt reports by taking the icon's
    // window down, a StatusNotifierWatcher that takes or leaves its name on
    // the session bus, a host that registers with it or leaves it): icons
    // whose area went wait for one (CheckIcons), waiting icons go into one
    // that came (CheckForNotificationArea).
    void NotificationAreaChanged();
    // Posts the messages of clicks whose buttons have been released.
    void DeliverReleasedClicks();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Icon;
    using Key = std::pair<HWND, UINT>;
    void Show(Icon& icon);
    void Apply(Icon& icon);
    void ExportMenu(Icon& icon);
    void Activated(const Key& key, QSystemTrayIcon::ActivationReason reason);
    // With Qt's answers: whether the session bus has a StatusNotifierItem
    // host, as the watcher's announcements tell (asked once, when first
    // needed, and again at each announcement; never polled).
    bool StatusNotifierHostPresent();
    void WatchStatusNotifierHost();
    void StatusNotifierHostMayHaveChanged(bool watcherThere);

    Environment FEnv;
    bool FQtAnswers = false;
    bool FHostWatched = false;
    bool FHostPresent = false;
    std::unique_ptr<QDBusServiceWatcher> FHostWatch;
    // The watcher's own signals (a host came or went) arrive through it.
    QTimer FHostSignal;
    std::map<Key, std::unique_ptr<Icon>> FIcons;
    // Menus are named before or after their icons are added; not owned.
    std::map<Key, QPointer<QMenu>> FMenus;
    QTimer FWatch;
    QTimer FReleasePoll;
    bool FDeferring = false;
    QTimer FDeferCap;
};

// Qt's own choice between the two kinds of icon: a StatusNotifierItem when
// the session bus has a StatusNotifierWatcher that reports a registered host.
// Qt makes that choice once for the process, when it first needs a tray icon
// or asks whether there is a tray; so does this function (the first call asks
// the bus, then has Qt ask its question at once, so that the two cannot
// differ; later calls give the same answer). The backend calls it only once a
// notification area of either kind is there (QtTrayAvailable).
bool QtUsesStatusNotifierItems();

// Whether the desktop has a notification area that the icons Qt makes can go
// into, `statusNotifierHost` telling whether the session bus has a
// StatusNotifierItem host now. Since Qt's choice of kind is made once for the
// process, nothing is asked of Qt (nor of QtUsesStatusNotifierItems) while
// there is neither such a host nor an XEmbed tray (the owner of an X screen's
// tray selection), so that the choice waits for a notification area that
// comes later. Once made: with StatusNotifierItems the host settles it, else
// the XEmbed tray (or, on an X server of several screens, Qt).
bool QtTrayAvailable(const std::function<bool()>& statusNotifierHost);

// Installs one QtShellTray for the process (it goes away with the
// application object) and the Qt cursor position for GetCursorPos. Needs a
// QApplication.
void InstallQtShellTray();
// DeferIconsUntilFirstPaint on the installed QtShellTray; nothing without one.
void DeferTrayIconsUntilFirstPaint(int capMs);
// GetCursorPos from QCursor::pos.
void InstallQtCursorPos();

} // namespace win
