#pragma once
// How a form answers a help request (F1, its Help button, a menu item's help):
// the form's help hook (its FormHelp handler) sees the request first and lets
// it through by setting callHelp; only then does the request reach the help
// engine, through the application's help (HelpCommand: the application's
// help file and the main form's window) or, for a form that names them
// itself, WinHelp with that form's own window and help file.

#include "platform/win/WinTypes.h"

#include <functional>

namespace vcl {

// The property that carries a control's or a menu item's help topic (its help
// context), an int; 0 or none for no topic of its own.
inline constexpr const char* kHelpContextProperty = "helpContext";

// A form's help hook: returns whether it handled the request, and sets
// callHelp to let the request go on to the help engine.
using THelpHook = std::function<bool(win::UINT command, win::DWORD data, bool& callHelp)>;

// Where a form's help requests go once its hook lets them through: with a
// help file, WinHelp with `window` and that file; without one (the default),
// the application's help.
struct THelpTarget {
    win::HWND window = 0;
    const char* file = nullptr;
};

// One help request of a form. Without a hook every request goes through.
// False when the hook held the request back, when there is no application
// object to ask, and when the help engine refused it.
bool FormHelpRequest(const THelpHook& hook, win::UINT command, win::DWORD data, const THelpTarget& target = {});

} // namespace vcl
