/*
 * Runs a headless GNOME Shell on buses of its own and lets tests drive it from outside. The
 * constructor writes the bus configuration, settings, an extension and a start script into one
 * folder, launches them as one process session, then waits in stages: bus address, shell, panel,
 * closed overview, Xwayland. From then on FBus is the way in: eval sends JavaScript over it, and
 * keys, click and indicatorCentre are scripts handed to eval. Programs under test find the
 * displays and the bus through environment. stop ends the programs first and then the session's
 * processes, which it finds by FSid, and the fixture makes one such session per test.
 */
#include "GnomeShellSession.h"

#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <unistd.h>

namespace vtest {
namespace {

// Both directions use the local 8-bit encoding, so a path keeps its bytes on the way to Qt and
// back when the locale can represent it.
QString q(const std::string& s) { return QString::fromLocal8Bit(s); }
std::string s(const QString& q) { return q.toLocal8Bit().toStdString(); }

const char* const kAppIndicator = "/usr/share/gnome-shell/extensions/ubuntu-appindicators@ubuntu.com";
// GNOME Shell loads an extension only when its folder has the name of its uuid, so this text must
// equal the uuid in kExtensionMetadata. It is also the name the settings enable.
const char* const kOwnExtension = "vextrell-e2e@halvorn.test";

// Gives an empty string when the file cannot be opened, which is ordinary for /proc entries of a
// process that has just ended. It reads to the end of the stream instead of asking for a size,
// because /proc files report a size of 0.
std::string readIfThere(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes the parent folders first and replaces any earlier content. The stream is a temporary, so
// the file is flushed and closed when the statement ends, before a process that reads it is
// started.
void write(const std::string& path, const std::string& text) {
    QDir().mkpath(QFileInfo(q(path)).absolutePath());
    std::ofstream(path, std::ios::binary) << text;
}

// The processes of one session (setsid) of ours, by their session id: the bus
// starts services and the shell starts helpers, all in the session.
std::vector<pid_t> sessionMembers(qint64 sid) {
    std::vector<pid_t> members;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        // Entries such as "self" or "meminfo" are not numbers and leave the flag false.
        const pid_t pid = static_cast<pid_t>(entry.toLong(&number));
        if (!number) continue;
        const std::string stat = readIfThere("/proc/" + std::to_string(pid) + "/stat");
        // The second field is the command name in parentheses, which may itself hold spaces and
        // parentheses, so the fields are counted from the last one. In "42 (a) b) S 1 42 40" the
        // text after it starts at "S", giving parent 1, group 42 and session 40.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        long ppid = 0, pgrp = 0, session = 0;
        fields >> state >> ppid >> pgrp >> session;
        // A zombie has ended and merely waits to be collected. Counting it would keep stop waiting
        // for a process that no signal can remove.
        if (session == sid && state != "Z") members.push_back(pid);
    }
    return members;
}

// The kernel ends each argument with a zero byte, so empty arguments are kept: "Xwayland", 0,
// ":1", 0 gives two entries. The result is empty for a process that is gone.
std::vector<std::string> commandLine(pid_t pid) {
    const std::string raw = readIfThere("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> args;
    std::string arg;
    for (char c : raw) {
        if (c == '\0') {
            args.push_back(arg);
            arg.clear();
        } else {
            arg += c;
        }
    }
    return args;
}

// What makes the shell's Eval answer: the shell's unsafe mode, switched on
// while this extension is enabled.
const char* const kExtensionMetadata = R"({"uuid": "vextrell-e2e@halvorn.test", "name": "Vextrell end-to-end tests",
 "description": "Lets the tests ask the shell what it shows.", "shell-version": ["43", "44", "45"]})";
const char* const kExtensionCode = R"(class Extension {
    enable() { global.context.unsafe_mode = true; }
    disable() { global.context.unsafe_mode = false; }
}
function init() { return new Extension(); }
)";

// The compositor's own virtual devices, made once.
const char* const kInput = R"(const {Clutter, GLib} = imports.gi;
if (!global._vextrellInput) {
    const seat = Clutter.get_default_backend().get_default_seat();
    global._vextrellInput = {
        keyboard: seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE),
        pointer: seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE),
    };
}
const input = global._vextrellInput;
let now = GLib.get_monotonic_time();
)";

} // namespace

// Names the first thing that is absent, for the skip message of the fixture; an empty string means
// that the session can be tried.
std::string GnomeShellSession::missing() {
    for (const char* tool : {"gnome-shell", "dbus-run-session", "dbus-daemon", "Xwayland", "xprop", "xdotool"})
        if (QStandardPaths::findExecutable(tool).isEmpty()) return tool;
    if (!QFileInfo::exists(kAppIndicator)) return "gnome-shell-extension-appindicator";
    return {};
}

GnomeShellSession::GnomeShellSession(const TempEnv& locations)
    : FLocations(locations), FFolder(locations.root() + "/gnome"), FHome(FFolder + "/home"),
      FRuntime(locations.runtimeDir()), FWayland("gnome-wayland") {
    X11Session::ensureApplication();
    QDir().mkpath(q(FFolder + "/services"));
    // A bus of its own, with no service to start on demand: the shell's
    // helpers that would be started on a desktop (calendars, online accounts,
    // the volume monitors) stay away, and nothing reaches the user's folders.
    const std::string busConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=)" + FFolder + R"(</listen>
  <auth>EXTERNAL</auth>
  <servicedir>)" + FFolder + R"(/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    write(FFolder + "/bus.conf", busConfig);
    // The keyfile backend of GSettings looks here, below XDG_CONFIG_HOME. The high last shown
    // version keeps the welcome dialog from covering the desktop, and without animations the shell
    // reaches its final state sooner.
    write(FHome + "/.config/glib-2.0/settings/keyfile",
          "[org/gnome/shell]\nenabled-extensions=['ubuntu-appindicators@ubuntu.com', '" + std::string(kOwnExtension) +
              "']\nwelcome-dialog-last-shown-version='999'\n\n[org/gnome/desktop/interface]\nenable-animations=false\n");
    const std::string extension = FHome + "/.local/share/gnome-shell/extensions/" + kOwnExtension;
    write(extension + "/metadata.json", kExtensionMetadata);
    write(extension + "/extension.js", kExtensionCode);
    // Inside the session bus: the system bus's stand-in, then the shell.
    write(FFolder + "/run.sh", "system=" + FFolder + "/system_bus\n"
                               "dbus-daemon --config-file=" + FFolder + "/bus.conf --nofork --nopidfile --address=unix:path=$system "
                               ">/dev/null 2>>" + FFolder + "/shell.log &\n"
                               "for i in $(seq 100); do [ -S $system ] && break; sleep 0.1; done\n"
                               "export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$system\n"
                               "printf '%s\\n' \"$DBUS_SESSION_BUS_ADDRESS\" >" + FFolder + "/bus.address.tmp\n"
                               "mv " + FFolder + "/bus.address.tmp " + FFolder + "/bus.address\n"
                               "exec gnome-shell --headless --virtual-monitor 1280x800 --wayland --wayland-display=" +
                               FWayland + "\n");

    // The variables that point to the surrounding desktop are removed first, so that neither the
    // shell nor its helpers connect to the displays or buses of the person running the tests.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS",
                             "QT_QPA_PLATFORM", "XAUTHORITY", "SESSION_MANAGER"})
        env.remove(name);
    env.insert("HOME", q(FHome));
    env.insert("XDG_CONFIG_HOME", q(FHome + "/.config"));
    env.insert("XDG_DATA_HOME", q(FHome + "/.local/share"));
    env.insert("XDG_CACHE_HOME", q(FHome + "/.cache"));
    env.insert("XDG_STATE_HOME", q(FHome + "/.local/state"));
    // The shell creates its Wayland socket in this folder, under the name in FWayland.
    env.insert("XDG_RUNTIME_DIR", q(FRuntime));
    env.insert("XDG_SESSION_TYPE", "wayland");
    env.insert("XDG_CURRENT_DESKTOP", "GNOME");
    // Without this GSettings may choose dconf, and the keyfile written above would go unread.
    env.insert("GSETTINGS_BACKEND", "keyfile");
    env.insert("NO_AT_BRIDGE", "1");
    env.insert("GTK_A11Y", "none");
    FSession = std::make_unique<QProcess>();
    FSession->setProcessEnvironment(env);
    FSession->setWorkingDirectory(q(FFolder));
    FSession->setStandardInputFile(QProcess::nullDevice());
    // Both streams append, since the dbus-daemon in run.sh writes to the same log and a writer
    // with its own offset would overwrite the others' lines.
    FSession->setStandardOutputFile(q(FFolder + "/shell.log"), QIODevice::Append);
    FSession->setStandardErrorFile(q(FFolder + "/shell.log"), QIODevice::Append);
    // A session of its own, which ends with the test program.
    FSession->setChildProcessModifier([] {
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    FSession->start("dbus-run-session", {q("--config-file=" + FFolder + "/bus.conf"), "--", "bash", q(FFolder + "/run.sh")});
    if (!FSession->waitForStarted(10000)) throw std::runtime_error("cannot start dbus-run-session");
    // The child called setsid before it became dbus-run-session, so its process id is also the
    // session id that its descendants inherit.
    FSid = FSession->processId();
    try {
        // The wait also ends when the process has died, so a failed start does not cost the full
        // 20 seconds; the check after it tells the two cases apart. run.sh writes the address
        // under another name and renames it, so a file that exists is complete.
        eventually([&] {
            return QFileInfo::exists(q(FFolder + "/bus.address")) || FSession->state() == QProcess::NotRunning;
        }, Millis(20000));
        if (!QFileInfo::exists(q(FFolder + "/bus.address")))
            throw std::runtime_error("the session bus did not come up");
        std::string address = readIfThere(FFolder + "/bus.address");
        while (!address.empty() && address.back() == '\n') address.pop_back();
        // eval connects through this address, so it must be set before the first question to the
        // shell.
        FBus = address;
        // An answer also shows that the test extension is enabled, because the shell refuses Eval
        // outside unsafe mode.
        if (!eventually([&] { return eval("'ready'") == std::optional<std::string>("\"ready\""); }, Millis(40000)))
            throw std::runtime_error("the shell does not answer");
        // With an empty panel the expression yields false, so "1" comes back only when the panel
        // has items and the extension's state is the enabled one.
        if (!eventually([&] { return eval("Object.keys(Main.panel.statusArea).length > 0 && "
                                          "imports.ui.main.extensionManager.lookup('ubuntu-appindicators@ubuntu.com').state") ==
                                 std::optional<std::string>("1"); },
                        Millis(20000)))
            throw std::runtime_error("the AppIndicator extension is not enabled");
        // The shell opens its overview when it starts; the desktop is what a
        // person works on.
        if (!eventually([&] {
                // Each poll acts and asks: it hides the overview once startup is over, and the
                // value of the last expression is the answer. A hide that came too early is thus
                // repeated.
                return eval("if (!Main.layoutManager._startingUp && Main.overview.visible) Main.overview.hide();\n"
                            "!Main.layoutManager._startingUp && !Main.overview.visible && !Main.overview.animationInProgress") ==
                       std::optional<std::string>("true");
            }, Millis(20000)))
            throw std::runtime_error("the shell's overview stays open");
        // Its Xwayland, started with the shell: the display and its cookie.
        eventually([&] {
            for (pid_t pid : sessionMembers(FSid)) {
                const std::vector<std::string> args = commandLine(pid);
                if (args.size() < 2 || QFileInfo(q(args[0])).fileName() != "Xwayland") continue;
                // The display is the first argument and the cookie file follows -auth: "Xwayland
                // :1 -auth /f" gives ":1" and "/f". Both must be stored before runOnX below, which
                // takes them from these fields.
                FXDisplay = args[1];
                for (std::size_t i = 2; i + 1 < args.size(); ++i)
                    if (args[i] == "-auth") FXAuthority = args[i + 1];
            }
            // A known display name does not yet mean that the server accepts clients, so the wait
            // goes on until xprop has connected to it.
            return !FXDisplay.empty() && runOnX("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).code == 0;
        }, Millis(20000));
        if (FXDisplay.empty()) throw std::runtime_error("the shell's Xwayland did not come up");
    } catch (const std::exception& e) {
        // The destructor does not run for an object whose constructor throws, so the processes
        // have to be stopped here. The log is read after that, to include what the shell wrote
        // while ending.
        const std::string what = e.what();
        stop();
        throw std::runtime_error(what + "\n--- shell.log\n" + log());
    }
}

GnomeShellSession::~GnomeShellSession() { stop(); }

// A second call finds no programs and a zero FSid and does nothing more. Programs end in reverse
// order of their start, while the shell they are connected to still runs.
void GnomeShellSession::stop() {
    for (auto it = FPrograms.rbegin(); it != FPrograms.rend(); ++it) (*it)->stop();
    FPrograms.clear();
    // Qt keeps a named connection until it is told to drop it; the name must match the one in
    // bus().
    if (!FBus.empty()) QDBusConnection::disconnectFromBus(q("vextrell-gnome " + FBus));
    // Besides marking that nothing runs, this keeps session 0 out of the loops below, since kernel
    // threads belong to it.
    if (FSid <= 0) return;
    // The shell first, so that it ends its Xwayland itself and takes the X
    // display's lock and socket away with it.
    for (pid_t pid : sessionMembers(FSid))
        if (readIfThere("/proc/" + std::to_string(pid) + "/comm") == "gnome-shell\n") {
            ::kill(pid, SIGTERM);
            // Signal 0 only tests whether the process exists. It still succeeds for a zombie, so
            // that state is looked up separately and counts as ended.
            eventually([&] { return ::kill(pid, 0) != 0 || readIfThere("/proc/" + std::to_string(pid) + "/stat").find(") Z") != std::string::npos; }, Millis(10000));
        }
    // The members are listed anew before each signal, since many end by themselves once the shell
    // is gone. Those that outlast SIGTERM by 5 seconds get SIGKILL.
    for (pid_t pid : sessionMembers(FSid)) ::kill(pid, SIGTERM);
    eventually([&] { return sessionMembers(FSid).empty(); }, Millis(5000));
    for (pid_t pid : sessionMembers(FSid)) ::kill(pid, SIGKILL);
    eventually([&] { return sessionMembers(FSid).empty(); }, Millis(5000));
    // The list above leaves zombies out, so it can be empty before QProcess has collected its
    // child; this wait lets it do so.
    if (FSession) FSession->waitForFinished(5000);
    FSid = 0;
}

// Qt returns the existing connection when the name is already known, so repeated calls share one.
// The address in the name keeps two sessions in one test program apart.
QDBusConnection GnomeShellSession::bus() const {
    return QDBusConnection::connectToBus(q(FBus), q("vextrell-gnome " + FBus));
}

std::string GnomeShellSession::log() const { return readIfThere(FFolder + "/shell.log"); }

// WAYLAND_DISPLAY is set in both cases; what differs is the rest. OnXwayland adds the X display
// and its cookie, while the other choice forces Qt onto Wayland and leaves no DISPLAY to fall back
// on.
QProcessEnvironment GnomeShellSession::environment(Display display,
                                                   const std::map<std::string, std::string>& extra) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM", "DBUS_SYSTEM_BUS_ADDRESS"}) env.remove(name);
    env.insert("DBUS_SESSION_BUS_ADDRESS", q(FBus));
    env.insert("WAYLAND_DISPLAY", q(FWayland));
    env.insert("XDG_SESSION_TYPE", "wayland");
    env.insert("XDG_CURRENT_DESKTOP", "GNOME");
    if (display == OnXwayland) {
        env.insert("DISPLAY", q(FXDisplay));
        env.insert("XAUTHORITY", q(FXAuthority));
    } else {
        env.insert("QT_QPA_PLATFORM", "wayland");
    }
    return withLocations(env, FLocations, extra);
}

// The list holds pointers, so the returned reference stays valid when more programs are started,
// until stop clears the list. The number passed to launch counts from 1: the first program gets 1,
// the second 2.
SessionProgram& GnomeShellSession::start(const std::string& program, Display display,
                                         const std::vector<std::string>& args) {
    FPrograms.push_back(
        SessionProgram::launch(program, args, environment(display), FFolder, FPrograms.size() + 1));
    return *FPrograms.back();
}

CommandResult GnomeShellSession::runOnX(const std::string& program, const std::vector<std::string>& args) const {
    return runCommand(program, args, environment(OnXwayland));
}

// The shell replies with a success flag and the script's last value as JSON. A string therefore
// keeps its quotes: 'done' arrives as "done" with them, while true and 1 arrive bare. A bus error,
// 10 seconds without a reply or a script that throws gives nullopt.
std::optional<std::string> GnomeShellSession::eval(const std::string& js) const {
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval");
    call << q(js);
    const QDBusMessage reply = bus().call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2 ||
        !reply.arguments().at(0).toBool())
        return std::nullopt;
    return s(reply.arguments().at(1).toString());
}

::testing::AssertionResult GnomeShellSession::keys(const std::vector<int>& codes) const {
    std::string list;
    for (int code : codes) list += (list.empty() ? "" : ",") + std::to_string(code);
    // Keys go down in the given order and up in reverse, as in a chord: for a, b it is a down, b
    // down, b up, a up. The time is in microseconds, so the events are 1 ms apart. The devices are
    // kept in the shell's global object, so later calls reuse them.
    const auto done = eval(std::string(kInput) + "const codes = [" + list + "];\n"
                           "codes.forEach(c => input.keyboard.notify_key(now += 1000, c, Clutter.KeyState.PRESSED));\n"
                           "codes.slice().reverse().forEach(c => input.keyboard.notify_key(now += 1000, c, "
                           "Clutter.KeyState.RELEASED));\n'done'");
    if (done == std::optional<std::string>("\"done\"")) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the shell took no keys " << list;
}

::testing::AssertionResult GnomeShellSession::click(int x, int y, int button, int count) const {
    // The pointer moves first, so that the buttons act at x, y. The events carry times 50 ms apart
    // without any real waiting: with a count of 2 the presses are at 50 and 150 ms and the
    // releases at 100 and 200, close enough for a double click. A count of 0 just moves the
    // pointer.
    const auto done = eval(std::string(kInput) + "input.pointer.notify_absolute_motion(now, " + std::to_string(x) + ", " +
                           std::to_string(y) + ");\nfor (let i = 0; i < " + std::to_string(count) + "; i++) {\n"
                           "    input.pointer.notify_button(now += 50000, " + std::to_string(button) +
                           ", Clutter.ButtonState.PRESSED);\n"
                           "    input.pointer.notify_button(now += 50000, " + std::to_string(button) +
                           ", Clutter.ButtonState.RELEASED);\n}\n'done'");
    if (done == std::optional<std::string>("\"done\"")) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the shell took no click at " << x << "," << y;
}

// Polls until the panel shows a visible item whose key starts with "appindicator-", and gives its
// centre in the shell's coordinates, or nullopt after the timeout. The first matching key is
// taken, so one indicator at a time is expected.
std::optional<X11Session::Point> GnomeShellSession::indicatorCentre(Millis timeout) const {
    std::optional<X11Session::Point> centre;
    eventually([&] {
        const auto where = eval("const key = Object.keys(Main.panel.statusArea).find(k => k.startsWith('appindicator-'));\n"
                                "const button = key && Main.panel.statusArea[key];\n"
                                "let answer = 'none';\n"
                                "if (button && button.visible) {\n"
                                "    const [x, y] = button.get_transformed_position();\n"
                                "    const [w, h] = button.get_transformed_size();\n"
                                "    answer = `${Math.round(x + w / 2)} ${Math.round(y + h / 2)}`;\n"
                                "}\nanswer");
        int x = 0, y = 0;
        // The answer is a JSON string, hence the quote at the start of the format. "1200 16" in
        // quotes fills both numbers, while "none" fills neither and the polling goes on.
        if (where && std::sscanf(where->c_str(), "\"%d %d\"", &x, &y) == 2) centre = X11Session::Point{x, y};
        return centre.has_value();
    }, timeout);
    return centre;
}

// ---------------------------------------------------------------- the fixture

void GnomeShellTest::SetUp() {
    // The skip returns from SetUp, and TearDown still runs, with both pointers empty.
    if (const std::string absent = GnomeShellSession::missing(); !absent.empty())
        GTEST_SKIP() << absent << " is not installed (bash scripts/deps.sh installs it)";
    FEnv = std::make_unique<TempEnv>();
    try {
        FSession = std::make_unique<GnomeShellSession>(*FEnv);
    } catch (const std::exception& e) {
        // A fatal failure in SetUp keeps the test body from running, so tests can use FSession
        // without checking it.
        FAIL() << "cannot start GNOME Shell: " << e.what();
    }
}

void GnomeShellTest::TearDown() {
    // The session is null after a skip or a failed start. The artifacts are taken while it still
    // exists, because its folder is asked from it.
    if (FSession && HasFailure()) keepTestArtifacts(FSession->folder(), [](const std::string&) {});
    // The session's folder lies below the root of FEnv, so its processes must have ended before
    // the environment goes.
    FSession.reset();
    FEnv.reset();
}

} // namespace vtest
