#pragma once
// The NetWare 32-bit client as this program sees it: the calls of its four
// libraries (CALWIN32, CLXWIN32, NETWIN32, LOCWIN32), with our own declarations.
// Every call lands on the simulated network (see nwsim.h). A call that the
// installed client lacks is reported by nw::CallAvailable(); calling it anyway
// returns NWE_FUNCTION_NOT_AVAILABLE, so a caller that forgets to look still
// gets a failure and never a crash.

#include <cstdint>

namespace nw {

using nuint8 = std::uint8_t;
using nuint16 = std::uint16_t;
using nuint32 = std::uint32_t;
using nint32 = std::int32_t;

using NWCCODE = nuint32;            // completion code, 0 = success
using NWDSCCODE = nint32;           // directory services code, 0 = success
using NWCONN_HANDLE = nuint32;      // 0 = none
using NWCONN_NUM = nuint16;
using NWCCConnRef = nuint32;        // 0 = none
using NWDSContextHandle = nint32;   // 0 = none
using NWDIR_HANDLE = nuint8;

// ---- completion codes ------------------------------------------------------
inline constexpr NWCCODE SUCCESSFUL = 0x0000;
inline constexpr NWCCODE ALREADY_ATTACHED = 0x8800;
inline constexpr NWCCODE INVALID_CONNECTION = 0x8801;
inline constexpr NWCCODE NO_MORE_ENTRIES = 0x8802;          // scan of connections ended
inline constexpr NWCCODE BUFFER_TOO_SMALL = 0x880E;
inline constexpr NWCCODE NO_CONNECTION_TO_SERVER = 0x880F;
inline constexpr NWCCODE INVALID_PARAMETER = 0x8836;
inline constexpr NWCCODE INVALID_PATH = 0x883C;
inline constexpr NWCCODE NWE_REQUESTER_FAILURE = 0x88FF;
inline constexpr NWCCODE NWE_FUNCTION_NOT_AVAILABLE = 0x88FE; // our client lacks the call
inline constexpr NWCCODE NO_CONSOLE_PRIVILEGES = 0x89C6;
inline constexpr NWCCODE NO_SUCH_OBJECT = 0x89FC;           // also ends a bindery scan
inline constexpr NWCCODE UNKNOWN_FILE_SERVER = 0x89FC;
inline constexpr NWCCODE NO_FILES_FOUND = 0x89FF;
inline constexpr NWCCODE NLM_NOT_FOUND = 0x89FF;            // module or NCF file missing on the server
inline constexpr NWCCODE NLM_ALREADY_LOADED = 0x8998;       // server refuses a second load of the module
inline constexpr NWCCODE NLM_NOT_LOADED = 0x8999;           // unload of a module that is not loaded
inline constexpr NWDSCCODE ERR_CONTEXT_CREATION = -328;
inline constexpr NWDSCCODE ERR_NO_SUCH_ENTRY = -601;
inline constexpr NWDSCCODE ERR_FAILED_AUTHENTICATION = -669;
inline constexpr NWDSCCODE ERR_INVALID_HANDLE = -322;
inline constexpr NWDSCCODE ERR_NOT_LOGGED_IN = -662;
inline constexpr NWCCODE UNICODE_TABLES_NOT_LOADED = 0xFE10;

// ---- constants -------------------------------------------------------------
inline constexpr nuint32 NWCC_OPEN_LICENSED = 1;
inline constexpr nuint32 NWCC_OPEN_UNLICENSED = 2;
inline constexpr nuint32 NWCC_NAME_FORMAT_BIND = 2;
inline constexpr nuint32 NWCC_TRAN_TYPE_WILD = 0;
inline constexpr nuint32 NWCC_INFO_VERSION_1 = 1;

// NWCCGetConnInfo info types
inline constexpr nuint32 NWCC_INFO_AUTHENT_STATE = 1;   // nuint32
inline constexpr nuint32 NWCC_INFO_BCAST_STATE = 2;     // nuint32
inline constexpr nuint32 NWCC_INFO_CONN_REF = 3;        // nuint32
inline constexpr nuint32 NWCC_INFO_TREE_NAME = 4;       // char[33]
inline constexpr nuint32 NWCC_INFO_CONN_NUMBER = 5;     // nuint32
inline constexpr nuint32 NWCC_INFO_USER_ID = 6;         // nuint32
inline constexpr nuint32 NWCC_INFO_SERVER_NAME = 7;     // char[48] or more
inline constexpr nuint32 NWCC_INFO_NDS_VERSION = 8;     // nuint32
inline constexpr nuint32 NWCC_INFO_MAX_PACKET_SIZE = 9; // nuint32
inline constexpr nuint32 NWCC_INFO_LICENSE_STATE = 10;  // nuint32
inline constexpr nuint32 NWCC_INFO_DISTANCE = 11;       // nuint32
inline constexpr nuint32 NWCC_INFO_SERVER_VERSION = 12; // NWCCVersion

inline constexpr nuint32 NWCC_AUTHENT_STATE_NONE = 0;
inline constexpr nuint32 NWCC_AUTHENT_STATE_BIND = 1;
inline constexpr nuint32 NWCC_AUTHENT_STATE_NDS = 2;
inline constexpr nuint32 NWCC_LICENSED = 1;
inline constexpr nuint32 NWCC_NOT_LICENSED = 0;

// Bindery object type of a file server (4), in the byte order NWScanObject takes.
inline constexpr nuint16 OT_FILE_SERVER = 0x0400;
inline constexpr nuint16 OT_USER = 0x0100;
inline constexpr nuint16 OT_WILD = 0xFFFF; // any type

inline constexpr int NW_MAX_TREE_NAME_LEN = 33;
inline constexpr int NW_MAX_SERVER_NAME_LEN = 49;
inline constexpr int NW_MAX_OBJECT_NAME_LEN = 48;

// ---- records ---------------------------------------------------------------
struct NWCCVersion {
    nuint32 major;
    nuint32 minor;
    nuint32 revision;
};

// Connection information, info version 1.
struct NWCCConnInfo {
    nuint32 authenticationState;
    nuint32 broadcastState;
    NWCCConnRef connRef;
    char treeName[NW_MAX_TREE_NAME_LEN];
    nuint32 connNum;
    nuint32 userID;
    char serverName[NW_MAX_SERVER_NAME_LEN];
    nuint32 NDSVersion;
    nuint32 maxPacketSize;
    nuint32 licenseState;
    nuint32 distance;
    NWCCVersion serverVersion;
};

// The 256-byte status record of the oldest clients: only the connection
// number and the server name are meaningful.
struct CONNECT_INFO {
    nuint16 connID;
    nuint16 connectFlags;
    nuint16 sessionID;
    nuint16 connNumber;
    nuint8 serverAddr[12];
    nuint16 serverType;
    char serverName[48];
    nuint16 clientIDNumber;
    char userName[48];
    nuint8 reserved[256 - 2 * 4 - 12 - 2 - 48 - 2 - 48];
};
static_assert(sizeof(CONNECT_INFO) == 256, "status record is 256 bytes");

// Locale of the workstation as the locale library reports it.
struct NW_LCONV {
    char decimal_point[4];
    char thousands_sep[4];
    char currency_symbol[8];
    nint32 country_id;
    nint32 code_page;
};

// ---- the client's libraries and which calls they offer ----------------------
// True when `name` (for example "NWCCScanConnRefs") is exported by a client
// library that is present, and the network's client description does not mark
// it as missing.
bool CallAvailable(const char* name);
// True when the client library (CALWIN32, CLXWIN32, NETWIN32, LOCWIN32) is present.
bool LibraryLoaded(const char* library);

// ---- CALWIN32 ----------------------------------------------------------------
NWCCODE NWCallsInit(void* reserved1, void* reserved2);
NWCCODE NWGetPrimaryConnectionID(NWCONN_HANDLE* conn);
NWCCODE NWGetConnectionList(nuint16 mode, NWCONN_HANDLE* connList, nuint16 connListSize, nuint16* numConns);
NWCCODE NWGetFileServerName(NWCONN_HANDLE conn, char* serverName /* 48 bytes */);
NWCCODE NWGetConnectionHandle(const char* serverName, nuint16 reserved1, NWCONN_HANDLE* conn, nuint16* reserved2);
NWCCODE NWGetConnectionNumber(NWCONN_HANDLE conn, NWCONN_NUM* connNumber);
NWCCODE NWGetConnectionInformation(NWCONN_HANDLE conn, NWCONN_NUM connNumber, char* objName /* 48 */,
                                   nuint16* objType, nuint32* objID, nuint8* loginTime /* 7 */);
NWCCODE NWGetConnectionStatus(NWCONN_HANDLE conn, CONNECT_INFO* info, nuint16 infoLen);
NWCCODE NWDetachFromFileServer(NWCONN_HANDLE conn);
NWCCODE NWGetNetworkSerialNumber(NWCONN_HANDLE conn, nuint32* serialNumber, nuint16* appNumber);
nuint32 NWLongSwap(nuint32 value);
NWCCODE NWScanObject(NWCONN_HANDLE conn, const char* searchName, nuint16 searchType, nuint32* objID,
                     char* objName /* 48 */, nuint16* objType, nuint8* hasPropertiesFlag, nuint8* objFlags,
                     nuint8* objSecurity);
NWCCODE NWParseNetWarePath(const char* path, NWCONN_HANDLE* conn, NWDIR_HANDLE* dirHandle,
                           char* newPath /* 256 bytes */);
NWCCODE NWSMLoadNLM(NWCONN_HANDLE conn, const char* loadCommand);
NWCCODE NWSMUnloadNLM(NWCONN_HANDLE conn, const char* nlmName);
NWCCODE NWSMExecuteNCFFile(NWCONN_HANDLE conn, const char* ncfFileName);

// ---- CLXWIN32 ----------------------------------------------------------------
NWCCODE NWCCGetPrimConnRef(NWCCConnRef* connRef);
NWCCODE NWCCOpenConnByRef(NWCCConnRef connRef, nuint32 openState, nuint32 reserved, NWCONN_HANDLE* conn);
NWCCODE NWCCScanConnRefs(nuint32* scanIterator, NWCCConnRef* connRef);
NWCCODE NWCCGetAllConnRefInfo(NWCCConnRef connRef, nuint32 infoVersion, NWCCConnInfo* info);
NWCCODE NWCCOpenConnByName(NWCONN_HANDLE startConn, const char* name, nuint32 nameFormat, nuint32 openState,
                           nuint32 tranType, NWCONN_HANDLE* conn);
NWCCODE NWCCGetConnInfo(NWCONN_HANDLE conn, nuint32 infoType, nuint32 len, void* buffer);
NWCCODE NWCCGetAllConnInfo(NWCONN_HANDLE conn, nuint32 infoVersion, NWCCConnInfo* info);

// ---- NETWIN32 (directory services) ------------------------------------------
// Returns the new context, or ERR_CONTEXT_CREATION.
NWDSContextHandle NWDSCreateContext();
NWDSCCODE NWDSFreeContext(NWDSContextHandle context);
NWDSCCODE NWDSSetNameContext(NWDSContextHandle context, const char* nameContext);
NWDSCCODE NWDSAuthenticateConn(NWDSContextHandle context, NWCONN_HANDLE conn);
// Any out pointer may be null when the caller does not want that result.
NWDSCCODE NWDSGetDSVerInfo(NWCONN_HANDLE conn, nuint32* dsVersion, nuint32* rootMostEntryDepth, char* sapName,
                           nuint32* flags, char* treeName);

// ---- LOCWIN32 ----------------------------------------------------------------
NW_LCONV* NWLlocaleconv(NW_LCONV* lconv);
NWCCODE NWInitUnicodeTables(nint32 countryCode, nint32 codePage);
NWCCODE NWFreeUnicodeTables();

} // namespace nw
