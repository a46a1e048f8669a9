#pragma once
// Fixture networks the benchmarks share.

#include "platform/netware/nwsim.h"

#include <string>

namespace vbench {

// N servers FS1..FSn, each with one licensed NDS connection, FS1 primary (the
// alphabetically first, so a bottom-up search for the primary looks up every
// listed server); no binderies, so the network file grows with N alone. The
// user is console operator everywhere.
inline nw::sim::Network ConnectedNetwork(int n) {
    nw::sim::Network net;
    net.workstation.identity = {"CN=admin.O=TEST", "TEST_TREE"};
    for (int i = 1; i <= n; ++i) {
        nw::sim::Server s;
        s.name = "FS" + std::to_string(i);
        s.objectId = 0x01000000u + static_cast<nw::nuint32>(i);
        s.version = {6, 5, 0};
        s.tree = "TEST_TREE";
        s.dsVersion = 10552;
        s.operators = {"CN=admin.O=TEST"};
        net.servers.push_back(s);
        nw::sim::Connection c;
        c.handle = 0x1000u + static_cast<nw::nuint32>(i);
        c.connRef = 0xA000u + static_cast<nw::nuint32>(i);
        c.server = s.name;
        c.connNumber = static_cast<nw::NWCONN_NUM>(i);
        c.user = "CN=admin.O=TEST";
        c.authState = nw::NWCC_AUTHENT_STATE_NDS;
        c.primary = i == 1;
        net.workstation.connections.push_back(c);
    }
    return net;
}

} // namespace vbench
