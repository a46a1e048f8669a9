// CALWIN32, the connection calls: the workstation's connections by handle,
// their servers and stations, and detaching.

#include "platform/netware/ClientCall.h"

#include <QDateTime>

#include <cstring>

namespace nw {

using namespace client;
using namespace sim::detail;

// Answers questions about the workstation's connections, mostly by handle, and detaches them. The
// queries clear their outputs before they open the snapshot, so a failed open leaves no old values
// behind; after openOn the connection for the handle is in call.c, and its server is looked up by
// name. Detaching goes through modifyNet and finds the handle again there. NWCallsInit sets the
// network directory before it opens the snapshot, and that order matters because the answer is
// then read from the network.
NWCCODE NWCallsInit(void*, void*) {
    Call call(__func__);
    openDirectory(call.s, sim::NetworkDirectory());
    if (const NWCCODE code = call.open()) return code;
    // The network description decides the result: with callsInit false the call fails even though
    // the network was read.
    return call.n->client.callsInit ? SUCCESSFUL : NWE_REQUESTER_FAILURE;
}

NWCCODE NWGetPrimaryConnectionID(NWCONN_HANDLE* conn) { return primaryNumber(__func__, conn, &Connection::handle); }

// A list that is too short is no error: with five connections and room for three, numConns becomes
// 3 and the call succeeds. A null list is accepted with size 0 and gives a count of 0.
NWCCODE NWGetConnectionList(nuint16 mode, NWCONN_HANDLE* connList, nuint16 connListSize, nuint16* numConns) {
    Call call(__func__);
    if (!call.offered()) return NWE_FUNCTION_NOT_AVAILABLE;
    if (!numConns || (!connList && connListSize > 0) || mode != 0) return INVALID_PARAMETER;
    *numConns = 0;
    if (const NWCCODE code = call.open()) return code;
    nuint16 count = 0;
    for (const Connection* c : scanOrder(*call.n)) {
        // Tested before the store, so a size of 0 never touches connList, which may then be null.
        if (count == connListSize) break;
        connList[count++] = c->handle;
    }
    *numConns = count;
    return SUCCESSFUL;
}

NWCCODE NWGetFileServerName(NWCONN_HANDLE conn, char* serverName) {
    Call call(__func__);
    if (!call.offered()) return NWE_FUNCTION_NOT_AVAILABLE;
    if (!serverName) return INVALID_PARAMETER;
    serverName[0] = '\0';
    if (const NWCCODE code = call.openOn(conn)) return code;
    const Server* srv = findServer(*call.n, call.c->server);
    // The caller passes no size and must supply 48 bytes, enough for the longest name of 47
    // characters and its null. The connection's own text is used when the server is not found.
    putText(serverName, 48, srv ? srv->name : call.c->server);
    return SUCCESSFUL;
}

// Finds an existing connection and never attaches; NWCCOpenConnByName is the call that does.
NWCCODE NWGetConnectionHandle(const char* serverName, nuint16, NWCONN_HANDLE* conn, nuint16* reserved2) {
    Call call(__func__);
    if (!call.offered()) return NWE_FUNCTION_NOT_AVAILABLE;
    if (!serverName || !conn) return INVALID_PARAMETER;
    *conn = 0;
    if (reserved2) *reserved2 = 0;
    const std::string name = serverName;
    if (const NWCCODE code = call.openFor([&](const Network&) { return name; })) return code;
    const Connection* c = findConnection(*call.n, name);
    if (!c) return NO_CONNECTION_TO_SERVER;
    *conn = c->handle;
    return SUCCESSFUL;
}

NWCCODE NWGetConnectionNumber(NWCONN_HANDLE conn, NWCONN_NUM* connNumber) {
    Call call(__func__);
    if (!call.offered()) return NWE_FUNCTION_NOT_AVAILABLE;
    if (!connNumber) return INVALID_PARAMETER;
    *connNumber = 0;
    if (const NWCCODE code = call.openOn(conn)) return code;
    *connNumber = call.c->connNumber;
    return SUCCESSFUL;
}

// Each output pointer may be null. Success with an empty name and a type of 0 means that the
// station is attached without a user.
NWCCODE NWGetConnectionInformation(NWCONN_HANDLE conn, NWCONN_NUM connNumber, char* objName, nuint16* objType,
                                   nuint32* objID, nuint8* loginTime) {
    Call call(__func__);
    if (!call.offered()) return NWE_FUNCTION_NOT_AVAILABLE;
    if (objName) objName[0] = '\0';
    if (objType) *objType = 0;
    if (objID) *objID = 0;
    if (loginTime) std::memset(loginTime, 0, 7);
    if (const NWCCODE code = call.openOn(conn)) return code;
    const Connection* c = call.c;
    // The server knows the workstation's own station only.
    if (connNumber != c->connNumber) return NO_SUCH_OBJECT;
    if (c->user.empty()) return SUCCESSFUL; // attached, nobody logged in
    if (objName) putText(objName, 48, c->user);
    if (objType) *objType = OT_USER;
    if (objID) *objID = c->userId;
    if (loginTime) {
        const QDateTime t = QDateTime::fromString(QString::fromStdString(c->loginTime), Qt::ISODate);
        // A login time that is empty or not valid ISO text leaves the seven bytes at zero, and the
        // call still succeeds.
        if (t.isValid()) {
            const QDate d = t.date();
            const QTime tm = t.time();
            // Only the last two digits of the year fit the format: 1998 gives 98 and 2003 gives 3.
            loginTime[0] = static_cast<nuint8>(d.year() % 100);
            loginTime[1] = static_cast<nuint8>(d.month());
            loginTime[2] = static_cast<nuint8>(d.day());
            loginTime[3] = static_cast<nuint8>(tm.hour());
            loginTime[4] = static_cast<nuint8>(tm.minute());
            loginTime[5] = static_cast<nuint8>(tm.second());
            // Qt counts Monday as 1 up to Sunday as 7, so the remainder changes Sunday alone.
            loginTime[6] = static_cast<nuint8>(d.dayOfWeek() % 7); // 0 = Sunday
        }
    }
    return SUCCESSFUL;
}

NWCCODE NWGetConnectionStatus(NWCONN_HANDLE conn, CONNECT_INFO* info, nuint16 infoLen) {
    Call call(__func__);
    if (!call.offered()) return NWE_FUNCTION_NOT_AVAILABLE;
    if (!info) return INVALID_PARAMETER;
    // Checked before the structure is cleared, so a short buffer is not written at all.
    if (infoLen < sizeof(CONNECT_INFO)) return BUFFER_TOO_SMALL;
    std::memset(info, 0, sizeof *info);
    if (const NWCCODE code = call.openOn(conn)) return code;
    info->connNumber = call.c->connNumber;
    const Server* srv = findServer(*call.n, call.c->server);
    putText(info->serverName, sizeof info->serverName, srv ? srv->name : call.c->server);
    return SUCCESSFUL;
}

NWCCODE NWDetachFromFileServer(NWCONN_HANDLE conn) {
    Call call(__func__);
    if (const NWCCODE code = call.openOn(conn)) return code;
    return static_cast<NWCCODE>(modifyNet(
        call.s, [&](Network& net, Store::Pending& p) -> std::int64_t {
            // Another process may have detached the connection since openOn; the second look-up
            // reports that instead of removing and marking a change for nothing.
            if (!net.FindHandle(conn)) return INVALID_CONNECTION;
            RemoveConnection(net, conn);
            p.dirty = true;
            return 0;
        },
        NWE_REQUESTER_FAILURE));
}

NWCCODE NWGetNetworkSerialNumber(NWCONN_HANDLE conn, nuint32* serialNumber, nuint16* appNumber) {
    Call call(__func__);
    if (!call.offered()) return NWE_FUNCTION_NOT_AVAILABLE;
    if (!serialNumber) return INVALID_PARAMETER;
    *serialNumber = 0;
    if (appNumber) *appNumber = 0;
    if (const NWCCODE code = call.openOn(conn)) return code;
    const Server* srv = findServer(*call.n, call.c->server);
    // Unlike the name queries, this one has nothing on the connection to fall back on, so a
    // missing server is an error.
    if (!srv) return INVALID_CONNECTION;
    // The server sends both numbers high byte first.
    *serialNumber = NWLongSwap(srv->serialNumber);
    // The shifts work on int, and the cast drops what rises above 16 bits: 0x1234 gives 0x123412,
    // which is cut to 0x3412.
    if (appNumber) *appNumber = static_cast<nuint16>((srv->appNumber >> 8) | (srv->appNumber << 8));
    return SUCCESSFUL;
}

// Reverses the four bytes: 0x12345678 becomes 0x78563412. Applied twice, it gives the first value
// back.
nuint32 NWLongSwap(nuint32 v) {
    return ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
}

} // namespace nw
