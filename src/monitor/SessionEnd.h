#pragma once
// The program lives in the tray all day, so it usually ends with the user's
// session: logging off, a shutdown, or a service manager stopping it. Ending
// then without the normal close would lose the day's settings, so these ends
// run the close path instead: a session manager's save request, and SIGTERM,
// SIGHUP and SIGINT. A logout from a desktop without a session manager ends
// the X server itself, and Qt then ends the program at once (exit(1)) once it
// notices; the one moment left to the program is the warning Qt gives first,
// and there the close runs without the display.

#include <functional>

namespace vextrell {

// Installs the handlers; `closeMainWindow` runs on the user-interface thread,
// once per request, from the event loop. `closeWithoutDisplay` runs once, on
// the user-interface thread, when a message of Qt's finds the display gone,
// just before Qt ends the program; it must ask nothing of the display. Call
// after the application exists.
void InstallSessionEndHandlers(std::function<void()> closeMainWindow, std::function<void()> closeWithoutDisplay);

} // namespace vextrell
