#pragma once
// A recorded help request in failure messages by its fields, found by
// argument lookup wherever GoogleTest prints one or a list of them.

#include "platform/win/WinHelp.h"
#include "support/Printers.h"

#include <ostream>

namespace win {

inline void PrintTo(const HelpCall& c, std::ostream* os) {
    vtest::PrintFields(os)("window", c.window)("file", c.file)("command", c.command)("data", c.data);
}

} // namespace win
