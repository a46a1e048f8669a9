// CALWIN32, the path calls: a NetWare path ("SERVER\VOLUME:dir", "VOLUME:dir")
// to its connection and its canonical form.

#include "platform/netware/ClientCall.h"

#include <algorithm>
#include <cstring>

namespace nw {

using namespace client;
using namespace sim::detail;

// Checks a NetWare path against the servers and volumes of the network and rewrites it as volume,
// colon and backslash-separated steps. The outputs are cleared first and filled only after the
// last check, so a failed call leaves an empty newPath and a zero handle. A server named before
// the volume is looked up directly; otherwise the primary connection supplies server and handle.
// For example, "FS1/sys:a//b/" becomes "SYS:a\b" where the server lists the volume as SYS.
NWCCODE NWParseNetWarePath(const char* path, NWCONN_HANDLE* conn, NWDIR_HANDLE* dirHandle, char* newPath) {
    Call call(__func__);
    if (!call.offered()) return NWE_FUNCTION_NOT_AVAILABLE;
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
    // This runs before the missing colon is reported, so a refusal from openFor takes precedence
    // over INVALID_PATH.
    if (const NWCCODE code =
            call.openFor([&](const Network& net) { return named.empty() ? serverOf(net.Primary()) : named; }))
        return code;
    const Network* n = call.n;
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
        // A known server without a connection is no error: the path is still rewritten, with
        // handle 0.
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
    // The volume takes the spelling of the server's list, and the server name is dropped.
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

} // namespace nw
