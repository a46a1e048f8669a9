// Life in the tray on GNOME Shell (43 and the AppIndicator extension, the
// notification area GNOME users add), headless, driven through the shell's
// own input: its key binding for minimise (Super+H), a double click on the
// icon in its top bar. Vextrell runs there on the shell's Xwayland, as it
// chooses in a GNOME session, and on Wayland alone.

#include "GnomeShellSession.h"
#include "X11Session.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::chrono_literals;

namespace {

using vtest::eventually;
using vtest::GnomeShellSession;

const std::string kTitle = "Halvorn Vextrell";
constexpr int kSuper = 125, kH = 35; // evdev codes: <Super>h is the shell's minimise

class GnomeShellE2E : public vtest::GnomeShellTest {
protected:
    // How the shell holds the main window now: "shown", "minimised", or
    // "none" while it is not mapped (the program hidden in the tray).
    std::string mainWindow() {
        const auto state = gnome().eval(
            "const w = global.get_window_actors().map(a => a.meta_window).find(w => w.get_title() === '" + kTitle +
            "');\n!w ? 'none' : w.minimized ? 'minimised' : 'shown'");
        return state ? state->substr(1, state->size() - 2) : "no answer";
    }
    // The shell's minimise, as a person asks for it: the window active, Super+H.
    void minimiseByTheShell() {
        ASSERT_TRUE(gnome().eval("const w = global.get_window_actors().map(a => a.meta_window).find(w => w.get_title() === '" +
                                 kTitle + "');\nw.activate(global.get_current_time()); w.has_focus()"));
        ASSERT_TRUE(eventually([&] {
            return gnome().eval("global.display.focus_window ? global.display.focus_window.get_title() : ''") ==
                   std::optional<std::string>("\"" + kTitle + "\"");
        })) << "the main window does not take the focus";
        ASSERT_TRUE(gnome().keys({kSuper, kH}));
    }
    // A double click on the program's icon in the top bar, as a person makes it.
    void doubleClickTheIcon() {
        const auto icon = gnome().indicatorCentre();
        ASSERT_TRUE(icon) << "no icon of the program in the top bar";
        ASSERT_TRUE(gnome().click(icon->x, icon->y, 1, 2));
    }
};

// GNOME Shell takes the minimise away from a window kept off the taskbar: the
// window must keep it, and the shell's minimise then takes it to the tray,
// from where a double click on the icon (one Activate) brings it back.
TEST_F(GnomeShellE2E, OnXwaylandTheShellMinimisesTheWindowIntoTheTrayAndTheIconsDoubleClickBringsItBack) {
    auto& program = gnome().start(vtest::X11Session::binary("vextrell"), GnomeShellSession::OnXwayland);
    std::string window;
    ASSERT_TRUE(eventually([&] {
        window = gnome().runOnX("xdotool", {"search", "--onlyvisible", "--name", "^" + kTitle + "$"}).out;
        return !window.empty();
    }, 20000ms)) << program.errorOutput();
    window = window.substr(0, window.find('\n'));
    ASSERT_TRUE(gnome().indicatorCentre()) << "no icon of the program in the top bar\n" << program.errorOutput();
    std::string allowed;
    EXPECT_TRUE(eventually([&] {
        allowed = gnome().runOnX("xprop", {"-id", window, "_NET_WM_ALLOWED_ACTIONS"}).out;
        return allowed.find("_NET_WM_ACTION_MINIMIZE") != std::string::npos;
    })) << "the shell allows no minimise: " << allowed << gnome().runOnX("xprop", {"-id", window, "_NET_WM_STATE"}).out;

    minimiseByTheShell();
    EXPECT_TRUE(eventually([&] { return mainWindow() == "none"; }, 15000ms))
        << "the shell's minimise did not take the window to the tray: " << mainWindow();
    doubleClickTheIcon();
    EXPECT_TRUE(eventually([&] { return mainWindow() == "shown"; }, 15000ms))
        << "the icon's double click did not bring the window back: " << mainWindow();
    EXPECT_TRUE(program.running());
}

// On Wayland alone the icon is a StatusNotifierItem only; its double click is
// one Activate, which brings the minimised window back.
TEST_F(GnomeShellE2E, OnWaylandAloneTheIconsDoubleClickBringsBackTheMinimisedWindow) {
    auto& program = gnome().start(vtest::X11Session::binary("vextrell"), GnomeShellSession::OnWaylandAlone);
    ASSERT_TRUE(eventually([&] { return mainWindow() == "shown"; }, 20000ms)) << program.errorOutput();
    ASSERT_TRUE(gnome().indicatorCentre()) << "no icon of the program in the top bar\n" << program.errorOutput();
    minimiseByTheShell();
    ASSERT_TRUE(eventually([&] { return mainWindow() != "shown"; }, 15000ms)) << "the shell's minimise did nothing";
    doubleClickTheIcon();
    EXPECT_TRUE(eventually([&] { return mainWindow() == "shown"; }, 15000ms))
        << "the icon's double click did not bring the window back: " << mainWindow();
    EXPECT_TRUE(program.running());
}

} // namespace
