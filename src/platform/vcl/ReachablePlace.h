#pragma once
// Where a window stored at a place the screens no longer show (a monitor that
// is gone, a smaller screen) can be reached again. A window the user can get
// hold of by its title bar can be moved anywhere, so that is what counts: the
// whole title bar on the screens' work areas (what panels leave free). A
// place where it is stays exactly as stored; any other is moved only as far
// as it takes to bring the whole title bar onto the nearest screen's work
// area, the window's size kept.

#include <QPoint>
#include <QRect>
#include <QSize>

#include <vector>

namespace vcl {

// `topLeft` and `outerSize` are the window's frame rectangle (any 32-bit place),
// `titleBar` the height of its title bar (the frame's top edge: the frame
// rectangle's top rows, across its whole width). Where no work area is given
// the place stays.
//
// The nearest screen is the one whose work area the title bar reaches by the
// shortest move. A window wider than that area keeps its left edge (where the
// title bar starts, with the window's menu) on it.
QPoint ReachablePlace(QPoint topLeft, QSize outerSize, int titleBar, const std::vector<QRect>& workAreas);

// The work area of every screen of the display, now.
std::vector<QRect> ScreenWorkAreas();

} // namespace vcl
