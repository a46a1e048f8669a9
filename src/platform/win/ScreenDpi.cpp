/*
 * Scales 96-pixel designs by the primary screen's resolution, read afresh on each call, and caps
 * window sizes to the available area.
 */
#include "platform/win/ScreenDpi.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace win {

int ScreenLogPixels() {
    const QScreen* screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    if (!screen) return kDesignLogPixels;
    const int dpi = static_cast<int>(std::lround(screen->logicalDotsPerInchY()));
    return dpi > 0 ? dpi : kDesignLogPixels;
}

// At 120 pixels per inch, 50 gives 62.5, rounded to 63.
int ScaledToScreen(int designed) { return MulDiv(designed, ScreenLogPixels(), kDesignLogPixels); }

QSize ScaledToScreen(QSize designed) { return QSize(ScaledToScreen(designed.width()), ScaledToScreen(designed.height())); }

QSize FittedToScreen(const QWidget* window, QSize size, QSize frame) {
    const QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return size;
    // Negative frame measures count as zero and cannot enlarge the room.
    const QSize room = screen->availableGeometry().size() - frame.expandedTo(QSize(0, 0));
    // The cap stays at least 1 by 1, even when the frame outgrows the area.
    return size.boundedTo(room.expandedTo(QSize(1, 1)));
}

} // namespace win
