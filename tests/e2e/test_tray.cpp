// Life in the notification area, as a person sees it: the real program with a
// real XEmbed tray (trayer), real clicks on its icon, a second start, and a
// desktop without a tray.

#include "X11Session.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>

using namespace std::chrono_literals;

namespace {

struct Point {
    int x, y;
};

bool eventually(const std::function<bool()>& condition, int timeoutMs = 8000) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (condition()) return true;
        QThread::msleep(100);
    }
    return condition();
}

bool has(const std::vector<std::string>& atoms, const std::string& atom) {
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

class TrayE2E : public vtest::X11Test {
protected:
    // The centre of Vextrell's icon inside trayer's panel, from the window tree.
    std::optional<Point> iconCentre(int timeoutMs = 15000) {
        const std::regex geometry(R"re((\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))re");
        std::optional<Point> found;
        eventually(
            [&] {
                const auto tree = x11().run("xwininfo", {"-root", "-tree"});
                std::istringstream in(tree.out);
                std::size_t panelIndent = std::string::npos;
                for (std::string line; std::getline(in, line);) {
                    const std::size_t indent = line.find_first_not_of(' ');
                    if (line.find("(\"panel\" \"trayer\")") != std::string::npos) {
                        panelIndent = indent;
                        continue;
                    }
                    if (panelIndent == std::string::npos || indent <= panelIndent) continue;
                    std::smatch m;
                    if (line.find("\"vextrell\"") != std::string::npos && std::regex_search(line, m, geometry)) {
                        const int w = std::stoi(m[1]), h = std::stoi(m[2]);
                        found = Point{std::stoi(m[3]) + w / 2, std::stoi(m[4]) + h / 2};
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }
    ::testing::AssertionResult xdotool(const std::vector<std::string>& args) {
        const auto r = x11().run("xdotool", args);
        if (r.finished && r.code == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "xdotool failed: " << r.err;
    }
    bool visible(const std::string& title) { return !x11().findWindows(title).empty(); }
    std::string settings() const {
        try {
            return vtest::readFile(locations().userRegPath());
        } catch (...) {
            return {};
        }
    }
};

TEST_F(TrayE2E, TheIconShowsAndADoubleClickBringsBackTheMinimisedWindowWithoutATaskbarEntry) {
    auto& program = x11().start(vtest::X11Session::binary("vextrell"));
    const auto window = x11().waitForWindow("Halvorn Vextrell", &program);
    ASSERT_TRUE(window) << program.errorOutput();
    const auto icon = iconCentre();
    ASSERT_TRUE(icon) << "no Vextrell icon in the tray";
    x11().screenshot(locations().root() + "/tray.png");
    EXPECT_TRUE(has(x11().netWmState(*window), "_NET_WM_STATE_SKIP_TASKBAR"));

    ASSERT_TRUE(x11().minimize(*window));
    ASSERT_TRUE(eventually([&] { return !visible("Halvorn Vextrell"); })) << "the window did not go to the tray";

    ASSERT_TRUE(xdotool({"mousemove", std::to_string(icon->x), std::to_string(icon->y)}));
    QThread::msleep(200);
    ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "120", "1"}));
    ASSERT_TRUE(eventually([&] { return visible("Halvorn Vextrell"); })) << "the double click did not restore it";
    const auto back = x11().findWindows("Halvorn Vextrell");
    ASSERT_FALSE(back.empty());
    EXPECT_EQ(x11().wmState(back.front()), "Normal");
    EXPECT_TRUE(has(x11().netWmState(back.front()), "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_TRUE(program.running());
}

TEST_F(TrayE2E, ExitFromTheTrayMenuEndsTheProgramAndSavesTheWindowBounds) {
    auto& program = x11().start(vtest::X11Session::binary("vextrell"));
    const auto window = x11().waitForWindow("Halvorn Vextrell", &program);
    ASSERT_TRUE(window) << program.errorOutput();
    const auto icon = iconCentre();
    ASSERT_TRUE(icon);
    ASSERT_TRUE(x11().minimize(*window)); // in the tray, the window hidden
    ASSERT_TRUE(eventually([&] { return !visible("Halvorn Vextrell"); }));

    ASSERT_TRUE(xdotool({"mousemove", std::to_string(icon->x), std::to_string(icon->y)}));
    QThread::msleep(200);
    ASSERT_TRUE(xdotool({"click", "3"}));
    QThread::msleep(700);
    x11().screenshot(locations().root() + "/tray-menu.png");
    ASSERT_TRUE(xdotool({"key", "x"})); // "E&xit Vextrell"
    const auto status = program.waitForExit(10000ms);
    ASSERT_TRUE(status.finished) << "the program did not end from its tray menu";
    EXPECT_EQ(status.code, 0);
    const std::string reg = settings();
    for (const char* value : {"\"WindowTop\"=dword:", "\"WindowLeft\"=dword:0000008e", "\"WindowHeight\"=dword:",
                              "\"WindowWidth\"=dword:", "\"Auto Refresh\"=dword:00000000"})
        EXPECT_NE(reg.find(value), std::string::npos) << value << " missing in\n" << reg;
}

TEST_F(TrayE2E, ASecondStartEndsAtOnceAndLeavesTheFirstAsItWas) {
    auto& first = x11().start(vtest::X11Session::binary("vextrell"));
    const auto window = x11().waitForWindow("Halvorn Vextrell", &first);
    ASSERT_TRUE(window) << first.errorOutput();
    ASSERT_TRUE(x11().minimize(*window));
    ASSERT_TRUE(eventually([&] { return !visible("Halvorn Vextrell"); }));
    const std::string before = settings();

    auto& second = x11().start(vtest::X11Session::binary("vextrell"));
    const auto status = second.waitForExit(10000ms);
    ASSERT_TRUE(status.finished) << "the second instance kept running";
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(settings(), before) << "the second instance touched the settings";
    EXPECT_TRUE(first.running());
    EXPECT_FALSE(visible("Halvorn Vextrell")) << "the first instance came forward";
    EXPECT_TRUE(iconCentre(3000)) << "the first instance's icon is gone";

    // A first instance that dies without cleaning up leaves no stale marker.
    ASSERT_EQ(::kill(static_cast<pid_t>(first.pid()), SIGKILL), 0);
    ASSERT_TRUE(first.waitForExit(5000ms).finished);
    auto& third = x11().start(vtest::X11Session::binary("vextrell"));
    EXPECT_TRUE(x11().waitForWindow("Halvorn Vextrell", &third)) << third.errorOutput();
}

// VEXTRELL_STARTS_ROUNDS repeats it (a stress run by hand; one round in the suite).
TEST_F(TrayE2E, TwentyStartsAtTheSameInstantLeaveExactlyOneRunning) {
    const char* roundsText = std::getenv("VEXTRELL_STARTS_ROUNDS");
    const int rounds = roundsText ? std::atoi(roundsText) : 1;
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        std::vector<vtest::SessionProgram*> programs;
        for (int i = 0; i < 20; ++i) programs.push_back(&x11().start(vtest::X11Session::binary("vextrell")));
        ASSERT_TRUE(x11().waitForWindow("Halvorn Vextrell"));
        std::vector<vtest::SessionProgram*> alive;
        for (auto* p : programs) {
            const auto status = p->waitForExit(200ms);
            if (!status.finished) alive.push_back(p);
            else EXPECT_EQ(status.code, 0) << "a second instance ended badly";
        }
        // The others end by themselves; give the slowest of them time.
        eventually([&] {
            alive.erase(std::remove_if(alive.begin(), alive.end(), [](auto* p) { return !p->running(); }), alive.end());
            return alive.size() <= 1;
        }, 15000);
        if (alive.size() != 1) ++failures;
        EXPECT_EQ(alive.size(), 1u) << "round " << round;
        for (auto* p : alive) p->stop();
        for (auto* p : alive) p->waitForExit(10000ms);
        eventually([&] { return x11().findWindows("Halvorn Vextrell").empty(); }, 5000);
    }
    if (rounds > 1) std::printf("rounds=%d failures=%d\n", rounds, failures);
}

TEST_F(TrayE2E, WithoutANotificationAreaAMinimisedWindowStaysOnTheTaskbar) {
    const std::vector<qint64> parts = x11().sessionPids();
    ASSERT_GE(parts.size(), 4u);
    ASSERT_EQ(::kill(static_cast<pid_t>(parts.back()), SIGTERM), 0); // the tray host is the last part
    ASSERT_TRUE(eventually([&] { return !x11().selectionOwner("_NET_SYSTEM_TRAY_S0"); }));

    auto& program = x11().start(vtest::X11Session::binary("vextrell"));
    const auto window = x11().waitForWindow("Halvorn Vextrell", &program);
    ASSERT_TRUE(window) << program.errorOutput();
    EXPECT_TRUE(eventually([&] { return !has(x11().netWmState(*window), "_NET_WM_STATE_SKIP_TASKBAR"); }))
        << "a program without a tray icon must keep its taskbar entry";
    ASSERT_TRUE(x11().minimize(*window));
    ASSERT_TRUE(eventually([&] { return x11().wmState(*window) == "Iconic"; }))
        << "the minimised window should be iconified, not hidden: " << x11().wmState(*window);
    EXPECT_FALSE(has(x11().netWmState(*window), "_NET_WM_STATE_SKIP_TASKBAR"));
    ASSERT_TRUE(x11().activate(*window)); // what a click on its taskbar entry does
    EXPECT_TRUE(eventually([&] { return x11().wmState(*window) == "Normal"; }));
}

} // namespace
