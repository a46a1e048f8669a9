#pragma once
// End-to-end tests of a Wayland session: a headless Wayland compositor (weston's
// headless backend, drawing with pixman so the screen can be saved), with or
// without its X server (Xwayland), a private session bus, and on that bus a
// notification-area host for StatusNotifierItems (e2e_sni_watcher). All of it
// lives in the test's own XDG_RUNTIME_DIR and folder, and ends with the
// session (or with the test program, should that die).
//
//   class MyTest : public vtest::WaylandTest {};
//   TEST_F(MyTest, Something) {
//       startSession(/*xwayland=*/false);
//       auto& app = wayland().start(vtest::X11Session::binary("vextrell"));
//       ASSERT_TRUE(wayland().waitForTrayItem(app)) << app.errorOutput();
//       ...
//   }
//
// Programs get WAYLAND_DISPLAY, XDG_SESSION_TYPE=wayland, the bus, the test's
// own XDG_CONFIG_HOME / XDG_STATE_HOME / XDG_RUNTIME_DIR / VEXTRELL_NETWORK,
// DISPLAY only when Xwayland runs, and no QT_QPA_PLATFORM: the program chooses
// its platform as it would at a real login.

#include "X11Session.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QProcessEnvironment>
#include <QRect>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vtest {

// The compositor's panel runs along the top of its screen; its clock changes by itself.
constexpr int kPanelRows = 40;

class WaylandSession {
public:
    // Starts the compositor (with Xwayland when asked), the bus and the tray
    // host. Throws std::runtime_error with the logs when a part does not come up.
    WaylandSession(const TempEnv& locations, bool xwayland);
    ~WaylandSession();
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    // What a session needs that is not installed, or empty when all is there.
    static std::string missing(bool xwayland);

    const std::string& socket() const { return FSocket; }      // WAYLAND_DISPLAY
    const std::string& xDisplay() const { return FXDisplay; }  // Xwayland's DISPLAY; empty without
    const std::string& folder() const { return FFolder; }

    // The environment programs get; extra entries are added or replace others.
    QProcessEnvironment environment(const std::map<std::string, std::string>& extra = {}) const;
    SessionProgram& start(const std::string& program, const std::vector<std::string>& args = {},
                          const std::map<std::string, std::string>& extraEnv = {});
    CommandResult run(const std::string& program, const std::vector<std::string>& args,
                      Millis timeout = Millis(10000)) const;

    // The tray host's line about the item that `program` registered
    // ("item SERVICE pid=PID title=TITLE"), once it has come; nullopt when it
    // does not within the timeout or the program ends first.
    std::optional<std::string> waitForTrayItem(SessionProgram& program, Millis timeout = Millis(10000));

    // The compositor's whole screen, as a person would see it; a null image
    // when it cannot be taken.
    QImage screenshot(std::string* error = nullptr) const;
    // weston's log; with Xwayland it has the X window manager's view of the
    // X traffic too ("[xwm-wm-x11] XCB_PROPERTY_NOTIFY: window 4194310, ...").
    std::string compositorLog() const;
    // The logs of every part, for a failure report.
    std::string logs() const;

private:
    const TempEnv& FLocations;
    std::string FFolder, FSocket, FXDisplay, FBus;
    std::size_t FLaunched = 0;
    std::unique_ptr<SessionProgram> FBusDaemon, FCompositor, FTrayHost;
    std::vector<std::unique_ptr<SessionProgram>> FPrograms;

    SessionProgram& launchPart(std::unique_ptr<SessionProgram>& part, const std::string& program,
                               const std::vector<std::string>& args, const QProcessEnvironment& env);
    void stopAll();
};

// The bounding box of what differs clearly between two screens of the same
// size, leaving out the rows above `fromRow` (the compositor's panel, whose
// clock moves); an empty rectangle when nothing does.
QRect changedArea(const QImage& before, const QImage& after, int fromRow);

// A test with its own locations and, once startSession is called, its own
// Wayland session. When the test fails, the screen, each program's output and
// the session's logs are kept under the build tree's e2e-artifacts/ folder.
class WaylandTest : public ::testing::Test {
protected:
    void TearDown() override;
    // Starts the session. Skips the test when something the session needs is
    // not installed, fails it when the session does not start; false in both.
    bool startSession(bool xwayland);

    WaylandSession& wayland() { return *FSession; }
    const TempEnv& locations() const { return *FEnv; }

private:
    void skipUnlessInstalled(bool xwayland);
    std::unique_ptr<TempEnv> FEnv = std::make_unique<TempEnv>();
    std::unique_ptr<WaylandSession> FSession;
};

} // namespace vtest
