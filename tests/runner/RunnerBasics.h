#pragma once
// What the runner tests share with and without the windows: the fixture
// network most of them use, and the lines of a run's log read past their time
// stamps.

#include "platform/netware/nwsim.h"
#include "platform/vcl/LocaleFormats.h"

#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <string>
#include <vector>

namespace vtest {

// The fixture network most runner tests use: FS1..FS3 (FS1 primary), all
// connected and NDS-authenticated, and OLD, a bindery-only server outside the
// tree with a bindery connection, which no NDS authentication can reach.
inline nw::sim::Network RunnerNetwork() {
    nw::sim::Network net = nw::sim::MakeNetwork(3, 3);
    nw::sim::Server old;
    old.name = "OLD";
    old.objectId = 0x02000022;
    old.version = {3, 12, 0};
    old.volumes = {"SYS"};
    old.operators = {"SUPERVISOR", "CN=admin.O=TEST"};
    old.bindery = {{"OLD", 0x02000022}};
    net.servers.push_back(old);
    nw::sim::Connection c;
    c.handle = 0x7001;
    c.connRef = 0x7A01;
    c.server = "OLD";
    c.connNumber = 2;
    c.user = "SUPERVISOR";
    c.userId = 0x01000001;
    c.authState = nw::NWCC_AUTHENT_STATE_BIND;
    net.workstation.connections.push_back(c);
    return net;
}

// The lines of a log, each checked to begin with a time of day between
// `from` and `to` in the long time format and a blank; what follows that
// blank.
inline std::vector<std::string> StampedRests(const std::vector<std::string>& lines, std::time_t from, std::time_t to) {
    std::set<std::string> times;
    for (std::time_t t = from; t <= to; ++t) {
        std::tm local{};
        localtime_r(&t, &local);
        times.insert(vcl::FormatLongTime(local));
    }
    std::vector<std::string> rests;
    for (const std::string& line : lines) {
        bool stamped = false;
        for (const std::string& t : times)
            if (line.size() > t.size() && line.compare(0, t.size(), t) == 0 && line[t.size()] == ' ') {
                rests.push_back(line.substr(t.size() + 1));
                stamped = true;
                break;
            }
        if (!stamped) {
            ADD_FAILURE() << "not stamped with the time of the run: " << line;
            rests.push_back(line);
        }
    }
    return rests;
}

} // namespace vtest
