#pragma once
// End-to-end tests drive the real binaries in a real X session: a private
// Xvfb screen (1280x800x24) with a session bus, a window manager (openbox) and a
// notification area (trayer, an XEmbed tray; or xfce4-panel's, a
// StatusNotifierItem host), started by scripts/session.sh and ended however
// the test ends. Input is real (xdotool through the XTEST extension), window
// state is read the way a person's tools read it (xprop), and the screen can be
// saved (ImageMagick import).
//
//   class MyTest : public vtest::X11Test {};
//   TEST_F(MyTest, Something) {
//       auto& app = x11().start(vtest::X11Session::binary("vextrell"));
//       auto win = x11().waitForWindow("Halvorn Vextrell", &app);
//       ASSERT_TRUE(win) << app.output();
//       ASSERT_TRUE(x11().key(*win, "alt+f"));
//       ...
//   }
//
// Every program gets the session's DISPLAY and bus, QT_QPA_PLATFORM=xcb, and the
// test's own XDG_CONFIG_HOME / XDG_STATE_HOME / XDG_RUNTIME_DIR /
// VEXTRELL_NETWORK (TempEnv), so nothing touches the real user's files.

#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariant>
#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vtest {

using Millis = std::chrono::milliseconds;
using WindowId = unsigned long;

// The notification area a session starts with (scripts/session.sh --tray).
enum class TrayHost {
    Trayer, // an XEmbed tray only
    Xfce,   // xfce4-panel's notification area: StatusNotifierItems over the bus, and XEmbed icons
};
// "trayer", "xfce": the names session.sh takes.
std::string trayHostName(TrayHost host);
inline void PrintTo(TrayHost host, std::ostream* os) { *os << trayHostName(host); }

// Asks every 50 ms until the condition holds or the time is up; the answer
// is the condition's last.
bool eventually(const std::function<bool()>& condition, Millis timeout = Millis(8000));

// What a command that ran to its end said.
struct CommandResult {
    bool finished = false;
    int code = -1;
    std::string out, err;
};
// Runs a command with this environment and waits for it.
CommandResult runCommand(const std::string& program, const std::vector<std::string>& args,
                         const QProcessEnvironment& environment, Millis timeout = Millis(10000));

// The environment with the test's own locations (TempEnv: XDG_CONFIG_HOME,
// XDG_STATE_HOME, XDG_RUNTIME_DIR, VEXTRELL_NETWORK), then the extra entries
// added or put in place of others.
QProcessEnvironment withLocations(QProcessEnvironment env, const TempEnv& locations,
                                  const std::map<std::string, std::string>& extra);

// How a program ended, or that it had not ended yet.
struct ExitStatus {
    bool finished = false; // it ended within the time allowed
    bool crashed = false;  // it ended by a signal
    int code = -1;         // its exit code, when it ended normally
};

// A program started in the session. Its output goes to files in the session
// folder, so a chatty program never blocks on a full pipe and the output is
// still there for the failure report.
class SessionProgram {
public:
    // Starts a program in `folder` with this environment; its output goes to
    // program-NUMBER-NAME.out and .err there. It gets SIGTERM if the test
    // program dies first. Fails the test (and gives a program that is not
    // running) when it cannot start.
    static std::unique_ptr<SessionProgram> launch(const std::string& program, const std::vector<std::string>& args,
                                                  const QProcessEnvironment& environment, const std::string& folder,
                                                  std::size_t number);
    SessionProgram(const SessionProgram&) = delete;
    SessionProgram& operator=(const SessionProgram&) = delete;
    ~SessionProgram();

    const std::string& name() const { return FName; }
    qint64 pid() const { return FPid; }
    bool running();
    ExitStatus waitForExit(Millis timeout);
    std::string output() const;       // standard output so far
    std::string errorOutput() const;  // standard error so far
    // Ends it (SIGTERM, then SIGKILL after a grace period); true if it ran.
    bool stop();

private:
    SessionProgram(std::string name, std::string outPath, std::string errPath);
    std::string FName, FOutPath, FErrPath;
    std::unique_ptr<QProcess> FProcess;
    qint64 FPid = 0;
};

class X11Session {
public:
    // Starts a session whose folder is locations.root(); its XDG_RUNTIME_DIR is
    // locations.runtimeDir(). Throws std::runtime_error with the session's logs
    // when a part does not come up. If this process dies without ending the
    // session, the session ends itself.
    explicit X11Session(const TempEnv& locations, TrayHost host = TrayHost::Trayer);
    // Ends every program started here, then the session.
    ~X11Session();
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    static bool xvfbInstalled();
    // Whether the programs a session with this host needs are installed.
    static bool trayHostInstalled(TrayHost host);
    // QProcess wants an application object; the common test main makes none.
    static void ensureApplication();
    static std::string sourceDir();                       // the source tree
    static std::string binDir();                          // where every built program lands
    static std::string binary(const std::string& name);   // binDir() + "/" + name

    const std::string& display() const { return FDisplay; }  // e.g. ":99"
    const std::string& folder() const { return FFolder; }
    // Xvfb, the session bus, the window manager and the tray host.
    std::vector<qint64> sessionPids() const { return FSessionPids; }
    // The notification area's process: the session's own, or the last one
    // startTrayHost started.
    qint64 trayHostPid() const { return FTrayPid; }
    // Ends the notification area (SIGTERM) and waits until its tray is gone.
    ::testing::AssertionResult endTrayHost();
    // Starts the session's kind of notification area again, as a panel that
    // comes after the programs (scripts/session.sh tray), and waits until it
    // answers.
    ::testing::AssertionResult startTrayHost();

    // The environment programs get; extra entries are added or replace others.
    QProcessEnvironment environment(const std::map<std::string, std::string>& extra = {}) const;
    // Starts a program in the session; it is ended at the latest when the
    // session ends. Fails the test (and returns a program that is not running)
    // when it cannot start.
    SessionProgram& start(const std::string& program, const std::vector<std::string>& args = {},
                          const std::map<std::string, std::string>& extraEnv = {});
    const std::vector<std::unique_ptr<SessionProgram>>& programs() const { return FPrograms; }

    // Waits until a mapped window has exactly this title (xdotool search --sync),
    // giving up at the timeout or as soon as `watch` has ended.
    std::optional<WindowId> waitForWindow(const std::string& title, SessionProgram* watch = nullptr,
                                          Millis timeout = Millis(10000));
    // Mapped windows with exactly this title, now.
    std::vector<WindowId> findWindows(const std::string& title) const;
    std::string windowName(WindowId window) const;

    // xdotool with these arguments, as they are (no window is activated first);
    // fails with the command and xdotool's complaint.
    ::testing::AssertionResult xdotool(const std::vector<std::string>& args, Millis timeout = Millis(10000));
    // Real input. Each activates the window first (the window manager gives it
    // the focus) and reports xdotool's complaint when it fails.
    ::testing::AssertionResult activate(WindowId window);
    // Another program's window (e2e_probe_window) over most of the screen and
    // active, as a person's other work covers the program; nullopt when it
    // did not come.
    std::optional<WindowId> startCoveringWindow();
    // Key names as xdotool takes them, e.g. "alt+f", "Return", "ctrl+s x".
    ::testing::AssertionResult key(WindowId window, const std::string& keys);
    // Text typed character by character; passed to xdotool verbatim.
    ::testing::AssertionResult type(WindowId window, const std::string& text);
    // A click at (x, y) relative to the window's top-left corner.
    ::testing::AssertionResult click(WindowId window, int x, int y, int button = 1);
    ::testing::AssertionResult minimize(WindowId window);

    // Window properties as xprop shows them. netWmState: the atoms in
    // _NET_WM_STATE (empty when unset). wmState: "Normal", "Iconic",
    // "Withdrawn", or empty when WM_STATE is unset.
    std::vector<std::string> netWmState(WindowId window) const;
    std::string wmState(WindowId window) const;
    // One property, as xprop prints it ("NAME(TYPE) = value"); root when window is 0.
    std::string property(WindowId window, const std::string& name) const;
    // The centre of a program's icon in the notification area, in root
    // coordinates; nullopt when it does not show within the timeout. An
    // XEmbed icon is a window below the host's panel, found in the window
    // tree by its class (instance) name. xfce4-panel draws StatusNotifierItems
    // itself: there the icon is that of the item registered by a process of
    // that name, and stands alone in the notification area, whose centre
    // is its centre.
    struct Point {
        int x = 0, y = 0;
    };
    std::optional<Point> trayIconCentre(const std::string& className = "vextrell", Millis timeout = Millis(15000));
    // A window on the screen: its id, where it is in root coordinates, and
    // the first type in its _NET_WM_WINDOW_TYPE (empty when unset).
    struct Shown {
        WindowId id = 0;
        int x = 0, y = 0, width = 0, height = 0;
        std::string type;
    };
    // The windows that bypass the window manager, mapped now: open popup
    // menus and tooltips, of any program (the window manager's own hidden
    // helpers aside). Menus are told by what they are not: GTK types its
    // menus _NET_WM_WINDOW_TYPE_POPUP_MENU, Qt 6.4 types its menus NORMAL;
    // tooltips are _NET_WM_WINDOW_TYPE_TOOLTIP in both.
    std::vector<Shown> shownPopups() const;
    // Where a managed window stands now, in root coordinates: its client
    // area, and that grown by the frame the window manager drew around it
    // (_NET_FRAME_EXTENTS). nullopt while the window is not framed, or gone.
    struct Placement {
        Shown client, outer;
    };
    std::optional<Placement> placement(WindowId window) const;
    std::vector<Shown> shownMenus() const;
    std::vector<Shown> shownTooltips() const;

    // The session bus, as its programs and the panel use it.
    QDBusConnection bus() const;
    // A method call on the session bus, and its reply (an error reply when it failed).
    QDBusMessage busCall(const std::string& service, const std::string& path, const std::string& interface,
                         const std::string& method, const QVariantList& arguments = {}) const;
    // A property of an object on the bus; an invalid value when it cannot be read.
    QVariant busProperty(const std::string& service, const std::string& path, const std::string& interface,
                         const std::string& name) const;
    // The StatusNotifierItems registered with the bus's StatusNotifierWatcher,
    // as the watcher lists them ("SERVICE/PATH", e.g. ":1.9/StatusNotifierItem").
    std::vector<std::string> statusNotifierItems() const;
    // The process that owns a bus name; 0 when none does.
    qint64 busNameOwnerPid(const std::string& service) const;
    // Stacking order of the managed windows, bottom first (_NET_CLIENT_LIST_STACKING).
    std::vector<WindowId> stacking() const;
    // Whether window a is stacked above window b (a window not managed counts as below all).
    bool stackedAbove(WindowId a, WindowId b) const;
    // The window the window manager holds active (_NET_ACTIVE_WINDOW), if any.
    std::optional<WindowId> activeWindow() const;
    // The owner of an X selection (e.g. "_NET_SYSTEM_TRAY_S0"), asked of the server.
    std::optional<WindowId> selectionOwner(const std::string& selection) const;

    // Saves the whole screen as PNG.
    ::testing::AssertionResult screenshot(const std::string& pngPath) const;
    // The text a person reads in that part of the screen now, line by line,
    // as optical character recognition (tesseract) reads it; empty when
    // nothing could be read.
    std::string textIn(const Shown& area) const;

    using CommandResult = vtest::CommandResult;
    // Runs a command with the session's environment and waits for it.
    CommandResult run(const std::string& program, const std::vector<std::string>& args,
                      Millis timeout = Millis(10000)) const;

private:
    const TempEnv& FLocations;
    TrayHost FHost;
    std::string FFolder, FDisplay, FBus;
    std::vector<qint64> FSessionPids;
    qint64 FTrayPid = 0;
    std::vector<std::unique_ptr<SessionProgram>> FPrograms;
    bool FStarted = false;

    void stopSession();
};

// Keeps what a failed test leaves for its report under the build tree's
// e2e-artifacts/<suite.test>/: the screen (saveScreen writes it to the PNG path
// it is given) and every log and program output in the session's folder.
void keepTestArtifacts(const std::string& sessionFolder, const std::function<void(const std::string&)>& saveScreen);

// A test with its own locations (TempEnv) and its own X session. Skips when
// Xvfb is not installed. When the test fails, the screen, each program's output
// and the session's logs are kept under the build tree's e2e-artifacts/ folder.
class X11Test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    X11Session& x11() { return *FSession; }
    const TempEnv& locations() const { return *FEnv; }
    // The mapped window with this title, waited for. When it does not come
    // the test fails with what `program` wrote to standard error, and ends
    // (the exception).
    WindowId requireWindow(const std::string& title, SessionProgram* program);
    // Fails the test when a window with this title stays mapped.
    void expectGone(const std::string& title);
    // The notification area of the test's session (skipped where its
    // programs are not installed).
    virtual TrayHost trayHost() const { return TrayHost::Trayer; }

private:
    std::unique_ptr<TempEnv> FEnv;
    std::unique_ptr<X11Session> FSession;
    void keepArtifacts();
};

} // namespace vtest
