// CLXWIN32, the client's connection calls: connections by reference, opened
// by reference or by server name, and what the client knows of each.

#include "platform/netware/ClientCall.h"

#include <algorithm>
#include <cstring>

namespace nw {

using namespace client;
using namespace sim::detail;

namespace {

// Opens connections and reports what the client knows of them. Apart from the primary reference,
// which primaryNumber looks up, the calls check that the function is offered and that the
// arguments fit, open a snapshot of the network through Call, and read it through call.n.
// Licensing a connection or attaching to a new server goes through modifyNet, whose callback looks
// everything up again in the network it is given, because pointers into the snapshot say nothing
// about that one. The information calls share fillInfo, so a single item and the whole structure
// agree.
void fillInfo(const Network& n, const Connection& c, NWCCConnInfo& info) {
    // Clearing first gives a defined value to whatever is not assigned below, such as
    // serverVersion when the server is not found.
    std::memset(&info, 0, sizeof info);
    const Server* s = findServer(n, c.server);
    info.authenticationState = c.authState;
    info.broadcastState = 0;
    info.connRef = c.connRef;
    putText(info.treeName, sizeof info.treeName, s ? s->tree : "");
    info.connNum = c.connNumber;
    info.userID = c.userId;
    // Without a server record the connection's own text serves as the name, while the tree stays
    // empty and the numbers taken from the server stay 0.
    putText(info.serverName, sizeof info.serverName, s ? s->name : c.server);
    info.NDSVersion = s ? s->dsVersion : 0;
    info.maxPacketSize = s ? s->maxPacketSize : 0;
    info.licenseState = c.licenseState;
    info.distance = s ? s->distance : 0;
    if (s) info.serverVersion = {s->version.major, s->version.minor, s->version.revision};
}

// Licenses the connection when asked to open it licensed.
NWCCODE openWith(ClientState& s, NWCONN_HANDLE handle, nuint32 openState) {
    // An unlicensed open takes nothing away: a connection that already holds a licence keeps it.
    if (openState != NWCC_OPEN_LICENSED) return SUCCESSFUL;
    const Network* n = net(s);
    const Connection* c = n ? byHandle(*n, handle) : nullptr;
    // When the snapshot already shows the licence, no modification is started.
    if (c && c->licenseState == NWCC_LICENSED) return SUCCESSFUL;
    return static_cast<NWCCODE>(modifyNet(
        s, [&](Network& net, Store::Pending& p) -> std::int64_t {
            // Looked up again by handle, since the connection may have been detached after the
            // snapshot was taken.
            Connection* live = net.FindHandle(handle);
            if (!live) return INVALID_CONNECTION;
            live->licenseState = NWCC_LICENSED;
            p.dirty = true;
            return 0;
        },
        NWE_REQUESTER_FAILURE));
}

// Both open calls refuse any other value before reading the network, so openWith only has to tell
// the licensed case from the rest.
bool validOpenState(nuint32 openState) { return openState == NWCC_OPEN_LICENSED || openState == NWCC_OPEN_UNLICENSED; }

} // namespace

// The member pointer chooses which number of the primary connection is returned;
// NWGetPrimaryConnectionID uses the same helper for the handle.
NWCCODE NWCCGetPrimConnRef(NWCCConnRef* connRef) { return primaryNumber(__func__, connRef, &Connection::connRef); }

// Opening returns the handle the connection already has and makes no new one, so two opens of the
// same live connection give the same value. Once conn is known not to be null, *conn is 0 on every
// failure.
NWCCODE NWCCOpenConnByRef(NWCCConnRef connRef, nuint32 openState, nuint32, NWCONN_HANDLE* conn) {
    Call call(__func__);
    if (!call.offered()) return NWE_FUNCTION_NOT_AVAILABLE;
    if (!conn) return INVALID_PARAMETER;
    *conn = 0;
    if (!validOpenState(openState)) return INVALID_PARAMETER;
    // The server is passed as a callback because the reference can be resolved only with the
    // network at hand.
    if (const NWCCODE code = call.openFor([&](const Network& net) { return serverOf(byRef(net, connRef)); }))
        return code;
    const Connection* c = byRef(*call.n, connRef);
    if (!c) return INVALID_CONNECTION;
    // Copied out so that nothing after openWith depends on c, which points into the snapshot.
    const NWCONN_HANDLE handle = c->handle;
    if (const NWCCODE code = openWith(call.s, handle, openState)) return code;
    *conn = handle;
    return SUCCESSFUL;
}

// A scan starts with the iterator at 0, which is no valid reference. At the end the iterator keeps
// its last value, so calling again gives NO_MORE_ENTRIES again until a connection with a higher
// reference appears.
NWCCODE NWCCScanConnRefs(nuint32* scanIterator, NWCCConnRef* connRef) {
    Call call(__func__);
    if (!call.offered()) return NWE_FUNCTION_NOT_AVAILABLE;
    if (!scanIterator || !connRef) return INVALID_PARAMETER;
    if (const NWCCODE code = call.open()) return code;
    // The iterator is the last reference handed out; references only grow, so a
    // connection detached during the scan never makes it skip another.
    const ClientState::Index* ix = indexOf(*call.n);
    // Both lists must ascend by connRef for the binary search to work. The local vector is filled
    // only when there is no index, and it has to outlive `order`, which refers to it.
    const std::vector<const Connection*> unindexed = ix ? std::vector<const Connection*>() : scanOrder(*call.n);
    const auto& order = ix ? ix->scan : unindexed;
    // Finds the first reference greater than the iterator. With references 3, 5 and 9, an iterator
    // of 0 finds 3 and 5 finds 9; 4 finds 5, although no connection has reference 4.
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
    Call call(__func__);
    if (!call.offered()) return NWE_FUNCTION_NOT_AVAILABLE;
    // Only this version is accepted, because fillInfo clears and writes a whole NWCCConnInfo.
    if (!info || infoVersion != NWCC_INFO_VERSION_1) return INVALID_PARAMETER;
    if (const NWCCODE code = call.openFor([&](const Network& net) { return serverOf(byRef(net, connRef)); }))
        return code;
    const Connection* c = byRef(*call.n, connRef);
    if (!c) return INVALID_CONNECTION;
    fillInfo(*call.n, *c, *info);
    return SUCCESSFUL;
}

// Gives the handle of an existing connection to the server, or attaches when there is none. The
// existing connection is looked for twice, in the snapshot and again inside modifyNet, because a
// second connection to the same server would break a rule that Validate enforces.
NWCCODE NWCCOpenConnByName(NWCONN_HANDLE startConn, const char* name, nuint32 nameFormat, nuint32 openState, nuint32,
                           NWCONN_HANDLE* conn) {
    Call call(__func__);
    if (!call.offered()) return NWE_FUNCTION_NOT_AVAILABLE;
    if (!name || !conn) return INVALID_PARAMETER;
    *conn = 0;
    if (nameFormat != NWCC_NAME_FORMAT_BIND || !validOpenState(openState)) return INVALID_PARAMETER;
    const std::string server = name;
    if (const NWCCODE code = call.openFor([&](const Network&) { return server; })) return code;
    // startConn must be 0 or a known handle, but it has no influence on which server is chosen.
    if (startConn != 0 && !byHandle(*call.n, startConn)) return INVALID_CONNECTION;
    // Server names have 1 to 47 characters, as Validate demands, so a longer one cannot match.
    if (server.empty() || server.size() > 47) return UNKNOWN_FILE_SERVER;
    if (const Connection* c = findConnection(*call.n, server)) {
        const NWCONN_HANDLE handle = c->handle;
        if (const NWCCODE code = openWith(call.s, handle, openState)) return code;
        *conn = handle;
        return SUCCESSFUL;
    }
    if (!findServer(*call.n, server)) return UNKNOWN_FILE_SERVER;
    // Not attached yet: attach now, so that every process sees the connection.
    NWCONN_HANDLE made = 0;
    const std::int64_t code = modifyNet(
        call.s, [&](Network& net, Store::Pending& p) -> std::int64_t {
            if (const Connection* c = net.FindConnection(server)) { // another process was first
                made = c->handle;
                // The other process's connection is taken as it stands; it is changed, and marked
                // for writing, only when a licence is asked for and lacking.
                if (openState == NWCC_OPEN_LICENSED && c->licenseState != NWCC_LICENSED) {
                    net.FindHandle(made)->licenseState = NWCC_LICENSED;
                    p.dirty = true;
                }
                return 0;
            }
            // The server is looked up again too, since the one found above belongs to the
            // snapshot.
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

// Fills a complete NWCCConnInfo and copies out the one item asked for. The length is compared with
// that item's size before the copy, so a buffer that is too small stays untouched.
NWCCODE NWCCGetConnInfo(NWCONN_HANDLE conn, nuint32 infoType, nuint32 len, void* buffer) {
    Call call(__func__);
    if (!call.offered()) return NWE_FUNCTION_NOT_AVAILABLE;
    if (!buffer) return INVALID_PARAMETER;
    if (const NWCCODE code = call.openOn(conn)) return code;
    NWCCConnInfo info;
    fillInfo(*call.n, *call.c, info);
    auto number = [&](nuint32 v) {
        if (len < sizeof(nuint32)) return BUFFER_TOO_SMALL;
        // Copied by bytes because buffer is an untyped pointer that need not be aligned for a
        // nuint32.
        std::memcpy(buffer, &v, sizeof v);
        return SUCCESSFUL;
    };
    auto text = [&](const char* t) {
        // The ending null counts: a name of 5 characters needs a len of 6, and 5 gives
        // BUFFER_TOO_SMALL.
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
    Call call(__func__);
    if (!call.offered()) return NWE_FUNCTION_NOT_AVAILABLE;
    if (!info || infoVersion != NWCC_INFO_VERSION_1) return INVALID_PARAMETER;
    if (const NWCCODE code = call.openOn(conn)) return code;
    fillInfo(*call.n, *call.c, *info);
    return SUCCESSFUL;
}

} // namespace nw
