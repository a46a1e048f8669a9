// The real program on a screen set to large fonts (QT_FONT_DPI, with Qt's own
// scaling of whole windows off), on both notification-area hosts. At 144
// pixels per inch every window is half again as large as designed and its
// text reads whole off the screen; at 192 the help window, twice its designed
// size, is larger than this screen and is fitted to it, frame included. And
// started with -reverse, the server chooser stands mirrored on the screen:
// the Source List on the right, and the arrow of ">" drawn pointing left, at
// the Destination List it adds to.

#include "X11Session.h"
#include "support/DrawnArrow.h"
#include "support/Printers.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QThread>

#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace {

using vtest::eventually;
using vtest::TrayHost;
using Shown = vtest::X11Session::Shown;

const std::map<std::string, std::string> kLargeFonts = {{"QT_FONT_DPI", "144"}, {"QT_ENABLE_HIGHDPI_SCALING", "0"}};

std::string Describe(const Shown& s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height) + "+" + std::to_string(s.x) + "+" +
           std::to_string(s.y);
}

// One step on the way to a window: keys sent to the window reached last,
// then the window with this title, waited for.
struct Step {
    const char* keys;
    const char* then;
};

struct WindowCase {
    const char* name;
    std::vector<Step> steps; // from the main window
    int width, height;       // as designed, at 96 pixels per inch
    bool outer;              // that size takes in the frame
    std::vector<std::string> texts; // what must read whole, in the band below
    int bandTop, bandHeight;        // the client area's rows that are read (height 0: all)
};
void PrintTo(const WindowCase& c, std::ostream* os) { vtest::PrintFields(os)("name", c.name); }

bool HoldsAll(const std::string& text, const std::vector<std::string>& parts) {
    for (const std::string& part : parts)
        if (text.find(part) == std::string::npos) return false;
    return true;
}

// What is read off each area once every area holds its texts (a window is
// drawn some time after it is mapped, later under load), or the last reading
// after ten seconds. Each reading takes a while, so the time is the clock's.
std::vector<std::string> ReadOnceDrawn(const vtest::X11Session& x11,
                                       const std::vector<std::pair<Shown, std::vector<std::string>>>& areas) {
    std::vector<std::string> read(areas.size());
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        bool all = true;
        for (std::size_t i = 0; i < areas.size(); ++i) {
            read[i] = x11.textIn(areas[i].first);
            all = all && HoldsAll(read[i], areas[i].second);
        }
        if (all || clock.elapsed() > 10000) return read;
        QThread::msleep(200);
    }
}

class LargeFontsE2E : public vtest::X11Test, public ::testing::WithParamInterface<std::tuple<TrayHost, WindowCase>> {
protected:
    TrayHost trayHost() const override { return std::get<0>(GetParam()); }

    // The window once the window manager has framed it and it has stopped
    // moving and growing.
    std::optional<vtest::X11Session::Placement> settled(vtest::WindowId window) {
        std::optional<vtest::X11Session::Placement> now, before;
        const auto same = [](const Shown& a, const Shown& b) {
            return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
        };
        eventually([&] {
            before = now;
            QThread::msleep(150);
            now = x11().placement(window);
            return now && before && same(now->client, before->client) && same(now->outer, before->outer);
        });
        return now;
    }

    // The window reached by the steps, after the main window.
    vtest::WindowId open(vtest::SessionProgram& program, const std::vector<Step>& steps) {
        vtest::WindowId window = requireWindow("Halvorn Vextrell", &program);
        for (const Step& step : steps) {
            settled(window);
            EXPECT_TRUE(x11().key(window, step.keys));
            window = requireWindow(step.then, &program);
        }
        return window;
    }
};

TEST_P(LargeFontsE2E, At144DpiTheWindowIsHalfAgainAsLargeAndItsTextReadsWhole) {
    const WindowCase& c = std::get<1>(GetParam());
    auto& program = x11().start(vtest::X11Session::binary("vextrell"), {}, kLargeFonts);
    const vtest::WindowId window = open(program, c.steps);
    const auto placed = settled(window);
    ASSERT_TRUE(placed) << "the window was never framed";
    const Shown& size = c.outer ? placed->outer : placed->client;
    EXPECT_LE(std::abs(size.width - c.width * 1.5), 1.0) << Describe(size) << " for " << c.width << "x" << c.height;
    EXPECT_LE(std::abs(size.height - c.height * 1.5), 1.0) << Describe(size) << " for " << c.width << "x" << c.height;
    x11().screenshot(locations().root() + "/" + c.name + ".png");

    if (c.texts.empty()) return;
    Shown band = placed->client;
    band.y += c.bandTop;
    if (c.bandHeight > 0) band.height = c.bandHeight;
    const std::string text = ReadOnceDrawn(x11(), {{band, c.texts}}).front();
    for (const std::string& t : c.texts) EXPECT_NE(text.find(t), std::string::npos) << "\"" << t << "\" in:\n" << text;
}

const std::vector<Step> kToScript = {{"alt+f c", "Select Servers to Execute on"}, {"Return", "Vextrell Script"}};

std::vector<Step> Then(std::vector<Step> steps, Step last) {
    steps.push_back(last);
    return steps;
}

INSTANTIATE_TEST_SUITE_P(
    Windows, LargeFontsE2E,
    ::testing::Combine(
        ::testing::Values(TrayHost::Trayer, TrayHost::Xfce),
        ::testing::Values(
            WindowCase{"MainWindow", {}, 357, 244, false, {"File", "Settings", "Edit", "View", "Help"}, 0, 0},
            WindowCase{"AboutBox", {{"alt+h a", "About Vextrell"}}, 298, 301, false,
                       {"Vextrell 1.5.6.0", "Copyright Halvorn", "Contact Info"}, 0, 0},
            WindowCase{"HomeServerChooser", {{"ctrl+h", "Select \"Home\" Servers"}}, 345, 255, false,
                       {"Source List:", "Destination List:", "Cancel", "Help"}, 0, 0},
            WindowCase{"ScriptWindow", kToScript, 359, 271, true, {"Script Commands", "Unload", "Cancel", "Help"}, 0, 0},
            WindowCase{"ResultWindow", Then(kToScript, {"alt+r", "Vextrell Result : Done"}), 485, 299, true, {}, 0, 0},
            // The tool bar of the help window: the rest is the help's own text.
            WindowCase{"HelpWindow", Then(kToScript, {"alt+h", "Vextrell Help"}), 640, 440, false, {"Back", "Forward"},
                       0, 60})),
    [](const auto& info) {
        return vtest::trayHostName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    });

class HostE2E : public vtest::X11Test, public ::testing::WithParamInterface<TrayHost> {
protected:
    TrayHost trayHost() const override { return GetParam(); }
};

// Twice its designed size (1280 x 880), the help window does not fit this
// screen (1280 x 800, less the panel): it is made as large as the work area,
// frame included, and stands wholly in it.
using HugeFontsE2E = HostE2E;

TEST_P(HugeFontsE2E, At192DpiTheHelpWindowIsFittedToTheScreen) {
    auto& program = x11().start(vtest::X11Session::binary("vextrell"), {},
                                {{"QT_FONT_DPI", "192"}, {"QT_ENABLE_HIGHDPI_SCALING", "0"}});
    const vtest::WindowId main = requireWindow("Halvorn Vextrell", &program);
    ASSERT_TRUE(x11().key(main, "F1")); // in the server list: its help topic
    const vtest::WindowId help = requireWindow("Vextrell Help", &program);
    const std::string line = x11().property(0, "_NET_WORKAREA");
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_EQ(std::sscanf(line.substr(line.find('=') + 1).c_str(), "%d, %d, %d, %d", &x, &y, &width, &height), 4)
        << line;
    // The frame is known only once the window is mapped; the window is
    // fitted then.
    std::optional<vtest::X11Session::Placement> placed;
    EXPECT_TRUE(eventually([&] {
        placed = x11().placement(help);
        return placed && placed->outer.width == width && placed->outer.height == height;
    })) << (placed ? Describe(placed->outer) : "not framed") << " in a work area " << line;
    ASSERT_TRUE(placed);
    EXPECT_GE(placed->outer.x, x);
    EXPECT_GE(placed->outer.y, y);
    EXPECT_LE(placed->outer.x + placed->outer.width, x + width);
    EXPECT_LE(placed->outer.y + placed->outer.height, y + height);
    x11().screenshot(locations().root() + "/help.png");
}

INSTANTIATE_TEST_SUITE_P(Hosts, HugeFontsE2E, ::testing::Values(TrayHost::Trayer, TrayHost::Xfce),
                         [](const auto& info) { return vtest::trayHostName(info.param); });

// -reverse, as a person gives it: the chooser stands mirrored, each list under
// its heading, and its arrows as drawn on the screen point from the list they
// take from to the list they add to.
using ReversedE2E = HostE2E;

TEST_P(ReversedE2E, TheChoosersArrowsPointAtTheListTheyAddTo) {
    auto& program = x11().start(vtest::X11Session::binary("vextrell"), {"-reverse"}, {{"QT_FONT_DPI", "96"}});
    const vtest::WindowId main = requireWindow("Halvorn Vextrell", &program);
    ASSERT_TRUE(x11().key(main, "ctrl+h"));
    const vtest::WindowId chooser = requireWindow("Select \"Home\" Servers", &program);
    std::optional<vtest::X11Session::Placement> placed;
    ASSERT_TRUE(eventually([&] { return (placed = x11().placement(chooser)).has_value(); }));
    const Shown client = placed->client;
    // The client area's halves: the headings read where their lists stand.
    Shown left = client, right = client;
    left.width = right.width = client.width / 2;
    right.x += client.width / 2;
    left.height = right.height = 30; // the headings' row
    const auto read = ReadOnceDrawn(x11(), {{left, {"Destination List"}}, {right, {"Source List"}}});
    const std::string& leftText = read[0];
    const std::string& rightText = read[1];
    EXPECT_NE(leftText.find("Destination List"), std::string::npos) << "on the left: " << leftText;
    EXPECT_NE(rightText.find("Source List"), std::string::npos) << "on the right: " << rightText;

    // The four buttons stand between the lists, mirrored: designed at x 160,
    // 24 wide, in a client area 345 wide, they stand at 345 - 160 - 24. Only
    // ">" and ">>" are enabled (nothing is chosen yet), and both point left.
    const std::string shot = locations().root() + "/chooser.png";
    ASSERT_TRUE(x11().screenshot(shot));
    const QImage screen(QString::fromStdString(shot));
    ASSERT_FALSE(screen.isNull());
    for (const auto& [name, top] : {std::pair{">", 32}, std::pair{">>", 64}}) {
        const QImage button = screen.copy(client.x + 345 - 160 - 24, client.y + top, 24, 24);
        button.save(QString::fromStdString(locations().root() + "/button" + std::to_string(top) + ".png"));
        EXPECT_EQ(vtest::DrawnArrow(button), -1) << "\"" << name << "\" does not point left, at the Destination List";
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, ReversedE2E, ::testing::Values(TrayHost::Trayer, TrayHost::Xfce),
                         [](const auto& info) { return vtest::trayHostName(info.param); });

} // namespace
