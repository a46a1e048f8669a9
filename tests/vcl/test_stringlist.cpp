/*
 * Checks how a TStringList becomes comma-separated text and is read back, and how it keeps its
 * items in order with a number beside each. listOf and itemsOf convert between the list and a
 * plain vector, so whole lists can be compared at once. One table is run in both directions, a
 * second holds texts that are only read, and a random test with a fixed seed mixes separators,
 * quotes and control characters. A trailing empty item after other items does not survive the
 * round trip; it has a test of its own and is kept out of the random lists.
 */
#include "platform/vcl/StringList.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <random>

using vcl::TStringList;
using Items = std::vector<std::string>;

namespace {

TStringList listOf(const Items& items) {
    TStringList list;
    for (const auto& s : items) list.Add(s);
    return list;
}

Items itemsOf(const TStringList& list) {
    Items out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list.Strings(i));
    return out;
}

struct CommaCase {
    const char* name;
    Items items;
    std::string text;
};

void PrintTo(const CommaCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("items", c.items)("text", c.text);
}

// Cases that hold in both directions: the list writes as the text, and the
// text reads back as the list.
const CommaCase kBothWays[] = {
    {"empty list", {}, ""},
    {"two plain names", {"FS1", "FS2"}, "FS1,FS2"},
    {"blank inside a name is quoted", {"MY SERVER", "FS2"}, "\"MY SERVER\",FS2"},
    {"comma inside a name is quoted", {"A,B"}, "\"A,B\""},
    {"quote inside a name is doubled", {"say \"hi\""}, "\"say \"\"hi\"\"\""},
    {"control character is quoted", {"a\tb"}, "\"a\tb\""},
    {"one empty item", {""}, "\"\""},
    {"empty item in the middle", {"A", "", "B"}, "A,,B"},
    {"leading empty item", {"", "A"}, ",A"},
    {"high bytes are not quoted", {"K\xd8" "BENHAVN"}, "K\xd8" "BENHAVN"},
    {"code 127 is not quoted", {"A\x7f"}, "A\x7f"},
};

// Runs the table above. An item is quoted when it holds a blank, a comma, a quote or a control
// character. A lone empty item is written as two quotes, because an empty text already stands for
// an empty list.
class CommaTextBothWays : public ::testing::TestWithParam<CommaCase> {};

TEST_P(CommaTextBothWays, WritesAndReads) {
    const auto& c = GetParam();
    EXPECT_EQ(listOf(c.items).CommaText(), c.text);
    TStringList back;
    // An item left from before shows that SetCommaText replaces the contents and does not append,
    // even when the new text is empty.
    back.Add("stale");
    back.SetCommaText(c.text);
    EXPECT_EQ(itemsOf(back), c.items);
}

INSTANTIATE_TEST_SUITE_P(Table, CommaTextBothWays, ::testing::ValuesIn(kBothWays),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

struct ReadCase {
    const char* text;
    Items items;
};

// Texts that only read one way: what a hand-edited value or another program
// may have stored.
const ReadCase kReadOnly[] = {
    {"MY SERVER", {"MY", "SERVER"}},            // an unquoted blank splits
    {"A,", {"A"}},                              // a trailing comma adds nothing
    {"A,,", {"A", ""}},                         // the second comma gives an empty item
    {"  \t A , B ", {"A", "B"}},                // blanks around items are skipped
    {"A, ,B", {"A", "", "B"}},                  // a blank between commas is an empty item
    {"\"A B\"C", {"A B", "C"}},                 // text after a closing quote starts a new item
    {"\"unterminated, still", {"unterminated, still"}},
    {"A\nB", {"A", "B"}},                       // line feeds separate like blanks
    {"\"\"\"\"", {"\""}},
    {"", {}},
    {"   ", {}},
    {",", {""}},
};

TEST(CommaText, ReadsHandWrittenForms) {
    for (const auto& c : kReadOnly) {
        TStringList list;
        // Traced for "A,,": A is read, the first comma leads on to an item that is empty because
        // the second comma follows at once, and the second comma ends the text and adds nothing.
        // The result is A and one empty item.
        list.SetCommaText(c.text);
        EXPECT_EQ(itemsOf(list), c.items) << "text: [" << c.text << "]";
    }
}

TEST(CommaText, ZeroByteEndsTheText) {
    TStringList list;
    // The explicit length carries the zero byte and the text behind it into the call, so the cut
    // at "A,B" is made by the reader and not by the literal.
    list.SetCommaText(std::string("A,B\0C,D", 7));
    EXPECT_EQ(itemsOf(list), (Items{"A", "B"}));
}

TEST(CommaText, TrailingEmptyItemIsTheOneLossOnARoundTrip) {
    EXPECT_EQ(listOf({"A", ""}).CommaText(), "A,");
    TStringList back;
    back.SetCommaText("A,");
    EXPECT_EQ(itemsOf(back), (Items{"A"}));
}

TEST(CommaText, RandomListsRoundTrip) {
    std::mt19937 rng(12345);
    // Holds the characters on both sides of the quoting rule. The zero byte is left out because it
    // ends the text when it is read.
    const std::string alphabet = "AZaz09 ,\"\t\x01\x1f\x7f\xff-_.";
    for (int round = 0; round < 5000; ++round) {
        // Zero to five items of zero to five characters, so empty lists and empty items come up
        // often.
        Items items(rng() % 6);
        for (auto& s : items) {
            const std::size_t len = rng() % 6;
            for (std::size_t k = 0; k < len; ++k) s += alphabet[rng() % alphabet.size()];
        }
        // A single empty item is not excluded: it is written as two quotes and reads back.
        const bool trailingEmpty = items.size() > 1 && items.back().empty();
        if (trailingEmpty) items.back() = "X";
        TStringList back;
        back.SetCommaText(listOf(items).CommaText());
        ASSERT_EQ(itemsOf(back), items) << "comma text: " << listOf(items).CommaText();
    }
}

TEST(StringList, KeepsOrderDuplicatesAndValues) {
    TStringList list;
    list.Add("FS2", 7);
    list.Add("FS1", -1);
    list.Add("FS2", 9);
    // Inserting moves the later items and their numbers along together: the list is now FS2/7,
    // FS0/3, FS1/-1, FS2/9.
    list.Insert(1, "FS0", 3);
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(itemsOf(list), (Items{"FS2", "FS0", "FS1", "FS2"}));
    EXPECT_EQ(list.Objects(3), 9);
    // With duplicates the first match counts. Once that one is deleted below, the search finds the
    // other, which has moved from index 3 to 2.
    EXPECT_EQ(list.IndexOf("FS2"), 0);
    EXPECT_EQ(list.IndexOf("fs2"), -1); // names match exactly, case included
    list.Delete(0);
    EXPECT_EQ(list.IndexOf("FS2"), 2);
    EXPECT_EQ(list.Objects(0), 3);
    // Three items are left, so index 3 is one past the end and must throw.
    EXPECT_THROW(list.Delete(3), std::out_of_range);
    TStringList copy;
    // The numbers are copied with the names: after two rounds of three items, index 5 is the
    // second FS2 with its 9.
    copy.AddStrings(list);
    copy.AddStrings(list);
    EXPECT_EQ(copy.Count(), 6);
    EXPECT_EQ(copy.Objects(5), 9);
}

TEST(StringList, CommaTextReadDropsValues) {
    TStringList list;
    list.Add("A", 5);
    list.SetCommaText("B,C");
    // Items read from text start with 0; the 5 that belonged to the old first item must not pass
    // to the new one.
    EXPECT_EQ(list.Objects(0), 0);
    EXPECT_EQ(list.Count(), 2);
}

} // namespace
