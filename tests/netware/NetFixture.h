#pragma once
// A private network directory per test, with helpers to write a fixture
// network, read back what the client left, and run work in a second process.

#include "SimPrinters.h"

#include "platform/netware/nwcalls.h"
#include "platform/netware/nwsim.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace nettest {

class NetFixture : public ::testing::Test {
protected:
    vtest::TempEnv env;
    std::string dir = env.networkDir();

    void SetUp() override { nw::sim::ResetClient(); }
    void TearDown() override { nw::sim::ResetClient(); }

    // Writes `net` as the network and initialises the client on it.
    void Use(const nw::sim::Network& net) {
        std::string error;
        ASSERT_TRUE(nw::sim::WriteNetwork(dir, net, &error)) << error;
        ASSERT_EQ(nw::NWCallsInit(nullptr, nullptr), nw::SUCCESSFUL) << nw::sim::ClientError();
    }

    nw::sim::Network Now() const {
        std::string error;
        const auto net = nw::sim::ReadNetwork(dir, &error);
        EXPECT_TRUE(net.has_value()) << error;
        return net ? *net : nw::sim::Network{};
    }

    nw::NWCONN_HANDLE HandleOf(const std::string& server) const {
        const auto net = Now();
        const auto* c = net.FindConnection(server);
        return c ? c->handle : 0;
    }
};

// Runs `work` in a forked child; gives back what it returned, or "child failed".
inline std::string InChild(const std::function<std::string()>& work) {
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        nw::sim::ResetClient(); // a new process: nothing of the parent's client state
        const std::string out = work();
        if (::write(fds[1], out.data(), out.size()) < 0) ::_exit(3);
        ::close(fds[1]);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
    return out;
}

} // namespace nettest
