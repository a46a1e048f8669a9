// The program at a Wayland login, as a person there meets it, on a headless
// compositor: where the session also offers an X server (Xwayland) the program
// runs on it and keeps its X11 behaviours; on Wayland alone it still shows its
// window and its tray icon, says once what it cannot do there, and leaves the
// stored position for a session that can apply it.

#include "WaylandSession.h"
#include "support/Printers.h"
#include "support/StoredSettings.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using vtest::eventually;

const std::string kTitle = "Halvorn Vextrell";
// Where the settings put the window (outer bounds): not where the compositor
// would place a window of its own accord.
constexpr int kStoredLeft = 600, kStoredTop = 380;

std::string dword(int value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
    return text;
}

// Auto Refresh 2 is read as on and written back as 1: the saving shows.
const std::string kStoredSettings = vtest::SettingsFileText(
    {.top = kStoredTop, .left = kStoredLeft, .height = 280, .width = 366, .autoRefresh = 2, .homeServers = "HQ-FS2"});

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// An X display number that no X server has taken.
std::string unusedDisplay() {
    for (int n = 4000;; ++n) {
        const std::string number = std::to_string(n);
        if (!QFileInfo::exists(QString::fromStdString("/tmp/.X" + number + "-lock")) &&
            !QFileInfo::exists(QString::fromStdString("/tmp/.X11-unix/X" + number)))
            return ":" + number;
    }
}

class WaylandE2E : public vtest::WaylandTest {
protected:
    void storeSettings() { vtest::writeFile(locations().userRegPath(), kStoredSettings); }
    std::string settings() const {
        try {
            return vtest::readFile(locations().userRegPath());
        } catch (...) {
            return {};
        }
    }
    // Ends the program as a logout does, and checks that it ended well and
    // wrote its settings, keeping the stored position and home servers.
    void endWithSigtermAndCheckSettings(vtest::SessionProgram& program) {
        ASSERT_EQ(::kill(static_cast<pid_t>(program.pid()), SIGTERM), 0);
        const auto status = program.waitForExit(10000ms);
        ASSERT_TRUE(status.finished) << "the program did not end on SIGTERM";
        EXPECT_FALSE(status.crashed);
        EXPECT_EQ(status.code, 0);
        const std::string reg = settings();
        EXPECT_NE(reg.find("\"Auto Refresh\"=dword:00000001"), std::string::npos) << "not saved:\n" << reg;
        for (const std::string& value : {"\"WindowLeft\"=dword:" + dword(kStoredLeft),
                                        "\"WindowTop\"=dword:" + dword(kStoredTop), std::string("\"WindowWidth\"=dword:"),
                                        std::string("\"Home Servers\"=\"HQ-FS2\"")})
            EXPECT_NE(reg.find(value), std::string::npos) << value << " missing in\n" << reg;
    }
    // What the program's window changed on the screen since `desktop`, once
    // it is at least a window's worth (or what it is at the timeout).
    QRect windowOnScreen(const QImage& desktop) {
        QRect area;
        eventually([&] {
            area = vtest::changedArea(desktop, wayland().screenshot(), vtest::kPanelRows);
            return area.width() >= 200 && area.height() >= 150;
        });
        return area;
    }

};

TEST_F(WaylandE2E, WithXwaylandItRunsAsAnXClientAtItsStoredPlaceWithoutATaskbarEntry) {
    if (!startSession(/*xwayland=*/true)) return;
    storeSettings();
    std::string error;
    const QImage desktop = wayland().screenshot(&error);
    ASSERT_FALSE(desktop.isNull()) << error;

    auto& program = wayland().start(vtest::X11Session::binary("vextrell"));
    const auto item = wayland().waitForTrayItem(program);
    ASSERT_TRUE(item) << "no tray icon registered\n" << program.errorOutput();

    // An X window under Xwayland, found as any X tool finds it.
    std::string window;
    ASSERT_TRUE(eventually([&] {
        const auto r = wayland().run("xdotool", {"search", "--onlyvisible", "--name", "^" + kTitle + "$"});
        window = lines(r.out).empty() ? "" : lines(r.out).front();
        return !window.empty();
    })) << "no X window titled " << kTitle << " on " << wayland().xDisplay() << "\n" << program.errorOutput();
    // With its tray icon shown it keeps off the taskbar, as on any X server.
    // weston's X window manager has no taskbar and clears the state at once,
    // so it is read from what that manager saw the window ask: the state set
    // on the window before it was mapped (seen only when the manager listened
    // to the window by then), or asked for by a message once it was mapped.
    const auto atom = wayland().run("xlsatoms", {"-name", "_NET_WM_STATE_SKIP_TASKBAR"});
    const std::string skipTaskbar = atom.out.substr(0, atom.out.find('\t'));
    ASSERT_FALSE(skipTaskbar.empty()) << "no _NET_WM_STATE_SKIP_TASKBAR atom: " << atom.err;
    const std::string setOnWindow = "XCB_PROPERTY_NOTIFY: window " + window + ", _NET_WM_STATE: ";
    const std::string askedByMessage = "XCB_CLIENT_MESSAGE (_NET_WM_STATE 1 " + skipTaskbar + " ";
    const std::string fromWindow = " win " + window + ")";
    EXPECT_TRUE(eventually([&] {
        for (const auto& line : lines(wayland().compositorLog())) {
            if (line.find(setOnWindow) != std::string::npos && line.find("_NET_WM_STATE_SKIP_TASKBAR") != std::string::npos)
                return true;
            if (line.find(askedByMessage) != std::string::npos && line.find(fromWindow) != std::string::npos) return true;
        }
        return false;
    })) << "the window did not ask to be kept off the taskbar";

    // On the compositor's screen the window's frame stands where it was stored
    // (the tray icon, waited for above, comes with the window's first paint,
    // which may be before the window manager has moved it there).
    QRect shown;
    eventually([&] {
        shown = windowOnScreen(desktop);
        return std::abs(shown.left() - kStoredLeft) <= 10 && std::abs(shown.top() - kStoredTop) <= 10;
    });
    EXPECT_NEAR(shown.left(), kStoredLeft, 10) << "window shown at " << shown.x() << "," << shown.y();
    EXPECT_NEAR(shown.top(), kStoredTop, 10) << "window shown at " << shown.x() << "," << shown.y();

    EXPECT_TRUE(program.running());
    EXPECT_EQ(program.errorOutput(), "") << "on an X server there is nothing to report";
    endWithSigtermAndCheckSettings(program);
}

// The ways a Wayland session leaves the program without an X server.
struct WaylandOnlyCase {
    const char* name;
    bool xwayland;          // whether the compositor offers an X server at all
    bool deadDisplay;       // DISPLAY names an X server that is not there
    const char* qtPlatform; // what the user set QT_QPA_PLATFORM to, if anything
};

void PrintTo(const WaylandOnlyCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("xwayland", c.xwayland)("deadDisplay", c.deadDisplay)
        ("qtPlatform", c.qtPlatform);
}

class WaylandOnlyE2E : public WaylandE2E, public ::testing::WithParamInterface<WaylandOnlyCase> {};

TEST_P(WaylandOnlyE2E, ItShowsItsWindowAndTrayIconSaysOnceWhatItCannotDoAndKeepsTheStoredPlace) {
    const WaylandOnlyCase& c = GetParam();
    if (!startSession(c.xwayland)) return;
    storeSettings();
    std::string error;
    const QImage desktop = wayland().screenshot(&error);
    ASSERT_FALSE(desktop.isNull()) << error;

    std::map<std::string, std::string> env;
    if (c.deadDisplay) env["DISPLAY"] = unusedDisplay();
    if (c.qtPlatform) env["QT_QPA_PLATFORM"] = c.qtPlatform;
    auto& program = wayland().start(vtest::X11Session::binary("vextrell"), {}, env);

    const auto item = wayland().waitForTrayItem(program);
    ASSERT_TRUE(item) << "no tray icon registered\n" << program.errorOutput();
    EXPECT_NE(item->find("title=Vextrell"), std::string::npos) << *item;
    const QRect shown = windowOnScreen(desktop);
    EXPECT_GE(shown.width(), 200) << "no window on the screen";
    EXPECT_GE(shown.height(), 150) << "no window on the screen";
    EXPECT_TRUE(program.running());

    endWithSigtermAndCheckSettings(program);
    // One line for the whole run, naming each thing that does not work here.
    const auto said = lines(program.errorOutput());
    ASSERT_EQ(said.size(), 1u) << program.errorOutput();
    for (const char* what : {"Wayland", "window position", "taskbar entry", "XEmbed", "StatusNotifierItem"})
        EXPECT_NE(said.front().find(what), std::string::npos) << what << " not named in: " << said.front();
}

INSTANTIATE_TEST_SUITE_P(Sessions, WaylandOnlyE2E,
                         ::testing::Values(WaylandOnlyCase{"NoXServer", false, false, nullptr},
                                           WaylandOnlyCase{"ADisplayWithoutAServer", false, true, nullptr},
                                           WaylandOnlyCase{"WaylandChosenByTheUserBesideXwayland", true, false,
                                                           "wayland"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
