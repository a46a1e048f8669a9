#pragma once
// End-to-end tests on GNOME Shell itself: a headless GNOME Shell (a Wayland
// compositor with its Xwayland) with the AppIndicator extension, on a private
// session bus and a second private bus standing for the system bus, all of it
// in the test's own folder (its HOME, XDG folders and runtime folder; settings
// from a key file, not the user's dconf), ended with the test or with the
// test program should that die.
//
// The shell answers the tests through its own Eval call, which a small
// extension of the session's own allows. Input is real input of the
// compositor (a virtual keyboard and pointer of its seat), so it takes the
// shell's own ways: its key bindings, its panel, its window frames.
//
//   class MyTest : public vtest::GnomeShellTest {};
//   TEST_F(MyTest, Something) {
//       auto& app = gnome().start(vtest::X11Session::binary("vextrell"), vtest::GnomeShellSession::OnXwayland);
//       ...
//   }

#include "X11Session.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vtest {

class GnomeShellSession {
public:
    // What a session needs that is not installed, or empty when all is there.
    static std::string missing();

    // Starts the shell and waits until it answers, its AppIndicator host is on
    // the bus and its Xwayland runs. Throws std::runtime_error with the shell's
    // log when a part does not come up.
    explicit GnomeShellSession(const TempEnv& locations);
    ~GnomeShellSession();
    GnomeShellSession(const GnomeShellSession&) = delete;
    GnomeShellSession& operator=(const GnomeShellSession&) = delete;

    // How a program is started: as an X program on the shell's Xwayland (what
    // Vextrell chooses in a GNOME session), or on Wayland alone.
    enum Display { OnXwayland, OnWaylandAlone };
    QProcessEnvironment environment(Display display, const std::map<std::string, std::string>& extra = {}) const;
    SessionProgram& start(const std::string& program, Display display, const std::vector<std::string>& args = {});
    // Runs a command on the shell's Xwayland (xprop, xdotool) and waits for it.
    CommandResult runOnX(const std::string& program, const std::vector<std::string>& args) const;

    // The shell's answer to a piece of JavaScript (its last expression, as
    // JSON where it is not a string); nullopt when the shell did not run it.
    std::optional<std::string> eval(const std::string& js) const;
    // Keys by their evdev codes (e.g. 125 35: Super+H), pressed in order and
    // released the other way round.
    ::testing::AssertionResult keys(const std::vector<int>& codes) const;
    // `count` clicks of a pointer button (1 left, 3 right) at a screen point,
    // 50 ms apart: two are a double click.
    ::testing::AssertionResult click(int x, int y, int button, int count) const;

    // The centre of the panel's button of an AppIndicator item (the extension
    // names it after the item's bus name and path), once there is one.
    std::optional<X11Session::Point> indicatorCentre(Millis timeout = Millis(20000)) const;

    // The shell's log, for a failure report.
    std::string log() const;
    const std::string& folder() const { return FFolder; }

private:
    const TempEnv& FLocations;
    std::string FFolder, FHome, FRuntime, FWayland, FBus, FXDisplay, FXAuthority;
    std::unique_ptr<QProcess> FSession;
    qint64 FSid = 0;
    std::vector<std::unique_ptr<SessionProgram>> FPrograms;
    QDBusConnection bus() const;
    void stop();
};

// A test with its own locations and its own GNOME Shell; skipped where
// GNOME Shell or its AppIndicator extension is not installed. A failed test
// keeps the shell's log and each program's output under e2e-artifacts/.
class GnomeShellTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    GnomeShellSession& gnome() { return *FSession; }

private:
    std::unique_ptr<TempEnv> FEnv;
    std::unique_ptr<GnomeShellSession> FSession;
};

} // namespace vtest
