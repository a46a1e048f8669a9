// Where windows stand, in a real session on both kinds of tray host: a stored
// place that no screen shows (a monitor that is gone) opens the main window
// with its whole title bar on the screen, its size kept, and the tray's View
// brings it back there; a place on the screen opens exactly as stored; an end
// while maximised, or minimised after a maximise, stores the bounds of the
// normal window; and the result window's find box keeps off the match it
// found, when Find Next selects it and when the box opens.

#include "FrameGeometry.h"
#include "X11Session.h"
#include "support/StoredSettings.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using vtest::eventually;
using vtest::Frame;
using vtest::TrayHost;
using vtest::WindowId;

const std::string kMain = "Halvorn Vextrell";
const QSize kStoredSize(500, 400);

bool has(const std::vector<std::string>& atoms, const std::string& atom) {
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

class PlacesE2E : public vtest::X11Test {
protected:
    void start(QPoint place) {
        vtest::writeFile(locations().userRegPath(),
                         vtest::SettingsFileText({.top = place.y(), .left = place.x(), .height = kStoredSize.height(),
                                                  .width = kStoredSize.width()}));
        program = &x11().start(vtest::X11Session::binary("vextrell"));
        main = requireWindow(kMain, program);
    }
    bool mapped(const std::string& title) { return !x11().findWindows(title).empty(); }
    // The window framed as `condition` wants it, waited for; the last frame seen.
    std::optional<Frame> frameOnce(const std::function<bool(const Frame&)>& condition) {
        std::optional<Frame> f;
        eventually([&] {
            f = vtest::FrameOf(x11(), main);
            return f && condition(*f);
        });
        return f;
    }
    // The stored outer bounds, as the settings file has them after the end.
    std::optional<QRect> storedBounds() const {
        std::string reg;
        try {
            reg = vtest::readFile(locations().userRegPath());
        } catch (...) {
            return std::nullopt;
        }
        const auto value = [&](const std::string& name) -> std::optional<std::int32_t> {
            const std::string key = "\"" + name + "\"=dword:";
            const auto at = reg.find(key);
            if (at == std::string::npos) return std::nullopt;
            return static_cast<std::int32_t>(std::stoul(reg.substr(at + key.size(), 8), nullptr, 16));
        };
        const auto left = value("WindowLeft"), top = value("WindowTop");
        const auto width = value("WindowWidth"), height = value("WindowHeight");
        if (!left || !top || !width || !height) return std::nullopt;
        return QRect(*left, *top, *width, *height);
    }
    void expectEnded() {
        const auto status = program->waitForExit(10000ms);
        ASSERT_TRUE(status.finished) << "the program did not end";
        EXPECT_FALSE(status.crashed);
    }

    vtest::SessionProgram* program = nullptr;
    WindowId main = 0;
};

std::string Shown(const std::optional<QRect>& r) {
    if (!r) return "nothing";
    return std::to_string(r->width()) + "x" + std::to_string(r->height()) + " at (" + std::to_string(r->x()) + ", " +
           std::to_string(r->y()) + ")";
}

class PlacesOnEveryHost : public PlacesE2E, public ::testing::WithParamInterface<TrayHost> {
protected:
    TrayHost trayHost() const override { return GetParam(); }
};

// ---- a stored place ----------------------------------------------------------------

struct StoredPlaceCase {
    const char* name;
    QPoint stored;
    // Where the frame must stand, given the work area; nullopt where only the
    // title bar's being on it is asked (the window manager keeps a window it
    // is given near an edge further in by its own rule).
    std::function<std::optional<QPoint>(const QRect&)> expected;
    bool onlyLeftEdge = false; // of `expected`, only the left edge is asked
};

TEST_P(PlacesOnEveryHost, AStoredPlaceOffEveryScreenOpensWithTheWholeTitleBarOnItAndViewBringsItBackThere) {
    const std::vector<StoredPlaceCase> cases = {
        // A monitor to the right and below that is gone: moved left only as
        // far as it takes, up until the title bar is on the screen.
        {"right and below", {5000, 3000},
         [](const QRect& a) { return QPoint(a.left() + a.width() - kStoredSize.width(), 0); }, true},
        {"left and above", {-500, -200}, [](const QRect& a) { return a.topLeft(); }},
        // On the screen: exactly as stored.
        {"on the screen", {333, 222}, [](const QRect&) { return QPoint(333, 222); }},
    };
    for (const StoredPlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.stored);
        const QRect area = vtest::WorkArea(x11());
        ASSERT_FALSE(area.isEmpty());
        const std::optional<QPoint> expected = c.expected(area);
        const auto placed = [&](const Frame& f) {
            if (f.outer.size() != kStoredSize || !vtest::TitleBarOn(f, area)) return false;
            if (!expected) return true;
            return c.onlyLeftEdge ? f.outer.left() == expected->x() : f.outer.topLeft() == *expected;
        };
        const auto opened = frameOnce(placed);
        ASSERT_TRUE(opened && placed(*opened))
            << vtest::Describe(opened) << " on the work area " << Shown(area) << "; WM_STATE " << x11().wmState(main)
            << ", running " << program->running() << "\n" << program->errorOutput();

        // To the tray and back by its View: where it was.
        ASSERT_TRUE(x11().minimize(main));
        ASSERT_TRUE(eventually([&] { return !mapped(kMain); })) << "the window did not go to the tray";
        ASSERT_TRUE(vtest::ChooseFromTrayMenu(x11(), 0)); // "&View"
        ASSERT_TRUE(eventually([&] { return mapped(kMain); })) << "View did not bring the window back";
        const auto back = frameOnce([&](const Frame& f) { return f.outer == opened->outer; });
        EXPECT_TRUE(back && back->outer == opened->outer) << vtest::Describe(back);

        ASSERT_TRUE(vtest::ChooseFromTrayMenu(x11(), 1)); // "E&xit Vextrell"
        expectEnded();
        EXPECT_EQ(Shown(storedBounds()), Shown(opened->outer)) << "the next start opens where this one was";
    }
}

// ---- the end of a maximised window ---------------------------------------------------

enum class End { FileExit, FromTheTrayAfterAMinimise, SigtermWhileMinimisedOntoTheTaskbar };

struct MaximisedCase {
    TrayHost host;
    End end;
};

std::string Name(const MaximisedCase& c) {
    const char* end = c.end == End::FileExit                      ? "FileExit"
                      : c.end == End::FromTheTrayAfterAMinimise ? "FromTheTrayAfterAMinimise"
                                                                 : "SigtermWhileMinimisedOntoTheTaskbar";
    return vtest::trayHostName(c.host) + "_" + end;
}

void PrintTo(const MaximisedCase& c, std::ostream* os) { *os << Name(c); }

class MaximisedAtTheEnd : public PlacesE2E, public ::testing::WithParamInterface<MaximisedCase> {
protected:
    TrayHost trayHost() const override { return GetParam().host; }
};

TEST_P(MaximisedAtTheEnd, StoresTheBoundsOfTheNormalWindow) {
    const End end = GetParam().end;
    if (end == End::SigtermWhileMinimisedOntoTheTaskbar) {
        // No notification area: a minimised window stays on the taskbar.
        const std::vector<qint64> parts = x11().sessionPids();
        ASSERT_GE(parts.size(), 4u);
        ASSERT_EQ(::kill(static_cast<pid_t>(parts.back()), SIGTERM), 0); // the tray host is the last part
        ASSERT_TRUE(eventually([&] { return !x11().selectionOwner("_NET_SYSTEM_TRAY_S0"); }));
    }
    const QRect normal(QPoint(333, 222), kStoredSize);
    start(normal.topLeft());
    const auto opened = frameOnce([&](const Frame& f) { return f.outer == normal; });
    ASSERT_TRUE(opened && opened->outer == normal) << vtest::Describe(opened);

    const QRect area = vtest::WorkArea(x11());
    ASSERT_TRUE(vtest::DoubleClickTitleBar(x11(), main));
    ASSERT_TRUE(eventually([&] {
        const auto state = x11().netWmState(main);
        const auto f = vtest::FrameOf(x11(), main);
        return has(state, "_NET_WM_STATE_MAXIMIZED_VERT") && has(state, "_NET_WM_STATE_MAXIMIZED_HORZ") && f &&
               f->outer.width() == area.width();
    })) << "not maximised: " << vtest::Describe(vtest::FrameOf(x11(), main));

    switch (end) {
    case End::FileExit:
        ASSERT_TRUE(x11().key(main, "alt+f"));
        ASSERT_TRUE(x11().key(main, "x"));
        break;
    case End::FromTheTrayAfterAMinimise:
        ASSERT_TRUE(x11().minimize(main));
        ASSERT_TRUE(eventually([&] { return !mapped(kMain); })) << "the window did not go to the tray";
        ASSERT_TRUE(vtest::ChooseFromTrayMenu(x11(), 1)); // "E&xit Vextrell"
        break;
    case End::SigtermWhileMinimisedOntoTheTaskbar:
        ASSERT_TRUE(x11().minimize(main));
        ASSERT_TRUE(eventually([&] { return x11().wmState(main) == "Iconic"; })) << x11().wmState(main);
        ASSERT_TRUE(program->stop());
        break;
    }
    expectEnded();
    EXPECT_EQ(Shown(storedBounds()), Shown(normal));
}

// ---- the find box -------------------------------------------------------------------

// The result window after a run of one line per word on HQ-FS1: each word is
// logged on a line of its own, "... HQ-FS1 --- Failed WORD".
class FindBoxE2E : public PlacesE2E {
protected:
    WindowId window(const std::string& title) { return requireWindow(title, program); }
    WindowId runScriptOfWords(const std::vector<std::string>& words) {
        program = &x11().start(vtest::X11Session::binary("vextrell"));
        main = window(kMain);
        EXPECT_TRUE(x11().key(main, "alt+f"));
        EXPECT_TRUE(x11().key(main, "c"));
        const WindowId chooser = window("Select Servers to Execute on");
        EXPECT_TRUE(x11().click(chooser, 40, 30));
        QThread::msleep(600); // a fresh keyboard search
        EXPECT_TRUE(x11().type(chooser, "HQ-FS1"));
        EXPECT_TRUE(x11().click(chooser, 172, 44)); // ">"
        EXPECT_TRUE(x11().click(chooser, 138, 232)); // OK
        const WindowId script = window("Vextrell Script");
        for (const std::string& word : words) {
            EXPECT_TRUE(x11().type(script, "LOAD*" + word));
            EXPECT_TRUE(x11().key(script, "Return"));
        }
        EXPECT_TRUE(x11().key(script, "alt+r"));
        return window("Vextrell Result : Done");
    }
    // Where the selected text shows in the log, as a person sees it: the
    // bounding box of the selection's colour in the log's part of the screen,
    // leaving out what the find box covers; nullopt when none of it shows.
    std::optional<QRect> shownSelection(WindowId result, const QRect& findBox) {
        const auto r = vtest::FrameOf(x11(), result);
        if (!r) return std::nullopt;
        const std::string png = locations().root() + "/screen.png";
        if (!x11().screenshot(png)) return std::nullopt;
        const QImage screen(QString::fromStdString(png));
        // Below the tool bar, inside the scroll bars.
        const QRect log = r->client.adjusted(2, 30, -20, -20);
        const QRgb selection = QColor(0x30, 0x8c, 0xc6).rgb(); // the style's highlight
        QRect found;
        int pixels = 0;
        for (int y = log.top(); y <= log.bottom(); ++y)
            for (int x = log.left(); x <= log.right(); ++x)
                if (!findBox.contains(x, y) && screen.pixel(x, y) == selection) {
                    found |= QRect(x, y, 1, 1);
                    ++pixels;
                }
        // A word's worth, a whole line high: not the odd pixel of a frame,
        // nor the edge of a match that the box covers but for a row.
        if (pixels < 60 || found.height() < 8) return std::nullopt;
        return found;
    }
    // The find box's frame, once it shows and clears the selected text, which
    // stands lower than `below`; the selection's place then.
    struct Seen {
        std::optional<Frame> box;
        std::optional<QRect> selection;
    };
    Seen waitClearOfTheSelection(WindowId result, WindowId find, int below) {
        Seen seen;
        eventually([&] {
            seen.box = vtest::FrameOf(x11(), find);
            if (!seen.box) return false;
            seen.selection = shownSelection(result, seen.box->outer);
            return seen.selection && seen.selection->top() > below && !seen.box->outer.intersects(*seen.selection);
        }, 10000ms);
        return seen;
    }
};

std::string Describe(const std::optional<QRect>& r) { return Shown(r); }

TEST_F(FindBoxE2E, KeepsOffEachMatchFindNextSelectsAndOffTheSelectionWhenItOpens) {
    const std::vector<std::string> words = {"ALPHA", "BRAVO", "CHARLIE", "DELTA", "ECHO",  "FOXTROT", "GOLF",
                                            "HOTEL", "INDIA", "JULIET",  "KILO",  "LIMA", "MIKE",    "NOVEMBER"};
    const WindowId result = runScriptOfWords(words);
    ASSERT_TRUE(x11().key(result, "ctrl+f"));
    const WindowId find = window("Find");
    ASSERT_TRUE(x11().type(find, "failed"));
    // Each Find Next selects the next line's "Failed", down the log and under
    // the place the box opened at: the box keeps off each one.
    int last = -1;
    std::optional<Frame> box;
    for (std::size_t line = 0; line < 10; ++line) {
        SCOPED_TRACE("match on line " + std::to_string(line + 1));
        ASSERT_TRUE(x11().key(find, "Return"));
        const Seen seen = waitClearOfTheSelection(result, find, last);
        ASSERT_TRUE(seen.box && seen.selection && seen.selection->top() > last &&
                    !seen.box->outer.intersects(*seen.selection))
            << "the find box, " << vtest::Describe(seen.box) << ", hides the match; it shows at "
            << Describe(seen.selection);
        last = seen.selection->top();
        box = seen.box;
    }

    // Closed, the first match selected again (F3 with the box closed), and
    // opened where it was, over that match: it opens clear of it.
    ASSERT_TRUE(x11().key(find, "Escape"));
    ASSERT_TRUE(eventually([&] { return x11().findWindows("Find").empty(); }));
    ASSERT_TRUE(x11().key(result, "ctrl+Home"));
    ASSERT_TRUE(x11().key(result, "F3"));
    std::optional<QRect> first;
    ASSERT_TRUE(eventually([&] { return (first = shownSelection(result, QRect())) && first->top() < last; }))
        << "F3 did not select the first match: " << Describe(first);
    ASSERT_TRUE(box->outer.intersects(*first)) << "the box's last place, " << vtest::Describe(box)
                                               << ", is not over the first match at " << Describe(first);
    ASSERT_TRUE(x11().key(result, "ctrl+f"));
    const Seen reopened = waitClearOfTheSelection(result, window("Find"), -1);
    EXPECT_TRUE(reopened.box && reopened.selection && !reopened.box->outer.intersects(*reopened.selection))
        << "the reopened find box, " << vtest::Describe(reopened.box) << ", hides the selection at "
        << Describe(reopened.selection);
}

INSTANTIATE_TEST_SUITE_P(, PlacesOnEveryHost, ::testing::Values(TrayHost::Trayer, TrayHost::Xfce),
                         [](const auto& info) { return vtest::trayHostName(info.param); });

INSTANTIATE_TEST_SUITE_P(
    , MaximisedAtTheEnd,
    ::testing::Values(MaximisedCase{TrayHost::Trayer, End::FileExit},
                      MaximisedCase{TrayHost::Trayer, End::FromTheTrayAfterAMinimise},
                      MaximisedCase{TrayHost::Trayer, End::SigtermWhileMinimisedOntoTheTaskbar},
                      MaximisedCase{TrayHost::Xfce, End::FileExit},
                      MaximisedCase{TrayHost::Xfce, End::FromTheTrayAfterAMinimise},
                      MaximisedCase{TrayHost::Xfce, End::SigtermWhileMinimisedOntoTheTaskbar}),
    [](const auto& info) { return Name(info.param); });

} // namespace
