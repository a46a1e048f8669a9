/*
 * Keeps one process-wide table from handle to window, where an entry holds either a procedure or a
 * borrowed sink, and routes messages and window calls through it. A sent message looks its entry
 * up and calls it at once; a posted one is wrapped in a Qt event for a single dispatcher object
 * and looked up only when the event arrives. A broadcast works on a copy of the table's handles
 * and, when posted, goes to other processes too. One mutex covers the table, the foreground handle
 * and the cursor source, and it is released before a procedure, sink or source runs, since these
 * may call back in here.
 */
#include "platform/win/Messages.h"

#include "platform/win/Broadcast.h"
#include "platform/win/CallLog.h"
#include "platform/win/FileMapping.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace win {

namespace {

// ---- the call log ------------------------------------------------------------------------

std::atomic<bool> gRecording{false};
CallLog<WinCall> gCalls;

// ---- windows -------------------------------------------------------------------------------

struct Window {
    WindowProc proc;            // a hidden window of ours
    WindowSink* sink = nullptr; // a window of another layer
    bool visible = false;
    // Filled on the first SetWindowLongA for an index; an index without an entry reads as 0.
    std::map<int, LONG> longs;
};

// Guards gWindows, gForeground and gCursorSource. It is not recursive, so calling out to a window
// while holding it would deadlock as soon as that window used this API.
std::mutex gWindowMutex;
std::map<HWND, Window> gWindows;
HWND gForeground = 0;
std::function<POINT()> gCursorSource;

// Each way out of the table takes only the windows its way in made: a hidden
// window is not unregistered, a sink not deallocated. Either way the handle
// stops being the foreground window.
enum class Kind { Hidden, Sink };

void Forget(HWND window, Kind kind) {
    std::lock_guard lock(gWindowMutex);
    auto it = gWindows.find(window);
    // A handle of the other kind stays in the table: DeallocateHWnd on a sink's handle erases
    // nothing.
    if (it != gWindows.end() && (kind == Kind::Sink ? it->second.sink != nullptr : static_cast<bool>(it->second.proc)))
        gWindows.erase(it);
    if (gForeground == window) gForeground = 0;
}

bool KnownIndex(int index) { return index == GWL_STYLE || index == GWL_EXSTYLE || index == GWL_USERDATA; }

// Calls the window's procedure (or its sink) outside the lock, so that the
// procedure may itself post, send, allocate or destroy windows.
std::optional<LRESULT> Deliver(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowProc proc;
    WindowSink* sink = nullptr;
    {
        std::lock_guard lock(gWindowMutex);
        auto it = gWindows.find(window);
        // Keeps an unknown handle apart from a window that answered 0; SendMessageA sets the last
        // error only for the former.
        if (it == gWindows.end()) return std::nullopt;
        // The copy keeps the callable alive during the call, even when the procedure deallocates
        // its own window and so erases the entry.
        proc = it->second.proc;
        sink = it->second.sink;
    }
    if (sink) return sink->deliver(message, wParam, lParam);
    if (proc) return proc(message, wParam, lParam);
    return 0;
}

// Returns a snapshot in ascending handle order, so a broadcast can go on while procedures create
// or destroy windows. A window destroyed meanwhile is skipped by Deliver, and one created
// meanwhile does not get that broadcast.
std::vector<HWND> TopLevelWindows() {
    std::lock_guard lock(gWindowMutex);
    std::vector<HWND> all;
    all.reserve(gWindows.size());
    for (const auto& [handle, window] : gWindows) all.push_back(handle);
    return all;
}

// ---- posting through the Qt event loop -------------------------------------------------

const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Carries the handle and not a pointer to the window, which is what lets the window go away while
// the event waits.
class MessageEvent : public QEvent {
public:
    MessageEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
        : QEvent(kMessageEvent), window(window), message(message), wParam(wParam), lParam(lParam) {}
    const HWND window;
    const UINT message;
    const WPARAM wParam;
    const LPARAM lParam;
};

class Dispatcher : public QObject {
protected:
    void customEvent(QEvent* event) override {
        if (event->type() != kMessageEvent) return;
        const auto* m = static_cast<const MessageEvent*>(event);
        // A window destroyed while its message waited simply never gets it.
        Deliver(m->window, m->message, m->wParam, m->lParam);
    }
};

// Messages may be posted from several threads; this lock keeps two first posts from creating two
// dispatchers.
std::mutex gDispatcherMutex;
QPointer<Dispatcher> gDispatcher;

// The object posted messages are queued for; it lives in the application's
// thread and goes away with the application.
Dispatcher* TheDispatcher() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return nullptr;
    std::lock_guard lock(gDispatcherMutex);
    // The QPointer turns null when the dispatcher is deleted, so a later QCoreApplication gets a
    // new one.
    if (!gDispatcher) {
        auto* d = new Dispatcher;
        // Qt requires parent and child to live in the same thread, so setParent is possible only
        // here. On another thread the new object is moved over, which makes its events run in the
        // application's thread.
        if (QThread::currentThread() == app->thread())
            d->setParent(app);
        else
            d->moveToThread(app->thread());
        gDispatcher = d;
    }
    return gDispatcher.data();
}

bool Queue(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Dispatcher* d = TheDispatcher();
    if (!d) return false;
    // postEvent may be called from any thread and takes ownership of the event, which must
    // therefore be on the heap.
    QCoreApplication::postEvent(d, new MessageEvent(window, message, wParam, lParam));
    return true;
}

// Hexadecimal without padding: 65536 reads 0x10000.
std::string HandleText(HWND h) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", h);
    return buf;
}

} // namespace

// Queues a separate event for each window and leaves no entry in the call log.
void QueueToTopLevels(UINT message, WPARAM wParam, LPARAM lParam) {
    for (HWND window : TopLevelWindows()) Queue(window, message, wParam, lParam);
}

// ---- windows -------------------------------------------------------------------------------

HWND AllocateHWnd(WindowProc wndProc) {
    HWND handle = 0;
    if (wndProc) {
        handle = NewHandleValue();
        std::lock_guard lock(gWindowMutex);
        gWindows[handle].proc = std::move(wndProc);
    }
    // An empty procedure is recorded too, with result 0.
    RecordCall({.function = "AllocateHWnd", .result = handle});
    if (handle) EnsureListening();
    return handle;
}

void DeallocateHWnd(HWND window) {
    Forget(window, Kind::Hidden);
    RecordCall({.function = "DeallocateHWnd", .window = window});
}

BOOL IsWindow(HWND window) {
    std::lock_guard lock(gWindowMutex);
    return gWindows.count(window) ? TRUE : FALSE;
}

bool RegisterWindowSink(HWND window, WindowSink* sink) {
    if (!window || window == HWND_BROADCAST || !sink) return false;
    {
        std::lock_guard lock(gWindowMutex);
        // The check and the insertion share one lock, so of two registrations for the same handle
        // only the first succeeds.
        if (gWindows.count(window)) return false;
        gWindows[window].sink = sink;
    }
    EnsureListening();
    return true;
}

void UnregisterWindowSink(HWND window) { Forget(window, Kind::Sink); }

// Gives nullptr for a hidden window as well as for an unknown handle; IsWindow tells the two
// apart.
WindowSink* FindWindowSink(HWND window) {
    std::lock_guard lock(gWindowMutex);
    auto it = gWindows.find(window);
    return it == gWindows.end() ? nullptr : it->second.sink;
}

BOOL ShowWindow(HWND window, int command) {
    WindowSink* sink = nullptr;
    // Stays empty only for an unknown handle. Showing a hidden window for the first time gives
    // false here, hence FALSE without an error, while an unknown handle gives FALSE and sets one.
    std::optional<bool> before;
    {
        std::lock_guard lock(gWindowMutex);
        auto it = gWindows.find(window);
        if (it != gWindows.end()) {
            sink = it->second.sink;
            // Only a hidden window's visibility is kept in the table; a sink is asked for its own.
            if (!sink) {
                before = it->second.visible;
                it->second.visible = command != SW_HIDE;
            }
        }
    }
    if (sink) before = sink->show(command);
    const BOOL result = before ? (*before ? TRUE : FALSE) : FALSE;
    if (!before) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    RecordCall({.function = "ShowWindow", .window = window, .a = command, .result = result});
    return result;
}

LONG SetWindowLongA(HWND window, int index, LONG value) {
    WindowSink* sink = nullptr;
    LONG previous = 0;
    bool known = false;
    {
        std::lock_guard lock(gWindowMutex);
        auto it = gWindows.find(window);
        if (it != gWindows.end() && KnownIndex(index)) {
            known = true;
            // The subscript creates a missing entry as 0: setting GWL_EXSTYLE to 128 on a new
            // window returns 0, and the next call returns 128.
            previous = it->second.longs[index];
            it->second.longs[index] = value;
            sink = it->second.sink;
        } else {
            SetLastError(it == gWindows.end() ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_INDEX);
        }
    }
    // Runs after the value is stored and the lock released, so a sink that reads its style back
    // sees the new one. The other indexes are stored without telling the sink.
    if (known && sink && index == GWL_EXSTYLE) sink->setExStyle(value);
    RecordCall({.function = "SetWindowLongA", .window = window, .a = index, .b = value, .result = previous});
    return previous;
}

LONG GetWindowLongA(HWND window, int index) {
    std::lock_guard lock(gWindowMutex);
    auto it = gWindows.find(window);
    if (it == gWindows.end()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (!KnownIndex(index)) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    // Uses find and not the subscript, so that reading adds no entry.
    auto value = it->second.longs.find(index);
    return value == it->second.longs.end() ? 0 : value->second;
}

BOOL SetForegroundWindow(HWND window) {
    WindowSink* sink = nullptr;
    bool known = false;
    {
        std::lock_guard lock(gWindowMutex);
        auto it = gWindows.find(window);
        known = it != gWindows.end();
        if (known) sink = it->second.sink;
    }
    // A hidden window always accepts. A sink may refuse, and then the previous foreground window
    // stays recorded.
    bool done = known && (!sink || sink->setForeground());
    if (done) {
        std::lock_guard lock(gWindowMutex);
        gForeground = window;
    }
    const BOOL result = done ? TRUE : FALSE;
    RecordCall({.function = "SetForegroundWindow", .window = window, .result = result});
    return result;
}

HWND GetForegroundWindow() {
    std::lock_guard lock(gWindowMutex);
    return gForeground;
}

// ---- messages ------------------------------------------------------------------------------

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    BOOL result = FALSE;
    if (window == HWND_BROADCAST) {
        // TRUE means that the broadcast was started, not that a window received it; without an
        // application nothing is sent.
        if (QCoreApplication::instance()) {
            EnsureListening();
            QueueToTopLevels(message, wParam, lParam);
            SendToPeers(message, wParam, lParam);
            result = TRUE;
        }
    } else if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    } else if (Queue(window, message, wParam, lParam)) {
        result = TRUE;
    }
    RecordCall({.function = "PostMessageA", .window = window, .message = message, .a = wParam, .b = lParam,
                .result = result});
    return result;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (window == HWND_BROADCAST) {
        // The separate answers are dropped, so a broadcast returns 0.
        for (HWND w : TopLevelWindows()) Deliver(w, message, wParam, lParam);
    } else if (auto r = Deliver(window, message, wParam, lParam)) {
        result = *r;
    } else {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    }
    // Recorded after delivery: a PostMessageA made inside the procedure comes before this call in
    // the log.
    RecordCall({.function = "SendMessageA", .window = window, .message = message, .a = wParam, .b = lParam,
                .result = result});
    return result;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    RecordCall({.function = "DefWindowProcA", .window = window, .message = message, .a = wParam, .b = lParam});
    return 0;
}

BOOL GetCursorPos(POINT* point) {
    std::function<POINT()> source;
    {
        std::lock_guard lock(gWindowMutex);
        source = gCursorSource;
    }
    POINT p;
    // The source is asked even when point is null; the log then holds the position, but the result
    // is FALSE.
    if (source) p = source();
    if (point) *point = p;
    const BOOL result = source && point ? TRUE : FALSE;
    RecordCall({.function = "GetCursorPos", .a = p.x, .b = p.y, .result = result});
    return result;
}

void SetCursorPosSource(std::function<POINT()> source) {
    std::lock_guard lock(gWindowMutex);
    gCursorSource = std::move(source);
}

// ---- the call log ----------------------------------------------------------------------

std::string WinCall::str() const {
    // The function name chooses which fields are printed, following the table at WinCall; the last
    // branch serves the calls that carry a message. Results are decimal even for handles, as in
    // "AllocateHWnd() = 65536".
    std::string s = function + "(";
    if (function == "AllocateHWnd" || function == "GetLastError") {
    } else if (function == "RegisterWindowMessageA") {
        s += "\"" + text + "\"";
    } else if (function == "CreateFileMappingA") {
        s += "\"" + text + "\", " + std::to_string(a) + ", " + std::to_string(b);
    } else if (function == "CloseHandle") {
        s += HandleText(static_cast<HWND>(a));
    } else if (function == "GetCursorPos") {
        s += std::to_string(a) + ", " + std::to_string(b);
    } else if (function == "Shell_NotifyIconA") {
        s += std::to_string(a) + ", " + HandleText(window) + ", " + std::to_string(b) + ", \"" + text + "\"";
    } else if (function == "DeallocateHWnd" || function == "SetForegroundWindow") {
        s += HandleText(window);
    } else if (function == "ShowWindow") {
        s += HandleText(window) + ", " + std::to_string(a);
    } else if (function == "SetWindowLongA") {
        s += HandleText(window) + ", " + std::to_string(a) + ", " + std::to_string(b);
    } else {
        s += HandleText(window) + ", " + std::to_string(message) + ", " + std::to_string(a) + ", " +
             std::to_string(b);
    }
    s += ") = " + std::to_string(result);
    if (error) s += " [error " + std::to_string(error) + "]";
    return s;
}

// Switching recording off keeps the calls already logged; only ClearRecordedCalls removes them.
void SetCallRecording(bool on) { gRecording = on; }

bool CallRecording() { return gRecording; }

std::vector<WinCall> RecordedCalls() { return gCalls.All(); }

std::vector<WinCall> RecordedCalls(const std::string& function) {
    return gCalls.Where([&](const WinCall& call) { return call.function == function; });
}

void ClearRecordedCalls() { gCalls.Clear(); }

void RecordCall(WinCall call) {
    if (gRecording) gCalls.Add(std::move(call));
}

} // namespace win
