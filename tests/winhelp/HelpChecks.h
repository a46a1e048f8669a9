#pragma once
// What a reader of the help must never meet: a context number standing as a
// word of the text, where a title belongs.

#include "platform/win/WinHelp.h"

#include <cctype>
#include <string>
#include <vector>

namespace vtest {

// The context numbers of `file` that stand alone in `line`: a run of digits
// with no letter or digit on either side ("2", "(topic 6)", "- 25 Choosing"),
// not a digit inside a word such as "F1".
inline std::vector<win::DWORD> BareContextNumbers(const std::string& line, const win::HelpFile& file) {
    const auto wordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    std::vector<win::DWORD> found;
    for (std::size_t i = 0; i < line.size();) {
        if (!std::isdigit(static_cast<unsigned char>(line[i])) || (i > 0 && wordChar(line[i - 1]))) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) ++end;
        const std::string digits = line.substr(i, end - i);
        if ((end == line.size() || !wordChar(line[end])) && digits.size() <= 10) {
            const unsigned long long value = std::stoull(digits);
            if (value <= 0xFFFFFFFFull && file.topics.count(static_cast<win::DWORD>(value)))
                found.push_back(static_cast<win::DWORD>(value));
        }
        i = end;
    }
    return found;
}

} // namespace vtest
