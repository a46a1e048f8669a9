// WinHelp's side of a help request: every call recorded as made, and the viewer
// told exactly what to show (a fake viewer stands in for the window).

#include "HelpPrinters.h"

#include "platform/win/WinHelp.h"

#include "support/Printers.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace win;

// Drives WinHelp and checks two results of each request: the events a recording viewer receives
// and the list of calls kept on WinHelp's side. The fixture writes a small help file, installs the
// viewer and clears what earlier calls left, because the viewer pointer, the call list and the
// pending popup position all outlive a single test. Table rows then cover topics and files that
// cannot be shown. The last tests work without the fixture, on file lookup, the stderr line and
// the program's own help file.
struct ViewerEvent {
    std::string kind; // "topic", "popup", "missing", "quit"
    std::string file;
    std::string title; // the topic's title, or the missing text
    int x = 0;
    int y = 0;
    bool operator==(const ViewerEvent&) const = default;
};

std::ostream& operator<<(std::ostream& os, const ViewerEvent& e) {
    return os << e.kind << "(" << e.file << ", " << e.title << ", " << e.x << ", " << e.y << ")";
}

class FakeViewer : public HelpViewer {
public:
    std::vector<ViewerEvent> events;
    // x and y stay 0 for a topic, so expected events can leave them out and still compare equal
    // over every field.
    void ShowTopic(const std::string& file, const HelpTopic& topic) override {
        events.push_back({"topic", file, topic.title});
    }
    void ShowPopup(const std::string& file, const HelpTopic& topic, int x, int y) override {
        events.push_back({"popup", file, topic.title, x, y});
    }
    // The missing text goes into `title`, which lets one event type and one vector keep the order
    // across all four kinds.
    void ShowMissing(const std::string& file, const std::string& what) override {
        events.push_back({"missing", file, what});
    }
    void Quit() override { events.push_back({"quit", "", ""}); }
};

// Only topics 2 and 13 exist besides the contents. Tests that need an absent topic ask for 5, 14
// or 99, so adding one of those numbers here would break them.
constexpr const char* kSample = "vextrell-help 1\n"
                                "[contents] Sample Help\n"
                                "Start here.\n"
                                "[topic 2] The server list\n"
                                "Click a server.\n"
                                "[topic 13] Scripts\n"
                                "LOAD*name\n";

class WinHelpCalls : public ::testing::Test {
protected:
    void SetUp() override {
        ClearRecordedHelpCalls();
        // Installed before the quit call below, so that call's event lands in this test's own
        // viewer and can be cleared.
        SetHelpViewer(&viewer);
        path = env.root() + "/sample.hlp";
        vtest::writeFile(path, kSample);
        // A popup position left over from another test must not leak in.
        WinHelp(1, path.c_str(), HELP_QUIT, 0);
        // The quit call just made was itself shown and recorded. Without clearing both lists,
        // tests that expect exactly one event or one call would count two.
        viewer.events.clear();
        ClearRecordedHelpCalls();
    }
    // The viewer is a member and dies with the fixture. Resetting the pointer keeps a later
    // WinHelp call from reaching a destroyed object.
    void TearDown() override { SetHelpViewer(nullptr); }

    vtest::TempEnv env;
    FakeViewer viewer;
    std::string path;
};

// Contents is asked for between the two topics, so an answer that merely repeated the previous
// section would show up in the order of events.
TEST_F(WinHelpCalls, ContextAndContentsShowTheRightSection) {
    EXPECT_EQ(WinHelp(0x1234, path.c_str(), HELP_CONTEXT, 13), TRUE);
    EXPECT_EQ(WinHelp(0x1234, path.c_str(), HELP_CONTENTS, 0), TRUE);
    EXPECT_EQ(WinHelp(0x1234, path.c_str(), HELP_CONTEXT, 2), TRUE);
    const std::vector<ViewerEvent> expected = {
        {"topic", path, "Scripts"}, {"topic", path, "Sample Help"}, {"topic", path, "The server list"}};
    EXPECT_EQ(viewer.events, expected);
}

TEST_F(WinHelpCalls, EveryCallIsRecordedAsMade) {
    WinHelp(7, path.c_str(), HELP_CONTEXT, 2);
    WinHelp(7, path.c_str(), HELP_SETPOPUP_POS, PackPoint(10, 20));
    WinHelp(7, path.c_str(), HELP_CONTEXTPOPUP, 13);
    WinHelp(9, "missing.hlp", HELP_CONTEXT, 5);
    WinHelp(9, nullptr, 0x4242, 1);
    WinHelp(7, path.c_str(), HELP_QUIT, 0);
    // Fields are the window, the file as passed, the command and the data. The absent file and the
    // command 0x4242 are kept like the rest, and the null file name is recorded as an empty
    // string.
    const std::vector<HelpCall> expected = {
        {7, path, HELP_CONTEXT, 2},      {7, path, HELP_SETPOPUP_POS, PackPoint(10, 20)},
        {7, path, HELP_CONTEXTPOPUP, 13}, {9, "missing.hlp", HELP_CONTEXT, 5},
        {9, "", 0x4242, 1},              {7, path, HELP_QUIT, 0}};
    EXPECT_EQ(RecordedHelpCalls(), expected);
    ClearRecordedHelpCalls();
    EXPECT_TRUE(RecordedHelpCalls().empty());
}

TEST_F(WinHelpCalls, PopupUsesTheSetPositionOnce) {
    WinHelp(1, path.c_str(), HELP_SETPOPUP_POS, PackPoint(-20, 300));
    EXPECT_EQ(WinHelp(1, path.c_str(), HELP_CONTEXTPOPUP, 2), TRUE);
    EXPECT_EQ(WinHelp(1, path.c_str(), HELP_CONTEXTPOPUP, 13), TRUE);
    // The first popup uses up (-20, 300). The second finds no position set and gets kPopupAtCursor
    // for both coordinates.
    const std::vector<ViewerEvent> expected = {
        {"popup", path, "The server list", -20, 300},
        {"popup", path, "Scripts", kPopupAtCursor, kPopupAtCursor}};
    EXPECT_EQ(viewer.events, expected);
}

// The values are the two ends of a signed 16-bit number. Read back without its sign, -32768
// (0x8000) would arrive as 32768.
TEST_F(WinHelpCalls, PackPointKeepsNegativeCoordinates) {
    WinHelp(1, path.c_str(), HELP_SETPOPUP_POS, PackPoint(-32768, 32767));
    WinHelp(1, path.c_str(), HELP_CONTEXTPOPUP, 2);
    ASSERT_EQ(viewer.events.size(), 1u);
    EXPECT_EQ(viewer.events[0].x, -32768);
    EXPECT_EQ(viewer.events[0].y, 32767);
}

// Quit needs no file name to succeed. It comes between setting (5, 6) and the popup, which
// therefore appears at the cursor; SetUp relies on the same effect.
TEST_F(WinHelpCalls, QuitClosesTheViewerAndForgetsThePopupPosition) {
    WinHelp(1, path.c_str(), HELP_SETPOPUP_POS, PackPoint(5, 6));
    EXPECT_EQ(WinHelp(1, "", HELP_QUIT, 0), TRUE);
    WinHelp(1, path.c_str(), HELP_CONTEXTPOPUP, 2);
    const std::vector<ViewerEvent> expected = {{"quit", "", ""},
                                               {"popup", path, "The server list", kPopupAtCursor, kPopupAtCursor}};
    EXPECT_EQ(viewer.events, expected);
}

// With both flags false the row uses the fixture's good file, so only the topic can be missing. If
// both were set, missingFile would win, because the test applies it last.
struct MissingCase {
    const char* name;
    UINT command;
    DWORD data;
    bool badFile;        // the file exists but is not a help file
    bool missingFile;    // the file does not exist
    const char* textPart; // part of what the viewer is told
};

void PrintTo(const MissingCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("command", c.command)("data", c.data)("badFile", c.badFile)
        ("missingFile", c.missingFile)("textPart", c.textPart);
}

// Deriving from the fixture gives every row a fresh sample file, viewer and call list.
class WinHelpMissing : public WinHelpCalls, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(WinHelpMissing, TellsTheViewerWhatIsMissingAndFails) {
    const MissingCase& c = GetParam();
    std::string file = path;
    if (c.badFile) {
        file = env.root() + "/broken.hlp";
        // Topic 2 is present, but the file has no [contents] section. The row asking for topic 2
        // thus shows that the whole file is refused, not just its contents page.
        vtest::writeFile(file, "vextrell-help 1\n[topic 2] no contents\n");
    }
    if (c.missingFile) file = env.root() + "/absent.hlp";
    EXPECT_EQ(WinHelp(1, file.c_str(), c.command, c.data), FALSE);
    // The viewer must be told once per failed call. The assertion also guards the indexing of
    // events[0] below.
    ASSERT_EQ(viewer.events.size(), 1u);
    EXPECT_EQ(viewer.events[0].kind, "missing");
    EXPECT_EQ(viewer.events[0].file, file);
    // Only a part of the text is compared, since the full message may hold a temporary path; the
    // whole text is printed on failure.
    EXPECT_NE(viewer.events[0].title.find(c.textPart), std::string::npos) << viewer.events[0].title;
    EXPECT_EQ(RecordedHelpCalls().size(), 1u);
}

// Row names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, WinHelpMissing,
    ::testing::Values(MissingCase{"ContextNotInFile", HELP_CONTEXT, 99, false, false, "no topic 99"},
                      MissingCase{"PopupNotInFile", HELP_CONTEXTPOPUP, 5, false, false, "no topic 5"},
                      MissingCase{"BrokenFile", HELP_CONTEXT, 2, true, false, "cannot be used: the file has no [contents] section"},
                      MissingCase{"BrokenFileContents", HELP_CONTENTS, 0, true, false, "cannot be used"},
                      MissingCase{"AbsentFileWithPath", HELP_CONTEXT, 2, false, true, "was not found"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WinHelpCalls, BareNameFoundNowhereIsMissing) {
    EXPECT_EQ(WinHelp(1, "no-such-help-file.hlp", HELP_CONTENTS, 0), FALSE);
    ASSERT_EQ(viewer.events.size(), 1u);
    // The event carries the bare name as it was passed, as no path was found to put in its place.
    EXPECT_EQ(viewer.events[0], (ViewerEvent{"missing", "no-such-help-file.hlp",
                                             "The help file \"no-such-help-file.hlp\" was not found."}));
}

TEST_F(WinHelpCalls, UnknownCommandShowsNothing) {
    EXPECT_EQ(WinHelp(1, path.c_str(), 0x0009, 2), FALSE);
    EXPECT_TRUE(viewer.events.empty());
}

// The answer comes from the help file, not from the viewer: topic 13 exists and gives TRUE, 14
// does not and gives FALSE.
TEST_F(WinHelpCalls, WithoutViewerCallsAreRecordedAndStillAnswered) {
    SetHelpViewer(nullptr);
    EXPECT_EQ(WinHelp(3, path.c_str(), HELP_CONTEXT, 13), TRUE);
    EXPECT_EQ(WinHelp(3, path.c_str(), HELP_CONTEXT, 14), FALSE);
    EXPECT_EQ(RecordedHelpCalls().size(), 2u);
    EXPECT_TRUE(viewer.events.empty());
}

TEST(LocateHelpFile, PathsAndBareNames) {
    vtest::TempEnv env;
    EXPECT_EQ(LocateHelpFile(env.root() + "/absent.hlp"), env.root() + "/absent.hlp"); // a path is used as is
    // One slash is enough to make a name a path, which comes back unchanged even though nothing
    // exists there. Only bare names are searched for, and they give an empty string when not
    // found.
    EXPECT_EQ(LocateHelpFile("sub/x.hlp"), "sub/x.hlp");
    EXPECT_EQ(LocateHelpFile(""), "");
    EXPECT_EQ(LocateHelpFile("no-such-help-file.hlp"), "");
    const std::string found = LocateHelpFile("vextrell.hlp");
    ASSERT_FALSE(found.empty());
    // The front of the path depends on where the build tree lies, so only its tail is checked.
    EXPECT_NE(found.find("/share/vextrell/vextrell.hlp"), std::string::npos) << found;
}

// A help file that is not there leaves one line on stderr naming every place
// it was looked for: share/vextrell of the program's prefix and the program's
// own folder (this test program runs from the build tree's bin/).
TEST(WinHelpByName, AMissingFileSaysWhereItWasLooked) {
    vtest::TempEnv env;
    // The link names the running test binary. For /b/bin/test, `bin` is /b/bin and `prefix` is /b,
    // the two places the expected line is built from.
    const std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const std::string prefix = bin.parent_path().string();
    const std::string absent = env.root() + "/absent.hlp";
    // Lines are compared whole, including the order of places and the final newline. A path is
    // looked for in one place only, and a file that is found must leave stderr empty.
    const struct {
        std::string name;
        std::string line;
    } cases[] = {
        {"no-such-help-file.hlp", "vextrell: help file \"no-such-help-file.hlp\" not found (looked in: " + prefix +
                                      "/share/vextrell/no-such-help-file.hlp, " + bin.string() +
                                      "/no-such-help-file.hlp)\n"},
        {absent, "vextrell: help file \"" + absent + "\" not found (looked in: " + absent + ")\n"},
        {"vextrell.hlp", ""},
    };
    for (const auto& c : cases) {
        // Google Test allows one stderr capture at a time, so each one is ended by
        // GetCapturedStderr before the next round starts.
        testing::internal::CaptureStderr();
        WinHelp(1, c.name.c_str(), HELP_CONTENTS, 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.name;
    }
}

TEST(WinHelpByName, TheProgramsOwnFileAndTopic) {
    FakeViewer viewer;
    SetHelpViewer(&viewer);
    EXPECT_EQ(WinHelp(1, "vextrell.hlp", HELP_CONTEXT, 25), TRUE);
    // Reset before the assertions: a failing ASSERT returns at once and would leave WinHelp
    // pointing at a local that is gone.
    SetHelpViewer(nullptr);
    ASSERT_EQ(viewer.events.size(), 1u);
    EXPECT_EQ(viewer.events[0].kind, "topic");
    EXPECT_EQ(viewer.events[0].file, LocateHelpFile("vextrell.hlp"));
    // Ties the test to the real help file: renumbering topic 25 or changing its title there must
    // be matched here.
    EXPECT_EQ(viewer.events[0].title, "Choosing the home servers");
}

} // namespace
