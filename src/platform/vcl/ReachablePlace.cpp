#include "platform/vcl/ReachablePlace.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace vcl {
namespace {

// Edges are worked out wide: a stored place may be anywhere a 32-bit value
// reaches, and its far edge further still.
struct Span {
    std::int64_t start, length;
    std::int64_t end() const { return start + length; }
};

struct Box {
    Span x, y;
    explicit Box(const QRect& r) : x{r.left(), r.width()}, y{r.top(), r.height()} {}
    Box(Span x, Span y) : x(x), y(y) {}
    bool contains(std::int64_t px, std::int64_t py) const {
        return px >= x.start && px < x.end() && py >= y.start && py < y.end();
    }
};

// Whether the boxes together cover all of `area`: every cell of the grid
// their edges cut `area` into lies inside one of them.
bool Covered(const Box& area, const std::vector<Box>& boxes) {
    std::vector<std::int64_t> xs = {area.x.start, area.x.end()};
    std::vector<std::int64_t> ys = {area.y.start, area.y.end()};
    for (const Box& b : boxes) {
        for (std::int64_t x : {b.x.start, b.x.end()})
            if (x > area.x.start && x < area.x.end()) xs.push_back(x);
        for (std::int64_t y : {b.y.start, b.y.end()})
            if (y > area.y.start && y < area.y.end()) ys.push_back(y);
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
        if (xs[i] == xs[i + 1]) continue;
        for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
            if (ys[j] == ys[j + 1]) continue;
            if (std::none_of(boxes.begin(), boxes.end(), [&](const Box& b) { return b.contains(xs[i], ys[j]); }))
                return false;
        }
    }
    return true;
}

// `s` moved just far enough to lie in `room`; its start stays in the room
// where it is longer.
std::int64_t Within(const Span& s, const Span& room) {
    return std::max(room.start, std::min(s.start, room.end() - s.length));
}

} // namespace

QPoint ReachablePlace(QPoint topLeft, QSize outerSize, int titleBar, const std::vector<QRect>& workAreas) {
    const Box bar(Span{topLeft.x(), std::max(outerSize.width(), 1)}, Span{topLeft.y(), std::max(titleBar, 1)});
    std::vector<Box> areas;
    for (const QRect& a : workAreas)
        if (!a.isEmpty()) areas.emplace_back(a);
    if (areas.empty() || Covered(bar, areas)) return topLeft;
    std::optional<QPoint> best;
    std::int64_t shortest = 0;
    for (const Box& a : areas) {
        const std::int64_t x = Within(bar.x, a.x), y = Within(bar.y, a.y);
        const std::int64_t dx = x - bar.x.start, dy = y - bar.y.start;
        const std::int64_t moved = dx * dx + dy * dy;
        if (!best || moved < shortest) {
            // Inside a work area, so within a screen's coordinates.
            best = QPoint(static_cast<int>(x), static_cast<int>(y));
            shortest = moved;
        }
    }
    return *best;
}

std::vector<QRect> ScreenWorkAreas() {
    std::vector<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens()) areas.push_back(screen->availableGeometry());
    return areas;
}

} // namespace vcl
