#pragma once
// ReplaceText: the component pack's case-blind replace, with its exact scanning
// rule. The scan makes exactly one step per character of the text on entry, and
// after a replacement the next step starts one character after the start of the
// inserted text. For a replacement as long as the text it replaces (every use
// in this program) that replaces every occurrence left to right; for longer or
// shorter replacements it gives the component's own, odd but relied-on results.

#include <string>
#include <string_view>

namespace nwlib {

std::string ReplaceText(std::string_view S, std::string_view Old, std::string_view New);

} // namespace nwlib
