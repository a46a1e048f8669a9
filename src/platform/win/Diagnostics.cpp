#include "platform/win/Diagnostics.h"

#include <cstdio>

namespace win {
namespace {

std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

} // namespace

void ReportFileProblem(const FileProblem& problem) {
    if (problem.file.empty()) return;
    // One write, so that the line stays whole beside other writers' lines.
    const std::string line = "vextrell: " + oneLine(problem.file) + ": " + oneLine(problem.reason) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

} // namespace win
