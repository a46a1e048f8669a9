// Where the program's centred windows stand in a real X session: the whole
// window, frame and title bar included, in the middle of the work area, and
// the first showing exactly where every later one stands. The window manager
// frames a window only once it is mapped, so the first showing is the one a
// test without a window manager never sees.

#include "X11Session.h"
#include "support/Printers.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QThread>

#include <chrono>
#include <optional>
#include <regex>

using namespace std::chrono_literals;

namespace {

using vtest::eventually;

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    int centreX2() const { return 2 * x + width; } // twice the centre: no rounding
    int centreY2() const { return 2 * y + height; }
    bool operator==(const Rect&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

struct CentredWindow {
    const char* name;
    const char* title;
    const char* openKeys; // on the main window
    const char* closeKeys;
};

void PrintTo(const CentredWindow& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("title", c.title)("openKeys", c.openKeys)("closeKeys", c.closeKeys);
}

class PlacementE2E : public vtest::X11Test {
protected:
    // The client window grown by the frame the window manager put around it
    // (_NET_FRAME_EXTENTS: left, right, top, bottom); nothing while unframed.
    std::optional<Rect> outerRect(vtest::WindowId window) {
        const auto info = x11().run("xwininfo", {"-id", std::to_string(window)});
        std::smatch m;
        Rect r;
        const std::pair<const char*, int*> fields[] = {{R"(Absolute upper-left X:\s+(-?\d+))", &r.x},
                                                       {R"(Absolute upper-left Y:\s+(-?\d+))", &r.y},
                                                       {R"(Width:\s+(\d+))", &r.width},
                                                       {R"(Height:\s+(\d+))", &r.height}};
        for (const auto& [pattern, field] : fields) {
            if (!std::regex_search(info.out, m, std::regex(pattern))) return std::nullopt;
            *field = std::stoi(m[1]);
        }
        const std::string extents = x11().property(window, "_NET_FRAME_EXTENTS");
        if (!std::regex_search(extents, m, std::regex(R"(= (\d+), (\d+), (\d+), (\d+))"))) return std::nullopt;
        const int left = std::stoi(m[1]), right = std::stoi(m[2]), top = std::stoi(m[3]), bottom = std::stoi(m[4]);
        return Rect{r.x - left, r.y - top, r.width + left + right, r.height + top + bottom};
    }
    // The work area of the first desktop, where Qt centres windows too.
    std::optional<Rect> workArea() {
        const std::string line = x11().property(0, "_NET_WORKAREA");
        std::smatch m;
        if (!std::regex_search(line, m, std::regex(R"(= (\d+), (\d+), (\d+), (\d+))"))) return std::nullopt;
        return Rect{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
    }
    // The outer rectangle once the window manager has framed the window and
    // the program has placed it: the same twice in a row.
    std::optional<Rect> settledOuterRect(vtest::WindowId window) {
        std::optional<Rect> outer, before;
        const bool settled = eventually([&] {
            before = outer;
            QThread::msleep(100);
            outer = outerRect(window);
            return outer && before && *outer == *before;
        });
        return settled ? outer : std::nullopt;
    }
};

class DialogPlacementE2E : public PlacementE2E, public ::testing::WithParamInterface<CentredWindow> {};

TEST_P(DialogPlacementE2E, EveryShowingFirstIncludedStandsWithItsFrameInTheMiddleOfTheWorkArea) {
    const CentredWindow& c = GetParam();
    auto& program = x11().start(vtest::X11Session::binary("vextrell"));
    const auto main = x11().waitForWindow("Halvorn Vextrell", &program);
    ASSERT_TRUE(main.has_value()) << program.errorOutput();
    const auto area = workArea();
    ASSERT_TRUE(area.has_value()) << x11().property(0, "_NET_WORKAREA");

    std::vector<Rect> showings;
    for (int showing = 1; showing <= 2; ++showing) {
        SCOPED_TRACE("showing " + std::to_string(showing));
        ASSERT_TRUE(x11().key(*main, c.openKeys));
        const auto dialog = x11().waitForWindow(c.title, &program);
        ASSERT_TRUE(dialog.has_value()) << program.errorOutput();
        // Placed once the window manager has framed it and the program has
        // seen the frame; a window that is still moving is not placed yet.
        const std::optional<Rect> outer = settledOuterRect(*dialog);
        ASSERT_TRUE(outer);
        x11().screenshot(locations().root() + "/showing-" + std::to_string(showing) + ".png");
        EXPECT_GT(outer->height, 0);
        EXPECT_LE(std::abs(outer->centreX2() - area->centreX2()), 2)
            << "frame " << *outer << " in work area " << *area;
        EXPECT_LE(std::abs(outer->centreY2() - area->centreY2()), 2)
            << "frame " << *outer << " in work area " << *area;
        showings.push_back(*outer);
        ASSERT_TRUE(x11().key(*dialog, c.closeKeys));
        ASSERT_TRUE(eventually([&] { return x11().findWindows(c.title).empty(); })) << c.title << " stays open";
    }
    EXPECT_EQ(showings[0], showings[1]) << "the first showing stands elsewhere than the second";
}

INSTANTIATE_TEST_SUITE_P(
    Windows, DialogPlacementE2E,
    ::testing::Values(CentredWindow{"HomeServerChooser", "Select \"Home\" Servers", "ctrl+h", "Escape"},
                      CentredWindow{"AboutBox", "About Vextrell", "alt+h a", "Escape"}),
    [](const auto& info) { return std::string(info.param.name); });

// The text-entry box of the script window's Put, asked for again and again
// after a file chosen by a typed path with a blank and a letter beyond ASCII
// (typing it makes the keyboard map change under the program): it opens at
// the size its content asks for every time, never at Qt's default 640x480.
class PutBoxSize : public PlacementE2E, public ::testing::WithParamInterface<vtest::TrayHost> {
protected:
    vtest::TrayHost trayHost() const override { return GetParam(); }
};

TEST_P(PutBoxSize, ThePutBoxOpensAtTheSameSizeEveryTime) {
    const std::string folder = locations().root() + "/a folder";
    QDir().mkpath(QString::fromStdString(folder));
    const std::string file = folder + "/façade.txt";
    vtest::writeFile(file, "x");
    auto& program = x11().start(vtest::X11Session::binary("vextrell"));
    const auto main = x11().waitForWindow("Halvorn Vextrell", &program);
    ASSERT_TRUE(main.has_value()) << program.errorOutput();
    ASSERT_TRUE(x11().key(*main, "alt+f c"));
    const auto chooser = x11().waitForWindow("Select Servers to Execute on", &program);
    ASSERT_TRUE(chooser.has_value());
    ASSERT_TRUE(x11().key(*chooser, "Return"));
    const auto script = x11().waitForWindow("Vextrell Script", &program);
    ASSERT_TRUE(script.has_value());

    std::optional<Rect> first;
    for (int showing = 1; showing <= 10; ++showing) {
        SCOPED_TRACE("showing " + std::to_string(showing));
        ASSERT_TRUE(x11().key(*script, "alt+p"));
        const auto open = x11().waitForWindow("Open Vextrell Script", &program);
        ASSERT_TRUE(open.has_value());
        ASSERT_TRUE(x11().type(*open, file));
        ASSERT_TRUE(x11().key(*open, "Return"));
        const auto box = x11().waitForWindow("PUT File", &program);
        ASSERT_TRUE(box.has_value());
        const std::optional<Rect> outer = settledOuterRect(*box);
        ASSERT_TRUE(outer);
        if (!first) first = outer;
        EXPECT_EQ(outer->width, first->width) << *outer << " after " << *first;
        EXPECT_EQ(outer->height, first->height) << *outer << " after " << *first;
        EXPECT_LT(outer->height, 300) << *outer;
        ASSERT_TRUE(x11().key(*box, "Escape"));
        ASSERT_TRUE(eventually([&] { return x11().findWindows("PUT File").empty(); }));
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, PutBoxSize, ::testing::Values(vtest::TrayHost::Trayer, vtest::TrayHost::Xfce),
                         [](const auto& info) { return vtest::trayHostName(info.param); });

} // namespace
