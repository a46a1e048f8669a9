#include "platform/nwlib/ReplaceText.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// The routine's steps written out literally, delete and insert included, with
// 1-based positions as the routine counts them. The fast implementation must
// agree with this on every input.
std::string literalReplaceText(std::string S, std::string Old, const std::string& New) {
    auto up = [](std::string s) {
        for (char& c : s)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return s;
    };
    Old = up(Old);
    const std::size_t L = Old.size();
    const std::size_t N = S.size();
    for (std::size_t p = 1; p <= N; ++p) {
        const std::string piece = p <= S.size() ? S.substr(p - 1, L) : std::string();
        if (up(piece) == Old) {
            S.erase(p - 1, L);
            S.insert(std::min(p - 1, S.size()), New);
        }
    }
    return S;
}

struct Case {
    const char* s;
    const char* old;
    const char* repl;
    const char* expected;
};

const Case kCases[] = {
    // The two uses in the program.
    {"Failed;try again", ";", "\n", "Failed\ntry again"},
    {";;", ";", "\n", "\n\n"},
    {"SYS:DATA:OLD", ":", "\\", "SYS\\DATA\\OLD"},
    {"sys:data", ":", "\\", "sys\\data"},
    // Case is ignored in the text and in Old, and New goes in as given.
    {"abcABC", "b", "x", "axcAxC"},
    {"abcABC", "B", "x", "axcAxC"},
    // Equal lengths: a match may start inside an earlier replacement.
    {"aaa", "aa", "ba", "bba"},
    // A longer New is compared again, and only N steps are made.
    {"aa", "a", "aa", "aaaa"},
    {"ab", "b", "bb", "abb"},
    // A shorter New: of two adjacent occurrences only the first goes.
    {"xxyy", "x", "", "xyy"},
    {"abab", "ab", "", "ab"},
    {"abab", "ab", "c", "cc"},
    // Empty Old inserts New before each of the first N characters.
    {"abc", "", "-", "---abc"},
    {"", ";", "\n", ""},
    {"no match", "z", "y", "no match"},
};

TEST(ReplaceText, KnownCases) {
    for (const auto& c : kCases) {
        EXPECT_EQ(nwlib::ReplaceText(c.s, c.old, c.repl), c.expected)
            << "ReplaceText(\"" << c.s << "\", \"" << c.old << "\", \"" << c.repl << "\")";
        EXPECT_EQ(literalReplaceText(c.s, c.old, c.repl), c.expected) << "reference disagrees on " << c.s;
    }
}

TEST(ReplaceText, AgreesWithTheLiteralStepsOnRandomInputs) {
    std::mt19937 rng(2026);
    const std::string alphabet = "aAbB;:\\ \nz";
    auto randomText = [&](std::size_t maxLen) {
        std::string s(rng() % (maxLen + 1), ' ');
        for (char& c : s) c = alphabet[rng() % alphabet.size()];
        return s;
    };
    for (int round = 0; round < 20000; ++round) {
        const std::string s = randomText(24);
        const std::string old = randomText(3);
        const std::string repl = randomText(3);
        ASSERT_EQ(nwlib::ReplaceText(s, old, repl), literalReplaceText(s, old, repl))
            << "S=[" << s << "] Old=[" << old << "] New=[" << repl << "]";
    }
}

// Positions are not limited to 16 bits: a text longer than 65,535 characters is
// scanned to its end.
TEST(ReplaceText, ScansPastSixtyFiveThousandCharacters) {
    std::string s(70000, 'a');
    s[69999] = ';';
    s[100] = ';';
    const std::string out = nwlib::ReplaceText(s, ";", "\n");
    EXPECT_EQ(out[100], '\n');
    EXPECT_EQ(out[69999], '\n');
    std::string longer(70000, 'x');
    longer.back() = ':';
    EXPECT_EQ(nwlib::ReplaceText(longer, ":", "").size(), 69999u);
}

} // namespace
