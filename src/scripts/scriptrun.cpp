#include "scripts/scriptrun.h"

#include "platform/netware/nwsim.h"
#include "platform/nwlib/NWLib.h"
#include "platform/vcl/LocaleFormats.h"
#include "platform/win/Unc.h"
#include "scripts/putfile.h"
#include "scripts/scriptlines.h"

#include <string_view>
#include <utility>

namespace scripts {

namespace {

// One line of the log: the time the step finished, the server as it is held
// in the list, and what happened.
std::string ResultLine(const std::string& server, const std::string& rest) {
    return vcl::TimeToStr() + " " + server + rest;
}

bool StartsWith(std::string_view line, std::string_view prefix) {
    return line.size() >= prefix.size() && line.compare(0, prefix.size(), prefix) == 0;
}

// The commands a server's console carries out, in the order a line is tested
// for them, with what the log says when the server did or did not.
struct ServerCommand {
    std::string_view prefix;
    bool (*call)(nwlib::ConnHandle, std::string_view);
    const char* done;
    const char* failed;
};
constexpr ServerCommand kServerCommands[] = {
    {kLoadPrefix, nwlib::LoadNLM, " --- Executed ", " --- Failed "},
    {kUnloadPrefix, nwlib::UnloadNLM, " --- Unloaded ", " --- Failed Unload "},
    {kNcfPrefix, nwlib::ExecuteNCF, " --- NCF ", " --- Failed NCF "},
};

void RunPut(ScriptLog& log, const std::string& server, std::string_view text) {
    // The copy reaches the server through its UNC path, not its connection.
    const PutCommand put = ParsePutText(text);
    const std::string target = PutTargetPath(server, put);
    if (PutFile(put.localPath, target))
        log.AddLine(ResultLine(server, " --- PUT " + target));
    else
        log.AddLine(ResultLine(server, " --- Failed PUT " + put.destination));
}

} // namespace

bool AuthenticateForRun(ScriptLog& log, const std::string& server) {
    const nwlib::ConnHandle handle = nwlib::ConnectionByName(server);
    if (handle != 0 && nwlib::DSAuthenticateConn(handle)) return true;
    log.AddLine(ResultLine(server, " --- Authentication Failed"));
    return false;
}

void RunScriptLine(ScriptLog& log, const std::string& server, const std::string& line) {
    // Each prefix is tested only when none before it matched, so at most one
    // command takes a line: LOAD*UNLOAD*X loads the module UNLOAD*X.
    for (const ServerCommand& command : kServerCommands) {
        if (!StartsWith(line, command.prefix)) continue;
        const std::string argument = line.substr(command.prefix.size());
        const nwlib::ConnHandle handle = nwlib::ConnectionByName(server);
        const bool ok = handle != 0 && command.call(handle, argument);
        log.AddLine(ResultLine(server, (ok ? command.done : command.failed) + argument));
        return;
    }
    if (StartsWith(line, kPutPrefix)) RunPut(log, server, std::string_view(line).substr(kPutPrefix.size()));
}

void ReachNetworkVolumes() {
    win::SetUncProvider([](const std::string& server, const std::string& volume) {
        nw::sim::VolumeFolder folder = nw::sim::FindVolumeFolder(server, volume);
        return win::ShareFolder{std::move(folder.dir), std::move(folder.below)};
    });
}

} // namespace scripts
