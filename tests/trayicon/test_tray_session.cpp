// The tray icon on a real notification area: an X session with trayer as the
// XEmbed tray, real clicks through xdotool. What a person's click on the icon
// makes of the component's events, and an icon whose program started before
// there was any notification area.

#include "X11Session.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <csignal>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vtest::Millis;

// Starts a probe program in an X session, clicks on its tray icon and checks the lines the probe
// prints. A test first waits for a start-up line, since the icon can be looked up only once it is
// in a tray, and then moves the pointer over it before clicking. The probe's output piles up for
// as long as it runs, so the expected event lists grow through a test instead of starting afresh
// after a click. Waits are polls with a time limit, and a pause before an exact comparison gives
// surplus events time to show up.
class TraySession : public vtest::X11Test {
protected:
    // The lines the probe printed that are one of its events.
    static std::vector<std::string> Events(vtest::SessionProgram& probe) {
        // The whole output is parsed again on each call, so the result runs from the probe's
        // start. With rfind at position 0 as a starts-with test, "OnClick" and "menu shown" are
        // kept, while "added 1" and "placed" are dropped.
        std::vector<std::string> events;
        std::istringstream in(probe.output());
        for (std::string line; std::getline(in, line);)
            if (line.rfind("On", 0) == 0 || line.rfind("menu", 0) == 0) events.push_back(line);
        return events;
    }
    // Polls every 50 ms for a line equal to the given one, not merely containing it, so waiting
    // for "added 1" is not satisfied by "added 10".
    static bool WaitForLine(vtest::SessionProgram& probe, const std::string& line, int timeoutMs = 15000) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            std::istringstream in(probe.output());
            for (std::string l; std::getline(in, l);)
                if (l == line) return true;
            // Tested after the scan, so output that already holds the line wins over the probe
            // having ended. Otherwise a dead probe ends the wait early.
            if (!probe.running()) return false;
            QThread::msleep(50);
        }
        return false;
    }
    // Returns as soon as there are at least count events. More may follow, which is why callers
    // pause and then compare the full list.
    static bool WaitForEvents(vtest::SessionProgram& probe, std::size_t count, int timeoutMs = 15000) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            if (Events(probe).size() >= count) return true;
            QThread::msleep(50);
        }
        return false;
    }
    // The centre of the probe's icon inside trayer's panel.
    std::optional<vtest::X11Session::Point> IconCentre() { return x11().trayIconCentre("tray_probe"); }
    ::testing::AssertionResult Xdotool(const std::vector<std::string>& args) { return x11().xdotool(args); }
    // Lets a click settle, and keeps the next one out of the double-click time.
    static void Pause() { QThread::msleep(900); }
};

TEST_F(TraySession, ClicksOnTheIconBecomeTheEventsAWindowsShellWouldGive) {
    auto& probe = x11().start(TRAY_PROBE, {"menu"});
    ASSERT_TRUE(WaitForLine(probe, "added 1")) << probe.output() << probe.errorOutput();
    const auto centre = IconCentre();
    ASSERT_TRUE(centre) << "the icon is not in the tray";
    // The pointer stays here for the rest of the test; the xdotool clicks below act wherever it
    // is.
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(centre->x), std::to_string(centre->y)}));
    Pause();

    ASSERT_TRUE(Xdotool({"click", "1"}));
    ASSERT_TRUE(WaitForEvents(probe, 1)) << probe.output();
    Pause();
    EXPECT_EQ(Events(probe), (std::vector<std::string>{"OnClick"}));

    // Two presses 80 ms apart add three events to the one already there, hence the wait for 4: a
    // click, the double click, and a click for the second release.
    ASSERT_TRUE(Xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
    ASSERT_TRUE(WaitForEvents(probe, 4)) << probe.output();
    Pause();
    EXPECT_EQ(Events(probe), (std::vector<std::string>{"OnClick", "OnClick", "OnDblClick", "OnClick"}));

    ASSERT_TRUE(Xdotool({"click", "3"}));
    ASSERT_TRUE(WaitForEvents(probe, 7)) << probe.output();
    Pause();
    // The event carries the screen position of the click: with the centre at 1000, 12 the line is
    // "OnRightClick 1000 12". It comes after the menu has closed.
    const std::string right = "OnRightClick " + std::to_string(centre->x) + " " + std::to_string(centre->y);
    EXPECT_EQ(Events(probe), (std::vector<std::string>{"OnClick", "OnClick", "OnDblClick", "OnClick", "menu shown",
                                                       "menu closed", right}));

    ASSERT_TRUE(Xdotool({"click", "2"}));
    // There is no event to wait for, so the test gives one time to appear and then checks that the
    // count is still 7.
    Pause();
    EXPECT_EQ(Events(probe).size(), 7u) << "a middle click is nothing";
}

TEST_F(TraySession, AnIconAddedBeforeThereIsATrayAppearsWhenOneStarts) {
    // The session's own tray host is the last of its parts.
    const std::vector<qint64> parts = x11().sessionPids();
    // Makes back() below valid.
    ASSERT_GE(parts.size(), 4u);
    ASSERT_EQ(::kill(static_cast<pid_t>(parts.back()), SIGTERM), 0);
    // A system tray announces itself by owning this X selection for screen 0, so the old tray is
    // gone once nobody owns it.
    QElapsedTimer clock;
    clock.start();
    while (x11().selectionOwner("_NET_SYSTEM_TRAY_S0") && clock.elapsed() < 10000) QThread::msleep(50);
    // Asked again because the loop above also ends when its 10 s are up.
    ASSERT_FALSE(x11().selectionOwner("_NET_SYSTEM_TRAY_S0")) << "the tray did not go away";

    auto& probe = x11().start(TRAY_PROBE);
    // Without a tray the adding is reported as failed, 0 where the first test saw 1, and the probe
    // keeps running.
    ASSERT_TRUE(WaitForLine(probe, "added 0")) << probe.output() << probe.errorOutput();
    QThread::msleep(1500);
    EXPECT_EQ(probe.output().find("placed"), std::string::npos);

    x11().start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                           "--SetDockType", "true", "--SetPartialStrut", "true", "--transparent", "false",
                           "--tint", "0xffffff", "--expand", "true"});
    ASSERT_TRUE(WaitForLine(probe, "placed")) << probe.output() << probe.errorOutput();
    const auto centre = IconCentre();
    ASSERT_TRUE(centre) << "the icon is not in the new tray";
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(centre->x), std::to_string(centre->y)}));
    Pause();
    ASSERT_TRUE(Xdotool({"click", "1"}));
    ASSERT_TRUE(WaitForEvents(probe, 1)) << probe.output();
    EXPECT_EQ(Events(probe), (std::vector<std::string>{"OnClick"}));
}

TEST_F(TraySession, ASecondInstanceShowsItsIconOnlyWhileItStartsAndEnds) {
    auto& first = x11().start(TRAY_PROBE, {"--id=Vextrell"});
    ASSERT_TRUE(WaitForLine(first, "first instance")) << first.output() << first.errorOutput();
    ASSERT_TRUE(IconCentre());
    auto& second = x11().start(TRAY_PROBE, {"--id=Vextrell"});
    const vtest::ExitStatus status = second.waitForExit(Millis(15000));
    // The crash flag and the exit code mean something only once the program has finished.
    ASSERT_TRUE(status.finished);
    EXPECT_FALSE(status.crashed) << second.errorOutput();
    EXPECT_EQ(status.code, 0);
    // The second instance did get its icon into the tray before its guard ended it, so the count
    // further down also shows that this icon was taken out again.
    EXPECT_NE(second.output().find("added 1"), std::string::npos) << second.output();
    EXPECT_EQ(second.output().find("first instance"), std::string::npos);
    EXPECT_TRUE(first.running());
    // One icon is left in the tray: the first instance's.
    const auto tree = x11().run("xwininfo", {"-root", "-tree"});
    // A line counts only when it holds both the probe's class pair and the size 22x22, so a window
    // of the probe with another size is left out.
    std::size_t icons = 0;
    std::istringstream in(tree.out);
    for (std::string line; std::getline(in, line);)
        if (line.find("(\"tray_probe\" \"tray_probe\")") != std::string::npos && line.find("22x22") != std::string::npos)
            ++icons;
    EXPECT_EQ(icons, 1u) << tree.out;
}

} // namespace
