// CALWIN32, the server management calls: a console operator loads and unloads
// modules and runs NCF files on the connection's server; every command and
// every line of an NCF file goes to that server's console log.

#include "platform/netware/ClientCall.h"

#include <QList>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

namespace nw {

using namespace client;
using namespace sim;
using namespace sim::detail;

namespace {

// ---- files on a server ------------------------------------------------------------

std::string volumeFolder(const std::string& dir, const Server& s, const std::string& volume, std::string* canonical) {
    // The volume must be in the server's own list before the disk is looked at, so a folder alone
    // does not make a volume.
    const auto v = std::find_if(s.volumes.begin(), s.volumes.end(), [&](const std::string& n) { return SameName(n, volume); });
    if (v == s.volumes.end()) return "";
    // Hands back the spelling of the server's list, so that the path findOnServer builds does not
    // depend on how the caller typed the volume.
    if (canonical) *canonical = *v;
    // The folder lies two levels below the volumes root, server and then volume. If either level
    // is missing the result is empty, which the caller takes as not found.
    const std::string serverDir = FindChildNoCase(VolumesRoot(dir), s.name);
    return serverDir.empty() ? "" : FindChildNoCase(serverDir, *v);
}

// What findOnServer returns on a hit. The path and name are for display and comparison, in upper
// case except for the volume, which keeps the spelling of the server's list; disk is the place the
// contents are read from.
struct Found {
    std::string path; // "SYS:SYSTEM\TRUX.NLM"
    std::string name; // "TRUX.NLM"
    std::string disk;
};

// A module or NCF file on the server: VOLUME:path, SERVER\VOLUME:path of this
// server, or a name along the search path; `ext` is added to a last part that
// has none.
std::optional<Found> findOnServer(const std::string& dir, const Server& s, const std::string& named, const char* ext) {
    // Both ways of naming a file become pairs of volume and path, so one loop can check them. The
    // first pair that resolves wins. A name with a colon gives a single pair and never falls back
    // to the search path.
    std::vector<std::pair<std::string, std::string>> candidates; // volume, path below it
    const auto colon = named.find(':');
    if (colon != std::string::npos) {
        std::string left = named.substr(0, colon);
        const auto sep = left.find_first_of("\\/");
        if (sep != std::string::npos) {
            // For "ALPHA\SYS:A.NLM" the text before the colon is "ALPHA\SYS"; its first part must
            // be this server, and a file of any other server counts as not found.
            if (!SameName(left.substr(0, sep), s.name)) return std::nullopt;
            left = left.substr(sep + 1);
        }
        candidates.emplace_back(left, named.substr(colon + 1));
    } else {
        for (const auto& entry : s.searchPath) {
            const auto c = entry.find(':');
            if (c == std::string::npos) continue;
            // The entry "SYS:SYSTEM" and the name "TRUX" give the volume "SYS" and the path
            // "SYSTEM\TRUX".
            candidates.emplace_back(entry.substr(0, c), entry.substr(c + 1) + "\\" + named);
        }
    }
    for (const auto& [volume, below] : candidates) {
        std::vector<std::string> parts;
        if (!SplitVolumePath(below, parts) || parts.empty()) continue;
        // Any dot in the last part counts as an extension: with ".NLM", "TRUX" becomes "TRUX.NLM"
        // while "TRUX.OLD" stays as it is.
        if (parts.back().find('.') == std::string::npos) parts.back() += ext;
        // Only the first colon separates the volume, so a name such as "SYS:A:B" still has one
        // inside a part and is passed over.
        if (std::any_of(parts.begin(), parts.end(), [](const std::string& p) { return p.find(':') != std::string::npos; }))
            continue;
        std::string canonical;
        const std::string folder = volumeFolder(dir, s, volume, &canonical);
        if (folder.empty()) continue;
        const std::string disk = ResolveBelow(folder, parts, true);
        if (disk.empty()) continue;
        Found f;
        f.path = canonical + ":";
        for (std::size_t i = 0; i < parts.size(); ++i) f.path += (i ? "\\" : "") + Upper(parts[i]);
        f.name = Upper(parts.back());
        f.disk = disk;
        return f;
    }
    return std::nullopt;
}

std::string trimmed(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\r\n");
    // Text of nothing but blanks must end here, because substr throws when it is given npos as its
    // start.
    if (a == std::string::npos) return "";
    const auto b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// Splits "NAME args" at its first blank.
std::pair<std::string, std::string> splitCommand(const std::string& text) {
    // Trimming first keeps a leading blank from giving an empty name: "  TRUX  -a b " becomes
    // "TRUX" and "-a b".
    const std::string t = trimmed(text);
    const auto blank = t.find_first_of(" \t");
    if (blank == std::string::npos) return {t, ""};
    return {t.substr(0, blank), trimmed(t.substr(blank + 1))};
}

// Reduces a directory name to its first part: ".CN=ADMIN.SALES" loses the dot, then "CN=", then
// everything from the next dot, which leaves "ADMIN". A plain "ADMIN" comes back unchanged.
std::string commonName(const std::string& user) {
    std::string u = user;
    if (!u.empty() && u[0] == '.') u.erase(0, 1);
    if (u.size() > 3 && SameName(u.substr(0, 3), "CN=")) u = u.substr(3);
    return u.substr(0, u.find('.'));
}

// The operator list may hold either the user as the connection names it or just the common name.
// Connections without a login or a user name are refused before the comparison, so an empty list
// entry cannot match an empty user.
bool isOperator(const Server& s, const Connection& c) {
    if (c.authState == NWCC_AUTHENT_STATE_NONE || c.user.empty()) return false;
    const std::string cn = commonName(c.user);
    return std::any_of(s.operators.begin(), s.operators.end(),
                       [&](const std::string& op) { return SameName(op, c.user) || SameName(op, cn); });
}

// The file is found before the duplicate check, because that check needs the resolved name: "TRUX"
// and "SYS:SYSTEM\TRUX.NLM" both become "TRUX.NLM". A file of the same name from another folder
// therefore also counts as already loaded.
NWCCODE loadOn(const std::string& dir, Server& s, const std::string& text) {
    const auto [named, args] = splitCommand(text);
    if (named.empty()) return NLM_NOT_FOUND;
    const auto f = findOnServer(dir, s, named, ".NLM");
    if (!f) return NLM_NOT_FOUND;
    if (std::any_of(s.modules.begin(), s.modules.end(), [&](const Module& m) { return SameName(m.name, f->name); }))
        return NLM_ALREADY_LOADED;
    s.modules.push_back({f->name, f->path, args});
    return SUCCESSFUL;
}

// Searches the loaded modules and not the disk, so a module can be unloaded after its file has
// gone. A name without a dot matches on the part before the dot, so "TRUX" finds "TRUX.NLM"; a
// name with a dot must match in full. Anything after the first blank is ignored.
NWCCODE unloadOn(Server& s, const std::string& text) {
    const std::string name = Upper(splitCommand(text).first);
    if (name.empty()) return NLM_NOT_LOADED;
    const bool bare = name.find('.') == std::string::npos;
    const auto it = std::find_if(s.modules.begin(), s.modules.end(), [&](const Module& m) {
        return SameName(m.name, name) || (bare && SameName(m.name.substr(0, m.name.find('.')), name));
    });
    if (it == s.modules.end()) return NLM_NOT_LOADED;
    s.modules.erase(it);
    return SUCCESSFUL;
}

using ConsoleWork = std::function<NWCCODE(Server&, const Connection&, Store::Pending&)>;

// A console command on the connection's server: only for an authenticated
// console operator; the work runs under the lock on fresh state and changes
// that server's modules alone.
NWCCODE onConsole(const char* name, NWCONN_HANDLE conn, const char* text, const ConsoleWork& work) {
    // The name comes from the public call, because __func__ would name this helper here.
    Call call(name);
    if (!call.offered()) return NWE_FUNCTION_NOT_AVAILABLE;
    if (!text) return INVALID_PARAMETER;
    if (const NWCCODE code = call.openOn(conn)) return code;
    // Tested after openOn, so a bad handle is reported ahead of a command that is too long.
    if (std::strlen(text) > 255) return INVALID_PARAMETER;
    ClientState& s = call.s;
    const std::string server = call.c->server;
    const std::int64_t code = store(s).modifyServer(
        server,
        [&](const Network& net, Server& srv, Store::Pending& p) -> std::int64_t {
            const Connection* live = byHandle(net, conn);
            if (!live) return INVALID_CONNECTION; // detached meanwhile
            // Judged on the current login and operator list before the work runs, so a refused
            // command adds no log line.
            if (!isOperator(srv, *live)) return NO_CONSOLE_PRIVILEGES;
            return work(srv, *live, p);
        },
        NWE_REQUESTER_FAILURE);
    // The snapshot was taken before the change and is given up whatever the outcome.
    s.haveSnapshot = false;
    return static_cast<NWCCODE>(code);
}

// An empty ncf marks a command given directly; lines run from an NCF file carry that file's path.
ConsoleLine consoleLine(const Connection& c, NWCCODE code, std::string text, std::string ncf = "") {
    return ConsoleLine{NowText(), c.user, code, std::move(text), std::move(ncf)};
}

// A console command of one line: logged under `word` with what it gave; the
// server's modules are written back only when it succeeded.
NWCCODE oneCommand(const char* name, NWCONN_HANDLE conn, const char* command, const char* word,
                   NWCCODE (*run)(Server&, const std::string&)) {
    // A null becomes empty text only so that the string can be built; onConsole gets the original
    // pointer and refuses it.
    const std::string text = command ? command : "";
    return onConsole(name, conn, command, [&](Server& srv, const Connection& c, Store::Pending& p) {
        const NWCCODE code = run(srv, text);
        p.log.emplace_back(srv.name, consoleLine(c, code, word + text));
        p.dirty = code == SUCCESSFUL;
        return code;
    });
}

} // namespace

NWCCODE NWSMLoadNLM(NWCONN_HANDLE conn, const char* loadCommand) {
    // `run` is a plain function pointer, so this lambda can capture nothing and takes the
    // directory from state().
    return oneCommand(__func__, conn, loadCommand, "LOAD ",
                      [](Server& srv, const std::string& text) { return loadOn(state().dir, srv, text); });
}

NWCCODE NWSMUnloadNLM(NWCONN_HANDLE conn, const char* nlmName) {
    return oneCommand(__func__, conn, nlmName, "UNLOAD ", unloadOn);
}

NWCCODE NWSMExecuteNCFFile(NWCONN_HANDLE conn, const char* ncfFileName) {
    const std::string text = ncfFileName ? ncfFileName : "";
    return onConsole(__func__, conn, ncfFileName, [&](Server& srv, const Connection& c, Store::Pending& p) {
        const auto f = findOnServer(state().dir, srv, trimmed(text), ".NCF");
        QByteArray bytes;
        // A file that cannot be read is treated like one that is missing: the attempt is logged
        // and no line is run.
        if (!f || !ReadWhole(f->disk, bytes, nullptr, /*followLinks=*/false)) {
            p.log.emplace_back(srv.name, consoleLine(c, NLM_NOT_FOUND, "NCF " + text));
            return NLM_NOT_FOUND;
        }
        p.log.emplace_back(srv.name, consoleLine(c, SUCCESSFUL, "NCF " + text));
        // Splitting at the line feed is enough for both kinds of line ending, since trimming
        // removes a carriage return.
        for (const QByteArray& raw : bytes.split('\n')) {
            const std::string line = trimmed(raw.toStdString());
            if (line.empty()) continue;
            const auto [word, rest] = splitCommand(line);
            // A line that is neither LOAD nor UNLOAD does nothing and is logged as successful. A
            // line that fails is logged with its code, and the lines after it still run.
            NWCCODE code = SUCCESSFUL;
            if (SameName(word, "LOAD"))
                code = loadOn(state().dir, srv, rest);
            else if (SameName(word, "UNLOAD"))
                code = unloadOn(srv, rest);
            p.log.emplace_back(srv.name, consoleLine(c, code, line, f->path));
        }
        // The modules are written back once, after the last line. The caller gets success as soon
        // as the file could be read; the result of each line is found only in the log.
        p.dirty = true;
        return SUCCESSFUL;
    });
}

} // namespace nw
