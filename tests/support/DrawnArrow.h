#pragma once
// Which way an arrow drawn as text (">", ">>", "<", "<<") points, read from
// the pixels of the button it is drawn on: the open end of a ">" is tall, its
// tip is a point. Only dark pixels count (the text, not the button's face or
// frame).

#include <QImage>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vtest {

// +1 right, -1 left, 0 when no such shape is drawn.
inline int DrawnArrow(const QImage& image) {
    std::vector<int> top(static_cast<std::size_t>(image.width()), image.height());
    std::vector<int> bottom(static_cast<std::size_t>(image.width()), -1);
    int first = image.width(), last = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 100) {
                const auto column = static_cast<std::size_t>(x);
                top[column] = std::min(top[column], y);
                bottom[column] = std::max(bottom[column], y);
                first = std::min(first, x);
                last = std::max(last, x);
            }
    if (last < first) return 0;
    // The ink's height over its first and its last quarter.
    const int quarter = std::max(1, (last - first + 1) / 4);
    const auto height = [&](int from, int to) {
        int high = image.height(), low = -1;
        for (int x = from; x <= to; ++x) {
            high = std::min(high, top[static_cast<std::size_t>(x)]);
            low = std::max(low, bottom[static_cast<std::size_t>(x)]);
        }
        return low - high;
    };
    const int left = height(first, first + quarter - 1), right = height(last - quarter + 1, last);
    return left > right ? 1 : left < right ? -1 : 0;
}

} // namespace vtest
