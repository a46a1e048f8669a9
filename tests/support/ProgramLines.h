#pragma once
// What code under test tells the session's log: the lines it writes to
// standard error while `work` runs that begin with "vextrell: ". Qt's own
// warnings (the offscreen platform has a few) are left out.

#include <functional>
#include <string>
#include <vector>

namespace vtest {

std::vector<std::string> ProgramLinesOf(const std::function<void()>& work);

} // namespace vtest
