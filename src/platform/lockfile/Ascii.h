#pragma once
// The one case fold of the names the stores and the client calls compare:
// ASCII letters only, every other byte as it is, whatever the locale. Key,
// value, server, volume and file names compare this way on the systems the
// program stands in for; a locale's fold could make two names one that the
// files keep apart, or fold a byte of a UTF-8 sequence.

#include <cstddef>
#include <string>
#include <string_view>

namespace lockfile {

constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string LowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = LowerAscii(c);
    return out;
}

inline std::string UpperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = UpperAscii(c);
    return out;
}

constexpr bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

} // namespace lockfile
