#pragma once
// Inside the simulated network: the JSON form of a network, and the store that
// keeps one network directory's files parsed and writes changes back under the
// cross-process lock. Shared by the client calls and the administration
// functions; not part of the library's public interface.

#include "platform/lockfile/FileStamp.h"
#include "platform/lockfile/LockFile.h"
#include "platform/netware/nwsim.h"

#include <QByteArray>

#include <functional>
#include <map>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nw::sim::detail {

// ---- names --------------------------------------------------------------------
std::string Upper(std::string s);
bool SameName(const std::string& a, const std::string& b);
// `*` and `?` wildcards, without case.
bool WildMatch(const char* pattern, const char* name);

// ---- the JSON form ------------------------------------------------------------
// Parses network.json; false with a one-line reason on bad JSON, bad fields or
// an inconsistent network.
bool ParseNetwork(const QByteArray& bytes, Network& out, std::string& error);
QByteArray SerializeNetwork(const Network& net);
// "" when the network is consistent, else the first problem.
std::string Validate(const Network& net);
bool ParseModules(const QByteArray& bytes, std::vector<Module>& out, std::string& error);
QByteArray SerializeModules(const std::vector<Module>& modules);

// ---- files ----------------------------------------------------------------------
// A data file's whole content, opened without blocking; false for anything
// that is not a regular file (and, unless `followLinks`, for a link), with the
// reason in `why` when given.
bool ReadWhole(const std::string& path, QByteArray& out, std::string* why = nullptr, bool followLinks = true);
// Replaces the file through a temporary file beside it (see lockfile/DataFile.h).
bool SaveAtomically(const std::string& path, const QByteArray& bytes, std::string& error);
bool AppendLine(const std::string& path, const QByteArray& line, std::string& error);

// The child of `dir` whose name equals `name` without case ("" when none);
// an exact match wins over others.
std::string FindChildNoCase(const std::string& dir, const std::string& name);
// A NetWare path below a volume ("SYSTEM\TRUX.NLM") split into its parts; false
// for "." or ".." parts.
bool SplitVolumePath(const std::string& path, std::vector<std::string>& parts);
// Walks `parts` below `volumeDir` without case. The last part must be a regular
// file when `wantFile`, else a folder. Links are not followed. "" when missing.
// `names`, when given, gets the name on disk of each part found.
std::string ResolveBelow(const std::string& volumeDir, const std::vector<std::string>& parts, bool wantFile,
                         std::vector<std::string>* names = nullptr);

std::string NetworkFile(const std::string& dir);
std::string StateFile(const std::string& dir, const std::string& server);
std::string LogFile(const std::string& dir, const std::string& server);
std::string LockFile(const std::string& dir);
std::string VolumesRoot(const std::string& dir);

// The cross-process lock of a network directory (creates the directory). A
// lock that cannot be had within the shared lock's short wait is the failure
// of the change that wanted it.
class DirLock {
public:
    explicit DirLock(const std::string& dir);
    bool locked() const { return FLock.locked(); }

private:
    lockfile::WriteLock FLock;
};

// One network directory, parsed. A file is parsed again only when its size,
// time or inode changed. A file that was seen before it had settled
// (lockfile/FileStamp.h) is also compared byte for byte until it has been
// seen settled: a second change inside the file system's timestamp tick could
// keep inode, size and times as they were.
class Store {
public:
    explicit Store(std::string dir);
    const std::string& dir() const { return FDir; }

    // The network of network.json with every server's current module list;
    // nullptr (and error()) when it cannot be read.
    const Network* network();
    // Like network(), but of the state files only those of `servers` are
    // looked at again (the client's calls concern one server at a time).
    const Network* networkFor(const std::vector<std::string>& servers);
    const std::string& error() const { return FError; }
    // The file and the reason when the network could not be read (the last
    // network() or networkFor() that gave nullptr); empty otherwise.
    const NetworkProblem& problem() const { return FProblem; }
    // Changes whenever the parsed network is replaced (never for a module list
    // alone), and is never the same for two networks of any store: what a
    // look-up index of the network can be checked against.
    std::uint64_t generation() const { return FGeneration; }

    // What a change leaves besides the network itself.
    struct Pending {
        bool dirty = false;  // write the network back (when the change gives 0)
        std::vector<std::pair<std::string, ConsoleLine>> log; // appended whatever the code
    };
    // Read-modify-write under the lock: the files are read again inside it
    // (state files: those of `servers`, or all of them when `allServers`),
    // `change` edits a copy and returns a completion code; on 0 with `dirty`
    // the copy is written back: changed module lists to the servers' state
    // files, the rest to network.json, each only when it changed. Returns the
    // change's code, or `failCode` when the network cannot be read or written.
    using Change = std::function<std::int64_t(Network&, Pending&)>;
    std::int64_t modify(const std::vector<std::string>& servers, bool allServers, const Change& change,
                        std::int64_t failCode, std::string* error = nullptr);

    // The same for work on one server's modules (the console): `change` sees the
    // fresh network and edits a copy of that server only, whose module list is
    // written to its state file. Costs what the server's state costs, however
    // large the network.
    using ServerChange = std::function<std::int64_t(const Network&, Server&, Pending&)>;
    std::int64_t modifyServer(const std::string& server, const ServerChange& change, std::int64_t failCode);

private:
    struct Cached {
        lockfile::FileStamp sig;
        QByteArray bytes;
        bool known = false;
        bool settled = false; // seen long enough after its last change
    };
    // Brings `c` up to date with the file; `changed` when its bytes differ.
    // False, with `why`, when the file is there but cannot be read.
    bool fresh(const std::string& path, Cached& c, bool& changed, std::string& why);
    void fail(const NetworkProblem& problem);
    bool refreshNet();
    bool refreshState(const std::string& server);
    bool refreshState(Server& live, const Server& base);
    bool writeBack(const Network& after, std::string& error);

    std::string FDir;
    Cached FNetFile;
    std::optional<Network> FBase;  // as network.json has it
    std::optional<Network> FNet;   // with the state files' module lists
    std::map<std::string, Cached> FStateFiles;  // by upper-case server name
    std::map<std::string, NetworkProblem> FBadState; // server -> why its state file is unusable
    std::string FError;
    NetworkProblem FProblem;
    std::uint64_t FGeneration = 0;
    void replaced();
};

// ---- connection bookkeeping shared by the client and the tool -------------------
std::string NowText(); // local time, "YYYY-MM-DDTHH:MM:SS"
// The station number a server gives a new connection, and a user's object ID.
NWCONN_NUM StationFor(const Server& s, NWCONN_HANDLE handle);
nuint32 UserIdFor(const Server& s, const std::string& user);
// A new attached connection (unlicensed, not authenticated, no user), primary
// when no connection is; handles and references are never reused.
Connection& AddConnection(Network& net, const Server& s);
void RemoveConnection(Network& net, NWCONN_HANDLE handle);
// NDS authentication with the workstation's identity: 0, ERR_NOT_LOGGED_IN or
// ERR_FAILED_AUTHENTICATION.
NWDSCCODE AuthenticateWithIdentity(Network& net, Connection& c);

// A console line as the log file holds it, and back.
QByteArray FormatLogLine(const ConsoleLine& line);
bool ParseLogLine(const QByteArray& bytes, ConsoleLine& line);

} // namespace nw::sim::detail
