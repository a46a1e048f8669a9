#pragma once
// Window handles and window messages: hidden utility windows with a window
// procedure, a registry through which other layers put their own windows (the
// application window, forms) under a handle, ShowWindow / window styles /
// foreground, posted and sent messages, registered message numbers shared by
// every program of the user session, and HWND_BROADCAST across processes.
//
// Posted messages travel through the Qt event loop, so PostMessageA needs a
// QCoreApplication and never delivers synchronously. A broadcast also reaches
// every other process of the session that has windows: each such process
// listens on a local socket in the session's runtime folder, and the sender
// writes one small fixed record to each of them before PostMessageA returns.
// A peer that takes no connections (it hangs or is stopped) is waited for a
// quarter of a second at most, all such peers together, and then left out.
//
// This half is Qt Core only: the local sockets are plain AF_UNIX ones, watched
// by socket notifiers on the Qt event loop. The mouse position comes from
// whoever installs a cursor source (the Qt half does).
//
// Every call can be recorded (SetCallRecording) so tests assert exactly what
// was asked of the system, in order.

#include "platform/win/WinError.h"
#include "platform/win/WinTypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace win {

// ---- messages ------------------------------------------------------------------------

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
inline constexpr UINT WM_USER = 0x0400;

// Numbers handed out by RegisterWindowMessageA.
inline constexpr UINT kFirstRegisteredMessage = 0xC000;
inline constexpr UINT kLastRegisteredMessage = 0xFFFF;

// PostMessageA to this handle reaches every top-level window of every program
// of the session (this one included).
inline constexpr HWND HWND_BROADCAST = 0xFFFF;

// ---- ShowWindow, window styles -------------------------------------------------------

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;

inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWL_USERDATA = -21;

inline constexpr LONG WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr LONG WS_EX_APPWINDOW = 0x00040000;

struct POINT {
    LONG x = 0;
    LONG y = 0;
    bool operator==(const POINT&) const = default;
};

// ---- hidden utility windows ------------------------------------------------------------

using WindowProc = std::function<LRESULT(UINT message, WPARAM wParam, LPARAM lParam)>;

// A hidden top-level window whose messages go to wndProc. It receives posted
// and sent messages and broadcasts. 0 when wndProc is empty.
HWND AllocateHWnd(WindowProc wndProc);
// Destroys the window; messages still queued for it are dropped.
void DeallocateHWnd(HWND window);
// Whether the handle names a live window (a hidden one or a registered sink).
BOOL IsWindow(HWND window);

// A window of another layer (the application window, a form) that wants the
// calls below to reach it. Registered windows are top-level: they receive
// broadcasts too.
class WindowSink {
public:
    virtual ~WindowSink() = default;
    // ShowWindow with one of the SW_ commands; returns whether the window was
    // visible before the call.
    virtual bool show(int command) = 0;
    // The extended style after SetWindowLongA(GWL_EXSTYLE) changed it.
    virtual void setExStyle(LONG /*style*/) {}
    virtual bool setForeground() { return true; }
    // A posted or sent message (including broadcasts).
    virtual LRESULT deliver(UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) { return 0; }
};

// Puts a window object under a handle (not owned). False when the handle is 0,
// HWND_BROADCAST or already taken. The sink must stay alive until it is
// unregistered.
bool RegisterWindowSink(HWND window, WindowSink* sink);
void UnregisterWindowSink(HWND window);
WindowSink* FindWindowSink(HWND window);

// Returns whether the window was visible before (FALSE for an unknown handle,
// with ERROR_INVALID_WINDOW_HANDLE).
BOOL ShowWindow(HWND window, int command);
// GWL_STYLE, GWL_EXSTYLE and GWL_USERDATA are kept per window; the previous
// value is returned. Another index gives 0 and ERROR_INVALID_INDEX.
LONG SetWindowLongA(HWND window, int index, LONG value);
LONG GetWindowLongA(HWND window, int index);
BOOL SetForegroundWindow(HWND window);
// The window last made the foreground window through SetForegroundWindow.
HWND GetForegroundWindow();

// Queues the message for the window (or, for HWND_BROADCAST, for every
// top-level window of the session) and returns at once; the Qt event loop
// delivers it later. FALSE, and nothing queued, for an unknown window or
// without a QCoreApplication.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window procedure now and returns its result; 0 for an unknown
// window. HWND_BROADCAST sends to this process's top-level windows only.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The default handling of a message that a window procedure leaves alone.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// A message number for the name, the same in every process of the session for
// names that differ only in the case of the letters a to z. 0 for a null or
// empty name or one longer than 255 characters.
//
// The numbers live in a table file in the session's runtime folder, read and
// extended under a lock: the first candidate for a name is a hash of it (so
// different sessions usually agree too), and a candidate that another name
// already holds is passed over for the next free number. Without a usable
// runtime folder the hash alone is the answer.
UINT RegisterWindowMessageA(const char* name);

// The mouse position in screen coordinates, from the installed cursor source.
// FALSE, and {0, 0}, when none is installed.
BOOL GetCursorPos(POINT* point);
void SetCursorPosSource(std::function<POINT()> source);

// ---- the session's runtime folder ----------------------------------------------------

// $XDG_RUNTIME_DIR/vextrell, when that variable names a folder of this user
// with mode 0700; else a folder of the user's own state folder,
// $XDG_STATE_HOME (else ~/.local/state)/vextrell/runtime-<host>, where no
// other user can put anything first: every folder on the way must be this
// user's and closed to others' writes. The folder itself is created with mode
// 0700 and accepted only when it is a real folder (not a link) owned by this
// user; one of ours that others may read is tightened to 0700, one that they
// may write to is refused (it may hold what they put there). "" when
// no such folder can be had; the process then says so once on standard error.
// Read from the environment at every call.
std::string SessionRuntimeDir();

// ---- broadcast listening (for tests and diagnostics) ---------------------------------

// The local socket this process listens on for broadcasts from others; ""
// while it does not listen. Listening starts with the first window of the
// process once a QCoreApplication exists (and moves along when the runtime
// folder changes).
std::string BroadcastSocketPath();
// Closes the listening socket and removes its file (the end of the process;
// also done when the QCoreApplication goes away).
void StopListeningForBroadcasts();

// ---- the call log ----------------------------------------------------------------------

// One recorded call. Which fields a call fills:
//   AllocateHWnd          result = the new handle
//   DeallocateHWnd        window
//   ShowWindow            window, a = command, result
//   SetWindowLongA        window, a = index, b = value, result = previous value
//   SetForegroundWindow   window, result
//   PostMessageA          window, message, a = wParam, b = lParam, result
//   SendMessageA          window, message, a = wParam, b = lParam, result
//   DefWindowProcA        window, message, a = wParam, b = lParam, result
//   RegisterWindowMessageA text = name, result = number
//   GetCursorPos          a = x, b = y, result
//   CreateFileMappingA    text = name, a = protect, b = size (low part), result = handle, error
//   CloseHandle           a = handle, result
//   GetLastError          result
//   Shell_NotifyIconA     window = hWnd of the record, a = NIM_ message, b = uID, text = tip, result
struct WinCall {
    std::string function{};
    HWND window = 0;
    UINT message = 0;
    std::int64_t a = 0;
    std::int64_t b = 0;
    std::string text{};
    std::int64_t result = 0;
    DWORD error = 0;
    // A one-line form for test messages, e.g. "PostMessageA(0x10000, 1026, 0, 0) = 1".
    std::string str() const;
};

void SetCallRecording(bool on);
bool CallRecording();
std::vector<WinCall> RecordedCalls();
// The recorded calls of one function only.
std::vector<WinCall> RecordedCalls(const std::string& function);
void ClearRecordedCalls();
// Appends a call when recording is on (the other stand-ins of this folder use it).
void RecordCall(WinCall call);

} // namespace win
