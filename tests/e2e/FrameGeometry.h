#pragma once
// Where a window stands on the screen as a person's tools see it: its client
// area (xwininfo), the frame the window manager drew around it
// (_NET_FRAME_EXTENTS) and the work area the panels leave (_NET_WORKAREA);
// and a few things a person does to a window with the mouse (a double click on
// its title bar, a right click on the tray icon and a choice in its menu).

#include "X11Session.h"

#include <QRect>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vtest {

// The numbers after the " = " of an xprop line ("NAME(CARDINAL) = 1, 1, 20, 5").
inline std::vector<int> PropertyNumbers(const std::string& line) {
    std::vector<int> numbers;
    const auto eq = line.find(" = ");
    if (eq == std::string::npos) return numbers;
    std::istringstream list(line.substr(eq + 3));
    for (std::string item; std::getline(list, item, ',');) {
        try {
            numbers.push_back(std::stoi(item));
        } catch (...) {
            return {};
        }
    }
    return numbers;
}

struct Frame {
    QRect client;   // the window itself, root coordinates
    QRect outer;    // with the window manager's frame
    int titleBar = 0; // the frame's top edge
};

// nullopt while the window is not mapped or not framed yet.
inline std::optional<Frame> FrameOf(const X11Session& x11, WindowId window) {
    const auto info = x11.run("xwininfo", {"-id", std::to_string(window)});
    if (!info.finished || info.code != 0 || info.out.find("IsViewable") == std::string::npos) return std::nullopt;
    const auto number = [&](const std::string& label) -> std::optional<int> {
        const auto at = info.out.find(label);
        if (at == std::string::npos) return std::nullopt;
        return std::stoi(info.out.substr(at + label.size()));
    };
    const auto x = number("Absolute upper-left X:"), y = number("Absolute upper-left Y:");
    const auto w = number("Width:"), h = number("Height:");
    const std::vector<int> extents = PropertyNumbers(x11.property(window, "_NET_FRAME_EXTENTS"));
    if (!x || !y || !w || !h || extents.size() != 4) return std::nullopt;
    Frame f;
    f.client = QRect(*x, *y, *w, *h);
    // left, right, top, bottom
    f.outer = f.client.adjusted(-extents[0], -extents[2], extents[1], extents[3]);
    f.titleBar = extents[2];
    return f;
}

// The first desktop's work area; an empty rectangle when it is not set.
inline QRect WorkArea(const X11Session& x11) {
    const std::vector<int> area = PropertyNumbers(x11.property(0, "_NET_WORKAREA"));
    return area.size() >= 4 ? QRect(area[0], area[1], area[2], area[3]) : QRect();
}

// Whether the whole title bar (the frame's top rows, across its width) lies on the work area.
inline bool TitleBarOn(const Frame& f, const QRect& area) {
    return area.contains(QRect(f.outer.topLeft(), QSize(f.outer.width(), f.titleBar)));
}

inline std::string Describe(const std::optional<Frame>& f) {
    if (!f) return "not framed";
    const QRect& r = f->outer;
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + " at (" + std::to_string(r.x()) + ", " +
           std::to_string(r.y()) + "), title bar " + std::to_string(f->titleBar);
}

// A double click on the middle of the window's title bar (the window
// manager maximises the window, or restores it).
inline ::testing::AssertionResult DoubleClickTitleBar(X11Session& x11, WindowId window) {
    const auto f = FrameOf(x11, window);
    if (!f) return ::testing::AssertionFailure() << "the window is not framed";
    const QPoint at(f->outer.center().x(), f->outer.top() + f->titleBar / 2);
    if (auto moved = x11.xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y())}); !moved) return moved;
    return x11.xdotool({"click", "--repeat", "2", "--delay", "100", "1"});
}

// A right click on the program's tray icon, then a click on one item of its
// menu of two items (0: "View", 1: "Exit Vextrell"), as a person makes them.
inline ::testing::AssertionResult ChooseFromTrayMenu(X11Session& x11, int item) {
    const auto icon = x11.trayIconCentre();
    if (!icon) return ::testing::AssertionFailure() << "no Vextrell icon in the tray";
    if (auto moved = x11.xdotool({"mousemove", std::to_string(icon->x), std::to_string(icon->y)}); !moved) return moved;
    std::vector<X11Session::Shown> menus;
    for (int attempt = 0; attempt < 3 && menus.empty(); ++attempt) {
        if (auto clicked = x11.xdotool({"click", "3"}); !clicked) return clicked;
        eventually([&] { return !(menus = x11.shownMenus()).empty(); }, Millis(3000));
    }
    if (menus.empty()) return ::testing::AssertionFailure() << "a right click on the icon opened no menu";
    const X11Session::Shown& menu = menus.front();
    const int x = menu.x + menu.width / 2, y = menu.y + menu.height * (2 * item + 1) / 4;
    if (auto moved = x11.xdotool({"mousemove", std::to_string(x), std::to_string(y)}); !moved) return moved;
    // A menu takes clicks once it has the pointer, which a busy machine may
    // take a while to give it: a click it did not take leaves it open.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (auto clicked = x11.xdotool({"click", "1"}); !clicked) return clicked;
        if (eventually([&] { return x11.shownMenus().empty(); }, Millis(2000))) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the tray menu stayed open";
}

} // namespace vtest
