#include "monitor/CommandLine.h"

#include "Version.h"

#include <QGuiApplication>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace vextrell {
namespace {

const char* const kUsage =
    "Usage: vextrell [--help | --version]\n"
    "Watches the workstation's NetWare connections from the notification area:\n"
    "lists the connected servers, logs off the chosen ones (never the home\n"
    "servers), reports on a connection, and runs short server scripts.\n"
    "\n"
    "  -h, --help     print this text and exit\n"
    "      --version  print the version and exit\n"
    "\n"
    "The program takes no other arguments. Qt's own options (-platform, -display,\n"
    "-style, -session, ...) are passed on to Qt.\n"
    "\n"
    "Environment:\n"
    "  VEXTRELL_NETWORK  the folder of the simulated network\n"
    "                    (default $XDG_STATE_HOME/vextrell/network)\n"
    "  VEXTRELL_SHOW     min: start minimised into the notification area; max: maximised\n"
    "  XDG_CONFIG_HOME   where the settings live (vextrell/user.reg)\n"
    "\n"
    "Exit status: 0 normally, 1 without a display, 2 for wrong usage.\n"
    "vextrell-net(1) looks at and changes the simulated network.\n";

// Qt's own options on Linux (QGuiApplication, QApplication and the xcb
// platform), which Qt takes out of the arguments itself. Qt also accepts
// them with two dashes.
constexpr std::string_view kQtOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon", "qwindowtitle",
    "session",  "display",            "geometry",      "style",  "stylesheet",      "name",        "visual",
};
constexpr std::string_view kQtFlags[] = {"reverse", "widgetcount", "sync", "cmap", "nograb", "dograb"};
constexpr std::string_view kQtOptionsWithEquals[] = {"qmljsdebugger", "style", "stylesheet"};

template <std::size_t N>
bool among(std::string_view name, const std::string_view (&names)[N]) {
    for (std::string_view n : names)
        if (n == name) return true;
    return false;
}

int wrongUsage(const std::string& what) {
    std::fprintf(stderr, "vextrell: %s (see vextrell --help)\n", what.c_str());
    return 2;
}

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The platforms Qt may try, in its order: "wayland;xcb" lists two, and a
// name may carry options after a colon ("xcb:nograb").
std::vector<std::string> platformNames(const std::string& list) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(';', start), list.size());
        std::string entry = list.substr(start, end - start);
        entry = entry.substr(0, entry.find(':'));
        if (!entry.empty()) names.push_back(entry);
        start = end + 1;
    }
    return names;
}

// What the session offers, and what the named platform needs of it: "" when
// it can start, else the variable it looked for in vain.
std::string missingFor(const std::string& platform, bool x11, bool wayland) {
    if (platform == "xcb") return x11 ? "" : "DISPLAY";
    if (platform.rfind("wayland", 0) == 0) return wayland ? "" : "WAYLAND_DISPLAY";
    return ""; // offscreen, minimal, vnc, eglfs, linuxfb, ...: no display server needed
}

// One line when nothing the session offers can show a window, "" otherwise.
std::string noDisplay(const std::string& platformArgument, bool displayArgument) {
    const bool x11 = displayArgument || !env("DISPLAY").empty();
    const bool wayland = !env("WAYLAND_DISPLAY").empty();
    const bool fromArgument = !platformArgument.empty();
    const std::string requested = fromArgument ? platformArgument : env("QT_QPA_PLATFORM");
    const std::vector<std::string> names = platformNames(requested);
    if (names.empty()) {
        if (x11 || wayland) return "";
        return "neither DISPLAY nor WAYLAND_DISPLAY is set (start Vextrell in a desktop session)";
    }
    std::vector<std::string> looked;
    for (const std::string& name : names) {
        const std::string missing = missingFor(name, x11, wayland);
        if (missing.empty()) return "";
        if (std::find(looked.begin(), looked.end(), missing) == looked.end()) looked.push_back(missing);
    }
    const std::string asked = (fromArgument ? "-platform " : "QT_QPA_PLATFORM=") + requested;
    if (looked.size() == 1) return asked + " needs " + looked[0] + ", which is not set";
    return asked + " needs " + looked[0] + " or " + looked[1] + ", neither of which is set";
}

// Qt ends a program whose platform plugin cannot start (a display that does
// not answer, a plugin that is not installed) with an abort and a core dump,
// after saying why. The platform's name is known once it has started.
QtMessageHandler gQtHandler = nullptr;

void EndWhenThePlatformFails(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg && QGuiApplication::platformName().isEmpty()) {
        gQtHandler(QtCriticalMsg, context, message);
        std::fputs("vextrell: no display: Qt's platform plugin could not start (Qt's messages above say why)\n", stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    gQtHandler(type, context, message);
}

} // namespace

std::optional<int> HandleCommandLine(int argc, char** argv) {
    std::string platformArgument;
    bool displayArgument = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::puts("Vextrell " VEXTRELL_VERSION);
            return 0;
        }
        if (arg.size() < 2 || arg[0] != '-') return wrongUsage("unexpected argument '" + arg + "'; it takes none");
        const std::string name = arg.substr(arg[1] == '-' ? 2 : 1);
        const std::size_t equals = name.find('=');
        if (equals != std::string::npos && among(name.substr(0, equals), kQtOptionsWithEquals)) continue;
        if (among(name, kQtFlags)) continue;
        if (!among(name, kQtOptionsWithValue)) return wrongUsage("unknown option '" + arg + "'");
        if (i + 1 >= argc) return wrongUsage("option '" + arg + "' needs a value");
        const std::string value = argv[++i];
        if (name == "platform") platformArgument = value; // the last one counts, as for Qt
        if (name == "display") displayArgument = true;
    }
    if (const std::string why = noDisplay(platformArgument, displayArgument); !why.empty()) {
        std::fprintf(stderr, "vextrell: no display: %s\n", why.c_str());
        return 1;
    }
    gQtHandler = qInstallMessageHandler(EndWhenThePlatformFails);
    return std::nullopt;
}

} // namespace vextrell
