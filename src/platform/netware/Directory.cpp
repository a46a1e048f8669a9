// NETWIN32, the directory services calls: this process's NDS contexts, and
// authenticating a connection with the workstation's identity.

#include "platform/netware/ClientCall.h"

namespace nw {

using namespace client;
using namespace sim::detail;

// Keeps this process's contexts as a map from handle to name in the client state, and answers
// directory questions about a connection. Creating, naming and freeing a context touch only that
// map, while authentication changes the connection and so goes through modifyNet. A context must
// be created before it can be named or used to authenticate; authentication checks that it exists
// but does not use its name.
NWDSContextHandle NWDSCreateContext() {
    Call call(__func__);
    if (const NWCCODE code = call.open()) {
        const auto asDs = static_cast<NWDSCCODE>(code);
        // The result is either a handle or an error, so a failure code that is not negative could
        // be taken for a handle and is replaced.
        return asDs < 0 ? asDs : ERR_CONTEXT_CREATION;
    }
    // Freeing a context does not wind the counter back, so an old handle does not come to mean a
    // newer context.
    const NWDSContextHandle h = call.s.nextContext++;
    call.s.contexts[h] = "[Root]";
    return h;
}

NWDSCCODE NWDSFreeContext(NWDSContextHandle context) {
    Call call(__func__);
    if (const NWCCODE code = call.open()) return static_cast<NWDSCCODE>(code);
    if (call.s.contexts.erase(context) == 0) return ERR_INVALID_HANDLE;
    return 0;
}

NWDSCCODE NWDSSetNameContext(NWDSContextHandle context, const char* nameContext) {
    Call call(__func__);
    if (const NWCCODE code = call.open()) return static_cast<NWDSCCODE>(code);
    const auto it = call.s.contexts.find(context);
    if (it == call.s.contexts.end()) return ERR_INVALID_HANDLE;
    if (!nameContext) return static_cast<NWDSCCODE>(INVALID_PARAMETER);
    it->second = nameContext;
    return 0;
}

NWDSCCODE NWDSAuthenticateConn(NWDSContextHandle context, NWCONN_HANDLE conn) {
    Call call(__func__);
    if (const NWCCODE code = call.openOn(conn)) return static_cast<NWDSCCODE>(code);
    if (call.s.contexts.find(context) == call.s.contexts.end()) return ERR_INVALID_HANDLE;
    return static_cast<NWDSCCODE>(modifyNet(
        call.s, [&](Network& net, Store::Pending& p) -> std::int64_t {
            Connection* live = net.FindHandle(conn);
            if (!live) return INVALID_CONNECTION;
            // Kept for comparison: authenticating again without any effect succeeds and marks
            // nothing for writing.
            const Connection before = *live;
            const NWDSCCODE r = AuthenticateWithIdentity(net, *live);
            p.dirty = r == 0 && !(before == *live);
            return r;
        },
        NWE_REQUESTER_FAILURE));
}

NWDSCCODE NWDSGetDSVerInfo(NWCONN_HANDLE conn, nuint32* dsVersion, nuint32* rootMostEntryDepth, char* sapName,
                           nuint32* flags, char* treeName) {
    Call call(__func__);
    if (dsVersion) *dsVersion = 0;
    // The depth and the flags have no source in the network description, so they stay 0 on success
    // as well.
    if (rootMostEntryDepth) *rootMostEntryDepth = 0;
    if (sapName) sapName[0] = '\0';
    if (flags) *flags = 0;
    if (treeName) treeName[0] = '\0';
    if (const NWCCODE code = call.openOn(conn)) return static_cast<NWDSCCODE>(code);
    const Server* srv = findServer(*call.n, call.c->server);
    if (!srv || srv->tree.empty()) return ERR_NO_SUCH_ENTRY; // a bindery server runs no directory
    if (dsVersion) *dsVersion = srv->dsVersion;
    if (sapName) putText(sapName, 48, srv->name);
    if (treeName) putText(treeName, NW_MAX_TREE_NAME_LEN, srv->tree);
    return 0;
}

} // namespace nw
