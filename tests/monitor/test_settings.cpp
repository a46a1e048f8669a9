// Start-up, settings and close of the main window.

#include "MainFixture.h"

#include "support/Printers.h"
#include "support/ProgramLines.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScreen>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <sys/stat.h>

namespace {

using vtest::MainWindowTest;
// Takes the main window through start-up and close and checks what it reads from and writes to the
// registry under this key. A test first presets values, spoils a file or changes the network,
// because create() is where the window reads them. closeWindow() then writes the settings back,
// and stored() or a fresh TRegistry reads them for comparison. The form object outlives
// closeWindow(), so its geometry can still be compared with what was saved. Failures are checked
// on two channels: the recorded message boxes and the lines on standard error.
constexpr const char* kKey = "\\SoftWare\\Halvorn\\Vextrell\\";

class Settings : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        useNetwork(nw::sim::MakeNetwork(3, 3));
    }
    struct Stored {
        std::int32_t top, left, height, width;
        bool autoRefresh;
        std::string homeServers;
    };
    // Opens the key without leave to create it, so a missing key fails here instead of being made
    // by the check itself. The checks are EXPECT and not ASSERT because a fatal assertion can't be
    // used in a function that returns a value.
    Stored stored() {
        vcl::TRegistry reg;
        EXPECT_TRUE(reg.OpenKey(kKey, false));
        // The braces fill the members in their order of declaration. Four of them share one type,
        // so swapping two reads would still compile and only mix up the numbers.
        Stored s{reg.ReadInteger("WindowTop"),  reg.ReadInteger("WindowLeft"), reg.ReadInteger("WindowHeight"),
                 reg.ReadInteger("WindowWidth"), reg.ReadBool("Auto Refresh"), reg.ReadString("Home Servers")};
        EXPECT_EQ(reg.GetDataType("Home Servers"), vcl::TRegDataType::rdString);
        return s;
    }
};

TEST_F(Settings, FirstRunCreatesTheKeyAppliesNothingAndWritesAllSixAtClose) {
    create();
    EXPECT_TRUE(dialogs.MessageBoxes().empty());
    // Read before the window closes, so the section found here was written by start-up and not by
    // the saving at close.
    const std::string file = vtest::readFile(env.userRegPath());
    EXPECT_NE(file.find("[HKEY_CURRENT_USER\\SoftWare\\Halvorn\\Vextrell]"), std::string::npos) << file;
    // This is where the form stands when no stored position is applied. Tests of refused settings
    // use the same point to show that nothing took effect.
    EXPECT_EQ(form->frameGeometry().topLeft(), QPoint(142, 65));
    EXPECT_FALSE(form->mnuAutorefresh->isChecked());
    EXPECT_EQ(form->FHomeServers->Count(), 0);

    form->move(300, 200);
    form->resize(420, 310);
    closeWindow();
    const Stored s = stored();
    EXPECT_EQ(s.top, form->frameGeometry().top());
    EXPECT_EQ(s.left, form->frameGeometry().left());
    EXPECT_EQ(s.height, form->frameGeometry().height());
    EXPECT_EQ(s.width, form->frameGeometry().width());
    // The comparisons with the form would also hold if the move had done nothing; the literal 300
    // shows that it took place.
    EXPECT_EQ(s.left, 300);
    EXPECT_FALSE(s.autoRefresh);
    EXPECT_EQ(s.homeServers, "");
    EXPECT_TRUE(dialogs.MessageBoxes().empty());
}

TEST_F(Settings, StoredValuesWithoutHomeServersAreAppliedAndTheStoredSizeWins) {
    // homeServers is left out. The other five values still take effect and the server list stays
    // empty.
    presetSettings({.top = 120, .left = 240, .height = 333, .width = 444, .autoRefresh = 7}); // any nonzero value is on
    create();
    form->show();
    // QRect takes x, y, width, height, while the preset names top before left and height before
    // width: top 120 and left 240 become (240, 120).
    EXPECT_EQ(form->frameGeometry(), QRect(240, 120, 444, 333));
    EXPECT_TRUE(form->mnuAutorefresh->isChecked());
    EXPECT_EQ(form->FHomeServers->Count(), 0);
    EXPECT_TRUE(dialogs.MessageBoxes().empty());
}

// A stored place the user can reach the window at (its whole title bar on a
// screen's work area) is applied exactly; any other is moved only as far as it
// takes to bring the title bar onto the screen, the size kept. What the close
// saves is where the window was.
struct StoredPlace {
    const char* name;
    // Given the screen's work area, the title bar's height and the window's size.
    std::function<QPoint(const QRect&, int, QSize)> stored, expected;
};

void PrintTo(const StoredPlace& c, std::ostream* os) { *os << c.name; }

class StoredPlaces : public Settings, public ::testing::WithParamInterface<StoredPlace> {};

TEST_P(StoredPlaces, OpenWithTheWholeTitleBarOnTheScreen) {
    const StoredPlace& c = GetParam();
    // The screen, and the frame the platform gives the window.
    create();
    form->show();
    const QRect area = form->screen()->availableGeometry();
    const int titleBar = form->geometry().top() - form->frameGeometry().top();
    ASSERT_GT(titleBar, 0);
    destroyForms();

    const QSize size(300, 200);
    const QPoint place = c.stored(area, titleBar, size);
    presetSettings({.top = place.y(), .left = place.x(), .height = size.height(), .width = size.width(),
                    .homeServers = "FS2"});
    create();
    form->show();
    const QPoint expected = c.expected(area, titleBar, size);
    EXPECT_EQ(form->frameGeometry(), QRect(expected, size));
    ASSERT_EQ(form->FHomeServers->Count(), 1);
    EXPECT_EQ(form->FHomeServers->Strings(0), "FS2");
    closeWindow();
    EXPECT_EQ(QPoint(stored().left, stored().top), expected);
}

// The last place, from the top left, at which the whole title bar still fits.
QPoint LastPlace(const QRect& area, int titleBar, QSize size) {
    return {area.left() + area.width() - size.width(), area.top() + area.height() - titleBar};
}
QPoint Kept(const QRect& area, int, QSize) { return area.topLeft() + QPoint(40, 30); }

INSTANTIATE_TEST_SUITE_P(
    , StoredPlaces,
    ::testing::Values(
        StoredPlace{"OnTheScreen", Kept, Kept},
        StoredPlace{"TitleBarOnTheLastRows", LastPlace, LastPlace},
        StoredPlace{"OneRowAndColumnTooFar",
                    [](const QRect& a, int t, QSize s) { return LastPlace(a, t, s) + QPoint(1, 1); }, LastPlace},
        StoredPlace{"RightOfAndBelowTheScreen", [](const QRect&, int, QSize) { return QPoint(9000, 4000); }, LastPlace},
        StoredPlace{"LeftOfAndAboveTheScreen", [](const QRect&, int, QSize) { return QPoint(-500, -200); },
                    [](const QRect& a, int, QSize) { return a.topLeft(); }},
        StoredPlace{"FarAbove", [](const QRect& a, int, QSize) { return QPoint(a.left() + 40, -4000); },
                    [](const QRect& a, int, QSize) { return QPoint(a.left() + 40, a.top()); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A stored size is applied as it stands, but never beyond what the platform
// lets a window be: at most the virtual screen (plus the frame), at least
// what the window's content needs.
struct StoredSize {
    const char* name;
    std::int32_t width, height;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StoredSize. Without it a failing case would be shown as raw bytes.
void PrintTo(const StoredSize& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("width", c.width)("height", c.height);
}

class StoredSizes : public Settings, public ::testing::WithParamInterface<StoredSize> {};

TEST_P(StoredSizes, AreKeptWithinWhatTheScreenCanHoldAndTheContentNeeds) {
    const StoredSize c = GetParam();
    presetSettings({.top = -50, .left = 70000, .height = c.height, .width = c.width});
    create();
    form->show();
    const QSize screen = form->screen()->virtualSize();
    const QSize outer = form->frameGeometry().size();
    EXPECT_LE(outer.width(), screen.width());
    EXPECT_LE(outer.height(), screen.height());
    const QSize least = form->minimumSizeHint();
    EXPECT_GE(outer.width(), least.width());
    EXPECT_GE(outer.height(), least.height());
    // Stored far right and above, it opens in the top right corner (its left
    // edge on the screen where it is wider).
    const QRect area = form->screen()->availableGeometry();
    EXPECT_EQ(form->frameGeometry().topLeft(),
              QPoint(std::max(area.left(), area.left() + area.width() - outer.width()), area.top()));
    // A size the screen can hold stays exactly as stored, in each direction.
    if (c.width >= least.width() && c.width <= screen.width()) {
        EXPECT_EQ(outer.width(), c.width);
    }
    if (c.height >= least.height() && c.height <= screen.height()) {
        EXPECT_EQ(outer.height(), c.height);
    }
    // What is saved at close is what the window had.
    closeWindow();
    EXPECT_EQ(stored().width, outer.width());
    EXPECT_EQ(stored().height, outer.height());
}

// The empty first argument leaves the test names without a prefix. The last argument builds each
// name from the name field, so the names must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(, StoredSizes,
                         ::testing::Values(StoredSize{"Huge", 100000, 100000}, StoredSize{"Largest", INT32_MAX, INT32_MAX},
                                           StoredSize{"Zero", 0, 0}, StoredSize{"Negative", -5, -700},
                                           StoredSize{"Smallest", INT32_MIN, INT32_MIN},
                                           StoredSize{"WideAndFlat", 100000, 300}, StoredSize{"Ordinary", 420, 310}),
                         [](const auto& info) { return std::string(info.param.name); });

// A window that is not in its normal state at the close (maximised, minimised
// onto the taskbar after a maximise, full screen)
// stores the bounds it had in its normal state, which a restore gives back:
// the next start opens it there, at that size.
struct CloseState {
    const char* name;
    std::function<void(TfrmMain&)> leave;
};

void PrintTo(const CloseState& c, std::ostream* os) { *os << c.name; }

class NormalBoundsAtClose : public Settings, public ::testing::WithParamInterface<CloseState> {};

TEST_P(NormalBoundsAtClose, AreStored) {
    presetSettings({.top = 120, .left = 240, .height = 333, .width = 444});
    create();
    form->show();
    form->move(300, 200); // the normal bounds of now, not those read at the start
    QCoreApplication::processEvents();
    const QRect normal = form->frameGeometry();
    ASSERT_EQ(normal, QRect(300, 200, 444, 333));
    GetParam().leave(*form);
    QCoreApplication::processEvents();
    closeWindow();
    const Stored s = stored();
    EXPECT_EQ(QRect(s.left, s.top, s.width, s.height), normal);
}

void Maximise(TfrmMain& f) {
    f.showMaximized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(f.isMaximized());
    ASSERT_NE(f.frameGeometry().size(), QSize(444, 333)) << "the maximised window kept its size";
}

INSTANTIATE_TEST_SUITE_P(
    , NormalBoundsAtClose,
    ::testing::Values(CloseState{"Maximised", Maximise},
                      CloseState{"FullScreen",
                                 [](TfrmMain& f) {
                                     f.showFullScreen();
                                     QCoreApplication::processEvents();
                                     ASSERT_TRUE(f.isFullScreen());
                                 }},
                      // There is no notification area here (test_tray has one).
                      CloseState{"MaximisedThenMinimisedOntoTheTaskbar",
                                 [](TfrmMain& f) {
                                     Maximise(f);
                                     vcl::Application->Minimize();
                                     ASSERT_TRUE(f.isMinimized());
                                 }},
                      CloseState{"MaximisedAndRestored",
                                 [](TfrmMain& f) {
                                     Maximise(f);
                                     f.showNormal();
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// Maximised from its first start, before it was ever in its normal state:
// the place a restore would give it, not the screen's size.
TEST_F(Settings, AFirstStartMaximisedStoresWhereARestoreWouldPutIt) {
    create();
    form->showMaximized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(form->isMaximized());
    const QSize maximised = form->frameGeometry().size();
    closeWindow();
    const Stored s = stored();
    EXPECT_EQ(QPoint(s.left, s.top), QPoint(142, 65));
    EXPECT_LT(s.width, maximised.width());
    EXPECT_LT(s.height, maximised.height());
}

TEST_F(Settings, AutoRefreshStoredAsTextCancelsEverythingSilentlyAndIsRewrittenAsANumber) {
    presetSettings({.autoRefresh = "1", .homeServers = "FS1"});
    create();
    EXPECT_TRUE(dialogs.MessageBoxes().empty());
    EXPECT_EQ(form->frameGeometry().topLeft(), QPoint(142, 65));
    EXPECT_FALSE(form->mnuAutorefresh->isChecked());
    // FS1 would have been readable by itself. The list stays empty because one value of the wrong
    // type cancels the others too.
    EXPECT_EQ(form->FHomeServers->Count(), 0);
    closeWindow();
    // The type must be asked for as well as the value, since the preset text "1" has to be
    // replaced by a number. It is 0 because the mark was never set.
    vcl::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, false));
    EXPECT_EQ(reg.GetDataType("Auto Refresh"), vcl::TRegDataType::rdInteger);
    EXPECT_EQ(reg.ReadInteger("Auto Refresh"), 0);
}

TEST_F(Settings, HomeServersReadAndWrittenAsCommaText) {
    // The text splits into MY SERVER, FS2, an empty entry and FS3. The quotes keep the blank
    // inside one name, the double comma makes the empty entry, and the comma at the end adds none.
    // Written back, the quotes and the empty entry remain and the last comma is gone.
    presetSettings({.autoRefresh = 1, .homeServers = "\"MY SERVER\",FS2,,FS3,"});
    create();
    ASSERT_EQ(form->FHomeServers->Count(), 4);
    EXPECT_EQ(form->FHomeServers->Strings(0), "MY SERVER");
    EXPECT_EQ(form->FHomeServers->Strings(2), "");
    closeWindow();
    EXPECT_EQ(stored().homeServers, "\"MY SERVER\",FS2,,FS3");
}

TEST_F(Settings, SwitchingAutoRefreshTwiceLeavesItAsItWasAndItsStateAtCloseIsSaved) {
    create();
    form->mnuAutorefresh->trigger();
    EXPECT_TRUE(form->mnuAutorefresh->isChecked());
    form->mnuAutorefresh->trigger();
    EXPECT_FALSE(form->mnuAutorefresh->isChecked());
    // Called without the menu item being triggered, the handler flips the mark itself. The three
    // flips go on, off, on, so the state saved at close is on.
    form->mnuAutorefreshClick();
    EXPECT_TRUE(form->mnuAutorefresh->isChecked());
    closeWindow();
    EXPECT_TRUE(stored().autoRefresh);
}

// A settings file that cannot be used: each box keeps its words, and goes
// with one line on standard error that names the file and what is wrong.
struct UnusableFile {
    const char* name;
    // A plain function pointer, so the lambdas in the table can't capture anything and get the
    // path as an argument.
    void (*spoil)(const std::string& path);
    // Compared whole, as all that follows the program name and the path on the line.
    const char* reason;
};

void PrintTo(const UnusableFile& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("reason", c.reason);
}

class UnusableSettingsFile : public Settings, public ::testing::WithParamInterface<UnusableFile> {};

TEST_P(UnusableSettingsFile, IsReportedAtStartAndAtCloseAndLeftAlone) {
    const std::string file = env.userRegPath();
    GetParam().spoil(file);
    // A folder has no content to read, so it gets an empty text here, and the comparison at the
    // end is skipped by the same question.
    const std::string before = QFileInfo(QString::fromStdString(file)).isFile() ? vtest::readFile(file) : "";
    // Start and close must each give exactly this one line; a second line would make the vectors
    // differ.
    const std::vector<std::string> line = {"vextrell: " + file + ": " + GetParam().reason};
    EXPECT_EQ(vtest::ProgramLinesOf([&] { create(); }), line);
    ASSERT_EQ(dialogs.MessageBoxes().size(), 1u);
    EXPECT_EQ(dialogs.MessageBoxes()[0].text, "Problem accessing the registry");
    EXPECT_EQ(dialogs.MessageBoxes()[0].caption, "Error");
    EXPECT_EQ(form->frameGeometry().topLeft(), QPoint(142, 65));
    EXPECT_EQ(items().size(), 3u); // the program runs normally
    EXPECT_EQ(vtest::ProgramLinesOf([&] { closeWindow(); }), line);
    ASSERT_EQ(dialogs.MessageBoxes().size(), 2u);
    // The box at close has its own text, in Norwegian, while the one at start is in English. The
    // two are checked separately and can't share a constant.
    EXPECT_EQ(dialogs.MessageBoxes()[1].text, "Problem ved tilgang til registreringsdatabasen");
    if (QFileInfo(QString::fromStdString(file)).isFile()) {
        EXPECT_EQ(vtest::readFile(file), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnusableSettingsFile,
    ::testing::Values(
        UnusableFile{"NotARegistryFile",
                     [](const std::string& f) { vtest::writeFile(f, "this is not a registry file\n[HKEY_CURRENT_USER\\x\n"); },
                     "line 1: not a registry file header"},
        UnusableFile{"BrokenFurtherDown",
                     [](const std::string& f) {
                         vtest::writeFile(f, "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\x\r\n");
                     },
                     "line 3: section without closing bracket"},
        UnusableFile{"AFolderInItsPlace", [](const std::string& f) { QDir().mkpath(QString::fromStdString(f)); },
                     "is a folder, not a file"},
        UnusableFile{"ReadOnly",
                     [](const std::string& f) {
                         // The file is written before its mode changes, as 0444 takes away the
                         // right to write. It is empty, yet the expected reason is the permission
                         // and not a missing header.
                         vtest::writeFile(f, "");
                         ::chmod(f.c_str(), 0444);
                     },
                     "the file is read-only"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Settings, FailedUnicodeReleaseAtCloseIsReportedAndTheCloseGoesOn) {
    change([](nw::sim::Network& n) {
        n.client.unicodeFree = false;
        return true;
    });
    create();
    const std::vector<std::string> lines = vtest::ProgramLinesOf([&] { closeWindow(); });
    ASSERT_EQ(dialogs.MessageBoxes().size(), 1u);
    EXPECT_EQ(dialogs.MessageBoxes()[0].text, "Error Releasing NDS Unicode Table Allocation!");
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 can match only at the start, so a result of 0 means the line begins
    // with this text. What follows is left open.
    EXPECT_EQ(lines[0].rfind("vextrell: " + env.networkDir() + "/network.json: NWFreeUnicodeTables failed", 0), 0u)
        << lines[0];
    // The list is gone after the close although the form still exists, so tests must look at
    // FHomeServers before closeWindow().
    EXPECT_EQ(form->FHomeServers, nullptr);
    EXPECT_EQ(stored().width, form->frameGeometry().width()); // settings were still saved
}

TEST_F(Settings, FailedClientCheckShowsOneErrorAsksToTerminateAndStillBuildsTheList) {
    change([](nw::sim::Network& n) {
        // NETWIN32 is the name left out, and the expected line must name it.
        n.client.libraries = {"CALWIN32", "CLXWIN32", "LOCWIN32"};
        return true;
    });
    EXPECT_EQ(vtest::ProgramLinesOf([&] { create(); }),
              std::vector<std::string>{"vextrell: " + env.networkDir() + "/network.json: the client it describes lacks NETWIN32"});
    ASSERT_EQ(dialogs.MessageBoxes().size(), 1u);
    EXPECT_EQ(dialogs.MessageBoxes()[0].text, "Novell 32 bit NDS client\n\ris not initialized properly");
    EXPECT_EQ(dialogs.MessageBoxes()[0].type, vcl::TMsgDlgType::mtError);
    // Asking to terminate does not cut creation short: the three items, the version text and the
    // script list checked below are there all the same.
    EXPECT_TRUE(vcl::Application->Terminated());
    EXPECT_EQ(items().size(), 3u);
    EXPECT_EQ(form->FVersionText, "Vextrell 1.5.6.0");
    ASSERT_NE(form->FScriptServers, nullptr);
}

// A network file that is not JSON: the same one box, and one line that says
// where in the file the JSON goes wrong.
TEST_F(Settings, ABrokenNetworkFileIsNamedWithTheLineOfItsError) {
    const std::string file = env.networkDir() + "/network.json";
    vtest::writeFile(file, "{\n  \"servers\": [\n    {\"name\": \"FS1\",,}\n");
    // Clears the client's state, so that create() meets the spoiled file and not what was set up
    // from the earlier network.
    nw::sim::ResetClient();
    const std::vector<std::string> lines = vtest::ProgramLinesOf([&] { create(); });
    ASSERT_EQ(dialogs.MessageBoxes().size(), 1u);
    EXPECT_EQ(dialogs.MessageBoxes()[0].text, "Novell 32 bit NDS client\n\ris not initialized properly");
    ASSERT_EQ(lines.size(), 1u);
    // The doubled comma stands on the third line of the text. The column is left open by matching
    // only the beginning.
    EXPECT_EQ(lines[0].rfind("vextrell: " + file + ": not valid JSON at line 3, column ", 0), 0u) << lines[0];
    EXPECT_EQ(vtest::readFile(file), "{\n  \"servers\": [\n    {\"name\": \"FS1\",,}\n");
}

} // namespace
