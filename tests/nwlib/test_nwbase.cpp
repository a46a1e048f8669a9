// The component's life (set-up of the client, the NDS context, the end of its
// use) and the two start-up / close operations that go with it.

#include "NetFixture.h"
#include "support/Printers.h"

#include <functional>
#include <stdexcept>

namespace nwtest {
namespace {

class NWBaseTest : public NetTest {};

// Without a live component nothing reaches the network: every operation gives
// its failure result even though the network would answer.
TEST_F(NWBaseTest, EveryOperationFailsWithoutALiveComponent) {
    Write(sim::MakeNetwork(3, 2));
    const nw::NWCONN_HANDLE fs1 = HandleOf("FS1");
    ASSERT_NE(fs1, 0u);

    struct Case {
        const char* operation;
        std::function<bool()> failed;
    };
    const std::vector<Case> cases = {
        {"DSClientReady", [] { return !nwlib::DSClientReady(); }},
        {"DSReleaseUnicodeTables", [] { return !nwlib::DSReleaseUnicodeTables(); }},
        {"PrimaryConnection", [] { return nwlib::PrimaryConnection() == 0; }},
        {"ConnectedServerList", [] { return nwlib::ConnectedServerList()->Count() == 0; }},
        {"ConnectionByName", [] { return nwlib::ConnectionByName("FS1") == 0; }},
        {"ConnectionUserName", [fs1] { return nwlib::ConnectionUserName(fs1).empty(); }},
        {"GetConnectionInfo", [fs1] {
             nw::NWCCConnInfo info{};
             return !nwlib::GetConnectionInfo(fs1, info);
         }},
        {"ServerSerialNumber", [] { return nwlib::ServerSerialNumber("FS1") == 0; }},
        {"DSBuildNumber", [fs1] { return nwlib::DSBuildNumber(fs1).empty(); }},
        {"FileServerList", [] { return nwlib::FileServerList()->Count() == 0; }},
        {"DSAuthenticateConn", [fs1] { return !nwlib::DSAuthenticateConn(fs1); }},
        {"LoadNLM", [fs1] { return !nwlib::LoadNLM(fs1, "SYS:SYSTEM\\TRUX.NLM"); }},
        {"UnloadNLM", [fs1] { return !nwlib::UnloadNLM(fs1, "MONITOR.NLM"); }},
        {"ExecuteNCF", [fs1] { return !nwlib::ExecuteNCF(fs1, "SYS:SYSTEM\\TRUXON.NCF"); }},
    };

    // Never created, and created then destroyed: both leave no live component.
    for (const char* phase : {"before", "after"}) {
        if (std::string(phase) == "after") {
            Start();
            ASSERT_NE(nwlib::PrimaryConnection(), 0u);
            Stop();
        }
        ASSERT_EQ(nwlib::TNWBase::Instance(), nullptr);
        for (const Case& c : cases) EXPECT_TRUE(c.failed()) << c.operation << " " << phase << " the component";
    }
    EXPECT_TRUE(ConsoleTexts("FS1").empty()) << "a server command went out without a component";
    EXPECT_EQ(ModuleNames("FS1"), std::vector<std::string>{"MONITOR.NLM"});
}

TEST_F(NWBaseTest, OnlyOneComponentLivesAtATime) {
    Write(sim::MakeNetwork(2, 2));
    Start();
    EXPECT_THROW(nwlib::TNWBase second, std::logic_error);
    EXPECT_EQ(nwlib::TNWBase::Instance(), base.get());
    EXPECT_EQ(nwlib::PrimaryConnection(), HandleOf("FS1"));
}

// A client whose initialisation fails is not asked for the primary connection
// at creation, so nothing is remembered from then: a later call finds the
// primary of that moment.
TEST_F(NWBaseTest, FailedClientInitialisationLooksUpNothingAtCreation) {
    for (bool callsInit : {true, false}) {
        SCOPED_TRACE(callsInit ? "init succeeds" : "init fails");
        sim::Network net = sim::MakeNetwork(2, 2);
        net.client.callsInit = callsInit;
        Write(net);
        Start();
        EXPECT_EQ(base->ClientInitialized(), callsInit);
        const nw::NWCONN_HANDLE fs1 = HandleOf("FS1"), fs2 = HandleOf("FS2");
        Modify([](sim::Network& n) {
            n.FindConnection("FS1")->primary = false;
            n.FindConnection("FS2")->primary = true;
            return true;
        });
        EXPECT_EQ(nwlib::PrimaryConnection(), callsInit ? fs1 : fs2);
        Stop();
    }
}

// The context is made by the first successful check and kept; the component's
// end frees it, after which the client no longer takes it.
TEST_F(NWBaseTest, ContextIsCreatedOnceAndFreedWithTheComponent) {
    sim::Network net = sim::MakeNetwork(2, 2);
    net.workstation.connections[1].authState = nw::NWCC_AUTHENT_STATE_NONE;
    Write(net);
    Start();
    base->SetNDSContextName("[Root]");
    EXPECT_EQ(base->Context(), 0);
    ASSERT_TRUE(nwlib::DSClientReady());
    const nw::NWDSContextHandle context = base->Context();
    EXPECT_NE(context, 0);
    ASSERT_TRUE(nwlib::DSClientReady());
    EXPECT_EQ(base->Context(), context);

    const nw::NWCONN_HANDLE fs2 = HandleOf("FS2");
    EXPECT_EQ(nw::NWDSAuthenticateConn(context, fs2), 0) << "the kept context is a live one";
    Stop();
    EXPECT_EQ(nw::NWDSAuthenticateConn(context, fs2), nw::ERR_INVALID_HANDLE) << "the context outlived its component";
}

struct ReadyCase {
    const char* name;
    std::vector<std::string> libraries;
    std::vector<std::string> missing;
    bool unicodeInit;
    std::vector<sim::Fault> faults;
    bool ready;
    bool tablesLoaded; // whether the check left Unicode tables to release
};

void PrintTo(const ReadyCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("libraries", c.libraries)("missing", c.missing)
        ("unicodeInit", c.unicodeInit)("faults", c.faults)("ready", c.ready)("tablesLoaded", c.tablesLoaded);
}

class DSClientReadyTest : public NetTest, public ::testing::WithParamInterface<ReadyCase> {};

TEST_P(DSClientReadyTest, GivesGoOrNoGo) {
    const ReadyCase& c = GetParam();
    sim::Network net = sim::MakeNetwork(1, 1);
    net.client.libraries = c.libraries;
    net.client.missing = c.missing;
    net.client.unicodeInit = c.unicodeInit;
    net.client.faults = c.faults;
    Write(net);
    Start();
    EXPECT_EQ(nwlib::DSClientReady(), c.ready);
    // Tables loaded by the check are the ones the close releases.
    EXPECT_EQ(nwlib::DSReleaseUnicodeTables(), c.tablesLoaded);
}

const std::vector<std::string> kAllLibraries{"CALWIN32", "CLXWIN32", "NETWIN32", "LOCWIN32"};

INSTANTIATE_TEST_SUITE_P(
    Cases, DSClientReadyTest,
    ::testing::Values(
        ReadyCase{"all_there", kAllLibraries, {}, true, {}, true, true},
        ReadyCase{"no_NETWIN32", {"CALWIN32", "CLXWIN32", "LOCWIN32"}, {}, true, {}, false, false},
        ReadyCase{"no_LOCWIN32", {"CALWIN32", "CLXWIN32", "NETWIN32"}, {}, true, {}, false, false},
        ReadyCase{"unicode_tables_fail", kAllLibraries, {}, false, {}, false, false},
        ReadyCase{"context_cannot_be_made", kAllLibraries, {}, true,
                  {{"NWDSCreateContext", "", nw::ERR_CONTEXT_CREATION, -1}}, false, true},
        ReadyCase{"no_NWDSCreateContext", kAllLibraries, {"NWDSCreateContext"}, true, {}, false, true},
        ReadyCase{"no_NWInitUnicodeTables", kAllLibraries, {"NWInitUnicodeTables"}, true, {}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A check that found no context tries again the next time; each check loads
// the Unicode tables anew, so a release after each succeeds.
TEST_F(NWBaseTest, EveryCheckLoadsTheTablesAndMakesAMissingContext) {
    sim::Network net = sim::MakeNetwork(1, 1);
    net.client.faults = {{"NWDSCreateContext", "", nw::ERR_CONTEXT_CREATION, 1}};
    Write(net);
    Start();
    EXPECT_FALSE(nwlib::DSClientReady());
    EXPECT_EQ(base->Context(), 0);
    EXPECT_TRUE(nwlib::DSReleaseUnicodeTables()) << "the tables were loaded even without a context";
    EXPECT_TRUE(nwlib::DSClientReady());
    EXPECT_NE(base->Context(), 0);
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(nwlib::DSReleaseUnicodeTables());
        EXPECT_FALSE(nwlib::DSReleaseUnicodeTables()) << "released twice";
        EXPECT_TRUE(nwlib::DSClientReady());
    }
}

TEST_F(NWBaseTest, ReleasingTheTablesFailsWhenTheClientSaysSo) {
    struct Case {
        const char* name;
        bool unicodeFree;
        std::vector<std::string> missing;
        bool released;
    };
    for (const Case& c : {Case{"frees", true, {}, true}, Case{"refuses", false, {}, false},
                          Case{"no_NWFreeUnicodeTables", true, {"NWFreeUnicodeTables"}, false}}) {
        SCOPED_TRACE(c.name);
        sim::Network net = sim::MakeNetwork(1, 1);
        net.client.unicodeFree = c.unicodeFree;
        net.client.missing = c.missing;
        Write(net);
        Start();
        ASSERT_TRUE(nwlib::DSClientReady());
        EXPECT_EQ(nwlib::DSReleaseUnicodeTables(), c.released);
        Stop();
    }
}

} // namespace
} // namespace nwtest
