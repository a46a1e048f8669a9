// The program's command line and start without a display, as a user meets
// them: the built binary run with given arguments and environment, checked by
// its exit status and what it prints.

#include "Version.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Ended {
    int exit = -1; // -1: did not end normally (a crash or Qt's abort)
    std::string out, err;
};

// The program in a session with no display at all, plus `env`.
Ended program(const QStringList& args, const std::vector<std::pair<QString, QString>>& env) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment(); // the test's private XDG folders
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM"}) e.remove(name);
    for (const auto& [name, value] : env) e.insert(name, value);
    QProcess p;
    p.setProcessEnvironment(e);
    p.start(QStringLiteral(VEXTRELL_BIN), args);
    Ended r;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

bool oneLine(const std::string& s) { return !s.empty() && s.find('\n') == s.size() - 1; }

struct Case {
    const char* name;
    QStringList args;
    std::vector<std::pair<QString, QString>> env;
    int exit;
    const char* out;                // exact standard output, or nullptr: see outHas
    std::vector<std::string> outHas; // what standard output contains
    std::vector<std::string> errHas; // what the one line on standard error contains; empty: no error output
};

void PrintTo(const Case& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("args", c.args)("env", c.env)("exit", c.exit)("out", c.out)
        ("outHas", c.outHas)("errHas", c.errHas);
}

const std::vector<std::pair<QString, QString>> kNoDisplay;
const std::vector<std::pair<QString, QString>> kOffscreen = {{"QT_QPA_PLATFORM", "offscreen"}};

class CommandLine : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLine, EndsWithItsStatusAndSaysWhy) {
    const Case& c = GetParam();
    const Ended r = program(c.args, c.env);
    EXPECT_EQ(r.exit, c.exit) << r.err;
    if (c.out) {
        EXPECT_EQ(r.out, c.out);
    }
    for (const std::string& part : c.outHas) EXPECT_NE(r.out.find(part), std::string::npos) << part << " in\n" << r.out;
    if (c.errHas.empty()) {
        EXPECT_EQ(r.err, "");
    } else {
        EXPECT_TRUE(oneLine(r.err)) << r.err;
        for (const std::string& part : c.errHas) EXPECT_NE(r.err.find(part), std::string::npos) << part << " in " << r.err;
    }
}

const std::vector<std::string> kUsageParts = {"Usage: vextrell", "--help", "--version"};

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    ::testing::Values(
        Case{"HelpWithoutADisplay", {"--help"}, kNoDisplay, 0, nullptr, kUsageParts, {}},
        Case{"ShortHelp", {"-h"}, kNoDisplay, 0, nullptr, kUsageParts, {}},
        Case{"HelpWithADisplay", {"--help"}, kOffscreen, 0, nullptr, kUsageParts, {}},
        Case{"VersionWithoutADisplay", {"--version"}, kNoDisplay, 0, "Vextrell " VEXTRELL_VERSION "\n", {}, {}},
        Case{"VersionWithADisplay", {"--version"}, kOffscreen, 0, "Vextrell " VEXTRELL_VERSION "\n", {}, {}},
        Case{"UnknownLongOption", {"--frobnicate"}, kOffscreen, 2, "", {}, {"vextrell: ", "'--frobnicate'"}},
        Case{"UnknownShortOption", {"-q"}, kNoDisplay, 2, "", {}, {"vextrell: ", "'-q'"}},
        Case{"UnknownOptionAfterQtsOwn", {"-style", "fusion", "--frob"}, kOffscreen, 2, "", {}, {"'--frob'"}},
        Case{"AnArgument", {"servers.txt"}, kOffscreen, 2, "", {}, {"vextrell: ", "'servers.txt'"}},
        Case{"QtOptionWithoutItsValue", {"-platform"}, kOffscreen, 2, "", {}, {"'-platform'"}},
        Case{"NoDisplayAtAll", {}, kNoDisplay, 1, "", {}, {"vextrell: no display: ", "DISPLAY", "WAYLAND_DISPLAY"}},
        Case{"X11AskedForWithoutDisplay", {}, {{"QT_QPA_PLATFORM", "xcb"}}, 1, "", {}, {"vextrell: no display: ", "xcb", "DISPLAY"}},
        Case{"WaylandAskedForWithoutItsDisplay", {}, {{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":65530"}}, 1, "", {},
             {"vextrell: no display: ", "WAYLAND_DISPLAY"}},
        Case{"PlatformOptionWithoutDisplay", {"-platform", "xcb"}, kOffscreen, 1, "", {}, {"vextrell: no display: ", "-platform xcb"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A display that is named but does not answer: Qt says why, and the program
// ends with status 1 and a last line of its own instead of Qt's abort.
TEST(CommandLineDisplay, ADisplayThatDoesNotAnswerEndsTheProgramWithStatusOne) {
    const Ended r = program({}, {{"DISPLAY", ":65530"}, {"QT_QPA_PLATFORM", "xcb"}});
    EXPECT_EQ(r.exit, 1) << r.err;
    ASSERT_FALSE(r.err.empty());
    const std::size_t lastLine = r.err.rfind('\n', r.err.size() - 2);
    const std::string last = r.err.substr(lastLine == std::string::npos ? 0 : lastLine + 1);
    EXPECT_EQ(last.rfind("vextrell: no display: ", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
}

} // namespace
