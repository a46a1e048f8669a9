#pragma once
// The rules of the main window's connection list and report: what text each
// server has in the list, which selected servers a log-off reaches, when a
// tick of the auto-refresh rebuilds the list, and the connection report.

#include "platform/netware/nwcalls.h"
#include "platform/nwlib/NWLib.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vcl {
class TStringList;
}

// What the window shows as the list's text for the primary connection's server.
inline constexpr const char* kPrimaryMarker = " *";

// The bare server name of a display text: without the last two characters when
// the first "*" in it is its last character, else the text itself.
std::string BareName(const std::string& displayText);

// The list text of a server: its name, with kPrimaryMarker after it when it is
// the primary connection's server.
std::string ListText(const std::string& server, bool primary);

// Which of the list's texts (top to bottom, the servers' names) is the primary
// connection's server: looking each up by `connectionOf` from the bottom up,
// the first whose connection is `primary`; -1 when none is. Without a primary
// connection (0) nothing is looked up.
int PrimaryIndex(const std::vector<std::string>& texts, nwlib::ConnHandle primary,
                 const std::function<nwlib::ConnHandle(const std::string&)>& connectionOf);

// The servers a log-off reaches: the bare names of the selected display texts,
// in list order, less the home servers. A home server is kept only when its
// name is the bare name byte for byte; without a list (null) none is kept.
std::vector<std::string> ServersToLogOff(const std::vector<std::string>& selectedTexts,
                                         const vcl::TStringList* homeServers);

// One tick of the auto-refresh: `count` (the servers connected now) becomes
// the current count, and when it differs from `lastCount` (the count at the
// last rebuild a tick made, 0 before the first) `rebuild` runs and the current
// count becomes the last one; a rebuild that throws leaves the last count as
// it was, so the next tick rebuilds again. A server gone and another come
// between two ticks leave the count and the list as they were.
void CountTick(std::int32_t count, std::int32_t& currentCount, std::int32_t& lastCount,
               const std::function<void()>& rebuild);

// The twelve-line connection report; every line but the last ends in LF CR.
std::string ConnectionReport(const nw::NWCCConnInfo& info, const std::string& dsBuild, const std::string& user,
                             std::int32_t serial);
// The word for an authentication state: "Not authenticated", "Bindery", "NDS", or "".
std::string AuthStateWord(nw::nuint32 state);
