// The server console through the client: loading and unloading modules,
// running NCF files, who may do so, what the console log keeps, and the path
// parser whose output the load texts are made of.

#include "NetFixture.h"
#include "support/Printers.h"

#include <QFile>

#include <cstring>

using namespace nw;
using nettest::NetFixture;

namespace {

constexpr NWCONN_HANDLE FS1 = 0x1001; // MakeNetwork's handles
constexpr NWCONN_HANDLE FS2 = 0x1002;

// Names come back in the order of the server's module list, and a fresh load goes to its end, so
// tests compare whole lists and not just membership. FindServer's result is used unchecked: the
// server has to be in the network passed in.
std::vector<std::string> moduleNames(const sim::Network& net, const std::string& server) {
    std::vector<std::string> names;
    for (const auto& m : net.FindServer(server)->modules) names.push_back(m.name);
    return names;
}

// ---- load texts ---------------------------------------------------------------------

struct LoadCase {
    const char* what;
    const char* text;
    NWCCODE code;
    // Null in the rows that expect a refusal. The test builds a sim::Module from these three
    // fields only when code is SUCCESSFUL, so a new successful row has to fill in each of them,
    // with "" for no arguments.
    const char* module; // loaded module on success
    const char* path;
    const char* args;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of LoadCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const LoadCase& c, std::ostream* os) {
    vtest::PrintFields(os)("what", c.what)("text", c.text)("code", c.code)("module", c.module)("path", c.path)
        ("args", c.args);
}

// The expected path is the canonical form, whatever the text looked like: "sys:system\trux.nlm"
// and "SYS:/SYSTEM/TRUX" both end as SYS:SYSTEM\TRUX.NLM. Arguments start after the first blank
// and keep their inner spacing, so "TRUX -v  port=5" leaves "-v  port=5" with both blanks. A text
// may name the server that the handle belongs to, but naming another one is refused.
const LoadCase kLoads[] = {
    {"VolumePath", "SYS:SYSTEM\\TRUX", SUCCESSFUL, "TRUX.NLM", "SYS:SYSTEM\\TRUX.NLM", ""},
    {"VolumePathWithExtension", "SYS:SYSTEM\\TRUX.NLM", SUCCESSFUL, "TRUX.NLM", "SYS:SYSTEM\\TRUX.NLM", ""},
    {"LowerCase", "sys:system\\trux.nlm", SUCCESSFUL, "TRUX.NLM", "SYS:SYSTEM\\TRUX.NLM", ""},
    {"ForwardSlashes", "SYS:/SYSTEM/TRUX", SUCCESSFUL, "TRUX.NLM", "SYS:SYSTEM\\TRUX.NLM", ""},
    {"BareNameOnSearchPath", "TRUX", SUCCESSFUL, "TRUX.NLM", "SYS:SYSTEM\\TRUX.NLM", ""},
    {"Arguments", "TRUX -v  port=5", SUCCESSFUL, "TRUX.NLM", "SYS:SYSTEM\\TRUX.NLM", "-v  port=5"},
    {"ThisServerNamed", "FS1\\SYS:SYSTEM\\TRUX", SUCCESSFUL, "TRUX.NLM", "SYS:SYSTEM\\TRUX.NLM", ""},
    {"ThisServerSlash", "FS1/SYS:SYSTEM\\TRUX", SUCCESSFUL, "TRUX.NLM", "SYS:SYSTEM\\TRUX.NLM", ""},
    {"SecondSearchFolder", "EXTRA", SUCCESSFUL, "EXTRA.NLM", "VOL1:NLM\\EXTRA.NLM", ""},
    {"OtherServerNamed", "FS2\\SYS:SYSTEM\\TRUX", NLM_NOT_FOUND, nullptr, nullptr, nullptr},
    {"MissingModule", "SYS:SYSTEM\\NOPE", NLM_NOT_FOUND, nullptr, nullptr, nullptr},
    {"MissingVolume", "VOL9:SYSTEM\\TRUX", NLM_NOT_FOUND, nullptr, nullptr, nullptr},
    {"WrongFolder", "SYS:PUBLIC\\TRUX", NLM_NOT_FOUND, nullptr, nullptr, nullptr},
    {"FolderNotFile", "SYS:SYSTEM", NLM_NOT_FOUND, nullptr, nullptr, nullptr},
    {"DotDot", "SYS:SYSTEM\\..\\SYSTEM\\TRUX", NLM_NOT_FOUND, nullptr, nullptr, nullptr},
    {"LinkOffTheVolume", "SYS:SYSTEM\\EVIL", NLM_NOT_FOUND, nullptr, nullptr, nullptr},
    {"Empty", "", NLM_NOT_FOUND, nullptr, nullptr, nullptr},
    {"AlreadyLoaded", "MONITOR", NLM_ALREADY_LOADED, nullptr, nullptr, nullptr},
    {"AlreadyLoadedOtherPath", "SYS:SYSTEM\\monitor.nlm", NLM_ALREADY_LOADED, nullptr, nullptr, nullptr},
};

class LoadText : public NetFixture, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadText, FindsTheModuleOrRefuses) {
    const LoadCase& c = GetParam();
    auto net = sim::MakeNetwork(2, 2);
    // Two folders, because EXTRA.NLM is put only in the second: the bare name EXTRA is found there
    // after SYS:SYSTEM has been tried without a match.
    net.servers[0].searchPath = {"SYS:SYSTEM", "VOL1:NLM"};
    net.files.push_back({"FS1", "VOL1:NLM\\EXTRA.NLM", "NLM EXTRA"});
    Use(net);
    // Made after Use, since the volume's folder has to exist on disk first. The link stands there
    // for each row, but only LinkOffTheVolume asks for it; its name fits a module while its target
    // lies outside the volume.
    ASSERT_TRUE(QFile::link("/etc/hostname", QString::fromStdString(sim::VolumeDirectory("FS1", "SYS") + "/SYSTEM/EVIL.NLM")));
    const auto before = moduleNames(Now(), "FS1");

    EXPECT_EQ(NWSMLoadNLM(FS1, c.text), c.code);
    const auto after = Now();
    const auto& modules = after.FindServer("FS1")->modules;
    if (c.code == SUCCESSFUL) {
        // Fatal, so that back() is not reached with a list of the wrong length. One more than
        // before also shows that the new module was appended and replaced nothing.
        ASSERT_EQ(modules.size(), before.size() + 1);
        EXPECT_EQ(modules.back(), (sim::Module{c.module, c.path, c.args}));
    } else {
        EXPECT_EQ(moduleNames(after, "FS1"), before);
    }
    // Tried or not, the console saw it.
    const auto log = sim::ConsoleLog(dir, "FS1");
    ASSERT_EQ(log.size(), 1u);
    // The log keeps the text as the caller gave it, not the canonical path: the LowerCase row is
    // logged as "LOAD sys:system\trux.nlm", and the empty text as "LOAD " with its trailing blank.
    EXPECT_EQ(log[0].text, std::string("LOAD ") + c.text);
    EXPECT_EQ(log[0].code, c.code);
    EXPECT_EQ(log[0].user, "CN=admin.O=TEST");
    // FS2 has a TRUX row of its own in kLoads, so this shows that a text naming FS2, sent on FS1's
    // handle, does not load anything over there.
    EXPECT_EQ(moduleNames(after, "FS2"), (std::vector<std::string>{"MONITOR.NLM"}));
}

// The row's what becomes part of the test name, so it has to be unique in the table and made of
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(Console, LoadText, ::testing::ValuesIn(kLoads),
                         [](const auto& info) { return std::string(info.param.what); });

struct UnloadCase {
    const char* name;
    NWCCODE code;
};

TEST_F(NetFixture, UnloadMatchesByNameWithOrWithoutExtension) {
    // The rows run in order against one shrinking list. "trux.nlm" removes TRUX, which is why
    // "TRUX" right after it finds nothing; "DOZ" is only the start of DOZID and does not match;
    // "MONITOR.NCF" has the wrong extension. The three that succeed empty the list, so reordering
    // rows changes the codes they should expect.
    const UnloadCase cases[] = {
        {"trux.nlm", SUCCESSFUL}, {"TRUX", NLM_NOT_LOADED},        {"DOZ", NLM_NOT_LOADED}, {"DOZID", SUCCESSFUL},
        {"", NLM_NOT_LOADED},     {"MONITOR.NCF", NLM_NOT_LOADED}, {"monitor", SUCCESSFUL},
    };
    Use(sim::MakeNetwork(1, 1));
    for (const char* m : {"TRUX", "TRUX", "DOZID"}) NWSMLoadNLM(FS1, m); // the second TRUX is refused
    ASSERT_EQ(moduleNames(Now(), "FS1"), (std::vector<std::string>{"MONITOR.NLM", "TRUX.NLM", "DOZID.NLM"}));
    for (const auto& c : cases) EXPECT_EQ(NWSMUnloadNLM(FS1, c.name), c.code) << "unload " << c.name;
    EXPECT_EQ(moduleNames(Now(), "FS1"), std::vector<std::string>{});
    const auto log = sim::ConsoleLog(dir, "FS1");
    // Refused commands are logged as well: three loads and seven unloads make ten entries. Entries
    // 0 to 2 are the loads, with the repeated TRUX at 1, so the unloads start at 3 and the second
    // TRUX unload is at 4.
    ASSERT_EQ(log.size(), 3u + std::size(cases));
    EXPECT_EQ(log[1].code, NLM_ALREADY_LOADED);
    EXPECT_EQ(log[3].text, "UNLOAD trux.nlm");
    EXPECT_EQ(log[4].code, NLM_NOT_LOADED);
}

// ---- NCF files ---------------------------------------------------------------------

TEST_F(NetFixture, NcfFileCarriesOutItsLinesAndLogsEachOne) {
    auto net = sim::MakeNetwork(1, 1);
    // The text mixes what a script may hold: a comment, a setting, an empty line, a command in
    // lower case, a load that fails, blanks around a command, and a last line without a line end.
    net.files.push_back({"FS1", "SYS:SYSTEM\\MIXED.NCF",
                         "# nightly\r\nSET MAXIMUM PACKET RECEIVE BUFFERS = 400\r\n\r\nload trux -q\r\n"
                         "LOAD NOPE\r\n   UNLOAD MONITOR  \r\nLOAD DOZID"});
    Use(net);
    // The call succeeds although LOAD NOPE inside the file does not. A failing line leaves its
    // code in the log, and the lines after it are still carried out.
    ASSERT_EQ(NWSMExecuteNCFFile(FS1, "SYS:SYSTEM\\MIXED.NCF"), SUCCESSFUL);
    EXPECT_EQ(moduleNames(Now(), "FS1"), (std::vector<std::string>{"TRUX.NLM", "DOZID.NLM"}));
    // Index 0 is TRUX only because the script's UNLOAD MONITOR took the module that had been
    // first.
    EXPECT_EQ(Now().FindServer("FS1")->modules[0].args, "-q");

    const auto log = sim::ConsoleLog(dir, "FS1");
    struct Line {
        const char* text;
        NWCCODE code;
        const char* ncf;
    };
    // The command that started the file comes first and has an empty ncf; the lines run from the
    // file carry its path there. The file has seven lines and the empty one is not logged, so six
    // lines and the command make seven entries. Outer blanks are trimmed, while the case of the
    // text stays.
    const Line expected[] = {
        {"NCF SYS:SYSTEM\\MIXED.NCF", SUCCESSFUL, ""},
        {"# nightly", SUCCESSFUL, "SYS:SYSTEM\\MIXED.NCF"},
        {"SET MAXIMUM PACKET RECEIVE BUFFERS = 400", SUCCESSFUL, "SYS:SYSTEM\\MIXED.NCF"},
        {"load trux -q", SUCCESSFUL, "SYS:SYSTEM\\MIXED.NCF"},
        {"LOAD NOPE", NLM_NOT_FOUND, "SYS:SYSTEM\\MIXED.NCF"},
        {"UNLOAD MONITOR", SUCCESSFUL, "SYS:SYSTEM\\MIXED.NCF"},
        {"LOAD DOZID", SUCCESSFUL, "SYS:SYSTEM\\MIXED.NCF"},
    };
    // Fatal because the loop below runs to the log's length and indexes expected with the same
    // number.
    ASSERT_EQ(log.size(), std::size(expected));
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].text, expected[i].text) << i;
        EXPECT_EQ(log[i].code, expected[i].code) << i;
        EXPECT_EQ(log[i].ncf, expected[i].ncf) << i;
    }
}

TEST_F(NetFixture, NcfFileIsFoundLikeAModule) {
    Use(sim::MakeNetwork(1, 1));
    EXPECT_EQ(NWSMExecuteNCFFile(FS1, "TRUXON"), SUCCESSFUL); // on the search path, .NCF added
    EXPECT_EQ(moduleNames(Now(), "FS1"), (std::vector<std::string>{"MONITOR.NLM", "TRUX.NLM", "DOZID.NLM"}));
    EXPECT_EQ(NWSMExecuteNCFFile(FS1, "sys:system\\truxoff.ncf"), SUCCESSFUL);
    EXPECT_EQ(moduleNames(Now(), "FS1"), (std::vector<std::string>{"MONITOR.NLM"}));
    EXPECT_EQ(NWSMExecuteNCFFile(FS1, "SYS:SYSTEM\\NONE.NCF"), NLM_NOT_FOUND);
    // TRUX.NLM is a file, so a path that treats it as a folder leads nowhere. The failed command
    // still ends up as the last log entry, checked below.
    EXPECT_EQ(NWSMExecuteNCFFile(FS1, "SYS:SYSTEM\\TRUX.NLM\\X"), NLM_NOT_FOUND);
    const auto log = sim::ConsoleLog(dir, "FS1");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().text, "NCF SYS:SYSTEM\\TRUX.NLM\\X");
    EXPECT_EQ(log.back().code, NLM_NOT_FOUND);
}

// ---- who may use the console ------------------------------------------------------------

struct OperatorCase {
    const char* what;
    nuint32 authState;
    const char* user;
    std::vector<std::string> operators;
    NWCCODE code;
};

void PrintTo(const OperatorCase& c, std::ostream* os) {
    vtest::PrintFields(os)("what", c.what)("authState", c.authState)("user", c.user)("operators", c.operators)
        ("code", c.code);
}

class ConsoleOperator : public NetFixture, public ::testing::WithParamInterface<OperatorCase> {};

TEST_P(ConsoleOperator, OnlyAnAuthenticatedOperatorReachesTheConsole) {
    const OperatorCase& c = GetParam();
    auto net = sim::MakeNetwork(1, 1);
    net.servers[0].operators = c.operators;
    net.workstation.connections[0].authState = c.authState;
    net.workstation.connections[0].user = c.user;
    Use(net);
    struct Call {
        const char* what;
        std::function<NWCCODE()> call;
    };
    // The order matters for the granted rows: TRUX is loaded, MONITOR goes, then TRUXON meets a
    // TRUX that is already there and adds DOZID. That leaves TRUX, DOZID, and the script still
    // returns SUCCESSFUL.
    const Call calls[] = {
        {"load", [] { return NWSMLoadNLM(FS1, "TRUX"); }},
        {"unload", [] { return NWSMUnloadNLM(FS1, "MONITOR"); }},
        {"ncf", [] { return NWSMExecuteNCFFile(FS1, "TRUXON"); }},
    };
    for (const auto& call : calls) EXPECT_EQ(call.call(), c.code) << call.what;
    if (c.code == NO_CONSOLE_PRIVILEGES) {
        EXPECT_EQ(moduleNames(Now(), "FS1"), (std::vector<std::string>{"MONITOR.NLM"}));
        EXPECT_TRUE(sim::ConsoleLog(dir, "FS1").empty()) << "a refused call never reaches the console";
    } else {
        EXPECT_EQ(moduleNames(Now(), "FS1"), (std::vector<std::string>{"TRUX.NLM", "DOZID.NLM"}));
    }
}

// Names compare without case, and an entry without a context matches by common name: JDOE admits
// CN=jdoe.OU=IT.O=HALVORN. An entry with a context has to match whole, so CN=admin.O=TEST does not
// admit CN=admin.O=OTHER. A listed name is not enough without authentication, and an empty list
// admits nobody.
const OperatorCase kOperators[] = {
    {"NdsOperator", NWCC_AUTHENT_STATE_NDS, "CN=admin.O=TEST", {"CN=admin.O=TEST"}, SUCCESSFUL},
    {"CaseDoesNotMatter", NWCC_AUTHENT_STATE_NDS, "cn=ADMIN.o=test", {"CN=admin.O=TEST"}, SUCCESSFUL},
    {"CommonName", NWCC_AUTHENT_STATE_NDS, "CN=jdoe.OU=IT.O=HALVORN", {"JDOE"}, SUCCESSFUL},
    {"BinderyOperator", NWCC_AUTHENT_STATE_BIND, "JDOE", {"SUPERVISOR", "JDOE"}, SUCCESSFUL},
    {"NotAnOperator", NWCC_AUTHENT_STATE_NDS, "CN=guest.O=TEST", {"CN=admin.O=TEST"}, NO_CONSOLE_PRIVILEGES},
    {"OtherContext", NWCC_AUTHENT_STATE_NDS, "CN=admin.O=OTHER", {"CN=admin.O=TEST"}, NO_CONSOLE_PRIVILEGES},
    {"NotAuthenticated", NWCC_AUTHENT_STATE_NONE, "CN=admin.O=TEST", {"CN=admin.O=TEST"}, NO_CONSOLE_PRIVILEGES},
    {"NoOperators", NWCC_AUTHENT_STATE_NDS, "CN=admin.O=TEST", {}, NO_CONSOLE_PRIVILEGES},
};
INSTANTIATE_TEST_SUITE_P(Console, ConsoleOperator, ::testing::ValuesIn(kOperators),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(NetFixture, AttachedConnectionNeedsAuthenticationBeforeTheConsole) {
    // Only FS1 is connected at the start, so FS3 is reached through a newly opened connection,
    // which has a licence but no authentication yet.
    Use(sim::MakeNetwork(3, 1));
    NWCONN_HANDLE h = 0;
    ASSERT_EQ(NWCCOpenConnByName(0, "FS3", NWCC_NAME_FORMAT_BIND, NWCC_OPEN_LICENSED, 0, &h), SUCCESSFUL);
    EXPECT_EQ(NWSMLoadNLM(h, "TRUX"), NO_CONSOLE_PRIVILEGES);
    const NWDSContextHandle ctx = NWDSCreateContext();
    ASSERT_EQ(NWDSAuthenticateConn(ctx, h), 0);
    EXPECT_EQ(NWSMLoadNLM(h, "TRUX"), SUCCESSFUL);
    EXPECT_EQ(moduleNames(Now(), "FS3"), (std::vector<std::string>{"MONITOR.NLM", "TRUX.NLM"}));
}

TEST_F(NetFixture, BuiltInUserIsOperatorOnSomeServersOnly) {
    // No Use before this: the init itself lays out the built-in network, whose connections the
    // lines below look up by server name.
    ASSERT_EQ(NWCallsInit(nullptr, nullptr), SUCCESSFUL);
    const auto net = Now();
    EXPECT_EQ(NWSMLoadNLM(net.FindConnection("HQ-FS1")->handle, "SYS:SYSTEM\\TRUX"), SUCCESSFUL);
    EXPECT_EQ(NWSMLoadNLM(net.FindConnection("HQ-APPS")->handle, "SYS:SYSTEM\\TRUX"), NO_CONSOLE_PRIVILEGES);
    EXPECT_EQ(NWSMUnloadNLM(net.FindConnection("HQ-FS2")->handle, "DOZID.NLM"), SUCCESSFUL);
}

// ---- the path parser --------------------------------------------------------------------

struct PathCase {
    const char* what;
    std::string input;
    NWCCODE code;
    std::string output;
    // 0 when the server is known but the workstation has no connection to it. On a refused path
    // the test does not look at the handle.
    NWCONN_HANDLE conn;
};

void PrintTo(const PathCase& c, std::ostream* os) {
    vtest::PrintFields(os)("what", c.what)("input", c.input)("code", c.code)("output", c.output)("conn", c.conn);
}

class ParsePath : public NetFixture, public ::testing::WithParamInterface<PathCase> {};

TEST_P(ParsePath, AcceptsNetWarePathsOnly) {
    const PathCase& c = GetParam();
    Use(sim::MakeNetwork(3, 2));
    char out[256];
    // Filled with a character that is not a terminator, so a parser that leaves the buffer alone
    // or forgets the final zero is noticed. The start values of conn and dirHandle match no
    // expected result for the same reason.
    std::memset(out, 'x', sizeof out);
    NWCONN_HANDLE conn = 0xFFFF;
    NWDIR_HANDLE dirHandle = 9;
    EXPECT_EQ(NWParseNetWarePath(c.input.c_str(), &conn, &dirHandle, out), c.code);
    if (c.code == SUCCESSFUL) {
        EXPECT_EQ(std::string(out), c.output);
        EXPECT_EQ(conn, c.conn);
        EXPECT_EQ(dirHandle, 0);
    } else {
        EXPECT_EQ(out[0], '\0');
    }
}

// Has to stay above kPaths, which is initialised from it at run time in order of definition. The
// 256 characters are one too many for a 256-byte buffer with its terminator; the Longest row, 4 +
// 251 = 255, just fits.
const std::string kLongDir(250, 'D'); // "SYS:" + 250 + "\X" = 256 characters

// Only the volume name is put in upper case; folders and files keep their case, as
// "SYS:system\trux" shows. Slashes become backslashes and empty parts drop out. The server is cut
// from the output and shows only in conn; a path without one belongs to the primary, FS1. FS3
// exists but is not attached, hence success with handle 0.
const PathCase kPaths[] = {
    {"VolumePath", "SYS:SYSTEM\\TRUX", SUCCESSFUL, "SYS:SYSTEM\\TRUX", FS1},
    {"Slashes", "SYS:SYSTEM/TRUX", SUCCESSFUL, "SYS:SYSTEM\\TRUX", FS1},
    {"VolumeCase", "sys:system\\trux", SUCCESSFUL, "SYS:system\\trux", FS1},
    {"EmptyParts", "SYS:\\SYSTEM\\\\TRUX\\", SUCCESSFUL, "SYS:SYSTEM\\TRUX", FS1},
    {"VolumeOnly", "VOL1:", SUCCESSFUL, "VOL1:", FS1},
    {"ServerBackslash", "FS2\\SYS:SYSTEM\\TRUX", SUCCESSFUL, "SYS:SYSTEM\\TRUX", FS2},
    {"ServerSlash", "FS2/VOL1:DATA", SUCCESSFUL, "VOL1:DATA", FS2},
    {"ServerNotAttached", "FS3\\SYS:DATA", SUCCESSFUL, "SYS:DATA", 0},
    {"Longest", "SYS:" + std::string(251, 'D'), SUCCESSFUL, "SYS:" + std::string(251, 'D'), FS1},
    {"TooLong", "SYS:" + kLongDir + "\\X", INVALID_PATH, "", 0},
    {"UnknownServer", "NOPE\\SYS:SYSTEM", INVALID_PATH, "", 0},
    {"UnknownVolume", "VOL9:SYSTEM", INVALID_PATH, "", 0},
    {"DriveLetter", "C:\\TEMP\\TRUX", INVALID_PATH, "", 0},
    {"NoVolume", "TRUX", INVALID_PATH, "", 0},
    {"RelativePath", "SYSTEM\\TRUX", INVALID_PATH, "", 0},
    {"Unc", "\\\\FS1\\SYS\\SYSTEM", INVALID_PATH, "", 0},
    {"DotDot", "SYS:SYSTEM\\..\\..", INVALID_PATH, "", 0},
    {"TwoColons", "SYS:A:B", INVALID_PATH, "", 0},
    {"EmptyServer", "\\SYS:SYSTEM", INVALID_PATH, "", 0},
    {"Empty", "", INVALID_PATH, "", 0},
};
INSTANTIATE_TEST_SUITE_P(Client, ParsePath, ::testing::ValuesIn(kPaths),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(NetFixture, ParserWithoutPrimaryRefusesABareVolume) {
    auto net = sim::MakeNetwork(2, 2);
    // Connection 0 is FS1's and the only primary. Without it a bare volume has no server to belong
    // to, while a path that names its server still parses. A null path has a code of its own,
    // apart from that of an empty one.
    net.workstation.connections[0].primary = false;
    Use(net);
    char out[256];
    NWCONN_HANDLE conn;
    NWDIR_HANDLE d;
    EXPECT_EQ(NWParseNetWarePath("SYS:SYSTEM", &conn, &d, out), INVALID_PATH);
    EXPECT_EQ(NWParseNetWarePath("FS1\\SYS:SYSTEM", &conn, &d, out), SUCCESSFUL);
    EXPECT_EQ(NWParseNetWarePath(nullptr, &conn, &d, out), INVALID_PARAMETER);
}

} // namespace
