/*
 * Passes a help request through an optional hook, then picks its help call.
 */
#include "platform/vcl/FormHelp.h"

#include "platform/vcl/Forms.h"
#include "platform/win/WinHelp.h"

namespace vcl {

bool FormHelpRequest(const THelpHook& hook, win::UINT command, win::DWORD data, const THelpTarget& target) {
    bool callHelp = !hook;
    // callHelp is false here, so a hook that leaves it alone stops the request, whatever it
    // returns.
    if (hook) hook(command, data, callHelp);
    if (!callHelp) return false;
    if (target.file) return win::WinHelp(target.window, target.file, command, data) != win::FALSE;
    return Application && Application->HelpCommand(command, data);
}

} // namespace vcl
