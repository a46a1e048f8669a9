#pragma once
// One state of a top-level window in the window manager's _NET_WM_STATE (the
// taskbar entry, the layer above normal windows), set without Qt's window
// flags: changing those makes Qt's X11 platform make a new native window at
// the window's next showing, which drops every state set on the old one.

#include <cstdint>

class QWidget;

namespace win {

// The X server's atom of that name on the program's display; 0 (None) where
// there is none, or no X11 display.
std::uint32_t X11Atom(const char* name);

// Sets or clears `state` (an atom name such as "_NET_WM_STATE_ABOVE") on the
// window's native window. Before the window is mapped the property is the
// program's to edit (Qt merges its own states into it when it maps the window);
// once mapped, the window manager owns it and is asked by a client message.
// False where there is nothing to set it on: another platform than X11, or a
// window without its native window yet.
bool SetNetWmState(QWidget* window, const char* state, bool on);

} // namespace win
