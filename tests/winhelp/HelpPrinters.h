#pragma once
// Help topics and recorded help requests in failure messages by their fields,
// found by argument lookup wherever GoogleTest prints one, a list or a map of them.

#include "platform/win/WinHelp.h"
#include "support/Printers.h"

#include <ostream>

namespace win {

inline void PrintTo(const HelpTopic& t, std::ostream* os) { vtest::PrintFields(os)("title", t.title)("text", t.text); }

inline void PrintTo(const HelpCall& c, std::ostream* os) {
    vtest::PrintFields(os)("window", c.window)("file", c.file)("command", c.command)("data", c.data);
}

} // namespace win
