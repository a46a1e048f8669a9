// TTrayIcon against the recording tray (and, where clicks matter, the Qt
// backend with a stand-in for the mouse): the exact shell calls of its life,
// its properties' rules, the mouse messages it turns into events and the
// popup menu, the single-instance guard with real second processes, and the
// taskbar entry kept while there is no notification area.

#include "trayicon/Trayicon.h"

#include "platform/vcl/Forms.h"
#include "platform/win/FileMapping.h"
#include "platform/win/Messages.h"
#include "platform/win/QtTray.h"
#include "platform/win/ShellTray.h"

#include "support/Printers.h"
#include "support/TempEnv.h"
#include "winmsg/Processes.h"
#include "winmsg/RuntimeLeftovers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <QtTest/QTest>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace win;

// Writes a handle as the recorded call lines write a window: upper-case digits, no padding, so 0
// gives "0x0" and 26 gives "0x1A". The longest result, "0xFFFFFFFF", needs 11 bytes with its
// terminator and fits the buffer.
std::string Hex(std::uint32_t h) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", h);
    return buf;
}

// One application object for the whole program, destroyed after the last
// test (Qt's font and platform state go with it).
class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The argument count and list are static because Qt's application object keeps referring
        // to them for as long as it lives, long after SetUp has returned.
        static int argc = 1;
        static char name[] = "test_trayicon";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<vcl::TApplication>(argc, argv);
    }
    void TearDown() override {
        // The backend goes first, so nothing that runs while the application object is torn down
        // can still reach a tray object through the shell calls.
        SetShellTrayBackend(nullptr);
        app.reset();
    }
    std::unique_ptr<vcl::TApplication> app;
};
// The call is made while the program's static objects are set up, before main runs the tests.
// GoogleTest owns the environment from then on and deletes it itself; the variable exists only to
// have the call made.
[[maybe_unused]] auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

void EnsureApplication() { ASSERT_NE(vcl::Application, nullptr); }

// The application's top-level window as the component sees it in most tests.
class FakeAppWindow : public WindowSink {
public:
    // Answers as ShowWindow does, with the visibility before the call and not the new one. A
    // window that starts visible therefore gives 1 for the first hide and 0 for the next, which is
    // what the expected "ShowWindow(..., 0) = 1" and "= 0" lines rest on. Whatever command is not
    // SW_HIDE counts as showing.
    bool show(int command) override {
        commands.push_back(command);
        const bool before = visible;
        visible = command != SW_HIDE;
        return before;
    }
    bool visible = true;
    std::vector<int> commands;
};

// The pixel format is fixed because QImage's comparison also wants equal format and size: tests
// compare an icon's image directly with the result of a second call with the same colour.
QImage Filled(QColor color, int size = 32) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// The common ground of the tests: a recording tray and a fake application window stand where the
// shell and the real window would be, and the calls made are recorded. Most of what SetUp installs
// is process-wide and not held by the fixture, so a setting added there needs its counterpart in
// TearDown, or the next test inherits it.
class TrayIcon : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        vcl::Application->Reset();
        // Messages an earlier test left in the queue are delivered here, before recording starts;
        // otherwise they would turn up among this test's calls.
        QCoreApplication::processEvents();
        appHandle = NewHandleValue();
        ASSERT_TRUE(RegisterWindowSink(appHandle, &app));
        // Both functions capture this fixture, so they must not outlive it: TearDown puts the
        // application object's window back. The second one notes each request to keep the taskbar
        // entry (true) or to let it go (false) in `kept`, in order.
        TTrayIcon::SetApplicationWindow({[this] { return appHandle; }, [this](bool keep) { kept.push_back(keep); }});
        TTrayIcon::SetSecondInstanceEnd(nullptr);
        SetShellTrayBackend(&tray);
        // A fixed mouse position. The right-click tests expect exactly 200 and 150 in the event,
        // and the popup menu at that point.
        SetCursorPosSource([] { return POINT{200, 150}; });
        SetCallRecording(true);
        // Clearing comes last, so a test's first recorded call is one it made itself, such as the
        // AllocateHWnd of its first component.
        ClearRecordedCalls();
        ClearRecordedShellCalls();
    }
    void TearDown() override {
        SetCallRecording(false);
        ClearRecordedCalls();
        ClearRecordedShellCalls();
        SetShellTrayBackend(nullptr);
        SetCursorPosSource(nullptr);
        // Drops the functions that point into this fixture while it still exists. Components made
        // in a test body are already gone by now, so their last calls still went to the fake
        // window and the test's tray.
        TTrayIcon::UseApplicationObjectWindow();
        TTrayIcon::SetSecondInstanceEnd(nullptr);
        UnregisterWindowSink(appHandle);
        StopListeningForBroadcasts();
    }
    static std::vector<std::string> Calls() {
        std::vector<std::string> lines;
        for (const WinCall& c : RecordedCalls()) lines.push_back(c.str());
        return lines;
    }
    static std::vector<DWORD> ShellMessages() {
        std::vector<DWORD> messages;
        for (const ShellCall& c : RecordedShellCalls()) messages.push_back(c.message);
        return messages;
    }

    // Declared first and therefore destroyed last: the private folders and the environment
    // variables stay in place until the other members have ended.
    vtest::TempEnv env;
    RecordingShellTray tray;
    FakeAppWindow app;
    HWND appHandle = 0;
    // The requests about the taskbar entry as they came, so a test sees repeats and order and not
    // just the last state: {true, false} means kept once, then released once.
    std::vector<bool> kept;
};

// The main window's start-up and end, step by step: the component's settings
// in their stored order, Loaded, FormCreate's two tray steps, the message
// loop, destruction.
TEST_F(TrayIcon, TheStartUpAndEndOfTheMainWindowMakeExactlyTheseCalls) {
    auto t = std::make_unique<TTrayIcon>();
    // Both texts are made now because the expected list is put together after the component is
    // gone and can no longer be asked for its window.
    const std::string H = Hex(t->WindowHandle()), A = Hex(appHandle);
    t->SetActive(true);
    t->Icon()->SetImage(Filled(Qt::darkBlue));
    const HICON image = t->Icon()->Handle();
    ASSERT_NE(image, 0u);
    t->SetIDMessage("Vextrell");
    t->SetShowApp(false);
    t->SetToolTip("Vextrell");
    t->Loaded();
    const UINT number = t->IDMessageNumber();
    const HANDLE mapping = t->MappingHandle();
    ASSERT_NE(mapping, 0u);
    t->SetShowApp(false);
    t->SetToolTip("Vextrell 1.5.6.0");
    QCoreApplication::processEvents(); // the loop starts: the refresh arrives
    t.reset();

    // Windows and closed handles stand in hexadecimal as arguments, but results are decimal: a
    // window 0x1A gives "AllocateHWnd() = 26" and "ShowWindow(0x1A, 0)" style arguments elsewhere.
    // The four hides come from the constructor, SetShowApp, Loaded and SetShowApp again; only the
    // first finds the window visible. At the end the mapping is closed before the icon is removed,
    // and the window goes last.
    const std::vector<std::string> expected = {
        "AllocateHWnd() = " + std::to_string(std::stoul(H, nullptr, 16)),
        "ShowWindow(" + A + ", 0) = 1",
        "Shell_NotifyIconA(0, " + H + ", 0, \"\") = 1",
        "PostMessageA(" + H + ", 1026, 0, 0) = 1",
        "ShowWindow(" + A + ", 0) = 0",
        "Shell_NotifyIconA(1, " + H + ", 0, \"Vextrell\") = 1",
        "RegisterWindowMessageA(\"Vextrell\") = " + std::to_string(number),
        "CreateFileMappingA(\"Vextrell\", 2, 32) = " + std::to_string(mapping),
        "GetLastError() = 0",
        "ShowWindow(" + A + ", 0) = 0",
        "ShowWindow(" + A + ", 0) = 0",
        "Shell_NotifyIconA(1, " + H + ", 0, \"Vextrell 1.5.6.0\") = 1",
        "Shell_NotifyIconA(1, " + H + ", 0, \"Vextrell 1.5.6.0\") = 1",
        "CloseHandle(" + Hex(mapping) + ") = 1",
        "Shell_NotifyIconA(2, " + H + ", 0, \"Vextrell 1.5.6.0\") = 1",
        "DeallocateHWnd(" + H + ") = 0",
    };
    EXPECT_EQ(Calls(), expected);

    const std::vector<ShellCall> shell = RecordedShellCalls();
    // One add, three modifies and one delete. The size is asserted fatally because the entries are
    // indexed below.
    ASSERT_EQ(shell.size(), 5u);
    for (const ShellCall& c : shell) {
        // 88 bytes is the structure's oldest 32-bit layout: six fields of 4 bytes and a tip of 64
        // (24 + 64).
        EXPECT_EQ(c.data.cbSize, 88u);
        EXPECT_EQ(c.data.uID, 0u);
        EXPECT_EQ(c.data.uFlags, NIF_MESSAGE | NIF_ICON | NIF_TIP);
        // 1025 is WM_USER + 1, the message under which the tray reports the mouse to the
        // component's window. The mouse tests send this same number by hand.
        EXPECT_EQ(c.data.uCallbackMessage, 1025u);
    }
    EXPECT_EQ(shell[0].data.hIcon, 0u) << "added before the image was read";
    // Starts at 1 because the add went out without an image. The delete at the end is checked too:
    // it still carries the image's handle.
    for (std::size_t i = 1; i < shell.size(); ++i) EXPECT_EQ(shell[i].data.hIcon, image) << i;
    EXPECT_EQ(tray.Count(), 0u);
}

TEST_F(TrayIcon, AnIconAddedWithoutTipGetsImageAndTipWhenTheLoopRuns) {
    TTrayIcon t;
    t.SetActive(true);
    t.Icon()->SetImage(Filled(Qt::green)); // read straight in: no shell call
    EXPECT_EQ(ShellMessages(), (std::vector<DWORD>{NIM_ADD}));
    // The pointer is kept across the message loop and read again afterwards, so the test relies on
    // the recording tray changing its entry in place when a modify arrives.
    const NOTIFYICONDATAA* held = tray.Find(t.WindowHandle(), 0);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->hIcon, 0u);
    QCoreApplication::processEvents();
    EXPECT_EQ(ShellMessages(), (std::vector<DWORD>{NIM_ADD, NIM_MODIFY}));
    EXPECT_EQ(held->hIcon, t.Icon()->Handle());
    EXPECT_EQ(IconImage(held->hIcon), Filled(Qt::green));

    // With a tip at the time of adding, nothing is posted.
    TTrayIcon withTip;
    withTip.SetToolTip("tip");
    // Cleared after the tip is set, so that the check for PostMessageA covers what SetActive and
    // the loop do.
    ClearRecordedCalls();
    withTip.SetActive(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(RecordedCalls("PostMessageA").empty());
}

TEST_F(TrayIcon, TheToolTipIsCutTo62Characters) {
    struct Case {
        std::size_t length;
        std::size_t kept;
    };
    TTrayIcon t;
    t.SetActive(true);
    // The lengths lie on both sides of the limit. In the case of 63 the kept text ends with index
    // 61, a "j" (61 % 26 = 9), and the "k" at index 62 is dropped. The first case sets an empty
    // tip on an icon that has none and still expects a modify: a tip is sent even when it changes
    // nothing.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{61, 61}, Case{62, 62}, Case{63, 62}, Case{200, 62}}) {
        std::string tip;
        // Neighbouring characters differ, so a text cut at the wrong end or place would not equal
        // the expected start of the tip.
        for (std::size_t i = 0; i < c.length; ++i) tip += static_cast<char>('a' + i % 26);
        t.SetToolTip(tip);
        EXPECT_EQ(t.ToolTip(), tip.substr(0, c.kept)) << c.length;
        const ShellCall last = RecordedShellCalls().back();
        EXPECT_EQ(last.message, NIM_MODIFY);
        EXPECT_EQ(TipOf(last.data), tip.substr(0, c.kept)) << c.length;
        // The terminator must stand directly after the kept characters, at index 62 for a full
        // tip, with nothing of an earlier or longer tip before it.
        EXPECT_EQ(last.data.szTip[c.kept], 0) << c.length;
    }
}

TEST_F(TrayIcon, OnlyAChangeOfActiveAddsOrRemovesTheIcon) {
    {
        TTrayIcon t;
        // A new component is inactive, so this assignment is no change and must not send a delete
        // for an icon that was never added.
        t.SetActive(false);
        EXPECT_TRUE(ShellMessages().empty()) << "false to false";
        t.SetActive(true);
        t.SetActive(true);
        EXPECT_EQ(ShellMessages(), (std::vector<DWORD>{NIM_ADD}));
        t.SetActive(false);
        t.SetActive(true);
        EXPECT_EQ(ShellMessages(), (std::vector<DWORD>{NIM_ADD, NIM_DELETE, NIM_ADD}));
        EXPECT_EQ(tray.Count(), 1u);
        t.SetActive(false);
        // The list is emptied once and checked twice: after the tip is set on the inactive
        // component, and after the block, where its destructor must not send a second delete.
        ClearRecordedShellCalls();
        t.SetToolTip("not active: nothing sent");
        EXPECT_TRUE(ShellMessages().empty());
    }
    EXPECT_TRUE(ShellMessages().empty()) << "destroyed while not active";
    EXPECT_EQ(tray.Count(), 0u);
}

TEST_F(TrayIcon, ShowAppIsAppliedEveryTime) {
    TTrayIcon t; // Create hides the application window
    t.SetShowApp(false);
    t.SetShowApp(true);
    t.SetShowApp(true);
    t.SetShowApp(false);
    // Five commands for four assignments, the first being the constructor's. Unlike Active, a
    // repeated value is passed on again: the two calls with true give two SW_SHOW.
    EXPECT_EQ(app.commands, (std::vector<int>{SW_HIDE, SW_HIDE, SW_SHOW, SW_SHOW, SW_HIDE}));
    EXPECT_FALSE(t.ShowApp());
}

TEST_F(TrayIcon, AssigningTheOwnImageDoesNothingAndAnotherIsCopied) {
    TTrayIcon t;
    t.SetActive(true);
    t.Icon()->SetImage(Filled(Qt::red));
    ClearRecordedShellCalls();
    // The source and the target are the same object here. A copy that emptied the target first
    // would lose the picture, hence the check of the image as well as of the calls.
    t.SetIcon(t.Icon());
    EXPECT_TRUE(ShellMessages().empty());
    EXPECT_EQ(t.Icon()->Image(), Filled(Qt::red));

    TIcon other;
    other.SetImage(Filled(Qt::yellow, 16));
    t.SetIcon(&other);
    EXPECT_EQ(ShellMessages(), (std::vector<DWORD>{NIM_MODIFY}));
    EXPECT_EQ(t.Icon()->Image(), Filled(Qt::yellow, 16));
    EXPECT_NE(t.Icon()->Handle(), other.Handle()) << "a copy, not the other icon";
    EXPECT_EQ(RecordedShellCalls().back().data.hIcon, t.Icon()->Handle());
    // Changing the source afterwards must leave the component's icon alone; this would fail if the
    // two shared one image.
    other.SetImage(Filled(Qt::black));
    EXPECT_EQ(t.Icon()->Image(), Filled(Qt::yellow, 16));

    // A null icon is allowed and empties the component's own one. The tray is told too: the last
    // call carries image handle 0.
    t.SetIcon(nullptr);
    EXPECT_TRUE(t.Icon()->Empty());
    EXPECT_EQ(RecordedShellCalls().back().data.hIcon, 0u);
}

// A themed icon: the theme's picture where the theme has one (and its name
// for hosts that draw it themselves), else the image.
TEST_F(TrayIcon, AThemedIconIsTheThemesWhereItHasOneAndTheImageElsewhere) {
    // Search paths and theme name belong to the whole process, so the values found here are put
    // back at the end for the tests that follow.
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    const QString icons = QString::fromStdString(env.root() + "/icons");
    ASSERT_TRUE(QDir().mkpath(icons + "/hicolor/32x32/apps"));
    // Qt accepts a folder as an icon theme by its index.theme and looks only into the directories
    // listed there; without this file the picture saved below would not be found.
    vtest::writeFile(env.root() + "/icons/hicolor/index.theme",
                     "[Icon Theme]\nName=hicolor\nDirectories=32x32/apps\n\n[32x32/apps]\nSize=32\nType=Fixed\n");
    ASSERT_TRUE(Filled(Qt::blue).save(icons + "/hicolor/32x32/apps/vextrell-test.png"));
    QIcon::setThemeSearchPaths({icons});
    QIcon::setThemeName("hicolor");

    struct Case {
        const char* what;
        std::string themeName;
        QString name;  // what a StatusNotifierItem names
        QColor colour; // what the tray draws
    };
    // The theme's picture is blue and the fallback red, so the colour tells which one was drawn.
    // For a name the theme lacks, the handle still remembers that name, while the resulting QIcon
    // has none: a host given it would look for a picture that does not exist.
    for (const Case& c : {Case{"installed", "vextrell-test", "vextrell-test", Qt::blue},
                          Case{"not in the theme", "vextrell-nowhere", "", Qt::red},
                          Case{"an image alone", "", "", Qt::red}}) {
        TIcon own;
        own.SetThemedImage(c.themeName, Filled(Qt::red));
        TIcon copy;
        copy.Assign(&own);
        // Both icons are checked because Assign has to carry the theme's name along with the
        // image; a copy with the image alone would come out red in the "installed" case.
        for (const TIcon* icon : {&own, &copy}) {
            EXPECT_EQ(IconThemeName(icon->Handle()), c.themeName) << c.what;
            const QIcon shown = TrayImage(icon->Handle());
            EXPECT_EQ(shown.name(), c.name) << c.what;
            EXPECT_EQ(shown.pixmap(32, 32).toImage().pixelColor(16, 16), c.colour) << c.what;
        }
    }
    EXPECT_TRUE(TrayImage(0).isNull());

    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(themeName);
}

TEST_F(TrayIcon, ThePopupMenuIsHandedToTheShellForTraysThatDrawItThemselves) {
    QMenu menu;
    HWND handle = 0;
    {
        TTrayIcon t;
        // Kept outside the block, because the last check asks the tray about this window after the
        // component has gone.
        handle = t.WindowHandle();
        t.SetActive(true);
        t.SetPopupMenu(&menu);
        EXPECT_EQ(tray.Menu(handle, 0), &menu);
        t.SetPopupMenu(nullptr);
        EXPECT_EQ(tray.Menu(handle, 0), nullptr);
        t.SetPopupMenu(&menu);
    }
    EXPECT_EQ(tray.Menu(handle, 0), nullptr) << "the component's end takes its menu back";
}

TEST_F(TrayIcon, IconHandlesAreReleasedWithTheirImages) {
    const std::size_t before = LiveIconCount();
    {
        TTrayIcon t;
        t.Icon()->SetImage(Filled(Qt::red));
        t.Icon()->SetImage(Filled(Qt::blue));
        // Two images were set but only one handle is live: setting the second released the
        // first's. The count is compared with the one at the start, since other icons may be alive
        // in the process.
        EXPECT_EQ(LiveIconCount(), before + 1);
    }
    EXPECT_EQ(LiveIconCount(), before);
}

struct MouseCase {
    const char* what;
    LPARAM mouse;
    std::vector<std::string> events;
};

void PrintTo(const MouseCase& c, std::ostream* os) {
    vtest::PrintFields(os)("what", c.what)("mouse", c.mouse)("events", c.events);
}

// Takes over the whole fixture, so each row of the table runs with its own recorder, fake window
// and fixed mouse position.
class MouseMessages : public TrayIcon, public ::testing::WithParamInterface<MouseCase> {};

TEST_P(MouseMessages, BecomeTheirEvents) {
    TTrayIcon t;
    std::vector<std::string> events;
    // The sender is compared with the component, so an event raised in another object's name shows
    // up as a different text and fails the row.
    t.OnClick = [&](QObject* s) { events.push_back(s == &t ? "click" : "click from elsewhere"); };
    t.OnDblClick = [&](QObject* s) { events.push_back(s == &t ? "dblclick" : "dblclick from elsewhere"); };
    t.OnRightClick = [&](QObject* s, TMouseButton b, TShiftState shift, int x, int y) {
        events.push_back(std::string(s == &t ? "right" : "right from elsewhere") +
                         (b == TMouseButton::mbRight ? " mbRight " : " ? ") + std::to_string(shift) + " " +
                         std::to_string(x) + " " + std::to_string(y));
    };
    // SendMessageA runs the window's procedure before it returns, so the events can be compared
    // straight away, without running the message loop. A mouse message the component has no event
    // for must still count as handled: the last check wants no call of the default procedure.
    EXPECT_EQ(SendMessageA(t.WindowHandle(), 1025, 0, GetParam().mouse), 0);
    EXPECT_EQ(events, GetParam().events);
    EXPECT_TRUE(RecordedCalls("DefWindowProcA").empty());
}

// Only releases and the double click raise events; moves, presses and the middle button give an
// empty list. The right release reads "right mbRight 0 200 150": button, no shift state, and the
// position SetUp fixed.
INSTANTIATE_TEST_SUITE_P(
    TrayIcon, MouseMessages,
    ::testing::Values(MouseCase{"left release", WM_LBUTTONUP, {"click"}},
                      MouseCase{"left double click", WM_LBUTTONDBLCLK, {"dblclick"}},
                      MouseCase{"right release", WM_RBUTTONUP, {"right mbRight 0 200 150"}},
                      MouseCase{"move", WM_MOUSEMOVE, {}}, MouseCase{"left press", WM_LBUTTONDOWN, {}},
                      MouseCase{"right press", WM_RBUTTONDOWN, {}}, MouseCase{"middle release", WM_MBUTTONUP, {}}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in a test's name, so the rest is
        // dropped: "left double click" becomes "leftdoubleclick". Names must stay different after
        // that.
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

TEST_F(TrayIcon, OtherMessagesGoToTheDefaultProcedureAndEventsMayBeUnassigned) {
    TTrayIcon t;
    // 0xC123 lies in the range from 0xC000 on that Windows uses for registered messages, so it is
    // none of the component's own numbers.
    EXPECT_EQ(SendMessageA(t.WindowHandle(), 0xC123, 1, 2), 0);
    const std::vector<WinCall> def = RecordedCalls("DefWindowProcA");
    ASSERT_EQ(def.size(), 1u);
    EXPECT_EQ(def[0].window, t.WindowHandle());
    EXPECT_EQ(def[0].message, 0xC123u);
    // No event is assigned and no menu set: each of these must pass without calling an empty
    // function.
    for (LPARAM m : {WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONUP}) SendMessageA(t.WindowHandle(), 1025, 0, m);
    EXPECT_TRUE(RecordedCalls("SetForegroundWindow").empty()) << "no popup menu, no foreground";
}

TEST_F(TrayIcon, ARightClickRunsWaitingMessagesShowsTheMenuAtTheMouseThenRaisesTheEvent) {
    TTrayIcon t;
    std::vector<std::string> events;
    QMenu menu;
    menu.addAction("&View");
    QPoint shownAt;
    // The signal comes before the menu is on the screen, so its position is read 50 ms later. The
    // timer also closes the menu; it has to run from the menu's own loop, because SendMessageA
    // below does not return while the menu is open.
    QObject::connect(&menu, &QMenu::aboutToShow, &menu, [&] {
        events.push_back("menu shown");
        QTimer::singleShot(50, &menu, [&] {
            shownAt = menu.pos();
            menu.close();
        });
    });
    QObject::connect(&menu, &QMenu::aboutToHide, &menu, [&] { events.push_back("menu closed"); });
    t.SetPopupMenu(&menu);
    t.OnRightClick = [&](QObject*, TMouseButton, TShiftState, int x, int y) {
        events.push_back("right " + std::to_string(x) + " " + std::to_string(y));
    };
    const HWND other = AllocateHWnd([&](UINT, WPARAM, LPARAM) -> LRESULT {
        events.push_back("waiting message");
        return 0;
    });
    // Left in the queue on purpose: the component has to run waiting messages before it opens the
    // menu, so "waiting message" must come first in the list.
    PostMessageA(other, WM_USER, 0, 0);
    ClearRecordedCalls();

    SendMessageA(t.WindowHandle(), 1025, 0, WM_RBUTTONUP);
    EXPECT_EQ(events, (std::vector<std::string>{"waiting message", "menu shown", "menu closed", "right 200 150"}));
    EXPECT_EQ(shownAt, QPoint(200, 150));
    const std::vector<WinCall> fg = RecordedCalls("SetForegroundWindow");
    ASSERT_EQ(fg.size(), 1u);
    // It is the application's window that is brought to the front, not the component's hidden one.
    EXPECT_EQ(fg[0].window, appHandle);

    // Without the menu: the event only, and the queue is left alone.
    events.clear();
    t.SetPopupMenu(nullptr);
    PostMessageA(other, WM_USER, 0, 0);
    SendMessageA(t.WindowHandle(), 1025, 0, WM_RBUTTONUP);
    // The posted message is still waiting at this point; had the right click run the queue without
    // a menu, "waiting message" would stand here too.
    EXPECT_EQ(events, (std::vector<std::string>{"right 200 150"}));
    // Delivers the message left over while its window and the list it writes to still exist.
    QCoreApplication::processEvents();
    DeallocateHWnd(other);
}

TEST_F(TrayIcon, APopupMenuThatIsDestroyedIsForgotten) {
    TTrayIcon t;
    auto* menu = new QMenu;
    t.SetPopupMenu(menu);
    // The menu belongs to the test and not to the component, which therefore has to notice its end
    // by itself. A right click afterwards must skip the menu and still raise the event.
    delete menu;
    EXPECT_EQ(t.PopupMenu(), nullptr);
    int right = 0;
    t.OnRightClick = [&](QObject*, TMouseButton, TShiftState, int, int) { ++right; };
    SendMessageA(t.WindowHandle(), 1025, 0, WM_RBUTTONUP);
    EXPECT_EQ(right, 1);
}

// ---- clicks through the Qt backend ------------------------------------------------

class QtClicks : public TrayIcon {
protected:
    // The base comes first, as it installs the recording tray that is then replaced by the Qt
    // backend. The backend's questions about the surroundings are answered from this fixture's
    // members, so a test changes its world by assigning to them. The watch runs every 10 ms to
    // keep the waits short.
    void SetUp() override {
        TrayIcon::SetUp();
        QtShellTray::Environment e;
        e.trayAvailable = [this] { return available; };
        e.mouseButtons = [this] { return buttons; };
        e.statusNotifierHost = [this] { return statusNotifierItems; };
        e.watchIntervalMs = 10;
        shell = std::make_unique<QtShellTray>(e);
        SetShellTrayBackend(shell.get());
        somewhere = std::make_unique<QWidget>();
    }
    // The backend is unhooked before it is destroyed, so no shell call can reach a dead object,
    // and its functions, which read this fixture's members, end before the fixture does.
    void TearDown() override {
        SetShellTrayBackend(nullptr);
        shell.reset();
        TrayIcon::TearDown();
    }
    // Sets the button state before the event is sent, so code that asks for the buttons while
    // handling the release already sees them up. The event goes to a plain widget that has nothing
    // to do with the tray.
    void Release(Qt::MouseButton button) {
        buttons = Qt::NoButton;
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), button, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(somewhere.get(), &release);
    }
    bool available = true;
    bool statusNotifierItems = false;
    Qt::MouseButtons buttons = Qt::NoButton;
    std::unique_ptr<QtShellTray> shell;
    std::unique_ptr<QWidget> somewhere;
};

TEST_F(QtClicks, ARealDoubleClickRaisesClickDoubleClickClick) {
    TTrayIcon t;
    std::vector<std::string> events;
    t.OnClick = [&](QObject*) { events.push_back("click"); };
    t.OnDblClick = [&](QObject*) { events.push_back("dblclick"); };
    t.SetToolTip("tip");
    t.SetActive(true);
    QSystemTrayIcon* icon = shell->TrayIcon(t.WindowHandle(), 0);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->toolTip(), "tip");
    EXPECT_EQ(icon->contextMenu(), nullptr);

    // As Qt reports it for an XEmbed icon: the first press, then only the
    // double click on the second press, each while the button is down.
    buttons = Qt::LeftButton;
    // The button is still down here. The click is held back until the release, so running the loop
    // must raise nothing yet.
    emit icon->activated(QSystemTrayIcon::Trigger);
    QCoreApplication::processEvents();
    EXPECT_TRUE(events.empty()) << "posted before the button was released";
    Release(Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(events, (std::vector<std::string>{"click"}));
    buttons = Qt::LeftButton;
    emit icon->activated(QSystemTrayIcon::DoubleClick);
    QCoreApplication::processEvents();
    EXPECT_EQ(events.size(), 1u);
    Release(Qt::LeftButton);
    QCoreApplication::processEvents();
    // Qt reports two activations, but three events arrive: the second press stands for a double
    // click message followed by one more button release, and each release is a click.
    EXPECT_EQ(events, (std::vector<std::string>{"click", "dblclick", "click"}));

    const std::vector<WinCall> posted = RecordedCalls("PostMessageA");
    std::vector<std::int64_t> mouse;
    // Keeps only the tray's own message 1025; other posted messages, such as a component's refresh
    // 1026, would disturb the comparison.
    for (const WinCall& c : posted)
        if (c.message == 1025) mouse.push_back(c.b);
    EXPECT_EQ(mouse, (std::vector<std::int64_t>{WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}));
}

TEST_F(QtClicks, ARightClickReachesTheComponentAfterTheRelease) {
    TTrayIcon t;
    int right = 0;
    t.OnRightClick = [&](QObject*, TMouseButton, TShiftState, int, int) { ++right; };
    t.SetActive(true);
    QSystemTrayIcon* icon = shell->TrayIcon(t.WindowHandle(), 0);
    ASSERT_NE(icon, nullptr);
    buttons = Qt::RightButton;
    emit icon->activated(QSystemTrayIcon::Context);
    QCoreApplication::processEvents();
    EXPECT_EQ(right, 0);
    // A release that reaches no window of ours: the poll finds it.
    buttons = Qt::NoButton;
    // No release event is sent this time, only the state changes, so the component can learn of it
    // just by the regular look at the buttons. Five seconds is the upper bound; the wait ends as
    // soon as the event is there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return right == 1; }, 5000));
}

// On an XEmbed icon Qt would pop a context menu up itself at the press, ahead
// of the component's right click; only a StatusNotifierItem exports the menu,
// for hosts that draw it.
TEST_F(QtClicks, TheMenuIsExportedOnlyForAStatusNotifierItem) {
    struct Case {
        const char* what;
        bool statusNotifierItems;
        bool trayAtFirst; // else the icon waits for a notification area
        bool menuFirst;   // the menu named before the icon is added
        bool exported;
    };
    // Whether the menu is exported depends on the kind of icon alone. The other two flags vary the
    // order of events: "item placed later" names the menu while no icon exists yet, so it has to
    // be remembered until one is made.
    for (const Case& c : {Case{"XEmbed", false, true, false, false},
                          Case{"XEmbed, menu first", false, true, true, false},
                          Case{"item", true, true, false, true},
                          Case{"item, menu first", true, true, true, true},
                          Case{"item placed later", true, false, true, true}}) {
        statusNotifierItems = c.statusNotifierItems;
        available = c.trayAtFirst;
        QMenu menu;
        // Declared after the menu and so destroyed before it: the component never holds a menu
        // that has ended.
        TTrayIcon t;
        if (c.menuFirst) t.SetPopupMenu(&menu);
        t.SetActive(true);
        if (!c.menuFirst) t.SetPopupMenu(&menu);
        available = true;
        // With a tray from the start the icon is there at once; in the last case it appears only
        // when the watch next looks, hence the wait for all rows.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell->TrayIcon(t.WindowHandle(), 0) != nullptr; }, 5000)) << c.what;
        QSystemTrayIcon* icon = shell->TrayIcon(t.WindowHandle(), 0);
        EXPECT_EQ(icon->contextMenu(), c.exported ? &menu : nullptr) << c.what;
        t.SetPopupMenu(nullptr);
        EXPECT_EQ(icon->contextMenu(), nullptr) << c.what;
    }
}

// An XEmbed icon reports clicks; a StatusNotifierItem host reports what the
// user asked of the item, and its Activate is the item's main action: the
// double click (GNOME's AppIndicator sends one Activate for a double click).
TEST(TrayClickMapper, TurnsActivationsIntoTheShellsMouseMessages) {
    using R = QSystemTrayIcon::ActivationReason;
    // A double click ends with a button release, as on Windows, where the second press is replaced
    // by the double click message but its release still follows.
    const std::vector<UINT> up = {WM_LBUTTONUP}, dbl = {WM_LBUTTONDBLCLK, WM_LBUTTONUP};
    struct Case {
        const char* what;
        R reason;
        bool statusNotifierItem;
        std::vector<UINT> messages;
    };
    // Only Trigger differs between the two kinds: WM_LBUTTONUP for an XEmbed icon, the double
    // click pair for an item. An unknown reason gives an empty list, so nothing is posted for it.
    for (const Case& c : {Case{"XEmbed click", R::Trigger, false, up},
                          Case{"XEmbed double click", R::DoubleClick, false, dbl},
                          Case{"XEmbed right", R::Context, false, {WM_RBUTTONUP}},
                          Case{"XEmbed middle", R::MiddleClick, false, {WM_MBUTTONUP}},
                          Case{"item Activate", R::Trigger, true, dbl},
                          Case{"item ContextMenu", R::Context, true, {WM_RBUTTONUP}},
                          Case{"item SecondaryActivate", R::MiddleClick, true, {WM_MBUTTONUP}},
                          Case{"unknown", R::Unknown, false, {}}})
        EXPECT_EQ(TrayClickMapper::Map(c.reason, c.statusNotifierItem), c.messages) << c.what;
}

// ---- no notification area ------------------------------------------------------------

TEST_F(QtClicks, WithoutANotificationAreaTheIconWaitsAndTheTaskbarEntryIsKept) {
    available = false;
    TTrayIcon t;
    t.SetToolTip("first");
    t.SetActive(true);
    EXPECT_EQ(RecordedShellCalls().back().result, FALSE) << "NIM_ADD fails as the shell's would";
    EXPECT_TRUE(shell->Waiting(t.WindowHandle(), 0));
    // The failed add has to turn into a request to keep the taskbar entry, or a program with a
    // hidden window would be out of the user's reach.
    EXPECT_EQ(kept, (std::vector<bool>{true}));
    t.SetToolTip("changed while waiting");
    t.Icon()->SetImage(Filled(Qt::cyan));
    t.SetIcon(t.Icon());  // nothing
    // An unchanged tip is sent all the same, and the modify takes the new image along, which
    // SetImage by itself does not send.
    t.SetToolTip(t.ToolTip());

    available = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->TrayIcon(t.WindowHandle(), 0) != nullptr; }, 5000));
    QSystemTrayIcon* icon = shell->TrayIcon(t.WindowHandle(), 0);
    EXPECT_EQ(icon->toolTip(), "changed while waiting");
    EXPECT_FALSE(icon->icon().isNull());
    // The entry is let go only once the icon really stands in the tray, and each change is
    // reported once.
    EXPECT_EQ(kept, (std::vector<bool>{true, false}));
}

TEST_F(QtClicks, AWaitingIconThatIsRemovedNeverAppears) {
    available = false;
    {
        TTrayIcon t;
        t.SetActive(true);
        t.SetActive(false);
        EXPECT_FALSE(shell->Waiting(t.WindowHandle(), 0));
        // Taking back an icon that was still waiting also ends the request for the taskbar entry,
        // though the icon never appeared.
        EXPECT_EQ(kept, (std::vector<bool>{true, false}));
        available = true;
        // Looks at once instead of waiting for the watch: a wait could only show that the icon had
        // not come yet.
        shell->CheckForNotificationArea();
        EXPECT_EQ(shell->TrayIcon(t.WindowHandle(), 0), nullptr);
    }
    EXPECT_EQ(kept.size(), 2u);
}

// ---- icons put off until the first paint ----------------------------------------------

// A program about to show its main window has its icon made only after that
// window's first paint (or a bound, or its own word); the shell's answers are
// those of an icon made at once, and what was set meanwhile reaches the icon.
TEST_F(QtClicks, AnIconPutOffIsMadeAfterTheFirstPaintTheBoundOrOnRequestAndNeverOnceRemoved) {
    enum class By { FirstPaint, Bound, Request };
    struct Case {
        const char* what;
        By by;
        bool removedFirst;
    };
    statusNotifierItems = true; // so that the menu reaches the icon
    for (const Case& c : {Case{"first paint", By::FirstPaint, false}, Case{"bound", By::Bound, false},
                          Case{"on request", By::Request, false}, Case{"removed before the paint", By::FirstPaint, true}}) {
        ClearRecordedShellCalls();
        // The bound is 50 ms where it is the thing tested and a minute elsewhere. That minute is
        // far beyond the 5-second waits below, so in those rows only the paint or the request can
        // have made the icon.
        shell->DeferIconsUntilFirstPaint(c.by == By::Bound ? 50 : 60000);
        QMenu menu;
        TTrayIcon t;
        t.SetActive(true);
        t.SetPopupMenu(&menu);
        t.SetToolTip("set while put off");
        // Gives the icon a chance to come too early: a running loop alone must not count as the
        // first paint.
        QCoreApplication::processEvents(); // the loop runs, nothing is painted yet
        EXPECT_EQ(shell->TrayIcon(t.WindowHandle(), 0), nullptr) << c.what;
        EXPECT_TRUE(shell->Deferred(t.WindowHandle(), 0)) << c.what;
        if (c.removedFirst) t.SetActive(false);
        QWidget window;
        if (c.by == By::FirstPaint) window.show();
        if (c.by == By::Request) shell->ShowDeferredIcons();
        if (c.removedFirst) {
            // The window must really be on the screen and its events handled before the absence of
            // the icon means anything; checked earlier, it would hold for a removed icon and a
            // late one alike.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << c.what;
            QCoreApplication::processEvents();
            EXPECT_EQ(shell->TrayIcon(t.WindowHandle(), 0), nullptr) << c.what;
            EXPECT_FALSE(shell->Deferred(t.WindowHandle(), 0)) << c.what;
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return shell->TrayIcon(t.WindowHandle(), 0) != nullptr; }, 5000)) << c.what;
            QSystemTrayIcon* icon = shell->TrayIcon(t.WindowHandle(), 0);
            EXPECT_EQ(icon->toolTip(), "set while put off") << c.what;
            EXPECT_EQ(icon->contextMenu(), &menu) << c.what;
            EXPECT_FALSE(shell->Deferred(t.WindowHandle(), 0)) << c.what;
        }
        // Adding, changing and removing a put-off icon all have to report success; a FALSE from
        // the add would make the component ask for the taskbar entry although a tray is there.
        for (const ShellCall& call : RecordedShellCalls()) EXPECT_EQ(call.result, TRUE) << c.what << " " << call.message;
        // Once that is over, an icon is made at once.
        TTrayIcon later;
        // The paint, the bound or the request ends the putting off for good, so this icon must
        // exist without another turn of the loop.
        later.SetActive(true);
        EXPECT_NE(shell->TrayIcon(later.WindowHandle(), 0), nullptr) << c.what;
    }
}

TEST_F(QtClicks, ANotificationAreaThatComesWhileIconsArePutOffTakesTheWaitingOnesOnlyAfterThePaint) {
    available = false;
    shell->DeferIconsUntilFirstPaint(60000);
    TTrayIcon t;
    t.SetActive(true);
    EXPECT_EQ(RecordedShellCalls().back().result, FALSE);
    EXPECT_TRUE(shell->Waiting(t.WindowHandle(), 0));
    available = true;
    // At one look every 10 ms this is about twenty looks with the tray present, and the icon must
    // still wait because nothing has been painted.
    QTest::qWait(200); // many rounds of the watch
    EXPECT_TRUE(shell->Waiting(t.WindowHandle(), 0));
    EXPECT_EQ(kept, (std::vector<bool>{true}));
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->TrayIcon(t.WindowHandle(), 0) != nullptr; }, 5000));
    EXPECT_EQ(kept, (std::vector<bool>{true, false}));
}

// The panel that held the icon ends. At the next look (the program asks when
// it is minimised) the icon waits for a notification area again and the
// program keeps its taskbar entries; while the panel is there a look changes
// nothing, and the next notification area gets the icon as it stands now.
TEST_F(QtClicks, AnIconWhoseNotificationAreaWentAwayWaitsForTheNextOneWhileTheTaskbarKeepsTheProgram) {
    TTrayIcon t;
    t.SetActive(true);
    ASSERT_NE(shell->TrayIcon(t.WindowHandle(), 0), nullptr);
    // A look while the tray is there must change nothing; a version that dropped and remade the
    // icon would also show up in `kept`.
    CheckNotifyIcons();
    EXPECT_NE(shell->TrayIcon(t.WindowHandle(), 0), nullptr) << "dropped while the panel is there";
    EXPECT_TRUE(kept.empty());

    available = false;
    CheckNotifyIcons();
    EXPECT_EQ(shell->TrayIcon(t.WindowHandle(), 0), nullptr);
    EXPECT_TRUE(shell->Waiting(t.WindowHandle(), 0));
    EXPECT_EQ(kept, (std::vector<bool>{true}));
    // The icon is already waiting, so this look finds no new loss, and the list must not grow to
    // {true, true}.
    CheckNotifyIcons();
    EXPECT_EQ(kept, (std::vector<bool>{true})) << "a second look reports the loss again";

    t.SetToolTip("changed meanwhile");
    available = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->TrayIcon(t.WindowHandle(), 0) != nullptr; }, 5000));
    // The tip was set while no icon existed. It has to come from the stored data, because the new
    // icon is a fresh Qt object.
    EXPECT_EQ(shell->TrayIcon(t.WindowHandle(), 0)->toolTip(), "changed meanwhile");
    EXPECT_EQ(kept, (std::vector<bool>{true, false}));
}

// ---- the application object's window ------------------------------------------------

TEST_F(TrayIcon, ByDefaultTheApplicationObjectsWindowIsShownHiddenAndStyled) {
    // Undoes the fake window SetUp installed, so from here on the calls act on the application
    // object's own window.
    TTrayIcon::UseApplicationObjectWindow();
    vcl::TApplicationWindow& w = vcl::Application->AppWindow();
    ASSERT_TRUE(w.Visible());
    {
        TTrayIcon t;
        EXPECT_FALSE(w.Visible()) << "Create hides the application window";
        t.SetShowApp(true);
        EXPECT_TRUE(w.Visible());
        t.SetShowApp(false);
        EXPECT_FALSE(w.Visible());
        EXPECT_EQ(TTrayIcon::ApplicationWindowHandle(), vcl::Application->Handle());

        SetWindowLongA(vcl::Application->Handle(), GWL_EXSTYLE, WS_EX_TOOLWINDOW);
        EXPECT_EQ(w.ExStyle(), static_cast<DWORD>(WS_EX_TOOLWINDOW));

        // Makes the add fail as it does without a notification area; the component then forces the
        // taskbar entry of the real window.
        tray.SetAvailable(false);
        t.SetActive(true);
        EXPECT_TRUE(w.ForceTaskbar()) << "no tray: the taskbar entry stays";
        // The test reports the placing itself, in the role of a backend that found a tray later.
        // Only this report lets the entry go.
        NotifyIconPlaced(t.WindowHandle(), 0);
        EXPECT_FALSE(w.ForceTaskbar());
    }
}

// ---- the single-instance guard ------------------------------------------------------

TEST_F(TrayIcon, WithoutAMessageNameThereIsNoGuard) {
    TTrayIcon a, b;
    a.Loaded();
    b.Loaded();
    // An empty message name switches the guard off altogether: two components load side by side,
    // and neither registers a message nor creates a mapping.
    EXPECT_TRUE(RecordedCalls("RegisterWindowMessageA").empty());
    EXPECT_TRUE(RecordedCalls("CreateFileMappingA").empty());
    EXPECT_EQ(a.MappingHandle(), 0u);
    EXPECT_EQ(a.IDMessageNumber(), 0u);
}

TEST_F(TrayIcon, ASecondInstanceBroadcastsItsMessageAndEndsBeforeShowAppIsApplied) {
    std::vector<UINT> heard;
    // Stands for another window of the session. It notes all messages it gets, so the final
    // comparison shows that exactly one broadcast was made.
    const HWND listener = AllocateHWnd([&](UINT m, WPARAM, LPARAM) -> LRESULT {
        heard.push_back(m);
        return 0;
    });
    TTrayIcon first;
    first.SetIDMessage("Vextrell");
    first.Loaded();
    ASSERT_NE(first.MappingHandle(), 0u);

    int ended = 0;
    // Counts instead of ending the process, so Loaded returns and the test can look at what was
    // done after the guard struck.
    TTrayIcon::SetSecondInstanceEnd([&] { ++ended; });
    TTrayIcon second;
    second.SetActive(true);
    // The two kinds of names differ on case: "vextrell" is a mapping of its own, so the guard does
    // not strike, yet its message number is that of "Vextrell".
    second.SetIDMessage("vextrell"); // another name: not the same mapping
    second.Loaded();
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(second.IDMessageNumber(), first.IDMessageNumber()) << "message names ignore case";

    TTrayIcon third;
    third.SetIDMessage("Vextrell");
    // Cleared after the third component is made, because its constructor has already hidden the
    // window; a command seen now can only come from Loaded.
    app.commands.clear();
    ClearRecordedCalls();
    third.Loaded();
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(app.commands.empty()) << "ShowApp applied after the end";
    const std::vector<WinCall> posted = RecordedCalls("PostMessageA");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].window, HWND_BROADCAST);
    EXPECT_EQ(posted[0].message, first.IDMessageNumber());
    QCoreApplication::processEvents();
    EXPECT_EQ(heard, (std::vector<UINT>{first.IDMessageNumber()}));
    DeallocateHWnd(listener);
}

// The helper process writes each shell call as "call " and the call's text among its other output.
// The prefix of 5 characters is cut off: "call GetLastError() = 183" gives "GetLastError() = 183".
std::vector<std::string> CallLines(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("call ", 0) == 0) lines.push_back(line.substr(5));
    return lines;
}

// The function names of the calls, for comparing sequences across processes
// (their handles differ).
std::vector<std::string> Shape(const std::vector<std::string>& calls) {
    std::vector<std::string> names;
    for (const std::string& c : calls) {
        std::string name = c.substr(0, c.find('('));
        // These two keep their first argument, since it tells an add from a modify or delete:
        // "Shell_NotifyIconA(2, 0x1A, ..." becomes "Shell_NotifyIconA(2". The other names are cut
        // before the bracket.
        if (name == "Shell_NotifyIconA" || name == "ShowWindow") name = c.substr(0, c.find(','));
        names.push_back(name);
    }
    return names;
}

TEST_F(TrayIcon, ASecondProcessAddsItsIconBroadcastsRemovesTheIconAndEnds) {
    std::vector<UINT> heard;
    const HWND listener = AllocateHWnd([&](UINT m, WPARAM, LPARAM) -> LRESULT {
        heard.push_back(m);
        return 0;
    });
    auto first = std::make_unique<TTrayIcon>();
    first->SetActive(true);
    first->SetIDMessage("Vextrell");
    first->SetToolTip("running");
    first->Loaded();
    // 0 says that the mapping was new, so this process holds the guard before the second one is
    // started.
    ASSERT_EQ(RecordedCalls("GetLastError").back().result, 0);
    // The first instance's own refresh is delivered before its calls are counted; otherwise it
    // would be taken for a reaction to the second process.
    QCoreApplication::processEvents(); // its own tooltip refresh
    const auto before = RecordedCalls().size();

    wtest::Child second(TRAY_INSTANCE, {"second", "Vextrell"});
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.wait(), 0) << second.errors();
    const std::string out = second.output();
    EXPECT_EQ(out.find("continued"), std::string::npos) << out;
    const std::vector<std::string> calls = CallLines(out);
    // The second process gets as far as showing its icon before Loaded finds the mapping taken.
    // From GetLastError on it broadcasts, closes its handle, removes the icon and frees its
    // window, so nothing of it stays in the tray.
    const std::vector<std::string> expected = {
        "AllocateHWnd",      "AllocateHWnd",   "ShowWindow(0x0",    "Shell_NotifyIconA(0",
        "PostMessageA",      "ShowWindow(0x0", "Shell_NotifyIconA(1", "RegisterWindowMessageA",
        "CreateFileMappingA", "GetLastError", "PostMessageA",      "CloseHandle",
        "Shell_NotifyIconA(2", "DeallocateHWnd",
    };
    EXPECT_EQ(Shape(calls), expected) << out;
    ASSERT_EQ(calls.size(), expected.size());
    // 183 is ERROR_ALREADY_EXISTS: the mapping was opened and not created, which is how the second
    // instance knows of the first.
    EXPECT_EQ(calls[9], "GetLastError() = 183");
    // 0xFFFF is HWND_BROADCAST. The number is this process's own, so the check also shows that
    // both processes get the same number for one message name.
    EXPECT_EQ(calls[10], "PostMessageA(0xFFFF, " + std::to_string(first->IDMessageNumber()) + ", 0, 0) = 1");

    // The message crosses from another process, so it may arrive some time after that process has
    // ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.empty(); }, 10000));
    EXPECT_EQ(heard, (std::vector<UINT>{first->IDMessageNumber()}));
    // The running instance does not react: its component passes the message
    // to the default procedure and makes no other call.
    QCoreApplication::processEvents();
    const std::vector<WinCall> after = RecordedCalls();
    std::vector<std::string> ours;
    for (std::size_t i = before; i < after.size(); ++i) ours.push_back(after[i].str());
    EXPECT_EQ(ours, (std::vector<std::string>{"DefWindowProcA(" + Hex(first->WindowHandle()) + ", " +
                                              std::to_string(first->IDMessageNumber()) + ", 0, 0) = 0"}));
    EXPECT_NE(tray.Find(first->WindowHandle(), 0), nullptr);
    first.reset();
    DeallocateHWnd(listener);
}

TEST_F(TrayIcon, TwoProcessesTheFirstKeepsRunningUnchangedAndTheSecondEnds) {
    wtest::Child first(TRAY_INSTANCE, {"first", "Vextrell"});
    // The second process is started only when the first has said it is running, so which of them
    // owns the guard does not depend on chance.
    ASSERT_TRUE(first.waitForLine("running")) << first.errors();
    wtest::Child second(TRAY_INSTANCE, {"second", "Vextrell"});
    EXPECT_EQ(second.wait(), 0) << second.errors();
    std::string line;
    ASSERT_TRUE(first.waitForLine("got", &line)) << first.output();
    EXPECT_EQ(line, "got " + std::to_string(RegisterWindowMessageA("Vextrell")));
    EXPECT_EQ(first.process().state(), QProcess::Running);
    // The end of its input is the first instance's sign to finish; its exit code and its last
    // calls can be read only after that.
    first.closeInput();
    EXPECT_EQ(first.wait(), 0);
    // What the first instance did after its guard, by outcome: the broadcast
    // reached its component's window, which left it to the default procedure;
    // its application window was never shown; its icon was neither added again
    // nor changed but by its own tooltip refresh, and was removed once, at its end.
    const std::vector<std::string> calls = CallLines(first.output());
    // The place where the first instance found itself alone. The counts below begin here and so
    // leave out the icon's add and the hides made before the guard.
    const auto guard = std::find(calls.begin(), calls.end(), "GetLastError() = 0");
    ASSERT_NE(guard, calls.end()) << first.output();
    // How many calls after the guard begin with `start` and hold `part`.
    const auto made = [&](const std::string& start, const std::string& part = "") {
        return std::count_if(guard, calls.end(), [&](const std::string& c) {
            return c.rfind(start, 0) == 0 && c.find(part) != std::string::npos;
        });
    };
    const std::string number = std::to_string(RegisterWindowMessageA("Vextrell"));
    EXPECT_EQ(made("DefWindowProcA(", ", " + number + ", 0, 0)"), 1) << first.output();
    // Compares all ShowWindow calls with those whose command is 0, a hide. Equal counts mean none
    // showed the window, however many hides there were.
    EXPECT_EQ(made("ShowWindow("), made("ShowWindow(", ", 0) = ")) << "shown: " << first.output();
    EXPECT_EQ(made("Shell_NotifyIconA(0,"), 0) << first.output();
    EXPECT_EQ(made("Shell_NotifyIconA(1,"), 1) << first.output();
    EXPECT_EQ(made("Shell_NotifyIconA(2,"), 1) << first.output();
}

// ---- the guard against what others leave ----------------------------------------------

// A first instance that runs until the test ends it, and a second start
// against it that must end in its guard.
struct SecondStart {
    // Stays -1 when the first instance never got going, so a test that expects 0 fails instead of
    // passing without a second start.
    int code = -1;
    std::string output, errors;
    qint64 ms = 0;
    bool firstHeard = false;
};
// What the program itself says on standard error (Qt may add lines of its own).
std::vector<std::string> ProgramLines(const std::string& errors) {
    std::vector<std::string> lines;
    std::istringstream in(errors);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("vextrell: ", 0) == 0) lines.push_back(line);
    return lines;
}

// Starts the first instance, waits until it runs, lets `beforeSecond` prepare the scene, then runs
// the second to its end or its time limit. Only the second start is timed. The first is ended
// last, after it had its chance to hear the broadcast.
SecondStart StartTwice(int secondTimeoutMs, const std::function<void()>& beforeSecond = {}) {
    SecondStart result;
    wtest::Child first(TRAY_INSTANCE, {"first", "Vextrell"});
    if (!first.waitForLine("running")) return result;
    if (beforeSecond) beforeSecond();
    QElapsedTimer clock;
    clock.start();
    wtest::Child second(TRAY_INSTANCE, {"second", "Vextrell"});
    result.code = second.wait(secondTimeoutMs);
    result.ms = clock.elapsed();
    result.output = second.output();
    result.errors = second.errors();
    // Asked while the first instance still runs, because the broadcast may reach it only after the
    // second has ended.
    result.firstHeard = first.waitForLine("got");
    first.closeInput();
    first.wait();
    return result;
}

TEST_F(TrayIcon, WithoutARuntimeFolderWhatOthersLeftInTheSharedTemporaryFolderLeavesTheGuardOn) {
    // Set up as a shared temporary folder usually is, open to everyone with the sticky bit. The
    // mode is set again by chmod because the umask takes bits away from the one given to mkdir.
    const std::string tmp = env.root() + "/tmp";
    ::mkdir(tmp.c_str(), 0777);
    ::chmod(tmp.c_str(), 01777);
    const char* oldTmp = std::getenv("TMPDIR");
    // The value is copied at once: the text getenv returns may change or vanish when setenv
    // replaces the variable. An unset variable is kept apart from an empty one, so it can be unset
    // again at the end.
    const std::optional<std::string> savedTmp = oldTmp ? std::optional<std::string>(oldTmp) : std::nullopt;
    ::setenv("TMPDIR", tmp.c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    int row = 0;
    for (const wtest::LeftoverCase& leftover : wtest::AllLeftovers()) {
        // Leftovers that belong to someone else can be made only where the test may act as another
        // user; elsewhere these rows are passed over.
        if (wtest::NeedsOtherUser(leftover.kind) && !wtest::CanActAsOtherUser()) continue;
        const std::string scratch = env.root() + "/row" + std::to_string(++row);
        ::mkdir(scratch.c_str(), 0700);
        // The leftover has to stand exactly where the program looks for its own folder: for user
        // ID 1000 that is "vextrell-1000" in the temporary folder.
        const std::string shared = tmp + "/vextrell-" + std::to_string(::geteuid());
        ASSERT_TRUE(wtest::LeaveLeftover(shared, leftover.kind, scratch)) << leftover.what;
        const SecondStart start = StartTwice(15000);
        EXPECT_EQ(start.code, 0) << leftover.what << ": " << start.errors;
        EXPECT_EQ(start.output.find("continued"), std::string::npos) << leftover.what << ": two instances run";
        EXPECT_TRUE(start.firstHeard) << leftover.what;
        // The guard must work around the leftover silently; a line on standard error would mean it
        // had been given up or had complained.
        EXPECT_TRUE(ProgramLines(start.errors).empty()) << leftover.what << ": " << start.errors;
        ::unlink(shared.c_str());
        ::rmdir(shared.c_str());
    }
    ::setenv("XDG_RUNTIME_DIR", env.runtimeDir().c_str(), 1);
    if (savedTmp)
        ::setenv("TMPDIR", savedTmp->c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

TEST_F(TrayIcon, WithoutAnyPrivateFolderTheStartSaysSoOnceAndRunsWithoutTheGuard) {
    // A state folder that is a plain file leaves no folder of ours to use.
    const std::string notAFolder = env.root() + "/state-file";
    vtest::writeFile(notAFolder, "");
    ::setenv("XDG_STATE_HOME", notAFolder.c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    wtest::Child alone(TRAY_INSTANCE, {"first", "Vextrell"});
    // An instance prints "continued" when its start goes on past the guard. Here that is wanted:
    // with no folder to use, the program must still start.
    EXPECT_TRUE(alone.waitForLine("continued")) << "the start did not go on";
    alone.closeInput();
    EXPECT_EQ(alone.wait(), 0);
    const std::string errors = alone.errors();
    ::setenv("XDG_RUNTIME_DIR", env.runtimeDir().c_str(), 1);
    ::setenv("XDG_STATE_HOME", env.stateHome().c_str(), 1);
    const std::vector<std::string> said = ProgramLines(errors);
    // Exactly one line: the missing guard is reported, but not once for each step that fails
    // because of it.
    ASSERT_EQ(said.size(), 1u) << errors;
    EXPECT_NE(said[0].find("single-instance guard"), std::string::npos) << said[0];
}

TEST_F(TrayIcon, ASecondStartEndsSoonWhenManyPeersNeverAcceptTheirConnections) {
    // Both variables live outside the function passed to StartTwice, so the stuck peers stay in
    // place during the whole second start and not just while the function runs.
    std::unique_ptr<wtest::StuckListeners> stuck;
    bool allStuck = false;
    const SecondStart start = StartTwice(10000, [&] {
        stuck = std::make_unique<wtest::StuckListeners>(SessionRuntimeDir(), 30);
        allStuck = stuck->ok() && stuck->full();
    });
    // Checked first, because with peers that accept connections a quick second start would prove
    // nothing.
    ASSERT_TRUE(allStuck) << "the peers of the test do not refuse connections for now";
    EXPECT_EQ(start.code, 0) << "the second start took longer than 10 s: " << start.ms << " ms";
    EXPECT_EQ(start.output.find("continued"), std::string::npos) << "two instances run";
    EXPECT_TRUE(start.firstHeard) << "the running instance did not get the message";
    std::printf("second start with 30 stuck peers: %lld ms\n", static_cast<long long>(start.ms));
}

} // namespace
