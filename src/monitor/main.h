#pragma once
// The main window: the list of connected NetWare servers with the primary one
// marked, the user of a clicked server, log-off of the selected servers except
// the home servers, the connection report, the menus and their help, and the
// settings kept under the current user's registry key.

#include "monitor/core/ConnectionRules.h"
#include "platform/nwlib/NWLib.h"
#include "platform/vcl/StringList.h"
#include "platform/win/WinTypes.h"

#include <QMainWindow>

#include <memory>
#include <string>

class QLabel;
namespace vcl {
class TFormPlacement;
class TListBox;
} // namespace vcl
class QMenu;
class QTimer;
class TTrayIcon;
class QAction;
class QActionGroup;

namespace Ui {
class TfrmMain;
}

namespace vcl {
enum class TCursor;
}

// Passes the handle to the client's NWDetachFromFileServer; 0 means success.
nw::NWCCODE DetachFromServer(nwlib::ConnHandle handle);

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // ---- components, by their form names --------------------------------------
    vcl::TListBox* lbConns = nullptr;
    QLabel* sbStatusPanel0 = nullptr; // panel 0 of sbStatus
    QTimer* Timer1 = nullptr;
    QMenu* mnuShiftConnState = nullptr;
    QAction* mnuDiconnect = nullptr;
    QAction* mScript = nullptr;
    QAction* Exit1 = nullptr;
    QAction* HomeServers1 = nullptr;
    QAction* mnuAutorefresh = nullptr;
    QAction* SelectAll1 = nullptr;
    QAction* InvertSelection1 = nullptr;
    QAction* mnuRefreshNow = nullptr;
    QAction* HelpTopics1 = nullptr;
    QAction* About1 = nullptr;
    QMenu* mnuShowHide = nullptr;
    QAction* View1 = nullptr;
    QAction* Shutdown1 = nullptr;
    TTrayIcon* TrayIcon1 = nullptr;
    std::unique_ptr<nwlib::TNWBase> NWBase1;

    // ---- fields ----------------------------------------------------------------
    std::string FVersionText;
    std::unique_ptr<vcl::TStringList> FConnSnapshot;
    std::unique_ptr<vcl::TStringList> FHomeServers;
    std::unique_ptr<vcl::TStringList> FScriptServers;
    std::int32_t FConnCount = 0;
    std::int32_t FLastConnCount = 0;

    // ---- start-up, settings, close ------------------------------------------------
    void FormCreate();
    void InitMonitor();
    void LoadSettings();
    void SaveSettings();
    void FormClose();
    // The close path when the display has gone: FormClose with the bounds the
    // window last had on screen, asking nothing of the display.
    void CloseWithoutDisplay();
    void FormDestroy();
    // The help hook: lets every request through.
    bool FormHelp(win::UINT Command, win::DWORD Data, bool& CallHelp);
    // Every help request of the window: the hook, then WinHelp with the help file.
    bool HelpRequest(win::UINT Command, win::DWORD Data);

    // ---- commands ------------------------------------------------------------------
    void Exit1Click();
    void About1Click();
    void HelpTopics1Click();
    void mnuAutorefreshClick();
    void mScriptClick();
    void HomeServers1Click();
    void mnuRefreshNowClick();
    void mnuDiconnectClick();
    void SelectAll1Click();
    void InvertSelection1Click();

    // ---- life in the notification area --------------------------------------------
    void HideTaskbarButton();
    void FormShow();
    void FormActivate();
    void FormDeactivate();
    void View1Click();
    void TrayIcon1DblClick();
    void Shutdown1Click();

    // ---- the connection list ----------------------------------------------------
    void RefreshConnections();
    void DisconnectSelected();
    void SetListCursor(vcl::TCursor cursor);
    void Timer1Timer();
    void lbConnsClick();
    void lbConnsDblClick();
    // Del, Esc, F1 and Enter (the report, as a double click) in the list;
    // Shift, Ctrl and Alt are not looked at.
    bool lbConnsKeyDown(int key);

    // The display texts of the list, top to bottom, as bytes.
    int ItemCount() const;
    std::string ItemText(int index) const;
    bool ItemSelected(int index) const;
    void SetItemSelected(int index, bool selected);
    // The item that has the focus (the caret), 0 when none is marked.
    int FocusedIndex() const;
    std::string StatusText() const;

    // The window's system handle, as the help calls pass it.
    win::HWND Handle() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ConnectHandlers();
    // The outer bounds the window has, or had when it was last on screen in its
    // normal state (not maximised, not minimised): what the next start opens.
    void NoteOuterBounds();
    // Once the frame is known: the stored place moved as far as it takes to
    // bring the whole title bar onto a screen, if it is not there already.
    void KeepWithinReach();
    QRect OuterBounds();
    int MenuHelpContext(const QAction* action, int parentContext) const;
    void MenuHelp(const QAction* action, int parentContext);
    // The list's popup menu at the item that has the focus (the top of the
    // list when none has), as the keyboard opens it.
    void PopupListMenuAtCurrentItem();

    // First of the members: event() reads them, and it runs while the members
    // below are made (the window hears of every child added to it).
    // The stored place, and whether it still waits for the window's frame to
    // be checked as one the user can reach (KeepWithinReach).
    QPoint FStoredPlace;
    bool FReachPending = false;
    bool FClosing = false;
    bool FDisplayGone = false;

    std::unique_ptr<Ui::TfrmMain> ui;
    // The stored outer size, applied once the window manager has framed the
    // window, so that the stored size wins over its default.
    vcl::TFormPlacement* FPlacement = nullptr;
    QRect FOuterBounds;
    // Where the window was put at its creation (the stored or the design position).
    QPoint FPlacedAt;
};

extern TfrmMain* frmMain;
