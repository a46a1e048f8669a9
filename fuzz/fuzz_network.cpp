// The simulated network's files: network.json and a server's state file
// (state/SERVER.json). The input is split at its first zero byte: what comes
// before is read as network.json, what follows as the state file of the
// network's first server. Neither may crash the reader; a network that was
// read writes out as a file that reads back as the same network and writes
// out the same bytes again, and so does a module list. On a network that was
// read, the connection bookkeeping the client calls do under the lock
// (attach, NDS authentication, detach) keeps the network consistent and never
// hands out a handle or reference again.

#include "platform/netware/Store.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace nw;
using namespace nw::sim;
using namespace nw::sim::detail;

[[noreturn]] void fail(const char* what, const std::string& detail = "") {
    std::fprintf(stderr, "%s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

// The file a network writes reads back as that network, and writing is stable.
void checkRoundTrip(const Network& net) {
    const std::string problem = Validate(net);
    if (!problem.empty()) fail("a network that was read is not consistent", problem);
    const QByteArray written = SerializeNetwork(net);
    Network again;
    std::string error;
    if (!ParseNetwork(written, again, error)) fail("written network.json does not read back", error);
    if (!(again == net)) fail("written network.json reads back as another network");
    if (SerializeNetwork(again) != written) fail("writing network.json is not stable");
}

void checkModules(const std::vector<Module>& modules) {
    const QByteArray written = SerializeModules(modules);
    std::vector<Module> again;
    std::string error;
    if (!ParseModules(written, again, error)) fail("written state file does not read back", error);
    if (again != modules) fail("written state file reads back as another module list");
    if (SerializeModules(again) != written) fail("writing the state file is not stable");
}

// A name is found by itself without regard to case; the lists of paths split
// into parts that hold no separator and are never "." or "..".
void checkNames(const Network& net) {
    for (const auto& s : net.servers) {
        if (net.FindServer(Upper(s.name)) != &s) fail("a server is not found by its name in upper case", s.name);
        if (!WildMatch("*", s.name.c_str())) fail("\"*\" does not match a server name", s.name);
        if (s.name.find_first_of("*?") == std::string::npos && std::strlen(s.name.c_str()) == s.name.size() &&
            !WildMatch(s.name.c_str(), Upper(s.name).c_str()))
            fail("a server name does not match itself in upper case", s.name);
        std::vector<std::string> paths = s.searchPath;
        for (const auto& m : s.modules) paths.push_back(m.path);
        for (const auto& p : paths) {
            const auto colon = p.find(':');
            std::vector<std::string> parts;
            if (!SplitVolumePath(colon == std::string::npos ? p : p.substr(colon + 1), parts)) continue;
            for (const auto& part : parts)
                if (part.empty() || part == "." || part == ".." || part.find_first_of("\\/") != std::string::npos)
                    fail("a path splits into a bad part", p);
        }
    }
    for (const auto& c : net.workstation.connections)
        if (net.FindConnection(c.server) != &c) fail("a connection is not found by its server", c.server);
}

// What an attach, an authentication and a detach do to the network in memory.
void checkBookkeeping(const Network& read) {
    for (const auto& s : read.servers) {
        if (read.FindConnection(s.name)) continue;
        Network net = read;
        std::vector<NWCONN_HANDLE> handles;
        std::vector<NWCCConnRef> refs;
        for (const auto& c : net.workstation.connections) {
            handles.push_back(c.handle);
            refs.push_back(c.connRef);
        }
        const bool hadPrimary = net.Primary() != nullptr;
        const NWCONN_HANDLE nextHandle = net.workstation.nextHandle;
        const NWCCConnRef nextRef = net.workstation.nextConnRef;

        const Connection added = AddConnection(net, *net.FindServer(s.name));
        // A network the change leaves inconsistent is refused, never written;
        // a new connection that passes must be new in every respect.
        if (!Validate(net).empty()) continue;
        if (added.handle < nextHandle || added.connRef < nextRef) fail("a new connection went below the counters");
        for (const auto h : handles)
            if (added.handle <= h) fail("a new handle is not above every handle in use");
        for (const auto r : refs)
            if (added.connRef <= r) fail("a new reference is not above every reference in use");
        if (added.primary == hadPrimary) fail("a new connection's primary mark is wrong");
        if (added.licenseState != NWCC_NOT_LICENSED || added.authState != NWCC_AUTHENT_STATE_NONE)
            fail("a new connection is not merely attached");

        Connection* live = net.FindHandle(added.handle);
        if (!live) fail("a new connection is not found by its handle");
        const NWDSCCODE auth = AuthenticateWithIdentity(net, *live);
        if (auth == 0) {
            live = net.FindHandle(added.handle);
            if (live->authState != NWCC_AUTHENT_STATE_NDS || live->licenseState != NWCC_LICENSED ||
                live->user != net.workstation.identity.user)
                fail("an authenticated connection does not carry the identity");
        } else if (auth != ERR_NOT_LOGGED_IN && auth != ERR_FAILED_AUTHENTICATION) {
            fail("authentication gave an unexpected code", std::to_string(auth));
        }
        const std::string problem = Validate(net);
        if (!problem.empty()) fail("authentication left the network inconsistent", problem);
        checkRoundTrip(net);

        // Detach, attach again: the second connection gets a handle and a
        // reference above the first one's.
        RemoveConnection(net, added.handle);
        if (net.FindHandle(added.handle)) fail("a detached connection is still there");
        const Connection second = AddConnection(net, *net.FindServer(s.name));
        if (!Validate(net).empty()) continue;
        if (second.handle <= added.handle || second.connRef <= added.connRef)
            fail("a handle or reference was handed out again after a detach");
        return; // one server is enough per input
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    const void* zero = std::memchr(data, 0, size);
    const std::size_t split = zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - data) : size;
    const QByteArray networkJson(bytes, static_cast<qsizetype>(split));
    const bool haveState = zero != nullptr;
    const QByteArray stateJson = haveState ? QByteArray(bytes + split + 1, static_cast<qsizetype>(size - split - 1))
                                           : QByteArray();

    std::vector<Module> modules;
    std::string error;
    const bool modulesRead = haveState && ParseModules(stateJson, modules, error);
    if (modulesRead) checkModules(modules);

    Network net;
    if (!ParseNetwork(networkJson, net, error)) return 0;
    checkRoundTrip(net);
    checkNames(net);
    checkBookkeeping(net);

    // The server's modules as its state file has them: the network the store
    // then holds is still one that writes and reads back.
    if (modulesRead && !net.servers.empty()) {
        net.servers.front().modules = modules;
        checkRoundTrip(net);
    }
    return 0;
}
