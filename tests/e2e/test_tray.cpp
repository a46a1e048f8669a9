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

using namespace std::chrono_literals;

namespace {

using vtest::eventually;

bool has(const std::vector<std::string>& atoms, const std::string& atom) {
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

class TrayE2E : public vtest::X11Test {
protected:
    std::optional<vtest::X11Session::Point> iconCentre(int timeoutMs = 15000) {
        return x11().trayIconCentre("vextrell", vtest::Millis(timeoutMs));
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

TEST_F(TrayE2E, ExitsFromTheTrayKeepTheOuterBoundsTheWindowHad) {
    // A first run that the user resizes, and a second one that opens with what
    // the first saved, each ended from the tray menu while the window is
    // hidden there: saving the inner size would shrink the window each time.
    const auto dword = [&](const std::string& name) {
        const std::string reg = settings();
        const auto at = reg.find("\"" + name + "\"=dword:");
        return at == std::string::npos ? -1 : std::stoi(reg.substr(at + name.size() + 9, 8), nullptr, 16);
    };
    const auto number = [](const std::string& text, const std::string& key) {
        const auto at = text.find(key + "=");
        return at == std::string::npos ? -1 : std::stoi(text.substr(at + key.size() + 1));
    };
    std::vector<std::vector<int>> saved;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        auto& program = x11().start(vtest::X11Session::binary("vextrell"));
        const auto window = x11().waitForWindow("Halvorn Vextrell", &program);
        ASSERT_TRUE(window) << program.errorOutput();
        const auto at = iconCentre();
        ASSERT_TRUE(at);
        QThread::msleep(500); // a stored size is applied once the frame is known
        if (run == 1) {
            ASSERT_TRUE(xdotool({"windowsize", "--sync", std::to_string(*window), "450", "300"}));
            QThread::msleep(300);
        }
        // The outer size now: the client area plus the frame the window manager drew.
        const auto geometry = x11().run("xdotool", {"getwindowgeometry", "--shell", std::to_string(*window)}).out;
        const std::string extents = x11().property(*window, "_NET_FRAME_EXTENTS"); // "... = l, r, t, b"
        int l = 0, r = 0, t = 0, b = 0;
        ASSERT_EQ(std::sscanf(extents.substr(extents.find('=') + 1).c_str(), "%d, %d, %d, %d", &l, &r, &t, &b), 4)
            << extents;
        const int outerWidth = number(geometry, "WIDTH") + l + r, outerHeight = number(geometry, "HEIGHT") + t + b;

        ASSERT_TRUE(x11().minimize(*window));
        ASSERT_TRUE(eventually([&] { return !visible("Halvorn Vextrell"); }));
        ASSERT_TRUE(xdotool({"mousemove", std::to_string(at->x), std::to_string(at->y)}));
        QThread::msleep(200);
        ASSERT_TRUE(xdotool({"click", "3"}));
        QThread::msleep(700);
        ASSERT_TRUE(xdotool({"key", "x"})); // "E&xit Vextrell"
        ASSERT_TRUE(program.waitForExit(10000ms).finished);
        EXPECT_EQ(dword("WindowWidth"), outerWidth) << settings();
        EXPECT_EQ(dword("WindowHeight"), outerHeight) << settings();
        saved.push_back({dword("WindowTop"), dword("WindowLeft"), dword("WindowHeight"), dword("WindowWidth")});
    }
    EXPECT_EQ(saved[1], saved[0]) << "the window bounds changed from one exit from the tray to the next";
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
        }, 15000ms);
        if (alive.size() != 1) ++failures;
        EXPECT_EQ(alive.size(), 1u) << "round " << round;
        for (auto* p : alive) p->stop();
        for (auto* p : alive) p->waitForExit(10000ms);
        eventually([&] { return x11().findWindows("Halvorn Vextrell").empty(); }, 5000ms);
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
