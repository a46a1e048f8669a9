#pragma once
// The main window's settings as an earlier run (or another program) left them
// in the settings file, for tests that start with settings already there.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <variant>

namespace vtest {

struct StoredSettings {
    std::int32_t top = 10, left = 20, height = 300, width = 400;
    // A number as the program writes it, or a text where another program put one.
    std::variant<std::int32_t, std::string> autoRefresh = 0;
    std::optional<std::string> homeServers = std::nullopt; // left out when not set
};

// The whole settings file holding `s`, with the values in the order the
// program writes them.
inline std::string SettingsFileText(const StoredSettings& s) {
    const auto dword = [](std::int32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "dword:%08x", static_cast<unsigned>(value));
        return std::string(text);
    };
    const auto quoted = [](const std::string& text) {
        std::string out = "\"";
        for (const char c : text) {
            if (c == '\\' || c == '"') out += '\\';
            out += c;
        }
        return out + '"';
    };
    const auto line = [](const char* name, const std::string& data) { return "\"" + std::string(name) + "\"=" + data + "\r\n"; };
    std::string file = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\SoftWare\\Halvorn\\Vextrell]\r\n";
    file += line("WindowTop", dword(s.top));
    file += line("WindowLeft", dword(s.left));
    file += line("WindowHeight", dword(s.height));
    file += line("WindowWidth", dword(s.width));
    if (const auto* number = std::get_if<std::int32_t>(&s.autoRefresh)) {
        file += line("Auto Refresh", dword(*number));
    } else {
        file += line("Auto Refresh", quoted(std::get<std::string>(s.autoRefresh)));
    }
    if (s.homeServers) file += line("Home Servers", quoted(*s.homeServers));
    return file;
}

} // namespace vtest
