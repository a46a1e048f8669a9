// The files of a network directory: reading them only when they changed,
// writing them atomically under the directory's lock, and the administration
// functions of nwsim.h built on that.

#include "platform/netware/Store.h"

#include "platform/lockfile/DataFile.h"
#include "platform/lockfile/Fd.h"
#include "platform/lockfile/FileName.h"
#include "platform/lockfile/FileStamp.h"

#include <atomic>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>
#include <unistd.h>

namespace nw::sim {

using lockfile::FileNameBytes;
using lockfile::FileNameText;

namespace detail {

// Keeps a network in one directory: network.json for the whole, a module list and a log per server
// below state/, and file contents below volumes/. A Store holds two parsed copies, FBase as
// network.json has it and FNet with the lists of the state files laid over it, and parses a file
// again only when its bytes changed. Changes take the DirLock, read the current state, let a
// callback alter a copy and write back what differs. The administration functions wrap this,
// mostly with a Store that lives for one call.
std::string NetworkFile(const std::string& dir) { return dir + "/network.json"; }
// The server name is put in upper case, so that differently cased spellings of one name lead to
// the same state file and log.
std::string StateFile(const std::string& dir, const std::string& server) { return dir + "/state/" + Upper(server) + ".json"; }
std::string LogFile(const std::string& dir, const std::string& server) { return dir + "/state/" + Upper(server) + ".log"; }
std::string LockFile(const std::string& dir) { return dir + "/network.lock"; }
std::string VolumesRoot(const std::string& dir) { return dir + "/volumes"; }

// On failure `out` keeps its old content and `why`, if given, gets the system's error text.
// Without followLinks the open refuses a path whose last component is a symbolic link.
bool ReadWhole(const std::string& path, QByteArray& out, std::string* why, bool followLinks) {
    std::string bytes;
    // Cleared so that a failure which sets no errno is reported as EIO and not as the leftover of
    // some earlier call.
    errno = 0;
    if (!lockfile::ReadDataFile(path, bytes, O_RDONLY | (followLinks ? 0 : O_NOFOLLOW))) {
        if (why) *why = std::strerror(errno ? errno : EIO);
        return false;
    }
    out = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return true;
}

// Makes the parent folder first, since state/ does not exist until something is written there; the
// replacing itself is left to ReplaceDataFile.
bool SaveAtomically(const std::string& path, const QByteArray& bytes, std::string& error) {
    QDir().mkpath(QFileInfo(FileNameText(path)).absolutePath());
    return lockfile::ReplaceDataFile(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                                     error);
}

bool AppendLine(const std::string& path, const QByteArray& line, std::string& error) {
    QDir().mkpath(QFileInfo(FileNameText(path)).absolutePath());
    // One write(2) with O_APPEND, so lines of different writers never interleave.
    const lockfile::Fd fd(lockfile::OpenDataFile(path, O_WRONLY | O_APPEND | O_CREAT, 0644));
    if (!fd) {
        error = "cannot append to " + path + ": " + std::strerror(errno);
        return false;
    }
    // A short write counts as failure too. It need not set errno, so this message carries no
    // system text.
    if (::write(fd.get(), line.constData(), static_cast<size_t>(line.size())) != line.size()) {
        error = "cannot append to " + path;
        return false;
    }
    return true;
}

// Finds the entry of `dir` that matches `name` without regard to case and returns its path in the
// spelling on disk, or "" if there is none. An exact match wins; otherwise the first match in name
// order is taken, so the choice does not depend on the order in which the file system lists
// entries.
std::string FindChildNoCase(const std::string& dir, const std::string& name) {
    if (name.empty() || name == "." || name == "..") return "";
    const std::string exact = dir + "/" + name;
    struct stat st {};
    // lstat looks at the entry itself, so a dangling link counts as present here. Callers that
    // must not follow links check for that themselves, as ResolveBelow does.
    if (::lstat(exact.c_str(), &st) == 0) return exact;
    const QStringList entries =
        QDir(FileNameText(dir)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& e : entries) {
        const std::string n = FileNameBytes(e);
        if (SameName(n, name)) return dir + "/" + n;
    }
    return "";
}

// Cuts the part after the colon into steps at either kind of slash. Empty steps vanish:
// "\PUBLIC//x\" gives PUBLIC and x, and an empty path gives no steps and succeeds. A step "." or
// ".." fails the whole path, and `parts` may then hold the steps before it, so use it only after
// true.
bool SplitVolumePath(const std::string& path, std::vector<std::string>& parts) {
    parts.clear();
    std::string cur;
    auto flush = [&]() {
        if (cur.empty()) return true;
        if (cur == "." || cur == "..") return false;
        parts.push_back(cur);
        cur.clear();
        return true;
    };
    for (char ch : path) {
        if (ch == '\\' || ch == '/') {
            if (!flush()) return false;
        } else {
            cur += ch;
        }
    }
    // The last step has no slash behind it, so it is checked and added here.
    return flush();
}

// Walks from volumeDir down through `parts`, matching each step without regard to case, and
// returns the real path or "" if a step is missing or of the wrong kind. Each step before the last
// must be a folder; wantFile decides what the last must be. With no parts the answer is volumeDir
// itself, or "" when a file is wanted. `names` collects the spellings on disk and may be partly
// filled on failure.
std::string ResolveBelow(const std::string& volumeDir, const std::vector<std::string>& parts, bool wantFile,
                         std::vector<std::string>* names) {
    std::string cur = volumeDir;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string next = FindChildNoCase(cur, parts[i]);
        if (next.empty()) return "";
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0) return "";
        const bool last = i + 1 == parts.size();
        if (S_ISLNK(st.st_mode)) return ""; // a link could lead off the volume
        if (!last && !S_ISDIR(st.st_mode)) return "";
        if (last && wantFile && !S_ISREG(st.st_mode)) return "";
        if (last && !wantFile && !S_ISDIR(st.st_mode)) return "";
        // Skips the parent path and its slash: with cur "/n/volumes" and next "/n/volumes/FS1"
        // this adds "FS1".
        if (names) names->push_back(next.substr(cur.size() + 1));
        cur = next;
    }
    if (parts.empty() && wantFile) return "";
    return cur;
}

DirLock::DirLock(const std::string& dir) : FLock(LockFile(dir)) {
    // The lock file lives in the directory, so the directory must exist before the lock is
    // acquired. Acquiring can fail, so callers must ask locked() before they touch anything.
    QDir().mkpath(FileNameText(dir));
    FLock.acquire();
}

// ---- Store -----------------------------------------------------------------------

Store::Store(std::string dir) : FDir(std::move(dir)) {}

// Brings one cached file up to date and tells in `changed` whether its content differs from what
// was held. Returns false only if an existing file cannot be read; the cache entry then stays as
// it was. A missing file is a valid result, with empty bytes and sig.exists false.
bool Store::fresh(const std::string& path, Cached& c, bool& changed, std::string& why) {
    changed = false;
    // The stamp is taken before the bytes are read. If the file is replaced in between, the cache
    // holds the older stamp, and the next call sees a difference and reads again. In the other
    // order the newer stamp could be stored with old bytes.
    const lockfile::FileStamp sig = lockfile::StampOf(path);
    // An equal stamp saves the read only if it was already settled when the bytes were read. Until
    // then the file is read again and its bytes compared.
    if (c.known && sig == c.sig && (c.settled || !sig.exists)) return true;
    const bool settled = lockfile::Settled(sig);
    QByteArray bytes;
    if (sig.exists && !ReadWhole(path, bytes, &why)) return false;
    // Compares content, not stamps, so a file rewritten with the same bytes causes no new parse.
    // The test of `exists` tells a missing file from an empty one, as both have no bytes.
    changed = !c.known || bytes != c.bytes || sig.exists != c.sig.exists;
    c.known = true;
    c.sig = sig;
    c.settled = settled;
    c.bytes = std::move(bytes);
    return true;
}

// Called whenever FNet is dropped or set anew; a change of module lists alone does not count. The
// counter is shared by all stores of the process, so two stores do not get the same generation
// number.
void Store::replaced() {
    static std::atomic<std::uint64_t> counter{0};
    FGeneration = ++counter;
}

void Store::fail(const NetworkProblem& problem) {
    FProblem = problem;
    FError = problem.file + ": " + problem.reason;
}

// Makes FBase and FNet match network.json, or leaves both empty and the reason in FProblem and
// FError. State files are not applied here: after a new parse FNet still has the lists of
// network.json until refreshState runs for its servers.
bool Store::refreshNet() {
    bool changed = false;
    const std::string path = NetworkFile(FDir);
    std::string why;
    if (!fresh(path, FNetFile, changed, why)) {
        fail({path, "cannot be read: " + why});
        FBase.reset();
        FNet.reset();
        replaced();
        // Forgetting the entry makes the next call read the file even if its stamp is equal, and
        // treat the result as changed, so a file that becomes readable again is parsed.
        FNetFile.known = false;
        return false;
    }
    if (!changed && FBase) return true;
    if (!changed && !FBase) return false; // still the same unusable file; FError stands
    // network.json new to this process, or changed: the new files of writers
    // that died before renaming them go now, not only at the next write there.
    lockfile::SweepTemporaries(FDir);
    lockfile::SweepTemporaries(FDir + "/state");
    FBase.reset();
    FNet.reset();
    replaced();
    FStateFiles.clear(); // a new network.json may come with a new state/ (WriteNetwork)
    FBadState.clear();
    if (!FNetFile.sig.exists) {
        fail({path, "does not exist"});
        return false;
    }
    Network net;
    if (!ParseNetwork(FNetFile.bytes, net, why)) {
        fail({path, why});
        return false;
    }
    FError.clear();
    FProblem = {};
    // The copy must come before the move below, which empties `net`.
    FBase = net;
    FNet = std::move(net);
    replaced();
    return true;
}

// Refreshes the module list of one server, found by name in FNet. An unknown server is no failure
// here, because there is no state file to be wrong; callers look the server up themselves.
bool Store::refreshState(const std::string& server) {
    Server* live = FNet ? FNet->FindServer(server) : nullptr;
    if (!live) return true;
    // FNet is FBase with the module lists of the state files: the same servers
    // in the same places.
    return refreshState(*live, FBase->servers[static_cast<std::size_t>(live - FNet->servers.data())]);
}

// Lays the server's state file over the list from network.json. A file that cannot be used is
// noted in FBadState under the upper-case name, and the live list is then left alone, so the
// caller must heed the result before using it.
bool Store::refreshState(Server& live, const Server& base) {
    const std::string key = Upper(live.name);
    Cached& c = FStateFiles[key];
    bool changed = false;
    const std::string path = StateFile(FDir, key);
    std::string why;
    if (!fresh(path, c, changed, why)) {
        FBadState[key] = {path, "cannot be read: " + why};
        return false;
    }
    // Nothing new to parse, so the earlier verdict stands: a file that failed to parse keeps
    // failing without being parsed again.
    if (!changed) return FBadState.count(key) == 0;
    FBadState.erase(key);
    if (!c.sig.exists) {
        // Without a state file the server has the list written in network.json, also when the file
        // existed before and has since been removed.
        live.modules = base.modules;
        return true;
    }
    std::vector<Module> modules;
    if (!ParseModules(c.bytes, modules, why)) {
        FBadState[key] = {path, why};
        return false;
    }
    live.modules = std::move(modules);
    return true;
}

// Refreshes the state files of all servers, and one unusable file makes the whole call fail. The
// pointer leads into this store, and a later refresh may change or drop what it points to, so copy
// what must last.
const Network* Store::network() {
    if (!refreshNet()) return nullptr;
    for (std::size_t i = 0; i < FBase->servers.size(); ++i) refreshState(FNet->servers[i], FBase->servers[i]);
    if (!FBadState.empty()) {
        fail(FBadState.begin()->second);
        return nullptr;
    }
    return &*FNet;
}

// Like network(), but looks only at the state files of the named servers: broken ones of other
// servers do no harm, and the module lists of other servers may be out of date. An empty list
// reads network.json alone.
const Network* Store::networkFor(const std::vector<std::string>& servers) {
    if (!refreshNet()) return nullptr;
    for (const auto& s : servers) {
        if (!refreshState(s)) {
            fail(FBadState[Upper(s)]);
            return nullptr;
        }
    }
    return &*FNet;
}

// Writes the difference between `after` and what the store holds. The caller must hold the DirLock
// and have refreshed the store under it, or changes of other processes would be overwritten. State
// files are written first and network.json last, and the first failed save ends the call with the
// earlier ones in place.
bool Store::writeBack(const Network& after, std::string& error) {
    const std::string problem = Validate(after);
    if (!problem.empty()) {
        error = "refused to write an inconsistent network: " + problem;
        return false;
    }
    // Each server of the change met by name among those read, not by a walk
    // through them all. FNet and FBase hold the same servers in the same places.
    std::unordered_map<std::string, std::size_t> read;
    read.reserve(FBase->servers.size());
    for (std::size_t i = 0; i < FBase->servers.size(); ++i) read.emplace(Upper(FBase->servers[i].name), i);
    std::unordered_set<std::string> kept;
    kept.reserve(after.servers.size());
    // Module lists go to the servers' own state files; network.json keeps the
    // lists it was written with, so a module load never rewrites it.
    Network base = after;
    for (auto& s : base.servers) {
        const std::string name = Upper(s.name);
        kept.insert(name);
        const auto at = read.find(name);
        if (at != read.end()) {
            if (FNet->servers[at->second].modules != s.modules) {
                if (!SaveAtomically(StateFile(FDir, s.name), SerializeModules(s.modules), error)) return false;
            }
            // Puts back the list from network.json, so the comparison below sees only other
            // changes. Loading a module on one server of three thus writes one state file and
            // leaves network.json alone.
            s.modules = FBase->servers[at->second].modules;
        } else {
            // A server new to the network starts from its own list.
            QFile::remove(FileNameText(StateFile(FDir, s.name)));
        }
    }
    // Servers that are gone lose their state file, so a later server of the same name does not
    // inherit its modules.
    for (const auto& s : FBase->servers)
        if (!kept.count(Upper(s.name))) QFile::remove(FileNameText(StateFile(FDir, s.name)));
    // File contents live below volumes/ and are not part of network.json.
    base.files.clear();
    if (!(base == *FBase)) {
        if (!SaveAtomically(NetworkFile(FDir), SerializeNetwork(base), error)) return false;
    }
    return true;
}

// Runs one read, change and write cycle under the lock. `change` returns 0 for success or its own
// code, and that code is passed on; failCode stands for a failed lock, read or write. With
// allServers false, `change` may rely only on the module lists of the servers named in `servers`.
std::int64_t Store::modify(const std::vector<std::string>& servers, bool allServers, const Change& change,
                           std::int64_t failCode, std::string* error) {
    DirLock lock(FDir);
    if (!lock.locked()) {
        FError = "cannot lock " + LockFile(FDir);
        if (error) *error = FError;
        return failCode;
    }
    const Network* now = allServers ? network() : networkFor(servers);
    if (!now) {
        if (error) *error = FError;
        return failCode;
    }
    // The callback works on a copy, so a refusal or a failed write leaves the held network as it
    // was read.
    Network copy = *now;
    Pending pending;
    const std::int64_t code = change(copy, pending);
    std::string why;
    bool ok = true;
    // Needs both code 0 and the dirty mark. Log lines are appended regardless of either, so a
    // refused call can still leave its trace on the server's console.
    if (code == 0 && pending.dirty) ok = writeBack(copy, why);
    for (const auto& [server, line] : pending.log)
        if (!AppendLine(LogFile(FDir, server), FormatLogLine(line), why)) ok = false;
    // Read our own writes back at once: the next call then needs no parse.
    if (allServers)
        network();
    else
        networkFor(servers);
    if (!ok) {
        // Set after the read-back, which may itself have set FError; the failed write is what the
        // caller should hear of.
        FError = why;
        if (error) *error = why;
        return failCode;
    }
    return code;
}

// A cheaper modify() for one server: only that server is copied, and only its module list is
// written. Other alterations to the copy are dropped, so changes to the rest of the network must
// go through modify().
std::int64_t Store::modifyServer(const std::string& server, const ServerChange& change, std::int64_t failCode) {
    DirLock lock(FDir);
    if (!lock.locked()) {
        FError = "cannot lock " + LockFile(FDir);
        return failCode;
    }
    const Network* now = networkFor({server});
    Server* live = now ? FNet->FindServer(server) : nullptr;
    if (!live) return failCode;
    Server copy = *live;
    Pending pending;
    const std::int64_t code = change(*FNet, copy, pending);
    std::string why;
    bool ok = true;
    if (code == 0 && pending.dirty && copy.modules != live->modules) {
        const std::string path = StateFile(FDir, live->name);
        const QByteArray bytes = SerializeModules(copy.modules);
        ok = SaveAtomically(path, bytes, why);
        if (ok) {
            // What we wrote is what we hold: no read-back needed.
            Cached& c = FStateFiles[Upper(live->name)];
            c.sig = lockfile::StampOf(path);
            c.bytes = bytes;
            c.known = true;
            // Left unsettled, so the next fresh() reads the file once more and compares. The bytes
            // are normally equal, and no parse follows.
            c.settled = false;
            // The held list must move along with the cached bytes: as fresh() will report no
            // change, nothing else would bring it up to date.
            live->modules = std::move(copy.modules);
        } else {
            // After a failed save it is unclear what the file holds. Without a cache entry the
            // next refresh reads and applies it anew.
            FStateFiles.erase(Upper(live->name));
        }
    }
    for (const auto& [name, line] : pending.log)
        if (!AppendLine(LogFile(FDir, name), FormatLogLine(line), why)) ok = false;
    if (!ok) {
        FError = why;
        return failCode;
    }
    return code;
}

} // namespace detail

// ---- the directory -------------------------------------------------------------

using namespace detail;

// Takes the first variable that is set; an empty one counts as unset. With only HOME=/h the
// directory lies below "/h/.local/state", and without HOME it lies below the current directory.
std::string NetworkDirectory() {
    const char* net = std::getenv("VEXTRELL_NETWORK");
    if (net && *net) return net;
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state) return std::string(state) + "/vextrell/network";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/state/vextrell/network";
}

namespace {

// Writes a whole network into `dir`. It takes no lock itself, so the caller must hold the DirLock.
// The volume folders come before network.json, so the file does not appear before the folders it
// speaks of.
bool layOut(const std::string& dir, const Network& net, std::string* error) {
    std::string why;
    QDir().mkpath(FileNameText(dir));
    // A fresh state/: the module lists of `net` are the servers' lists now.
    QDir(FileNameText(dir + "/state")).removeRecursively();
    Network copy = net;
    // The contents are put below volumes/ at the end, so network.json is written without them.
    copy.files.clear();
    const std::string problem = Validate(copy);
    if (!problem.empty()) {
        if (error) *error = "not a consistent network: " + problem;
        return false;
    }
    for (const auto& s : net.servers) {
        // Reuses a folder that differs only in case: for server FS1 an existing "fs1" is taken and
        // no second folder is made beside it.
        const std::string serverDir = FindChildNoCase(VolumesRoot(dir), s.name);
        const std::string base = serverDir.empty() ? VolumesRoot(dir) + "/" + s.name : serverDir;
        for (const auto& v : s.volumes)
            if (FindChildNoCase(base, v).empty() && !QDir().mkpath(FileNameText(base + "/" + v))) {
                if (error) *error = "cannot create " + base + "/" + v;
                return false;
            }
    }
    if (!SaveAtomically(NetworkFile(dir), SerializeNetwork(copy), why)) {
        if (error) *error = why;
        return false;
    }
    for (const auto& f : net.files)
        if (!PutVolumeFile(dir, f.server, f.path, f.content, error)) return false;
    return true;
}

} // namespace

// The first check needs no lock, so the usual case of a directory already laid out stays cheap and
// does not wait for writers.
bool EnsureLaidOut(const std::string& dir, std::string* error) {
    if (QFileInfo::exists(FileNameText(NetworkFile(dir)))) return true;
    DirLock lock(dir);
    if (!lock.locked()) {
        if (error) *error = "cannot lock " + LockFile(dir);
        return false;
    }
    if (QFileInfo::exists(FileNameText(NetworkFile(dir)))) return true; // another process was first
    return layOut(dir, BuiltinNetwork(), error);
}

bool WriteNetwork(const std::string& dir, const Network& net, std::string* error) {
    DirLock lock(dir);
    if (!lock.locked()) {
        if (error) *error = "cannot lock " + LockFile(dir);
        return false;
    }
    return layOut(dir, net, error);
}

bool ResetNetwork(const std::string& dir, std::string* error) {
    DirLock lock(dir);
    if (!lock.locked()) {
        if (error) *error = "cannot lock " + LockFile(dir);
        return false;
    }
    QDir d(FileNameText(dir));
    const QStringList entries = d.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& e : entries) {
        // This file carries the lock held right now. If it were removed, another process could
        // create a new one, lock that and write at the same time.
        if (e == QLatin1String("network.lock")) continue;
        const QString p = d.filePath(e);
        // isDir() follows links, hence the second test: a link to a folder is removed as a link,
        // and the folder it leads to stays untouched.
        if (QFileInfo(p).isDir() && !QFileInfo(p).isSymLink())
            QDir(p).removeRecursively();
        else
            QFile::remove(p);
    }
    return layOut(dir, BuiltinNetwork(), error);
}

// Returns a copy, because the pointer from network() leads into a store that ends with this call.
// No lock is taken here.
std::optional<Network> ReadNetwork(const std::string& dir, std::string* error) {
    Store store(dir);
    const Network* net = store.network();
    if (!net) {
        if (error) *error = store.error();
        return std::nullopt;
    }
    return *net;
}

// Offers modify() with a yes-or-no callback. A callback that returns false gives code 1, so
// nothing is written; store failures give -1, with the reason in `error`.
bool ModifyNetwork(const std::string& dir, const std::function<bool(Network&)>& change, std::string* error) {
    Store store(dir);
    bool refused = false;
    const std::int64_t code = store.modify(
        {}, true,
        [&](Network& net, Store::Pending& p) -> std::int64_t {
            if (!change(net)) {
                refused = true;
                return 1;
            }
            p.dirty = true;
            return 0;
        },
        -1, error);
    // modify() sets no text for a refusal, so a general one goes in here unless `error` already
    // says something.
    if (refused && error && error->empty()) *error = "the change was not made";
    return code == 0;
}

std::string VolumeDirectory(const std::string& server, const std::string& volume) {
    return VolumeDirectory(NetworkDirectory(), server, volume);
}

std::string VolumeDirectory(const std::string& dir, const std::string& server, const std::string& volume) {
    const VolumeFolder folder = FindVolumeFolder(dir, server, volume);
    if (folder.dir.empty()) return "";
    std::string path = folder.dir;
    for (const std::string& step : folder.below) path += "/" + step;
    return path;
}

VolumeFolder FindVolumeFolder(const std::string& server, const std::string& volume) {
    return FindVolumeFolder(NetworkDirectory(), server, volume);
}

// Gives the folder of a volume as the network directory plus the steps below it, spelled as on
// disk. The result is empty if the network cannot be read, if server or volume is unknown, or if
// the folder is missing or reached through a link.
VolumeFolder FindVolumeFolder(const std::string& dir, const std::string& server, const std::string& volume) {
    // One parsed copy per directory, so resolving many paths parses nothing
    // while the network is unchanged.
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<Store>> stores;
    // Held to the end, not just for the map lookup: the store has no lock of its own against other
    // threads, and `net` points into it.
    std::lock_guard<std::mutex> guard(mutex);
    auto& store = stores[dir];
    if (!store) store = std::make_unique<Store>(dir);
    // Only network.json is needed here, so a broken state file does not stop paths from being
    // resolved.
    const Network* net = store->networkFor({});
    if (!net) return {};
    const Server* s = net->FindServer(server);
    if (!s) return {};
    const auto v = std::find_if(s->volumes.begin(), s->volumes.end(),
                                [&](const std::string& n) { return SameName(n, volume); });
    if (v == s->volumes.end()) return {};
    const std::string root = VolumesRoot(dir);
    // Starts the steps with the name of the volumes folder: for dir "/n" the root is "/n/volumes",
    // which leaves "volumes". ResolveBelow then appends the server and volume folders.
    VolumeFolder folder{dir, {root.substr(dir.size() + 1)}};
    if (ResolveBelow(root, {s->name, *v}, false, &folder.below).empty()) return {};
    return folder;
}

// Writes a file, or makes a folder if `path` ends in a slash, creating the missing folders on the
// way. An existing file is overwritten. A path without a colon, without a volume or without a step
// after the colon is refused.
bool PutVolumeFile(const std::string& dir, const std::string& server, const std::string& path,
                   const std::string& content, std::string* error) {
    const auto colon = path.find(':');
    std::vector<std::string> parts;
    if (colon == std::string::npos || colon == 0 || !SplitVolumePath(path.substr(colon + 1), parts) || parts.empty()) {
        if (error) *error = "not a file path on a volume: " + path;
        return false;
    }
    const std::string volume = path.substr(0, colon);
    const bool folder = path.back() == '\\' || path.back() == '/';
    std::string serverDir = FindChildNoCase(VolumesRoot(dir), server);
    if (serverDir.empty()) serverDir = VolumesRoot(dir) + "/" + Upper(server);
    std::string cur = FindChildNoCase(serverDir, volume);
    if (cur.empty()) cur = serverDir + "/" + Upper(volume);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string next = FindChildNoCase(cur, parts[i]);
        // Existing steps keep their spelling on disk and new ones take the caller's. With a folder
        // PUBLIC present, "SYS:public/New.txt" ends up as PUBLIC/New.txt.
        cur = next.empty() ? cur + "/" + parts[i] : next;
        if ((i + 1 < parts.size() || folder) && !QDir().mkpath(FileNameText(cur))) {
            if (error) *error = "cannot create " + cur;
            return false;
        }
    }
    if (folder) return true;
    // The loop makes only the steps after the volume, so for "SYS:a.txt" it makes none. This
    // creates the volume folder if it is missing.
    QDir().mkpath(QFileInfo(FileNameText(cur)).absolutePath());
    QFile f(FileNameText(cur));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(content.data(), static_cast<qint64>(content.size())) != static_cast<qint64>(content.size())) {
        if (error) *error = "cannot write " + cur;
        return false;
    }
    return true;
}

// A log that cannot be read, for instance because nothing was logged yet, gives an empty list.
// Lines that ParseLogLine rejects are skipped.
std::vector<ConsoleLine> ConsoleLog(const std::string& dir, const std::string& server) {
    std::vector<ConsoleLine> lines;
    QByteArray bytes;
    if (!ReadWhole(LogFile(dir, server), bytes)) return lines;
    for (const QByteArray& raw : bytes.split('\n')) {
        if (raw.isEmpty()) continue;
        ConsoleLine line;
        if (ParseLogLine(raw, line)) lines.push_back(std::move(line));
    }
    return lines;
}

// Lists one folder of a volume. A path without a colon is taken as the volume name and lists its
// top folder. A failure gives nullopt and a text, which keeps it apart from an empty folder.
std::optional<std::vector<FileEntry>> ListFiles(const std::string& dir, const std::string& server,
                                                const std::string& path, std::string* error) {
    const auto colon = path.find(':');
    const std::string volume = path.substr(0, colon);
    std::vector<std::string> parts;
    if (colon != std::string::npos && !SplitVolumePath(path.substr(colon + 1), parts)) {
        if (error) *error = "not a path on a volume: " + path;
        return std::nullopt;
    }
    const std::string volumeDir = VolumeDirectory(dir, server, volume);
    if (volumeDir.empty()) {
        if (error) *error = "no volume " + volume + " on server " + server;
        return std::nullopt;
    }
    const std::string folder = ResolveBelow(volumeDir, parts, false);
    if (folder.empty()) {
        if (error) *error = "no folder " + path + " on server " + server;
        return std::nullopt;
    }
    // Read with the system's calls: Qt would name an entry whose name is not
    // UTF-8 (a file put there from a script in an 8-bit code page) by a text
    // that names no file, and drop it.
    struct Listed {
        QString key; // the name without regard to case
        FileEntry entry;
    };
    std::vector<Listed> listed;
    const std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(folder.c_str()), ::closedir);
    if (!d) {
        if (error) *error = "cannot read folder " + path + " on server " + server + ": " + std::strerror(errno);
        return std::nullopt;
    }
    while (const dirent* e = ::readdir(d.get())) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        // Flag 0 follows links, so a link to a folder is listed as a folder, although ResolveBelow
        // would refuse to go into it.
        if (::fstatat(::dirfd(d.get()), e->d_name, &st, 0) != 0) continue; // gone, or a dangling link
        const bool isFolder = S_ISDIR(st.st_mode);
        listed.push_back({FileNameText(name).toCaseFolded(),
                          {name, isFolder, isFolder ? 0 : static_cast<std::int64_t>(st.st_size)}});
    }
    // Folders first, then by name without regard to case, as a directory
    // listing of the server shows them.
    std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
        if (a.entry.directory != b.entry.directory) return a.entry.directory;
        const int order = a.key.compare(b.key);
        // Names that differ only in case, such as "A.txt" and "a.txt", have equal keys. Comparing
        // the real names keeps their order the same on each call.
        return order != 0 ? order < 0 : a.entry.name < b.entry.name;
    });
    std::vector<FileEntry> entries;
    entries.reserve(listed.size());
    for (Listed& l : listed) entries.push_back(std::move(l.entry));
    return entries;
}

// ---- administration ----------------------------------------------------------------

namespace detail {

// Local time cut to 19 characters, the length of yyyy-MM-ddTHH:mm:ss.
std::string NowText() { return QDateTime::currentDateTime().toString(Qt::ISODate).left(19).toStdString(); }

// Derives the number from server and handle, so it is the same each time. The remainder is 0 to
// 249 and the result 2 to 251: objectId 10 and handle 3 give 31 and thus 33. Numbers can repeat,
// for instance for handles 250 apart, so do not use them as a key.
NWCONN_NUM StationFor(const Server& s, NWCONN_HANDLE handle) {
    return static_cast<NWCONN_NUM>(2 + (s.objectId + handle * 7u) % 250u);
}

// Hashes the upper-case name, so the case of the user name does not matter, and mixes in the
// server's objectId. The last line keeps the low 24 bits and sets the top byte to 1: 0xAB123456
// becomes 0x01123456. The result is thus not 0, but two users can share one.
nuint32 UserIdFor(const Server& s, const std::string& user) {
    nuint32 h = 2166136261u;
    for (char ch : Upper(user)) h = (h ^ static_cast<unsigned char>(ch)) * 16777619u;
    h ^= s.objectId;
    return 0x01000000u | (h & 0x00FFFFFFu);
}

// Appends a connection that is neither licensed nor authenticated; the caller fills in the rest.
// The returned reference leads into the connection list and is good only until that list changes.
Connection& AddConnection(Network& net, const Server& s) {
    auto& ws = net.workstation;
    NWCONN_HANDLE maxHandle = 0;
    NWCCConnRef maxRef = 0;
    for (const auto& c : ws.connections) {
        maxHandle = std::max(maxHandle, c.handle);
        maxRef = std::max(maxRef, c.connRef);
    }
    // Counted in 64 bits: past the last 32-bit number the counter would wrap
    // and hand out numbers again. 0xFFFFFFFF itself is never given, so the
    // counter after it always fits; a used-up space gives 0, which the
    // consistency check refuses, so the attach fails and nothing is written.
    const auto next = [](std::uint32_t counter, std::uint32_t inUse) -> std::uint32_t {
        // The larger of the counter and one past the highest number in use: counter 5 with 7 in
        // use gives 8, and the counter then moves to 9.
        const std::uint64_t n = std::max<std::uint64_t>(counter, std::uint64_t{inUse} + 1);
        return n < 0xFFFFFFFFu ? static_cast<std::uint32_t>(n) : 0;
    };
    Connection c;
    c.handle = next(ws.nextHandle, maxHandle);
    c.connRef = next(ws.nextConnRef, maxRef);
    if (c.handle != 0) ws.nextHandle = c.handle + 1;
    if (c.connRef != 0) ws.nextConnRef = c.connRef + 1;
    c.server = s.name;
    c.connNumber = StationFor(s, c.handle);
    c.licenseState = NWCC_NOT_LICENSED;
    c.authState = NWCC_AUTHENT_STATE_NONE;
    // Asked before the new entry is in the list, so a connection becomes primary only if there is
    // no other primary yet.
    c.primary = net.Primary() == nullptr;
    ws.connections.push_back(c);
    return ws.connections.back();
}

void RemoveConnection(Network& net, NWCONN_HANDLE handle) {
    auto& list = net.workstation.connections;
    // The handle and reference counters stay past the removed ones, so a later
    // connection never takes over a handle someone may still hold.
    for (const auto& c : list) {
        if (c.handle != handle) continue;
        // At the last number the counter stays there (the space is used up).
        net.workstation.nextHandle = std::max(net.workstation.nextHandle, c.handle == 0xFFFFFFFFu ? c.handle : c.handle + 1);
        net.workstation.nextConnRef = std::max(net.workstation.nextConnRef, c.connRef == 0xFFFFFFFFu ? c.connRef : c.connRef + 1);
    }
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Connection& c) { return c.handle == handle; }),
               list.end());
}

// Logs the connection in as the workstation's user, provided the server is in the same tree. Both
// refusals return before anything in `c` is changed.
NWDSCCODE AuthenticateWithIdentity(Network& net, Connection& c) {
    const Identity& id = net.workstation.identity;
    if (id.user.empty()) return ERR_NOT_LOGGED_IN;
    const Server* s = net.FindServer(c.server);
    if (!s || s->tree.empty() || !SameName(s->tree, id.tree)) return ERR_FAILED_AUTHENTICATION;
    // A connection already authenticated as this user keeps its user id and login time, so a
    // repeated call does not look like a new login.
    if (c.authState != NWCC_AUTHENT_STATE_NDS || !SameName(c.user, id.user)) {
        c.user = id.user;
        c.userId = UserIdFor(*s, id.user);
        c.loginTime = NowText();
    }
    c.authState = NWCC_AUTHENT_STATE_NDS;
    c.licenseState = NWCC_LICENSED;
    return 0;
}

} // namespace detail

namespace {

// A change of the workstation's connections made from elsewhere: `change`
// returns the completion code and, for a refusal, says why.
using ConnectionsChange = std::function<std::int64_t(Network&, std::string& why)>;

// Runs a connection change through modify() without naming servers, so a broken state file does
// not block it. Only code 0 marks the network dirty. The callback's reason and the store's error
// text both arrive in `why`, and NWE_REQUESTER_FAILURE stands for a failed lock, read or write.
NWCCODE changeConnections(const std::string& dir, std::string* error, const ConnectionsChange& change) {
    Store store(dir);
    std::string why;
    const std::int64_t code = store.modify(
        {}, false,
        [&](Network& net, Store::Pending& p) -> std::int64_t {
            const std::int64_t r = change(net, why);
            p.dirty = r == 0;
            return r;
        },
        NWE_REQUESTER_FAILURE, &why);
    if (code != 0 && error) *error = why;
    return static_cast<NWCCODE>(code);
}

// The same for a change of the one connection to `server`.
NWCCODE changeConnection(const std::string& dir, const std::string& server, std::string* error,
                         const std::function<std::int64_t(Network&, Connection&, std::string& why)>& change) {
    return changeConnections(dir, error, [&](Network& net, std::string& why) -> std::int64_t {
        // Points into the copy that modify() made, so the callback's changes to it are written
        // only if it returns 0.
        Connection* c = net.FindConnection(server);
        if (!c) {
            why = "no connection to " + server;
            return NO_CONNECTION_TO_SERVER;
        }
        return change(net, *c, why);
    });
}

} // namespace

// Adds a connection to a server that has none yet. With an empty `user` it stays unauthenticated;
// otherwise it is licensed and logged in at once, and no password is asked for.
NWCCODE Attach(const std::string& dir, const std::string& server, const std::string& user, NWCONN_HANDLE* handle,
               std::string* error) {
    NWCONN_HANDLE made = 0;
    const NWCCODE code = changeConnections(dir, error, [&](Network& net, std::string& why) -> std::int64_t {
        const Server* s = net.FindServer(server);
        if (!s) {
            why = "no server " + server + " on the network";
            return UNKNOWN_FILE_SERVER;
        }
        if (net.FindConnection(server)) {
            why = "already attached to " + s->name;
            return ALREADY_ATTACHED;
        }
        Connection& c = AddConnection(net, *s);
        if (!user.empty()) {
            // The NDS state needs a server that has a tree and shares it with the workstation; any
            // other server gets NWCC_AUTHENT_STATE_BIND.
            const bool nds = !s->tree.empty() && SameName(s->tree, net.workstation.identity.tree);
            c.user = user;
            c.userId = UserIdFor(*s, user);
            c.licenseState = NWCC_LICENSED;
            c.authState = nds ? NWCC_AUTHENT_STATE_NDS : NWCC_AUTHENT_STATE_BIND;
            c.loginTime = NowText();
        }
        made = c.handle;
        return 0;
    });
    // `made` is set before the network is written, so the handle is given out only if the write
    // succeeded too.
    if (handle) *handle = code == 0 ? made : 0;
    return code;
}

NWCCODE Detach(const std::string& dir, const std::string& server, std::string* error) {
    return changeConnection(dir, server, error, [](Network& net, Connection& c, std::string&) -> std::int64_t {
        // The handle is passed by value, as erasing shifts the list that `c` refers into. Do not
        // use `c` after this call.
        RemoveConnection(net, c.handle);
        return 0;
    });
}

NWCCODE Authenticate(const std::string& dir, const std::string& server, std::string* error) {
    return changeConnection(dir, server, error, [](Network& net, Connection& c, std::string& why) -> std::int64_t {
        const NWDSCCODE r = AuthenticateWithIdentity(net, c);
        if (r == ERR_NOT_LOGGED_IN) why = "the workstation is not logged in to a tree";
        if (r == ERR_FAILED_AUTHENTICATION) why = c.server + " is not in the tree " + net.workstation.identity.tree;
        // A refusal is returned as it is, and being nonzero it keeps the network from being
        // written.
        return r;
    });
}

bool AddFault(const std::string& dir, const Fault& fault, std::string* error) {
    // Accepts -1 and the positive counts; 0 and anything below -1 are refused before the lock is
    // taken.
    if (fault.call.empty() || fault.count == 0 || fault.count < -1) {
        if (error) *error = "a fault needs a call and a count of -1 or more than 0";
        return false;
    }
    return ModifyNetwork(
        dir,
        [&](Network& net) {
            net.client.faults.push_back(fault);
            return true;
        },
        error);
}

// An empty `call` removes all faults. Finding none to remove is also a success, and writeBack()
// then sees an equal network and leaves network.json alone.
bool ClearFaults(const std::string& dir, const std::string& call, std::string* error) {
    return ModifyNetwork(
        dir,
        [&](Network& net) {
            auto& f = net.client.faults;
            f.erase(std::remove_if(f.begin(), f.end(), [&](const Fault& x) { return call.empty() || x.call == call; }),
                    f.end());
            return true;
        },
        error);
}

bool AddMissingCall(const std::string& dir, const std::string& call, std::string* error) {
    if (LibraryOf(call).empty()) {
        if (error) *error = "the client has no call " + call;
        return false;
    }
    return ModifyNetwork(
        dir,
        [&](Network& net) {
            auto& m = net.client.missing;
            // A call already listed is not added twice, so repeating this is harmless and still
            // returns true.
            if (std::find(m.begin(), m.end(), call) == m.end()) m.push_back(call);
            return true;
        },
        error);
}

bool ClearMissingCalls(const std::string& dir, std::string* error) {
    return ModifyNetwork(
        dir,
        [&](Network& net) {
            net.client.missing.clear();
            return true;
        },
        error);
}

} // namespace nw::sim
