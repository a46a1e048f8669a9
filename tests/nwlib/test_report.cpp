// What the connection report reads: the connection information record, the
// server's serial number and its NDS build.

#include "NetFixture.h"

#include <cstring>

namespace nwtest {
namespace {

using Strings = std::vector<std::string>;

// FS1 with everything the record carries set to a value of its own.
sim::Network ReportNetwork() {
    // FS2 stays as MakeNetwork made it; only FS1 is changed. Both references below point into net,
    // so nothing may be added to its servers or connections while they are in use.
    sim::Network net = sim::MakeNetwork(2, 2);
    sim::Server& fs1 = *net.FindServer("FS1");
    fs1.version = {5, 0, 8};
    fs1.tree = "TEST_TREE";
    fs1.maxPacketSize = 1470;
    fs1.distance = 7;
    fs1.serialNumber = 0x0012AB34;
    fs1.dsVersion = 10552;
    sim::Connection& c = *net.FindConnection("FS1");
    c.connNumber = 23;
    // The top bit is set, so the number is above the signed 32-bit maximum; the record test
    // compares it as the unsigned 0x80000001u.
    c.userId = 0x80000001;
    c.licenseState = nw::NWCC_LICENSED;
    c.authState = nw::NWCC_AUTHENT_STATE_NDS;
    return net;
}

class ReportTest : public NetTest {};

// Fills every byte with 0xAB, so a field that the call leaves alone shows up as a wrong value
// instead of passing by chance as a zero.
nw::NWCCConnInfo Garbage() {
    nw::NWCCConnInfo info;
    std::memset(&info, 0xAB, sizeof info);
    return info;
}

TEST_F(ReportTest, ConnectionInfoIsTheWholeRecord) {
    Write(ReportNetwork());
    Start();
    // Starting from garbage means each field checked below must have been written by the call; an
    // untouched one could not equal 23, 1470 or 7.
    nw::NWCCConnInfo info = Garbage();
    ASSERT_TRUE(nwlib::GetConnectionInfo(HandleOf("FS1"), info));
    EXPECT_EQ(nwlib::RecordText(info.serverName), "FS1");
    EXPECT_EQ(nwlib::RecordText(info.treeName), "TEST_TREE");
    EXPECT_EQ(info.connNum, 23u);
    EXPECT_EQ(info.userID, 0x80000001u);
    EXPECT_EQ(info.authenticationState, nw::NWCC_AUTHENT_STATE_NDS);
    EXPECT_EQ(info.licenseState, nw::NWCC_LICENSED);
    EXPECT_EQ(info.maxPacketSize, 1470u);
    EXPECT_EQ(info.distance, 7u);
    EXPECT_EQ(info.serverVersion.major, 5u);
    EXPECT_EQ(info.serverVersion.minor, 0u);
}

// The oldest client's status call gives only the number and the name; the rest
// of the record is zero, not what it held before.
TEST_F(ReportTest, OldStatusCallFillsOnlyNumberAndName) {
    sim::Network net = ReportNetwork();
    // Taking the record call away from the client is what sends GetConnectionInfo down the path of
    // the older status call.
    net.client.missing = {"NWCCGetAllConnInfo"};
    Write(net);
    Start();
    nw::NWCCConnInfo info = Garbage();
    ASSERT_TRUE(nwlib::GetConnectionInfo(HandleOf("FS1"), info));
    // Zeroed first, so the bytes of serverName behind the copied "FS1" and its NUL are zero as
    // well.
    nw::NWCCConnInfo expected{};
    expected.connNum = 23;
    std::strcpy(expected.serverName, "FS1");
    // The comparison covers the whole record, not only its named values: a single 0xAB left
    // behind, even after the end of the server name, makes it fail.
    EXPECT_EQ(std::memcmp(&info, &expected, sizeof info), 0);
}

TEST_F(ReportTest, ConnectionInfoFailures) {
    struct Case {
        const char* name;
        Strings missing;
        std::vector<sim::Fault> faults;
    };
    // In record_call_fails the status call is still on offer, yet failure is expected: the older
    // call stands in for a missing record call, not for one that returns an error.
    const std::vector<Case> cases = {
        {"record_call_fails", {}, {{"NWCCGetAllConnInfo", "FS1", nw::INVALID_CONNECTION, -1}}},
        {"status_call_fails", {"NWCCGetAllConnInfo"}, {{"NWGetConnectionStatus", "FS1", nw::INVALID_CONNECTION, -1}}},
        {"neither_call", {"NWCCGetAllConnInfo", "NWGetConnectionStatus"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Network net = ReportNetwork();
        net.client.missing = c.missing;
        net.client.faults = c.faults;
        Write(net);
        Start();
        nw::NWCCConnInfo info = Garbage();
        EXPECT_FALSE(nwlib::GetConnectionInfo(HandleOf("FS1"), info));
        Stop();
    }
}

// Here 0 is no connection, not the primary one.
TEST_F(ReportTest, ConnectionInfoOfHandleZeroIsNotThePrimary) {
    // Each way of reading the record has to refuse handle 0 by itself, so the test runs once with
    // the record call and once without it.
    for (bool old : {false, true}) {
        SCOPED_TRACE(old ? "status call" : "record call");
        sim::Network net = ReportNetwork();
        if (old) net.client.missing = {"NWCCGetAllConnInfo"};
        Write(net);
        Start();
        // Proves that a primary connection exists, so the failure below comes from the handle 0
        // and not from a network without a primary.
        ASSERT_NE(nwlib::PrimaryConnection(), 0u);
        nw::NWCCConnInfo info{};
        EXPECT_FALSE(nwlib::GetConnectionInfo(0, info));
        EXPECT_EQ(nwlib::RecordText(info.serverName), "");
        Stop();
    }
}

TEST_F(ReportTest, LongestNamesComeWhole) {
    const std::string server(47, 'S');
    const std::string tree(32, 'T');
    // The connection is added by hand because it needs a server with a 47-character name; its
    // fixed handle 0x5001 is then used directly in the calls.
    sim::Network net = sim::MakeNetwork(1, 0);
    net.servers.push_back(PlainServer(server, 0x0B000001));
    net.servers.back().tree = tree;
    net.workstation.identity.tree = tree;
    sim::Connection c;
    c.handle = 0x5001;
    c.connRef = 0x5001;
    c.server = server;
    c.connNumber = 3;
    c.primary = true;
    net.workstation.connections.push_back(c);
    Write(net);
    for (bool old : {false, true}) {
        SCOPED_TRACE(old ? "status call" : "record call");
        // The network is written once. The second round only removes the record call, and does so
        // before Start.
        if (old) Missing({"NWCCGetAllConnInfo"});
        Start();
        nw::NWCCConnInfo info{};
        ASSERT_TRUE(nwlib::GetConnectionInfo(0x5001, info));
        EXPECT_EQ(nwlib::RecordText(info.serverName), server);
        // The status call carries no tree name, so the field is empty in the second round even
        // though the server has a tree.
        EXPECT_EQ(nwlib::RecordText(info.treeName), old ? "" : tree);
        Stop();
    }
}

TEST(RecordTextTest, EndsAtTheFirstNulOrTheEndOfTheField) {
    struct Case {
        const char* name;
        std::string bytes; // the whole field
        std::string text;
    };
    // The length 8 is given wherever a NUL stands inside the literal; without it the string would
    // end at the first NUL and the copy of 8 bytes below would read past it.
    const std::vector<Case> cases = {
        {"empty", std::string(8, '\0'), ""},
        {"terminated", std::string("FS1\0\0\0\0\0", 8), "FS1"},
        {"stops_at_first_nul", std::string("FS1\0OLD\0", 8), "FS1"},
        {"full_field", "ABCDEFGH", "ABCDEFGH"},
    };
    for (const Case& c : cases) {
        char field[8];
        std::memcpy(field, c.bytes.data(), sizeof field);
        // With "ABCDEFGH" there is no NUL to stop at, so reading has to end at the eighth byte of
        // the array.
        EXPECT_EQ(nwlib::RecordText(field), c.text) << c.name;
    }
}

// ---- ServerSerialNumber --------------------------------------------------------

TEST_F(ReportTest, SerialNumberInTheServersByteOrder) {
    struct Case {
        nw::nuint32 serial;
        std::int32_t shown;
    };
    // The result is a signed 32-bit number: 0x80000001 is 2147483649, and less 4294967296 that
    // gives -2147483647. 0x01020304 has four different bytes, so a wrong byte order cannot go
    // unnoticed.
    for (const Case& c : {Case{0x0012AB34, 0x0012AB34}, Case{0x80000001, -2147483647}, Case{0xFFFFFFFE, -2},
                          Case{0x01020304, 0x01020304}}) {
        SCOPED_TRACE(c.serial);
        sim::Network net = sim::MakeNetwork(2, 2);
        net.FindServer("FS2")->serialNumber = c.serial;
        Write(net);
        Start();
        EXPECT_EQ(nwlib::ServerSerialNumber("FS2"), c.shown);
        // The server is found whatever the case of the name.
        EXPECT_EQ(nwlib::ServerSerialNumber("fs2"), c.shown);
        Stop();
    }
}

TEST_F(ReportTest, SerialNumberPaths) {
    struct Case {
        const char* name;
        std::string server;
        Strings missing;
        std::vector<sim::Fault> faults;
        bool read;
    };
    // Without NWCCOpenConnByName the handle comes from NWGetConnectionHandle, and only the loss of
    // both leaves none. Without NWLongSwap the result is 0, not the number in the wrong byte
    // order.
    const std::vector<Case> cases = {
        {"by_open_name", "FS2", {}, {}, true},
        {"by_old_handle_call", "FS2", {"NWCCOpenConnByName"}, {}, true},
        {"unknown_server", "NOSUCH", {}, {}, false},
        {"no_serial_call", "FS2", {"NWGetNetworkSerialNumber"}, {}, false},
        {"no_swap_call", "FS2", {"NWLongSwap"}, {}, false},
        {"serial_call_fails", "FS2", {}, {{"NWGetNetworkSerialNumber", "FS2", nw::INVALID_CONNECTION, -1}}, false},
        {"no_handle", "FS2", {"NWCCOpenConnByName", "NWGetConnectionHandle"}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Network net = sim::MakeNetwork(2, 2);
        net.FindServer("FS2")->serialNumber = 0x00C0FFEE;
        net.client.missing = c.missing;
        net.client.faults = c.faults;
        Write(net);
        Start();
        // 0 is the failure result, so the serial number set above must not be 0 or the two
        // outcomes would look alike.
        EXPECT_EQ(nwlib::ServerSerialNumber(c.server), c.read ? 0x00C0FFEE : 0);
        Stop();
    }
}

// ---- DSBuildNumber -------------------------------------------------------------

TEST_F(ReportTest, DSBuildIsSignedDecimalText) {
    struct Case {
        nw::nuint32 version;
        const char* text;
    };
    // The version is shown as signed: 0x7FFFFFFF is the largest positive value, and the next one,
    // 0x80000000, turns into -2147483648.
    for (const Case& c : {Case{10552, "10552"}, Case{747, "747"}, Case{0x7FFFFFFF, "2147483647"},
                          Case{0x80000000, "-2147483648"}, Case{0xFFFFFFFF, "-1"}}) {
        SCOPED_TRACE(c.text);
        sim::Network net = sim::MakeNetwork(2, 2);
        net.FindServer("FS2")->dsVersion = c.version;
        Write(net);
        Start();
        EXPECT_EQ(nwlib::DSBuildNumber(HandleOf("FS2")), c.text);
        Stop();
    }
}

// Handle 0 means the primary connection here, unlike in GetConnectionInfo. The different versions
// 111 and 222 tell which server answered.
TEST_F(ReportTest, DSBuildPaths) {
    sim::Network base = sim::MakeNetwork(3, 3);
    base.FindServer("FS1")->dsVersion = 111;
    base.FindServer("FS2")->dsVersion = 222;
    base.FindServer("FS3")->tree = ""; // bindery only: no NDS to ask
    base.FindServer("FS3")->dsVersion = 0;
    struct Case {
        const char* name;
        std::string server; // "" = handle 0
        Strings missing;
        std::vector<sim::Fault> faults;
        bool noPrimary;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"named", "FS2", {}, {}, false, "222"},
        {"handle_zero_is_primary", "", {}, {}, false, "111"},
        {"handle_zero_without_primary", "", {}, {}, true, ""},
        {"bindery_only_server", "FS3", {}, {}, false, ""},
        {"no_call", "FS2", {"NWDSGetDSVerInfo"}, {}, false, ""},
        {"call_fails", "FS2", {}, {{"NWDSGetDSVerInfo", "FS2", nw::ERR_NO_SUCH_ENTRY, -1}}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works on its own copy, so missing calls, faults and cleared primary flags do
        // not carry over to the next one.
        sim::Network net = base;
        net.client.missing = c.missing;
        net.client.faults = c.faults;
        if (c.noPrimary)
            for (auto& conn : net.workstation.connections) conn.primary = false;
        Write(net);
        Start();
        EXPECT_EQ(nwlib::DSBuildNumber(c.server.empty() ? 0 : HandleOf(c.server)), c.text);
        Stop();
    }
}

} // namespace
} // namespace nwtest
