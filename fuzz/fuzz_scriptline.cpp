// Script lines as the runner reads them: arbitrary bytes split into lines, and
// every PUT line worked out into the local path, the destination, the file
// name and the target path on a server. Nothing may crash; a line holds no
// line end and the lines give the bytes back; the target path always starts
// with \\SERVER\ and ends with the file name; the file name never holds a
// "\", ":" or "/"; the destination is what the line ends with. A PUT line the
// Put button writes gives back its local path and its destination with every
// ":" turned into "\".
//
// Then every line runs on servers of the built-in network, laid out in a
// temporary folder, as a run would: each server is authenticated, and each
// line dispatched, into a log that checks what it is given. A line that
// starts with a command prefix writes exactly one line, which names the
// server and one of its command's two outcomes with its argument; any other
// line writes nothing; a server that cannot be reached carries out no console
// command, and the primary connection's server always authenticates.

#include "platform/netware/nwsim.h"
#include "platform/nwlib/NWLib.h"
#include "scripts/scriptlines.h"
#include "scripts/scriptrun.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what, std::string_view line) {
    std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(line.size()), line.data());
    std::abort();
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The lines split off the bytes, read the other way round: line ends made
// one kind, the lines joined by it, and a final line end after the last line.
void checkLines(std::string_view bytes, const std::vector<std::string>& lines) {
    std::string normal;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            normal += '\n';
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            normal += bytes[i];
        }
    }
    std::string joined;
    for (const auto& l : lines) {
        if (l.find_first_of("\r\n") != std::string::npos) fail("a script line holds a line end", l);
        joined += l;
        joined += '\n';
    }
    if (!normal.empty() && normal.back() != '\n') normal += '\n';
    if (joined != normal) fail("the script lines do not give the bytes back", bytes);
}

void checkPut(const std::string& server, std::string_view line) {
    const std::string_view text = line.substr(kPutPrefix.size());
    const PutCommand put = ParsePutText(text);
    if (put.fileName.find_first_of("\\:/") != std::string::npos) fail("a file name holds a separator", line);
    if (!EndsWith(put.localPath, put.fileName)) fail("the file name is not the end of the local path", line);
    if (put.localPath.find('"') != std::string::npos) fail("a local path holds a double quote", line);
    if (!EndsWith(line, put.destination)) fail("the destination is not the end of the line", line);
    // Between the prefix, the local path and the destination stand at most
    // the two quotes and the blank.
    const std::size_t rest = text.size() - put.localPath.size() - put.destination.size();
    if (put.localPath.size() + put.destination.size() > text.size() || rest > 3)
        fail("a PUT line loses more than its quotes and blank", line);

    const std::string target = PutTargetPath(server, put);
    if (!StartsWith(target, "\\\\" + server + "\\")) fail("a target path does not start with the server", line);
    if (!EndsWith(target, "\\" + put.fileName)) fail("a target path does not end with the file name", line);
}

// The line the Put button writes for a local path (written with "/" here, and
// never holding a double quote: the file dialog gives none) and a destination.
void checkPutLine(std::string_view seed) {
    std::string local(seed.substr(0, seed.find(' ')));
    local.erase(std::remove(local.begin(), local.end(), '"'), local.end());
    const std::string destination(seed.find(' ') == std::string_view::npos ? std::string_view() : seed.substr(seed.find(' ') + 1));
    const std::string line = PutLine(local, destination);
    if (!StartsWith(line, kPutPrefix)) fail("a written PUT line does not start with PUT*", line);
    const PutCommand put = ParsePutText(std::string_view(line).substr(kPutPrefix.size()));
    std::string want = destination;
    std::replace(want.begin(), want.end(), ':', '\\');
    if (put.localPath != local) fail("a written PUT line gives another local path", line);
    if (put.destination != want) fail("a written PUT line gives another destination", line);
    checkPut("FS1", line);
}

// ---- the run's steps --------------------------------------------------------------------------

// The built-in network in a folder of its own, the NetWare component over
// it, and UNC paths reaching its volumes. Every so many inputs it is laid out
// afresh, so that what the lines loaded and put does not pile up.
class Network {
public:
    Network() {
        if (!FDir.isValid()) fail("no temporary folder", "");
        const QByteArray root = FDir.path().toLocal8Bit();
        ::setenv("XDG_STATE_HOME", root.constData(), 1);
        ::setenv("XDG_RUNTIME_DIR", root.constData(), 1);
        ::setenv("VEXTRELL_NETWORK", (root + "/network").constData(), 1);
        FNetworkDir = (root + "/network").toStdString();
        std::string error;
        if (!nw::sim::EnsureLaidOut(FNetworkDir, &error)) fail("the built-in network cannot be laid out", error);
        nw::sim::ResetClient();
        FBase = std::make_unique<nwlib::TNWBase>();
        // As the program's start-up finds it, before any script can run.
        if (!nwlib::DSClientReady()) fail("the client is not ready", "");
        scripts::ReachNetworkVolumes();
    }
    void Refresh() {
        if (++FInputs % 500 != 0) return;
        std::string error;
        if (!nw::sim::ResetNetwork(FNetworkDir, &error)) fail("the built-in network cannot be laid out again", error);
    }

private:
    QTemporaryDir FDir;
    std::string FNetworkDir;
    std::unique_ptr<nwlib::TNWBase> FBase;
    long FInputs = 0;
};

// Keeps the lines a step writes, for the checks after it.
class CheckedLog : public scripts::ScriptLog {
public:
    void AddLine(const std::string& line) override {
        if (line.find_first_of("\r\n") != std::string::npos) fail("a log line holds a line end", line);
        FLines.push_back(line);
    }
    std::vector<std::string> Take() { return std::exchange(FLines, {}); }

private:
    std::vector<std::string> FLines;
};

// The one line a step wrote: some time, a blank, the server and `rest`,
// where `rest` is one of the outcomes given.
void checkOneLine(const std::vector<std::string>& written, const std::string& server,
                  const std::vector<std::string>& outcomes, std::string_view line) {
    if (written.size() != 1) fail("a command wrote other than one log line", line);
    for (const std::string& rest : outcomes) {
        const std::string tail = " " + server + rest;
        if (written[0].size() > tail.size() && EndsWith(written[0], tail)) return;
    }
    fail("a log line names no outcome of its command", written[0]);
}

// The servers' commands, the log's two outcomes for each.
struct ConsoleCommand {
    std::string_view prefix;
    const char* done;
    const char* failed;
};
constexpr ConsoleCommand kConsoleCommands[] = {
    {kLoadPrefix, " --- Executed ", " --- Failed "},
    {kUnloadPrefix, " --- Unloaded ", " --- Failed Unload "},
    {kNcfPrefix, " --- NCF ", " --- Failed NCF "},
};

void checkStep(CheckedLog& log, const std::string& server, bool reachable, const std::string& line) {
    scripts::RunScriptLine(log, server, line);
    const std::vector<std::string> written = log.Take();
    for (const ConsoleCommand& command : kConsoleCommands) {
        if (!StartsWith(line, command.prefix)) continue;
        const std::string argument = line.substr(command.prefix.size());
        std::vector<std::string> outcomes{command.failed + argument};
        if (reachable) outcomes.push_back(command.done + argument);
        checkOneLine(written, server, outcomes, line);
        return;
    }
    if (StartsWith(line, kPutPrefix)) {
        const PutCommand put = ParsePutText(std::string_view(line).substr(kPutPrefix.size()));
        checkOneLine(written, server, {" --- PUT " + PutTargetPath(server, put), " --- Failed PUT " + put.destination},
                     line);
        return;
    }
    if (!written.empty()) fail("a line that is no command wrote to the log", line);
}

// A server of the built-in network and whether the workstation can have a
// connection to it.
struct RunServer {
    std::string name;
    bool reachable;
};

constexpr std::size_t kLinesRun = 16;

void checkRun(const std::vector<std::string>& lines) {
    static Network network;
    network.Refresh();
    CheckedLog log;
    // PLANT-FS1 is attached on the way; HQ-OLD is in a bindery but off the
    // network, so that nothing can reach it.
    std::vector<RunServer> servers{
        {"HQ-FS1", true}, {"HQ-APPS", true}, {"LEGACY", true}, {"PLANT-FS1", true}, {"HQ-OLD", false}};
    // The first line as one more server, whatever it holds; whether it names
    // one that can be reached is not known here.
    if (!lines.empty()) servers.push_back({lines.front(), true});
    for (const RunServer& server : servers) {
        const bool ready = scripts::AuthenticateForRun(log, server.name);
        const std::vector<std::string> written = log.Take();
        if (ready ? !written.empty() : written.size() != 1) fail("authentication logged wrongly", server.name);
        if (!ready && !EndsWith(written[0], " " + server.name + " --- Authentication Failed"))
            fail("a failed authentication is logged wrongly", written[0]);
        if (!ready && server.name == "HQ-FS1") fail("the primary connection's server did not authenticate", "");
        // Each line costs a turn through the network's files; a few of them
        // reach every branch, and more only slow the search down.
        for (std::size_t i = 0; i < lines.size() && i < kLinesRun; ++i)
            checkStep(log, server.name, server.reachable, lines[i]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = SplitScriptLines(bytes);
    checkLines(bytes, lines);

    // The servers a run goes over: names as the list holds them, and the
    // first line as one more, whatever it holds.
    std::vector<std::string> servers{"FS1", "HQ-FS1", "PLANT-FS1"};
    if (!lines.empty()) servers.push_back(lines.front());
    for (const auto& line : lines) {
        if (StartsWith(line, kPutPrefix))
            for (const auto& server : servers) checkPut(server, line);
        checkPutLine(line);
    }
    checkRun(lines);
    return 0;
}
