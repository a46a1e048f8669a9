/*
 * Works out list texts, log-off targets, refresh decisions and the report from the values passed
 * in, without touching a window. ListText adds the primary marker and BareName takes it off again,
 * which ServersToLogOff needs before it can compare names with the home servers. Lookups and
 * rebuilding come in as callbacks, and CountTick's counts live with the caller, so no state stays
 * here between calls.
 */
#include "monitor/core/ConnectionRules.h"

#include "platform/vcl/StringList.h"

std::string BareName(const std::string& displayText) {
    const auto star = displayText.find('*');
    // "SRV *" has its star at 4 and size 5, so the first 3 characters remain; "A*B *" has its
    // first star at 1 and comes back whole.
    if (star != std::string::npos && star + 1 == displayText.size())
        return displayText.substr(0, displayText.size() >= 2 ? displayText.size() - 2 : 0);
    return displayText;
}

std::string ListText(const std::string& server, bool primary) { return primary ? server + kPrimaryMarker : server; }

int PrimaryIndex(const std::vector<std::string>& texts, nwlib::ConnHandle primary,
                 const std::function<nwlib::ConnHandle(const std::string&)>& connectionOf) {
    if (primary == 0) return -1;
    for (int i = static_cast<int>(texts.size()) - 1; i >= 0; --i) {
        const nwlib::ConnHandle h = connectionOf(texts[static_cast<std::size_t>(i)]);
        if (h != 0 && h == primary) return i;
    }
    return -1;
}

std::vector<std::string> ServersToLogOff(const std::vector<std::string>& selectedTexts,
                                         const vcl::TStringList* homeServers) {
    std::vector<std::string> names;
    for (const std::string& text : selectedTexts) {
        std::string name = BareName(text);
        if (homeServers && homeServers->IndexOf(name) >= 0) continue;
        names.push_back(std::move(name));
    }
    return names;
}

void CountTick(std::int32_t count, std::int32_t& currentCount, std::int32_t& lastCount,
               const std::function<void()>& rebuild) {
    currentCount = count;
    if (currentCount != lastCount) {
        rebuild();
        // Reached only when rebuild returns. From a last count of 0, ticks of 3, 3 and 4 rebuild
        // on the first and third.
        lastCount = currentCount;
    }
}

std::string AuthStateWord(nw::nuint32 state) {
    switch (state) {
    case 0: return "Not authenticated";
    case 1: return "Bindery";
    case 2: return "NDS";
    // An unknown state leaves the report's line with its label alone.
    default: return "";
    }
}

std::string ConnectionReport(const nw::NWCCConnInfo& info, const std::string& dsBuild, const std::string& user,
                             std::int32_t serial) {
    const std::string lineEnd = "\n\r";
    auto u = [](nw::nuint32 v) { return std::to_string(v); };
    std::string r;
    r += "Server       : " + nwlib::RecordText(info.serverName) + lineEnd;
    r += "NOS Version : " + u(info.serverVersion.major) + "." + u(info.serverVersion.minor) + lineEnd;
    r += "DS Build    : " + dsBuild + lineEnd;
    r += "Tree        : " + nwlib::RecordText(info.treeName) + lineEnd;
    r += "User        : " + user + lineEnd;
    // Printed as signed: an ID of 0xFFFFFFFF shows as -1.
    r += "User ID     : " + std::to_string(static_cast<std::int32_t>(info.userID)) + lineEnd;
    r += "Connection #: " + u(info.connNum) + lineEnd;
    r += "Distance    : " + u(info.distance) + lineEnd;
    r += "LicenceState: " + u(info.licenseState) + lineEnd;
    r += "Max Packet  : " + u(info.maxPacketSize) + lineEnd;
    r += "Auth State  : " + AuthStateWord(info.authenticationState) + lineEnd;
    r += "Serial #    : " + std::to_string(serial);
    return r;
}
