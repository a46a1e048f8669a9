#pragma once
// TTrayIcon: a non-visual component that owns one icon in the notification
// area. It adds, changes and removes the icon through Shell_NotifyIconA,
// receives the icon's mouse messages in a hidden window of its own and turns
// them into events and a popup menu, shows or hides the application's
// top-level window (the one that would carry the taskbar button), and, given
// a message name, lets only one instance of the program run.
//
// The component is made for a form: the form creates it, sets its properties
// in the order its designer stored them, then calls Loaded(). There is no
// visual designer here, so the designer's own property (showing the icon while
// designing) and the designer branches of the setters do not exist.
//
// A second instance ends inside Loaded(): it posts the registered message to
// every top-level window of the session, removes what every live TTrayIcon of
// the process put in place (icon, mapping, hidden window) and ends the
// process with std::exit(0). No window is closed, so no close handler runs
// and nothing of the program's own shutdown (saving settings) happens. The
// form must therefore call Loaded() before anything that it would have to
// undo (in the main window: before FormCreate).

#include "platform/win/Messages.h"
#include "platform/win/ShellTray.h"

#include <QImage>
#include <QMenu>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>

enum class TMouseButton { mbLeft, mbRight, mbMiddle };
// The shift keys held during a mouse event, as a set of bits; 0 = none.
using TShiftState = unsigned;

using TNotifyEvent = std::function<void(QObject* Sender)>;
using TMouseEvent = std::function<void(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;

// An icon image and its handle for the shell.
class TIcon {
public:
    TIcon() = default;
    ~TIcon();
    TIcon(const TIcon&) = delete;
    TIcon& operator=(const TIcon&) = delete;

    bool Empty() const { return FImage.isNull(); }
    const QImage& Image() const { return FImage; }
    // Reads a new image into this icon; nobody is told (a form loading its
    // stored image does exactly this).
    void SetImage(const QImage& image);
    // The same for the icon that the desktop's icon theme holds under
    // `themeName` (where the program is installed), the image standing in
    // where the theme has none.
    void SetThemedImage(const std::string& themeName, const QImage& image);
    const std::string& ThemeName() const { return FThemeName; }
    // Copies the image (and theme name) of another icon; nullptr empties this one.
    void Assign(const TIcon* source);
    // The handle of the current image; 0 while the icon is empty. It changes
    // with the image and is released with it.
    win::HICON Handle() const { return FHandle; }

private:
    void ReleaseHandle();
    QImage FImage;
    std::string FThemeName;
    win::HICON FHandle = 0;
};

class TTrayIcon : public QObject {
    Q_OBJECT
public:
    // WM_USER + 1: the icon's callback message; WM_USER + 2: the tooltip refresh.
    static constexpr win::UINT WM_TRAYICON = win::WM_USER + 1;
    static constexpr win::UINT WM_REFRESHTOOLTIP = win::WM_USER + 2;
    static constexpr std::size_t kMaxTipLength = 62;

    // Create: the hidden window, an empty image, and ShowApp := false, which
    // hides the application's top-level window at once.
    explicit TTrayIcon(QObject* Owner = nullptr);
    // Destroy: closes the mapping when one is held, removes the icon when
    // Active, releases the image and the hidden window.
    ~TTrayIcon() override;

    // Called once the owner has set the properties: the single-instance guard
    // when IDMessage is not empty (a second instance ends here), then
    // ShowApp := ShowApp.
    virtual void Loaded();

    // ---- properties, in their stored order ----------------------------------------------

    bool Active() const { return FActive; }
    // Only a change counts: true adds the icon, false removes it.
    void SetActive(bool Value);

    // The component's own image; a form reads its stored image straight into it.
    TIcon* Icon() const { return FIcon.get(); }
    // Another icon's image is copied into the own one, then ModifyIcon; the
    // own image object itself changes nothing.
    void SetIcon(const TIcon* Value);

    void SetIDMessage(const std::string& Value) { FIDMessage = Value; }

    bool ShowApp() const { return FShowApp; }
    // Every time, also with the value it has: shows or hides the application window.
    void SetShowApp(bool Value);

    const std::string& ToolTip() const { return FToolTip; }
    // Cut to its first 62 characters, stored, then ModifyIcon.
    void SetToolTip(const std::string& Value);

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnRightClick;

    QMenu* PopupMenu() const { return FPopupMenu.data(); }
    // Not owned; forgotten when the menu is destroyed. Also handed to the
    // shell, for notification areas that draw an icon's menu themselves.
    void SetPopupMenu(QMenu* Value);

    // ---- operations ---------------------------------------------------------------------------

    void FillIconData();
    // NIM_ADD; posts the tooltip refresh when the tooltip is empty. Whether
    // the shell took the icon.
    bool AddIcon();
    // NIM_MODIFY, only while Active.
    void ModifyIcon();
    // NIM_DELETE with the record as last filled.
    void DeleteIcon();
    // Posts the registered message to every top-level window of the session.
    void BroadcastIDMessage();
    // Popup menu at the mouse position, then OnRightClick.
    void DoRightClick();
    // The hidden window's procedure.
    win::LRESULT WndProc(win::UINT Msg, win::WPARAM WParam, win::LPARAM LParam);

    // ---- state, for whoever needs to look -------------------------------------------------

    win::HWND WindowHandle() const { return FWindowHandle; }
    win::UINT IDMessageNumber() const { return FIDMessageNumber; }
    win::HANDLE MappingHandle() const { return FMappingHandle; }

    // ---- the application window ---------------------------------------------------------

    // How the component reaches the application's top-level window. By
    // default that is the application object's window (vcl::Application):
    // its handle, and whether its taskbar entries are to be kept although it
    // is hidden. Where no other layer has put a window object under that
    // handle, the component puts one there that turns ShowWindow into the
    // application window's visibility.
    struct ApplicationWindow {
        std::function<win::HWND()> Handle;
        std::function<void(bool keep)> KeepTaskbarEntries;
    };
    static void SetApplicationWindow(ApplicationWindow window);
    static void UseApplicationObjectWindow();
    static win::HWND ApplicationWindowHandle();

    // ---- ending a second instance ---------------------------------------------------------

    // What Loaded does once a second instance has broadcast its message. The
    // default, EndProcess, does not return. A replacement that returns makes
    // Loaded return at once (tests use this).
    static void SetSecondInstanceEnd(std::function<void()> end);
    // Releases what every live TTrayIcon holds (as their destructors would),
    // closes the broadcast socket and ends the process with std::exit(0).
    [[noreturn]] static void EndProcess();

private:
    void Release();
    void KeepTaskbarEntries(bool keep);

    bool FActive = false;
    std::unique_ptr<TIcon> FIcon;
    std::string FIDMessage;
    bool FShowApp = false;
    std::string FToolTip;
    QPointer<QMenu> FPopupMenu;

    win::NOTIFYICONDATAA FIconData{};
    win::HWND FWindowHandle = 0;
    win::UINT FIDMessageNumber = 0;
    win::HANDLE FMappingHandle = 0;

    // Without a notification area the shell refuses the icon; the taskbar
    // entries are kept until the icon gets into a tray that appears later.
    bool FTaskbarKept = false;
    int FPlacedSubscription = 0;
    int FLostSubscription = 0;
    bool FReleased = false;
};
