// The file servers of the primary server's bindery.

#include "NetFixture.h"

namespace nwtest {
namespace {

using Strings = std::vector<std::string>;

// Three connected servers with binderies of their own, so a scan of the wrong
// server shows.
sim::Network BinderyNetwork() {
    sim::Network net = sim::MakeNetwork(3, 3);
    net.FindServer("FS1")->bindery = {{"ZED", 0x00000010}, {"ALPHA", 0x80000001}, {"MID", 0x00000022},
                                      {"FS1", 0x01000011}};
    net.FindServer("FS2")->bindery = {{"OTHER", 0x00000099}};
    net.FindServer("FS3")->bindery = {{"THIRD", 0x00000098}};
    return net;
}

class FileServerListTest : public NetTest {};

TEST_F(FileServerListTest, NamesAndIDsInTheServersOrder) {
    Write(BinderyNetwork());
    Start();
    const auto list = nwlib::FileServerList();
    EXPECT_EQ(Names(*list), (Strings{"ZED", "ALPHA", "MID", "FS1"}));
    EXPECT_EQ(Values(*list), (std::vector<std::int32_t>{0x10, static_cast<std::int32_t>(0x80000001u), 0x22, 0x01000011}));
}

// The scan is of the primary remembered at creation, whichever connection the
// network calls primary by now.
TEST_F(FileServerListTest, ScansThePrimaryServer) {
    sim::Network net = BinderyNetwork();
    net.workstation.connections[0].primary = false;
    net.workstation.connections[1].primary = true;
    Write(net);
    Start();
    EXPECT_EQ(Names(*nwlib::FileServerList()), (Strings{"OTHER"}));
    Modify([](sim::Network& n) {
        n.FindConnection("FS2")->primary = false;
        n.FindConnection("FS3")->primary = true;
        return true;
    });
    EXPECT_EQ(Names(*nwlib::FileServerList()), (Strings{"OTHER"}));
}

TEST_F(FileServerListTest, LongestNameComesWhole) {
    const std::string name(47, 'B');
    sim::Network net = sim::MakeNetwork(1, 1);
    net.FindServer("FS1")->bindery = {{name, 0x77}, {"NEXT", 0x78}};
    Write(net);
    Start();
    EXPECT_EQ(Names(*nwlib::FileServerList()), (Strings{name, "NEXT"}));
}

TEST_F(FileServerListTest, EmptyOrStoppedScans) {
    struct Case {
        const char* name;
        Strings missing;
        std::vector<sim::Fault> faults;
        bool noPrimary;
        bool emptyBindery;
        Strings expected;
    };
    const std::vector<Case> cases = {
        {"empty_bindery", {}, {}, false, true, {}},
        {"no_primary", {}, {}, true, false, {}},
        {"no_scan_call", {"NWScanObject"}, {}, false, false, {}},
        // The first nonzero code ends the scan: it is not tried again, although
        // the next call would succeed.
        {"first_call_fails_once", {}, {{"NWScanObject", "FS1", nw::NWE_REQUESTER_FAILURE, 1}}, false, false, {}},
        {"scan_always_fails", {}, {{"NWScanObject", "", nw::NO_SUCH_OBJECT, -1}}, false, false, {}},
        {"fault_on_another_server", {}, {{"NWScanObject", "FS2", nw::NWE_REQUESTER_FAILURE, -1}}, false, false,
         {"ZED", "ALPHA", "MID", "FS1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Network net = BinderyNetwork();
        net.client.missing = c.missing;
        net.client.faults = c.faults;
        if (c.noPrimary)
            for (auto& conn : net.workstation.connections) conn.primary = false;
        if (c.emptyBindery) net.FindServer("FS1")->bindery.clear();
        Write(net);
        Start();
        EXPECT_EQ(Names(*nwlib::FileServerList()), c.expected);
        Stop();
    }
}

// A server taken off the network still stands in the bindery, and is listed.
TEST_F(FileServerListTest, ListsServersThatAreNotOnTheNetwork) {
    sim::Network net = sim::MakeNetwork(2, 1);
    net.FindServer("FS1")->bindery = {{"FS1", 0x11}, {"GONE", 0x33}, {"FS2", 0x22}};
    Write(net);
    Start();
    EXPECT_EQ(Names(*nwlib::FileServerList()), (Strings{"FS1", "GONE", "FS2"}));
}

} // namespace
} // namespace nwtest
