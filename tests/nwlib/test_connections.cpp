// The connection operations: the primary connection, the list of connected
// servers, handles by name and the user logged in on a connection.

#include "NetFixture.h"
#include "support/Printers.h"

#include <algorithm>
#include <utility>
#include <sys/wait.h>
#include <unistd.h>

namespace nwtest {
namespace {

using Strings = std::vector<std::string>;

// Takes its argument by value, so the caller's list keeps its order. Duplicates stay, so a server
// listed twice still fails a comparison.
Strings Sorted(Strings v) {
    std::sort(v.begin(), v.end());
    return v;
}

// ---- PrimaryConnection ---------------------------------------------------------

struct PrimaryCase {
    const char* name;
    Strings missing;
    std::vector<sim::Fault> faults;
    // True expects the handle of FS2, the server made primary in the test; false expects 0.
    bool found;
};

// Has to stay in the namespace of PrimaryCase: GoogleTest finds it by argument lookup and would
// otherwise print the parameter as raw bytes.
void PrintTo(const PrimaryCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("missing", c.missing)("faults", c.faults)("found", c.found);
}

class PrimaryConnectionTest : public NetTest, public ::testing::WithParamInterface<PrimaryCase> {};

// The network, with its missing calls and faults, is written before Start, so the look made at
// creation already meets them. The expected handle is read from the network itself, not through
// the component.
TEST_P(PrimaryConnectionTest, FindsThePrimaryOnEachClient) {
    const PrimaryCase& c = GetParam();
    sim::Network net = sim::MakeNetwork(3, 3);
    // The primary is not the first connection, so a look that takes any
    // connection shows.
    net.workstation.connections[0].primary = false;
    net.workstation.connections[1].primary = true;
    net.client.missing = c.missing;
    net.client.faults = c.faults;
    Write(net);
    Start();
    EXPECT_EQ(nwlib::PrimaryConnection(), c.found ? HandleOf("FS2") : 0u);
}

// The look by reference needs both NWCCGetPrimConnRef and NWCCOpenConnByRef; if either is missing,
// NWGetPrimaryConnectionID takes over. A call that is present but fails has no such fallback:
// reference_fails expects 0 although the old call is there. The last argument makes each row's
// name the end of its test name, so names must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrimaryConnectionTest,
    ::testing::Values(
        PrimaryCase{"by_reference", {}, {}, true},
        PrimaryCase{"no_NWCCGetPrimConnRef", {"NWCCGetPrimConnRef"}, {}, true},
        PrimaryCase{"no_NWCCOpenConnByRef", {"NWCCOpenConnByRef"}, {}, true},
        PrimaryCase{"old_client_only", {"NWCCGetPrimConnRef", "NWCCOpenConnByRef"}, {}, true},
        PrimaryCase{"no_call_at_all", {"NWCCGetPrimConnRef", "NWCCOpenConnByRef", "NWGetPrimaryConnectionID"}, {},
                    false},
        PrimaryCase{"reference_fails", {}, {{"NWCCGetPrimConnRef", "", nw::NO_CONNECTION_TO_SERVER, -1}}, false},
        PrimaryCase{"open_fails", {}, {{"NWCCOpenConnByRef", "", nw::INVALID_CONNECTION, -1}}, false},
        PrimaryCase{"old_call_fails", {"NWCCGetPrimConnRef"},
                    {{"NWGetPrimaryConnectionID", "", nw::NO_CONNECTION_TO_SERVER, -1}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

class ConnectionsTest : public NetTest {};

// The client calls made while it lives, in order.
class RecordedCalls {
public:
    // Hands the simulator the address of FCalls, which must therefore stay in place while
    // recording goes on. The destructor passes null before the member is destroyed, so no call is
    // written to a dead list.
    RecordedCalls() { sim::RecordClientCalls(&FCalls); }
    ~RecordedCalls() { sim::RecordClientCalls(nullptr); }
    // A copy would have its own list that nothing fills, and its destructor would end the
    // recording of the first object.
    RecordedCalls(const RecordedCalls&) = delete;
    RecordedCalls& operator=(const RecordedCalls&) = delete;
    // Returns the calls since the last Take and leaves FCalls empty. FCalls stays the same object,
    // so the address given to the simulator still holds and recording goes on.
    Strings Take() { return std::exchange(FCalls, {}); }

private:
    Strings FCalls;
};

// While its connection lives, the primary found at creation is kept without
// asking the client again, even when another connection has become primary
// since and a scan has gone by.
TEST_F(ConnectionsTest, PrimaryFoundAtCreationIsKeptWithoutACallWhileItsConnectionLives) {
    for (bool old : {false, true}) {
        SCOPED_TRACE(old ? "older client" : "newer client");
        sim::Network net = sim::MakeNetwork(3, 3);
        if (old) net.client.missing = {"NWCCScanConnRefs", "NWCCGetPrimConnRef", "NWCCOpenConnByRef"};
        Write(net);
        Start();
        // Read before the change below, while FS1 is still the primary that the component found in
        // Start.
        const nw::NWCONN_HANDLE fs1 = HandleOf("FS1");
        ASSERT_NE(fs1, 0u);
        // Changes only the stored network; the component is not told. A fresh look would now give
        // FS3, so getting FS1's handle below proves that the kept one was used.
        Modify([](sim::Network& n) {
            n.FindConnection("FS1")->primary = false;
            n.FindConnection("FS3")->primary = true;
            return true;
        });
        // Recording starts after Start, so the calls made at creation do not count.
        RecordedCalls calls;
        EXPECT_EQ(nwlib::PrimaryConnection(), fs1);
        EXPECT_EQ(calls.Take(), Strings{});
        ASSERT_EQ(Names(*nwlib::ConnectedServerList()), (Strings{"FS1", "FS2", "FS3"}));
        // Drops the calls made by the list, so the next Take shows only what PrimaryConnection
        // asked for.
        calls.Take();
        EXPECT_EQ(nwlib::PrimaryConnection(), fs1);
        EXPECT_EQ(calls.Take(), Strings{}) << "the kept handle cost a client call";
        // Start builds the new component before the assignment releases the old one. Without Stop,
        // the component of the first round would still exist while the client is reset and the
        // second one is created.
        Stop();
    }
}

// The primary detached elsewhere: the first scan that passes it by lets the
// kept handle go, and the next call looks again, on each kind of client. Until
// a scan has gone by, nothing is known of the detach and nothing is asked.
struct DetachedPrimaryCase {
    const char* name;
    Strings missing;
    bool another;         // another connection is primary by the time of the look
    Strings look;         // the calls of that look
};

void PrintTo(const DetachedPrimaryCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("missing", c.missing)("another", c.another)("look", c.look);
}

class DetachedPrimaryTest : public NetTest, public ::testing::WithParamInterface<DetachedPrimaryCase> {};

// Follows one handle through four stages: found at creation, kept after the detach, dropped by a
// full scan, then looked for again with exactly the calls in `look`.
TEST_P(DetachedPrimaryTest, IsLookedForAgainOnceAScanHasPassedItBy) {
    const DetachedPrimaryCase& c = GetParam();
    // Three servers but two connections: FS3 is on the network and unattached, so it is free to
    // become the new primary.
    sim::Network net = sim::MakeNetwork(3, 2);
    net.client.missing = c.missing;
    Write(net);
    Start();
    const nw::NWCONN_HANDLE fs1 = HandleOf("FS1");
    ASSERT_EQ(nwlib::PrimaryConnection(), fs1);
    // Detaches in the stored network, not through the component, which goes on holding the handle
    // of a connection that is gone.
    ASSERT_EQ(sim::Detach(dir(), "FS1"), nw::SUCCESSFUL);
    nw::NWCONN_HANDLE fs3 = 0;
    if (c.another) {
        ASSERT_EQ(sim::Attach(dir(), "FS3", "CN=admin.O=TEST", &fs3), nw::SUCCESSFUL); // it becomes primary
    }

    RecordedCalls calls;
    EXPECT_EQ(nwlib::PrimaryConnection(), fs1) << "nothing has told of the detach yet";
    EXPECT_EQ(calls.Take(), Strings{});
    // The list must already show the change, as this scan is what tells the component that FS1 is
    // gone.
    const Strings listed = c.another ? Strings{"FS2", "FS3"} : Strings{"FS2"};
    ASSERT_EQ(Sorted(Names(*nwlib::ConnectedServerList())), listed);
    calls.Take();
    // With no primary left the answer is 0 and not the old handle of FS1.
    EXPECT_EQ(nwlib::PrimaryConnection(), c.another ? fs3 : 0u);
    EXPECT_EQ(calls.Take(), c.look);
    // Checked only when a primary was found: a result of 0 is not kept, so without one the next
    // call would ask the client again.
    if (c.another) {
        EXPECT_EQ(nwlib::PrimaryConnection(), fs3);
        EXPECT_EQ(calls.Take(), Strings{}) << "the new primary is kept as the first was";
    }
}

// The calls of a look that succeeds, in order: get the reference, then open it. With no primary
// the look ends after the first, as the NoPrimaryLeft row expects.
const Strings kLookByReference = {"NWCCGetPrimConnRef", "NWCCOpenConnByRef"};
// The calls this client lacks. Without them the list is taken with NWGetConnectionList and the
// primary with NWGetPrimaryConnectionID.
const Strings kOlderClient = {"NWCCScanConnRefs", "NWCCGetPrimConnRef", "NWCCOpenConnByRef"};

// The rows pair the way the list is taken with the way the primary is found. ListedByHandles mixes
// them: only the scan call is missing, so the list goes by handles while the look still goes by
// reference.
INSTANTIATE_TEST_SUITE_P(
    Cases, DetachedPrimaryTest,
    ::testing::Values(DetachedPrimaryCase{"AnotherPrimary", {}, true, kLookByReference},
                      DetachedPrimaryCase{"NoPrimaryLeft", {}, false, {"NWCCGetPrimConnRef"}},
                      DetachedPrimaryCase{"AnotherPrimaryOnTheOlderClient", kOlderClient, true,
                                          {"NWGetPrimaryConnectionID"}},
                      DetachedPrimaryCase{"NoPrimaryLeftOnTheOlderClient", kOlderClient, false,
                                          {"NWGetPrimaryConnectionID"}},
                      // The reference looked up, the list taken by handles.
                      DetachedPrimaryCase{"ListedByHandles", {"NWCCScanConnRefs"}, true, kLookByReference}),
    [](const auto& info) { return std::string(info.param.name); });

// A scan that stops before its end (the client fails it) has not passed the
// primary by: the kept handle stays, and nothing is asked.
TEST_F(ConnectionsTest, AScanThatFailsKeepsThePrimary) {
    for (bool old : {false, true}) {
        SCOPED_TRACE(old ? "older client" : "newer client");
        sim::Network net = sim::MakeNetwork(3, 3);
        if (old) net.client.missing = kOlderClient;
        Write(net);
        Start();
        const nw::NWCONN_HANDLE fs1 = HandleOf("FS1");
        ASSERT_EQ(nwlib::PrimaryConnection(), fs1);
        // Added only after the primary was found, and on the call which that client's list depends
        // on, so creation is not disturbed and just the scan breaks.
        Fault(old ? "NWGetConnectionList" : "NWCCScanConnRefs", "", nw::NWE_REQUESTER_FAILURE);
        // A failed scan gives an empty list, the same as a workstation without connections. The
        // component has to tell the two apart, or it would drop a primary that is still connected.
        EXPECT_EQ(nwlib::ConnectedServerList()->Count(), 0);
        RecordedCalls calls;
        EXPECT_EQ(nwlib::PrimaryConnection(), fs1);
        EXPECT_EQ(calls.Take(), Strings{});
        Stop();
    }
}

TEST_F(ConnectionsTest, PrimaryMissingAtCreationIsLookedForAgainUntilFound) {
    sim::Network net = sim::MakeNetwork(3, 2);
    // With no primary flag anywhere, the look made at creation finds nothing.
    for (auto& c : net.workstation.connections) c.primary = false;
    Write(net);
    Start();
    EXPECT_EQ(nwlib::PrimaryConnection(), 0u);
    // Asked a second time so that a remembered "none" would show: the look after the change below
    // has to find FS2 even after repeated failures.
    EXPECT_EQ(nwlib::PrimaryConnection(), 0u);
    Modify([](sim::Network& n) {
        n.FindConnection("FS2")->primary = true;
        return true;
    });
    const nw::NWCONN_HANDLE fs2 = HandleOf("FS2");
    EXPECT_EQ(nwlib::PrimaryConnection(), fs2);
    Modify([](sim::Network& n) {
        n.FindConnection("FS2")->primary = false;
        n.FindConnection("FS1")->primary = true;
        return true;
    });
    EXPECT_EQ(nwlib::PrimaryConnection(), fs2) << "once found, the handle is kept";
}

// The fault has a count of 1, so the look made in Start uses it up and the call below succeeds. If
// creation made no look, the fault would hit that call and the test would fail.
TEST_F(ConnectionsTest, PrimaryLookThatFailedAtCreationIsRepeated) {
    sim::Network net = sim::MakeNetwork(2, 2);
    net.client.faults = {{"NWCCGetPrimConnRef", "", nw::NWE_REQUESTER_FAILURE, 1}};
    Write(net);
    Start();
    EXPECT_EQ(nwlib::PrimaryConnection(), HandleOf("FS1"));
}

// One connection gives one handle, through the primary look and by name, on
// the newer client and on the older one.
TEST_F(ConnectionsTest, PrimaryAndByNameGiveTheSameHandle) {
    // The names of the calls each client lacks. The rows combine both ways to the primary with
    // both ways to a name: open and open, old and old, open and old, old and open.
    const std::vector<Strings> clients = {
        {},
        {"NWCCGetPrimConnRef", "NWCCOpenConnByRef", "NWCCOpenConnByName"},
        {"NWCCOpenConnByName"},
        {"NWCCGetPrimConnRef"},
    };
    for (const Strings& missing : clients) {
        SCOPED_TRACE(::testing::PrintToString(missing));
        sim::Network net = sim::MakeNetwork(3, 3);
        net.client.missing = missing;
        Write(net);
        Start();
        const nw::NWCONN_HANDLE primary = nwlib::PrimaryConnection();
        ASSERT_NE(primary, 0u);
        EXPECT_EQ(nwlib::ConnectionByName("FS1"), primary);
        // Server names match whatever their case, and the spelling must not lead to a second
        // handle.
        EXPECT_EQ(nwlib::ConnectionByName("fs1"), primary);
        EXPECT_EQ(nwlib::ConnectionByName("FS2"), HandleOf("FS2"));
        EXPECT_EQ(nwlib::ConnectionByName("FS2"), nwlib::ConnectionByName("Fs2"));
        // Guards against an answer that ignores the name: one handle returned for every server
        // would pass the FS1 checks above.
        EXPECT_NE(nwlib::ConnectionByName("FS2"), primary);
        Stop();
    }
}

// ---- ConnectedServerList -------------------------------------------------------

TEST_F(ConnectionsTest, ServerListFollowsTheClientsScanOrder) {
    for (bool old : {false, true}) {
        SCOPED_TRACE(old ? "old client" : "scan");
        sim::Network net = sim::MakeNetwork(3, 3);
        // References scan in ascending order: FS2, FS3, FS1.
        net.workstation.connections[0].connRef = 0x30;
        net.workstation.connections[1].connRef = 0x10;
        net.workstation.connections[2].connRef = 0x20;
        // The older way must give the same order by reference: 0x10 is FS2, 0x20 is FS3, 0x30 is
        // FS1.
        if (old) net.client.missing = {"NWCCScanConnRefs"};
        Write(net);
        Start();
        const auto list = nwlib::ConnectedServerList();
        EXPECT_EQ(Names(*list), (Strings{"FS2", "FS3", "FS1"}));
        // The number beside each name is 0 here, unlike FileServerList, which puts the object ID
        // there.
        EXPECT_EQ(Values(*list), (std::vector<std::int32_t>{0, 0, 0}));
        Stop();
    }
}

struct ListCase {
    const char* name;
    int connections;
    Strings missing;
    std::vector<sim::Fault> faults;
    Strings expected; // in scan order
};

void PrintTo(const ListCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("connections", c.connections)("missing", c.missing)("faults", c.faults)
        ("expected", c.expected);
}

class ServerListTest : public NetTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ServerListTest, ListsWhatCanBeRead) {
    const ListCase& c = GetParam();
    // Four servers and at most three connections, so a list of the network's servers instead of
    // the connected ones would show FS4.
    sim::Network net = sim::MakeNetwork(4, c.connections);
    net.client.missing = c.missing;
    net.client.faults = c.faults;
    Write(net);
    Start();
    EXPECT_EQ(Names(*nwlib::ConnectedServerList()), c.expected);
}

// Lacks only the scan, so the list comes from NWGetConnectionList, and NWCCGetConnInfo can still
// name each handle.
const Strings kOld = {"NWCCScanConnRefs"};
// Takes `a` by value, so kOld itself is not changed when a row adds calls to it.
Strings Plus(Strings a, const Strings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The two ways treat a connection they cannot name differently: the scan leaves it out, the older
// list keeps its place as "LOCAL". NWGetFileServerName stands in only when NWCCGetConnInfo is
// missing; when that call is present and fails, as for FS2 in old_conn_info_fails, the entry
// becomes "LOCAL" at once.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerListTest,
    ::testing::Values(
        ListCase{"scan", 3, {}, {}, {"FS1", "FS2", "FS3"}},
        ListCase{"scan_no_connections", 0, {}, {}, {}},
        ListCase{"scan_skips_unreadable", 3, {}, {{"NWCCGetAllConnRefInfo", "FS2", nw::INVALID_CONNECTION, -1}},
                 {"FS1", "FS3"}},
        ListCase{"scan_fails_at_once", 3, {}, {{"NWCCScanConnRefs", "", nw::NWE_REQUESTER_FAILURE, -1}}, {}},
        ListCase{"scan_without_info_call", 3, {"NWCCGetAllConnRefInfo"}, {}, {}},
        ListCase{"old_by_conn_info", 3, kOld, {}, {"FS1", "FS2", "FS3"}},
        ListCase{"old_no_connections", 0, kOld, {}, {}},
        ListCase{"old_conn_info_fails", 3, kOld, {{"NWCCGetConnInfo", "FS2", nw::INVALID_CONNECTION, -1}},
                 {"FS1", "LOCAL", "FS3"}},
        ListCase{"old_by_server_name", 3, Plus(kOld, {"NWCCGetConnInfo"}), {}, {"FS1", "FS2", "FS3"}},
        ListCase{"old_server_name_fails", 3, Plus(kOld, {"NWCCGetConnInfo"}),
                 {{"NWGetFileServerName", "FS3", nw::INVALID_CONNECTION, -1}}, {"FS1", "FS2", "LOCAL"}},
        ListCase{"old_no_name_call", 2, Plus(kOld, {"NWCCGetConnInfo", "NWGetFileServerName"}), {},
                 {"LOCAL", "LOCAL"}},
        ListCase{"old_list_fails", 3, kOld, {{"NWGetConnectionList", "", nw::NWE_REQUESTER_FAILURE, -1}}, {}},
        ListCase{"old_no_list_call", 3, Plus(kOld, {"NWGetConnectionList"}), {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The older client's list has room for 49 connections; the scan has no limit.
TEST_F(ConnectionsTest, OldClientListsAtMost49Connections) {
    for (bool old : {false, true}) {
        SCOPED_TRACE(old ? "old client" : "scan");
        sim::Network net = sim::MakeNetwork(60, 60);
        for (auto& s : net.servers) s.bindery.clear();
        if (old) net.client.missing = kOld;
        Write(net);
        Start();
        const Strings names = Names(*nwlib::ConnectedServerList());
        EXPECT_EQ(names.size(), old ? 49u : 60u);
        // Every listed entry must carry a real server name, so a handle that could not be named
        // does not pass by count alone.
        for (const auto& n : names) EXPECT_NE(n, "LOCAL");
        Stop();
    }
}

TEST_F(ConnectionsTest, DetachedServerIsGoneFromTheNextList) {
    for (bool old : {false, true}) {
        SCOPED_TRACE(old ? "old client" : "scan");
        sim::Network net = sim::MakeNetwork(3, 3);
        if (old) net.client.missing = kOld;
        Write(net);
        Start();
        ASSERT_EQ(Sorted(Names(*nwlib::ConnectedServerList())), (Strings{"FS1", "FS2", "FS3"}));
        const nw::NWCONN_HANDLE fs2 = nwlib::ConnectionByName("FS2");
        ASSERT_NE(fs2, 0u);
        // Detaches by a direct client call with the handle the component gave out, so the
        // component itself takes no part in it.
        ASSERT_EQ(nw::NWDetachFromFileServer(fs2), nw::SUCCESSFUL);
        EXPECT_EQ(Sorted(Names(*nwlib::ConnectedServerList())), (Strings{"FS1", "FS3"}));
        // A handle whose connection has ended gives an empty name, not the user it had before.
        EXPECT_EQ(nwlib::ConnectionUserName(fs2), "");
        Stop();
    }
}

// Another program on the workstation ends one connection and makes another; this
// process sees both on its next look.
TEST_F(ConnectionsTest, ChangeMadeByAnotherProcessIsSeen) {
    Write(sim::MakeNetwork(3, 2));
    Start();
    ASSERT_EQ(Names(*nwlib::ConnectedServerList()), (Strings{"FS1", "FS2"}));
    const nw::NWCONN_HANDLE fs2 = nwlib::ConnectionByName("FS2");
    ASSERT_NE(fs2, 0u);

    const std::string network = dir();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports only through its exit code and leaves with _exit. A failed ASSERT would
    // merely return from the test body, and the child would go on running the remaining tests as a
    // second copy of the program.
    if (child == 0) {
        const bool ok = sim::Detach(network, "FS2") == nw::SUCCESSFUL &&
                        sim::Attach(network, "FS3", "CN=admin.O=TEST") == nw::SUCCESSFUL;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    // Waiting here makes sure that both changes are complete before the next look.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process could not change the network";

    EXPECT_EQ(Names(*nwlib::ConnectedServerList()), (Strings{"FS1", "FS3"}));
    // The old handle must not lead to the new connection either: if FS3 had been given FS2's
    // handle, its user would come back here.
    EXPECT_EQ(nwlib::ConnectionUserName(fs2), "");
    const nw::NWCONN_HANDLE fs3 = nwlib::ConnectionByName("FS3");
    EXPECT_NE(fs3, 0u);
    EXPECT_EQ(nwlib::ConnectionUserName(fs3), "CN=admin.O=TEST");
}

// ---- ConnectionByName ----------------------------------------------------------

struct ByNameCase {
    const char* name;
    std::string server;
    Strings missing;
    std::vector<sim::Fault> faults;
    std::string expectServer; // whose connection's handle comes back; "" = 0
};

void PrintTo(const ByNameCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("server", c.server)("missing", c.missing)("faults", c.faults)
        ("expectServer", c.expectServer);
}

class ConnectionByNameTest : public NetTest, public ::testing::WithParamInterface<ByNameCase> {};

// An empty expectServer means that 0 must come back; otherwise the handle must be that of the
// named server's connection.
TEST_P(ConnectionByNameTest, FindsTheConnection) {
    const ByNameCase& c = GetParam();
    sim::Network net = sim::MakeNetwork(4, 3); // FS4 is on the network, not attached
    net.client.missing = c.missing;
    net.client.faults = c.faults;
    Write(net);
    Start();
    const nw::NWCONN_HANDLE h = nwlib::ConnectionByName(c.server);
    if (c.expectServer.empty()) {
        EXPECT_EQ(h, 0u);
    } else {
        // Needed besides the comparison below: HandleOf gives 0 when there is no connection, so
        // two zeros would pass as equal.
        EXPECT_NE(h, 0u);
        // HandleOf must be read after the call under test, since in open_attaches the connection
        // to FS4 exists only once that call has made it.
        EXPECT_EQ(h, HandleOf(c.expectServer));
    }
}

const Strings kNoOpen = {"NWCCOpenConnByName"};

// Unlike the primary look, the lookup by name falls back to NWGetConnectionHandle both when the
// open call is missing and when it fails. That older call finds attached servers only, so FS4
// gives 0 there.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionByNameTest,
    ::testing::Values(
        ByNameCase{"open", "FS2", {}, {}, "FS2"},
        ByNameCase{"lower_case", "fs2", {}, {}, "FS2"},
        ByNameCase{"unknown", "NOSUCH", {}, {}, ""},
        ByNameCase{"empty", "", {}, {}, ""},
        // Opening a server of the network that is not attached yet attaches it:
        // the client's affair, and its handle is used.
        ByNameCase{"open_attaches", "FS4", {}, {}, "FS4"},
        ByNameCase{"old_handle_call", "fs3", kNoOpen, {}, "FS3"},
        ByNameCase{"old_handle_call_finds_only_attached", "FS4", kNoOpen, {}, ""},
        ByNameCase{"open_fails_then_old_call", "FS3", {}, {{"NWCCOpenConnByName", "FS3", nw::NWE_REQUESTER_FAILURE, -1}},
                   "FS3"},
        ByNameCase{"both_fail", "FS3", {},
                   {{"NWCCOpenConnByName", "FS3", nw::NWE_REQUESTER_FAILURE, -1},
                    {"NWGetConnectionHandle", "FS3", nw::UNKNOWN_FILE_SERVER, -1}},
                   ""},
        ByNameCase{"no_call_at_all", "FS2", {"NWCCOpenConnByName", "NWGetConnectionHandle"}, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// 47 characters go to the client; a longer name is refused, not cut to 47 (which
// would find another server).
TEST_F(ConnectionsTest, ServerNamesUpTo47Characters) {
    const std::string name47(47, 'L');
    sim::Network net = sim::MakeNetwork(1, 1);
    net.servers.push_back(PlainServer(name47, 0x0A000001));
    sim::Connection c;
    c.handle = 0x7001;
    c.connRef = 0x7001;
    c.server = name47;
    c.connNumber = 9;
    c.user = "CN=admin.O=TEST";
    net.workstation.connections.push_back(c);
    Write(net);
    Start();
    EXPECT_EQ(nwlib::ConnectionByName(name47), 0x7001u);
    EXPECT_EQ(nwlib::ConnectionByName(std::string(47, 'l')), 0x7001u);
    // The name has 48 characters. Cut to 47 it would equal name47 and give 0x7001, so 0 proves
    // that it was refused.
    EXPECT_EQ(nwlib::ConnectionByName(name47 + "X"), 0u);
    // The length 5 keeps the NUL and the X in the string; without it the constructor would stop at
    // the NUL and pass plain "FS1", a connected server.
    EXPECT_EQ(nwlib::ConnectionByName(std::string("FS1\0X", 5)), 0u) << "a NUL would cut the name short";
}

// ---- ConnectionUserName --------------------------------------------------------

struct UserCase {
    const char* name;
    Strings missing;
    std::vector<sim::Fault> faults;
    // True expects "GUEST", the user set on FS2's connection; false expects an empty string.
    bool read;
};

void PrintTo(const UserCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("missing", c.missing)("faults", c.faults)("read", c.read);
}

class ConnectionUserNameTest : public NetTest, public ::testing::WithParamInterface<UserCase> {};

// The name is read in two steps: the handle gives a connection number, and the number gives the
// logged-in object. The user is changed only on FS2, which is not the primary, so an answer from
// the wrong connection shows.
TEST_P(ConnectionUserNameTest, ReadsTheLoggedInObject) {
    const UserCase& c = GetParam();
    sim::Network net = sim::MakeNetwork(2, 2);
    net.workstation.connections[1].user = "GUEST";
    net.workstation.connections[1].connNumber = 17;
    net.client.missing = c.missing;
    net.client.faults = c.faults;
    Write(net);
    Start();
    EXPECT_EQ(nwlib::ConnectionUserName(HandleOf("FS2")), c.read ? "GUEST" : "");
}

// NWGetConnectionNumber stands in only when NWCCGetConnInfo is missing, not when it fails. For the
// second step, NWGetConnectionInformation, there is no substitute, so missing or failing it gives
// an empty name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionUserNameTest,
    ::testing::Values(
        UserCase{"by_conn_info", {}, {}, true},
        UserCase{"by_old_number_call", {"NWCCGetConnInfo"}, {}, true},
        UserCase{"no_number_call", {"NWCCGetConnInfo", "NWGetConnectionNumber"}, {}, false},
        UserCase{"conn_info_fails", {}, {{"NWCCGetConnInfo", "FS2", nw::INVALID_CONNECTION, -1}}, false},
        UserCase{"old_number_call_fails", {"NWCCGetConnInfo"},
                 {{"NWGetConnectionNumber", "FS2", nw::INVALID_CONNECTION, -1}}, false},
        UserCase{"no_information_call", {"NWGetConnectionInformation"}, {}, false},
        UserCase{"information_fails", {}, {{"NWGetConnectionInformation", "FS2", nw::INVALID_CONNECTION, -1}},
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// FS2 is made primary in place of the first connection, so taking handle 0 for the first
// connection would give another user.
TEST_F(ConnectionsTest, UserNameOfHandleZeroIsThePrimarysUser) {
    sim::Network net = sim::MakeNetwork(2, 2);
    net.workstation.connections[0].primary = false;
    net.workstation.connections[1].primary = true;
    net.workstation.connections[1].user = "GUEST";
    Write(net);
    Start();
    EXPECT_EQ(nwlib::ConnectionUserName(0), "GUEST");
}

TEST_F(ConnectionsTest, UserNameEdges) {
    // 3 characters for "CN=", 37 for the name and 7 for ".O=TEST" make 47; the name must come back
    // whole.
    const std::string user47 = "CN=" + std::string(37, 'u') + ".O=TEST";
    ASSERT_EQ(user47.size(), 47u);
    sim::Network net = sim::MakeNetwork(3, 3);
    // With no primary, handle 0 has nothing to stand for, and the check below expects an empty
    // name instead of the user of some other connection.
    for (auto& c : net.workstation.connections) c.primary = false;
    net.workstation.connections[0].user = user47;
    net.workstation.connections[1].user = ""; // attached only
    net.workstation.connections[1].licenseState = nw::NWCC_NOT_LICENSED;
    Write(net);
    Start();
    EXPECT_EQ(nwlib::ConnectionUserName(HandleOf("FS1")), user47);
    EXPECT_EQ(nwlib::ConnectionUserName(HandleOf("FS2")), "");
    EXPECT_EQ(nwlib::ConnectionUserName(0), "") << "no primary connection";
    EXPECT_EQ(nwlib::ConnectionUserName(0xDEAD), "") << "no such connection";
}

} // namespace
} // namespace nwtest
