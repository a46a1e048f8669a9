// The display going away under the running program, as a logout from a
// desktop without a session manager ends the X server: the program ends (Qt
// ends it as soon as it notices) and the settings are saved all the same, with
// the place the window last had; a program that was ending without its close
// (a failed client check) still writes nothing.

#include "FrameGeometry.h"
#include "X11Session.h"
#include "platform/netware/nwsim.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using vtest::eventually;
using vtest::TrayHost;

class DisplayGone : public vtest::X11Test, public ::testing::WithParamInterface<TrayHost> {
protected:
    TrayHost trayHost() const override { return GetParam(); }
    std::string settings() const {
        try {
            return vtest::readFile(locations().userRegPath());
        } catch (...) {
            return {};
        }
    }
    // Ends the session's X server, as a logout ends it.
    void endTheDisplay() {
        const std::vector<qint64> parts = x11().sessionPids();
        ASSERT_FALSE(parts.empty());
        ASSERT_EQ(::kill(static_cast<pid_t>(parts.front()), SIGTERM), 0); // Xvfb is the first part
    }
};

TEST_P(DisplayGone, TheSettingsAreSavedWithThePlaceTheWindowLastHad) {
    auto& program = x11().start(vtest::X11Session::binary("vextrell"));
    const vtest::WindowId main = requireWindow("Halvorn Vextrell", &program);
    ASSERT_TRUE(x11().click(main, 150, 120));
    ASSERT_TRUE(x11().key(main, "ctrl+r")); // Auto Refresh on
    ASSERT_TRUE(x11().xdotool({"windowmove", std::to_string(main), "333", "222"}));
    ASSERT_TRUE(eventually([&] {
        const auto f = vtest::FrameOf(x11(), main);
        return f && f->outer.topLeft() == QPoint(333, 222);
    })) << vtest::Describe(vtest::FrameOf(x11(), main));
    // The program has seen the move and the key once it answers a key that
    // came after them: its Settings menu opens.
    ASSERT_TRUE(x11().key(main, "alt+s"));
    ASSERT_TRUE(eventually([&] { return !x11().shownMenus().empty(); })) << "the Settings menu did not open";

    endTheDisplay();
    const auto status = program.waitForExit(10000ms);
    ASSERT_TRUE(status.finished) << "the program outlived its display";
    EXPECT_NE(program.errorOutput().find("The X11 connection broke"), std::string::npos) << program.errorOutput();
    const std::string reg = settings();
    for (const char* value : {"\"WindowTop\"=dword:000000de", "\"WindowLeft\"=dword:0000014d", "\"WindowHeight\"=dword:",
                              "\"WindowWidth\"=dword:", "\"Auto Refresh\"=dword:00000001", "\"Home Servers\"=\"\""})
        EXPECT_NE(reg.find(value), std::string::npos) << value << " missing in\n" << reg;
}

// The client check failed at the start: its box is open, and the program ends
// without its close once the box is answered. The display going away then
// writes nothing either.
TEST_P(DisplayGone, AfterAFailedClientCheckNothingIsWritten) {
    const std::string dir = locations().networkDir();
    std::string error;
    ASSERT_TRUE(nw::sim::EnsureLaidOut(dir, &error)) << error;
    ASSERT_TRUE(nw::sim::ModifyNetwork(dir, [](nw::sim::Network& n) {
        std::erase(n.client.libraries, "NETWIN32");
        return true;
    }, &error)) << error;
    auto& program = x11().start(vtest::X11Session::binary("vextrell"));
    requireWindow("Error", &program);

    endTheDisplay();
    const auto status = program.waitForExit(10000ms);
    ASSERT_TRUE(status.finished) << "the program outlived its display";
    const std::string reg = settings();
    for (const char* value : {"\"WindowTop\"", "\"Auto Refresh\"", "\"Home Servers\""})
        EXPECT_EQ(reg.find(value), std::string::npos) << value << " written in\n" << reg;
}

INSTANTIATE_TEST_SUITE_P(, DisplayGone, ::testing::Values(TrayHost::Trayer, TrayHost::Xfce),
                         [](const auto& info) { return vtest::trayHostName(info.param); });

} // namespace
