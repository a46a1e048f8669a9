#pragma once
// The program lives in the tray all day, so it usually ends with the user's
// session: logging off, a shutdown, or a service manager stopping it. Ending
// then without the normal close would lose the day's settings, so these ends
// run the close path instead: a session manager's save request, and SIGTERM,
// SIGHUP and SIGINT.

#include <functional>

namespace vextrell {

// Installs the handlers; `closeMainWindow` runs on the user-interface thread,
// once per request, from the event loop. Call after the application exists.
void InstallSessionEndHandlers(std::function<void()> closeMainWindow);

} // namespace vextrell
