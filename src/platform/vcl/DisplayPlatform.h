#pragma once
// Which of Qt's platforms the program draws on, and what that platform cannot
// do for it.
//
// Keeping windows off the taskbar, putting the main window back where it was,
// and the XEmbed notification area are X11 features; Wayland offers none of
// them to clients. So where a Wayland session also offers an X server
// (Xwayland), the program runs on it (xcb) and keeps every behaviour. Where it
// offers Wayland alone, the program runs on Qt's wayland platform: its window
// and its tray icon (a StatusNotifierItem, where the desktop hosts them) still
// show, and one line on standard error says what it cannot do there.

#include <string>

namespace vcl {

// Chooses the platform from the environment, before the QApplication exists:
// xcb when WAYLAND_DISPLAY and a DISPLAY whose X server answers are both
// given, wayland when only WAYLAND_DISPLAY is. A QT_QPA_PLATFORM that the user
// set is left as it is, and so is a session without Wayland.
void ChooseDisplayPlatform();

// Whether the platform in use puts a top-level window where it is moved and
// tells where it is (false on Wayland, where only the compositor knows).
bool PlatformPlacesWindows();

// Whether the X display the program draws on has gone (its server ended: a
// logout from a desktop without a session manager). Qt's xcb platform ends the
// program (exit(1)) as soon as it notices, after saying so in a warning. Asks
// the program's end of the connection only, never the server.
bool DisplayConnectionLost();

// One line naming what the platform in use cannot do for the program, prefixed
// with the program's name; empty where it can do everything. Needs the
// QApplication.
std::string DisplayLimits();

} // namespace vcl
