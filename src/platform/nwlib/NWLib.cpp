#include "platform/nwlib/NWLib.h"

#include "platform/lockfile/Ascii.h"
#include "platform/netware/nwsim.h"
#include "platform/win/Diagnostics.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace nwlib {
namespace {

// Does not own the object: the TNWBase constructor sets it and the destructor clears it.
TNWBase* g_instance = nullptr;

bool has(const char* call) { return nw::CallAvailable(call); }

// Text goes to the client through c_str(), which ends at the first NUL. Without this check "FS1",
// NUL, "X" would silently act on FS1.
bool holdsNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// Operations that take handle 0 to mean the primary connection.
ConnHandle orPrimary(ConnHandle handle) { return handle != 0 ? handle : PrimaryConnection(); }

// The primary connection as one look found it: its handle, and its
// reference where the client named it by one (0 otherwise).
struct FoundPrimary {
    ConnHandle handle = 0;
    nw::NWCCConnRef ref = 0;
};

// One look for the primary connection. The newer client opens it from its
// reference; older clients only know the primary connection's ID.
FoundPrimary lookUpPrimary() {
    if (has("NWCCGetPrimConnRef") && has("NWCCOpenConnByRef")) {
        nw::NWCCConnRef ref = 0;
        if (nw::NWCCGetPrimConnRef(&ref) != nw::SUCCESSFUL) return {};
        nw::NWCONN_HANDLE conn = 0;
        if (nw::NWCCOpenConnByRef(ref, nw::NWCC_OPEN_LICENSED, 0, &conn) != nw::SUCCESSFUL || conn == 0) return {};
        return {conn, ref};
    }
    if (has("NWGetPrimaryConnectionID")) {
        nw::NWCONN_HANDLE conn = 0;
        if (nw::NWGetPrimaryConnectionID(&conn) != nw::SUCCESSFUL) return {};
        return {conn, 0};
    }
    return {};
}

// What the path parser made of a text: `parsed` is false when the parser is
// missing or refuses. An answer that fills the parser's whole buffer without an
// end is `unusable`: taking it would cut the path short.
struct ParsedPath {
    bool parsed = false;
    // Set only together with `parsed`; `path` then stays empty, so callers must test this before
    // using it.
    bool unusable = false;
    std::string path;
};

ParsedPath parsePath(const std::string& upperText) {
    ParsedPath result;
    if (!has("NWParseNetWarePath")) return result;
    char newPath[MaxParserPathLength + 1] = {};
    nw::NWCONN_HANDLE conn = 0;
    // The parser also reports a connection and a directory handle. Both are dropped, so the
    // command still goes to the connection the caller chose.
    nw::NWDIR_HANDLE dir = 0;
    if (nw::NWParseNetWarePath(upperText.c_str(), &conn, &dir, newPath) != nw::SUCCESSFUL) return result;
    result.parsed = true;
    // The buffer is one byte longer than the longest path. strnlen returns MaxParserPathLength + 1
    // only when no NUL was found, which separates a path that exactly fits from one with no end.
    const std::size_t len = strnlen(newPath, sizeof newPath);
    if (len > MaxParserPathLength)
        result.unusable = true;
    else
        result.path.assign(newPath, len);
    return result;
}

// The shared shape of LoadNLM and ExecuteNCF: the upper-case text is offered to
// the parser, and `refused` is what is sent when the parser does not accept it.
template <typename Send>
bool sendParsed(ConnHandle handle, std::string_view text, const char* call, bool upperWhenRefused, Send send) {
    if (!TNWBase::Instance()) return false;
    // Checked before the client is asked anything, so oversized text never reaches the parser.
    if (text.size() > MaxParserPathLength || holdsNul(text)) return false;
    const ConnHandle conn = orPrimary(handle);
    if (conn == 0 || !has(call)) return false;
    const std::string upper = lockfile::UpperAscii(text);
    ParsedPath parsed = parsePath(upper);
    if (parsed.unusable) return false;
    // An accepted text is replaced by the parser's path, which comes from the upper-case form for
    // both callers. Only a refused text differs: LoadNLM sends "trux -q" as "TRUX -Q", while
    // ExecuteNCF sends it as typed.
    const std::string command = parsed.parsed ? std::move(parsed.path) : upperWhenRefused ? upper : std::string(text);
    // A second limit, on what is really sent: the parser's answer need not be as long as the text
    // checked above.
    if (command.size() > MaxServerCommandLength) return false;
    return send(conn, command.c_str()) == nw::SUCCESSFUL;
}

// The program answers a client that is not ready with a box that names no
// cause. The cause lies in the network the client works on: one line on
// standard error names its file and what is wrong there. Returns false.
bool notReady(const std::string& why) {
    // A file the client could not read takes precedence over `why`, because the failed call is
    // then only a consequence of it.
    const nw::sim::NetworkProblem unreadable = nw::sim::ClientNetworkProblem();
    if (!unreadable.file.empty()) {
        win::ReportFileProblem({unreadable.file, unreadable.reason});
    } else {
        const std::string dir = nw::sim::ClientDirectory();
        // Before the client has opened a directory, ClientDirectory() is empty and the one the
        // environment names is reported instead.
        win::ReportFileProblem({(dir.empty() ? nw::sim::NetworkDirectory() : dir) + "/network.json", why});
    }
    return false;
}

std::string failedWith(const char* call, nw::NWCCODE code) {
    // The longest text built here, a 19-character call name with eight hex digits, takes 58
    // characters plus the NUL. %04X pads short codes, so 5 prints as 0x0005.
    char text[64];
    std::snprintf(text, sizeof text, "%s failed with completion code 0x%04X", call, static_cast<unsigned>(code));
    return text;
}

std::string lacks(const char* what) { return std::string("the client it describes lacks ") + what; }

} // namespace

// ---- TNWBase -------------------------------------------------------------------

TNWBase::TNWBase() {
    if (g_instance) throw std::logic_error("TNWBase: a NetWare component is already alive");
    g_instance = this;
    FClientInitialized = has("NWCallsInit") && nw::NWCallsInit(nullptr, nullptr) == nw::SUCCESSFUL;
    if (FClientInitialized) {
        const FoundPrimary found = lookUpPrimary();
        FPrimary = found.handle;
        FPrimaryRef = found.ref;
    }
}

TNWBase::~TNWBase() {
    // The context must be released here, since DSClientReady creates it once and keeps it for the
    // life of this object.
    if (FContext != 0 && has("NWDSFreeContext")) nw::NWDSFreeContext(FContext);
    FContext = 0;
    if (g_instance == this) g_instance = nullptr;
}

void TNWBase::SetNDSContextName(std::string name) {
    // The name is stored even without a context; DSClientReady applies it when it creates one.
    // With a context already open it takes effect at once.
    FNDSContextName = std::move(name);
    if (FContext != 0 && has("NWDSSetNameContext")) nw::NWDSSetNameContext(FContext, FNDSContextName.c_str());
}

TNWBase* TNWBase::Instance() { return g_instance; }

// ---- start-up and close --------------------------------------------------------

bool DSClientReady() {
    TNWBase* base = TNWBase::Instance();
    if (!base) return false;
    // The order of the checks decides which cause is reported, as the first failure returns. A
    // context created below survives a later failure and is reused by the next call, whereas the
    // Unicode tables are initialised on every call that gets that far.
    for (const char* library : {"NETWIN32", "LOCWIN32"})
        if (!nw::LibraryLoaded(library)) return notReady(lacks(library));
    if (base->FContext == 0 && has("NWDSCreateContext")) {
        const nw::NWDSContextHandle context = nw::NWDSCreateContext();
        // The client reports a failed creation as a (negative) error code.
        if (context != 0 && context != nw::ERR_CONTEXT_CREATION) {
            base->FContext = context;
            if (!base->FNDSContextName.empty() && has("NWDSSetNameContext"))
                nw::NWDSSetNameContext(context, base->FNDSContextName.c_str());
        }
    }
    for (const char* call : {"NWLlocaleconv", "NWInitUnicodeTables"})
        if (!has(call)) return notReady(lacks(call));
    nw::NW_LCONV locale{};
    if (!nw::NWLlocaleconv(&locale)) return notReady("NWLlocaleconv failed");
    const nw::NWCCODE code = nw::NWInitUnicodeTables(locale.country_id, locale.code_page);
    if (code != nw::SUCCESSFUL) return notReady(failedWith("NWInitUnicodeTables", code));
    // A missing context is reported last, so a locale or Unicode table failure is named in
    // preference to it.
    if (base->FContext == 0) return notReady("no NDS context could be created");
    return true;
}

bool DSReleaseUnicodeTables() {
    // Counterpart of the table loading in DSClientReady. It leaves the NDS context open.
    if (!TNWBase::Instance()) return false;
    if (!has("NWFreeUnicodeTables")) return notReady(lacks("NWFreeUnicodeTables"));
    const nw::NWCCODE code = nw::NWFreeUnicodeTables();
    return code == nw::SUCCESSFUL || notReady(failedWith("NWFreeUnicodeTables", code));
}

// ---- connections ---------------------------------------------------------------

ConnHandle PrimaryConnection() {
    TNWBase* base = TNWBase::Instance();
    if (!base) return 0;
    if (base->FPrimary == 0) {
        const FoundPrimary found = lookUpPrimary();
        base->FPrimary = found.handle;
        base->FPrimaryRef = found.ref;
    }
    return base->FPrimary;
}

std::unique_ptr<vcl::TStringList> ConnectedServerList() {
    auto list = std::make_unique<vcl::TStringList>();
    TNWBase* base = TNWBase::Instance();
    if (!base) return list;
    // The kept primary connection is let go once a whole scan has passed it by.
    const auto forgetPrimary = [base] {
        base->FPrimary = 0;
        base->FPrimaryRef = 0;
    };

    if (has("NWCCScanConnRefs")) {
        const bool canRead = has("NWCCGetAllConnRefInfo");
        nw::nuint32 iterator = 0;
        nw::NWCCConnRef ref = 0;
        bool primarySeen = false;
        nw::NWCCODE code = nw::SUCCESSFUL;
        while ((code = nw::NWCCScanConnRefs(&iterator, &ref)) == nw::SUCCESSFUL) {
            if (ref == base->FPrimaryRef) primarySeen = true;
            if (!canRead) continue;
            nw::NWCCConnInfo info{};
            if (nw::NWCCGetAllConnRefInfo(ref, nw::NWCC_INFO_VERSION_1, &info) != nw::SUCCESSFUL) continue;
            list->Add(RecordText(info.serverName));
        }
        if (code == nw::NO_MORE_ENTRIES && base->FPrimaryRef != 0 && !primarySeen) forgetPrimary();
        return list;
    }

    if (!has("NWGetConnectionList")) return list;
    constexpr nw::nuint16 room = 49;
    nw::NWCONN_HANDLE conns[room] = {};
    nw::nuint16 count = 0;
    if (nw::NWGetConnectionList(0, conns, room, &count) != nw::SUCCESSFUL) return list;
    // A list cut short by its room cannot tell that the primary is gone.
    if (count <= room && base->FPrimary != 0 && std::find(conns, conns + count, base->FPrimary) == conns + count)
        forgetPrimary();
    if (count > room) count = room;
    const bool newer = has("NWCCGetConnInfo");
    const bool older = has("NWGetFileServerName");
    for (nw::nuint16 i = 0; i < count; ++i) {
        char name[48] = {};
        nw::NWCCODE code = nw::NWE_FUNCTION_NOT_AVAILABLE;
        if (newer)
            code = nw::NWCCGetConnInfo(conns[i], nw::NWCC_INFO_SERVER_NAME, sizeof name, name);
        else if (older)
            code = nw::NWGetFileServerName(conns[i], name);
        list->Add(code == nw::SUCCESSFUL ? RecordText(name) : std::string("LOCAL"));
    }
    return list;
}

ConnHandle ConnectionByName(std::string_view name) {
    if (!TNWBase::Instance()) return 0;
    if (name.size() > MaxServerNameLength || holdsNul(name)) return 0;
    const std::string upper = lockfile::UpperAscii(name);
    // Here a failure of the newer call, or a success with handle 0, does fall through to the older
    // one.
    if (has("NWCCOpenConnByName")) {
        nw::NWCONN_HANDLE conn = 0;
        if (nw::NWCCOpenConnByName(0, upper.c_str(), nw::NWCC_NAME_FORMAT_BIND, nw::NWCC_OPEN_LICENSED,
                                   nw::NWCC_TRAN_TYPE_WILD, &conn) == nw::SUCCESSFUL &&
            conn != 0)
            return conn;
    }
    if (has("NWGetConnectionHandle")) {
        nw::NWCONN_HANDLE conn = 0;
        if (nw::NWGetConnectionHandle(upper.c_str(), 0, &conn, nullptr) == nw::SUCCESSFUL) return conn;
    }
    return 0;
}

std::string ConnectionUserName(ConnHandle handle) {
    if (!TNWBase::Instance()) return {};
    const ConnHandle conn = orPrimary(handle);
    if (conn == 0) return {};

    // The user is found in two steps: first the station number the server gave this connection,
    // then the object logged in under that number. A failure in either gives an empty string.
    nw::NWCONN_NUM number = 0;
    if (has("NWCCGetConnInfo")) {
        nw::nuint32 value = 0;
        if (nw::NWCCGetConnInfo(conn, nw::NWCC_INFO_CONN_NUMBER, sizeof value, &value) != nw::SUCCESSFUL) return {};
        // Keeps the low 16 bits of the 32-bit answer: 0x00010005 becomes 5.
        number = static_cast<nw::NWCONN_NUM>(value & 0xFFFFu);
    } else if (has("NWGetConnectionNumber")) {
        if (nw::NWGetConnectionNumber(conn, &number) != nw::SUCCESSFUL) return {};
    } else {
        return {};
    }

    if (!has("NWGetConnectionInformation")) return {};
    char objName[48] = {};
    nw::nuint16 objType = 0;
    nw::nuint32 objID = 0;
    nw::nuint8 loginTime[7] = {};
    if (nw::NWGetConnectionInformation(conn, number, objName, &objType, &objID, loginTime) != nw::SUCCESSFUL)
        return {};
    return std::string(objName, strnlen(objName, 47));
}

// ---- the connection report -----------------------------------------------------

bool GetConnectionInfo(ConnHandle handle, nw::NWCCConnInfo& info) {
    // Cleared before any check, so the caller gets zeros even when no component is alive. The
    // older branch relies on it too: it fills only the connection number and server name, and
    // copies the name without a NUL.
    std::memset(&info, 0, sizeof info);
    if (!TNWBase::Instance()) return false;
    // The handle is passed on unchanged; 0 is not turned into the primary connection here.
    if (has("NWCCGetAllConnInfo"))
        return nw::NWCCGetAllConnInfo(handle, nw::NWCC_INFO_VERSION_1, &info) == nw::SUCCESSFUL;
    if (has("NWGetConnectionStatus")) {
        nw::CONNECT_INFO status{};
        if (nw::NWGetConnectionStatus(handle, &status, sizeof status) != nw::SUCCESSFUL) return false;
        info.connNum = status.connNumber;
        const std::string name = RecordText(status.serverName);
        std::memcpy(info.serverName, name.data(), name.size()); // 48 at most: the field has room for the NUL
        return true;
    }
    return false;
}

std::int32_t ServerSerialNumber(std::string_view name) {
    if (!TNWBase::Instance()) return 0;
    if (!has("NWGetNetworkSerialNumber") || !has("NWLongSwap")) return 0;
    const ConnHandle conn = ConnectionByName(name);
    if (conn == 0) return 0;
    nw::nuint32 serial = 0;
    nw::nuint16 application = 0;
    if (nw::NWGetNetworkSerialNumber(conn, &serial, &application) != nw::SUCCESSFUL) return 0;
    // The client hands the serial number out byte-swapped, so 0x78563412 becomes 0x12345678 here.
    // A number with its top bit set comes back negative, and 0 stands for failure.
    return static_cast<std::int32_t>(nw::NWLongSwap(serial));
}

std::string DSBuildNumber(ConnHandle handle) {
    if (!TNWBase::Instance() || !has("NWDSGetDSVerInfo")) return {};
    const ConnHandle conn = orPrimary(handle);
    if (conn == 0) return {};
    nw::nuint32 version = 0;
    // Only the version is wanted; the other outputs are passed as null. A version of 10552 is
    // returned as "10552".
    if (nw::NWDSGetDSVerInfo(conn, &version, nullptr, nullptr, nullptr, nullptr) != 0) return {};
    return std::to_string(static_cast<std::int32_t>(version));
}

// Reads at most `size` bytes, so a fixed-width field filled to the end without a NUL is still
// bounded.
std::string RecordText(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

// ---- the bindery ---------------------------------------------------------------

std::unique_ptr<vcl::TStringList> FileServerList() {
    auto list = std::make_unique<vcl::TStringList>();
    if (!TNWBase::Instance() || !has("NWScanObject")) return list;
    const ConnHandle conn = PrimaryConnection();
    if (conn == 0) return list;
    // All bits set starts the scan. Each call then replaces the value with the ID of the object
    // found, which is both stored with the name and used to continue, so it must not be reset
    // inside the loop.
    nw::nuint32 objectID = 0xFFFFFFFFu;
    for (;;) {
        char name[nw::NW_MAX_OBJECT_NAME_LEN] = {};
        nw::nuint16 type = 0;
        nw::nuint8 hasProperties = 0, flags = 0, security = 0;
        if (nw::NWScanObject(conn, "*", nw::OT_FILE_SERVER, &objectID, name, &type, &hasProperties, &flags,
                             &security) != nw::SUCCESSFUL)
            break;
        try {
            list->Add(RecordText(name), static_cast<std::int32_t>(objectID));
        } catch (const std::bad_alloc&) {
            break; // keep what was gathered
        }
    }
    return list;
}

// ---- server commands -----------------------------------------------------------

bool DSAuthenticateConn(ConnHandle handle) {
    TNWBase* base = TNWBase::Instance();
    if (!base || !has("NWDSAuthenticateConn")) return false;
    const ConnHandle conn = orPrimary(handle);
    if (conn == 0) return false;
    // Uses the component's context and creates none itself; DSClientReady is what makes one.
    return nw::NWDSAuthenticateConn(base->Context(), conn) == 0;
}

bool LoadNLM(ConnHandle handle, std::string_view text) {
    return sendParsed(handle, text, "NWSMLoadNLM", true,
                      [](ConnHandle conn, const char* command) { return nw::NWSMLoadNLM(conn, command); });
}

bool UnloadNLM(ConnHandle handle, std::string_view text) {
    if (!TNWBase::Instance() || holdsNul(text)) return false;
    // Servers unload by module name, so any path is cut off: "SYS:SYSTEM\trux.nlm" becomes
    // "TRUX.NLM". Text with neither separator is used whole. The length limit applies after the
    // cut, so a long path with a short module name passes.
    const std::size_t cut = text.find_last_of("\\:");
    const std::string module = lockfile::UpperAscii(cut == std::string_view::npos ? text : text.substr(cut + 1));
    if (module.size() > MaxServerCommandLength) return false;
    const ConnHandle conn = orPrimary(handle);
    if (conn == 0 || !has("NWSMUnloadNLM")) return false;
    return nw::NWSMUnloadNLM(conn, module.c_str()) == nw::SUCCESSFUL;
}

bool ExecuteNCF(ConnHandle handle, std::string_view text) {
    return sendParsed(handle, text, "NWSMExecuteNCFFile", false,
                      [](ConnHandle conn, const char* command) { return nw::NWSMExecuteNCFFile(conn, command); });
}

} // namespace nwlib
