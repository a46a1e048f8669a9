// The network tool, run as a person would: the built binary on a private
// network directory, checked by what it prints, its exit status and what it
// leaves in the network.

#include "platform/netware/nwsim.h"
#include "support/TempEnv.h"

#include "Version.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace nw;

namespace {

// An exit of -1 stands for a tool that did not start, ran too long or crashed, so it matches none
// of the statuses the tests expect.
struct ToolRun {
    int exit = -1;
    std::string out, err;
};

ToolRun tool(const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(QProcessEnvironment::systemEnvironment()); // TempEnv's VEXTRELL_NETWORK
    p.start(QStringLiteral(VEXTRELL_NET_BIN), args);
    ToolRun r;
    // This is also false when the binary cannot be started. A tool still running after 30 seconds
    // is killed when p is destroyed.
    if (!p.waitForFinished(30000)) return r;
    r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

// The first newline must be the last character: "a\n" passes, "a\nb\n" and "a" do not. Without the
// check for empty, size() - 1 would wrap round to npos, which is just what find returns for an
// empty text.
bool oneLine(const std::string& s) { return !s.empty() && s.find('\n') == s.size() - 1; }

// Each test starts from a network of its own, written to disk before the body runs. The tool is a
// separate process, so the directory is all that it and the test share: tests change it through
// one side and look at it through the other.
class NetTool : public ::testing::Test {
protected:
    vtest::TempEnv env;
    // Has to stay below env: members are initialised in the order of their declaration, and this
    // one asks env for the path.
    std::string dir = env.networkDir();
    void SetUp() override {
        std::string error;
        // A fatal failure in SetUp keeps the test body from running on a network that was not
        // written.
        ASSERT_TRUE(sim::WriteNetwork(dir, sim::MakeNetwork(3, 2), &error)) << error;
    }
    // Reads the directory anew at each call, since the tool changes it from outside. An unreadable
    // network is recorded as a failure, and the empty one returned lets the test go on without
    // dereferencing nothing.
    sim::Network now() const {
        const auto net = sim::ReadNetwork(dir);
        EXPECT_TRUE(net);
        return net ? *net : sim::Network{};
    }
};

TEST_F(NetTool, WhereAndHelp) {
    const ToolRun where = tool({"where"});
    EXPECT_EQ(where.exit, 0);
    // The exact path shows that the variable set by env reached the tool's process.
    EXPECT_EQ(where.out, dir + "\n");
    const ToolRun help = tool({"--help"});
    EXPECT_EQ(help.exit, 0);
    EXPECT_NE(help.out.find("fault add CALL"), std::string::npos);
}

// Every command's line of the help has its explanation in the one column
// (on the next line when the command is too long for it).
TEST_F(NetTool, HelpExplainsEveryCommandInOneColumn) {
    const ToolRun help = tool({"--help"});
    ASSERT_EQ(help.exit, 0);
    std::vector<std::string> lines;
    // Cuts the help at its newlines; a last piece without one is not looked at.
    for (std::size_t at = 0, end; (end = help.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(help.out.substr(at, end - at));
    std::size_t column = 0, commands = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        // A command's line starts with exactly two spaces. Headings and the deeper indented
        // continuation lines are passed over.
        if (l.size() < 3 || l.compare(0, 2, "  ") != 0 || l[2] == ' ') continue;
        ++commands;
        // Two spaces in a row end the command; the single ones inside "fault add CALL" do not.
        const std::size_t gap = l.find("  ", 2);
        const std::string& text = gap == std::string::npos && i + 1 < lines.size() ? lines[i + 1] : l;
        // In "  show    Prints" the gap is at 6 and the explanation at 10. For a long command the
        // explanation is the first text of the next line, which has to start at 10 as well.
        const std::size_t at = gap == std::string::npos ? text.find_first_not_of(' ') : text.find_first_not_of(' ', gap);
        ASSERT_NE(at, std::string::npos) << l;
        // The first command sets the column that the later ones are held to.
        if (column == 0) column = at;
        EXPECT_EQ(at, column) << "explanation of \"" << l << "\" is out of line";
    }
    // Without a count, the loop would pass on a help in which it recognises no command at all. A
    // command added to the help needs this number raised.
    EXPECT_EQ(commands, 15u);
    EXPECT_GT(column, 2u);
}

// Wrong usage says what the command wanted, and changes nothing.
TEST_F(NetTool, WrongUsageSaysWhatTheCommandNeeds) {
    struct Case {
        QStringList args;
        std::string says;
    };
    // Some rows hold a second trap: the value after --code must not be taken for the missing CALL,
    // and a valid --user must not hide that attach got two servers.
    const Case cases[] = {
        {{"show", "FS1"}, "show takes no arguments"},
        {{"where", "FS1"}, "where takes no arguments"},
        {{"reset", "now"}, "reset takes no arguments"},
        {{"attach"}, "attach needs one SERVER"},
        {{"attach", "FS1", "FS2", "--user", "JDOE"}, "attach needs one SERVER"},
        {{"attach", "FS3", "--user"}, "--user needs a name"},
        {{"detach"}, "detach needs one SERVER"},
        {{"auth", "FS1", "FS2"}, "auth needs one SERVER"},
        {{"log"}, "log needs one SERVER"},
        {{"files"}, "files needs SERVER [VOLUME[:path]]"},
        {{"files", "FS1", "SYS", "VOL1"}, "files needs SERVER [VOLUME[:path]]"},
        {{"fault"}, "fault needs add, clear or list"},
        {{"fault", "remove"}, "unknown fault command remove"},
        {{"fault", "add", "--code", "0x8801"}, "fault add needs one CALL"},
        {{"fault", "add", "NWSMLoadNLM", "--server", "FS1"}, "fault add needs --code"},
        {{"fault", "add", "NWSMLoadNLM", "--code"}, "--code needs a value"},
        {{"fault", "add", "NWSMLoadNLM", "--code", "1", "--server"}, "--server needs a name"},
        {{"fault", "add", "NWSMLoadNLM", "--code", "1", "--count"}, "--count needs a number"},
        {{"fault", "add", "NWSMLoadNLM", "--code", "1", "--count", "0"}, "--count must be 1 or more"},
        {{"fault", "clear", "NWSMLoadNLM", "NWSMUnloadNLM"}, "fault clear takes at most one CALL"},
        {{"fault", "list", "all"}, "fault list takes no arguments"},
        {{"client"}, "client needs missing add CALL or missing clear"},
        {{"client", "missing", "clear", "NWSMLoadNLM"}, "client needs missing add CALL or missing clear"},
        {{"client", "missing", "add"}, "client missing add needs one CALL"},
        {{"frobnicate"}, "unknown command frobnicate"},
    };
    // Compared once after all the cases, so the final check shows that something was written but
    // not by which case.
    const auto before = now();
    for (const Case& c : cases) {
        const std::string args = c.args.join(' ').toStdString();
        const ToolRun r = tool(c.args);
        EXPECT_EQ(r.exit, 2) << args;
        // The whole text is compared, so a change of wording in the tool has to be made in the
        // table too.
        EXPECT_EQ(r.err, "vextrell-net: " + c.says + " (see vextrell-net --help)\n") << args;
        EXPECT_EQ(r.out, "") << args;
    }
    EXPECT_EQ(now(), before);
}

TEST_F(NetTool, VersionIsTheProgramsOwn) {
    const ToolRun r = tool({"--version"});
    EXPECT_EQ(r.exit, 0);
    // The three texts are joined by the compiler, which works only while VEXTRELL_VERSION is a
    // string literal.
    EXPECT_EQ(r.out, "vextrell-net (Vextrell) " VEXTRELL_VERSION "\n");
    EXPECT_EQ(r.err, "");
}

// Wrong usage names what was wrong: the option no command takes, or takes here.
TEST_F(NetTool, AnUnknownOptionIsNamed) {
    struct Case {
        QStringList args;
        std::string option;
    };
    // The -669 after --code starts with a dash but is a value, so the option named has to be
    // --serv. That row also shows that a shortened --server is not accepted.
    const Case cases[] = {
        {{"--frobnicate"}, "--frobnicate"},
        {{"show", "--all"}, "--all"},
        {{"where", "-x"}, "-x"},
        {{"attach", "FS3", "--usr", "JDOE"}, "--usr"},
        {{"detach", "FS1", "--user", "JDOE"}, "--user"},
        {{"fault", "add", "NWSMLoadNLM", "--code", "-669", "--serv", "FS1"}, "--serv"},
        {{"fault", "list", "--server", "FS1"}, "--server"},
    };
    const auto before = now();
    for (const Case& c : cases) {
        const std::string args = c.args.join(' ').toStdString();
        const ToolRun r = tool(c.args);
        EXPECT_EQ(r.exit, 2) << args;
        EXPECT_TRUE(oneLine(r.err)) << args << ": " << r.err;
        EXPECT_NE(r.err.find("unknown option " + c.option), std::string::npos) << args << ": " << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(now(), before);
}

TEST_F(NetTool, FaultListSaysWhenThereAreNone) {
    const ToolRun r = tool({"fault", "list"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "no faults\n");
}

TEST_F(NetTool, ShowMarksThePrimaryAndListsModules) {
    // Runs the tool with no command at all, which must still list the servers.
    const ToolRun r = tool({});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("* FS1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  FS2"), std::string::npos);
    // The star belongs to the primary alone; the others have a blank in its place, so the names
    // line up.
    EXPECT_EQ(r.out.find("* FS2"), std::string::npos);
    EXPECT_NE(r.out.find("modules: MONITOR.NLM"), std::string::npos);
}

// A name beyond ASCII (UTF-8, or a byte of an 8-bit code page) takes a
// column a character, as the terminal shows it: what follows stays in line.
TEST_F(NetTool, ShowKeepsItsColumnsForNamesBeyondAscii) {
    // All three servers are connected here, so both renamed ones appear on connection lines.
    // Connections refer to servers by name and have to be renamed along with them.
    sim::Network net = sim::MakeNetwork(3, 3);
    // Six characters in eight bytes: padding counted in bytes would move the rest of the line by
    // two columns.
    net.servers[1].name = "CAF\xC3\x89-\xC3\xA9";  // CAFÉ-é
    net.servers[2].name = "TR\xC9S";                // TRÉS in Latin-1
    net.workstation.connections[1].server = net.servers[1].name;
    net.workstation.connections[1].user = "J\xC3\xB8rgen";
    net.workstation.connections[2].server = net.servers[2].name;
    std::string error;
    ASSERT_TRUE(sim::WriteNetwork(dir, net, &error)) << error;
    const ToolRun r = tool({"show"});
    ASSERT_EQ(r.exit, 0) << r.err;
    // Where a word stands on a line, counted in characters (a stray byte one).
    const auto columnOf = [](const std::string& line, const std::string& word) {
        const auto at = line.find(word);
        // Decoding turns a stray byte into one replacement character, so it counts as one column.
        // A missing word gives -1, which differs from the column of a line that has it.
        return at == std::string::npos ? -1 : QString::fromUtf8(line.substr(0, at)).size();
    };
    std::vector<qsizetype> netware, handle, auth;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" NetWare ") != std::string::npos) netware.push_back(columnOf(line, " NetWare "));
        if (line.find(" handle ") != std::string::npos) {
            handle.push_back(columnOf(line, " handle "));
            auth.push_back(columnOf(line, "authenticated"));
        }
    }
    // The counts come first because all_of is true for an empty list, so a word that is no longer
    // printed would pass unnoticed.
    ASSERT_EQ(netware.size(), 3u) << r.out;
    ASSERT_EQ(handle.size(), 3u) << r.out;
    for (const auto& [what, columns] : {std::pair{"NetWare", netware}, {"handle", handle}, {"state", auth}})
        EXPECT_TRUE(std::all_of(columns.begin(), columns.end(), [&](qsizetype c) { return c == columns.front(); }))
            << what << " not in one column:\n" << r.out;
}

TEST_F(NetTool, AttachDetachAuthChangeTheNetwork) {
    ToolRun r = tool({"attach", "FS3"});
    ASSERT_EQ(r.exit, 0) << r.err;
    // Kept in a variable because c is a pointer used in later statements, when a temporary network
    // would be gone.
    const auto net = now();
    const auto* c = net.FindConnection("FS3");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->authState, NWCC_AUTHENT_STATE_NONE);
    // The remainder is the handle's last hexadecimal digit, 3 for 0x1003. The check asks only that
    // it occurs somewhere in the output.
    EXPECT_NE(r.out.find(std::to_string(c->handle % 16)), std::string::npos);

    r = tool({"auth", "FS3"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(now().FindConnection("FS3")->authState, NWCC_AUTHENT_STATE_NDS);

    r = tool({"detach", "FS1"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(now().FindConnection("FS1"), nullptr);

    struct Failure {
        QStringList args;
        int exit;
    };
    // The rows build on the commands above: FS1 is detached by now. Status 2 is for a command line
    // that is itself wrong, such as the code "zz"; status 1 is for a well-formed one that cannot
    // be carried out, such as an unknown call or server.
    const Failure failures[] = {
        {{"attach", "FS2"}, 1},            // already attached
        {{"attach", "NOPE"}, 1},           // no such server
        {{"detach", "FS1"}, 1},            // not attached any more
        {{"attach"}, 2},                   // usage
        {{"attach", "FS3", "--user"}, 2},  // option without a value
        {{"frobnicate"}, 2},
        {{"fault", "add", "NWNoSuchCall", "--code", "0x8801"}, 1},
        {{"fault", "add", "NWSMLoadNLM"}, 2},
        {{"fault", "add", "NWSMLoadNLM", "--code", "zz"}, 2},
        {{"client", "missing", "add", "NWNoSuchCall"}, 1},
        {{"log", "NOPE"}, 1},
        {{"files", "FS1", "SYS:NOPE"}, 1},
    };
    // Taken after the successful commands, so only the failing ones are measured.
    const auto before = now();
    for (const auto& f : failures) {
        r = tool(f.args);
        EXPECT_EQ(r.exit, f.exit) << f.args.join(' ').toStdString();
        EXPECT_TRUE(oneLine(r.err)) << f.args.join(' ').toStdString() << ": " << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(now(), before) << "a failed command changes nothing";
}

TEST_F(NetTool, FaultsAndMissingCallsReachTheClient) {
    ASSERT_EQ(tool({"fault", "add", "NWSMLoadNLM", "--server", "FS1", "--code", "0x8801", "--count", "2"}).exit, 0);
    ASSERT_EQ(tool({"fault", "add", "NWDSAuthenticateConn", "--code", "-669"}).exit, 0);
    // Options left out are stored as an empty server and a count of -1. The list shows the empty
    // server as "*", and prints 0x8801 in hexadecimal but -669 in decimal.
    EXPECT_EQ(now().client.faults,
              (std::vector<sim::Fault>{{"NWSMLoadNLM", "FS1", 0x8801, 2}, {"NWDSAuthenticateConn", "", -669, -1}}));
    const ToolRun list = tool({"fault", "list"});
    EXPECT_EQ(list.out, "NWSMLoadNLM\tFS1\t0x8801\t2\nNWDSAuthenticateConn\t*\t-669\t-1\n");

    // From here the test's own process is the client, working on the same directory as the tool
    // through the environment.
    ASSERT_EQ(NWCallsInit(nullptr, nullptr), SUCCESSFUL);
    EXPECT_EQ(NWSMLoadNLM(0x1001, "TRUX"), INVALID_CONNECTION);
    EXPECT_EQ(NWDSAuthenticateConn(NWDSCreateContext(), 0x1001), -669);

    // Clearing by name removes the matching fault and leaves the other; clearing without a name
    // removes what is left.
    ASSERT_EQ(tool({"fault", "clear", "NWSMLoadNLM"}).exit, 0);
    EXPECT_EQ(now().client.faults.size(), 1u);
    ASSERT_EQ(tool({"fault", "clear"}).exit, 0);
    EXPECT_TRUE(now().client.faults.empty());
    // The same call now succeeds without another NWCallsInit, so a running client follows what the
    // tool changes.
    EXPECT_EQ(NWSMLoadNLM(0x1001, "TRUX"), SUCCESSFUL);

    ASSERT_EQ(tool({"client", "missing", "add", "NWCCScanConnRefs"}).exit, 0);
    EXPECT_FALSE(CallAvailable("NWCCScanConnRefs"));
    ASSERT_EQ(tool({"client", "missing", "clear"}).exit, 0);
    EXPECT_TRUE(CallAvailable("NWCCScanConnRefs"));
}

TEST_F(NetTool, LogAndFilesShowWhatTheServerHas) {
    ASSERT_EQ(NWCallsInit(nullptr, nullptr), SUCCESSFUL);
    // The script is run by this process on FS2's connection, and the tool then finds its traces in
    // the network directory: the script itself and a command it ran.
    ASSERT_EQ(NWSMExecuteNCFFile(0x1002, "TRUXON"), SUCCESSFUL);
    const ToolRun log = tool({"log", "FS2"});
    ASSERT_EQ(log.exit, 0) << log.err;
    EXPECT_NE(log.out.find("NCF TRUXON"), std::string::npos) << log.out;
    EXPECT_NE(log.out.find("LOAD DOZID -q"), std::string::npos);
    EXPECT_NE(log.out.find("SYS:SYSTEM\\TRUXON.NCF"), std::string::npos);

    // Lower case on purpose: the log above names the same folder as SYS:SYSTEM, so the lookup has
    // to ignore case.
    const ToolRun files = tool({"files", "FS2", "sys:system"});
    ASSERT_EQ(files.exit, 0) << files.err;
    EXPECT_NE(files.out.find("TRUXON.NCF"), std::string::npos);
    // Without a volume the output still has to show the SYSTEM folder, marked by its trailing
    // backslash.
    const ToolRun root = tool({"files", "FS2"});
    EXPECT_NE(root.out.find("SYSTEM\\"), std::string::npos) << root.out;
}

TEST_F(NetTool, ResetBringsBackTheBuiltInNetwork) {
    ASSERT_EQ(tool({"reset"}).exit, 0);
    auto expected = sim::BuiltinNetwork();
    // The network read back after a reset is expected to have no entries in files, so they are
    // taken out of the built-in one before comparing.
    expected.files.clear();
    EXPECT_EQ(now(), expected);
}

TEST_F(NetTool, BrokenNetworkIsReportedAndKept) {
    // Replaces the valid network from SetUp with text that is not JSON.
    vtest::writeFile(dir + "/network.json", "{ broken");
    // Two commands that only read and one that would write, since each has to load the network
    // first.
    for (const QStringList& args : {QStringList{"show"}, QStringList{"attach", "FS3"}, QStringList{"fault", "list"}}) {
        const ToolRun r = tool(args);
        EXPECT_EQ(r.exit, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(oneLine(r.err)) << r.err;
        EXPECT_NE(r.err.find("network.json"), std::string::npos) << r.err;
    }
    // The bytes must be the same even after attach, which shows that it did not write a new
    // network over the broken one.
    EXPECT_EQ(vtest::readFile(dir + "/network.json"), "{ broken");
}

TEST_F(NetTool, EmptyDirectoryGetsTheBuiltInNetwork) {
    // Takes over the variables from the fixture's env, so the tool meets a network directory that
    // does not exist yet. It ends before env does, which puts the values back in the right order.
    vtest::TempEnv fresh;
    const ToolRun r = tool({"show"});
    ASSERT_EQ(r.exit, 0) << r.err;
    // The fixture's servers are FS1 to FS3, so this name can only come from the built-in network.
    EXPECT_NE(r.out.find("* HQ-FS1"), std::string::npos) << r.out;
    // Even show, which only prints, has to leave the new network on disk.
    EXPECT_TRUE(sim::ReadNetwork(fresh.networkDir()));
}

} // namespace
