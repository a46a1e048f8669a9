// The real program in a real X session, on the built-in network, driven by
// real keys: a refresh picks up a connection made elsewhere, Ctrl+A and Del log
// off everything but the home server, and File > Exit writes the settings.

#include "X11Session.h"
#include "platform/netware/nwsim.h"
#include "support/StoredSettings.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <functional>

#include <csignal>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

using vtest::eventually;

class MainWindowE2E : public vtest::X11Test {
protected:
    std::vector<std::string> connections() const {
        std::vector<std::string> out;
        if (auto net = nw::sim::ReadNetwork(locations().networkDir()))
            for (const auto& c : net->workstation.connections) out.push_back(c.server);
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(MainWindowE2E, RefreshSelectAllAndDelSpareTheHomeServerAndExitSavesTheSettings) {
    // Settings as an earlier run left them, with HQ-FS2 protected.
    vtest::writeFile(locations().userRegPath(),
                     vtest::SettingsFileText({.top = 100, .left = 200, .height = 400, .width = 500, .homeServers = "HQ-FS2"}));
    auto& program = x11().start(vtest::X11Session::binary("vextrell"));
    const auto found = x11().waitForWindow("Halvorn Vextrell", &program);
    ASSERT_TRUE(found.has_value()) << program.errorOutput();
    const vtest::WindowId window = *found;
    ASSERT_EQ(connections(), (std::vector<std::string>{"HQ-APPS", "HQ-FS1", "HQ-FS2", "LEGACY"}));

    // A connection made elsewhere shows only after F5; Del acts on listed
    // servers alone, so its log-off proves the refresh.
    std::string error;
    ASSERT_EQ(nw::sim::Attach(locations().networkDir(), "DEV-FS", "CN=jdoe.OU=IT.O=HALVORN", nullptr, &error),
              nw::SUCCESSFUL)
        << error;
    ASSERT_TRUE(x11().key(window, "F5"));
    ASSERT_TRUE(x11().key(window, "ctrl+a"));
    ASSERT_TRUE(x11().key(window, "Delete"));
    EXPECT_TRUE(eventually([&] { return connections() == std::vector<std::string>{"HQ-FS2"}; }))
        << "left connected: " << ::testing::PrintToString(connections());
    x11().screenshot(locations().root() + "/after-logoff.png");

    ASSERT_TRUE(x11().key(window, "alt+f"));
    ASSERT_TRUE(x11().key(window, "x"));
    const auto status = program.waitForExit(10000ms);
    ASSERT_TRUE(status.finished) << "the program did not end on File > Exit";
    EXPECT_FALSE(status.crashed);
    EXPECT_EQ(status.code, 0);

    const std::string reg = vtest::readFile(locations().userRegPath());
    for (const char* value : {"\"WindowTop\"=dword:", "\"WindowLeft\"=dword:", "\"WindowHeight\"=dword:",
                              "\"WindowWidth\"=dword:", "\"Auto Refresh\"=dword:00000000", "\"Home Servers\"=\"HQ-FS2\""})
        EXPECT_NE(reg.find(value), std::string::npos) << value << " missing in\n" << reg;
    // The window opened where it was closed last time, and as large.
    EXPECT_NE(reg.find("\"WindowLeft\"=dword:000000c8"), std::string::npos) << reg;
    EXPECT_NE(reg.find("\"WindowWidth\"=dword:000001f4"), std::string::npos) << reg;
    EXPECT_NE(reg.find("\"WindowHeight\"=dword:00000190"), std::string::npos) << reg;
}

TEST_F(MainWindowE2E, AStoredSizeFarBeyondTheScreenIsCutToItAndTheProgramStaysUsable) {
    vtest::writeFile(locations().userRegPath(),
                     vtest::SettingsFileText({.top = 16, .left = 32, .height = 100000, .width = 100000, .homeServers = ""}));
    auto& program = x11().start(vtest::X11Session::binary("vextrell"));
    const auto found = x11().waitForWindow("Halvorn Vextrell", &program);
    ASSERT_TRUE(found.has_value()) << program.errorOutput();
    QThread::msleep(800); // the stored size is applied once the frame is known
    const auto shell = x11().run("xdotool", {"getwindowgeometry", "--shell", std::to_string(*found)});
    const auto number = [&](const std::string& key) {
        const auto at = shell.out.find(key + "=");
        return at == std::string::npos ? -1 : std::stoi(shell.out.substr(at + key.size() + 1));
    };
    // The screen is 1280 x 800; the frame adds a few pixels at most.
    EXPECT_GT(number("WIDTH"), 0) << shell.out;
    EXPECT_LE(number("WIDTH"), 1280) << shell.out;
    EXPECT_LE(number("HEIGHT"), 800) << shell.out;
    // And it still ends as asked, saving what it had.
    program.stop();
    const auto status = program.waitForExit(10000ms);
    ASSERT_TRUE(status.finished) << "the program did not end on SIGTERM";
    EXPECT_EQ(status.code, 0);
    const std::string reg = vtest::readFile(locations().userRegPath());
    EXPECT_EQ(reg.find("dword:000186a0"), std::string::npos) << reg;
}

TEST_F(MainWindowE2E, SigtermRunsTheClosePathAndSavesTheSettings) {
    auto& program = x11().start(vtest::X11Session::binary("vextrell"));
    const auto found = x11().waitForWindow("Halvorn Vextrell", &program);
    ASSERT_TRUE(found.has_value()) << program.errorOutput();
    const vtest::WindowId window = *found;
    ASSERT_TRUE(x11().key(window, "ctrl+r")); // auto refresh on
    QThread::msleep(300);
    program.stop(); // SIGTERM, as a session end or a service manager sends it
    const auto status = program.waitForExit(10000ms);
    ASSERT_TRUE(status.finished);
    const std::string reg = vtest::readFile(locations().userRegPath());
    EXPECT_NE(reg.find("\"Auto Refresh\"=dword:00000001"), std::string::npos) << reg;
    EXPECT_NE(reg.find("\"WindowTop\"=dword:"), std::string::npos) << reg;
}

// Settings that cannot be written at a SIGTERM's close (a folder stands where
// their lock file goes) fail at once. Nobody may be there to answer a box, so
// the failure goes to standard error, and the program ends.
TEST_F(MainWindowE2E, SettingsThatCannotBeWrittenAtASigtermAreReportedAndTheProgramEnds) {
    vtest::writeFile(locations().userRegPath(),
                     "Windows Registry Editor Version 5.00\r\n\r\n"
                     "[HKEY_CURRENT_USER\\SoftWare\\Halvorn\\Vextrell]\r\n"
                     "\"Auto Refresh\"=dword:00000000\r\n");
    const std::string stored = vtest::readFile(locations().userRegPath());
    const std::string lock = locations().userRegPath() + ".lock";
    ASSERT_EQ(::mkdir(lock.c_str(), 0700), 0);
    auto& program = x11().start(vtest::X11Session::binary("vextrell"));
    const auto found = x11().waitForWindow("Halvorn Vextrell", &program);
    ASSERT_TRUE(found.has_value()) << program.errorOutput();
    ASSERT_EQ(::kill(static_cast<pid_t>(program.pid()), SIGTERM), 0);
    const auto status = program.waitForExit(10000ms);
    ASSERT_TRUE(status.finished) << "the program did not end on SIGTERM";
    EXPECT_FALSE(status.crashed);
    EXPECT_EQ(status.code, 0);
    // The window's place is not stored yet: it is the close's first write.
    EXPECT_NE(program.errorOutput().find("Failed to set data for 'WindowTop'"), std::string::npos)
        << program.errorOutput();
    EXPECT_EQ(vtest::readFile(locations().userRegPath()), stored);
    EXPECT_TRUE(QFileInfo(QString::fromStdString(lock)).isDir());
}

// A FIFO in place of the settings file, whose open would wait for ever, is a
// settings file that cannot be read: the start reports it and the program runs.
TEST_F(MainWindowE2E, AFifoInPlaceOfTheSettingsIsReportedAtStartAndTheProgramRuns) {
    const std::string reg = locations().userRegPath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(reg)).absolutePath()));
    ASSERT_EQ(::mkfifo(reg.c_str(), 0600), 0);
    auto& program = x11().start(vtest::X11Session::binary("vextrell"));
    const auto box = x11().waitForWindow("Error", &program);
    ASSERT_TRUE(box.has_value()) << "no registry message at start\n" << program.errorOutput();
    ASSERT_TRUE(x11().key(*box, "Return"));
    const auto found = x11().waitForWindow("Halvorn Vextrell", &program);
    ASSERT_TRUE(found.has_value()) << program.errorOutput();
    ASSERT_EQ(::kill(static_cast<pid_t>(program.pid()), SIGTERM), 0);
    const auto status = program.waitForExit(10000ms);
    ASSERT_TRUE(status.finished) << "the program did not end on SIGTERM";
    EXPECT_EQ(status.code, 0);
    EXPECT_NE(program.errorOutput().find("Problem ved tilgang til registreringsdatabasen"), std::string::npos)
        << program.errorOutput();
    struct stat st {};
    EXPECT_TRUE(::lstat(reg.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
}

TEST_F(MainWindowE2E, ADoubleClickShowsTheReportAndARestartFindsTheSettingsRestored) {
    auto& first = x11().start(vtest::X11Session::binary("vextrell"));
    const auto found = x11().waitForWindow("Halvorn Vextrell", &first);
    ASSERT_TRUE(found.has_value()) << first.errorOutput();
    const vtest::WindowId window = *found;
    // The first item (HQ-APPS), near the top left of the list.
    ASSERT_TRUE(x11().click(window, 30, 8 + 22));
    QThread::msleep(400);
    ASSERT_TRUE(x11().run("xdotool", {"click", "--repeat", "2", "--delay", "80", "1"}).code == 0);
    const auto report = x11().waitForWindow("Information", &first);
    ASSERT_TRUE(report.has_value()) << "no report box";
    x11().screenshot(locations().root() + "/report.png");
    ASSERT_TRUE(x11().key(*report, "Return"));
    ASSERT_TRUE(eventually([&] { return x11().findWindows("Information").empty(); }));

    // Auto refresh on, the window moved, then File > Exit.
    ASSERT_TRUE(x11().key(window, "ctrl+r"));
    ASSERT_EQ(x11().run("xdotool", {"windowmove", std::to_string(window), "333", "222"}).code, 0);
    QThread::msleep(500);
    ASSERT_TRUE(x11().key(window, "alt+f"));
    ASSERT_TRUE(x11().key(window, "x"));
    ASSERT_TRUE(first.waitForExit(10000ms).finished);
    const std::string saved = vtest::readFile(locations().userRegPath());
    EXPECT_NE(saved.find("\"Auto Refresh\"=dword:00000001"), std::string::npos) << saved;

    // The next start opens where the last one closed, as large, with auto
    // refresh on: closing it at once writes back exactly what it read.
    auto& second = x11().start(vtest::X11Session::binary("vextrell"));
    const auto again = x11().waitForWindow("Halvorn Vextrell", &second);
    ASSERT_TRUE(again.has_value()) << second.errorOutput();
    const auto geometry = x11().run("xdotool", {"getwindowgeometry", "--shell", std::to_string(*again)});
    const auto before = vtest::readFile(locations().userRegPath());
    // A click into the window gives it the focus (the window manager may keep
    // a window that opens under the pointer's old place from taking it).
    ASSERT_TRUE(x11().click(*again, 150, 120));
    QThread::msleep(300);
    ASSERT_TRUE(x11().key(*again, "alt+f"));
    QThread::msleep(300);
    ASSERT_TRUE(x11().key(*again, "x"));
    ASSERT_TRUE(second.waitForExit(10000ms).finished);
    EXPECT_EQ(vtest::readFile(locations().userRegPath()), before)
        << "the restarted window did not open where the first one closed:\n" << geometry.out;
}

} // namespace
