// The client's machinery that every call shares: which calls the client's
// libraries offer, this process's part of the client, the network as one call
// sees it, injected faults, and the opening of a call (see ClientCall.h). The
// calls themselves are in one file per family of the client's libraries.

#include "platform/netware/ClientCall.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace nw {

using namespace sim;
using namespace sim::detail;

namespace {

// Ties a call's name to the client library it belongs to. LibraryOf searches these rows, and
// offered then asks whether that library is among the loaded ones.
struct CallEntry {
    const char* name;
    const char* library;
};

// A call without a row here counts as unavailable: LibraryOf returns an empty string, offered
// answers false, and gate returns NWE_FUNCTION_NOT_AVAILABLE. A new call therefore needs its row
// before it can be opened. Call names are compared exactly, case included.
const CallEntry kCalls[] = {
    {"NWCallsInit", "CALWIN32"},
    {"NWGetPrimaryConnectionID", "CALWIN32"},
    {"NWGetConnectionList", "CALWIN32"},
    {"NWGetFileServerName", "CALWIN32"},
    {"NWGetConnectionHandle", "CALWIN32"},
    {"NWGetConnectionNumber", "CALWIN32"},
    {"NWGetConnectionInformation", "CALWIN32"},
    {"NWGetConnectionStatus", "CALWIN32"},
    {"NWDetachFromFileServer", "CALWIN32"},
    {"NWGetNetworkSerialNumber", "CALWIN32"},
    {"NWLongSwap", "CALWIN32"},
    {"NWScanObject", "CALWIN32"},
    {"NWParseNetWarePath", "CALWIN32"},
    {"NWSMLoadNLM", "CALWIN32"},
    {"NWSMUnloadNLM", "CALWIN32"},
    {"NWSMExecuteNCFFile", "CALWIN32"},
    {"NWCCGetPrimConnRef", "CLXWIN32"},
    {"NWCCOpenConnByRef", "CLXWIN32"},
    {"NWCCScanConnRefs", "CLXWIN32"},
    {"NWCCGetAllConnRefInfo", "CLXWIN32"},
    {"NWCCOpenConnByName", "CLXWIN32"},
    {"NWCCGetConnInfo", "CLXWIN32"},
    {"NWCCGetAllConnInfo", "CLXWIN32"},
    {"NWDSCreateContext", "NETWIN32"},
    {"NWDSFreeContext", "NETWIN32"},
    {"NWDSSetNameContext", "NETWIN32"},
    {"NWDSAuthenticateConn", "NETWIN32"},
    {"NWDSGetDSVerInfo", "NETWIN32"},
    {"NWLlocaleconv", "LOCWIN32"},
    {"NWInitUnicodeTables", "LOCWIN32"},
    {"NWFreeUnicodeTables", "LOCWIN32"},
};

} // namespace

namespace client {

ClientState& state() {
    static ClientState s;
    return s;
}

namespace {

// Drops what the process built up on one network. The store, the directory and the context counter
// stay, so a caller that wants those reset does it itself, as ResetClient does.
void forgetProcessState(ClientState& s) {
    s.contexts.clear();
    s.unicodeLoaded = false;
}

} // namespace

// The comparison with the old directory has to come before s.dir is assigned. Opening the same
// directory again keeps the store and the contexts; either way the snapshot is marked as not
// taken, so the next net() asks the store again.
void openDirectory(ClientState& s, const std::string& dir) {
    if (!s.dir.empty() && s.dir != dir) forgetProcessState(s); // another network: a fresh start
    s.layoutError.clear();
    EnsureLaidOut(dir, &s.layoutError);
    if (!s.store || s.dir != dir) s.store = std::make_unique<Store>(dir);
    s.dir = dir;
    s.haveSnapshot = false;
}

Store& store(ClientState& s) {
    if (!s.store) openDirectory(s, NetworkDirectory());
    return *s.store;
}

namespace {

// The index holds pointers into `n`, not copies, so it holds only while that network's contents
// stay in place; address and generation are recorded so that indexOf can tell. Zero handles and
// references are left out, which makes a lookup of 0 find nothing.
void buildIndex(ClientState::Index& ix, const Network& n, std::uint64_t generation) {
    ix = {};
    ix.net = &n;
    ix.generation = generation;
    for (const auto& srv : n.servers) ix.servers.emplace(Upper(srv.name), &srv); // the first of a name wins
    for (const auto& c : n.workstation.connections) {
        if (c.handle != 0) ix.byHandle.emplace(c.handle, &c);
        if (c.connRef != 0) ix.byRef.emplace(c.connRef, &c);
        // Like the server names above, the first connection to a server wins, because emplace does
        // not overwrite an existing key.
        ix.byServer.emplace(Upper(c.server), &c);
        if (c.primary && !ix.primary) ix.primary = &c;
        ix.scan.push_back(&c);
    }
    // Stable, so connections with equal references keep their order in the workstation's list:
    // references 3, 1, 3 become 1, the first 3, the second 3.
    std::stable_sort(ix.scan.begin(), ix.scan.end(),
                     [](const Connection* a, const Connection* b) { return a->connRef < b->connRef; });
}

} // namespace

// Asks the store once and then returns the same snapshot until haveSnapshot is cleared. A null
// result is remembered too, so a network that cannot be read is not tried again before then. The
// index is rebuilt only when the address or the generation has changed.
const Network* net(ClientState& s) {
    if (!s.haveSnapshot) {
        s.snapshot = store(s).networkFor({});
        s.haveSnapshot = true;
        if (s.snapshot && (s.index.net != s.snapshot || s.index.generation != store(s).generation()))
            buildIndex(s.index, *s.snapshot, store(s).generation());
    }
    return s.snapshot;
}

// The index when `n` is the snapshot it was built for, else nullptr (a copy
// being edited under the lock is searched plainly).
const ClientState::Index* indexOf(const Network& n) {
    const ClientState& s = state();
    // The store may have parsed the files again in place (a change made under
    // the lock re-reads them), leaving the same address with new contents: the
    // generation tells.
    const bool current = s.store && s.index.generation == s.store->generation();
    return (current && s.haveSnapshot && s.snapshot == &n && s.index.net == &n) ? &s.index : nullptr;
}

const Server* findServer(const Network& n, const std::string& name) {
    if (const auto* ix = indexOf(n)) {
        const auto it = ix->servers.find(Upper(name));
        return it == ix->servers.end() ? nullptr : it->second;
    }
    return n.FindServer(name);
}

const Connection* findConnection(const Network& n, const std::string& server) {
    if (const auto* ix = indexOf(n)) {
        const auto it = ix->byServer.find(Upper(server));
        return it == ix->byServer.end() ? nullptr : it->second;
    }
    return n.FindConnection(server);
}

const Connection* primaryOf(const Network& n) {
    if (const auto* ix = indexOf(n)) return ix->primary;
    return n.Primary();
}

// A change under the lock; whatever it wrote, the next look reads the files.
std::int64_t modifyNet(ClientState& s, const Store::Change& change, std::int64_t failCode) {
    // The snapshot is given up even when the change fails. Pointers obtained from net() before
    // this call may be out of date afterwards, so callers fetch the network again.
    const std::int64_t code = store(s).modify({}, false, change, failCode);
    s.haveSnapshot = false;
    return code;
}

namespace {

// Falls back to a default Client when there is no network, so availability can still be answered;
// gate reports the unreadable network separately, after that check.
const Client& clientOf(ClientState& s) {
    static const Client defaults;
    const Network* n = net(s);
    return n ? n->client : defaults;
}

} // namespace

// The call needs a row in kCalls, its library must be in the client's list, and the call itself
// must not be listed as missing. Libraries are compared with SameName, missing calls byte for
// byte.
bool offered(ClientState& s, const char* call) {
    const std::string library = LibraryOf(call);
    if (library.empty()) return false;
    const Client& c = clientOf(s);
    const bool present = std::any_of(c.libraries.begin(), c.libraries.end(),
                                     [&](const std::string& l) { return SameName(l, library); });
    return present && std::find(c.missing.begin(), c.missing.end(), call) == c.missing.end();
}

namespace {

// A fault without a server fits the call on whichever server it runs. One that names a server does
// not fit a call that has none, for which `server` is empty.
bool faultMatches(const Fault& f, const char* call, const std::string& server) {
    return f.call == call && (f.server.empty() || (!server.empty() && SameName(f.server, server)));
}

// The code of an injected fault for this call, if one fires. A fault with a
// count is used up under the lock, so that two processes never both take the
// last one.
std::optional<std::int64_t> takeFault(ClientState& s, const char* call, const std::string& server) {
    const Network* n = net(s);
    if (!n) return std::nullopt;
    const auto& faults = n->client.faults;
    const auto it = std::find_if(faults.begin(), faults.end(), [&](const Fault& f) { return faultMatches(f, call, server); });
    if (it == faults.end()) return std::nullopt;
    // A negative count never runs out, so nothing has to be written and the lock is not needed.
    if (it->count < 0) return it->code;
    std::optional<std::int64_t> code;
    // The fault is searched for again under the lock, as another process may have used it up since
    // the look above. In that case `code` stays empty and the call goes on as if there had been no
    // fault.
    const std::int64_t r = modifyNet(
        s, [&](Network& net, Store::Pending& p) -> std::int64_t {
            auto& list = net.client.faults;
            for (auto f = list.begin(); f != list.end(); ++f) {
                if (!faultMatches(*f, call, server)) continue;
                // The code is read before the erase, which invalidates `f`; the break then leaves
                // the loop before the iterator is used again. A count of 2 becomes 1 and the fault
                // stays, a count of 1 becomes 0 and it is removed.
                code = f->code;
                if (f->count > 0 && --f->count == 0) list.erase(f);
                p.dirty = true;
                break;
            }
            return 0;
        },
        NWE_REQUESTER_FAILURE);
    // A fault whose use could not be recorded does not fire with its own code, even if the change
    // had already set it.
    if (r != 0) return NWE_REQUESTER_FAILURE;
    return code;
}

} // namespace

const Connection* byHandle(const Network& n, NWCONN_HANDLE h) {
    if (const auto* ix = indexOf(n)) {
        const auto it = ix->byHandle.find(h);
        return it == ix->byHandle.end() ? nullptr : it->second;
    }
    // Connections may carry handle 0, so without this test the plain search could return one of
    // them, unlike the index.
    if (h == 0) return nullptr;
    for (const auto& c : n.workstation.connections)
        if (c.handle == h) return &c;
    return nullptr;
}

const Connection* byRef(const Network& n, NWCCConnRef r) {
    if (r == 0) return nullptr;
    if (const auto* ix = indexOf(n)) {
        const auto it = ix->byRef.find(r);
        return it == ix->byRef.end() ? nullptr : it->second;
    }
    for (const auto& c : n.workstation.connections)
        if (c.connRef == r) return &c;
    return nullptr;
}

std::string serverOf(const Connection* c) { return c ? c->server : std::string(); }

// The order decides which code wins: availability, then a readable network, then an injected
// fault. The server's name is taken from the network before the fault is used up. `n` is for use
// only after SUCCESSFUL, since on other codes it may be null or older than the last change.
NWCCODE gate(ClientState& s, const char* call, const ServerOf& serverOf, const Network*& n) {
    n = nullptr;
    if (!offered(s, call)) return NWE_FUNCTION_NOT_AVAILABLE;
    n = net(s);
    if (!n) return NWE_REQUESTER_FAILURE;
    if (const auto code = takeFault(s, call, serverOf(*n))) return static_cast<NWCCODE>(*code);
    n = net(s); // taking a fault may have re-read the network
    return n ? SUCCESSFUL : NWE_REQUESTER_FAILURE;
}

NWCCODE Call::open() {
    return gate(s, FName, [](const Network&) { return std::string(); }, n);
}

// An injected fault comes before the check of the handle, so a fault without a server also fires
// for an unknown handle. The connection is looked up anew in the final `n`, because gate may have
// replaced the network.
NWCCODE Call::openOn(NWCONN_HANDLE h) {
    const NWCCODE code = gate(s, FName, [&](const Network& net) { return serverOf(byHandle(net, h)); }, n);
    c = code == SUCCESSFUL ? byHandle(*n, h) : nullptr;
    if (code == SUCCESSFUL && !c) return INVALID_CONNECTION;
    return code;
}

NWCCODE Call::openOnPrimary() {
    const NWCCODE code = gate(s, FName, [](const Network& net) { return serverOf(net.Primary()); }, n);
    if (code != SUCCESSFUL) return code;
    c = primaryOf(*n);
    return c ? SUCCESSFUL : NO_CONNECTION_TO_SERVER;
}

// `number` selects which field of the primary connection is returned. Availability is tested ahead
// of the null check, so an absent call says so even with a null `out`, and a null `out` uses up no
// fault. After that `*out` is 0 on every failure.
NWCCODE primaryNumber(const char* name, nuint32* out, nuint32 Connection::*number) {
    Call call(name);
    if (!call.offered()) return NWE_FUNCTION_NOT_AVAILABLE;
    if (!out) return INVALID_PARAMETER;
    *out = 0;
    if (const NWCCODE code = call.openOnPrimary()) return code;
    *out = call.c->*number;
    return SUCCESSFUL;
}

// `size` is the whole buffer, terminator included: "SERVER" into 4 bytes gives "SER" and the
// terminator. Bytes behind the terminator are left as they were.
void putText(char* dst, std::size_t size, const std::string& text) {
    if (size == 0) return;
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

std::vector<const Connection*> scanOrder(const Network& n) {
    std::vector<const Connection*> list;
    for (const auto& c : n.workstation.connections) list.push_back(&c);
    std::sort(list.begin(), list.end(), [](const Connection* a, const Connection* b) { return a->connRef < b->connRef; });
    return list;
}

} // namespace client

using namespace client;

// ---- nwsim.h: the client's process state -------------------------------------------

namespace sim {

std::string ClientDirectory() {
    ClientState& s = state();
    CallScope scope(s);
    return s.dir;
}

std::string ClientError() {
    ClientState& s = state();
    CallScope scope(s);
    if (!s.store) return "";
    if (net(s)) return "";
    // net() has just tried to read the network, so the store's error belongs to this attempt. A
    // layout error goes first, as the earlier cause.
    return s.layoutError.empty() ? s.store->error() : s.layoutError + "; " + s.store->error();
}

NetworkProblem ClientNetworkProblem() {
    ClientState& s = state();
    CallScope scope(s);
    if (!s.store || net(s)) return {};
    // A copy, so the layout error added to the reason below does not pile up in the store over
    // repeated calls.
    NetworkProblem problem = s.store->problem();
    // A network that could not be laid out says why it is missing.
    if (!s.layoutError.empty()) problem.reason += " (" + s.layoutError + ")";
    return problem;
}

void RecordClientCalls(std::vector<std::string>* calls) {
    ClientState& s = state();
    CallScope scope(s);
    // Only the pointer is kept: the vector must outlive the recording, until another call here
    // replaces it.
    s.recorded = calls;
}

// With the store gone, the next store() asks NetworkDirectory() again. A recording set by
// RecordClientCalls is left in place.
void ResetClient() {
    ClientState& s = state();
    CallScope scope(s);
    forgetProcessState(s);
    s.store.reset();
    s.dir.clear();
    s.nextContext = 1;
}

std::string LibraryOf(const std::string& call) {
    for (const auto& e : kCalls)
        if (call == e.name) return e.library;
    return "";
}

} // namespace sim

// ---- availability -----------------------------------------------------------------

bool CallAvailable(const char* name) {
    if (!name) return false;
    ClientState& s = state();
    CallScope scope(s);
    return offered(s, name);
}

// Looks at the list of libraries alone; a call marked as missing does not make its library count
// as absent.
bool LibraryLoaded(const char* library) {
    if (!library) return false;
    ClientState& s = state();
    CallScope scope(s);
    const Client& c = clientOf(s);
    return std::any_of(c.libraries.begin(), c.libraries.end(), [&](const std::string& l) { return SameName(l, library); });
}

} // namespace nw
