// vextrell-net: look at and change the simulated NetWare network that the
// program sees, from outside the program (another login, a console operator, a
// network fault). Works on the same directory as the program.

#include "platform/netware/nwsim.h"

#include "Version.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace nw;
using namespace nw::sim;

namespace {

const char* const kUsage =
    "usage: vextrell-net [COMMAND]\n"
    "Looks at and changes the simulated NetWare network Vextrell uses\n"
    "($VEXTRELL_NETWORK, else $XDG_STATE_HOME/vextrell/network).\n"
    "\n"
    "  show                               servers, connections (primary marked *), modules (default)\n"
    "  where                              print the network directory\n"
    "  attach SERVER [--user NAME]        attach a connection as if made elsewhere\n"
    "  detach SERVER                      end the connection to SERVER\n"
    "  auth SERVER                        NDS-authenticate the connection to SERVER\n"
    "  log SERVER                         the server's console log\n"
    "  files SERVER [VOLUME[:path]]       files on a volume of SERVER (default SYS)\n"
    "  fault add CALL [--server S] --code CODE [--count N]\n"
    "                                     make CALL fail with CODE (hex 0x8801 or decimal -669)\n"
    "  fault clear [CALL]                 remove the faults of CALL, or all\n"
    "  fault list                         list the faults\n"
    "  client missing add CALL            make the client lack CALL\n"
    "  client missing clear               the client has every call again\n"
    "  reset                              back to the built-in network\n"
    "  --help                             this text\n"
    "  --version                          the version of Vextrell this tool belongs to\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 wrong usage.\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "vextrell-net: %s\n", message.c_str());
    return 1;
}

int usage(const std::string& message) {
    std::fprintf(stderr, "vextrell-net: %s (see vextrell-net --help)\n", message.c_str());
    return 2;
}

std::string hex(std::uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "0x%08llX", static_cast<unsigned long long>(v));
    return b;
}

std::string codeText(std::int64_t code) {
    if (code < 0) return std::to_string(code);
    char b[24];
    std::snprintf(b, sizeof b, "0x%04llX", static_cast<unsigned long long>(code));
    return b;
}

const char* authWord(nuint32 state) {
    switch (state) {
    case NWCC_AUTHENT_STATE_NONE: return "not authenticated";
    case NWCC_AUTHENT_STATE_BIND: return "bindery";
    case NWCC_AUTHENT_STATE_NDS: return "NDS";
    default: return "unknown";
    }
}

bool parseInteger(const std::string& text, std::int64_t& out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const unsigned long long v = std::strtoull(text.c_str() + 2, &end, 16);
        if (errno || *end || v > 0xFFFFFFFFull) return false;
        out = static_cast<std::int64_t>(v);
        return true;
    }
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno || *end || v < -0x80000000LL || v > 0xFFFFFFFFLL) return false;
    out = v;
    return true;
}

std::string joined(const std::vector<std::string>& v, const char* sep = " ") {
    std::string s;
    for (const auto& x : v) s += (s.empty() ? "" : sep) + x;
    return s;
}

int show(const std::string& dir) {
    std::string error;
    const auto net = ReadNetwork(dir, &error);
    if (!net) return fail(error);
    std::printf("Network %s\n", dir.c_str());
    const auto& id = net->workstation.identity;
    if (id.user.empty())
        std::printf("Workstation: not logged in to a tree\n");
    else
        std::printf("Workstation: %s in %s\n", id.user.c_str(), id.tree.c_str());

    std::printf("\nServers\n");
    for (const auto& s : net->servers) {
        const std::string version = std::to_string(s.version.major) + "." + std::to_string(s.version.minor) + "." +
                                    std::to_string(s.version.revision);
        std::printf("  %-16s NetWare %-8s %-16s DS %-6s id %s  volumes %s\n", s.name.c_str(), version.c_str(),
                    s.tree.empty() ? "(bindery)" : s.tree.c_str(),
                    s.tree.empty() ? "-" : std::to_string(s.dsVersion).c_str(), hex(s.objectId).c_str(),
                    joined(s.volumes).c_str());
        std::vector<std::string> modules;
        for (const auto& m : s.modules) modules.push_back(m.name);
        std::printf("    modules: %s\n", modules.empty() ? "(none)" : joined(modules).c_str());
    }

    std::printf("\nConnections\n");
    if (net->workstation.connections.empty()) std::printf("  (none)\n");
    for (const auto& c : net->workstation.connections) {
        std::printf("  %s %-16s handle %s  ref %s  conn %-3u %-18s %s, %s\n", c.primary ? "*" : " ", c.server.c_str(),
                    hex(c.handle).c_str(), hex(c.connRef).c_str(), static_cast<unsigned>(c.connNumber),
                    c.user.empty() ? "(nobody)" : c.user.c_str(), authWord(c.authState),
                    c.licenseState == NWCC_LICENSED ? "licensed" : "not licensed");
    }

    const auto& cl = net->client;
    std::printf("\nClient: %s\n", joined(cl.libraries).c_str());
    if (!cl.missing.empty()) std::printf("  missing calls: %s\n", joined(cl.missing).c_str());
    if (!cl.callsInit) std::printf("  NWCallsInit fails\n");
    if (!cl.unicodeInit) std::printf("  NWInitUnicodeTables fails\n");
    if (!cl.unicodeFree) std::printf("  NWFreeUnicodeTables fails\n");
    for (const auto& f : cl.faults)
        std::printf("  fault: %s%s%s gives %s%s\n", f.call.c_str(), f.server.empty() ? "" : " on ", f.server.c_str(),
                    codeText(f.code).c_str(), f.count < 0 ? "" : (" (" + std::to_string(f.count) + " more)").c_str());
    return 0;
}

int faultList(const std::string& dir) {
    std::string error;
    const auto net = ReadNetwork(dir, &error);
    if (!net) return fail(error);
    if (net->client.faults.empty()) std::printf("no faults\n");
    for (const auto& f : net->client.faults)
        std::printf("%s\t%s\t%s\t%d\n", f.call.c_str(), f.server.empty() ? "*" : f.server.c_str(),
                    codeText(f.code).c_str(), f.count);
    return 0;
}

// Takes "--name VALUE" out of args; false when the option is there without a value.
bool option(std::vector<std::string>& args, const std::string& name, std::string& value, bool& present) {
    present = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != name) continue;
        if (i + 1 >= args.size()) return false;
        value = args[i + 1];
        present = true;
        args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
        return true;
    }
    return true;
}

// The options a command takes, each followed by its value.
std::vector<std::string> optionsOf(const std::string& cmd, const std::vector<std::string>& args) {
    if (cmd == "attach") return {"--user"};
    if (cmd == "fault" && !args.empty() && args[0] == "add") return {"--server", "--code", "--count"};
    return {};
}

// The first argument that reads as an option ("-x", "--name") the command
// does not take; "" when none. A negative number is a value (--code -669).
std::string unknownOption(const std::vector<std::string>& args, const std::vector<std::string>& known) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (std::find(known.begin(), known.end(), a) != known.end()) {
            ++i; // its value
            continue;
        }
        if (a.size() > 1 && a[0] == '-' && !std::isdigit(static_cast<unsigned char>(a[1]))) return a;
    }
    return "";
}

bool requireServer(const std::string& dir, const std::string& server, std::string& error) {
    const auto net = ReadNetwork(dir, &error);
    if (!net) return false;
    if (!net->FindServer(server)) {
        error = "no server " + server + " on the network";
        return false;
    }
    return true;
}

int run(std::vector<std::string> args) {
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!args.empty() && args[0] == "--version") {
        std::printf("vextrell-net (Vextrell) %s\n", VEXTRELL_VERSION);
        return 0;
    }
    const std::string dir = NetworkDirectory();
    const std::string cmd = args.empty() ? "show" : args[0];
    if (!args.empty()) args.erase(args.begin());
    if (cmd.size() > 1 && cmd[0] == '-') return usage("unknown option " + cmd);
    if (const std::string option = unknownOption(args, optionsOf(cmd, args)); !option.empty())
        return usage("unknown option " + option + " for " + cmd);

    if (cmd == "where") {
        if (!args.empty()) return usage("where takes no arguments");
        std::printf("%s\n", dir.c_str());
        return 0;
    }
    if (cmd == "reset") {
        if (!args.empty()) return usage("reset takes no arguments");
        std::string error;
        if (!ResetNetwork(dir, &error)) return fail(error);
        std::printf("reset %s to the built-in network\n", dir.c_str());
        return 0;
    }

    // Every other command works on a laid-out network, as the program would.
    std::string error;
    if (!EnsureLaidOut(dir, &error)) return fail(error);

    if (cmd == "show") {
        if (!args.empty()) return usage("show takes no arguments");
        return show(dir);
    }
    if (cmd == "attach") {
        std::string user;
        bool hasUser = false;
        if (!option(args, "--user", user, hasUser)) return usage("--user needs a name");
        if (args.size() != 1) return usage("attach needs one SERVER");
        NWCONN_HANDLE handle = 0;
        if (Attach(dir, args[0], user, &handle, &error) != SUCCESSFUL) return fail(error);
        std::printf("attached to %s, handle %s\n", args[0].c_str(), hex(handle).c_str());
        return 0;
    }
    if (cmd == "detach" || cmd == "auth") {
        if (args.size() != 1) return usage(cmd + " needs one SERVER");
        const NWCCODE code = cmd == "detach" ? Detach(dir, args[0], &error) : Authenticate(dir, args[0], &error);
        if (code != SUCCESSFUL) return fail(error);
        std::printf("%s %s\n", cmd == "detach" ? "detached from" : "authenticated to", args[0].c_str());
        return 0;
    }
    if (cmd == "log") {
        if (args.size() != 1) return usage("log needs one SERVER");
        if (!requireServer(dir, args[0], error)) return fail(error);
        for (const auto& l : ConsoleLog(dir, args[0])) {
            std::printf("%s  %-24s %s  %s%s%s\n", l.time.c_str(), l.user.c_str(),
                        l.code == 0 ? "done  " : codeText(l.code).c_str(), l.text.c_str(), l.ncf.empty() ? "" : "   (from ",
                        l.ncf.empty() ? "" : (l.ncf + ")").c_str());
        }
        return 0;
    }
    if (cmd == "files") {
        if (args.empty() || args.size() > 2) return usage("files needs SERVER [VOLUME[:path]]");
        if (!requireServer(dir, args[0], error)) return fail(error);
        const std::string path = args.size() == 2 ? args[1] : "SYS";
        const auto entries = ListFiles(dir, args[0], path, &error);
        if (!entries) return fail(error);
        for (const auto& e : *entries) {
            if (e.directory)
                std::printf("  %-32s <DIR>\n", (e.name + "\\").c_str());
            else
                std::printf("  %-32s %10lld\n", e.name.c_str(), static_cast<long long>(e.size));
        }
        return 0;
    }
    if (cmd == "fault") {
        if (args.empty()) return usage("fault needs add, clear or list");
        const std::string sub = args[0];
        args.erase(args.begin());
        if (sub == "list") {
            if (!args.empty()) return usage("fault list takes no arguments");
            return faultList(dir);
        }
        if (sub == "clear") {
            if (args.size() > 1) return usage("fault clear takes at most one CALL");
            if (!ClearFaults(dir, args.empty() ? "" : args[0], &error)) return fail(error);
            return 0;
        }
        if (sub == "add") {
            std::string server, code, count;
            bool hasServer = false, hasCode = false, hasCount = false;
            if (!option(args, "--server", server, hasServer)) return usage("--server needs a name");
            if (!option(args, "--code", code, hasCode)) return usage("--code needs a value");
            if (!option(args, "--count", count, hasCount)) return usage("--count needs a number");
            if (args.size() != 1) return usage("fault add needs one CALL");
            if (!hasCode) return usage("fault add needs --code");
            Fault f;
            f.call = args[0];
            f.server = server;
            if (LibraryOf(f.call).empty()) return fail("the client has no call " + f.call);
            if (!parseInteger(code, f.code)) return usage("--code " + code + " is not a number");
            if (hasCount) {
                std::int64_t n = 0;
                if (!parseInteger(count, n) || n < 1 || n > 0x7FFFFFFF) return usage("--count must be 1 or more");
                f.count = static_cast<int>(n);
            }
            if (hasServer && !requireServer(dir, server, error)) return fail(error);
            if (!AddFault(dir, f, &error)) return fail(error);
            return 0;
        }
        return usage("unknown fault command " + sub);
    }
    if (cmd == "client") {
        if (args.size() >= 2 && args[0] == "missing" && args[1] == "add") {
            if (args.size() != 3) return usage("client missing add needs one CALL");
            if (!AddMissingCall(dir, args[2], &error)) return fail(error);
            return 0;
        }
        if (args.size() == 2 && args[0] == "missing" && args[1] == "clear") {
            if (!ClearMissingCalls(dir, &error)) return fail(error);
            return 0;
        }
        return usage("client needs missing add CALL or missing clear");
    }
    return usage("unknown command " + cmd);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return run(args);
}
