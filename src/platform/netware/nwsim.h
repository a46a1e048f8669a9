#pragma once
// The simulated network behind the client calls of nwcalls.h, and its
// administration: what the network tool and the tests use to look at a network,
// change it "from elsewhere", inject faults, and build fixture networks.
//
// A network is a directory (docs/network.md describes every file):
//   network.json                 servers, the workstation and its connections, the client
//   state/SERVER.json            a server's loaded modules, once one was loaded or unloaded
//   state/SERVER.log             a server's console log, append-only
//   volumes/SERVER/VOLUME/...    the servers' volumes as real folders and files
//   network.lock                 the cross-process lock every writer holds
//
// The client calls open the directory that NWCallsInit resolved (a call made
// before any NWCallsInit resolves it itself); an NWCallsInit that resolves a
// different directory also forgets the process's NDS contexts and Unicode
// tables. Every function here that takes a
// `dir` works on that directory directly and does not touch the client's
// process state, except that the client notices the change on its next call.
//
// Integers in network.json may be JSON numbers or "0x..." strings; the writer
// uses hex strings for IDs, handles and serial numbers.

#include "platform/netware/nwcalls.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nw::sim {

// ---- what a network holds ------------------------------------------------------

struct Version {
    nuint32 major = 0;
    nuint32 minor = 0;
    nuint32 revision = 0;
    bool operator==(const Version&) const = default;
};

// A file-server object in a server's bindery.
struct KnownServer {
    std::string name;
    nuint32 objectId = 0;
    bool operator==(const KnownServer&) const = default;
};

// A module loaded on a server.
struct Module {
    std::string name;  // file name in upper case with extension: "TRUX.NLM"
    std::string path;  // where it was loaded from: "SYS:SYSTEM\TRUX.NLM"
    std::string args;  // what followed the module in the load text ("" for none)
    bool operator==(const Module&) const = default;
};

struct Server {
    std::string name;                    // bindery name, upper case, at most 47 characters
    nuint32 objectId = 0;                // its own bindery object ID
    Version version;                     // NetWare version
    std::string tree;                    // NDS tree; "" for a bindery-only server
    nuint32 dsVersion = 0;               // NDS version number (DS build), 0 without NDS
    nuint32 serialNumber = 0;            // the real number (the client hands it out byte-swapped)
    nuint16 appNumber = 0;
    nuint32 maxPacketSize = 4096;
    nuint32 distance = 1;                // ticks
    std::vector<KnownServer> bindery;    // file servers this server knows, in scan order
    std::vector<std::string> volumes;    // "SYS", "VOL1", ...
    std::vector<std::string> searchPath{"SYS:SYSTEM"}; // where a bare module or NCF name is looked up
    std::vector<Module> modules;         // loaded modules, in load order
    std::vector<std::string> operators;  // console operators: user names as connections carry them
    bool operator==(const Server&) const = default;
};

// The NDS identity under which the workstation's user is logged in to the tree.
struct Identity {
    std::string user;  // "CN=jdoe.OU=IT.O=HALVORN"; "" = not logged in to a tree
    std::string tree;  // "HALVORN_TREE"
    bool operator==(const Identity&) const = default;
};

struct Connection {
    NWCONN_HANDLE handle = 0;   // stable for the life of the connection, never reused
    NWCCConnRef connRef = 0;    // stable, never reused; connections scan in ascending order
    std::string server;
    NWCONN_NUM connNumber = 0;  // the station number the server gave the workstation
    std::string user;           // object logged in; "" while attached only
    nuint32 userId = 0;
    nuint32 licenseState = NWCC_LICENSED;
    nuint32 authState = NWCC_AUTHENT_STATE_NONE; // 0 none, 1 bindery, 2 NDS
    bool primary = false;
    std::string loginTime;      // "YYYY-MM-DDTHH:MM:SS", "" when not logged in
    bool operator==(const Connection&) const = default;
};

struct Workstation {
    Identity identity;
    std::vector<Connection> connections;
    NWCONN_HANDLE nextHandle = 0; // 0 = one above the highest in use
    NWCCConnRef nextConnRef = 0;  // 0 = one above the highest in use
    bool operator==(const Workstation&) const = default;
};

struct Locale {
    nint32 country = 1;
    nint32 codePage = 437;
    std::string decimalPoint = ".";
    std::string thousandsSep = ",";
    std::string currency = "$";
    bool operator==(const Locale&) const = default;
};

// A call that fails on purpose. `server` "" matches every server (and calls
// that concern no server); `count` -1 fails every time, N > 0 fails the next N
// matching calls and then the fault is gone.
struct Fault {
    std::string call;      // "NWSMLoadNLM"
    std::string server;    // "" or a server name (compared without case)
    std::int64_t code = 0; // completion code returned: 0x8801, or a negative DS code
    int count = -1;
    bool operator==(const Fault&) const = default;
};

struct Client {
    std::vector<std::string> libraries{"CALWIN32", "CLXWIN32", "NETWIN32", "LOCWIN32"};
    std::vector<std::string> missing; // calls the installed client lacks
    Locale locale;
    bool callsInit = true;   // NWCallsInit succeeds
    bool unicodeInit = true; // NWInitUnicodeTables succeeds
    bool unicodeFree = true; // NWFreeUnicodeTables succeeds
    std::vector<Fault> faults;
    bool operator==(const Client&) const = default;
};

// A file to put on a volume when a network is written (fixtures only; reading a
// network leaves `files` empty, the volumes are on disk). A path ending in "\"
// makes a folder.
struct VolumeFile {
    std::string server;
    std::string path;    // "SYS:SYSTEM\TRUX.NLM"
    std::string content;
    bool operator==(const VolumeFile&) const = default;
};

struct Network {
    std::vector<Server> servers;
    Workstation workstation;
    Client client;
    std::vector<VolumeFile> files;

    // Look-ups by name, without regard to case.
    Server* FindServer(const std::string& name);
    const Server* FindServer(const std::string& name) const;
    Connection* FindConnection(const std::string& server);
    const Connection* FindConnection(const std::string& server) const;
    Connection* FindHandle(NWCONN_HANDLE handle);
    const Connection* Primary() const;
    bool operator==(const Network&) const = default;
};

// ---- ready-made networks ----------------------------------------------------------

// The network every fresh directory starts with: the HALVORN_TREE site
// (docs/network.md lists it).
Network BuiltinNetwork();

// A plain fixture: servers FS1..FS<servers>, NetWare 6.5.0 in TEST_TREE (DS
// 10552), each with volumes SYS and VOL1, knowing every server of the network in
// its bindery; SYS:SYSTEM holds TRUX.NLM, DOZID.NLM, MONITOR.NLM, TRUXON.NCF
// ("LOAD TRUX" and "LOAD DOZID -q") and TRUXOFF.NCF ("UNLOAD DOZID", "UNLOAD
// TRUX"); MONITOR.NLM is loaded; SYS:DATA\TRUX exists and is empty. The workstation is logged
// in as CN=admin.O=TEST in TEST_TREE, and holds licensed NDS-authenticated
// connections to the first `connections` servers, the first one primary.
// CN=admin.O=TEST is console operator everywhere.
Network MakeNetwork(int servers, int connections);

// ---- the directory -------------------------------------------------------------

// The network directory as the environment names it now: $VEXTRELL_NETWORK,
// else $XDG_STATE_HOME/vextrell/network, else ~/.local/state/vextrell/network.
std::string NetworkDirectory();
// The directory the client calls use (resolved at the last NWCallsInit); ""
// before the client has opened one.
std::string ClientDirectory();
// Why the client's network cannot be used ("" when it can): a missing or corrupt
// network.json, a lock that cannot be had, ...
std::string ClientError();
// What keeps the client from reading its network, for a user: the file
// (network.json, or a server's state file) and the reason ("not valid JSON
// at line 4, column 7 (offset 52): ..."). Empty when it can read it.
struct NetworkProblem {
    std::string file;
    std::string reason;
};
NetworkProblem ClientNetworkProblem();
// Forgets the client's process state (open directory, cached network, NDS
// contexts, Unicode tables), as if the process had just started.
void ResetClient();

// While `calls` is set, every client call of this process adds its name to it
// as it begins, in the order they are made; nullptr ends the recording. For
// tests that hold an operation to the calls it makes.
void RecordClientCalls(std::vector<std::string>* calls);

// Lays out the built-in network in `dir` when it holds no network.json. True
// when `dir` then holds one (which may still be unreadable).
bool EnsureLaidOut(const std::string& dir, std::string* error = nullptr);
// Replaces the whole network in `dir` by `net`: network.json, a fresh state/
// (module lists from `net`, empty console logs), the volume folders of every
// server and `net.files`. Files already on the volumes stay.
bool WriteNetwork(const std::string& dir, const Network& net, std::string* error = nullptr);
// Deletes everything in `dir` and lays out the built-in network anew.
bool ResetNetwork(const std::string& dir, std::string* error = nullptr);
// The network as it stands now, with every server's current module list.
std::optional<Network> ReadNetwork(const std::string& dir, std::string* error = nullptr);
// Read-modify-write under the lock: `change` gets the current network and
// edits it; it is written back (network.json, and the state of each server whose
// modules changed) when `change` returns true. False when the network cannot be
// read or written, or `change` returned false.
bool ModifyNetwork(const std::string& dir, const std::function<bool(Network&)>& change,
                   std::string* error = nullptr);

// The on-disk folder of a server's volume (names compared without case), in
// the directory that NetworkDirectory() names now; "" when the network has no
// such server or volume, or its folder does not exist. The folders of the
// servers and their volumes are the network's own: one that is a symbolic
// link is no folder of the network.
std::string VolumeDirectory(const std::string& server, const std::string& volume);
std::string VolumeDirectory(const std::string& dir, const std::string& server, const std::string& volume);
// The same folder as the steps that lead to it: the network directory, then
// "volumes", the server's folder and the volume's, each as named on disk. One
// who writes there steps through them one by one without following a link, so
// that a link put in place of one meanwhile leads nowhere. An empty `dir` when
// VolumeDirectory would give "".
struct VolumeFolder {
    std::string dir;
    std::vector<std::string> below;
};
VolumeFolder FindVolumeFolder(const std::string& server, const std::string& volume);
VolumeFolder FindVolumeFolder(const std::string& dir, const std::string& server, const std::string& volume);
// Writes a file on a volume ("SYS:SYSTEM\X.NLM"; folders are created).
bool PutVolumeFile(const std::string& dir, const std::string& server, const std::string& path,
                   const std::string& content, std::string* error = nullptr);

// ---- administration (the network tool) -----------------------------------------
// Each returns SUCCESSFUL or the completion code a client call would give;
// `error` gets a one-line reason.

// A new connection to `server` as if made elsewhere on the workstation: with a
// user, licensed and logged in (NDS when the server is in the identity's tree,
// else bindery); without, attached only (unlicensed, not authenticated). It
// becomes primary when no connection is. ALREADY_ATTACHED when one exists.
NWCCODE Attach(const std::string& dir, const std::string& server, const std::string& user,
               NWCONN_HANDLE* handle = nullptr, std::string* error = nullptr);
// Ends the connection to `server`.
NWCCODE Detach(const std::string& dir, const std::string& server, std::string* error = nullptr);
// NDS-authenticates the connection to `server` with the workstation's identity.
NWCCODE Authenticate(const std::string& dir, const std::string& server, std::string* error = nullptr);

bool AddFault(const std::string& dir, const Fault& fault, std::string* error = nullptr);
// Removes the faults of `call`, or all of them for "".
bool ClearFaults(const std::string& dir, const std::string& call = "", std::string* error = nullptr);
bool AddMissingCall(const std::string& dir, const std::string& call, std::string* error = nullptr);
bool ClearMissingCalls(const std::string& dir, std::string* error = nullptr);

// One line of a server's console log.
struct ConsoleLine {
    std::string time;     // "YYYY-MM-DDTHH:MM:SS", local time
    std::string user;     // the connection's user
    NWCCODE code = 0;     // what the command gave; 0 = done
    std::string text;     // "LOAD SYS:SYSTEM\TRUX.NLM", "UNLOAD TRUX.NLM", "NCF SYS:SYSTEM\X.NCF", or an NCF line
    std::string ncf;      // for a line of an NCF file: that file ("SYS:SYSTEM\X.NCF"), else ""
};
std::vector<ConsoleLine> ConsoleLog(const std::string& dir, const std::string& server);

struct FileEntry {
    std::string name;     // as on disk
    bool directory = false;
    std::int64_t size = 0;
};
// The entries of "VOLUME" or "VOLUME:dir\sub" on a server (path compared without
// case), folders first, then by name. nullopt when there is no such folder.
std::optional<std::vector<FileEntry>> ListFiles(const std::string& dir, const std::string& server,
                                                const std::string& path, std::string* error = nullptr);

// The client library that exports `call` ("CALWIN32", ...), "" for a call the
// client does not know.
std::string LibraryOf(const std::string& call);

} // namespace nw::sim
