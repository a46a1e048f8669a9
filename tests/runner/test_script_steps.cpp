// A run's steps on one server with no window: the authentication that opens
// a server to the script, and the dispatch of each line by its prefix, into a
// plain log that records what it is given. Effects are read back from the
// network: connections, consoles, modules and files on the volumes.

#include "../nwlib/NetFixture.h"
#include "RunnerBasics.h"

#include "platform/win/Unc.h"
#include "scripts/scriptlines.h"
#include "scripts/scriptrun.h"
#include "support/Printers.h"

#include <QDir>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
namespace sim = nw::sim;

class RecordingLog : public scripts::ScriptLog {
public:
    void AddLine(const std::string& line) override { lines.push_back(line); }
    Lines lines;
};

class ScriptSteps : public nwtest::NetTest {
protected:
    void SetUp() override {
        Write(vtest::RunnerNetwork());
        scripts::ReachNetworkVolumes();
    }
    void TearDown() override { win::SetUncProvider({}); }
    // The component as the program has it when a script runs: created, and
    // the client found ready at start-up.
    void startClient() {
        Start();
        ASSERT_TRUE(nwlib::DSClientReady());
    }

    // Runs a step and gives the log it wrote, past the time stamps.
    Lines logOf(const std::function<void(scripts::ScriptLog&)>& step) {
        RecordingLog log;
        const std::time_t start = std::time(nullptr);
        step(log);
        return vtest::StampedRests(log.lines, start, std::time(nullptr));
    }
    // FS2's console logged `fs2` and no other console logged anything.
    void expectConsoles(const Lines& fs2) const {
        for (const sim::Server& s : Read().servers)
            EXPECT_EQ(ConsoleTexts(s.name), s.name == "FS2" ? fs2 : Lines{}) << s.name;
    }
    std::string localFile(const std::string& name, const std::string& bytes) const {
        QDir().mkpath(QString::fromStdString(env.root() + "/local"));
        const std::string path = env.root() + "/local/" + name;
        vtest::writeFile(path, bytes);
        return path;
    }
};

// ---- authentication ------------------------------------------------------------------------

struct AuthCase {
    const char* name;
    std::string server;
    bool ready;       // what AuthenticateForRun gives
    Lines log;
    nw::nuint32 state; // the connection's state afterwards (0: there is none)
};

void PrintTo(const AuthCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("server", c.server)("ready", c.ready)("log", c.log)("state", c.state);
}

const AuthCase kAuthCases[] = {
    {"AnAuthenticatedConnectionIsReadyAndLogsNothing", "FS3", true, {}, nw::NWCC_AUTHENT_STATE_NDS},
    {"AnAttachedConnectionIsAuthenticated", "FS2", true, {}, nw::NWCC_AUTHENT_STATE_NDS},
    {"ABinderyConnectionOutsideTheTreeFails", "OLD", false, {"OLD --- Authentication Failed"},
     nw::NWCC_AUTHENT_STATE_BIND},
    {"AServerWithoutAConnectionFails", "NOSUCH", false, {"NOSUCH --- Authentication Failed"}, 0},
};

class Authentication : public ScriptSteps, public ::testing::WithParamInterface<AuthCase> {};

TEST_P(Authentication, OpensTheServerToTheScriptOrLogsWhyNot) {
    const AuthCase& c = GetParam();
    Modify([](sim::Network& net) {
        sim::Connection* fs2 = net.FindConnection("FS2");
        fs2->authState = nw::NWCC_AUTHENT_STATE_NONE;
        fs2->user.clear();
        return true;
    });
    startClient();
    bool ready = !c.ready;
    EXPECT_EQ(logOf([&](scripts::ScriptLog& log) { ready = scripts::AuthenticateForRun(log, c.server); }), c.log);
    EXPECT_EQ(ready, c.ready);
    const sim::Network net = Read();
    const sim::Connection* connection = net.FindConnection(c.server);
    EXPECT_EQ(connection ? connection->authState : 0, c.state);
    expectConsoles({});
}

INSTANTIATE_TEST_SUITE_P(Run, Authentication, ::testing::ValuesIn(kAuthCases),
                         [](const ::testing::TestParamInfo<AuthCase>& i) { return std::string(i.param.name); });

// ---- the dispatch of a line ------------------------------------------------------------------

struct StepCase {
    const char* name;
    std::string server;
    std::string line;     // with LOCAL standing for the path of a local a.txt
    Lines log;
    Lines console;        // FS2's; every other console stays empty
    Lines modules;        // FS2's afterwards
    std::string written;  // the file below FS2's SYS volume that then holds a.txt's bytes ("" = none)
};

void PrintTo(const StepCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("server", c.server)("line", c.line)("log", c.log)("console", c.console)(
        "modules", c.modules)("written", c.written);
}

const Lines kStart = {"MONITOR.NLM"};

const StepCase kStepCases[] = {
    {"Load", "FS2", "LOAD*SYS:SYSTEM\\TRUX", {"FS2 --- Executed SYS:SYSTEM\\TRUX"}, {"LOAD SYS:SYSTEM\\TRUX"},
     {"MONITOR.NLM", "TRUX.NLM"}, ""},
    {"LoadFails", "FS2", "LOAD*SYS:SYSTEM\\NOPE", {"FS2 --- Failed SYS:SYSTEM\\NOPE"}, {"LOAD SYS:SYSTEM\\NOPE"},
     kStart, ""},
    {"Unload", "FS2", "UNLOAD*MONITOR", {"FS2 --- Unloaded MONITOR"}, {"UNLOAD MONITOR"}, {}, ""},
    {"UnloadFails", "FS2", "UNLOAD*TRUX", {"FS2 --- Failed Unload TRUX"}, {"UNLOAD TRUX"}, kStart, ""},
    {"Ncf", "FS2", "NCF*SYS:SYSTEM\\TRUXON", {"FS2 --- NCF SYS:SYSTEM\\TRUXON"},
     {"NCF SYS:SYSTEM\\TRUXON", "LOAD TRUX", "LOAD DOZID -q"}, {"MONITOR.NLM", "TRUX.NLM", "DOZID.NLM"}, ""},
    {"NcfFails", "FS2", "NCF*SYS:SYSTEM\\NONE", {"FS2 --- Failed NCF SYS:SYSTEM\\NONE"}, {"NCF SYS:SYSTEM\\NONE"},
     kStart, ""},
    {"Put", "FS2", "PUT*\"LOCAL\" SYS\\DATA\\TRUX", {"FS2 --- PUT \\\\FS2\\SYS\\DATA\\TRUX\\a.txt"}, {}, kStart,
     "DATA/TRUX/a.txt"},
    {"PutFails", "FS2", "PUT*\"LOCAL\" SYS\\DATA\\NEW", {"FS2 --- Failed PUT SYS\\DATA\\NEW"}, {}, kStart, ""},
    {"TheWholeRestIsTheArgument", "FS2", "LOAD*UNLOAD*MONITOR", {"FS2 --- Failed UNLOAD*MONITOR"},
     {"LOAD UNLOAD*MONITOR"}, kStart, ""},
    {"APrefixInAnotherCaseIsNoCommand", "FS2", "load*SYS:SYSTEM\\TRUX", {}, {}, kStart, ""},
    {"APrefixAfterABlankIsNoCommand", "FS2", " UNLOAD*MONITOR", {}, {}, kStart, ""},
    {"APrefixWithoutItsStarIsNoCommand", "FS2", "NCF", {}, {}, kStart, ""},
    {"AnEmptyLineIsNoCommand", "FS2", "", {}, {}, kStart, ""},
    // Without a connection the servers' commands go nowhere, the primary's
    // console included.
    {"ALoadWithoutAConnectionFailsAndSendsNothing", "NOSUCH", "LOAD*SYS:SYSTEM\\TRUX",
     {"NOSUCH --- Failed SYS:SYSTEM\\TRUX"}, {}, kStart, ""},
    {"AnUnloadWithoutAConnectionFailsAndSendsNothing", "NOSUCH", "UNLOAD*MONITOR",
     {"NOSUCH --- Failed Unload MONITOR"}, {}, kStart, ""},
    {"AnNcfWithoutAConnectionFailsAndSendsNothing", "NOSUCH", "NCF*SYS:SYSTEM\\TRUXON",
     {"NOSUCH --- Failed NCF SYS:SYSTEM\\TRUXON"}, {}, kStart, ""},
};

class LineSteps : public ScriptSteps, public ::testing::WithParamInterface<StepCase> {};

TEST_P(LineSteps, LogOneLinePerCommandAndActOnlyOnTheServer) {
    const StepCase& c = GetParam();
    startClient();
    const std::string bytes = "put me\r\n";
    std::string line = c.line;
    if (const auto at = line.find("LOCAL"); at != std::string::npos) line.replace(at, 5, localFile("a.txt", bytes));
    EXPECT_EQ(logOf([&](scripts::ScriptLog& log) { scripts::RunScriptLine(log, c.server, line); }), c.log);
    expectConsoles(c.console);
    EXPECT_EQ(ModuleNames("FS2"), c.modules);
    const std::string volume = sim::VolumeDirectory(dir(), "FS2", "SYS");
    if (!c.written.empty()) {
        EXPECT_EQ(vtest::readFile(volume + "/" + c.written), bytes);
    }
    EXPECT_EQ(QDir(QString::fromStdString(volume + "/DATA/TRUX")).entryList(QDir::Files).size(),
              c.written.empty() ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Run, LineSteps, ::testing::ValuesIn(kStepCases),
                         [](const ::testing::TestParamInfo<StepCase>& i) { return std::string(i.param.name); });

} // namespace
