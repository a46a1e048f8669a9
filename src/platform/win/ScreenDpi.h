#pragma once
// The screen's logical resolution, what GetDeviceCaps(LOGPIXELSY) of the
// screen gives: the pixels of one logical inch, with which text sizes in
// points become pixels (the desktop's "font size" setting). Windows designed
// at 96 of them grow by ScreenLogPixels() / 96 on a screen set larger.

#include <QSize>

class QWidget;

namespace win {

// The resolution windows are designed at.
inline constexpr int kDesignLogPixels = 96;

// MulDiv: number * numerator / denominator, rounded to the nearest integer
// (halves away from zero); -1 for a zero denominator.
constexpr int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    long long product = static_cast<long long>(number) * numerator;
    long long divisor = denominator;
    if (divisor < 0) {
        product = -product;
        divisor = -divisor;
    }
    const long long half = divisor / 2;
    return static_cast<int>(product >= 0 ? (product + half) / divisor : -((-product + half) / divisor));
}

// The primary screen's logical pixels per inch, as Qt converts text sizes
// with them (QScreen::logicalDotsPerInchY, rounded); 96 without a screen.
// Where Qt scales whole windows itself (its high-DPI scaling), a window's
// pixels are already larger and this stays at 96, so nothing grows twice.
int ScreenLogPixels();

// A length of a window designed at 96 pixels per inch, at the screen's
// resolution.
int ScaledToScreen(int designed);
QSize ScaledToScreen(QSize designed);

// A window's size (`frame` being what its frame adds) no larger than the
// available area of the screen it is on, frame included.
QSize FittedToScreen(const QWidget* window, QSize size, QSize frame);

} // namespace win
