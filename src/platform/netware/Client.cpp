// The client calls of nwcalls.h over the simulated network.
//
// Every call goes the same way: is the call offered by the installed client,
// can the network be read, is a fault injected for it, then the work. State
// that belongs to the network (connections, modules, the console) lives in the
// network directory and is changed under its lock; what belongs to this process
// alone (NDS contexts, the Unicode tables) lives here.

#include "platform/netware/nwcalls.h"
#include "platform/netware/Store.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace nw {

using namespace sim;
using namespace sim::detail;

namespace {

struct CallEntry {
    const char* name;
    const char* library;
};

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

// What this process holds of the client.
struct ClientState {
    std::mutex mutex;
    std::string dir;
    std::unique_ptr<Store> store;
    std::string layoutError;
    std::map<NWDSContextHandle, std::string> contexts; // handle -> name context
    NWDSContextHandle nextContext = 1;
    bool unicodeLoaded = false;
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

ClientState& state() {
    static ClientState s;
    return s;
}

// Held for the length of one client call.
class CallScope {
public:
    explicit CallScope(ClientState& s) : FState(s), FGuard(s.mutex) { s.haveSnapshot = false; }
    ~CallScope() { FState.haveSnapshot = false; }

private:
    ClientState& FState;
    std::lock_guard<std::mutex> FGuard;
};

void forgetProcessState(ClientState& s) {
    s.contexts.clear();
    s.unicodeLoaded = false;
}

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

void buildIndex(ClientState::Index& ix, const Network& n, std::uint64_t generation) {
    ix = {};
    ix.net = &n;
    ix.generation = generation;
    for (const auto& srv : n.servers) ix.servers.emplace(Upper(srv.name), &srv); // the first of a name wins
    for (const auto& c : n.workstation.connections) {
        if (c.handle != 0) ix.byHandle.emplace(c.handle, &c);
        if (c.connRef != 0) ix.byRef.emplace(c.connRef, &c);
        ix.byServer.emplace(Upper(c.server), &c);
        if (c.primary && !ix.primary) ix.primary = &c;
        ix.scan.push_back(&c);
    }
    std::stable_sort(ix.scan.begin(), ix.scan.end(),
                     [](const Connection* a, const Connection* b) { return a->connRef < b->connRef; });
}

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
    const std::int64_t code = store(s).modify({}, false, change, failCode);
    s.haveSnapshot = false;
    return code;
}

const Client& clientOf(ClientState& s) {
    static const Client defaults;
    const Network* n = net(s);
    return n ? n->client : defaults;
}

bool offered(ClientState& s, const char* call) {
    const std::string library = LibraryOf(call);
    if (library.empty()) return false;
    const Client& c = clientOf(s);
    const bool present = std::any_of(c.libraries.begin(), c.libraries.end(),
                                     [&](const std::string& l) { return SameName(l, library); });
    return present && std::find(c.missing.begin(), c.missing.end(), call) == c.missing.end();
}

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
    if (it->count < 0) return it->code;
    std::optional<std::int64_t> code;
    const std::int64_t r = modifyNet(
        s, [&](Network& net, Store::Pending& p) -> std::int64_t {
            auto& list = net.client.faults;
            for (auto f = list.begin(); f != list.end(); ++f) {
                if (!faultMatches(*f, call, server)) continue;
                code = f->code;
                if (f->count > 0 && --f->count == 0) list.erase(f);
                p.dirty = true;
                break;
            }
            return 0;
        },
        NWE_REQUESTER_FAILURE);
    if (r != 0) return NWE_REQUESTER_FAILURE;
    return code;
}

const Connection* byHandle(const Network& n, NWCONN_HANDLE h) {
    if (const auto* ix = indexOf(n)) {
        const auto it = ix->byHandle.find(h);
        return it == ix->byHandle.end() ? nullptr : it->second;
    }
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

// The start every call shares: offered, network readable, no fault fired.
// `server` names the server the call concerns ("" for none), for the faults.
template <typename ServerOf>
NWCCODE gate(ClientState& s, const char* call, ServerOf serverOfNet, const Network*& n) {
    n = nullptr;
    if (!offered(s, call)) return NWE_FUNCTION_NOT_AVAILABLE;
    n = net(s);
    if (!n) return NWE_REQUESTER_FAILURE;
    if (const auto code = takeFault(s, call, serverOfNet(*n))) return static_cast<NWCCODE>(*code);
    n = net(s); // taking a fault may have re-read the network
    return n ? SUCCESSFUL : NWE_REQUESTER_FAILURE;
}

NWCCODE gateNoServer(ClientState& s, const char* call, const Network*& n) {
    return gate(s, call, [](const Network&) { return std::string(); }, n);
}

NWCCODE gateHandle(ClientState& s, const char* call, NWCONN_HANDLE h, const Network*& n, const Connection*& c) {
    const NWCCODE code = gate(s, call, [&](const Network& net) { return serverOf(byHandle(net, h)); }, n);
    c = code == SUCCESSFUL ? byHandle(*n, h) : nullptr;
    if (code == SUCCESSFUL && !c) return INVALID_CONNECTION;
    return code;
}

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

void fillInfo(const Network& n, const Connection& c, NWCCConnInfo& info) {
    std::memset(&info, 0, sizeof info);
    const Server* s = findServer(n, c.server);
    info.authenticationState = c.authState;
    info.broadcastState = 0;
    info.connRef = c.connRef;
    putText(info.treeName, sizeof info.treeName, s ? s->tree : "");
    info.connNum = c.connNumber;
    info.userID = c.userId;
    putText(info.serverName, sizeof info.serverName, s ? s->name : c.server);
    info.NDSVersion = s ? s->dsVersion : 0;
    info.maxPacketSize = s ? s->maxPacketSize : 0;
    info.licenseState = c.licenseState;
    info.distance = s ? s->distance : 0;
    if (s) info.serverVersion = {s->version.major, s->version.minor, s->version.revision};
}

// Licenses the connection when asked to open it licensed.
NWCCODE openWith(ClientState& s, NWCONN_HANDLE handle, nuint32 openState) {
    if (openState != NWCC_OPEN_LICENSED) return SUCCESSFUL;
    const Network* n = net(s);
    const Connection* c = n ? byHandle(*n, handle) : nullptr;
    if (c && c->licenseState == NWCC_LICENSED) return SUCCESSFUL;
    return static_cast<NWCCODE>(modifyNet(
        s, [&](Network& net, Store::Pending& p) -> std::int64_t {
            Connection* live = net.FindHandle(handle);
            if (!live) return INVALID_CONNECTION;
            live->licenseState = NWCC_LICENSED;
            p.dirty = true;
            return 0;
        },
        NWE_REQUESTER_FAILURE));
}

bool validOpenState(nuint32 openState) { return openState == NWCC_OPEN_LICENSED || openState == NWCC_OPEN_UNLICENSED; }

// ---- files on a server ------------------------------------------------------------

std::string volumeFolder(const std::string& dir, const Server& s, const std::string& volume, std::string* canonical) {
    const auto v = std::find_if(s.volumes.begin(), s.volumes.end(), [&](const std::string& n) { return SameName(n, volume); });
    if (v == s.volumes.end()) return "";
    if (canonical) *canonical = *v;
    const std::string serverDir = FindChildNoCase(VolumesRoot(dir), s.name);
    return serverDir.empty() ? "" : FindChildNoCase(serverDir, *v);
}

struct Found {
    std::string path; // "SYS:SYSTEM\TRUX.NLM"
    std::string name; // "TRUX.NLM"
    std::string disk;
};

// A module or NCF file on the server: VOLUME:path, SERVER\VOLUME:path of this
// server, or a name along the search path; `ext` is added to a last part that
// has none.
std::optional<Found> findOnServer(const std::string& dir, const Server& s, const std::string& named, const char* ext) {
    std::vector<std::pair<std::string, std::string>> candidates; // volume, path below it
    const auto colon = named.find(':');
    if (colon != std::string::npos) {
        std::string left = named.substr(0, colon);
        const auto sep = left.find_first_of("\\/");
        if (sep != std::string::npos) {
            if (!SameName(left.substr(0, sep), s.name)) return std::nullopt;
            left = left.substr(sep + 1);
        }
        candidates.emplace_back(left, named.substr(colon + 1));
    } else {
        for (const auto& entry : s.searchPath) {
            const auto c = entry.find(':');
            if (c == std::string::npos) continue;
            candidates.emplace_back(entry.substr(0, c), entry.substr(c + 1) + "\\" + named);
        }
    }
    for (const auto& [volume, below] : candidates) {
        std::vector<std::string> parts;
        if (!SplitVolumePath(below, parts) || parts.empty()) continue;
        if (parts.back().find('.') == std::string::npos) parts.back() += ext;
        if (std::any_of(parts.begin(), parts.end(), [](const std::string& p) { return p.find(':') != std::string::npos; }))
            continue;
        std::string canonical;
        const std::string folder = volumeFolder(dir, s, volume, &canonical);
        if (folder.empty()) continue;
        const std::string disk = ResolveBelow(folder, parts, true);
        if (disk.empty()) continue;
        Found f;
        f.path = canonical + ":";
        for (std::size_t i = 0; i < parts.size(); ++i) f.path += (i ? "\\" : "") + Upper(parts[i]);
        f.name = Upper(parts.back());
        f.disk = disk;
        return f;
    }
    return std::nullopt;
}

std::string trimmed(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    const auto b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// Splits "NAME args" at its first blank.
std::pair<std::string, std::string> splitCommand(const std::string& text) {
    const std::string t = trimmed(text);
    const auto blank = t.find_first_of(" \t");
    if (blank == std::string::npos) return {t, ""};
    return {t.substr(0, blank), trimmed(t.substr(blank + 1))};
}

std::string commonName(const std::string& user) {
    std::string u = user;
    if (!u.empty() && u[0] == '.') u.erase(0, 1);
    if (u.size() > 3 && SameName(u.substr(0, 3), "CN=")) u = u.substr(3);
    return u.substr(0, u.find('.'));
}

bool isOperator(const Server& s, const Connection& c) {
    if (c.authState == NWCC_AUTHENT_STATE_NONE || c.user.empty()) return false;
    const std::string cn = commonName(c.user);
    return std::any_of(s.operators.begin(), s.operators.end(),
                       [&](const std::string& op) { return SameName(op, c.user) || SameName(op, cn); });
}

NWCCODE loadOn(const std::string& dir, Server& s, const std::string& text) {
    const auto [named, args] = splitCommand(text);
    if (named.empty()) return NLM_NOT_FOUND;
    const auto f = findOnServer(dir, s, named, ".NLM");
    if (!f) return NLM_NOT_FOUND;
    if (std::any_of(s.modules.begin(), s.modules.end(), [&](const Module& m) { return SameName(m.name, f->name); }))
        return NLM_ALREADY_LOADED;
    s.modules.push_back({f->name, f->path, args});
    return SUCCESSFUL;
}

NWCCODE unloadOn(Server& s, const std::string& text) {
    const std::string name = Upper(splitCommand(text).first);
    if (name.empty()) return NLM_NOT_LOADED;
    const bool bare = name.find('.') == std::string::npos;
    const auto it = std::find_if(s.modules.begin(), s.modules.end(), [&](const Module& m) {
        return SameName(m.name, name) || (bare && SameName(m.name.substr(0, m.name.find('.')), name));
    });
    if (it == s.modules.end()) return NLM_NOT_LOADED;
    s.modules.erase(it);
    return SUCCESSFUL;
}

using ConsoleWork = std::function<NWCCODE(Server&, const Connection&, Store::Pending&)>;

// A console command on the connection's server: only for an authenticated
// console operator; the work runs under the lock on fresh state and changes
// that server's modules alone.
NWCCODE onConsole(const char* call, NWCONN_HANDLE conn, const char* text, const ConsoleWork& work) {
    ClientState& s = state();
    CallScope scope(s);
    if (!offered(s, call)) return NWE_FUNCTION_NOT_AVAILABLE;
    if (!text) return INVALID_PARAMETER;
    const Network* n = nullptr;
    const Connection* c = nullptr;
    if (const NWCCODE code = gateHandle(s, call, conn, n, c)) return code;
    if (std::strlen(text) > 255) return INVALID_PARAMETER;
    const std::string server = c->server;
    const std::int64_t code = store(s).modifyServer(
        server,
        [&](const Network& net, Server& srv, Store::Pending& p) -> std::int64_t {
            const Connection* live = byHandle(net, conn);
            if (!live) return INVALID_CONNECTION; // detached meanwhile
            if (!isOperator(srv, *live)) return NO_CONSOLE_PRIVILEGES;
            return work(srv, *live, p);
        },
        NWE_REQUESTER_FAILURE);
    s.haveSnapshot = false;
    return static_cast<NWCCODE>(code);
}

ConsoleLine consoleLine(const Connection& c, NWCCODE code, std::string text, std::string ncf = "") {
    return ConsoleLine{NowText(), c.user, code, std::move(text), std::move(ncf)};
}

} // namespace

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
    return s.layoutError.empty() ? s.store->error() : s.layoutError + "; " + s.store->error();
}

NetworkProblem ClientNetworkProblem() {
    ClientState& s = state();
    CallScope scope(s);
    if (!s.store || net(s)) return {};
    NetworkProblem problem = s.store->problem();
    // A network that could not be laid out says why it is missing.
    if (!s.layoutError.empty()) problem.reason += " (" + s.layoutError + ")";
    return problem;
}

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

std::vector<std::string> KnownCalls() {
    std::vector<std::string> list;
    for (const auto& e : kCalls) list.emplace_back(e.name);
    return list;
}

} // namespace sim

// ---- availability -----------------------------------------------------------------

bool CallAvailable(const char* name) {
    if (!name) return false;
    ClientState& s = state();
    CallScope scope(s);
    return offered(s, name);
}

bool LibraryLoaded(const char* library) {
    if (!library) return false;
    ClientState& s = state();
    CallScope scope(s);
    const Client& c = clientOf(s);
    return std::any_of(c.libraries.begin(), c.libraries.end(), [&](const std::string& l) { return SameName(l, library); });
}

// ---- CALWIN32 ------------------------------------------------------------------------

NWCCODE NWCallsInit(void*, void*) {
    ClientState& s = state();
    CallScope scope(s);
    openDirectory(s, NetworkDirectory());
    const Network* n = nullptr;
    if (const NWCCODE code = gateNoServer(s, "NWCallsInit", n)) return code;
    return n->client.callsInit ? SUCCESSFUL : NWE_REQUESTER_FAILURE;
}

NWCCODE NWGetPrimaryConnectionID(NWCONN_HANDLE* conn) {
    ClientState& s = state();
    CallScope scope(s);
    if (!offered(s, "NWGetPrimaryConnectionID")) return NWE_FUNCTION_NOT_AVAILABLE;
    if (!conn) return INVALID_PARAMETER;
    *conn = 0;
    const Network* n = nullptr;
    if (const NWCCODE code = gate(s, "NWGetPrimaryConnectionID", [](const Network& net) { return serverOf(net.Primary()); }, n))
        return code;
    const Connection* p = primaryOf(*n);
    if (!p) return NO_CONNECTION_TO_SERVER;
    *conn = p->handle;
    return SUCCESSFUL;
}

NWCCODE NWGetConnectionList(nuint16 mode, NWCONN_HANDLE* connList, nuint16 connListSize, nuint16* numConns) {
    ClientState& s = state();
    CallScope scope(s);
    if (!offered(s, "NWGetConnectionList")) return NWE_FUNCTION_NOT_AVAILABLE;
    if (!numConns || (!connList && connListSize > 0) || mode != 0) return INVALID_PARAMETER;
    *numConns = 0;
    const Network* n = nullptr;
    if (const NWCCODE code = gateNoServer(s, "NWGetConnectionList", n)) return code;
    nuint16 count = 0;
    for (const Connection* c : scanOrder(*n)) {
        if (count == connListSize) break;
        connList[count++] = c->handle;
    }
    *numConns = count;
    return SUCCESSFUL;
}

NWCCODE NWGetFileServerName(NWCONN_HANDLE conn, char* serverName) {
    ClientState& s = state();
    CallScope scope(s);
    if (!offered(s, "NWGetFileServerName")) return NWE_FUNCTION_NOT_AVAILABLE;
    if (!serverName) return INVALID_PARAMETER;
    serverName[0] = '\0';
    const Network* n = nullptr;
    const Connection* c = nullptr;
    if (const NWCCODE code = gateHandle(s, "NWGetFileServerName", conn, n, c)) return code;
    const Server* srv = findServer(*n, c->server);
    putText(serverName, 48, srv ? srv->name : c->server);
    return SUCCESSFUL;
}

NWCCODE NWGetConnectionHandle(const char* serverName, nuint16, NWCONN_HANDLE* conn, nuint16* reserved2) {
    ClientState& s = state();
    CallScope scope(s);
    if (!offered(s, "NWGetConnectionHandle")) return NWE_FUNCTION_NOT_AVAILABLE;
    if (!serverName || !conn) return INVALID_PARAMETER;
    *conn = 0;
    if (reserved2) *reserved2 = 0;
    const std::string name = serverName;
    const Network* n = nullptr;
    if (const NWCCODE code = gate(s, "NWGetConnectionHandle", [&](const Network&) { return name; }, n)) return code;
    const Connection* c = findConnection(*n, name);
    if (!c) return NO_CONNECTION_TO_SERVER;
    *conn = c->handle;
    return SUCCESSFUL;
}

NWCCODE NWGetConnectionNumber(NWCONN_HANDLE conn, NWCONN_NUM* connNumber) {
    ClientState& s = state();
    CallScope scope(s);
    if (!offered(s, "NWGetConnectionNumber")) return NWE_FUNCTION_NOT_AVAILABLE;
    if (!connNumber) return INVALID_PARAMETER;
    *connNumber = 0;
    const Network* n = nullptr;
    const Connection* c = nullptr;
    if (const NWCCODE code = gateHandle(s, "NWGetConnectionNumber", conn, n, c)) return code;
    *connNumber = c->connNumber;
    return SUCCESSFUL;
}

NWCCODE NWGetConnectionInformation(NWCONN_HANDLE conn, NWCONN_NUM connNumber, char* objName, nuint16* objType,
                                   nuint32* objID, nuint8* loginTime) {
    ClientState& s = state();
    CallScope scope(s);
    if (!offered(s, "NWGetConnectionInformation")) return NWE_FUNCTION_NOT_AVAILABLE;
    if (objName) objName[0] = '\0';
    if (objType) *objType = 0;
    if (objID) *objID = 0;
    if (loginTime) std::memset(loginTime, 0, 7);
    const Network* n = nullptr;
    const Connection* c = nullptr;
    if (const NWCCODE code = gateHandle(s, "NWGetConnectionInformation", conn, n, c)) return code;
    // The server knows the workstation's own station only.
    if (connNumber != c->connNumber) return NO_SUCH_OBJECT;
    if (c->user.empty()) return SUCCESSFUL; // attached, nobody logged in
    if (objName) putText(objName, 48, c->user);
    if (objType) *objType = OT_USER;
    if (objID) *objID = c->userId;
    if (loginTime) {
        const QDateTime t = QDateTime::fromString(QString::fromStdString(c->loginTime), Qt::ISODate);
        if (t.isValid()) {
            const QDate d = t.date();
            const QTime tm = t.time();
            loginTime[0] = static_cast<nuint8>(d.year() % 100);
            loginTime[1] = static_cast<nuint8>(d.month());
            loginTime[2] = static_cast<nuint8>(d.day());
            loginTime[3] = static_cast<nuint8>(tm.hour());
            loginTime[4] = static_cast<nuint8>(tm.minute());
            loginTime[5] = static_cast<nuint8>(tm.second());
            loginTime[6] = static_cast<nuint8>(d.dayOfWeek() % 7); // 0 = Sunday
        }
    }
    return SUCCESSFUL;
}

NWCCODE NWGetConnectionStatus(NWCONN_HANDLE conn, CONNECT_INFO* info, nuint16 infoLen) {
    ClientState& s = state();
    CallScope scope(s);
    if (!offered(s, "NWGetConnectionStatus")) return NWE_FUNCTION_NOT_AVAILABLE;
    if (!info) return INVALID_PARAMETER;
    if (infoLen < sizeof(CONNECT_INFO)) return BUFFER_TOO_SMALL;
    std::memset(info, 0, sizeof *info);
    const Network* n = nullptr;
    const Connection* c = nullptr;
    if (const NWCCODE code = gateHandle(s, "NWGetConnectionStatus", conn, n, c)) return code;
    info->connNumber = c->connNumber;
    const Server* srv = findServer(*n, c->server);
    putText(info->serverName, sizeof info->serverName, srv ? srv->name : c->server);
    return SUCCESSFUL;
}

NWCCODE NWDetachFromFileServer(NWCONN_HANDLE conn) {
    ClientState& s = state();
    CallScope scope(s);
    const Network* n = nullptr;
    const Connection* c = nullptr;
    if (const NWCCODE code = gateHandle(s, "NWDetachFromFileServer", conn, n, c)) return code;
    return static_cast<NWCCODE>(modifyNet(
        s, [&](Network& net, Store::Pending& p) -> std::int64_t {
            if (!net.FindHandle(conn)) return INVALID_CONNECTION;
            RemoveConnection(net, conn);
            p.dirty = true;
            return 0;
        },
        NWE_REQUESTER_FAILURE));
}

NWCCODE NWGetNetworkSerialNumber(NWCONN_HANDLE conn, nuint32* serialNumber, nuint16* appNumber) {
    ClientState& s = state();
    CallScope scope(s);
    if (!offered(s, "NWGetNetworkSerialNumber")) return NWE_FUNCTION_NOT_AVAILABLE;
    if (!serialNumber) return INVALID_PARAMETER;
    *serialNumber = 0;
    if (appNumber) *appNumber = 0;
    const Network* n = nullptr;
    const Connection* c = nullptr;
    if (const NWCCODE code = gateHandle(s, "NWGetNetworkSerialNumber", conn, n, c)) return code;
    const Server* srv = findServer(*n, c->server);
    if (!srv) return INVALID_CONNECTION;
    // The server sends both numbers high byte first.
    *serialNumber = NWLongSwap(srv->serialNumber);
    if (appNumber) *appNumber = static_cast<nuint16>((srv->appNumber >> 8) | (srv->appNumber << 8));
    return SUCCESSFUL;
}

nuint32 NWLongSwap(nuint32 v) {
    return ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
}

NWCCODE NWScanObject(NWCONN_HANDLE conn, const char* searchName, nuint16 searchType, nuint32* objID, char* objName,
                     nuint16* objType, nuint8* hasPropertiesFlag, nuint8* objFlags, nuint8* objSecurity) {
    ClientState& s = state();
    CallScope scope(s);
    if (!offered(s, "NWScanObject")) return NWE_FUNCTION_NOT_AVAILABLE;
    if (!searchName || !objID || !objName) return INVALID_PARAMETER;
    const Network* n = nullptr;
    const Connection* c = nullptr;
    if (const NWCCODE code = gateHandle(s, "NWScanObject", conn, n, c)) return code;
    const Server* srv = findServer(*n, c->server);
    if (!srv) return INVALID_CONNECTION;
    // Only file-server objects are kept in our binderies.
    if (searchType != OT_FILE_SERVER && searchType != OT_WILD) return NO_SUCH_OBJECT;
    std::size_t start = 0;
    if (*objID != 0xFFFFFFFFu) {
        const auto at = std::find_if(srv->bindery.begin(), srv->bindery.end(),
                                     [&](const KnownServer& k) { return k.objectId == *objID; });
        if (at == srv->bindery.end()) return NO_SUCH_OBJECT;
        start = static_cast<std::size_t>(at - srv->bindery.begin()) + 1;
    }
    for (std::size_t i = start; i < srv->bindery.size(); ++i) {
        const KnownServer& k = srv->bindery[i];
        if (!WildMatch(searchName, k.name.c_str())) continue;
        *objID = k.objectId;
        putText(objName, 48, k.name);
        if (objType) *objType = OT_FILE_SERVER;
        if (hasPropertiesFlag) *hasPropertiesFlag = 0xFF;
        if (objFlags) *objFlags = 0;        // static object
        if (objSecurity) *objSecurity = 0x31; // anyone may read, the supervisor may write
        return SUCCESSFUL;
    }
    return NO_SUCH_OBJECT;
}

NWCCODE NWParseNetWarePath(const char* path, NWCONN_HANDLE* conn, NWDIR_HANDLE* dirHandle, char* newPath) {
    ClientState& s = state();
    CallScope scope(s);
    if (!offered(s, "NWParseNetWarePath")) return NWE_FUNCTION_NOT_AVAILABLE;
    if (!path || !newPath) return INVALID_PARAMETER;
    newPath[0] = '\0';
    if (conn) *conn = 0;
    if (dirHandle) *dirHandle = 0;
    if (::strnlen(path, 256) > 255) return INVALID_PATH;
    const std::string text = path;
    const auto colon = text.find(':');
    std::string left = colon == std::string::npos ? "" : text.substr(0, colon);
    const auto sep = left.find_first_of("\\/");
    const std::string named = sep == std::string::npos ? "" : left.substr(0, sep);
    const Network* n = nullptr;
    if (const NWCCODE code = gate(
            s, "NWParseNetWarePath",
            [&](const Network& net) { return named.empty() ? serverOf(net.Primary()) : named; }, n))
        return code;
    if (colon == std::string::npos) return INVALID_PATH;
    for (unsigned char ch : text)
        if (ch < 0x20) return INVALID_PATH;
    const Server* srv = nullptr;
    NWCONN_HANDLE handle = 0;
    std::string volume = left;
    if (sep != std::string::npos) {
        srv = named.empty() ? nullptr : findServer(*n, named);
        if (!srv) return INVALID_PATH;
        const Connection* c = findConnection(*n, srv->name);
        handle = c ? c->handle : 0;
        volume = left.substr(sep + 1);
    } else {
        const Connection* p = primaryOf(*n);
        if (!p) return INVALID_PATH;
        srv = findServer(*n, p->server);
        handle = p->handle;
    }
    // A one-letter "volume" is a local drive.
    if (!srv || volume.size() < 2) return INVALID_PATH;
    const auto v = std::find_if(srv->volumes.begin(), srv->volumes.end(), [&](const std::string& x) { return SameName(x, volume); });
    if (v == srv->volumes.end()) return INVALID_PATH;
    std::vector<std::string> parts;
    if (!SplitVolumePath(text.substr(colon + 1), parts)) return INVALID_PATH;
    std::string out = *v + ":";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].find(':') != std::string::npos) return INVALID_PATH;
        out += (i ? "\\" : "") + parts[i];
    }
    if (out.size() > 255) return INVALID_PATH;
    putText(newPath, 256, out);
    if (conn) *conn = handle;
    return SUCCESSFUL;
}

NWCCODE NWSMLoadNLM(NWCONN_HANDLE conn, const char* loadCommand) {
    const std::string text = loadCommand ? loadCommand : "";
    return onConsole("NWSMLoadNLM", conn, loadCommand, [&](Server& srv, const Connection& c, Store::Pending& p) {
        const NWCCODE code = loadOn(state().dir, srv, text);
        p.log.emplace_back(srv.name, consoleLine(c, code, "LOAD " + text));
        p.dirty = code == SUCCESSFUL;
        return code;
    });
}

NWCCODE NWSMUnloadNLM(NWCONN_HANDLE conn, const char* nlmName) {
    const std::string text = nlmName ? nlmName : "";
    return onConsole("NWSMUnloadNLM", conn, nlmName, [&](Server& srv, const Connection& c, Store::Pending& p) {
        const NWCCODE code = unloadOn(srv, text);
        p.log.emplace_back(srv.name, consoleLine(c, code, "UNLOAD " + text));
        p.dirty = code == SUCCESSFUL;
        return code;
    });
}

NWCCODE NWSMExecuteNCFFile(NWCONN_HANDLE conn, const char* ncfFileName) {
    const std::string text = ncfFileName ? ncfFileName : "";
    return onConsole("NWSMExecuteNCFFile", conn, ncfFileName, [&](Server& srv, const Connection& c, Store::Pending& p) {
        const auto f = findOnServer(state().dir, srv, trimmed(text), ".NCF");
        QByteArray bytes;
        if (!f || !ReadWhole(f->disk, bytes, nullptr, /*followLinks=*/false)) {
            p.log.emplace_back(srv.name, consoleLine(c, NLM_NOT_FOUND, "NCF " + text));
            return NLM_NOT_FOUND;
        }
        p.log.emplace_back(srv.name, consoleLine(c, SUCCESSFUL, "NCF " + text));
        for (const QByteArray& raw : bytes.split('\n')) {
            const std::string line = trimmed(raw.toStdString());
            if (line.empty()) continue;
            const auto [word, rest] = splitCommand(line);
            NWCCODE code = SUCCESSFUL;
            if (SameName(word, "LOAD"))
                code = loadOn(state().dir, srv, rest);
            else if (SameName(word, "UNLOAD"))
                code = unloadOn(srv, rest);
            p.log.emplace_back(srv.name, consoleLine(c, code, line, f->path));
        }
        p.dirty = true;
        return SUCCESSFUL;
    });
}

// ---- CLXWIN32 ------------------------------------------------------------------------

NWCCODE NWCCGetPrimConnRef(NWCCConnRef* connRef) {
    ClientState& s = state();
    CallScope scope(s);
    if (!offered(s, "NWCCGetPrimConnRef")) return NWE_FUNCTION_NOT_AVAILABLE;
    if (!connRef) return INVALID_PARAMETER;
    *connRef = 0;
    const Network* n = nullptr;
    if (const NWCCODE code = gate(s, "NWCCGetPrimConnRef", [](const Network& net) { return serverOf(net.Primary()); }, n))
        return code;
    const Connection* p = primaryOf(*n);
    if (!p) return NO_CONNECTION_TO_SERVER;
    *connRef = p->connRef;
    return SUCCESSFUL;
}

NWCCODE NWCCOpenConnByRef(NWCCConnRef connRef, nuint32 openState, nuint32, NWCONN_HANDLE* conn) {
    ClientState& s = state();
    CallScope scope(s);
    if (!offered(s, "NWCCOpenConnByRef")) return NWE_FUNCTION_NOT_AVAILABLE;
    if (!conn) return INVALID_PARAMETER;
    *conn = 0;
    if (!validOpenState(openState)) return INVALID_PARAMETER;
    const Network* n = nullptr;
    if (const NWCCODE code = gate(s, "NWCCOpenConnByRef", [&](const Network& net) { return serverOf(byRef(net, connRef)); }, n))
        return code;
    const Connection* c = byRef(*n, connRef);
    if (!c) return INVALID_CONNECTION;
    const NWCONN_HANDLE handle = c->handle;
    if (const NWCCODE code = openWith(s, handle, openState)) return code;
    *conn = handle;
    return SUCCESSFUL;
}

NWCCODE NWCCScanConnRefs(nuint32* scanIterator, NWCCConnRef* connRef) {
    ClientState& s = state();
    CallScope scope(s);
    if (!offered(s, "NWCCScanConnRefs")) return NWE_FUNCTION_NOT_AVAILABLE;
    if (!scanIterator || !connRef) return INVALID_PARAMETER;
    const Network* n = nullptr;
    if (const NWCCODE code = gateNoServer(s, "NWCCScanConnRefs", n)) return code;
    // The iterator is the last reference handed out; references only grow, so a
    // connection detached during the scan never makes it skip another.
    const ClientState::Index* ix = indexOf(*n);
    const std::vector<const Connection*> unindexed = ix ? std::vector<const Connection*>() : scanOrder(*n);
    const auto& order = ix ? ix->scan : unindexed;
    const auto next = std::upper_bound(order.begin(), order.end(), *scanIterator,
                                       [](nuint32 last, const Connection* c) { return last < c->connRef; });
    if (next != order.end()) {
        *connRef = (*next)->connRef;
        *scanIterator = (*next)->connRef;
        return SUCCESSFUL;
    }
    *connRef = 0;
    return NO_MORE_ENTRIES;
}

NWCCODE NWCCGetAllConnRefInfo(NWCCConnRef connRef, nuint32 infoVersion, NWCCConnInfo* info) {
    ClientState& s = state();
    CallScope scope(s);
    if (!offered(s, "NWCCGetAllConnRefInfo")) return NWE_FUNCTION_NOT_AVAILABLE;
    if (!info || infoVersion != NWCC_INFO_VERSION_1) return INVALID_PARAMETER;
    const Network* n = nullptr;
    if (const NWCCODE code = gate(s, "NWCCGetAllConnRefInfo", [&](const Network& net) { return serverOf(byRef(net, connRef)); }, n))
        return code;
    const Connection* c = byRef(*n, connRef);
    if (!c) return INVALID_CONNECTION;
    fillInfo(*n, *c, *info);
    return SUCCESSFUL;
}

NWCCODE NWCCOpenConnByName(NWCONN_HANDLE startConn, const char* name, nuint32 nameFormat, nuint32 openState, nuint32,
                           NWCONN_HANDLE* conn) {
    ClientState& s = state();
    CallScope scope(s);
    if (!offered(s, "NWCCOpenConnByName")) return NWE_FUNCTION_NOT_AVAILABLE;
    if (!name || !conn) return INVALID_PARAMETER;
    *conn = 0;
    if (nameFormat != NWCC_NAME_FORMAT_BIND || !validOpenState(openState)) return INVALID_PARAMETER;
    const std::string server = name;
    const Network* n = nullptr;
    if (const NWCCODE code = gate(s, "NWCCOpenConnByName", [&](const Network&) { return server; }, n)) return code;
    if (startConn != 0 && !byHandle(*n, startConn)) return INVALID_CONNECTION;
    if (server.empty() || server.size() > 47) return UNKNOWN_FILE_SERVER;
    if (const Connection* c = findConnection(*n, server)) {
        const NWCONN_HANDLE handle = c->handle;
        if (const NWCCODE code = openWith(s, handle, openState)) return code;
        *conn = handle;
        return SUCCESSFUL;
    }
    if (!findServer(*n, server)) return UNKNOWN_FILE_SERVER;
    // Not attached yet: attach now, so that every process sees the connection.
    NWCONN_HANDLE made = 0;
    const std::int64_t code = modifyNet(
        s, [&](Network& net, Store::Pending& p) -> std::int64_t {
            if (const Connection* c = net.FindConnection(server)) { // another process was first
                made = c->handle;
                if (openState == NWCC_OPEN_LICENSED && c->licenseState != NWCC_LICENSED) {
                    net.FindHandle(made)->licenseState = NWCC_LICENSED;
                    p.dirty = true;
                }
                return 0;
            }
            const Server* srv = net.FindServer(server);
            if (!srv) return UNKNOWN_FILE_SERVER;
            Connection& c = AddConnection(net, *srv);
            if (openState == NWCC_OPEN_LICENSED) c.licenseState = NWCC_LICENSED;
            made = c.handle;
            p.dirty = true;
            return 0;
        },
        NWE_REQUESTER_FAILURE);
    if (code != 0) return static_cast<NWCCODE>(code);
    *conn = made;
    return SUCCESSFUL;
}

NWCCODE NWCCGetConnInfo(NWCONN_HANDLE conn, nuint32 infoType, nuint32 len, void* buffer) {
    ClientState& s = state();
    CallScope scope(s);
    if (!offered(s, "NWCCGetConnInfo")) return NWE_FUNCTION_NOT_AVAILABLE;
    if (!buffer) return INVALID_PARAMETER;
    const Network* n = nullptr;
    const Connection* c = nullptr;
    if (const NWCCODE code = gateHandle(s, "NWCCGetConnInfo", conn, n, c)) return code;
    NWCCConnInfo info;
    fillInfo(*n, *c, info);
    auto number = [&](nuint32 v) {
        if (len < sizeof(nuint32)) return BUFFER_TOO_SMALL;
        std::memcpy(buffer, &v, sizeof v);
        return SUCCESSFUL;
    };
    auto text = [&](const char* t) {
        const std::size_t need = std::strlen(t) + 1;
        if (len < need) return BUFFER_TOO_SMALL;
        std::memcpy(buffer, t, need);
        return SUCCESSFUL;
    };
    switch (infoType) {
    case NWCC_INFO_AUTHENT_STATE: return number(info.authenticationState);
    case NWCC_INFO_BCAST_STATE: return number(info.broadcastState);
    case NWCC_INFO_CONN_REF: return number(info.connRef);
    case NWCC_INFO_TREE_NAME: return text(info.treeName);
    case NWCC_INFO_CONN_NUMBER: return number(info.connNum);
    case NWCC_INFO_USER_ID: return number(info.userID);
    case NWCC_INFO_SERVER_NAME: return text(info.serverName);
    case NWCC_INFO_NDS_VERSION: return number(info.NDSVersion);
    case NWCC_INFO_MAX_PACKET_SIZE: return number(info.maxPacketSize);
    case NWCC_INFO_LICENSE_STATE: return number(info.licenseState);
    case NWCC_INFO_DISTANCE: return number(info.distance);
    case NWCC_INFO_SERVER_VERSION:
        if (len < sizeof(NWCCVersion)) return BUFFER_TOO_SMALL;
        std::memcpy(buffer, &info.serverVersion, sizeof(NWCCVersion));
        return SUCCESSFUL;
    default: return INVALID_PARAMETER;
    }
}

NWCCODE NWCCGetAllConnInfo(NWCONN_HANDLE conn, nuint32 infoVersion, NWCCConnInfo* info) {
    ClientState& s = state();
    CallScope scope(s);
    if (!offered(s, "NWCCGetAllConnInfo")) return NWE_FUNCTION_NOT_AVAILABLE;
    if (!info || infoVersion != NWCC_INFO_VERSION_1) return INVALID_PARAMETER;
    const Network* n = nullptr;
    const Connection* c = nullptr;
    if (const NWCCODE code = gateHandle(s, "NWCCGetAllConnInfo", conn, n, c)) return code;
    fillInfo(*n, *c, *info);
    return SUCCESSFUL;
}

// ---- NETWIN32 -------------------------------------------------------------------------

NWDSContextHandle NWDSCreateContext() {
    ClientState& s = state();
    CallScope scope(s);
    const Network* n = nullptr;
    if (const NWCCODE code = gateNoServer(s, "NWDSCreateContext", n)) {
        const auto asDs = static_cast<NWDSCCODE>(code);
        return asDs < 0 ? asDs : ERR_CONTEXT_CREATION;
    }
    const NWDSContextHandle h = s.nextContext++;
    s.contexts[h] = "[Root]";
    return h;
}

NWDSCCODE NWDSFreeContext(NWDSContextHandle context) {
    ClientState& s = state();
    CallScope scope(s);
    const Network* n = nullptr;
    if (const NWCCODE code = gateNoServer(s, "NWDSFreeContext", n)) return static_cast<NWDSCCODE>(code);
    if (s.contexts.erase(context) == 0) return ERR_INVALID_HANDLE;
    return 0;
}

NWDSCCODE NWDSSetNameContext(NWDSContextHandle context, const char* nameContext) {
    ClientState& s = state();
    CallScope scope(s);
    const Network* n = nullptr;
    if (const NWCCODE code = gateNoServer(s, "NWDSSetNameContext", n)) return static_cast<NWDSCCODE>(code);
    const auto it = s.contexts.find(context);
    if (it == s.contexts.end()) return ERR_INVALID_HANDLE;
    if (!nameContext) return static_cast<NWDSCCODE>(INVALID_PARAMETER);
    it->second = nameContext;
    return 0;
}

NWDSCCODE NWDSAuthenticateConn(NWDSContextHandle context, NWCONN_HANDLE conn) {
    ClientState& s = state();
    CallScope scope(s);
    const Network* n = nullptr;
    const Connection* c = nullptr;
    if (const NWCCODE code = gateHandle(s, "NWDSAuthenticateConn", conn, n, c)) return static_cast<NWDSCCODE>(code);
    if (s.contexts.find(context) == s.contexts.end()) return ERR_INVALID_HANDLE;
    return static_cast<NWDSCCODE>(modifyNet(
        s, [&](Network& net, Store::Pending& p) -> std::int64_t {
            Connection* live = net.FindHandle(conn);
            if (!live) return INVALID_CONNECTION;
            const Connection before = *live;
            const NWDSCCODE r = AuthenticateWithIdentity(net, *live);
            p.dirty = r == 0 && !(before == *live);
            return r;
        },
        NWE_REQUESTER_FAILURE));
}

NWDSCCODE NWDSGetDSVerInfo(NWCONN_HANDLE conn, nuint32* dsVersion, nuint32* rootMostEntryDepth, char* sapName,
                           nuint32* flags, char* treeName) {
    ClientState& s = state();
    CallScope scope(s);
    if (dsVersion) *dsVersion = 0;
    if (rootMostEntryDepth) *rootMostEntryDepth = 0;
    if (sapName) sapName[0] = '\0';
    if (flags) *flags = 0;
    if (treeName) treeName[0] = '\0';
    const Network* n = nullptr;
    const Connection* c = nullptr;
    if (const NWCCODE code = gateHandle(s, "NWDSGetDSVerInfo", conn, n, c)) return static_cast<NWDSCCODE>(code);
    const Server* srv = findServer(*n, c->server);
    if (!srv || srv->tree.empty()) return ERR_NO_SUCH_ENTRY; // a bindery server runs no directory
    if (dsVersion) *dsVersion = srv->dsVersion;
    if (sapName) putText(sapName, 48, srv->name);
    if (treeName) putText(treeName, NW_MAX_TREE_NAME_LEN, srv->tree);
    return 0;
}

// ---- LOCWIN32 --------------------------------------------------------------------------

NW_LCONV* NWLlocaleconv(NW_LCONV* lconv) {
    ClientState& s = state();
    CallScope scope(s);
    if (!lconv) return nullptr;
    const Network* n = nullptr;
    if (gateNoServer(s, "NWLlocaleconv", n) != SUCCESSFUL) return nullptr;
    const Locale& l = n->client.locale;
    std::memset(lconv, 0, sizeof *lconv);
    putText(lconv->decimal_point, sizeof lconv->decimal_point, l.decimalPoint);
    putText(lconv->thousands_sep, sizeof lconv->thousands_sep, l.thousandsSep);
    putText(lconv->currency_symbol, sizeof lconv->currency_symbol, l.currency);
    lconv->country_id = l.country;
    lconv->code_page = l.codePage;
    return lconv;
}

NWCCODE NWInitUnicodeTables(nint32, nint32 codePage) {
    ClientState& s = state();
    CallScope scope(s);
    const Network* n = nullptr;
    if (const NWCCODE code = gateNoServer(s, "NWInitUnicodeTables", n)) return code;
    if (codePage <= 0) return INVALID_PARAMETER;
    if (!n->client.unicodeInit) return NWE_REQUESTER_FAILURE;
    s.unicodeLoaded = true;
    return SUCCESSFUL;
}

NWCCODE NWFreeUnicodeTables() {
    ClientState& s = state();
    CallScope scope(s);
    const Network* n = nullptr;
    if (const NWCCODE code = gateNoServer(s, "NWFreeUnicodeTables", n)) return code;
    if (!s.unicodeLoaded) return UNICODE_TABLES_NOT_LOADED;
    if (!n->client.unicodeFree) return NWE_REQUESTER_FAILURE;
    s.unicodeLoaded = false;
    return SUCCESSFUL;
}

} // namespace nw
