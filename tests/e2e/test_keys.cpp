// The keyboard in a real session: Enter on a server of the list shows its
// report (the keyboard's way to what a double click shows), and goes no
// further; and the text half typed into a Load box comes back as it was left
// after a minimise of the program and its restore from the tray, on both
// kinds of tray host.

#include "X11Session.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <chrono>
#include <string>

using namespace std::chrono_literals;

namespace {

using vtest::eventually;
using vtest::TrayHost;
using vtest::WindowId;

const std::string kMain = "Halvorn Vextrell";

class KeysE2E : public vtest::X11Test, public ::testing::WithParamInterface<TrayHost> {
protected:
    TrayHost trayHost() const override { return GetParam(); }
    void start() {
        program = &x11().start(vtest::X11Session::binary("vextrell"));
        main = requireWindow(kMain, program);
    }
    bool mapped(const std::string& title) { return !x11().findWindows(title).empty(); }
    // Every key the program was sent before has been taken once it answers
    // this one: its File menu opens. Two Escapes close it and leave the menu
    // bar, which the first leaves holding the keys.
    void answered() {
        ASSERT_TRUE(x11().key(main, "alt+f"));
        ASSERT_TRUE(eventually([&] { return !x11().shownMenus().empty(); })) << "the File menu did not open";
        ASSERT_TRUE(x11().key(main, "Escape Escape"));
        ASSERT_TRUE(eventually([&] { return x11().shownMenus().empty(); })) << "the File menu stayed open";
    }

    vtest::SessionProgram* program = nullptr;
    WindowId main = 0;
};

TEST_P(KeysE2E, EnterOnAServerShowsItsReportAndNothingElse) {
    start();
    for (const char* enter : {"Return", "KP_Enter"}) {
        SCOPED_TRACE(enter);
        // The keyboard alone: onto a server, then Enter.
        ASSERT_TRUE(x11().key(main, "Down"));
        ASSERT_TRUE(x11().key(main, enter));
        const auto report = x11().waitForWindow("Information", program);
        ASSERT_TRUE(report) << "Enter showed no report\n" << program->errorOutput();
        // The box's own Enter closes it; none comes after it.
        ASSERT_TRUE(x11().key(*report, enter));
        ASSERT_TRUE(eventually([&] { return !mapped("Information"); })) << "the report stayed open";
        answered();
        EXPECT_FALSE(mapped("Information")) << "a second report came";
        EXPECT_TRUE(mapped(kMain));
    }
    EXPECT_TRUE(program->running());
}

TEST_P(KeysE2E, ALoadBoxBackFromTheTrayKeepsTheCaretWhereItWas) {
    start();
    ASSERT_TRUE(x11().key(main, "alt+f"));
    ASSERT_TRUE(x11().key(main, "c"));
    const WindowId chooser = requireWindow("Select Servers to Execute on", program);
    ASSERT_TRUE(x11().key(chooser, "Return"));
    const WindowId script = requireWindow("Vextrell Script", program);
    ASSERT_TRUE(x11().key(script, "alt+l"));
    const WindowId box = requireWindow("Load NLM", program);
    // Half typed, the caret gone back to just after the volume.
    ASSERT_TRUE(x11().type(box, "SYS:SYSTEM\\TRUX"));
    ASSERT_TRUE(x11().key(box, "Home Right Right Right Right"));

    // The whole program to the tray (the box's iconify), and back by the icon.
    ASSERT_TRUE(x11().minimize(box));
    ASSERT_TRUE(eventually([&] { return !mapped(kMain) && !mapped("Vextrell Script") && !mapped("Load NLM"); }))
        << "the program did not go to the tray";
    const auto icon = x11().trayIconCentre();
    ASSERT_TRUE(icon) << "no Vextrell icon in the tray";
    ASSERT_TRUE(x11().xdotool({"mousemove", std::to_string(icon->x), std::to_string(icon->y)}));
    ASSERT_TRUE(x11().xdotool({"click", "--repeat", "2", "--delay", "120", "1"}));
    ASSERT_TRUE(eventually([&] { return mapped("Load NLM") && x11().activeWindow() == box; }))
        << "the Load box did not come back in front";

    // Typing goes on at the caret: nothing of the text is replaced.
    ASSERT_TRUE(x11().type(box, "Q"));
    ASSERT_TRUE(x11().key(box, "Return"));
    ASSERT_TRUE(eventually([&] { return !mapped("Load NLM"); }));
    const std::string saved = locations().root() + "/typed.vxs";
    ASSERT_TRUE(x11().key(script, "ctrl+s"));
    const WindowId save = requireWindow("Save Vextrell Script", program);
    ASSERT_TRUE(x11().type(save, saved));
    ASSERT_TRUE(x11().key(save, "Return"));
    ASSERT_TRUE(eventually([&] { return QFileInfo(QString::fromStdString(saved)).size() > 0; })) << "no script saved";
    EXPECT_EQ(vtest::readFile(saved), "LOAD*SYS:QSYSTEM\\TRUX\r\n");
}

INSTANTIATE_TEST_SUITE_P(, KeysE2E, ::testing::Values(TrayHost::Trayer, TrayHost::Xfce),
                         [](const auto& info) { return vtest::trayHostName(info.param); });

} // namespace
