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
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace nw;
using namespace nw::sim;

namespace {

// Returns the exit status for a failed operation, so a handler can report and leave in one
// statement.
int fail(const std::string& message) {
    std::fprintf(stderr, "vextrell-net: %s\n", message.c_str());
    return 1;
}

// Like fail, but with status 2, for a command line that cannot be carried out as written.
int usage(const std::string& message) {
    std::fprintf(stderr, "vextrell-net: %s (see vextrell-net --help)\n", message.c_str());
    return 2;
}

std::string hex(std::uint64_t v) {
    char b[24];
    // Eight digits is a minimum, not a limit: 1 gives 0x00000001, and a wider value is printed in
    // full. The longest result, "0x" with 16 digits and the terminator, takes 19 of the 24 bytes.
    std::snprintf(b, sizeof b, "0x%08llX", static_cast<unsigned long long>(v));
    return b;
}

// Negative codes stay decimal and the others become hex of at least four digits, the two spellings
// --code accepts: -669 gives "-669", 34817 gives "0x8801".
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

// Accepts 0x with hex digits up to 32 bits, or decimal from -2147483648 to 4294967295, so a code
// can be written signed or unsigned. On failure out is left as it was.
bool parseInteger(const std::string& text, std::int64_t& out) {
    if (text.empty()) return false;
    // strtoull and strtoll set errno on overflow but never clear it, so an older error would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    // A bare "0x" is too short for this branch and goes to the decimal one, where parsing stops at
    // the x and the text is refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const unsigned long long v = std::strtoull(text.c_str() + 2, &end, 16);
        if (errno || *end || v > 0xFFFFFFFFull) return false;
        out = static_cast<std::int64_t>(v);
        return true;
    }
    // Base 10 is fixed, so a leading zero does not mean octal: "010" is ten. Any text left after
    // the digits makes *end nonzero and refuses the whole.
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno || *end || v < -0x80000000LL || v > 0xFFFFFFFFLL) return false;
    out = v;
    return true;
}

std::string joined(const std::vector<std::string>& v, const char* sep = " ") {
    std::string s;
    // The separator depends on s being non-empty, not on the position, so empty strings at the
    // front add no separator.
    for (const auto& x : v) s += (s.empty() ? "" : sep) + x;
    return s;
}

// `text` and blanks up to `width` columns. A character of several bytes takes
// one column, as does a byte of no UTF-8 sequence (a name in an 8-bit code
// page), so that names beyond ASCII keep the columns straight.
std::string column(const std::string& text, std::size_t width) {
    // The bounds test comes first, so a sequence cut off at the end of the text is not read past.
    const auto continuation = [&](std::size_t i) {
        return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    };
    std::size_t columns = 0;
    for (std::size_t i = 0; i < text.size(); ++columns) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        // Bytes outside these three ranges keep length 1: ASCII, stray continuation bytes, and
        // values such as 0xC0 or 0xFF that begin no valid sequence.
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4;
        std::size_t taken = 1;
        while (taken < length && continuation(i + taken)) ++taken;
        // A complete sequence is skipped whole; otherwise only its first byte is, and the next
        // byte is examined afresh. C3 A9 counts as one column for two bytes, while E9 followed by
        // "t" counts as one column for E9 and another for the "t".
        i += taken == length ? length : 1;
    }
    // Text that is already wide enough comes back uncut, so a long name pushes the rest of its row
    // to the right rather than being shortened.
    return columns < width ? text + std::string(width - columns, ' ') : text;
}

int show(const std::string& dir) {
    std::string error;
    // Everything below is printed from this one reading of the network, so the sections belong to
    // the same state.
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
        // Names go through column because printf pads by bytes, not characters; the version is
        // plain digits and dots, so %-8s is enough. The c_str() pointers of temporaries are valid
        // only until this call ends, so they must not be moved into variables before it.
        std::printf("  %s NetWare %-8s %s DS %-6s id %s  volumes %s\n", column(s.name, 16).c_str(), version.c_str(),
                    column(s.tree.empty() ? "(bindery)" : s.tree, 16).c_str(),
                    s.tree.empty() ? "-" : std::to_string(s.dsVersion).c_str(), hex(s.objectId).c_str(),
                    joined(s.volumes).c_str());
        std::vector<std::string> modules;
        for (const auto& m : s.modules) modules.push_back(m.name);
        std::printf("    modules: %s\n", modules.empty() ? "(none)" : joined(modules).c_str());
    }

    std::printf("\nConnections\n");
    if (net->workstation.connections.empty()) std::printf("  (none)\n");
    for (const auto& c : net->workstation.connections) {
        std::printf("  %s %s handle %s  ref %s  conn %-3u %s %s, %s\n", c.primary ? "*" : " ", column(c.server, 16).c_str(),
                    hex(c.handle).c_str(), hex(c.connRef).c_str(), static_cast<unsigned>(c.connNumber),
                    column(c.user.empty() ? "(nobody)" : c.user, 18).c_str(), authWord(c.authState),
                    c.licenseState == NWCC_LICENSED ? "licensed" : "not licensed");
    }

    const auto& cl = net->client;
    std::printf("\nClient: %s\n", joined(cl.libraries).c_str());
    if (!cl.missing.empty()) std::printf("  missing calls: %s\n", joined(cl.missing).c_str());
    if (!cl.callsInit) std::printf("  NWCallsInit fails\n");
    if (!cl.unicodeInit) std::printf("  NWInitUnicodeTables fails\n");
    if (!cl.unicodeFree) std::printf("  NWFreeUnicodeTables fails\n");
    // An empty server drops the " on " part, and a negative count drops the "more" part. A fault
    // with a count of 2 ends in " (2 more)".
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
    // One fault per line with tabs between the fields, and * where no server is named. Unlike in
    // show, the count is printed as stored, even when negative.
    for (const auto& f : net->client.faults)
        std::printf("%s\t%s\t%s\t%d\n", f.call.c_str(), f.server.empty() ? "*" : f.server.c_str(),
                    codeText(f.code).c_str(), f.count);
    return 0;
}

// The first argument that reads as an option ("-x", "--name") the command
// does not take; "" when none. A negative number is a value (--code -669).
std::string unknownOption(const std::vector<std::string>& args, const std::vector<std::string>& known) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (std::find(known.begin(), known.end(), a) != known.end()) {
            // The value is skipped unseen, so one that starts with a dash is not mistaken for an
            // option.
            ++i; // its value
            continue;
        }
        // A lone "-" is an ordinary argument, and so is a dash followed by a digit.
        if (a.size() > 1 && a[0] == '-' && !std::isdigit(static_cast<unsigned char>(a[1]))) return a;
    }
    return "";
}

// On false, error holds either the reason the network could not be read or the name of the server
// that is not there.
bool requireServer(const std::string& dir, const std::string& server, std::string& error) {
    const auto net = ReadNetwork(dir, &error);
    if (!net) return false;
    if (!net->FindServer(server)) {
        error = "no server " + server + " on the network";
        return false;
    }
    return true;
}

// What a command's handler is given: the network directory, the arguments
// after the command's words, and the options it takes that were given.
struct Invocation {
    // The arguments begin as all that follows the command's words; takeOptions then moves options
    // and their values into the map, so handlers see only positional arguments.
    std::string dir;
    std::vector<std::string> args;
    std::map<std::string, std::string> options;

    bool has(const std::string& option) const { return options.count(option) != 0; }
    // An absent option and one given an empty value both yield "", so a handler that must tell
    // them apart asks has().
    std::string option(const std::string& name) const { return has(name) ? options.at(name) : ""; }
};

// An option a command takes, with the value that follows it.
struct Option {
    const char* name;  // "--user"
    const char* value; // what a missing value is said to be: "a name"
};

// The largest size_t, used as a mark in Command::most; it is tested for separately and not meant
// as a real limit.
constexpr std::size_t kAnything = static_cast<std::size_t>(-1);

// One row of the table that drives lookup, help and argument checks. run is called only after the
// count was found to lie between least and most, so a handler with least 1 may read args[0]
// without checking.
struct Command {
    std::vector<std::string> words; // "fault", "add"
    const char* arguments;          // what follows the words, as the help shows it
    const char* help;               // its line in the help; nullptr for another spelling of a command
    bool onNetwork;                 // works on a laid-out network, as the program would
    std::size_t least, most;        // how many arguments, options aside (kAnything: not looked at)
    const char* wrongCount;         // what is said when there are fewer or more
    std::vector<Option> options;
    std::function<int(const Invocation&)> run;
};

// Declared ahead because the table refers to printHelp, while printHelp itself walks the table.
int printHelp(const Invocation&);

int printVersion(const Invocation&) {
    std::printf("vextrell-net (Vextrell) %s\n", VEXTRELL_VERSION);
    return 0;
}

int printWhere(const Invocation& in) {
    std::printf("%s\n", in.dir.c_str());
    return 0;
}

int resetNetwork(const Invocation& in) {
    std::string error;
    if (!ResetNetwork(in.dir, &error)) return fail(error);
    std::printf("reset %s to the built-in network\n", in.dir.c_str());
    return 0;
}

int attach(const Invocation& in) {
    std::string error;
    NWCONN_HANDLE handle = 0;
    // Without --user the name passed is empty.
    if (Attach(in.dir, in.args[0], in.option("--user"), &handle, &error) != SUCCESSFUL) return fail(error);
    std::printf("attached to %s, handle %s\n", in.args[0].c_str(), hex(handle).c_str());
    return 0;
}

// Detach and Authenticate: a change of the connection to one server.
int changeConnection(const Invocation& in, NWCCODE (*change)(const std::string&, const std::string&, std::string*),
                     const char* done) {
    std::string error;
    // The function pointer lets detach and auth share the error handling; they differ only in the
    // call made and in the words printed on success.
    if (change(in.dir, in.args[0], &error) != SUCCESSFUL) return fail(error);
    std::printf("%s %s\n", done, in.args[0].c_str());
    return 0;
}

int consoleLog(const Invocation& in) {
    std::string error;
    // ConsoleLog is given no error string, so a wrong server name has to be caught here to be
    // reported.
    if (!requireServer(in.dir, in.args[0], error)) return fail(error);
    for (const auto& l : ConsoleLog(in.dir, in.args[0])) {
        // "done" is padded to six characters, the width of a code such as 0x8801, so the console
        // text lines up. The closing part appears only for entries that name an ncf.
        std::printf("%s  %s %s  %s%s%s\n", l.time.c_str(), column(l.user, 24).c_str(),
                    l.code == 0 ? "done  " : codeText(l.code).c_str(), l.text.c_str(), l.ncf.empty() ? "" : "   (from ",
                    l.ncf.empty() ? "" : (l.ncf + ")").c_str());
    }
    return 0;
}

int files(const Invocation& in) {
    std::string error;
    if (!requireServer(in.dir, in.args[0], error)) return fail(error);
    // The count was checked to be 1 or 2, so anything but 2 means that no volume was given.
    const std::string path = in.args.size() == 2 ? in.args[1] : "SYS";
    const auto entries = ListFiles(in.dir, in.args[0], path, &error);
    if (!entries) return fail(error);
    for (const auto& e : *entries) {
        // The backslash is added before padding, so it counts toward the 32 columns and both kinds
        // of entry stay aligned.
        if (e.directory)
            std::printf("  %s <DIR>\n", column(e.name + "\\", 32).c_str());
        else
            std::printf("  %s %10lld\n", column(e.name, 32).c_str(), static_cast<long long>(e.size));
    }
    return 0;
}

// Checks run from the command line to the network: a missing or malformed option is wrong usage
// (2), an unknown call or server is a failure (1). Nothing is stored until all of them pass.
int faultAdd(const Invocation& in) {
    if (!in.has("--code")) return usage("fault add needs --code");
    std::string error;
    Fault f;
    f.call = in.args[0];
    f.server = in.option("--server");
    // A call that belongs to no library is refused, so a misspelt name does not become a fault
    // that never fires.
    if (LibraryOf(f.call).empty()) return fail("the client has no call " + f.call);
    const std::string code = in.option("--code");
    if (!parseInteger(code, f.code)) return usage("--code " + code + " is not a number");
    if (in.has("--count")) {
        std::int64_t n = 0;
        // The upper bound is the largest int, so the cast below cannot change the number. Without
        // --count, the count keeps the default of Fault.
        if (!parseInteger(in.option("--count"), n) || n < 1 || n > 0x7FFFFFFF) return usage("--count must be 1 or more");
        f.count = static_cast<int>(n);
    }
    // Only a server that was given is looked up; otherwise the field stays empty, which the fault
    // list shows as *.
    if (in.has("--server") && !requireServer(in.dir, f.server, error)) return fail(error);
    if (!AddFault(in.dir, f, &error)) return fail(error);
    return 0;
}

int faultClear(const Invocation& in) {
    std::string error;
    // An empty call name stands for all faults.
    if (!ClearFaults(in.dir, in.args.empty() ? "" : in.args[0], &error)) return fail(error);
    return 0;
}

const std::vector<Command>& commands() {
    // Built once on first use and never changed, so the Command pointers find returns, and the
    // Option pointers taken from them, stay valid until the program exits.
    static const std::vector<Command> table = {
        {{"show"}, "", "servers, connections (primary marked *), modules (default)", true, 0, 0,
         "show takes no arguments", {}, [](const Invocation& in) { return show(in.dir); }},
        {{"where"}, "", "print the network directory", false, 0, 0, "where takes no arguments", {}, printWhere},
        {{"attach"}, "SERVER [--user NAME]", "attach a connection as if made elsewhere", true, 1, 1,
         "attach needs one SERVER", {{"--user", "a name"}}, attach},
        {{"detach"}, "SERVER", "end the connection to SERVER", true, 1, 1, "detach needs one SERVER", {},
         [](const Invocation& in) { return changeConnection(in, Detach, "detached from"); }},
        {{"auth"}, "SERVER", "NDS-authenticate the connection to SERVER", true, 1, 1, "auth needs one SERVER", {},
         [](const Invocation& in) { return changeConnection(in, Authenticate, "authenticated to"); }},
        {{"log"}, "SERVER", "the server's console log", true, 1, 1, "log needs one SERVER", {}, consoleLog},
        {{"files"}, "SERVER [VOLUME[:path]]", "files on a volume of SERVER (default SYS)", true, 1, 2,
         "files needs SERVER [VOLUME[:path]]", {}, files},
        {{"fault", "add"}, "CALL [--server S] --code CODE [--count N]",
         "make CALL fail with CODE (hex 0x8801 or decimal -669)", true, 1, 1, "fault add needs one CALL",
         {{"--server", "a name"}, {"--code", "a value"}, {"--count", "a number"}}, faultAdd},
        {{"fault", "clear"}, "[CALL]", "remove the faults of CALL, or all", true, 0, 1,
         "fault clear takes at most one CALL", {}, faultClear},
        {{"fault", "list"}, "", "list the faults", true, 0, 0, "fault list takes no arguments", {},
         [](const Invocation& in) { return faultList(in.dir); }},
        {{"client", "missing", "add"}, "CALL", "make the client lack CALL", true, 1, 1,
         "client missing add needs one CALL", {},
         [](const Invocation& in) {
             std::string error;
             return AddMissingCall(in.dir, in.args[0], &error) ? 0 : fail(error);
         }},
        {{"client", "missing", "clear"}, "", "the client has every call again", true, 0, 0,
         "client needs missing add CALL or missing clear", {},
         [](const Invocation& in) {
             std::string error;
             return ClearMissingCalls(in.dir, &error) ? 0 : fail(error);
         }},
        {{"reset"}, "", "back to the built-in network", false, 0, 0, "reset takes no arguments", {}, resetNetwork},
        {{"--help"}, "", "this text", false, 0, kAnything, "", {}, printHelp},
        {{"-h"}, "", nullptr, false, 0, kAnything, "", {}, printHelp},
        {{"help"}, "", nullptr, false, 0, kAnything, "", {}, printHelp},
        {{"--version"}, "", "the version of Vextrell this tool belongs to", false, 0, kAnything, "", {}, printVersion},
    };
    return table;
}

// What is said when the words start a group of commands but name none of it.
struct Group {
    const char* word;
    const char* empty;   // nothing follows the word
    const char* unknown; // a word that is none of the group's follows ("" : `empty` is said)
};

// The trailing blank in the fault text matters, as the unknown word is appended directly. For
// client the text is empty, so a wrong word gets the same message as none.
const Group kGroups[] = {
    {"fault", "fault needs add, clear or list", "unknown fault command "},
    {"client", "client needs missing add CALL or missing clear", ""},
};

int printHelp(const Invocation&) {
    std::fputs("usage: vextrell-net [COMMAND]\n"
               "Looks at and changes the simulated NetWare network Vextrell uses\n"
               "($VEXTRELL_NETWORK, else $XDG_STATE_HOME/vextrell/network).\n"
               "\n",
               stdout);
    constexpr int kColumn = 35; // where the explanations start, after the indent
    for (const Command& c : commands()) {
        // Skips the rows for -h and help, which repeat --help.
        if (!c.help) continue;
        std::string synopsis = joined(c.words);
        if (*c.arguments) synopsis += std::string(" ") + c.arguments;
        // A strict comparison leaves at least one blank before the explanation. A longer synopsis,
        // such as that of fault add, gets a line to itself, with the explanation at the same
        // column below.
        if (synopsis.size() < kColumn)
            std::printf("  %-*s%s\n", kColumn, synopsis.c_str(), c.help);
        else
            std::printf("  %s\n  %-*s%s\n", synopsis.c_str(), kColumn, "", c.help);
    }
    std::fputs("\nExit status: 0 done, 1 failed, 2 wrong usage.\n", stdout);
    return 0;
}

// The command whose words begin `args` (the longest such), or nullptr.
const Command* find(const std::vector<std::string>& args) {
    const Command* best = nullptr;
    for (const Command& c : commands()) {
        // The size test must come first: std::equal reads as many arguments as the command has
        // words, and would run past the end of a shorter list.
        if (c.words.size() > args.size() || !std::equal(c.words.begin(), c.words.end(), args.begin())) continue;
        if (!best || c.words.size() > best->words.size()) best = &c;
    }
    return best;
}

// The words name no command: the group's word for what is wrong, or "unknown command".
int noSuchCommand(const std::vector<std::string>& args) {
    for (const Group& g : kGroups) {
        // Reading args[0] needs a non-empty list, which run ensures by putting in "show".
        if (args[0] != g.word) continue;
        // "fault" alone gets the list of its commands, "fault foo" gives "unknown fault command
        // foo", and "client foo" gets the same text as "client" alone.
        if (args.size() == 1 || !*g.unknown) return usage(g.empty);
        return usage(g.unknown + args[1]);
    }
    return usage("unknown command " + args[0]);
}

// Takes the command's options, each with its value, out of the arguments;
// the first option given without a value, or nullptr.
const Option* takeOptions(const Command& command, Invocation& in) {
    // Only the first occurrence of each option is taken. A repeated one stays among the arguments,
    // and the count check in run then turns the command down: "attach S --user a --user b" leaves
    // three arguments where one is allowed.
    for (const Option& o : command.options) {
        const auto at = std::find(in.args.begin(), in.args.end(), o.name);
        if (at == in.args.end()) continue;
        // An option at the very end has no value to take. It is returned so that the caller can
        // say what was expected.
        if (at + 1 == in.args.end()) return &o;
        // The value is copied before the erase, which removes it and invalidates the iterator.
        in.options[o.name] = *(at + 1);
        in.args.erase(at, at + 2);
    }
    return nullptr;
}

// Checks options first, then prepares the network, then takes options out and counts arguments,
// and only then runs the command. Each step ends the run with its own exit status.
int run(std::vector<std::string> args) {
    if (args.empty()) args.push_back("show");
    const Command* command = find(args);
    // A reference into args, so the vector must not be changed from here on.
    const std::string& cmd = args[0];
    // Caught before the network directory is touched, so a mistyped option on its own creates
    // nothing.
    if (!command && cmd.size() > 1 && cmd[0] == '-') return usage("unknown option " + cmd);
    Invocation in;
    in.dir = NetworkDirectory();
    if (command) in.args.assign(args.begin() + static_cast<long>(command->words.size()), args.end());
    // Help and version take whatever follows, so "--help --foo" still prints the help.
    if (!command || command->most != kAnything) {
        std::vector<std::string> known;
        if (command)
            for (const Option& o : command->options) known.push_back(o.name);
        // Starts after the first word only. For longer commands the remaining words are scanned
        // too, which does no harm, as none of them begins with a dash.
        const std::vector<std::string> rest(args.begin() + 1, args.end());
        if (const std::string option = unknownOption(rest, known); !option.empty())
            return usage("unknown option " + option + " for " + cmd);
    }
    // An unknown word also comes through here, so a network that cannot be laid out is reported
    // before the wrong word is. The commands where, reset, help and version do not need a laid-out
    // network.
    if (!command || command->onNetwork) {
        std::string error;
        if (!EnsureLaidOut(in.dir, &error)) return fail(error);
    }
    if (!command) return noSuchCommand(args);
    // Has to come before the count: "attach S --user bob" arrives as three arguments and only now
    // becomes the one that is allowed.
    if (const Option* o = takeOptions(*command, in)) return usage(std::string(o->name) + " needs " + o->value);
    if (command->most != kAnything && (in.args.size() < command->least || in.args.size() > command->most))
        return usage(command->wrongCount);
    return command->run(in);
}

} // namespace

int main(int argc, char** argv) {
    // Leaves out the program name. With nothing after it the list is empty, which run treats as
    // "show".
    std::vector<std::string> args(argv + 1, argv + argc);
    return run(args);
}
