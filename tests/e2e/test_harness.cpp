// The end-to-end harness, proved on the probe window: real keys and clicks reach
// a real Qt window, window state reads as the window manager sets it, the
// session has its tray host, screenshots cover the whole screen, and ending a
// session (or killing its owner) leaves no process behind.

#include "X11Session.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>

using namespace std::chrono_literals;
using vtest::ExitStatus;
using vtest::Millis;
using vtest::SessionProgram;
using vtest::WindowId;
using vtest::X11Session;

namespace {

const std::string kProbeTitle = "Vextrell Probe";

std::string probe() { return X11Session::binary("e2e_probe_window"); }

// A zombie has ended too: in a container nobody may be reaping orphans.
bool processGone(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all;
    if (!std::getline(stat, all)) return true;
    const auto close = all.rfind(')');
    return close == std::string::npos || close + 2 >= all.size() || all[close + 2] == 'Z' || all[close + 2] == 'X';
}

using vtest::eventually;

bool contains(const std::vector<std::string>& items, const std::string& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

std::string describe(const ExitStatus& e) {
    if (!e.finished) return "still running";
    return e.crashed ? "crashed" : "exit " + std::to_string(e.code);
}

class ProbeTest : public vtest::X11Test {
protected:
    std::string outPath() const { return locations().root() + "/typed.txt"; }

    // The probe, once its window is on the screen.
    SessionProgram* startProbe(WindowId& window) {
        SessionProgram& p = x11().start(probe(), {outPath()});
        const auto found = x11().waitForWindow(kProbeTitle, &p);
        if (!found) {
            ADD_FAILURE() << "no window \"" << kProbeTitle << "\" (" << describe(p.waitForExit(0ms))
                          << ")\n" << p.errorOutput();
            return nullptr;
        }
        window = *found;
        return &p;
    }
};

// ---------------------------------------------------------------- typing and the menu

struct TypingCase {
    const char* name;
    std::string text;
};

const TypingCase kTyping[] = {
    {"PlainWords", "hello world"},
    // Nothing between the test and the keyboard may read the text as a shell
    // word, a pattern or an option.
    {"ShellAndPatternCharacters", "$HOME 'a' \"b\" ;|&*[c]{d}\\e ~`%"},
    {"LeadingDashes", "--help -x"},
};

void PrintTo(const TypingCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("text", c.text);
}

class ProbeTyping : public ProbeTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(ProbeTyping, TypedTextIsWhatTheProbeSavesWhenLeftThroughFileExit) {
    WindowId window = 0;
    SessionProgram* p = startProbe(window);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(x11().type(window, GetParam().text));
    ASSERT_TRUE(x11().key(window, "alt+f"));
    ASSERT_TRUE(x11().key(window, "x"));
    const ExitStatus status = p->waitForExit(10s);
    ASSERT_TRUE(status.finished && !status.crashed && status.code == 0)
        << describe(status) << "\n" << p->errorOutput();
    EXPECT_EQ(vtest::readFile(outPath()), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Texts, ProbeTyping, ::testing::ValuesIn(kTyping),
                         [](const auto& info) { return std::string(info.param.name); });

// A click lands where the test says only if the coordinates are taken from the
// window's own corner: the File title sits at the top left of the client area.
// If the click missed, "x" would be typed into the line edit instead.
TEST_F(ProbeTest, ClickOnTheFileTitleOpensTheMenu) {
    WindowId window = 0;
    SessionProgram* p = startProbe(window);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(x11().click(window, 18, 10));
    ASSERT_TRUE(x11().key(window, "x"));
    const ExitStatus status = p->waitForExit(10s);
    ASSERT_TRUE(status.finished && status.code == 0) << describe(status);
    EXPECT_EQ(vtest::readFile(outPath()), "");
}

// ---------------------------------------------------------------- window state

TEST_F(ProbeTest, WindowStateFollowsMinimiseAndRestore) {
    WindowId window = 0;
    ASSERT_NE(startProbe(window), nullptr);
    EXPECT_EQ(x11().wmState(window), "Normal");
    EXPECT_FALSE(contains(x11().netWmState(window), "_NET_WM_STATE_HIDDEN"));

    ASSERT_TRUE(x11().minimize(window));
    EXPECT_TRUE(eventually([&] { return x11().wmState(window) == "Iconic"; })) << x11().wmState(window);
    EXPECT_TRUE(contains(x11().netWmState(window), "_NET_WM_STATE_HIDDEN"))
        << x11().property(window, "_NET_WM_STATE");
    EXPECT_TRUE(x11().findWindows(kProbeTitle).empty()) << "a minimised window is not mapped";

    ASSERT_TRUE(x11().activate(window));
    EXPECT_TRUE(eventually([&] { return x11().wmState(window) == "Normal"; })) << x11().wmState(window);
    EXPECT_FALSE(contains(x11().netWmState(window), "_NET_WM_STATE_HIDDEN"));
}

// ---------------------------------------------------------------- the session itself

TEST_F(ProbeTest, SessionHasWindowManagerAndTrayHostAndScreenshotsTheWholeScreen) {
    EXPECT_TRUE(x11().selectionOwner("_NET_SYSTEM_TRAY_S0")) << "no tray host owns _NET_SYSTEM_TRAY_S0";
    EXPECT_FALSE(x11().selectionOwner("_VEXTRELL_NOBODY_OWNS_THIS"));
    EXPECT_NE(x11().property(0, "_NET_SUPPORTING_WM_CHECK").find("window id # 0x"), std::string::npos);

    // What a Qt program sees is what matters: the tray is there for it too.
    WindowId window = 0;
    SessionProgram* p = startProbe(window);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->output().find("tray-available=1"), std::string::npos) << p->output();

    const std::string png = locations().root() + "/screen.png";
    ASSERT_TRUE(x11().screenshot(png));
    const std::string bytes = vtest::readFile(png);
    ASSERT_GE(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    const auto be32 = [&](size_t at) {
        return (unsigned(uint8_t(bytes[at])) << 24) | (unsigned(uint8_t(bytes[at + 1])) << 16) |
               (unsigned(uint8_t(bytes[at + 2])) << 8) | unsigned(uint8_t(bytes[at + 3]));
    };
    EXPECT_EQ(be32(16), 1280u);
    EXPECT_EQ(be32(20), 800u);
}

// ---------------------------------------------------------------- how programs end

struct EndCase {
    const char* name;
    std::vector<std::string> args;
    bool crashed;
    int code;
};

const EndCase kEnds[] = {
    {"UsageErrorIsExitCodeTwo", {}, false, 2},
    {"AbortIsACrash", {"--abort"}, true, -1},
};

void PrintTo(const EndCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("args", c.args)("crashed", c.crashed)("code", c.code);
}

class ProbeEnds : public ProbeTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ProbeEnds, WaitForExitReportsHowTheProgramEnded) {
    SessionProgram& p = x11().start(probe(), GetParam().args);
    const ExitStatus status = p.waitForExit(10s);
    ASSERT_TRUE(status.finished);
    EXPECT_EQ(status.crashed, GetParam().crashed);
    EXPECT_EQ(status.code, GetParam().code);
    EXPECT_FALSE(p.running());
}

INSTANTIATE_TEST_SUITE_P(Ends, ProbeEnds, ::testing::ValuesIn(kEnds),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- tearing down

// Every process whose environment names the session's runtime folder: the
// parts, what they started (the panel's plugins, the services the bus started
// on demand) and the programs.
std::vector<qint64> processesOfSession(const std::string& runtimeDir) {
    std::vector<qint64> found;
    const std::string tag = "XDG_RUNTIME_DIR=" + runtimeDir;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || processGone(pid)) continue;
        std::ifstream environ("/proc/" + entry.toStdString() + "/environ", std::ios::binary);
        for (std::string variable; std::getline(environ, variable, '\0');)
            if (variable == tag) found.push_back(pid);
    }
    return found;
}

class SessionOnEveryHost : public ::testing::TestWithParam<vtest::TrayHost> {};

TEST_P(SessionOnEveryHost, EndingTheSessionEndsItsProgramsAndEveryPart) {
    if (!X11Session::xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    if (!X11Session::trayHostInstalled(GetParam())) GTEST_SKIP() << "the notification area is not installed";
    vtest::TempEnv env;
    std::vector<qint64> pids, all;
    {
        X11Session session(env, GetParam());
        SessionProgram& p = session.start(probe(), {env.root() + "/typed.txt"});
        ASSERT_TRUE(session.waitForWindow(kProbeTitle, &p));
        EXPECT_TRUE(session.selectionOwner("_NET_SYSTEM_TRAY_S0")) << "no tray host owns _NET_SYSTEM_TRAY_S0";
        EXPECT_NE(p.output().find("tray-available=1"), std::string::npos) << p.output();
        pids = session.sessionPids();
        pids.push_back(p.pid());
        for (qint64 pid : pids) ASSERT_FALSE(processGone(pid)) << pid;
        all = processesOfSession(env.runtimeDir());
        for (qint64 pid : pids) EXPECT_NE(std::find(all.begin(), all.end(), pid), all.end()) << pid;
    }
    for (qint64 pid : all) EXPECT_TRUE(eventually([&] { return processGone(pid); }, 5s)) << "pid " << pid << " outlived its session";
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(env.root() + "/session.env")));
}

INSTANTIATE_TEST_SUITE_P(Hosts, SessionOnEveryHost, ::testing::Values(vtest::TrayHost::Trayer, vtest::TrayHost::Xfce),
                         [](const auto& info) { return vtest::trayHostName(info.param); });

// A test program killed by CTest's timeout never runs its destructors; the
// session must still end.
TEST(X11SessionLifetime, SessionEndsByItselfWhenItsOwnerDies) {
    if (!X11Session::xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    X11Session::ensureApplication();
    vtest::TempEnv env;
    QProcess owner;
    owner.start("sleep", {"60"});
    ASSERT_TRUE(owner.waitForStarted());

    const QString script = QString::fromStdString(X11Session::sourceDir() + "/scripts/session.sh");
    const QString folder = QString::fromStdString(env.root());
    QProcess starter;
    starter.start("bash", {script, "start", folder, "--owner", QString::number(owner.processId())});
    ASSERT_TRUE(starter.waitForFinished(30000));
    ASSERT_EQ(starter.exitCode(), 0) << starter.readAllStandardError().toStdString();

    std::vector<qint64> pids;
    std::ifstream envFile(env.root() + "/session.env");
    for (std::string line; std::getline(envFile, line);)
        if (const auto eq = line.find("_PID="); eq != std::string::npos) pids.push_back(std::stoll(line.substr(eq + 5)));
    EXPECT_EQ(pids.size(), 5u) << "Xvfb, bus, window manager, tray host and the watchdog";

    owner.kill();
    owner.waitForFinished();
    for (qint64 pid : pids)
        EXPECT_TRUE(eventually([&] { return processGone(pid); }, 10s)) << "pid " << pid << " outlived its owner";
    QProcess::execute("bash", {script, "stop", folder}); // in case the check above failed
}

} // namespace
