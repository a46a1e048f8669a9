// Authentication and the server commands of a script: what each one sends to
// the server, as the server's console log and module list show it.

#include "NetFixture.h"
#include "support/Printers.h"

#include <algorithm>
#include <functional>

namespace nwtest {
namespace {

using Strings = std::vector<std::string>;

// The comparison is exact, case included, so callers give module names in upper case, as the
// server lists them.
bool Has(const Strings& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// ---- DSAuthenticateConn --------------------------------------------------------

struct AuthCase {
    const char* name;
    bool ready;          // DSClientReady ran first (it makes the context)
    // When set, the test also takes the primary flag away from FS1, so that 0 can only mean FS2.
    bool byHandleZero;   // FS2 is primary and is named by 0
    Strings missing;
    std::vector<sim::Fault> faults;
    std::string identity; // the workstation's NDS user
    // When false, the tree name of FS2 is emptied, and the workstation's NDS user means nothing to
    // that server.
    bool fs2InTree;
    bool authenticated;
};

// GoogleTest finds this function by the type of its argument, so it must stay in the namespace of
// AuthCase. A failing case is then printed by field names instead of raw bytes.
void PrintTo(const AuthCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("ready", c.ready)("byHandleZero", c.byHandleZero)("missing", c.missing)
        ("faults", c.faults)("identity", c.identity)("fs2InTree", c.fs2InTree)("authenticated", c.authenticated);
}

class DSAuthenticateConnTest : public NetTest, public ::testing::WithParamInterface<AuthCase> {};

// Both the return value and the state of the FS2 connection are checked, so a call that reports
// success without changing the connection fails, and so does one that reports failure after
// changing it.
TEST_P(DSAuthenticateConnTest, AuthenticatesWithTheWorkstationsIdentity) {
    const AuthCase& c = GetParam();
    sim::Network net = sim::MakeNetwork(2, 2);
    sim::Connection& fs2 = *net.FindConnection("FS2");
    // FS2 starts with no user and no authentication; an NDS state found afterwards can then only
    // come from the call under test.
    fs2.user = "";
    fs2.userId = 0;
    fs2.authState = nw::NWCC_AUTHENT_STATE_NONE;
    if (c.byHandleZero) {
        net.FindConnection("FS1")->primary = false;
        fs2.primary = true;
    }
    if (!c.fs2InTree) net.FindServer("FS2")->tree = "";
    net.workstation.identity.user = c.identity;
    net.client.missing = c.missing;
    net.client.faults = c.faults;
    Write(net);
    Start();
    // DSAuthenticateConn does not make the NDS context itself. The case no_context_yet skips this
    // step and expects failure although all else is in order.
    if (c.ready) {
        ASSERT_TRUE(nwlib::DSClientReady());
    }
    EXPECT_EQ(nwlib::DSAuthenticateConn(c.byHandleZero ? 0 : HandleOf("FS2")), c.authenticated);
    // The state is read back after the call. It is kept in a local because the pointer taken from
    // it below is used to the end of the test.
    const sim::Network now = Read();
    const sim::Connection* after = now.FindConnection("FS2");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->authState, c.authenticated ? nw::NWCC_AUTHENT_STATE_NDS : nw::NWCC_AUTHENT_STATE_NONE);
    EXPECT_EQ(after->user, c.authenticated ? c.identity : "");
}

const std::string kAdmin = "CN=admin.O=TEST";

// The failing cases each differ from by_handle in one condition, so a wrong result points at its
// cause. The names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DSAuthenticateConnTest,
    ::testing::Values(
        AuthCase{"by_handle", true, false, {}, {}, kAdmin, true, true},
        AuthCase{"handle_zero_is_primary", true, true, {}, {}, kAdmin, true, true},
        AuthCase{"no_context_yet", false, false, {}, {}, kAdmin, true, false},
        AuthCase{"not_logged_in_to_tree", true, false, {}, {}, "", true, false},
        AuthCase{"server_outside_tree", true, false, {}, {}, kAdmin, false, false},
        AuthCase{"no_call", true, false, {"NWDSAuthenticateConn"}, {}, kAdmin, true, false},
        AuthCase{"call_fails", true, false, {}, {{"NWDSAuthenticateConn", "FS2", nw::ERR_FAILED_AUTHENTICATION, -1}},
                 kAdmin, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetTest, AuthenticateHandleZeroWithoutPrimaryFails) {
    sim::Network net = sim::MakeNetwork(2, 2);
    for (auto& c : net.workstation.connections) {
        c.primary = false;
        c.authState = nw::NWCC_AUTHENT_STATE_NONE;
    }
    Write(net);
    Start();
    // The context is there, which leaves the missing primary as the reason for the failure below.
    ASSERT_TRUE(nwlib::DSClientReady());
    EXPECT_FALSE(nwlib::DSAuthenticateConn(0));
    const sim::Network now = Read();
    // No connection may be authenticated in place of the missing primary, so all of them are
    // checked.
    for (const auto& c : now.workstation.connections) EXPECT_EQ(c.authState, nw::NWCC_AUTHENT_STATE_NONE);
}

// ---- what the server receives ----------------------------------------------------

struct SentCase {
    const char* name;
    std::string text;
    bool parser;           // the client has its path parser
    std::string received;  // the console line
    bool result;
    std::string loaded;    // module loaded by it ("" = none)
};

void PrintTo(const SentCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("text", c.text)("parser", c.parser)("received", c.received)
        ("result", c.result)("loaded", c.loaded);
}

using CommandFn = std::function<bool(nw::NWCONN_HANDLE, std::string_view)>;

class LoadNLMTest : public NetTest, public ::testing::WithParamInterface<SentCase> {};

// A path that the parser accepts is sent in the parser's form. If the parser refuses the text or
// is not offered, the text itself goes out in upper case.
TEST_P(LoadNLMTest, SendsTheParsedPathOrTheUpperCaseText) {
    const SentCase& c = GetParam();
    sim::Network net = sim::MakeNetwork(2, 2);
    if (!c.parser) net.client.missing = {"NWParseNetWarePath"};
    Write(net);
    Start();
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nwlib::LoadNLM(HandleOf("FS1"), c.text), c.result);
    // The whole log is compared, so the command must be sent exactly once. This holds for the
    // failing cases too: the line reaches the server, and it is the server that cannot carry it
    // out.
    EXPECT_EQ(ConsoleTexts("FS1"), Strings{c.received});
    const Strings modules = ModuleNames("FS1");
    if (c.loaded.empty()) {
        // A load that fails must leave the module list as it was, with only the module that was
        // there from the start.
        EXPECT_EQ(modules, Strings{"MONITOR.NLM"});
    } else {
        EXPECT_TRUE(Has(modules, c.loaded)) << ::testing::PrintToString(modules);
    }
}

// The slash shows which way was taken: "sys:system/trux.nlm" gets a backslash from the parser,
// while no_parser_keeps_slash only becomes upper case. In server_in_path the parser drops the
// leading "fs1\". In already_loaded the line is sent, but the result is false.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadNLMTest,
    ::testing::Values(
        SentCase{"full_path", "SYS:SYSTEM\\TRUX.NLM", true, "LOAD SYS:SYSTEM\\TRUX.NLM", true, "TRUX.NLM"},
        SentCase{"lower_case_path", "sys:system\\trux.nlm", true, "LOAD SYS:SYSTEM\\TRUX.NLM", true, "TRUX.NLM"},
        SentCase{"parser_rewrites", "sys:system/trux.nlm", true, "LOAD SYS:SYSTEM\\TRUX.NLM", true, "TRUX.NLM"},
        SentCase{"server_in_path", "fs1\\sys:system\\dozid.nlm", true, "LOAD SYS:SYSTEM\\DOZID.NLM", true,
                 "DOZID.NLM"},
        SentCase{"parser_refuses_bare_name", "trux", true, "LOAD TRUX", true, "TRUX.NLM"},
        SentCase{"parser_refuses_with_args", "dozid -q", true, "LOAD DOZID -Q", true, "DOZID.NLM"},
        SentCase{"parser_refuses_drive", "c:\\trux.nlm", true, "LOAD C:\\TRUX.NLM", false, ""},
        SentCase{"no_parser", "sys:system\\trux.nlm", false, "LOAD SYS:SYSTEM\\TRUX.NLM", true, "TRUX.NLM"},
        SentCase{"no_parser_keeps_slash", "sys:system/dozid.nlm", false, "LOAD SYS:SYSTEM/DOZID.NLM", true,
                 "DOZID.NLM"},
        SentCase{"already_loaded", "monitor", true, "LOAD MONITOR", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

class ExecuteNCFTest : public NetTest, public ::testing::WithParamInterface<SentCase> {};

// Unlike a load, a text that the parser refuses goes as it was typed.
TEST_P(ExecuteNCFTest, SendsTheParsedPathOrTheUnchangedText) {
    const SentCase& c = GetParam();
    sim::Network net = sim::MakeNetwork(2, 2);
    if (!c.parser) net.client.missing = {"NWParseNetWarePath"};
    Write(net);
    Start();
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nwlib::ExecuteNCF(HandleOf("FS1"), c.text), c.result);
    const std::vector<sim::ConsoleLine> log = sim::ConsoleLog(dir(), "FS1");
    // Stops the test here if nothing was logged, since front() on an empty vector is undefined.
    ASSERT_FALSE(log.empty());
    // Only the first line is the command that was sent; the log may go on after it, so it is not
    // compared as a whole as in the load test.
    EXPECT_EQ(log.front().text, c.received);
    EXPECT_EQ(log.front().ncf, "");
    const Strings modules = ModuleNames("FS1");
    // The script TRUXON.NCF loads TRUX.NLM, so the module's presence shows whether it ran. The
    // loaded field of the cases is left empty and not used here.
    EXPECT_EQ(Has(modules, "TRUX.NLM"), c.result) << ::testing::PrintToString(modules);
}

// The same text without a parser gives "NCF sys:system\truxon.ncf" here, where a load would send
// upper case. In missing_file the line does reach the server, and the false result comes from the
// script not being there.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExecuteNCFTest,
    ::testing::Values(
        SentCase{"full_path", "SYS:SYSTEM\\TRUXON.NCF", true, "NCF SYS:SYSTEM\\TRUXON.NCF", true, ""},
        SentCase{"lower_case_path", "sys:system\\truxon.ncf", true, "NCF SYS:SYSTEM\\TRUXON.NCF", true, ""},
        SentCase{"parser_rewrites", "sys:/system/truxon.ncf", true, "NCF SYS:SYSTEM\\TRUXON.NCF", true, ""},
        SentCase{"parser_refuses_bare_name", "truxon", true, "NCF truxon", true, ""},
        SentCase{"parser_refuses_mixed_case", "TruxOn.Ncf", true, "NCF TruxOn.Ncf", true, ""},
        SentCase{"no_parser", "sys:system\\truxon.ncf", false, "NCF sys:system\\truxon.ncf", true, ""},
        SentCase{"missing_file", "sys:system\\nosuch.ncf", true, "NCF SYS:SYSTEM\\NOSUCH.NCF", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct UnloadCase {
    const char* name;
    std::string text;
    std::string received;
    bool result;
};

void PrintTo(const UnloadCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("text", c.text)("received", c.received)("result", c.result);
}

class UnloadNLMTest : public NetTest, public ::testing::WithParamInterface<UnloadCase> {};

TEST_P(UnloadNLMTest, SendsTheUpperCaseNameAfterTheLastSeparator) {
    const UnloadCase& c = GetParam();
    sim::Network net = sim::MakeNetwork(1, 1);
    // TRUX.NLM has to be loaded already, or no case could succeed; MONITOR.NLM stays beside it as
    // a module that none of the cases names.
    net.FindServer("FS1")->modules = {{"MONITOR.NLM", "SYS:SYSTEM\\MONITOR.NLM", ""},
                                      {"TRUX.NLM", "SYS:SYSTEM\\TRUX.NLM", ""}};
    Write(net);
    Start();
    EXPECT_EQ(nwlib::UnloadNLM(HandleOf("FS1"), c.text), c.result);
    EXPECT_EQ(ConsoleTexts("FS1"), Strings{c.received});
    // TRUX.NLM must be gone exactly when the call reports success.
    EXPECT_EQ(Has(ModuleNames("FS1"), "TRUX.NLM"), !c.result);
}

// The name starts after the last backslash or colon, whichever comes later: "fs1\sys:a:b\trux" and
// "a\b:trux" both give TRUX. A slash does not count, so "sys:system/trux.nlm" is cut at the colon
// and SYSTEM/TRUX.NLM matches no loaded module.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnloadNLMTest,
    ::testing::Values(UnloadCase{"path", "SYS:SYSTEM\\TRUX.NLM", "UNLOAD TRUX.NLM", true},
                      UnloadCase{"lower_case", "sys:system\\trux.nlm", "UNLOAD TRUX.NLM", true},
                      UnloadCase{"colon_last", "SYS:trux.nlm", "UNLOAD TRUX.NLM", true},
                      UnloadCase{"backslash_after_colon", "fs1\\sys:a:b\\trux", "UNLOAD TRUX", true},
                      UnloadCase{"colon_after_backslash", "a\\b:trux", "UNLOAD TRUX", true},
                      UnloadCase{"bare_name", "Trux", "UNLOAD TRUX", true},
                      UnloadCase{"slash_is_no_separator", "sys:system/trux.nlm", "UNLOAD SYSTEM/TRUX.NLM", false},
                      UnloadCase{"not_loaded", "SYS:SYSTEM\\DOZID.NLM", "UNLOAD DOZID.NLM", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- failures common to the three commands -----------------------------------------

struct FailCase {
    const char* name;
    // An entry "*" stands for the client call of the command being run, so one case serves all
    // three commands; the call name in a fault works the same way.
    Strings missing;
    std::vector<sim::Fault> faults;
    // When set, the operators of FS1 are replaced by a list that holds only SOMEONE.
    bool notOperator;
};

void PrintTo(const FailCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("missing", c.missing)("faults", c.faults)("notOperator", c.notOperator);
}

class CommandFailureTest : public NetTest, public ::testing::WithParamInterface<FailCase> {};

// These failures come before the server acts, so the console log stays empty, unlike a load of a
// module that is already there, which is logged and then fails.
TEST_P(CommandFailureTest, EachCommandFails) {
    const FailCase& c = GetParam();
    struct Command {
        const char* name;
        const char* call;
        CommandFn run;
        std::string text;
    };
    // Each command is paired with the client call it depends on, which replaces "*" below. The
    // load and script texts are ones that succeed in the tests above, so the failure comes from
    // the case and not from the text.
    const std::vector<Command> commands = {
        {"LoadNLM", "NWSMLoadNLM", nwlib::LoadNLM, "SYS:SYSTEM\\TRUX.NLM"},
        {"UnloadNLM", "NWSMUnloadNLM", nwlib::UnloadNLM, "MONITOR.NLM"},
        {"ExecuteNCF", "NWSMExecuteNCFFile", nwlib::ExecuteNCF, "SYS:SYSTEM\\TRUXON.NCF"},
    };
    for (const Command& cmd : commands) {
        SCOPED_TRACE(cmd.name);
        sim::Network net = sim::MakeNetwork(1, 1);
        for (const auto& call : c.missing) net.client.missing.push_back(call == "*" ? cmd.call : call);
        // Taken by value because the call name is rewritten for each command; the case itself must
        // keep its "*" for the next one.
        for (sim::Fault f : c.faults) {
            if (f.call == "*") f.call = cmd.call;
            net.client.faults.push_back(f);
        }
        if (c.notOperator) net.FindServer("FS1")->operators = {"SOMEONE"};
        Write(net);
        Start();
        EXPECT_FALSE(cmd.run(HandleOf("FS1"), cmd.text));
        EXPECT_EQ(ModuleNames("FS1"), Strings{"MONITOR.NLM"}) << "nothing may change on a failed command";
        EXPECT_TRUE(ConsoleTexts("FS1").empty()) << "a refused command reached the console";
        Stop();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandFailureTest,
    ::testing::Values(FailCase{"call_not_offered", {"*"}, {}, false},
                      FailCase{"call_fails", {}, {{"*", "FS1", nw::NWE_REQUESTER_FAILURE, -1}}, false},
                      FailCase{"no_console_rights", {}, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Handle 0 stands for the primary connection; without one nothing is sent.
TEST_F(NetTest, CommandsOnHandleZeroGoToThePrimary) {
    sim::Network net = sim::MakeNetwork(2, 2);
    net.FindConnection("FS1")->primary = false;
    net.FindConnection("FS2")->primary = true;
    Write(net);
    Start();
    // The order matters for the final state of FS2: MONITOR.NLM is there first, TRUX.NLM joins it,
    // MONITOR.NLM goes, and TRUXOFF.NCF takes TRUX.NLM away, which leaves the list empty.
    EXPECT_TRUE(nwlib::LoadNLM(0, "SYS:SYSTEM\\TRUX.NLM"));
    EXPECT_TRUE(nwlib::UnloadNLM(0, "MONITOR"));
    EXPECT_TRUE(nwlib::ExecuteNCF(0, "SYS:SYSTEM\\TRUXOFF.NCF"));
    EXPECT_EQ(ModuleNames("FS2"), Strings{});
    // FS1 is connected but not primary, so its modules and its console must show no trace of the
    // three commands.
    EXPECT_EQ(ModuleNames("FS1"), Strings{"MONITOR.NLM"});
    EXPECT_TRUE(ConsoleTexts("FS1").empty());

    // A component can keep the primary it found when it was created, so it is ended before the
    // flag changes and a new one is started afterwards.
    Stop();
    Modify([](sim::Network& n) {
        // FS1 lost its flag at the start of the test, so after this no connection is primary.
        n.FindConnection("FS2")->primary = false;
        return true;
    });
    Start();
    EXPECT_FALSE(nwlib::LoadNLM(0, "SYS:SYSTEM\\TRUX.NLM"));
    EXPECT_FALSE(nwlib::UnloadNLM(0, "MONITOR"));
    EXPECT_FALSE(nwlib::ExecuteNCF(0, "SYS:SYSTEM\\TRUXON.NCF"));
    EXPECT_EQ(ModuleNames("FS1"), Strings{"MONITOR.NLM"});
}

// ---- limits ------------------------------------------------------------------------
// A text past a limit is refused whole: cut to the limit it could name another
// module that exists, which each fixture below provides.

class LimitsTest : public NetTest {};

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

TEST_F(LimitsTest, LoadTextUpTo127Characters) {
    // SYS:SYSTEM\ (11) + name + ".NLM" (4): 127 with a 112-character name.
    const std::string name127 = Repeat('M', 112);
    const std::string path127 = "SYS:SYSTEM\\" + name127 + ".NLM";
    ASSERT_EQ(path127.size(), 127u);
    const std::string path128 = path127 + "X"; // cut to 127, it would load the first
    sim::Network net = sim::MakeNetwork(1, 1);
    // Both files exist on the server, so the refusal of the longer text cannot be put down to a
    // missing file.
    net.files.push_back({"FS1", path127, "nlm"});
    net.files.push_back({"FS1", path128, "nlm"});
    Write(net);
    Start();
    const nw::NWCONN_HANDLE fs1 = HandleOf("FS1");
    // The text that is too long goes first, while the console log is still empty; any line found
    // after it must come from this call.
    EXPECT_FALSE(nwlib::LoadNLM(fs1, path128));
    EXPECT_TRUE(ConsoleTexts("FS1").empty()) << "a text over the limit reached the server";
    EXPECT_EQ(ModuleNames("FS1"), Strings{"MONITOR.NLM"});
    EXPECT_TRUE(nwlib::LoadNLM(fs1, path127));
    // The limit counts the path alone: with "LOAD " in front, the line on the console is 132
    // characters long.
    EXPECT_EQ(ConsoleTexts("FS1"), Strings{"LOAD " + path127});
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(ModuleNames("FS1"), (Strings{"MONITOR.NLM", name127 + ".NLM"}));
}

// The parser takes up to 255 characters and may make them shorter; what is
// sent is then within its own limit.
TEST_F(LimitsTest, ParserTextUpTo255Characters) {
    const std::string tail = "SYSTEM\\TRUX.NLM";
    // The padding is a run of backslashes after the volume: 255 - 4 - 15 gives 236 of them, and
    // 256 gives 237. The parser removes them all, so 255 characters shrink to the 19 of
    // SYS:SYSTEM\TRUX.NLM.
    auto padded = [&](std::size_t total) { return "SYS:" + Repeat('\\', total - 4 - tail.size()) + tail; };
    sim::Network net = sim::MakeNetwork(1, 1);
    Write(net);
    Start();
    const nw::NWCONN_HANDLE fs1 = HandleOf("FS1");
    ASSERT_EQ(padded(256).size(), 256u);
    for (auto* command : {&nwlib::LoadNLM, &nwlib::ExecuteNCF}) {
        // These 256 characters would shrink to a short path as well, so it is the length before
        // parsing that counts. The text is not sent unparsed either.
        EXPECT_FALSE((*command)(fs1, padded(256)));
        EXPECT_TRUE(ConsoleTexts("FS1").empty()) << "a text over the parser's limit reached the server";
    }
    EXPECT_TRUE(nwlib::LoadNLM(fs1, padded(255)));
    EXPECT_EQ(ConsoleTexts("FS1"), Strings{"LOAD SYS:SYSTEM\\TRUX.NLM"});
}

TEST_F(LimitsTest, NCFTextUpTo127Characters) {
    // Refused by the parser (no volume), so it goes unchanged and the server
    // looks it up along its search path.
    const std::string name127 = Repeat('n', 123) + ".ncf";
    ASSERT_EQ(name127.size(), 127u);
    // Cut to 127 characters this would be name127, whose script exists and would run.
    const std::string name128 = Repeat('n', 123) + ".ncfx";
    sim::Network net = sim::MakeNetwork(1, 1);
    // The two scripts load different modules, so the module list tells which one ran: TRUX.NLM for
    // the name of 127 characters, DOZID.NLM for the longer one.
    net.files.push_back({"FS1", "SYS:SYSTEM\\" + name127, "LOAD TRUX\n"});
    net.files.push_back({"FS1", "SYS:SYSTEM\\" + name128, "LOAD DOZID\n"});
    Write(net);
    Start();
    const nw::NWCONN_HANDLE fs1 = HandleOf("FS1");
    EXPECT_FALSE(nwlib::ExecuteNCF(fs1, name128));
    EXPECT_TRUE(ConsoleTexts("FS1").empty());
    EXPECT_TRUE(nwlib::ExecuteNCF(fs1, name127));
    const Strings log = ConsoleTexts("FS1");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "NCF " + name127);
    EXPECT_EQ(ModuleNames("FS1"), (Strings{"MONITOR.NLM", "TRUX.NLM"})) << ::testing::PrintToString(log);
}

TEST_F(LimitsTest, UnloadNameUpTo127Characters) {
    const std::string name127 = Repeat('U', 123) + ".NLM";
    const std::string name128 = name127 + "X";
    sim::Network net = sim::MakeNetwork(1, 1);
    // Both modules are loaded. If the longer name were cut to 127 characters, the wrong one of
    // them would be unloaded.
    net.FindServer("FS1")->modules = {{name127, "SYS:SYSTEM\\" + name127, ""},
                                      {name128, "SYS:SYSTEM\\" + name128, ""}};
    Write(net);
    Start();
    const nw::NWCONN_HANDLE fs1 = HandleOf("FS1");
    // Only the name counts: a long path in front of it is no matter.
    const std::string longPath = "SYS:" + Repeat('D', 300) + "\\";
    EXPECT_FALSE(nwlib::UnloadNLM(fs1, longPath + name128));
    EXPECT_TRUE(ConsoleTexts("FS1").empty());
    EXPECT_EQ(ModuleNames("FS1"), (Strings{name127, name128}));
    EXPECT_TRUE(nwlib::UnloadNLM(fs1, longPath + name127));
    // Only the module that was named is gone; the one with the longer name is still loaded.
    EXPECT_EQ(ModuleNames("FS1"), Strings{name128});
}

TEST_F(LimitsTest, TextWithANulIsRefused) {
    sim::Network net = sim::MakeNetwork(1, 1);
    Write(net);
    Start();
    const nw::NWCONN_HANDLE fs1 = HandleOf("FS1");
    // The length is given so that the NUL and what follows it stay in the string: 19 characters of
    // path, the NUL and ".OLD" make 24. Read only up to the NUL, the text would name a module that
    // can be loaded.
    const std::string withNul("SYS:SYSTEM\\TRUX.NLM\0.OLD", 24);
    EXPECT_FALSE(nwlib::LoadNLM(fs1, withNul));
    EXPECT_FALSE(nwlib::ExecuteNCF(fs1, std::string("SYS:SYSTEM\\TRUXON.NCF\0X", 23)));
    // Up to its NUL this text names the loaded MONITOR.NLM, so a command that stopped reading
    // there would unload it and the last check would fail.
    EXPECT_FALSE(nwlib::UnloadNLM(fs1, std::string("MONITOR.NLM\0X", 13)));
    EXPECT_TRUE(ConsoleTexts("FS1").empty());
    EXPECT_EQ(ModuleNames("FS1"), Strings{"MONITOR.NLM"});
}

} // namespace
} // namespace nwtest
