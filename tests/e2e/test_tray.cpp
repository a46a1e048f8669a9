// Life in the notification area, as a person sees it: the real program with a
// real notification area, real clicks on its icon and in its menu, a second
// start, and a desktop without a tray. The tray's everyday uses run on both
// kinds of host: trayer, an XEmbed tray, and xfce4-panel's notification area,
// which shows the icon as a StatusNotifierItem and draws its menu itself.

#include "X11Session.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <functional>
#include <optional>

using namespace std::chrono_literals;

namespace {

using vtest::eventually;
using vtest::TrayHost;

const std::string kTitle = "Halvorn Vextrell";

bool has(const std::vector<std::string>& atoms, const std::string& atom) {
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

class TrayE2E : public vtest::X11Test {
protected:
    std::optional<vtest::X11Session::Point> iconCentre(int timeoutMs = 15000) {
        return x11().trayIconCentre("vextrell", vtest::Millis(timeoutMs));
    }
    ::testing::AssertionResult xdotool(const std::vector<std::string>& args) { return x11().xdotool(args); }
    bool visible(const std::string& title) { return !x11().findWindows(title).empty(); }
    // Whether window a is stacked above window b.
    bool above(vtest::WindowId a, vtest::WindowId b) { return x11().stackedAbove(a, b); }
    std::string settings() const {
        try {
            return vtest::readFile(locations().userRegPath());
        } catch (...) {
            return {};
        }
    }
    // The program started, its window shown and its icon in the tray.
    struct Started {
        vtest::SessionProgram* program = nullptr;
        vtest::WindowId window = 0;
        vtest::X11Session::Point icon;
    };
    std::optional<Started> startWithItsIcon(const std::map<std::string, std::string>& env = {}) {
        auto& program = x11().start(vtest::X11Session::binary("vextrell"), {}, env);
        const auto window = x11().waitForWindow(kTitle, &program);
        EXPECT_TRUE(window) << program.errorOutput();
        const auto icon = iconCentre();
        EXPECT_TRUE(icon) << "no Vextrell icon in the tray";
        if (!window || !icon) return std::nullopt;
        return Started{&program, *window, *icon};
    }
    // The same, and its window minimised there: hidden, nothing but the icon left.
    std::optional<Started> startInTheTray(const std::map<std::string, std::string>& env = {}) {
        const auto started = startWithItsIcon(env);
        if (!started) return std::nullopt;
        EXPECT_TRUE(x11().minimize(started->window));
        if (!eventually([&] { return !visible(kTitle); })) {
            ADD_FAILURE() << "the window did not go to the tray";
            return std::nullopt;
        }
        return started;
    }
    // The program's item: its bus name and object path.
    struct Item {
        std::string service, path;
    };
    std::optional<Item> item(vtest::SessionProgram& program) {
        std::optional<Item> found;
        eventually([&] {
            for (const std::string& entry : x11().statusNotifierItems()) {
                const auto slash = entry.find('/');
                const std::string service = entry.substr(0, slash);
                if (x11().busNameOwnerPid(service) == program.pid()) found = Item{service, entry.substr(slash)};
            }
            return found.has_value();
        });
        return found;
    }
    QVariant itemProperty(const Item& at, const std::string& name) {
        return x11().busProperty(at.service, at.path, "org.kde.StatusNotifierItem", name);
    }
    // The first window of a kind (shownMenus, shownTooltips) once one is shown.
    using Shown = vtest::X11Session::Shown;
    std::optional<Shown> waitForShown(std::vector<Shown> (vtest::X11Session::*which)() const) {
        std::optional<Shown> found;
        eventually([&] {
            const auto now = (x11().*which)();
            if (!now.empty()) found = now.front();
            return found.has_value();
        });
        return found;
    }
    // The text read off `area` once it reads as `expected` (a window is drawn
    // some time after it is mapped, later under load), or the last reading.
    std::string textOnceDrawn(const Shown& area, const std::string& expected) {
        std::string text;
        eventually([&] {
            text = x11().textIn(area);
            return text == expected;
        }, 10000ms);
        return text;
    }
    // The pointer brought onto the icon from beside it (the tip follows its
    // arrival); the tooltip that opened.
    std::optional<Shown> tipOver(const vtest::X11Session::Point& icon) {
        EXPECT_TRUE(xdotool({"mousemove", std::to_string(icon.x + 40), std::to_string(icon.y + 40)}));
        QThread::msleep(200);
        EXPECT_TRUE(xdotool({"mousemove", std::to_string(icon.x), std::to_string(icon.y)}));
        return waitForShown(&vtest::X11Session::shownTooltips);
    }
    // A right click on the icon, as a person makes it; the menu that opened.
    std::optional<Shown> rightClick(const vtest::X11Session::Point& icon) {
        EXPECT_TRUE(xdotool({"mousemove", std::to_string(icon.x), std::to_string(icon.y)}));
        QThread::msleep(200);
        EXPECT_TRUE(xdotool({"click", "3"}));
        const auto menu = waitForShown(&vtest::X11Session::shownMenus);
        QThread::msleep(200); // a menu takes keys and clicks once it has the pointer
        return menu;
    }
    // A click on one item of a menu of two items, as a person makes it.
    ::testing::AssertionResult choose(const Shown& menu, int item) {
        const int x = menu.x + menu.width / 2, y = menu.y + menu.height * (2 * item + 1) / 4;
        if (auto moved = xdotool({"mousemove", std::to_string(x), std::to_string(y)}); !moved) return moved;
        QThread::msleep(200);
        return xdotool({"click", "1"});
    }
    // The window is back, shown normally, in front, and still without a taskbar entry.
    void expectRestored() {
        ASSERT_TRUE(eventually([&] { return visible(kTitle); })) << "the window did not come back";
        const auto back = x11().findWindows(kTitle);
        ASSERT_FALSE(back.empty());
        EXPECT_EQ(x11().wmState(back.front()), "Normal");
        EXPECT_TRUE(has(x11().netWmState(back.front()), "_NET_WM_STATE_SKIP_TASKBAR"));
        EXPECT_TRUE(eventually([&] { return x11().activeWindow() == back.front(); })) << "not in front";
    }
    void expectBoundsSaved(vtest::SessionProgram& program) {
        const auto status = program.waitForExit(10000ms);
        ASSERT_TRUE(status.finished) << "the program did not end from its tray menu";
        EXPECT_EQ(status.code, 0);
        const std::string reg = settings();
        for (const char* value : {"\"WindowTop\"=dword:", "\"WindowLeft\"=dword:0000008e", "\"WindowHeight\"=dword:",
                                  "\"WindowWidth\"=dword:", "\"Auto Refresh\"=dword:00000000"})
            EXPECT_NE(reg.find(value), std::string::npos) << value << " missing in\n" << reg;
    }
};

// ---- the same on every kind of notification area --------------------------------

class TrayOnEveryHost : public TrayE2E, public ::testing::WithParamInterface<TrayHost> {
protected:
    TrayHost trayHost() const override { return GetParam(); }
};

TEST_P(TrayOnEveryHost, TheIconShowsAndADoubleClickBringsBackTheMinimisedWindowWithoutATaskbarEntry) {
    const auto started = startWithItsIcon();
    ASSERT_TRUE(started);
    EXPECT_TRUE(has(x11().netWmState(started->window), "_NET_WM_STATE_SKIP_TASKBAR"));

    ASSERT_TRUE(x11().minimize(started->window));
    ASSERT_TRUE(eventually([&] { return !visible(kTitle); })) << "the window did not go to the tray";

    ASSERT_TRUE(xdotool({"mousemove", std::to_string(started->icon.x), std::to_string(started->icon.y)}));
    QThread::msleep(200);
    ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "120", "1"}));
    expectRestored();
    EXPECT_TRUE(started->program->running());
}

TEST_P(TrayOnEveryHost, ViewFromTheTrayMenuBringsBackTheMinimisedWindow) {
    const auto tray = startInTheTray();
    ASSERT_TRUE(tray);
    const auto menu = rightClick(tray->icon);
    ASSERT_TRUE(menu) << "a right click on the icon opened no menu";
    ASSERT_TRUE(choose(*menu, 0)); // "&View"
    expectRestored();
    EXPECT_TRUE(tray->program->running());
}

TEST_P(TrayOnEveryHost, ExitFromTheTrayMenuEndsTheProgramAndSavesTheWindowBounds) {
    const auto tray = startInTheTray();
    ASSERT_TRUE(tray);
    ASSERT_TRUE(rightClick(tray->icon)) << "a right click on the icon opened no menu";
    ASSERT_TRUE(xdotool({"key", "x"})); // "E&xit Vextrell"
    expectBoundsSaved(*tray->program);
}

TEST_P(TrayOnEveryHost, TheTooltipShowsTheVersion) {
    const auto started = startWithItsIcon();
    ASSERT_TRUE(started);
    const auto tip = tipOver(started->icon);
    ASSERT_TRUE(tip) << "no tooltip over the icon";
    EXPECT_EQ(textOnceDrawn(*tip, "Vextrell 1.5.6.0"), "Vextrell 1.5.6.0");
}

// A modal window blocks the program's other windows, not its icon: the tip,
// the menu and View answer as ever, and View leaves the modal window in front,
// the one the user must answer first.
TEST_P(TrayOnEveryHost, WhileAModalWindowIsOpenTheIconShowsItsTipAndItsMenu) {
    const auto started = startWithItsIcon();
    ASSERT_TRUE(started);
    auto& program = *started->program;
    const vtest::WindowId window = started->window;
    ASSERT_TRUE(x11().key(window, "ctrl+h"));
    const auto chooser = x11().waitForWindow("Select \"Home\" Servers", &program);
    ASSERT_TRUE(chooser) << program.errorOutput();

    const auto tip = tipOver(started->icon);
    ASSERT_TRUE(tip) << "no tooltip over the icon while the chooser is open";
    EXPECT_EQ(textOnceDrawn(*tip, "Vextrell 1.5.6.0"), "Vextrell 1.5.6.0");

    // Another program's window covers the main window (window managers keep
    // a modal window above the rest); View brings the main window above it,
    // the chooser in front.
    const auto cover = x11().startCoveringWindow();
    ASSERT_TRUE(cover) << "no other program's window";
    ASSERT_TRUE(eventually([&] { return above(*cover, window); })) << "the other window does not cover the main window";

    const auto menu = rightClick(started->icon);
    ASSERT_TRUE(menu) << "a right click on the icon opened no menu while the chooser is open";
    ASSERT_TRUE(choose(*menu, 0)); // "&View"
    EXPECT_TRUE(eventually([&] { return x11().shownMenus().empty(); })) << "the menu stayed open";
    EXPECT_TRUE(eventually([&] { return x11().activeWindow() == *chooser; })) << "the chooser is not in front";
    EXPECT_TRUE(eventually([&] { return above(window, *cover) && above(*chooser, window); }))
        << "the main window stays behind the other program's window, or above the chooser";
    ASSERT_TRUE(x11().key(*chooser, "Escape"));
    EXPECT_TRUE(eventually([&] { return !visible("Select \"Home\" Servers"); })) << "the chooser stays open";
    EXPECT_TRUE(program.running());
}

INSTANTIATE_TEST_SUITE_P(Hosts, TrayOnEveryHost, ::testing::Values(TrayHost::Trayer, TrayHost::Xfce),
                         [](const auto& info) { return vtest::trayHostName(info.param); });

// ---- what only a StatusNotifierItem host sees ---------------------------------------------

class StatusNotifierTray : public TrayE2E {
protected:
    TrayHost trayHost() const override { return TrayHost::Xfce; }
    std::string menuPath(const Item& at) { return itemProperty(at, "Menu").value<QDBusObjectPath>().path().toStdString(); }
    // The labels of the top level of the item's exported menu, as a host reads them.
    std::vector<std::string> menuLabels(const Item& at) {
        const QDBusMessage reply =
            x11().busCall(at.service, menuPath(at), "com.canonical.dbusmenu", "GetLayout", {0, 1, QStringList{"label"}});
        std::vector<std::string> labels;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return labels;
        // (ia{sv}av): the root item, whose children are variants of the same.
        const QDBusArgument root = reply.arguments().at(1).value<QDBusArgument>();
        int id = 0;
        QVariantMap rootProperties;
        root.beginStructure();
        root >> id >> rootProperties;
        root.beginArray();
        while (!root.atEnd()) {
            QDBusVariant child;
            root >> child;
            const QDBusArgument node = child.variant().value<QDBusArgument>();
            int childId = 0;
            QVariantMap childProperties;
            node.beginStructure();
            node >> childId >> childProperties;
            labels.push_back(childProperties.value("label").toString().toStdString());
            node.beginArray(); // its own children, not asked for
            while (!node.atEnd()) {
                QDBusVariant grandchild;
                node >> grandchild;
            }
            node.endArray();
            node.endStructure();
        }
        root.endArray();
        root.endStructure();
        return labels;
    }
    // The program's icon installed as the package installs it, in the
    // hicolor theme of a data folder of its own.
    std::map<std::string, std::string> installedIcon() {
        const QString apps = QString::fromStdString(locations().root() + "/share/icons/hicolor/32x32/apps");
        QDir().mkpath(apps);
        QFile::copy(QString::fromStdString(vtest::X11Session::sourceDir() + "/resources/icons/vextrell-32.png"),
                    apps + "/vextrell.png");
        return {{"XDG_DATA_DIRS", locations().root() + "/share:/usr/local/share:/usr/share"}};
    }
};

TEST_F(StatusNotifierTray, TheItemNamesTheInstalledThemedIconAndExportsTheTrayMenu) {
    const auto tray = startInTheTray(installedIcon());
    ASSERT_TRUE(tray);
    const auto at = item(*tray->program);
    ASSERT_TRUE(at) << "the program registered no StatusNotifierItem";
    EXPECT_EQ(itemProperty(*at, "IconName").toString().toStdString(), "vextrell");
    EXPECT_NE(menuPath(*at), "/NO_DBUSMENU") << "no menu exported";
    EXPECT_EQ(menuLabels(*at), (std::vector<std::string>{"_View", "E_xit Vextrell"}));
}

// A host that does not draw the item's menu asks for it with ContextMenu at a
// place of its choosing (the pointer elsewhere): the same menu opens there.
TEST_F(StatusNotifierTray, AHostThatAsksForTheMenuGetsTheSameMenuWhereItAsks) {
    const auto tray = startInTheTray();
    ASSERT_TRUE(tray);
    const auto at = item(*tray->program);
    ASSERT_TRUE(at);
    // The menu it exports is the one that opens.
    ASSERT_EQ(menuLabels(*at), (std::vector<std::string>{"_View", "E_xit Vextrell"}));
    ASSERT_TRUE(xdotool({"mousemove", "100", "650"}));
    const QDBusMessage reply = x11().busCall(at->service, at->path, "org.kde.StatusNotifierItem", "ContextMenu", {600, 400});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    const auto menu = waitForShown(&vtest::X11Session::shownMenus);
    ASSERT_TRUE(menu) << "no menu opened";
    EXPECT_EQ(menu->x, 600);
    EXPECT_EQ(menu->y, 400);
    EXPECT_EQ(textOnceDrawn(*menu, "View\nExit Vextrell"), "View\nExit Vextrell");
    ASSERT_TRUE(choose(*menu, 0));
    expectRestored();
}

// A StatusNotifierItem host reports no clicks, only the item's Activate, which
// is the item's main action: xfce4-panel sends it for a single left click,
// GNOME's AppIndicator once for a double click. Either way it brings the
// program back, as the double click on the shell's icon does.
TEST_F(StatusNotifierTray, TheHostsActivateBringsBackTheMinimisedWindowAsADoubleClickDoes) {
    const auto tray = startInTheTray();
    ASSERT_TRUE(tray);
    const auto at = item(*tray->program);
    ASSERT_TRUE(at);
    {
        SCOPED_TRACE("one left click on the panel's icon");
        ASSERT_TRUE(xdotool({"mousemove", std::to_string(tray->icon.x), std::to_string(tray->icon.y)}));
        QThread::msleep(200);
        ASSERT_TRUE(xdotool({"click", "1"}));
        expectRestored();
    }
    ASSERT_TRUE(x11().minimize(tray->window));
    ASSERT_TRUE(eventually([&] { return !visible(kTitle); })) << "the window did not go to the tray";
    {
        SCOPED_TRACE("one Activate, as GNOME's AppIndicator sends for a double click");
        const QDBusMessage reply = x11().busCall(at->service, at->path, "org.kde.StatusNotifierItem", "Activate", {10, 10});
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        expectRestored();
    }
    EXPECT_TRUE(tray->program->running());
}

// A panel that hosts only StatusNotifierItems (GNOME's AppIndicator, Plasma on
// Wayland), started after the program: its watcher's announcement on the bus
// brings the icon to it, and the program off the taskbar; when it ends, the
// program is back on the taskbar at once.
TEST_F(TrayE2E, AStatusNotifierHostThatStartsAfterTheProgramGetsTheIcon) {
    ASSERT_TRUE(x11().endTrayHost());
    auto& program = x11().start(vtest::X11Session::binary("vextrell"));
    const auto window = x11().waitForWindow(kTitle, &program);
    ASSERT_TRUE(window) << program.errorOutput();
    EXPECT_TRUE(eventually([&] { return !has(x11().netWmState(*window), "_NET_WM_STATE_SKIP_TASKBAR"); }))
        << "without a notification area the program keeps its taskbar entry";
    // The program has asked about a notification area by the time its window shows.
    auto& host = x11().start(vtest::X11Session::binary("e2e_sni_watcher"));
    ASSERT_TRUE(eventually([&] { return host.output().find("ready") != std::string::npos; })) << host.errorOutput();
    const auto at = item(program);
    ASSERT_TRUE(at) << "the program registered no StatusNotifierItem with the watcher that came later\n"
                    << host.output();
    EXPECT_TRUE(eventually([&] { return has(x11().netWmState(*window), "_NET_WM_STATE_SKIP_TASKBAR"); }))
        << "the icon is in the notification area, yet the taskbar entry stays";
    ASSERT_TRUE(host.stop());
    EXPECT_TRUE(eventually([&] { return !has(x11().netWmState(*window), "_NET_WM_STATE_SKIP_TASKBAR"); }))
        << "the host ended, and the program is off the taskbar";
    EXPECT_TRUE(program.running());
}

// ---- trayer: the tray's finer points ------------------------------------------------------

TEST_F(TrayE2E, ExitsFromTheTrayKeepTheOuterBoundsTheWindowHad) {
    // A first run that the user resizes, and a second one that opens with what
    // the first saved, each ended from the tray menu while the window is
    // hidden there: saving the inner size would shrink the window each time.
    const auto dword = [&](const std::string& name) {
        const std::string reg = settings();
        const auto at = reg.find("\"" + name + "\"=dword:");
        return at == std::string::npos ? -1 : std::stoi(reg.substr(at + name.size() + 9, 8), nullptr, 16);
    };
    const auto number = [](const std::string& text, const std::string& key) {
        const auto at = text.find(key + "=");
        return at == std::string::npos ? -1 : std::stoi(text.substr(at + key.size() + 1));
    };
    std::vector<std::vector<int>> saved;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        auto& program = x11().start(vtest::X11Session::binary("vextrell"));
        const auto window = x11().waitForWindow("Halvorn Vextrell", &program);
        ASSERT_TRUE(window) << program.errorOutput();
        const auto at = iconCentre();
        ASSERT_TRUE(at);
        QThread::msleep(500); // a stored size is applied once the frame is known
        if (run == 1) {
            ASSERT_TRUE(xdotool({"windowsize", "--sync", std::to_string(*window), "450", "300"}));
            QThread::msleep(300);
        }
        // The outer size now: the client area plus the frame the window manager drew.
        const auto geometry = x11().run("xdotool", {"getwindowgeometry", "--shell", std::to_string(*window)}).out;
        const std::string extents = x11().property(*window, "_NET_FRAME_EXTENTS"); // "... = l, r, t, b"
        int l = 0, r = 0, t = 0, b = 0;
        ASSERT_EQ(std::sscanf(extents.substr(extents.find('=') + 1).c_str(), "%d, %d, %d, %d", &l, &r, &t, &b), 4)
            << extents;
        const int outerWidth = number(geometry, "WIDTH") + l + r, outerHeight = number(geometry, "HEIGHT") + t + b;

        ASSERT_TRUE(x11().minimize(*window));
        ASSERT_TRUE(eventually([&] { return !visible("Halvorn Vextrell"); }));
        ASSERT_TRUE(xdotool({"mousemove", std::to_string(at->x), std::to_string(at->y)}));
        QThread::msleep(200);
        ASSERT_TRUE(xdotool({"click", "3"}));
        QThread::msleep(700);
        ASSERT_TRUE(xdotool({"key", "x"})); // "E&xit Vextrell"
        ASSERT_TRUE(program.waitForExit(10000ms).finished);
        EXPECT_EQ(dword("WindowWidth"), outerWidth) << settings();
        EXPECT_EQ(dword("WindowHeight"), outerHeight) << settings();
        saved.push_back({dword("WindowTop"), dword("WindowLeft"), dword("WindowHeight"), dword("WindowWidth")});
    }
    EXPECT_EQ(saved[1], saved[0]) << "the window bounds changed from one exit from the tray to the next";
}

TEST_F(TrayE2E, ASecondStartEndsAtOnceAndLeavesTheFirstAsItWas) {
    auto& first = x11().start(vtest::X11Session::binary("vextrell"));
    const auto window = x11().waitForWindow("Halvorn Vextrell", &first);
    ASSERT_TRUE(window) << first.errorOutput();
    ASSERT_TRUE(x11().minimize(*window));
    ASSERT_TRUE(eventually([&] { return !visible("Halvorn Vextrell"); }));
    const std::string before = settings();

    auto& second = x11().start(vtest::X11Session::binary("vextrell"));
    const auto status = second.waitForExit(10000ms);
    ASSERT_TRUE(status.finished) << "the second instance kept running";
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(settings(), before) << "the second instance touched the settings";
    EXPECT_TRUE(first.running());
    EXPECT_FALSE(visible("Halvorn Vextrell")) << "the first instance came forward";
    EXPECT_TRUE(iconCentre(3000)) << "the first instance's icon is gone";

    // A first instance that dies without cleaning up leaves no stale marker.
    ASSERT_EQ(::kill(static_cast<pid_t>(first.pid()), SIGKILL), 0);
    ASSERT_TRUE(first.waitForExit(5000ms).finished);
    auto& third = x11().start(vtest::X11Session::binary("vextrell"));
    EXPECT_TRUE(x11().waitForWindow("Halvorn Vextrell", &third)) << third.errorOutput();
}

// GNOME Shell takes the minimise away from a window kept off the taskbar, so
// that nobody loses a window: _NET_WM_ALLOWED_ACTIONS then lacks
// _NET_WM_ACTION_MINIMIZE, and neither the title bar nor the shell can
// minimise it. Here the test says so in the window manager's place; the
// program gives up the state that costs it the minimise (it has no taskbar
// there as such), and its minimise goes to the tray as everywhere.
TEST_F(TrayE2E, WhereTheWindowManagerTakesTheMinimiseFromAWindowOffTheTaskbarTheWindowKeepsItsMinimise) {
    const auto started = startWithItsIcon();
    ASSERT_TRUE(started);
    const vtest::WindowId window = started->window;
    ASSERT_TRUE(eventually([&] { return has(x11().netWmState(window), "_NET_WM_STATE_SKIP_TASKBAR"); }));
    const auto set = x11().run("xprop", {"-id", std::to_string(window), "-f", "_NET_WM_ALLOWED_ACTIONS", "32aaa", "-set",
                                         "_NET_WM_ALLOWED_ACTIONS",
                                         "_NET_WM_ACTION_MOVE,_NET_WM_ACTION_RESIZE,_NET_WM_ACTION_CLOSE"});
    ASSERT_EQ(set.code, 0) << set.err;
    EXPECT_TRUE(eventually([&] { return !has(x11().netWmState(window), "_NET_WM_STATE_SKIP_TASKBAR"); }))
        << "the window keeps the state that costs it its minimise: " << x11().property(window, "_NET_WM_STATE");
    ASSERT_TRUE(x11().minimize(window));
    EXPECT_TRUE(eventually([&] { return !visible(kTitle); })) << "the minimise did not take the window to the tray";
    const auto menu = rightClick(started->icon);
    ASSERT_TRUE(menu) << "a right click on the icon opened no menu";
    ASSERT_TRUE(choose(*menu, 0)); // "&View"
    ASSERT_TRUE(eventually([&] { return visible(kTitle); })) << "the window did not come back";
    EXPECT_FALSE(has(x11().netWmState(window), "_NET_WM_STATE_SKIP_TASKBAR")) << "the minimise is taken away again";
    EXPECT_TRUE(started->program->running());
}

// VEXTRELL_STARTS_ROUNDS repeats it (a stress run by hand; one round in the suite).
TEST_F(TrayE2E, TwentyStartsAtTheSameInstantLeaveExactlyOneRunning) {
    const char* roundsText = std::getenv("VEXTRELL_STARTS_ROUNDS");
    const int rounds = roundsText ? std::atoi(roundsText) : 1;
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        std::vector<vtest::SessionProgram*> programs;
        for (int i = 0; i < 20; ++i) programs.push_back(&x11().start(vtest::X11Session::binary("vextrell")));
        ASSERT_TRUE(x11().waitForWindow("Halvorn Vextrell"));
        std::vector<vtest::SessionProgram*> alive;
        for (auto* p : programs) {
            const auto status = p->waitForExit(200ms);
            if (!status.finished) alive.push_back(p);
            else EXPECT_EQ(status.code, 0) << "a second instance ended badly";
        }
        // The others end by themselves; give the slowest of them time.
        eventually([&] {
            alive.erase(std::remove_if(alive.begin(), alive.end(), [](auto* p) { return !p->running(); }), alive.end());
            return alive.size() <= 1;
        }, 15000ms);
        if (alive.size() != 1) ++failures;
        EXPECT_EQ(alive.size(), 1u) << "round " << round;
        for (auto* p : alive) p->stop();
        for (auto* p : alive) p->waitForExit(10000ms);
        eventually([&] { return x11().findWindows("Halvorn Vextrell").empty(); }, 5000ms);
    }
    if (rounds > 1) std::printf("rounds=%d failures=%d\n", rounds, failures);
}

// Without a notification area (none at the start, or the panel that held the
// icon ended) a minimised program must stay reachable: on the taskbar.
class WithoutANotificationArea : public TrayE2E, public ::testing::WithParamInterface<TrayHost> {
protected:
    TrayHost trayHost() const override { return GetParam(); }
    void endTheTrayHost() { ASSERT_TRUE(x11().endTrayHost()); }
    bool onTheTaskbar(vtest::WindowId window) {
        return !x11().wmState(window).empty() && !has(x11().netWmState(window), "_NET_WM_STATE_SKIP_TASKBAR");
    }
    // The window, mapped or not.
    vtest::WindowId mainWindow() {
        const std::string found = x11().run("xdotool", {"search", "--name", "^" + kTitle + "$"}).out;
        EXPECT_FALSE(found.empty()) << "no window titled " << kTitle;
        return found.empty() ? 0 : std::stoul(found);
    }
    // Minimised, the window is iconified with its taskbar entry, and comes
    // back as a click on that entry brings it.
    void expectMinimisedOnTheTaskbar(vtest::WindowId window) {
        ASSERT_TRUE(x11().minimize(window));
        ASSERT_TRUE(eventually([&] { return x11().wmState(window) == "Iconic"; }))
            << "the minimised window should be iconified, not hidden: " << x11().wmState(window);
        // The window manager may take the taskbar entry's return a moment after the iconify.
        EXPECT_TRUE(eventually([&] { return !has(x11().netWmState(window), "_NET_WM_STATE_SKIP_TASKBAR"); }))
            << "no taskbar entry";
        ASSERT_TRUE(x11().activate(window)); // what a click on its taskbar entry does
        EXPECT_TRUE(eventually([&] { return x11().wmState(window) == "Normal"; }));
    }
};

TEST_P(WithoutANotificationArea, FromTheStartAMinimisedWindowStaysOnTheTaskbar) {
    endTheTrayHost();
    auto& program = x11().start(vtest::X11Session::binary("vextrell"));
    const auto window = x11().waitForWindow("Halvorn Vextrell", &program);
    ASSERT_TRUE(window) << program.errorOutput();
    EXPECT_TRUE(eventually([&] { return !has(x11().netWmState(*window), "_NET_WM_STATE_SKIP_TASKBAR"); }))
        << "a program without a tray icon must keep its taskbar entry";
    expectMinimisedOnTheTaskbar(*window);
}

TEST_P(WithoutANotificationArea, AfterThePanelEndedAMinimisedWindowStaysOnTheTaskbar) {
    const auto started = startWithItsIcon();
    ASSERT_TRUE(started);
    EXPECT_TRUE(eventually([&] { return has(x11().netWmState(started->window), "_NET_WM_STATE_SKIP_TASKBAR"); }));
    endTheTrayHost();
    expectMinimisedOnTheTaskbar(started->window);
    EXPECT_TRUE(started->program->running());
}

// Hidden in the tray when the panel ends: the program comes onto the taskbar,
// iconified, and back from there as a click on its entry brings it.
TEST_P(WithoutANotificationArea, WhenThePanelEndsWhileTheProgramIsInTheTrayItComesOntoTheTaskbar) {
    const auto tray = startInTheTray();
    ASSERT_TRUE(tray);
    const vtest::WindowId window = mainWindow();
    ASSERT_NE(window, 0u);
    endTheTrayHost();
    ASSERT_TRUE(eventually([&] { return x11().wmState(window) == "Iconic"; }, 15000ms))
        << "the hidden program did not come onto the taskbar: " << x11().wmState(window);
    EXPECT_TRUE(eventually([&] { return !has(x11().netWmState(window), "_NET_WM_STATE_SKIP_TASKBAR"); }))
        << "no taskbar entry";
    ASSERT_TRUE(x11().activate(window)); // what a click on its taskbar entry does
    EXPECT_TRUE(eventually([&] { return x11().wmState(window) == "Normal"; }));
    EXPECT_TRUE(tray->program->running());
}

// The shown window's taskbar entry follows the notification area at once: it
// comes when the panel that held the icon ends, and goes when a panel that
// starts later takes the icon.
TEST_P(WithoutANotificationArea, WhileTheWindowIsShownItsTaskbarEntryComesWithThePanelsEndAndGoesWithTheNext) {
    const auto started = startWithItsIcon();
    ASSERT_TRUE(started);
    ASSERT_TRUE(eventually([&] { return has(x11().netWmState(started->window), "_NET_WM_STATE_SKIP_TASKBAR"); }));
    endTheTrayHost();
    EXPECT_TRUE(eventually([&] { return onTheTaskbar(started->window); }))
        << "the shown window stays off the taskbar after the panel ended: "
        << x11().property(started->window, "_NET_WM_STATE");
    EXPECT_EQ(x11().wmState(started->window), "Normal");
    ASSERT_TRUE(x11().startTrayHost());
    EXPECT_TRUE(iconCentre()) << "the panel that came later has no icon";
    EXPECT_TRUE(eventually([&] { return has(x11().netWmState(started->window), "_NET_WM_STATE_SKIP_TASKBAR"); }))
        << "the window keeps its taskbar entry beside the icon";
    EXPECT_TRUE(started->program->running());
}

// Minimised while there was no notification area, the program sits iconified
// on the taskbar; a panel that starts then takes the icon, and when that panel
// ends the program is back on the taskbar, never stranded.
TEST_P(WithoutANotificationArea, MinimisedOnTheTaskbarThenTakenInByALaterPanelItStaysReachableWhenThatPanelEnds) {
    endTheTrayHost();
    auto& program = x11().start(vtest::X11Session::binary("vextrell"));
    const auto window = x11().waitForWindow(kTitle, &program);
    ASSERT_TRUE(window) << program.errorOutput();
    ASSERT_TRUE(x11().minimize(*window));
    ASSERT_TRUE(eventually([&] { return x11().wmState(*window) == "Iconic" && onTheTaskbar(*window); }))
        << "not iconified on the taskbar: " << x11().wmState(*window);
    ASSERT_TRUE(x11().startTrayHost());
    ASSERT_TRUE(iconCentre()) << "the panel that came later has no icon";
    ASSERT_TRUE(eventually([&] { return has(x11().netWmState(*window), "_NET_WM_STATE_SKIP_TASKBAR"); }))
        << "the icon's panel took the program, yet it keeps its taskbar entry";
    endTheTrayHost();
    EXPECT_TRUE(eventually([&] { return onTheTaskbar(*window); }, 15000ms))
        << "no icon and no taskbar entry: " << x11().wmState(*window) << " "
        << x11().property(*window, "_NET_WM_STATE");
    ASSERT_TRUE(x11().activate(*window)); // what a click on its taskbar entry does
    EXPECT_TRUE(eventually([&] { return x11().wmState(*window) == "Normal"; }));
    EXPECT_TRUE(program.running());
}

INSTANTIATE_TEST_SUITE_P(Hosts, WithoutANotificationArea, ::testing::Values(TrayHost::Trayer, TrayHost::Xfce),
                         [](const auto& info) { return vtest::trayHostName(info.param); });

} // namespace
