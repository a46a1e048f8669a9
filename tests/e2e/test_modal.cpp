// Modal windows on a real desktop: the real program in a real X session
// (openbox, trayer), minimised and restored the ways a person does it (the
// window manager's iconify on the blocked main window or on the modal window
// itself, the tray icon's double click, its "View"), the help window over a
// modal window, the result window during a run, and the focus at start.

#include "X11Session.h"
#include "support/Printers.h"
#include "support/StoredSettings.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using vtest::WindowId;

const std::string kMain = "Halvorn Vextrell";
const std::string kHomeChooser = "Select \"Home\" Servers";
const std::string kScriptChooser = "Select Servers to Execute on";
const std::string kScript = "Vextrell Script";
const std::string kHelp = "Vextrell Help";
const std::string kProcessing = "Vextrell Result : Processing 0 to go";

using vtest::eventually;

bool has(const std::vector<std::string>& atoms, const std::string& atom) {
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

class ModalE2E : public vtest::X11Test {
protected:
    void startProgram(const std::string& settings = {}) {
        if (!settings.empty()) vtest::writeFile(locations().userRegPath(), settings);
        program = &x11().start(vtest::X11Session::binary("vextrell"));
        main = window(kMain);
        // A click into the list: the focus is where the keys below expect it,
        // whatever the window manager did at the start.
        ASSERT_TRUE(x11().click(main, 150, 120));
        QThread::msleep(300);
    }
    WindowId window(const std::string& title) { return requireWindow(title, program); }
    bool mapped(const std::string& title) { return !x11().findWindows(title).empty(); }
    // Keys sent to whatever window has the focus, as a person's keyboard does.
    ::testing::AssertionResult keys(const std::vector<std::string>& names) {
        std::vector<std::string> args = {"key", "--delay", "40"};
        args.insert(args.end(), names.begin(), names.end());
        const auto r = x11().run("xdotool", args);
        if (r.finished && r.code == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "xdotool key failed: " << r.err;
    }
    ::testing::AssertionResult xdotool(const std::vector<std::string>& args) { return x11().xdotool(args); }
    // The tray icon's double click, or its menu's "View".
    void restoreFromTray(bool byMenu) {
        const auto icon = x11().trayIconCentre();
        ASSERT_TRUE(icon) << "no Vextrell icon in the tray";
        ASSERT_TRUE(xdotool({"mousemove", std::to_string(icon->x), std::to_string(icon->y)}));
        QThread::msleep(200);
        if (byMenu) {
            // The menu is one more mapped window of the program; "v" waits for it.
            const auto mappedWindows = [&] {
                return x11().run("xdotool", {"search", "--onlyvisible", "--classname", "vextrell"}).out;
            };
            const std::string before = mappedWindows();
            ASSERT_TRUE(xdotool({"click", "3"}));
            ASSERT_TRUE(eventually([&] { return mappedWindows().size() > before.size(); })) << "no tray menu";
            QThread::msleep(200);
            ASSERT_TRUE(keys({"v"})); // "&View"
        } else {
            ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "120", "1"}));
        }
    }
    // The window comes back mapped, modal, active and on top of the main window.
    void expectBackModalAndInFront(const std::string& title) {
        ASSERT_TRUE(eventually([&] { return mapped(title) && mapped(kMain); }))
            << title << " or the main window did not come back";
        const WindowId w = x11().findWindows(title).front();
        EXPECT_TRUE(eventually([&] { return has(x11().netWmState(w), "_NET_WM_STATE_MODAL"); }))
            << title << " came back modeless";
        EXPECT_EQ(x11().wmState(w), "Normal");
        EXPECT_TRUE(eventually([&] { return x11().activeWindow() == w; })) << title << " is not the active window";
        const auto order = x11().stacking();
        const auto at = [&](WindowId id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
        EXPECT_GT(at(w), at(x11().findWindows(kMain).front())) << title << " is below the main window";
    }
    // Whether window a is stacked above window b.
    bool above(WindowId a, WindowId b) { return x11().stackedAbove(a, b); }
    // Moves one server of the chooser's source list (found by typing its
    // name) into the destination list.
    void choose(WindowId chooser, const std::string& server) {
        ASSERT_TRUE(x11().click(chooser, 40, 30));
        QThread::msleep(600); // a fresh keyboard search
        ASSERT_TRUE(x11().type(chooser, server));
        ASSERT_TRUE(x11().click(chooser, 172, 44)); // ">"
        QThread::msleep(200);
    }
    // Opens one of the modal windows: by keys, or by a double click on the
    // first server for its connection report (a message box).
    void open(const std::string& title) {
        if (title == "About Vextrell") {
            ASSERT_TRUE(x11().key(main, "alt+h"));
            ASSERT_TRUE(x11().key(main, "a"));
        } else if (title == kScript || title == "Open Vextrell Script") {
            ASSERT_TRUE(x11().key(main, "alt+f"));
            ASSERT_TRUE(x11().key(main, "c"));
            const WindowId chooser = window(kScriptChooser);
            ASSERT_TRUE(x11().key(chooser, "Return"));
            if (title != kScript) {
                ASSERT_TRUE(x11().key(window(kScript), "ctrl+o"));
            }
        } else { // the connection report of the first server, a message box
            ASSERT_TRUE(x11().click(main, 30, 8 + 22));
            QThread::msleep(400);
            ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
        }
    }
    // File > Script on HQ-FS1 alone, the script opened from a file holding
    // `text` by the tool bar's Open, and Run: the script window.
    WindowId runOnHqFs1(const std::string& text) {
        const std::string script = locations().root() + "/run.vxs";
        vtest::writeFile(script, text);
        EXPECT_TRUE(x11().key(main, "alt+f"));
        EXPECT_TRUE(x11().key(main, "c"));
        const WindowId chooser = window(kScriptChooser);
        choose(chooser, "HQ-FS1");
        EXPECT_TRUE(x11().click(chooser, 138, 232)); // OK
        const WindowId scriptWindow = window(kScript);
        EXPECT_TRUE(x11().click(scriptWindow, 37, 12)); // the tool bar's Open
        const WindowId open = window("Open Vextrell Script");
        EXPECT_TRUE(x11().type(open, script));
        EXPECT_TRUE(x11().key(open, "Return"));
        EXPECT_TRUE(eventually([&] { return !mapped("Open Vextrell Script"); }));
        EXPECT_TRUE(x11().key(scriptWindow, "alt+r"));
        return scriptWindow;
    }
    std::string settings() const {
        try {
            return vtest::readFile(locations().userRegPath());
        } catch (...) {
            return {};
        }
    }
    void exitByMenu() {
        ASSERT_TRUE(x11().key(main, "alt+f"));
        ASSERT_TRUE(x11().key(main, "x"));
        ASSERT_TRUE(program->waitForExit(10000ms).finished) << "File > Exit did not end the program";
    }

    vtest::SessionProgram* program = nullptr;
    WindowId main = 0;
};

// Which window the window manager iconifies, and how the user comes back.
struct MinimiseCase {
    const char* name;
    bool iconifyTheModalWindow; // else the blocked main window
    bool backByTrayMenu;        // else the tray icon's double click
};

void PrintTo(const MinimiseCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("iconifyTheModalWindow", c.iconifyTheModalWindow)
        ("backByTrayMenu", c.backByTrayMenu);
}

class ChooserMinimise : public ModalE2E, public ::testing::WithParamInterface<MinimiseCase> {};

TEST_P(ChooserMinimise, LeavesTheChooserModalWithTheChoiceAndOkStoresIt) {
    const MinimiseCase c = GetParam();
    startProgram();
    ASSERT_TRUE(x11().key(main, "alt+s"));
    ASSERT_TRUE(x11().key(main, "o")); // "H&ome Servers"
    const WindowId chooser = window(kHomeChooser);
    choose(chooser, "DEV-FS");

    ASSERT_TRUE(x11().minimize(c.iconifyTheModalWindow ? chooser : main));
    ASSERT_TRUE(eventually([&] { return !mapped(kMain) && !mapped(kHomeChooser); }))
        << "the program did not go to the tray as a whole";
    EXPECT_TRUE(program->running());
    restoreFromTray(c.backByTrayMenu);
    expectBackModalAndInFront(kHomeChooser);
    x11().screenshot(locations().root() + "/restored.png");

    // Enter is OK: what was chosen before the minimise is stored.
    ASSERT_TRUE(keys({"Return"}));
    ASSERT_TRUE(eventually([&] { return !mapped(kHomeChooser); }));
    EXPECT_TRUE(eventually([&] { return x11().activeWindow() == main; })) << "the main window did not get the focus back";
    exitByMenu();
    EXPECT_NE(settings().find("\"Home Servers\"=\"DEV-FS\""), std::string::npos) << settings();
}

INSTANTIATE_TEST_SUITE_P(, ChooserMinimise,
                         ::testing::Values(MinimiseCase{"MainWindowIconifiedBackByDoubleClick", false, false},
                                           MinimiseCase{"ChooserIconifiedBackByDoubleClick", true, false},
                                           MinimiseCase{"ChooserIconifiedBackByTheTrayMenusView", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The other modal windows: opened by keys (or a double click), minimised
// through the main window, brought back by the tray icon, then closed by Esc.
struct ModalCase {
    const char* name;
    const char* title;
    bool iconifyItself = false; // else the main window is iconified
};

void PrintTo(const ModalCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("title", c.title)("iconifyItself", c.iconifyItself);
}

class OtherModalMinimise : public ModalE2E, public ::testing::WithParamInterface<ModalCase> {};

TEST_P(OtherModalMinimise, ComesBackModalOnTopAndEscGivesTheMainWindowTheKeysAgain) {
    startProgram();
    open(GetParam().title);
    const WindowId box = window(GetParam().title);
    QThread::msleep(500); // placed and framed
    const auto place = [&](WindowId w) {
        return x11().run("xdotool", {"getwindowgeometry", "--shell", std::to_string(w)}).out;
    };
    const std::string before = place(box);
    ASSERT_TRUE(x11().minimize(GetParam().iconifyItself ? box : main));
    ASSERT_TRUE(eventually([&] { return !mapped(kMain) && !mapped(GetParam().title); }));
    restoreFromTray(false);
    expectBackModalAndInFront(GetParam().title);
    EXPECT_EQ(place(x11().findWindows(GetParam().title).front()), before) << "it came back somewhere else";
    ASSERT_TRUE(keys({"Escape"}));
    ASSERT_TRUE(eventually([&] { return !mapped(GetParam().title); })) << "Esc did not close it";
    if (GetParam().title == std::string("Open Vextrell Script")) {
        // The window it was opened from gets the keys back, then goes too.
        const WindowId script = x11().findWindows(kScript).front();
        ASSERT_TRUE(eventually([&] { return x11().activeWindow() == script; })) << "the script window has no focus";
        ASSERT_TRUE(keys({"Escape"}));
        ASSERT_TRUE(eventually([&] { return !mapped(kScript); }));
    }
    // The main window answers again: Ctrl+R turns auto refresh on.
    ASSERT_TRUE(eventually([&] { return x11().activeWindow() == main; }));
    ASSERT_TRUE(keys({"ctrl+r"}));
    QThread::msleep(300);
    exitByMenu();
    EXPECT_NE(settings().find("\"Auto Refresh\"=dword:00000001"), std::string::npos) << settings();
}

INSTANTIATE_TEST_SUITE_P(, OtherModalMinimise,
                         ::testing::Values(ModalCase{"AboutBox", "About Vextrell"}, ModalCase{"ScriptWindow", "Vextrell Script"},
                                           ModalCase{"MessageBox", "Information"},
                                           ModalCase{"OpenDialog", "Open Vextrell Script"},
                                           ModalCase{"OpenDialogIconifiedItself", "Open Vextrell Script", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A text-entry box opened from a button of the script window (itself modal),
// the program minimised while the box is open and brought back by the tray
// icon: once the box is closed, the button it was opened from has the focus
// again, as after a plain Esc, so Space opens the same box once more.
// Whether the window manager activates the script window after the program
// has hidden it depends on the order the program's windows are hidden in,
// which differs from one start to the next: each case starts the program a
// few times.
struct NestedBoxCase {
    const char* name;
    int buttonY;         // the button in the script window's column (x 45)
    const char* box;     // the box that button opens
    bool iconifyTheBox;  // else the main window is iconified
};

void PrintTo(const NestedBoxCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("buttonY", c.buttonY)("box", c.box)("iconifyTheBox", c.iconifyTheBox);
}

class NestedBoxMinimise : public ModalE2E, public ::testing::WithParamInterface<NestedBoxCase> {};

TEST_P(NestedBoxMinimise, ClosingTheRestoredBoxGivesTheFocusBackToItsButton) {
    const NestedBoxCase c = GetParam();
    const std::vector<std::string> boxes = {"Load NLM", "Unload NLM", "Execute NCF", "PUT File",
                                            "Open Vextrell Script"};
    const auto opened = [&] {
        std::string names;
        for (const std::string& b : boxes)
            if (mapped(b)) names += " \"" + b + "\"";
        return names.empty() ? std::string(" nothing") : names;
    };
    constexpr int kStarts = 3;
    for (int start = 1; start <= kStarts; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        startProgram();
        open(kScript);
        const WindowId script = window(kScript);
        ASSERT_TRUE(x11().click(script, 45, c.buttonY));
        const WindowId box = window(c.box);

        ASSERT_TRUE(x11().minimize(c.iconifyTheBox ? box : main));
        ASSERT_TRUE(eventually([&] { return !mapped(kMain) && !mapped(kScript) && !mapped(c.box); }))
            << "the program did not go to the tray as a whole";
        restoreFromTray(false);
        expectBackModalAndInFront(c.box);

        ASSERT_TRUE(keys({"Escape"}));
        ASSERT_TRUE(eventually([&] { return !mapped(c.box); })) << "Esc did not close the box";
        ASSERT_TRUE(eventually([&] { return x11().activeWindow() == script; })) << "the script window has no focus";
        QThread::msleep(300); // the program's own focus follows the window manager's
        ASSERT_TRUE(keys({"space"}));
        ASSERT_TRUE(eventually([&] { return mapped(c.box); }, 3000ms)) << "Space opened" << opened();
        ASSERT_TRUE(keys({"Escape"}));
        ASSERT_TRUE(eventually([&] { return !mapped(c.box); }));
        ASSERT_TRUE(keys({"Escape"}));
        ASSERT_TRUE(eventually([&] { return !mapped(kScript); }));
        ASSERT_TRUE(eventually([&] { return x11().activeWindow() == main; }));
        exitByMenu();
    }
}

// Another program's window covers the main window, the script window and its
// Load box; a double click on the tray icon brings all three back above it,
// in their order, the box in front.
TEST_F(ModalE2E, ADoubleClickOnTheIconBringsEveryWindowUnderTheFrontBoxAboveAnotherProgram) {
    startProgram();
    open(kScript);
    const WindowId script = window(kScript);
    ASSERT_TRUE(x11().click(script, 45, 61));
    const WindowId box = window("Load NLM");
    const auto cover = x11().startCoveringWindow();
    ASSERT_TRUE(cover) << "no other program's window";
    ASSERT_TRUE(eventually([&] { return above(*cover, main) && above(*cover, script) && above(*cover, box); }))
        << "the other window does not cover the program's";

    restoreFromTray(false);
    EXPECT_TRUE(eventually([&] { return x11().activeWindow() == box; })) << "the Load box is not in front";
    EXPECT_TRUE(eventually([&] { return above(main, *cover) && above(script, main) && above(box, script); }))
        << "not main window, script window, box above the other window, in this order";
    ASSERT_TRUE(keys({"Escape"}));
    ASSERT_TRUE(eventually([&] { return !mapped("Load NLM"); }));
    ASSERT_TRUE(keys({"Escape"}));
    ASSERT_TRUE(eventually([&] { return !mapped(kScript); }));
    exitByMenu();
}

INSTANTIATE_TEST_SUITE_P(, NestedBoxMinimise,
                         ::testing::Values(NestedBoxCase{"LoadMainWindowIconified", 61, "Load NLM", false},
                                           NestedBoxCase{"LoadBoxIconified", 61, "Load NLM", true},
                                           NestedBoxCase{"NcfMainWindowIconified", 117, "Execute NCF", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModalE2E, TheHelpWindowComesUpInFrontOfTheChooserAndIsUsableWhileItStaysOpen) {
    startProgram();
    ASSERT_TRUE(x11().key(main, "alt+s"));
    ASSERT_TRUE(x11().key(main, "o"));
    const WindowId chooser = window(kHomeChooser);
    ASSERT_TRUE(x11().key(chooser, "F1"));
    const WindowId help = window(kHelp);

    // In front of the chooser (which stays on top) and active.
    EXPECT_TRUE(eventually([&] { return x11().activeWindow() == help; })) << "the help window is not active";
    const auto order = x11().stacking();
    const auto at = [&](WindowId id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
    EXPECT_GT(at(help), at(chooser)) << "the help window opened behind the chooser";

    // It takes input: a click on a topic near the top of its list, below the
    // tool bar (the second, "The server list"), changes what it shows.
    const std::string before = locations().root() + "/help-before.png";
    const std::string after = locations().root() + "/help-after.png";
    ASSERT_EQ(x11().run("import", {"-window", std::to_string(help), before}).code, 0);
    ASSERT_TRUE(x11().click(help, 40, 60));
    QThread::msleep(500);
    ASSERT_EQ(x11().run("import", {"-window", std::to_string(help), after}).code, 0);
    EXPECT_NE(vtest::readFile(before), vtest::readFile(after)) << "the click on a topic changed nothing";

    // Its close box works; the chooser stays, modal, and takes Esc.
    ASSERT_TRUE(x11().key(help, "alt+F4"));
    ASSERT_TRUE(eventually([&] { return !mapped(kHelp); })) << "the help window did not close";
    ASSERT_TRUE(mapped(kHomeChooser));
    EXPECT_TRUE(has(x11().netWmState(chooser), "_NET_WM_STATE_MODAL"));
    ASSERT_TRUE(x11().key(chooser, "Escape"));
    EXPECT_TRUE(eventually([&] { return !mapped(kHomeChooser); }));
}

TEST_F(ModalE2E, AfterARestoreTheAboutBoxIsInFrontOfTheHelpWindowItOpened) {
    startProgram();
    ASSERT_TRUE(x11().key(main, "alt+h"));
    ASSERT_TRUE(x11().key(main, "a"));
    const WindowId about = window("About Vextrell");
    ASSERT_TRUE(x11().key(about, "alt+c")); // "&Contact Info"
    const WindowId help = window(kHelp);
    EXPECT_TRUE(eventually([&] { return above(help, about); })) << "the help window opened behind the About box";
    ASSERT_TRUE(x11().minimize(main));
    ASSERT_TRUE(eventually([&] { return !mapped("About Vextrell"); }));
    restoreFromTray(false);
    expectBackModalAndInFront("About Vextrell");
    // The help window (a program of its own) stays open, but the box the user
    // must answer is not hidden behind it.
    EXPECT_TRUE(eventually([&] { return above(x11().findWindows("About Vextrell").front(), help); }))
        << "the restored About box is behind the help window";
    ASSERT_TRUE(keys({"Escape"}));
    EXPECT_TRUE(eventually([&] { return !mapped("About Vextrell"); }));
}

TEST_F(ModalE2E, ABoxShownBeforeTheMainWindowTakesTheFocus) {
    // A settings file cut short: the start shows the registry error first.
    vtest::writeFile(locations().userRegPath(),
                     "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\SoftWare\\Halvorn\\Vextrell]\r\n\"Windo");
    program = &x11().start(vtest::X11Session::binary("vextrell"));
    const WindowId box = window("Error");
    EXPECT_TRUE(eventually([&] { return x11().activeWindow() == box; })) << "the error box has no focus";
    ASSERT_TRUE(keys({"Return"}));
    EXPECT_TRUE(eventually([&] { return !mapped("Error"); })) << "Enter did not reach the error box";
    main = window(kMain);
    program->stop();
}

TEST_F(ModalE2E, TheErrorBoxOfAFailedSaveGivesTheFocusBackToTheResultWindow) {
    // A folder that is a file: the save cannot create the log there.
    const std::string notAFolder = locations().root() + "/plain-file";
    vtest::writeFile(notAFolder, "x");
    // The main window stored in the screen's corner: when the run is over it
    // takes the focus back and comes forward, and in its usual place it would
    // cover the result window's Save button.
    startProgram(vtest::SettingsFileText({.top = 0, .left = 0, .height = 244, .width = 357, .homeServers = ""}));
    ASSERT_TRUE(x11().key(main, "alt+f"));
    ASSERT_TRUE(x11().key(main, "c"));
    ASSERT_TRUE(x11().key(window(kScriptChooser), "Return")); // no servers: the run is over at once
    ASSERT_TRUE(x11().key(window(kScript), "alt+r"));
    const WindowId result = window("Vextrell Result : Done");
    ASSERT_TRUE(xdotool({"mousemove", "--window", std::to_string(result), "--sync", "15", "12", "click", "1"}));
    const WindowId save = window("Vextrell : Save Result");
    // The error box is captioned with the application's title, as the tray
    // icon's window is: one more such window is the box.
    const std::size_t before = x11().findWindows("Vextrell").size();
    ASSERT_TRUE(x11().type(save, notAFolder + "/run.log"));
    ASSERT_TRUE(keys({"Return"}));
    ASSERT_TRUE(eventually([&] { return x11().findWindows("Vextrell").size() > before; })) << "no error box";
    ASSERT_TRUE(keys({"Return"}));
    ASSERT_TRUE(eventually([&] { return x11().findWindows("Vextrell").size() == before; })) << "the box stays";
    EXPECT_TRUE(eventually([&] { return x11().activeWindow() == result; }))
        << "the focus went elsewhere than the result window the save was asked from";
}

TEST_F(ModalE2E, AtStartTheMainWindowIsActiveAndTakesKeysWithoutAClick) {
    program = &x11().start(vtest::X11Session::binary("vextrell"));
    main = window(kMain);
    EXPECT_TRUE(eventually([&] { return x11().activeWindow() == main; })) << "the main window is not the active window";
    // No click, no activation by the test: the keys go wherever the focus is.
    QThread::msleep(300);
    ASSERT_TRUE(keys({"ctrl+r"}));
    ASSERT_TRUE(keys({"alt+f", "x"}));
    const auto status = program->waitForExit(10000ms);
    ASSERT_TRUE(status.finished) << "File > Exit by keys did not reach the window";
    EXPECT_NE(settings().find("\"Auto Refresh\"=dword:00000001"), std::string::npos) << settings();
}

TEST_F(ModalE2E, DuringARunTheResultWindowIsInFrontOfTheScriptWindowAndAnswers) {
    // A script long enough to watch: every line is one call to the server.
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "LOAD*SYS:SYSTEM\\M" + std::to_string(i) + "\r\n";
    startProgram();
    WindowId scriptWindow = 0;
    ASSERT_NO_FATAL_FAILURE(scriptWindow = runOnHqFs1(text));

    const WindowId result = window("Vextrell Result : Processing 0 to go");
    ASSERT_TRUE(mapped(kScript)) << "the run ended before it could be watched";
    const auto order = x11().stacking();
    const auto at = [&](WindowId id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
    EXPECT_GT(at(result), at(scriptWindow)) << "the log is hidden behind the script window";
    x11().screenshot(locations().root() + "/during-run.png");

    // The result window answers during the run: its Search opens the find box.
    ASSERT_TRUE(xdotool({"mousemove", "--window", std::to_string(result), "--sync", "63", "12", "click", "1"}));
    ASSERT_TRUE(eventually([&] { return mapped("Find"); }, 5000ms)) << "Search did nothing during the run";
    EXPECT_TRUE(mapped(kScript)) << "the run was over before the find box came";
    ASSERT_TRUE(x11().key(x11().findWindows("Find").front(), "Escape"));
    ASSERT_TRUE(eventually([&] { return !mapped("Find"); }));
    EXPECT_TRUE(eventually([&] { return x11().activeWindow() == result; }))
        << "the closed find box left the result window without the focus";

    // Its own save dialog comes up in front of it, not behind it.
    ASSERT_TRUE(xdotool({"mousemove", "--window", std::to_string(result), "--sync", "15", "12", "click", "1"}));
    const WindowId save = window("Vextrell : Save Result");
    EXPECT_TRUE(mapped(kScript)) << "the run was over before the save dialog came";
    EXPECT_TRUE(eventually([&] { return above(save, result); })) << "the save dialog is behind the result window";
    ASSERT_TRUE(x11().key(save, "Escape"));
    ASSERT_TRUE(eventually([&] { return !mapped("Vextrell : Save Result"); }));
    ASSERT_TRUE(eventually([&] { return mapped("Vextrell Result : Done"); }, 45000ms));

    // With the log still open, a report box minimised with the program comes
    // back in front of it.
    ASSERT_TRUE(eventually([&] { return !mapped(kScript); }));
    ASSERT_TRUE(x11().click(main, 30, 8 + 22));
    QThread::msleep(400);
    ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
    const WindowId report = window("Information");
    ASSERT_TRUE(x11().minimize(report));
    ASSERT_TRUE(eventually([&] { return !mapped("Information") && !mapped(kMain); }));
    restoreFromTray(false);
    expectBackModalAndInFront("Information");
    const WindowId log = x11().findWindows("Vextrell Result : Done").front();
    EXPECT_TRUE(eventually([&] { return above(x11().findWindows("Information").front(), log); }))
        << "the restored report box is behind the result window";
}

} // namespace

// A run during which the program goes to the tray. The script window goes with
// it and, brought back while the run lasts, is the modal window again; once the
// run is over it has closed, whether the program was hidden or not, so nothing
// brings it back, and the result window the run has just filled is in front of
// the main window, with the focus.
struct RunMinimiseCase {
    const char* name;
    vtest::TrayHost host;
    bool backDuringTheRun; // else brought back once the run is over
};

void PrintTo(const RunMinimiseCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("host", vtest::trayHostName(c.host))("backDuringTheRun", c.backDuringTheRun);
}

class RunMinimise : public ModalE2E, public ::testing::WithParamInterface<RunMinimiseCase> {
protected:
    vtest::TrayHost trayHost() const override { return GetParam().host; }
};

TEST_P(RunMinimise, TheScriptWindowIsModalUntilTheRunClosesItAndThenTheLogIsInFront) {
    const RunMinimiseCase c = GetParam();
    // Long enough to go to the tray and back while it runs, and to look at
    // the windows brought back while it still runs: every line is a call to
    // the server, none of which changes the network.
    std::string text;
    const int lines = c.backDuringTheRun ? 25000 : 15000;
    for (int i = 0; i < lines; ++i) text += "UNLOAD*M" + std::to_string(i) + "\r\n";
    startProgram();
    ASSERT_NO_FATAL_FAILURE(runOnHqFs1(text));
    // The log the run shows is the window the user has in front.
    const WindowId shownLog = window(kProcessing);
    ASSERT_TRUE(eventually([&] { return x11().activeWindow() == shownLog; })) << "the run's log has no focus";

    ASSERT_TRUE(x11().minimize(main));
    ASSERT_TRUE(eventually([&] { return !mapped(kMain) && !mapped(kScript); }))
        << "the program did not go to the tray as a whole";
    // Hidden or shown: the window may be made anew when it is shown again.
    const auto runOver = [&] {
        return !x11().run("xdotool", {"search", "--name", "^Vextrell Result : Done$"}).out.empty();
    };
    if (c.backDuringTheRun) {
        ASSERT_FALSE(runOver()) << "the run was over before the program was brought back";
        restoreFromTray(false);
        // The script window comes back modal, and the log the user worked in
        // comes back in front of it, off the taskbar, and answers.
        ASSERT_TRUE(eventually([&] { return mapped(kScript) && mapped(kMain) && mapped(kProcessing); }))
            << "the program did not come back whole";
        const WindowId script = x11().findWindows(kScript).front();
        const WindowId log = x11().findWindows(kProcessing).front();
        EXPECT_TRUE(eventually([&] { return has(x11().netWmState(script), "_NET_WM_STATE_MODAL"); }))
            << "the script window came back modeless";
        EXPECT_TRUE(eventually([&] { return x11().activeWindow() == log; })) << "the log does not have the focus";
        EXPECT_TRUE(eventually([&] { return above(log, script) && above(script, x11().findWindows(kMain).front()); }))
            << "not main window, script window, log, bottom to top: log " << log << ", script " << script << " in "
            << x11().property(0, "_NET_CLIENT_LIST_STACKING") << "; log " << x11().property(log, "_NET_WM_STATE")
            << ", active " << x11().activeWindow().value_or(0);
        EXPECT_TRUE(has(x11().netWmState(log), "_NET_WM_STATE_SKIP_TASKBAR")) << x11().property(log, "_NET_WM_STATE");
        ASSERT_TRUE(keys({"ctrl+f"}));
        EXPECT_TRUE(eventually([&] { return mapped("Find"); }, 5000ms)) << "the log took no command";
        ASSERT_TRUE(keys({"Escape"}));
        EXPECT_FALSE(runOver()) << "the run was over before its windows could be checked";
        // The blocked main window takes no command.
        ASSERT_TRUE(xdotool({"key", "--window", std::to_string(x11().findWindows(kMain).front()), "ctrl+h"}));
        QThread::msleep(1000);
        EXPECT_FALSE(mapped(kHomeChooser)) << "the main window took a command during the run";
    }
    ASSERT_TRUE(eventually(runOver, 45000ms)) << "the run did not end";
    if (!c.backDuringTheRun) {
        EXPECT_FALSE(mapped(kScript));
        restoreFromTray(false);
    }

    // The run closed the script window: it stays closed.
    ASSERT_TRUE(eventually([&] { return mapped(kMain) && mapped("Vextrell Result : Done"); }))
        << "the main window and the log did not come back";
    const WindowId result = x11().findWindows("Vextrell Result : Done").front();
    expectGone(kScript);
    EXPECT_TRUE(eventually([&] { return x11().activeWindow() == result; })) << "the log does not have the focus";
    EXPECT_TRUE(eventually([&] { return above(result, main); })) << "the main window covers the log";

    // The user turns to the main window, and its commands answer: no modal
    // window is left over.
    ASSERT_TRUE(x11().activate(main));
    ASSERT_TRUE(keys({"ctrl+h"}));
    const WindowId home = window(kHomeChooser);
    EXPECT_TRUE(has(x11().netWmState(home), "_NET_WM_STATE_MODAL"));
    ASSERT_TRUE(keys({"Escape"}));
    ASSERT_TRUE(eventually([&] { return !mapped(kHomeChooser); }));
    EXPECT_FALSE(mapped(kScript));
}

INSTANTIATE_TEST_SUITE_P(
    , RunMinimise,
    ::testing::Values(RunMinimiseCase{"BackDuringTheRunOnTrayer", vtest::TrayHost::Trayer, true},
                      RunMinimiseCase{"BackAfterTheRunOnTrayer", vtest::TrayHost::Trayer, false},
                      RunMinimiseCase{"BackDuringTheRunOnXfce", vtest::TrayHost::Xfce, true},
                      RunMinimiseCase{"BackAfterTheRunOnXfce", vtest::TrayHost::Xfce, false}),
    [](const auto& info) { return std::string(info.param.name); });

// After a run the log it has just written is what the user looks at: in front
// of the main window, with the focus, also once the program has been to the
// tray and back, until the user turns to another window.
class RunLogInFront : public ModalE2E, public ::testing::WithParamInterface<vtest::TrayHost> {
protected:
    vtest::TrayHost trayHost() const override { return GetParam(); }
};

TEST_P(RunLogInFront, TheLogOfARunIsInFrontUntilTheUserTurnsToTheMainWindow) {
    startProgram();
    ASSERT_NO_FATAL_FAILURE(runOnHqFs1("NCF*SYS:SYSTEM\\BACKUP\r\n"));
    ASSERT_TRUE(eventually([&] { return mapped("Vextrell Result : Done") && !mapped(kScript); }, 20000ms));
    // The log's window may be made anew when it is shown again.
    const auto result = [&] { return x11().findWindows("Vextrell Result : Done").front(); };
    const auto logInFront = [&](const std::string& when) {
        EXPECT_TRUE(eventually([&] { return x11().activeWindow() == result(); })) << "the log has no focus " << when;
        EXPECT_TRUE(eventually([&] { return above(result(), main); })) << "the main window covers the log " << when;
        EXPECT_TRUE(has(x11().netWmState(result()), "_NET_WM_STATE_SKIP_TASKBAR"))
            << "the log is on the taskbar " << when << ": " << x11().property(result(), "_NET_WM_STATE");
    };
    logInFront("after the run");

    // To the tray by the main window's minimise, back by the icon.
    ASSERT_TRUE(x11().minimize(main));
    ASSERT_TRUE(eventually([&] { return !mapped(kMain) && !mapped("Vextrell Result : Done"); }));
    restoreFromTray(false);
    ASSERT_TRUE(eventually([&] { return mapped(kMain) && mapped("Vextrell Result : Done"); }));
    logInFront("after a restore from the tray");

    // The user turns to the main window: it is the one that comes back.
    ASSERT_TRUE(x11().activate(main));
    ASSERT_TRUE(eventually([&] { return x11().activeWindow() == main; }));
    ASSERT_TRUE(x11().minimize(main));
    ASSERT_TRUE(eventually([&] { return !mapped(kMain); }));
    restoreFromTray(false);
    ASSERT_TRUE(eventually([&] { return mapped(kMain); }));
    EXPECT_TRUE(eventually([&] { return x11().activeWindow() == main; })) << "the log took the focus back";
    EXPECT_TRUE(eventually([&] { return above(main, result()); }));
    EXPECT_TRUE(has(x11().netWmState(result()), "_NET_WM_STATE_SKIP_TASKBAR")) << "the log is on the taskbar";

    // Closed from the keyboard, the log leaves the keys to the main window.
    ASSERT_TRUE(x11().activate(result()));
    ASSERT_TRUE(keys({"alt+F4"}));
    ASSERT_TRUE(eventually([&] { return !mapped("Vextrell Result : Done"); }));
    EXPECT_TRUE(eventually([&] { return x11().activeWindow() == main; })) << "no window has the focus";
    QThread::msleep(300);
    ASSERT_TRUE(keys({"alt+f", "x"})); // File > Exit, by the keys alone
    EXPECT_TRUE(program->waitForExit(10000ms).finished) << "the keys reached no window";
}

// A run that ends while the user works in another program leaves the focus
// there; the log is what the tray's View then brings forward.
TEST_P(RunLogInFront, ARunThatEndsWhileTheUserIsInAnotherProgramTakesNoFocus) {
    std::string text;
    for (int i = 0; i < 15000; ++i) text += "UNLOAD*M" + std::to_string(i) + "\r\n";
    startProgram();
    ASSERT_NO_FATAL_FAILURE(runOnHqFs1(text));
    ASSERT_TRUE(window(kProcessing));
    const auto other = x11().startCoveringWindow();
    ASSERT_TRUE(other) << "no other program's window";
    ASSERT_TRUE(eventually([&] { return mapped("Vextrell Result : Done"); }, 60000ms)) << "the run did not end";
    QThread::msleep(500);
    EXPECT_EQ(x11().activeWindow(), other) << "the end of the run took the focus from the other program";
    EXPECT_TRUE(above(*other, x11().findWindows("Vextrell Result : Done").front())) << "the log came over the other program";
    restoreFromTray(false);
    const auto log = [&] { return x11().findWindows("Vextrell Result : Done").front(); };
    EXPECT_TRUE(eventually([&] { return x11().activeWindow() == log(); })) << "View did not bring the log forward";
    EXPECT_TRUE(eventually([&] { return above(log(), main) && above(main, *other); }));
}

INSTANTIATE_TEST_SUITE_P(Hosts, RunLogInFront, ::testing::Values(vtest::TrayHost::Trayer, vtest::TrayHost::Xfce),
                         [](const auto& info) { return vtest::trayHostName(info.param); });

// The help window stands for a program of its own: opened before a dialog, it
// still answers while the dialog is open, and the dialog stays modal.
struct HelpBesideCase {
    const char* name;
    vtest::TrayHost host;
    const char* dialog; // opened by ModalE2E::open, closed by Esc
};

void PrintTo(const HelpBesideCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("host", vtest::trayHostName(c.host))("dialog", c.dialog);
}

class HelpBesideADialog : public ModalE2E, public ::testing::WithParamInterface<HelpBesideCase> {
protected:
    vtest::TrayHost trayHost() const override { return GetParam().host; }
};

TEST_P(HelpBesideADialog, AHelpWindowOpenedBeforeTheDialogAnswersWhileTheDialogIsOpen) {
    const HelpBesideCase c = GetParam();
    startProgram();
    ASSERT_TRUE(keys({"F1"})); // in the server list
    const WindowId help = window(kHelp);
    // Out of the way of the main window and of the dialogs in the middle.
    ASSERT_TRUE(xdotool({"windowmove", "--sync", std::to_string(help), "820", "0"}));
    ASSERT_TRUE(x11().activate(main));
    open(c.dialog);
    const WindowId dialog = window(c.dialog);
    ASSERT_TRUE(eventually([&] { return x11().activeWindow() == dialog; }));

    // A click on a topic of its list changes what it shows.
    const std::string before = locations().root() + "/help-before.png";
    const std::string after = locations().root() + "/help-after.png";
    QThread::msleep(300);
    ASSERT_EQ(x11().run("import", {"-window", std::to_string(help), before}).code, 0);
    // A click as a person's: the pointer moved there and the button pressed.
    ASSERT_TRUE(xdotool({"mousemove", "--window", std::to_string(help), "--sync", "40", "75", "click", "1"}));
    EXPECT_TRUE(eventually([&] {
        return x11().run("import", {"-window", std::to_string(help), after}).code == 0 &&
               vtest::readFile(before) != vtest::readFile(after);
    })) << "the help window took no click while the dialog was open";

    // The dialog is still the modal window, and Esc closes it.
    EXPECT_TRUE(has(x11().netWmState(dialog), "_NET_WM_STATE_MODAL"));
    ASSERT_TRUE(x11().key(dialog, "Escape"));
    EXPECT_TRUE(eventually([&] { return !mapped(c.dialog); }));
}

INSTANTIATE_TEST_SUITE_P(
    , HelpBesideADialog,
    ::testing::Values(HelpBesideCase{"AboutBoxOnTrayer", vtest::TrayHost::Trayer, "About Vextrell"},
                      HelpBesideCase{"ScriptWindowOnTrayer", vtest::TrayHost::Trayer, "Vextrell Script"},
                      HelpBesideCase{"OpenDialogOnXfce", vtest::TrayHost::Xfce, "Open Vextrell Script"},
                      HelpBesideCase{"ReportOnXfce", vtest::TrayHost::Xfce, "Information"}),
    [](const auto& info) { return std::string(info.param.name); });
