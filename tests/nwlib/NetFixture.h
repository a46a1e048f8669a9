#pragma once
// A test of the NetWare operations: its own private locations, its own small
// network written into them, and its own NetWare component over that network,
// created when the test says so (after it has shaped the network).

#include "netware/SimPrinters.h"
#include "platform/netware/nwsim.h"
#include "platform/nwlib/NWLib.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nwtest {

namespace sim = nw::sim;

class NetTest : public ::testing::Test {
protected:
    vtest::TempEnv env;
    std::unique_ptr<nwlib::TNWBase> base;

    ~NetTest() override {
        base.reset();
        sim::ResetClient();
    }

    std::string dir() const { return env.networkDir(); }

    // Writes `net` as this test's network.
    void Write(const sim::Network& net) {
        std::string error;
        ASSERT_TRUE(sim::WriteNetwork(dir(), net, &error)) << error;
    }
    // Creates the component, as a fresh process of the program would.
    void Start() {
        sim::ResetClient();
        base = std::make_unique<nwlib::TNWBase>();
    }
    void Stop() { base.reset(); }

    sim::Network Read() const {
        std::string error;
        auto net = sim::ReadNetwork(dir(), &error);
        EXPECT_TRUE(net.has_value()) << error;
        return net ? *net : sim::Network{};
    }
    void Modify(const std::function<bool(sim::Network&)>& change) {
        std::string error;
        ASSERT_TRUE(sim::ModifyNetwork(dir(), change, &error)) << error;
    }
    void Missing(const std::vector<std::string>& calls) {
        for (const auto& call : calls) {
            std::string error;
            ASSERT_TRUE(sim::AddMissingCall(dir(), call, &error)) << error;
        }
    }
    void Fault(const std::string& call, const std::string& server, std::int64_t code, int count = -1) {
        std::string error;
        ASSERT_TRUE(sim::AddFault(dir(), sim::Fault{call, server, code, count}, &error)) << error;
    }
    // The handle the network gives the workstation's connection to `server`.
    nw::NWCONN_HANDLE HandleOf(const std::string& server) const {
        const sim::Network net = Read();
        const sim::Connection* c = net.FindConnection(server);
        return c ? c->handle : 0;
    }
    std::vector<std::string> ConsoleTexts(const std::string& server) const {
        std::vector<std::string> texts;
        for (const auto& line : sim::ConsoleLog(dir(), server)) texts.push_back(line.text);
        return texts;
    }
    std::vector<std::string> ModuleNames(const std::string& server) const {
        std::vector<std::string> names;
        const sim::Network net = Read();
        if (const sim::Server* s = net.FindServer(server))
            for (const auto& m : s->modules) names.push_back(m.name);
        return names;
    }
};

inline std::vector<std::string> Names(const vcl::TStringList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list.Strings(i));
    return out;
}

inline std::vector<std::int32_t> Values(const vcl::TStringList& list) {
    std::vector<std::int32_t> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list.Objects(i));
    return out;
}

// A server with only what the operations under test look at.
inline sim::Server PlainServer(const std::string& name, nw::nuint32 objectId) {
    sim::Server s;
    s.name = name;
    s.objectId = objectId;
    s.version = {6, 5, 0};
    s.tree = "TEST_TREE";
    s.dsVersion = 10552;
    s.volumes = {"SYS"};
    s.operators = {"CN=admin.O=TEST"};
    return s;
}

} // namespace nwtest
