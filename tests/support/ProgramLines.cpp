/*
 * Captures standard error through GoogleTest while the work runs, then keeps the lines that start
 * with the program's prefix, in their order.
 */
#include "support/ProgramLines.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vtest {

std::vector<std::string> ProgramLinesOf(const std::function<void()>& work) {
    ::testing::internal::CaptureStderr();
    work();
    std::istringstream all(::testing::internal::GetCapturedStderr());
    std::vector<std::string> lines;
    for (std::string line; std::getline(all, line);)
        if (line.rfind("vextrell: ", 0) == 0) lines.push_back(line);
    return lines;
}

} // namespace vtest
