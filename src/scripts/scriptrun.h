#pragma once
// A script run's steps on one server, and where it writes what they did: the
// runner's rules with no window in them. The script window goes over the
// servers and the lines and hands each step here; its log is the result
// window.

#include <string>

namespace scripts {

// What a run writes to, one line per step in the order of the steps.
class ScriptLog {
public:
    virtual ~ScriptLog() = default;
    virtual void AddLine(const std::string& line) = 0;
};

// Makes a server ready for the script's lines: its connection, found by name
// and authenticated to the directory. False, with the failure logged, when
// either cannot be had; then none of the script's lines may run on it.
bool AuthenticateForRun(ScriptLog& log, const std::string& server);

// Runs one script line on a server and logs what came of it. Only a line that
// starts with one of the command prefixes is a command, and it writes exactly
// one line; any other line does nothing. The connection is looked up anew for
// each line; a PUT line copies through the server's UNC path instead.
void RunScriptLine(ScriptLog& log, const std::string& server, const std::string& line);

// Lets UNC paths (a script's PUT lines) reach the servers' volumes of the
// network the NetWare client works on.
void ReachNetworkVolumes();

} // namespace scripts
