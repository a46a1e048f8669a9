// CALWIN32, the bindery calls: the objects a server knows by name.

#include "platform/netware/ClientCall.h"

#include <algorithm>

namespace nw {

using namespace client;
using namespace sim::detail;

// Steps through one server's bindery, giving back one match per call. `objID` is the cursor:
// 0xFFFFFFFF starts the scan, and the ID of the last hit continues it, so a full listing repeats
// the call until NO_SUCH_OBJECT.
NWCCODE NWScanObject(NWCONN_HANDLE conn, const char* searchName, nuint16 searchType, nuint32* objID, char* objName,
                     nuint16* objType, nuint8* hasPropertiesFlag, nuint8* objFlags, nuint8* objSecurity) {
    Call call(__func__);
    if (!call.offered()) return NWE_FUNCTION_NOT_AVAILABLE;
    if (!searchName || !objID || !objName) return INVALID_PARAMETER;
    if (const NWCCODE code = call.openOn(conn)) return code;
    const Server* srv = findServer(*call.n, call.c->server);
    if (!srv) return INVALID_CONNECTION;
    // Only file-server objects are kept in our binderies.
    if (searchType != OT_FILE_SERVER && searchType != OT_WILD) return NO_SUCH_OBJECT;
    std::size_t start = 0;
    // With objects A, B, C, passing A finds index 0 and starts at 1, so B is tested next. An ID
    // that is not in the bindery ends the scan rather than restarting it.
    if (*objID != 0xFFFFFFFFu) {
        const auto at = std::find_if(srv->bindery.begin(), srv->bindery.end(),
                                     [&](const sim::KnownServer& k) { return k.objectId == *objID; });
        if (at == srv->bindery.end()) return NO_SUCH_OBJECT;
        start = static_cast<std::size_t>(at - srv->bindery.begin()) + 1;
    }
    for (std::size_t i = start; i < srv->bindery.size(); ++i) {
        const sim::KnownServer& k = srv->bindery[i];
        if (!WildMatch(searchName, k.name.c_str())) continue;
        *objID = k.objectId;
        // The caller's buffer must hold 48 bytes; a longer name is cut to 47 characters.
        putText(objName, 48, k.name);
        if (objType) *objType = OT_FILE_SERVER;
        if (hasPropertiesFlag) *hasPropertiesFlag = 0xFF;
        if (objFlags) *objFlags = 0;        // static object
        if (objSecurity) *objSecurity = 0x31; // anyone may read, the supervisor may write
        return SUCCESSFUL;
    }
    return NO_SUCH_OBJECT;
}

} // namespace nw
