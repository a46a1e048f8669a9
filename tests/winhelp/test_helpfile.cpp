// The help-file format: what a good file gives, why a bad one is refused, how a
// topic is laid out and how its cross references read, and that the shipped
// help file answers every topic the program asks for, by titles, not numbers.

#include "platform/win/WinHelp.h"

#include "HelpChecks.h"
#include "HelpPrinters.h"
#include "support/Printers.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace win {
// Readable failure messages: a cross reference as {title -> N}.
void PrintTo(const HelpLine& line, std::ostream* os) {
    *os << (line.example ? "example [" : "[");
    // A span whose target is 0 is plain text and prints in quotes. A non-zero target is the topic
    // a reference leads to, so a title that merely stands in the text can be told from a link.
    for (const HelpSpan& span : line.spans)
        if (span.target) *os << "{" << span.text << " -> " << span.target << "}";
        else *os << '"' << span.text << '"';
    *os << "]";
}
} // namespace win

namespace {

using win::HelpFile;
using win::HelpTopic;
using win::ParseHelpFile;

// One accepted file: its raw bytes and the sections the parser must make of them. The bytes hold
// the line ends and escapes exactly as a file on disk would.
struct GoodCase {
    const char* name;
    std::string bytes;
    HelpTopic contents;
    // Keyed by context number, so the order of the topics in the bytes plays no part in the
    // comparison.
    std::map<win::DWORD, HelpTopic> topics;
};

// Found by argument lookup when a parameter is printed. Without it GoogleTest would fall back to
// dumping the struct's raw memory.
void PrintTo(const GoodCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("bytes", c.bytes)("contents", c.contents)("topics", c.topics);
}

class GoodHelpFile : public ::testing::TestWithParam<GoodCase> {};

// Runs once for each row of the table below and compares the whole parse result, so an extra topic
// fails the test just as a missing one does.
TEST_P(GoodHelpFile, ParsesToTheExpectedSections) {
    const GoodCase& c = GetParam();
    std::string error;
    const std::optional<HelpFile> file = ParseHelpFile(c.bytes, &error);
    // Must be an ASSERT: the lines after it dereference the optional, which is empty when the file
    // was refused. The parser's own reason goes into the message.
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->contents, c.contents);
    EXPECT_EQ(file->topics, c.topics);
}

// In TopicsTrimmedAtBothEndsOnly the blank lines around the text of topic 5 go, while the one
// between its two lines stays, giving "first\n\nsecond". In CommentsBlanksAndCrLf the comment
// between "one" and "two" vanishes without leaving a blank line. BackslashEscapes drops one
// leading backslash per line: the file's "\\share" reads "\share", and an escaped "#" or "["
// starts ordinary text. 4294967295 is the largest number 32 bits hold, and 013 is decimal 13, not
// octal.
INSTANTIATE_TEST_SUITE_P(
    Table, GoodHelpFile,
    ::testing::Values(
        GoodCase{"Minimal", "vextrell-help 1\n[contents] C\ntext\n", {"C", "text"}, {}},
        GoodCase{"CommentsBlanksAndCrLf",
                 "# header\r\n\r\n# more\r\nvextrell-help 1\r\n\r\n[contents] Help\r\none\r\n# dropped\r\ntwo\r\n",
                 {"Help", "one\ntwo"},
                 {}},
        GoodCase{"TopicsTrimmedAtBothEndsOnly",
                 "vextrell-help 1\n[contents] C\n\n[topic 5] File menu\n\n\nfirst\n\nsecond\n\n\n[topic 2] List\nx\n",
                 {"C", ""},
                 {{5, {"File menu", "first\n\nsecond"}}, {2, {"List", "x"}}}},
        GoodCase{"BackslashEscapes",
                 "vextrell-help 1\n[contents] C\n\\# not a comment\n\\[topic 3] not a header\n\\\\share\n",
                 {"C", "# not a comment\n[topic 3] not a header\n\\share"},
                 {}},
        GoodCase{"TitlesTrimmedAndTabsAllowed",
                 "vextrell-help 1\n[contents]\t  Spaced title \t\n[topic\t4294967295]   Last  \nt\n",
                 {"Spaced title", ""},
                 {{4294967295u, {"Last", "t"}}}},
        GoodCase{"NoFinalLineFeed", "vextrell-help 1\n[contents] C\n[topic 7] S\nend", {"C", ""}, {{7, {"S", "end"}}}},
        GoodCase{"LeadingZerosAreTheSameNumber", "vextrell-help 1\n[contents] C\n[topic 013] T\n", {"C", ""},
                 {{13, {"T", ""}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// One refused file. The bytes are a std::string because one row carries a NUL byte and another is
// built at run time.
struct BadCase {
    const char* name;
    std::string bytes;
    const char* reason; // a part of the error text
};

void PrintTo(const BadCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("bytes", c.bytes)("reason", c.reason);
}

class BadHelpFile : public ::testing::TestWithParam<BadCase> {};

// Checks both halves of a refusal: no file comes back, and the error text says why. The reason is
// searched for as a substring, so rows can leave out the wording around it.
TEST_P(BadHelpFile, IsRefusedWithItsReason) {
    const BadCase& c = GetParam();
    std::string error;
    EXPECT_FALSE(ParseHelpFile(c.bytes, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << "error was: " << error;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadHelpFile,
    ::testing::Values(
        BadCase{"Empty", "", "no \"vextrell-help 1\" line"},
        BadCase{"OnlyComments", "# a\n# b\n", "no \"vextrell-help 1\" line"},
        BadCase{"SomeOtherText", "hello\n[contents] C\n", "line 1: not a Vextrell help file"},
        BadCase{"NewerVersion", "# x\nvextrell-help 2\n[contents] C\n", "line 2: unsupported format version \"2\""},
        BadCase{"TextBeforeFirstSection", "vextrell-help 1\n\nstray\n[contents] C\n", "line 3: text before the first"},
        BadCase{"NoContents", "vextrell-help 1\n[topic 2] T\nx\n", "no [contents] section"},
        BadCase{"TwoContents", "vextrell-help 1\n[contents] A\n[contents] B\n", "line 3: a second [contents] section (the first is on line 2)"},
        BadCase{"TopicTwice", "vextrell-help 1\n[contents] C\n[topic 5] A\n[topic 5] B\n", "line 4: topic 5 appears twice"},
        BadCase{"TopicZero", "vextrell-help 1\n[contents] C\n[topic 0] Z\n", "context number 0 names no topic"},
        BadCase{"TopicTooLarge", "vextrell-help 1\n[contents] C\n[topic 4294967296] Z\n", "does not fit in 32 bits"},
        BadCase{"TopicNegative", "vextrell-help 1\n[contents] C\n[topic -5] Z\n", "is not a decimal number"},
        BadCase{"TopicNotANumber", "vextrell-help 1\n[contents] C\n[topic five] Z\n", "is not a decimal number"},
        BadCase{"TopicWithoutNumber", "vextrell-help 1\n[contents] C\n[topic  ] Z\n", "needs its context number"},
        BadCase{"NoTitle", "vextrell-help 1\n[contents] C\n[topic 3]   \n", "line 3: a section header needs a title"},
        BadCase{"NoClosingBracket", "vextrell-help 1\n[contents C\n", "closing \"]\""},
        BadCase{"UnknownSection", "vextrell-help 1\n[contents] C\n[index] I\n", "unknown section header \"[index]\""},
        BadCase{"NulByte", std::string("vextrell-help 1\n[contents] C\nx\0y\n", 32), "NUL bytes"},
        BadCase{"FarTooLarge", "vextrell-help 1\n[contents] C\n" + std::string(4 * 1024 * 1024, 'x'), "larger than"}),
    [](const auto& info) { return std::string(info.param.name); });

// A topic's text as the parser hands it over, and the plain text a reader gets from it.
struct LayoutCase {
    const char* name;
    const char* text;
    const char* shown;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("text", c.text)("shown", c.shown);
}

class HelpLayout : public ::testing::TestWithParam<LayoutCase> {};

// Works on the text alone, with no help file at hand, so these rows cover how lines are joined and
// leave cross references to the HelpReference tests.
TEST_P(HelpLayout, JoinsParagraphsAndKeepsOwnLines) {
    EXPECT_EQ(win::FormatHelpText(GetParam().text), GetParam().shown);
}

// A line break inside a paragraph becomes one space, and several blank lines become one. Under a
// "- " item, an indent of two spaces continues the item, so "- Del: log off", "  the selected" and
// "  servers" make one line. An indent of four stands alone and keeps its spaces, as does any
// indented line outside an item. After such a line the next plain one starts afresh: "Other lines"
// does not run on from the PUT example, yet "do nothing" still joins "Other lines".
INSTANTIATE_TEST_SUITE_P(
    Table, HelpLayout,
    ::testing::Values(LayoutCase{"Empty", "", ""},
                      LayoutCase{"WrappedLinesJoin", "one\ntwo  \nthree", "one two three"},
                      LayoutCase{"BlankLineSeparates", "a\nb\n\n\n\nc", "a b\n\nc"},
                      LayoutCase{"ListItemsOwnLines", "Keys:\n- Del: log off\n- Esc: clear", "Keys:\n- Del: log off\n- Esc: clear"},
                      LayoutCase{"ItemWrappedUnderItselfContinuesIt", "- Del: log off\n  the selected\n  servers\n- Esc",
                                 "- Del: log off the selected servers\n- Esc"},
                      LayoutCase{"DeeperIndentStandsAlone", "- put a file, for example\n    PUT*\"a\" SYS\n- next",
                                 "- put a file, for example\n    PUT*\"a\" SYS\n- next"},
                      LayoutCase{"IndentedLineOutsideAnItemStandsAlone", "text\n  indented", "text\n  indented"},
                      LayoutCase{"NothingRunsOnFromAnExample",
                                 "- put, for example\n    PUT*\"a\" SYS\nOther lines\ndo nothing\n  LOAD*X\n  UNLOAD*X",
                                 "- put, for example\n    PUT*\"a\" SYS\nOther lines do nothing\n  LOAD*X\n  UNLOAD*X"},
                      LayoutCase{"PlainLineContinuesItem", "- first item\nwraps on\n- second", "- first item wraps on\n- second"},
                      LayoutCase{"ParagraphMayStartWithItem", "- a\n\ntext\nmore", "- a\n\ntext more"},
                      LayoutCase{"BlankOnlyLinesSeparate", "a\n \t \nb", "a\n\nb"}),
    [](const auto& info) { return std::string(info.param.name); });

// A cross reference reads as the title of the topic it names; anything that
// is not a reference to a topic of the file stays as written.
struct ReferenceCase {
    const char* name;
    const char* text;
    // Initialised as the example flag followed by the spans in reading order. Text between
    // references forms a single span, however many malformed references it holds.
    win::HelpLine shown; // the text's one line
};

void PrintTo(const ReferenceCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("text", c.text)("shown", c.shown);
}

class HelpReference : public ::testing::TestWithParam<ReferenceCase> {};

// Lays out each text against a small file built by hand, so the rows depend neither on the parser
// nor on the shipped help.
TEST_P(HelpReference, ReadsAsTheTitleOfItsTopic) {
    HelpFile file;
    // The first title holds markup and an ampersand to show that titles are passed on untouched at
    // this level. The second sits at the top of the 32-bit range.
    file.topics = {{3, {"<i>Third</i> & co", ""}}, {4294967295u, {"Last", ""}}};
    const std::vector<win::HelpParagraph> shown = win::LayOutHelpText(GetParam().text, file);
    // Both size checks come before the indexing, which would be undefined on an empty result. They
    // also show that a reference wrapped over two lines does not split its paragraph.
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_EQ(shown[0].size(), 1u);
    EXPECT_EQ(shown[0][0], GetParam().shown);
}

using Spans = std::vector<win::HelpSpan>;
// Has to stay equal to topic 3 of the file that the test builds, in title and in number, as the
// rows compare against it.
const win::HelpSpan kThird{"<i>Third</i> & co", 3};

// TooLarge is 2^32 + 3: cut down to 32 bits it would be 3 and wrongly link to the third topic, so
// the row demands the text as written. WrappedAcrossLines has its line break inside the braces,
// where it counts as the space. In InAnExample the indent makes the line an example, and there
// even a well-formed reference to an existing topic stays plain text.
INSTANTIATE_TEST_SUITE_P(
    Table, HelpReference,
    ::testing::Values(
        ReferenceCase{"Alone", "{topic 3}", {false, Spans{kThird}}},
        ReferenceCase{"InASentence", "See {topic 3}.", {false, Spans{{"See ", 0}, kThird, {".", 0}}}},
        ReferenceCase{"Twice", "{topic 3}{topic 3}", {false, Spans{kThird, kThird}}},
        ReferenceCase{"WrappedAcrossLines", "see {topic\n3} now", {false, Spans{{"see ", 0}, kThird, {" now", 0}}}},
        ReferenceCase{"LeadingZerosAndTab", "{topic\t003}", {false, Spans{kThird}}},
        ReferenceCase{"LargestNumber", "{topic 4294967295}", {false, Spans{{"Last", 4294967295u}}}},
        ReferenceCase{"NoSuchTopic", "See {topic 4}.", {false, Spans{{"See {topic 4}.", 0}}}},
        ReferenceCase{"TooLarge", "{topic 4294967299}", {false, Spans{{"{topic 4294967299}", 0}}}},
        ReferenceCase{"Malformed", "{topic} {topic 3 {topic x} {topic3} {Topic 3} {topic 0}",
                      {false, Spans{{"{topic} {topic 3 {topic x} {topic3} {Topic 3} {topic 0}", 0}}}},
        ReferenceCase{"InAnExample", "  LOAD*{topic 3}", {true, Spans{{"  LOAD*{topic 3}", 0}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The path lies in the test's own temporary directory, where nothing has been written. An
// unreadable file must come back as an empty result with a reason, like a malformed one.
TEST(HelpFileLoading, MissingFileIsAReasonNotACrash) {
    vtest::TempEnv env;
    std::string error;
    EXPECT_FALSE(win::LoadHelpFile(env.root() + "/nothing.hlp", &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

// ---- the help file the program ships --------------------------------------------------

std::string ShippedHelp() { return vtest::readFile(VEXTRELL_SOURCE_HELP); }

// An empty contents text is valid to the parser, as the Minimal topic rows show, so the shipped
// file needs its own check that its first page says something.
TEST(ShippedHelpFile, ParsesAndHasAContentsPage) {
    std::string error;
    const auto file = ParseHelpFile(ShippedHelp(), &error);
    ASSERT_TRUE(file) << error;
    EXPECT_FALSE(file->contents.title.empty());
    EXPECT_FALSE(file->contents.text.empty());
}

// Every topic the program asks for, each with words its readers look for.
TEST(ShippedHelpFile, AnswersEveryTopicTheProgramAsksFor) {
    // Keyed by context number. The words are matched exactly, capitals and punctuation included,
    // so rewording the help may call for a change here.
    const std::map<win::DWORD, std::vector<std::string>> required = {
        {2, {"Checking User Id", "Double-click", "Del", "Shift+Del", "Esc", "Disconnect", "\" *\"", "Home servers"}},
        {5, {"Script", "Select Servers to", "Exit", "saved"}},
        {6, {"Halvorn"}},
        {7, {"Home Servers", "Ctrl+H", "Auto Refresh", "Ctrl+R", "low-bandwidth"}},
        {8, {"Select All", "Ctrl+A", "Invert Selection"}},
        {9, {"Refresh", "F5"}},
        {10, {"Help Topics", "About", "Contact Info"}},
        {13, {"LOAD*", "UNLOAD*", "NCF*", "PUT*\"", "Load, Unload, NCF", "Put", "Run", "Cancel", "Help",
              "Select Servers to", "result window", "Authentication Failed", "vxs"}},
        {25, {"Source List", "Destination List", ">>", "<<", "OK", "Cancel", "Help"}},
    };
    const auto file = ParseHelpFile(ShippedHelp());
    ASSERT_TRUE(file);
    for (const auto& [number, words] : required) {
        const auto topic = file->topics.find(number);
        // Ends the whole test at the first missing topic, because going on would dereference the
        // end iterator.
        ASSERT_NE(topic, file->topics.end()) << "topic " << number << " is missing";
        EXPECT_FALSE(topic->second.title.empty()) << "topic " << number;
        // The laid-out text is searched, not the raw one: a phrase such as "Select Servers to" may
        // be wrapped over two lines in the file and is whole again once they are joined.
        const std::string shown = win::FormatHelpText(topic->second.text);
        for (const std::string& word : words)
            EXPECT_NE(shown.find(word), std::string::npos) << "topic " << number << " does not mention " << word;
    }
}

// Readers follow titles, never numbers: every reference names a topic of the
// file, and no line (examples aside) shows a context number.
TEST(ShippedHelpFile, NoTextShowsAContextNumber) {
    // Goes through the contents and each topic line by line. Two checks are needed, as a number
    // standing alone and a reference that failed to resolve show up differently.
    const auto file = ParseHelpFile(ShippedHelp());
    ASSERT_TRUE(file);
    // Holds pointers into the parsed file, which therefore has to outlive this list. The first
    // part of each pair is just a label for failure messages.
    std::vector<std::pair<std::string, const HelpTopic*>> sections = {{"contents", &file->contents}};
    for (const auto& [number, topic] : file->topics) sections.emplace_back("topic " + std::to_string(number), &topic);
    for (const auto& [name, section] : sections)
        for (const win::HelpParagraph& paragraph : win::LayOutHelpText(section->text, *file))
            for (const win::HelpLine& line : paragraph) {
                // Digits in an example are sample data. A log line such as "10:41:07 FS1" would be
                // reported for topics 10 and 7, since the colons leave its numbers standing alone.
                if (line.example) continue;
                // Wraps the one line as a text of one paragraph, so a failure message shows that
                // line and not the whole topic.
                const std::string shown = win::PlainHelpText({{line}});
                EXPECT_EQ(vtest::BareContextNumbers(shown, *file), std::vector<win::DWORD>{}) << name << ": " << shown;
                for (const win::HelpSpan& span : line.spans) {
                    // A resolved reference has its target set and its title as text. In a span
                    // without a target, a remaining "{topic" is a reference that matched nothing,
                    // such as a mistyped number. The check above would miss it, as it reports only
                    // numbers the file has topics for.
                    if (span.target != 0) continue;
                    EXPECT_EQ(span.text.find("{topic"), std::string::npos) << name << ": a reference to no topic";
                }
            }
}

// Compares the bytes of both files, so a stale or altered copy in the place where the program
// searches fails even if it still parses.
TEST(ShippedHelpFile, TheBuildTreeCopyIsTheShippedFile) {
    const std::string located = win::LocateHelpFile("vextrell.hlp");
    ASSERT_FALSE(located.empty()) << "vextrell.hlp is not where the program looks for it";
    EXPECT_EQ(vtest::readFile(located), ShippedHelp());
}

} // namespace
