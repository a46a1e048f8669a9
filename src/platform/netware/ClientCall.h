#pragma once
// What every client call of nwcalls.h shares, whichever client library it
// belongs to: this process's part of the client, the network as the call sees
// it, and the opening every call makes. Not part of the library's interface.
//
// State that belongs to the network (connections, modules, the console) lives
// in the network directory and is changed under its lock; what belongs to this
// process alone (NDS contexts, the Unicode tables) lives in ClientState.

#include "platform/netware/Store.h"
#include "platform/netware/nwcalls.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace nw::client {

using sim::Connection;
using sim::Network;
using sim::Server;
using sim::detail::Store;

// What this process holds of the client.
struct ClientState {
    std::mutex mutex;
    std::string dir;
    std::unique_ptr<Store> store;
    std::string layoutError;
    std::map<NWDSContextHandle, std::string> contexts; // handle -> name context
    NWDSContextHandle nextContext = 1;
    bool unicodeLoaded = false;
    // Where the calls are written down while a test watches them (RecordClientCalls).
    std::vector<std::string>* recorded = nullptr;
    // The network as this call saw it first: one look at the files per call.
    const Network* snapshot = nullptr;
    bool haveSnapshot = false;
    // Look-ups over the snapshot, built once per parsed network: a refresh of
    // a list of N servers makes N scan steps and N look-ups by name, which
    // must not each walk (or sort) the whole network.
    struct Index {
        const Network* net = nullptr;
        std::uint64_t generation = 0;
        std::unordered_map<NWCONN_HANDLE, const Connection*> byHandle;
        std::unordered_map<NWCCConnRef, const Connection*> byRef;
        std::unordered_map<std::string, const Connection*> byServer; // upper-case server name
        std::unordered_map<std::string, const Server*> servers;      // upper-case name
        std::vector<const Connection*> scan;                          // ascending reference
        const Connection* primary = nullptr;
    } index;
};

ClientState& state();

// Opens the network directory `dir` for the client (a different one forgets
// the process's contexts and tables).
void openDirectory(ClientState& s, const std::string& dir);
Store& store(ClientState& s);
// The network as this call sees it; nullptr when it cannot be read.
const Network* net(ClientState& s);
// A change under the lock; whatever it wrote, the next look reads the files.
std::int64_t modifyNet(ClientState& s, const Store::Change& change, std::int64_t failCode);

// Look-ups that use the index when `n` is the call's snapshot.
const ClientState::Index* indexOf(const Network& n);
const Server* findServer(const Network& n, const std::string& name);
const Connection* findConnection(const Network& n, const std::string& server);
const Connection* primaryOf(const Network& n);
const Connection* byHandle(const Network& n, NWCONN_HANDLE h);
const Connection* byRef(const Network& n, NWCCConnRef r);
std::string serverOf(const Connection* c);
// Every connection, in ascending reference.
std::vector<const Connection*> scanOrder(const Network& n);

// Copies `text` into `dst` of `size` bytes, cut to fit and always terminated.
void putText(char* dst, std::size_t size, const std::string& text);

bool offered(ClientState& s, const char* call);
// The server a call concerns, found in the network as the call sees it ("" for none).
using ServerOf = std::function<std::string(const Network&)>;
// Offered, network readable, no fault fired for `call` on the server it
// concerns: SUCCESSFUL with `n` set, else the completion code to give.
NWCCODE gate(ClientState& s, const char* call, const ServerOf& serverOf, const Network*& n);

// Holds the client for the length of one client call (or of a look at the
// client's state); the call's look at the network is taken afresh within it.
class CallScope {
public:
    explicit CallScope(ClientState& s) : FState(s), FGuard(s.mutex) { s.haveSnapshot = false; }
    ~CallScope() { FState.haveSnapshot = false; }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    ClientState& FState;
    std::lock_guard<std::mutex> FGuard;
};

// One client call from its opening to its return; it holds the client for
// its length. Made with the call's own name (`Call call(__func__)`), which is
// what the client description lists as missing and what faults name.
//
// The opening: offered() first, as the installed client would refuse a call
// it lacks before looking at its arguments; then the call's own argument
// checks; then one of the open() forms, which gives SUCCESSFUL with `n` (and,
// for a connection's call, `c`) set, or the code the call returns.
class Call {
public:
    explicit Call(const char* name) : s(state()), FScope(s), FName(name) {
        if (s.recorded) s.recorded->emplace_back(name);
    }

    bool offered() { return client::offered(s, FName); }

    // A call that concerns no server.
    NWCCODE open();
    // A call that concerns the server `serverOf` finds in the network.
    NWCCODE openFor(const ServerOf& serverOf) { return gate(s, FName, serverOf, n); }
    // A call on the connection `h`: INVALID_CONNECTION when there is none.
    NWCCODE openOn(NWCONN_HANDLE h);
    // A call that asks for the primary connection: NO_CONNECTION_TO_SERVER
    // when there is none.
    NWCCODE openOnPrimary();

    ClientState& s;
    const Network* n = nullptr;
    const Connection* c = nullptr;

private:
    CallScope FScope;
    const char* FName;
};

// The calls that give one number of the primary connection (its handle, its
// reference): 0 in `out` unless there is one.
NWCCODE primaryNumber(const char* call, nuint32* out, nuint32 Connection::*number);

} // namespace nw::client
