/*
 * Runs a private X session for a test by way of scripts/session.sh, starts programs in it, and
 * looks at what they show with xdotool, xprop, xwininfo, Xlib and D-Bus. The session's constructor
 * reads the display, the bus address and the process ids from the session.env the script leaves;
 * programs and tools then get them through environment(). Programs started for a test write to
 * files in the session's folder, so their output can be read while they run and copied when the
 * test fails. Waiting is done by polling with a time limit, since no event loop runs here. On the
 * way out the programs end first, then the session, then the folders they used.
 */
#include "X11Session.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <unistd.h>

// Xlib last: its macros (None, Status, Bool, ...) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#ifndef VEXTRELL_SOURCE_DIR
#error "VEXTRELL_SOURCE_DIR must name the source tree"
#endif
#ifndef VEXTRELL_BIN_DIR
#error "VEXTRELL_BIN_DIR must name the folder of the built programs"
#endif
#ifndef VEXTRELL_E2E_ARTIFACT_DIR
#error "VEXTRELL_E2E_ARTIFACT_DIR must name where failed tests leave their screens and logs"
#endif

namespace vtest {
namespace {

// q and s use the same encoding, the locale's own, so a path or title turned into a QString and
// back comes out as it went in.
QString q(const std::string& s) { return QString::fromLocal8Bit(s); }
std::string s(const QString& q) { return q.toLocal8Bit().toStdString(); }

QStringList qargs(const std::vector<std::string>& args) {
    QStringList out;
    for (const auto& a : args) out << q(a);
    return out;
}

// A file that cannot be opened reads as empty text, so callers cannot tell a missing file from an
// empty one.
std::string readIfThere(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Cuts newlines and spaces off the end only; leading blanks and tabs stay.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// session.env holds shell words as `printf %q` writes them: backslash escapes
// and single quotes. Anything fancier is refused rather than misread.
std::string unquoteShellWord(const std::string& word) {
    // printf %q falls back to $'...' for text with control characters such as a newline. Its
    // escapes have meanings of their own, which the plain backslash rule below would get wrong.
    if (word.rfind("$'", 0) == 0) throw std::runtime_error("session.env: cannot read " + word);
    std::string out;
    for (size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        if (c == '\\' && i + 1 < word.size()) {
            out += word[++i];
        } else if (c == '\'') {
            // Between single quotes nothing is special, not even a backslash, so the stretch is
            // copied whole. For 'a b'c the closing quote is at 4, substr(1, 3) gives "a b", and
            // the loop goes on after the quote with c.
            const auto close = word.find('\'', i + 1);
            if (close == std::string::npos) throw std::runtime_error("session.env: unbalanced quote in " + word);
            out += word.substr(i + 1, close - i - 1);
            i = close;
        } else {
            out += c;
        }
    }
    return out;
}

// Reads the NAME=word lines of a shell file without running a shell. Throws when the file cannot
// be opened or a word cannot be read; a name set twice keeps its last value.
std::map<std::string, std::string> readEnvFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#' || line.rfind("unset ", 0) == 0) continue;
        if (line.rfind("export ", 0) == 0) line.erase(0, 7);
        // The first '=' ends the name. The value may hold more of them, as a bus address of the
        // form unix:path=... does.
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        values[line.substr(0, eq)] = unquoteShellWord(line.substr(eq + 1));
    }
    return values;
}

// Each log that has text gets a heading that begins with a newline, so the result can be put
// straight behind an error message; without any logs it is empty.
std::string sessionLogs(const std::string& folder) {
    std::string all;
    for (const char* log : {"xvfb.log", "dbus.log", "wm.log", "tray.log", "x11-selection-owner.log"}) {
        const std::string text = readIfThere(folder + "/" + log);
        if (!text.empty()) all += std::string("\n--- ") + log + "\n" + text;
    }
    return all;
}

// xdotool matches --name as a case-insensitive extended regular expression.
std::string exactTitlePattern(const std::string& title) {
    // The anchors make the whole title match and the escapes keep its punctuation literal: "Quit?"
    // becomes "^Quit\?$". Case still has to be checked by the caller.
    std::string pattern = "^";
    for (char c : title) {
        if (std::string_view(".[]{}()\\*+?^$|").find(c) != std::string_view::npos) pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}

// Expects one id per line. Base 0 takes decimal as well as 0x numbers; a line that is neither
// makes std::stoul throw.
std::vector<WindowId> parseWindowIds(const std::string& text) {
    std::vector<WindowId> ids;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty()) ids.push_back(std::stoul(line, nullptr, 0));
    return ids;
}

std::string hex(WindowId window) {
    // Even a 64-bit id needs just 18 characters and the closing null.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%lx", window);
    return buffer;
}

// Asks with SIGTERM first and kills after three seconds, so a call can block for about six.
// Returns whether the process still counted as running when the call began, not how it ended.
bool stopProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return false;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
    return true;
}

} // namespace

std::string trayHostName(TrayHost host) { return host == TrayHost::Xfce ? "xfce" : "trayer"; }

// Counts its sleeps, not the clock: time spent inside the condition comes on top of the timeout.
// With 100 ms it checks at 0 and 50 and once more after the last sleep; with a timeout of zero it
// checks exactly once.
bool eventually(const std::function<bool()>& condition, Millis timeout) {
    for (Millis waited(0); waited < timeout; waited += Millis(50)) {
        if (condition()) return true;
        QThread::msleep(50);
    }
    return condition();
}

// ---------------------------------------------------------------- programs

SessionProgram::SessionProgram(std::string name, std::string outPath, std::string errPath)
    : FName(std::move(name)), FOutPath(std::move(outPath)), FErrPath(std::move(errPath)),
      FProcess(std::make_unique<QProcess>()) {}

// Gives the program a chance to end on SIGTERM; QProcess's own destructor would kill it outright.
SessionProgram::~SessionProgram() { stop(); }

// Hands back an object even when the program cannot be started. The test is then marked as failed
// and FPid is left unset, which waitForExit relies on.
std::unique_ptr<SessionProgram> SessionProgram::launch(const std::string& program, const std::vector<std::string>& args,
                                                       const QProcessEnvironment& environment,
                                                       const std::string& folder, std::size_t number) {
    // The number keeps two runs of the same program apart: the second program, /usr/bin/foo,
    // writes program-2-foo.out and program-2-foo.err. keepTestArtifacts collects these files by
    // their "program-" prefix, so the two must change together.
    const std::string base =
        folder + "/program-" + std::to_string(number) + "-" + s(QFileInfo(q(program)).fileName());
    std::unique_ptr<SessionProgram> p(new SessionProgram(program, base + ".out", base + ".err"));
    QProcess& process = *p->FProcess;
    process.setProgram(q(program));
    process.setArguments(qargs(args));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(q(folder));
    process.setStandardInputFile(QProcess::nullDevice());
    // Files instead of pipes: nobody empties a pipe while a test sleeps, and a program with much
    // to say would block on a full one.
    process.setStandardOutputFile(q(base + ".out"));
    process.setStandardErrorFile(q(base + ".err"));
    // A test killed by its time limit must not leave its programs behind.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // The kernel ties the death signal set above to the thread that starts the child, not to the
    // whole process. Launch from a thread that outlives the program, or it is ended with that
    // thread.
    process.start();
    if (!process.waitForStarted(10000))
        ADD_FAILURE() << "cannot start " << program << ": " << s(process.errorString());
    else
        p->FPid = process.processId();
    return p;
}

// QProcess learns of an end while it handles events or waits, and eventually() merely sleeps.
// Polling state() alone would go on reporting a program that is long gone.
bool SessionProgram::running() {
    if (FProcess->state() == QProcess::NotRunning) return false;
    FProcess->waitForFinished(0); // takes note of an end that already happened
    return FProcess->state() != QProcess::NotRunning;
}

// Returns an untouched status, with finished not set, when the program is still running after the
// timeout. It does not stop the program.
ExitStatus SessionProgram::waitForExit(Millis timeout) {
    if (FProcess->state() != QProcess::NotRunning) FProcess->waitForFinished(static_cast<int>(timeout.count()));
    ExitStatus status;
    // A program that never started is NotRunning too; without the look at FPid it would pass for
    // one that ended.
    if (FProcess->state() != QProcess::NotRunning || FPid == 0) return status;
    status.finished = true;
    status.crashed = FProcess->exitStatus() == QProcess::CrashExit;
    // QProcess has a meaningful exit code only after a normal exit, so a crash leaves the code
    // alone.
    if (!status.crashed) status.code = FProcess->exitCode();
    return status;
}

std::string SessionProgram::output() const { return readIfThere(FOutPath); }
std::string SessionProgram::errorOutput() const { return readIfThere(FErrPath); }
bool SessionProgram::stop() { return stopProcess(*FProcess); }

// ---------------------------------------------------------------- the session

void X11Session::ensureApplication() {
    // An application object that is already there is used as it is. QCoreApplication keeps a
    // reference to argc and the argv pointer for as long as it lives, which is why both are static
    // below and not locals.
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "vextrell-e2e";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv); // lives as long as the test program
}

bool X11Session::xvfbInstalled() { return !QStandardPaths::findExecutable("Xvfb").isEmpty(); }
bool X11Session::trayHostInstalled(TrayHost host) {
    return !QStandardPaths::findExecutable(host == TrayHost::Xfce ? "xfce4-panel" : "trayer").isEmpty();
}
std::string X11Session::sourceDir() { return VEXTRELL_SOURCE_DIR; }
std::string X11Session::binDir() { return VEXTRELL_BIN_DIR; }
std::string X11Session::binary(const std::string& name) { return binDir() + "/" + name; }

// Either leaves a complete session or throws after ending whatever had been started. The script is
// given this process's id as the session's owner and the folder of the test's locations, so
// `locations` has to outlive the session.
X11Session::X11Session(const TempEnv& locations, TrayHost host)
    : FLocations(locations), FHost(host), FFolder(locations.root()) {
    ensureApplication();
    if (!xvfbInstalled()) throw std::runtime_error("Xvfb is not installed");
    QProcess starter;
    starter.setProgram("bash");
    starter.setArguments({q(sourceDir() + "/scripts/session.sh"), "start", q(FFolder), "--owner",
                          QString::number(::getpid()), "--tray", q(trayHostName(host))});
    starter.setStandardInputFile(QProcess::nullDevice());
    starter.start();
    FStarted = true; // from here on, whatever it got to start is ended on failure
    try {
        // Also false when bash itself could not be started; stopProcess then finds nothing to end.
        if (!starter.waitForFinished(30000)) {
            stopProcess(starter);
            throw std::runtime_error("scripts/session.sh start did not finish" + sessionLogs(FFolder));
        }
        if (starter.exitStatus() != QProcess::NormalExit || starter.exitCode() != 0)
            throw std::runtime_error("scripts/session.sh start failed: " + s(starter.readAllStandardError()) +
                                     sessionLogs(FFolder));
        // Names the script did not write make at() throw, which ends in the same cleanup below as
        // the other failures.
        const auto env = readEnvFile(FFolder + "/session.env");
        FDisplay = env.at("DISPLAY");
        FBus = env.at("DBUS_SESSION_BUS_ADDRESS");
        // Programs get their runtime folder from withLocations, the session's own parts from the
        // script, and the two have to be the same place. Canonical paths keep a symbolic link on
        // the way from looking like a difference.
        if (QFileInfo(q(env.at("XDG_RUNTIME_DIR"))).canonicalFilePath() !=
            QFileInfo(q(locations.runtimeDir())).canonicalFilePath())
            throw std::runtime_error("the session's runtime folder " + env.at("XDG_RUNTIME_DIR") +
                                     " is not the test's " + locations.runtimeDir());
        // TRAY_PID has to stay last in this list, because the tray's pid is taken from the back of
        // FSessionPids.
        for (const char* key : {"XVFB_PID", "DBUS_PID", "WM_PID", "TRAY_PID"})
            FSessionPids.push_back(std::stoll(env.at(key)));
        FTrayPid = FSessionPids.back();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the session is
        // ended here before the error goes on.
        stopSession();
        throw;
    }
}

X11Session::~X11Session() { stopSession(); }

::testing::AssertionResult X11Session::endTrayHost() {
    // The pid must be positive: kill() takes zero and negative numbers as whole groups of
    // processes. It is zeroed after the signal, so a second call fails here until startTrayHost
    // has brought up a new host.
    if (FTrayPid <= 0 || ::kill(static_cast<pid_t>(FTrayPid), SIGTERM) != 0)
        return ::testing::AssertionFailure() << "no notification area to end (pid " << FTrayPid << ")";
    FTrayPid = 0;
    // The signal alone proves nothing yet. The host counts as gone once the X server has no owner
    // for the tray selection of screen 0, which is how programs find a notification area.
    if (!eventually([&] { return !selectionOwner("_NET_SYSTEM_TRAY_S0"); }))
        return ::testing::AssertionFailure() << "the tray selection stays owned";
    // With the Xfce panel the StatusNotifierWatcher on the bus has to go as well, or programs
    // would still find that way to show an icon. A pid of 0 means the name has no owner.
    if (FHost == TrayHost::Xfce && !eventually([&] { return busNameOwnerPid("org.kde.StatusNotifierWatcher") == 0; }))
        return ::testing::AssertionFailure() << "the StatusNotifierWatcher stays on the bus";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult X11Session::startTrayHost() {
    QProcess starter;
    starter.setStandardInputFile(QProcess::nullDevice());
    starter.start("bash", {q(sourceDir() + "/scripts/session.sh"), "tray", q(FFolder)});
    if (!starter.waitForFinished(30000)) {
        stopProcess(starter);
        return ::testing::AssertionFailure() << "scripts/session.sh tray did not finish" << sessionLogs(FFolder);
    }
    if (starter.exitStatus() != QProcess::NormalExit || starter.exitCode() != 0)
        return ::testing::AssertionFailure() << "scripts/session.sh tray failed: "
                                             << s(starter.readAllStandardError()) << sessionLogs(FFolder);
    // The script prints the new host's process id, which endTrayHost needs for its signal. Output
    // that does not start with a number makes std::stoll throw.
    FTrayPid = std::stoll(trimmed(starter.readAllStandardOutput().toStdString()));
    return ::testing::AssertionSuccess();
}

// Used by the destructor and by a constructor that fails. The programs end first, the latest
// before the earlier ones, while their display and bus are still there.
void X11Session::stopSession() {
    for (auto it = FPrograms.rbegin(); it != FPrograms.rend(); ++it) (*it)->stop();
    // Makes a second call harmless, and skips the script when the session was never begun.
    if (!FStarted) return;
    FStarted = false;
    // The name must be the one bus() builds, or the connection would stay open. FBus is still
    // empty when the constructor failed before it read the address.
    if (!FBus.empty()) QDBusConnection::disconnectFromBus(q("vextrell-e2e " + FBus));
    QProcess stopper;
    stopper.setStandardInputFile(QProcess::nullDevice());
    stopper.start("bash", {q(sourceDir() + "/scripts/session.sh"), "stop", q(FFolder)});
    if (!stopper.waitForFinished(20000)) stopProcess(stopper);
    // Printed rather than thrown, because this runs in a destructor and while another exception is
    // on its way.
    if (stopper.exitCode() != 0)
        std::fprintf(stderr, "e2e: ending the session in %s: %s\n", FFolder.c_str(),
                     stopper.readAllStandardError().constData());
}

// Starts from the test program's own environment and overrides what would lead elsewhere. Without
// WAYLAND_DISPLAY and with the xcb platform, a Qt program opens on the test's display even when
// the tests are run from a Wayland desktop.
QProcessEnvironment X11Session::environment(const std::map<std::string, std::string>& extra) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("WAYLAND_DISPLAY");
    env.insert("DISPLAY", q(FDisplay));
    env.insert("DBUS_SESSION_BUS_ADDRESS", q(FBus));
    env.insert("QT_QPA_PLATFORM", "xcb");
    return withLocations(env, FLocations, extra);
}

QProcessEnvironment withLocations(QProcessEnvironment env, const TempEnv& locations,
                                  const std::map<std::string, std::string>& extra) {
    env.insert("XDG_CONFIG_HOME", q(locations.configHome()));
    env.insert("XDG_STATE_HOME", q(locations.stateHome()));
    env.insert("XDG_RUNTIME_DIR", q(locations.runtimeDir()));
    env.insert("VEXTRELL_NETWORK", q(locations.networkDir()));
    // The extra entries go in last, so a test can replace any of the values set before, the
    // folders included.
    for (const auto& [name, value] : extra) env.insert(q(name), q(value));
    return env;
}

// The reference stays good while more programs are started: FPrograms holds pointers, and growing
// it moves those, not the programs. Files are numbered from 1 in the order of the starts.
SessionProgram& X11Session::start(const std::string& program, const std::vector<std::string>& args,
                                  const std::map<std::string, std::string>& extraEnv) {
    FPrograms.push_back(SessionProgram::launch(program, args, environment(extraEnv), FFolder, FPrograms.size() + 1));
    return *FPrograms.back();
}

X11Session::CommandResult X11Session::run(const std::string& program, const std::vector<std::string>& args,
                                          Millis timeout) const {
    return runCommand(program, args, environment(), timeout);
}

// Runs a command to its end and collects its output. Failure to start, a timeout and a crash are
// reported in the result instead of failing the test, so callers have to look at `finished` and
// `code`.
CommandResult runCommand(const std::string& program, const std::vector<std::string>& args,
                         const QProcessEnvironment& environment, Millis timeout) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(q(program), qargs(args));
    CommandResult result;
    if (!process.waitForStarted(10000)) {
        result.err = "cannot start " + program + ": " + s(process.errorString());
        return result;
    }
    // The output goes through pipes here, unlike that of SessionProgram; this works because
    // waitForFinished reads them while it waits.
    if (!process.waitForFinished(static_cast<int>(timeout.count()))) {
        stopProcess(process);
        // What the command wrote before it was stopped is still collected below, with its standard
        // error added behind this note.
        result.err = program + " did not finish in time; ";
    } else {
        result.finished = true;
        // A command ended by a signal has no exit code of its own; -1 keeps it from looking like
        // success.
        result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    result.out = process.readAllStandardOutput().toStdString();
    result.err += process.readAllStandardError().toStdString();
    return result;
}

// ---------------------------------------------------------------- windows

std::vector<WindowId> X11Session::findWindows(const std::string& title) const {
    // Looks once, without waiting. xdotool ignores case, so each hit is asked for its name again
    // and compared exactly. A search that fails prints no ids and gives an empty list, the same as
    // no window.
    const auto found = run("xdotool", {"search", "--onlyvisible", "--name", exactTitlePattern(title)});
    std::vector<WindowId> exact;
    for (WindowId id : parseWindowIds(found.out))
        if (windowName(id) == title) exact.push_back(id);
    return exact;
}

// Waits for a visible window with exactly this title. Gives up at the timeout or, when `watch` is
// given, as soon as that program has ended, so a crash at startup does not cost the whole wait.
std::optional<WindowId> X11Session::waitForWindow(const std::string& title, SessionProgram* watch, Millis timeout) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeout.count()) {
        QProcess search;
        search.setProcessEnvironment(environment());
        search.setStandardInputFile(QProcess::nullDevice());
        // With --sync xdotool itself waits until something matches. It has no time limit of its
        // own, so the loop below looks every 100 ms whether waiting still makes sense.
        search.start("xdotool", {"search", "--sync", "--onlyvisible", "--name", q(exactTitlePattern(title))});
        if (!search.waitForStarted(10000)) {
            ADD_FAILURE() << "cannot start xdotool: " << s(search.errorString());
            return std::nullopt;
        }
        bool gaveUp = false;
        while (!search.waitForFinished(100)) {
            if (clock.elapsed() >= timeout.count() || (watch && !watch->running())) {
                gaveUp = true;
                break;
            }
        }
        if (gaveUp) {
            stopProcess(search);
            break;
        }
        // The pattern ignores case; only the exact title counts.
        for (WindowId id : parseWindowIds(search.readAllStandardOutput().toStdString()))
            if (windowName(id) == title) return id;
        // Reached when the hits differed from the title, for instance in case. The next --sync
        // search would find them at once again, so the pause keeps this from becoming a busy loop.
        QThread::msleep(100);
    }
    // It may have appeared just as the wait ended.
    const auto now = findWindows(title);
    if (!now.empty()) return now.front();
    return std::nullopt;
}

std::string X11Session::windowName(WindowId window) const {
    return trimmed(run("xdotool", {"getwindowname", std::to_string(window)}).out);
}

::testing::AssertionResult X11Session::xdotool(const std::vector<std::string>& args, Millis timeout) {
    const auto r = run("xdotool", args, timeout);
    if (r.finished && r.code == 0) return ::testing::AssertionSuccess();
    // The whole command goes into the message, since the assertion in the test shows no more than
    // its own expression.
    std::string command = "xdotool";
    for (const auto& a : args) command += " " + a;
    return ::testing::AssertionFailure() << command << " failed (exit " << r.code << "): " << r.err;
}

::testing::AssertionResult X11Session::activate(WindowId window) {
    // Asking again for the active window could close an open menu.
    const auto active = run("xdotool", {"getactivewindow"});
    // xdotool prints ids in decimal, so the comparison is with to_string and not with hex().
    if (active.code == 0 && trimmed(active.out) == std::to_string(window)) return ::testing::AssertionSuccess();
    return xdotool({"windowactivate", "--sync", std::to_string(window)});
}

::testing::AssertionResult X11Session::key(WindowId window, const std::string& keys) {
    // Without --window the keys go to whatever window has the focus, so a failed activation has to
    // stop here.
    if (auto a = activate(window); !a) return a;
    // `keys` is a list of xdotool key names separated by blanks, pressed one after the other:
    // "Down Down Return" becomes three arguments. Keys held together are one word, such as ctrl+a.
    std::vector<std::string> args = {"key", "--delay", "30"};
    std::istringstream words(keys);
    for (std::string k; words >> k;) args.push_back(k);
    return xdotool(args);
}

::testing::AssertionResult X11Session::type(WindowId window, const std::string& text) {
    if (auto a = activate(window); !a) return a;
    // The "--" lets the text begin with a dash. The time limit grows with the text, at 50 ms a
    // character against 15 ms of typing delay: 200 characters get 10000 + 10000 ms.
    return xdotool({"type", "--delay", "15", "--", text}, Millis(10000 + 50 * static_cast<int>(text.size())));
}

::testing::AssertionResult X11Session::click(WindowId window, int x, int y, int button) {
    if (auto a = activate(window); !a) return a;
    // x and y count from the window's own corner, not the screen's. Moving and clicking are one
    // command, and --sync holds the click back until the pointer has moved.
    return xdotool({"mousemove", "--window", std::to_string(window), "--sync", std::to_string(x), std::to_string(y),
                    "click", std::to_string(button)});
}

::testing::AssertionResult X11Session::minimize(WindowId window) {
    return xdotool({"windowminimize", "--sync", std::to_string(window)});
}

// Window 0 stands for the root window. The result is xprop's printed text, not a bare value; each
// caller picks out what it needs.
std::string X11Session::property(WindowId window, const std::string& name) const {
    std::vector<std::string> args;
    if (window == 0)
        args = {"-root", name};
    else
        args = {"-id", hex(window), name};
    return trimmed(run("xprop", args).out);
}

std::vector<std::string> X11Session::netWmState(WindowId window) const {
    // "_NET_WM_STATE(ATOM) = _NET_WM_STATE_HIDDEN, _NET_WM_STATE_SKIP_TASKBAR",
    // "_NET_WM_STATE(ATOM) = " when empty, "_NET_WM_STATE:  not found." when unset.
    const std::string line = property(window, "_NET_WM_STATE");
    std::vector<std::string> atoms;
    const auto eq = line.find(" = ");
    // An empty list ends here too: property() trims the blank after the equals sign, so
    // "_NET_WM_STATE(ATOM) =" no longer contains " = ". No state, no property and no such window
    // all give an empty result.
    if (eq == std::string::npos) return atoms;
    std::istringstream list(line.substr(eq + 3));
    for (std::string atom; std::getline(list, atom, ',');) {
        // All pieces but the first begin with the blank that followed the comma. A piece of blanks
        // alone is erased entirely and then dropped.
        atom.erase(0, atom.find_first_not_of(' '));
        if (!atom.empty()) atoms.push_back(atom);
    }
    return atoms;
}

std::string X11Session::wmState(WindowId window) const {
    // "WM_STATE(WM_STATE):\n\t\twindow state: Iconic\n\t\ticon window: 0x0"
    const std::string text = property(window, "WM_STATE");
    const std::string tag = "window state: ";
    const auto at = text.find(tag);
    // A window without the property, such as one the window manager does not manage, gives an
    // empty string.
    if (at == std::string::npos) return {};
    const auto from = at + tag.size();
    // The word ends at the next blank or line end, which gives "Iconic" for the text above.
    // Without one, npos - from is more than what is left, and substr stops at the end of the text.
    return text.substr(from, text.find_first_of("\n \t", from) - from);
}

std::optional<X11Session::Point> X11Session::trayIconCentre(const std::string& className, Millis timeout) {
    // An icon is a window below the host's panel in the tree, e.g.
    //   0x600003 "vextrell": ("vextrell" "Vextrell")  24x24+0+0  +1256+0
    // and xfce4-panel's notification area is a window of its plugin process:
    //   0x600003 "wrapper-2.0": ("wrapper-2.0" "Wrapper-2.0")  23x30+0+0  +0+0
    const std::regex geometry(R"re((\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))re");
    // The tags are window classes as xwininfo prints them, in quotes and brackets. classTag leaves
    // the bracket open, because it matches the instance name and not the class name behind it.
    const std::string hostTag = FHost == TrayHost::Xfce ? "(\"xfce4-panel\" \"Xfce4-panel\")" : "(\"panel\" \"trayer\")";
    const std::string classTag = "(\"" + className + "\"";
    const std::string areaTag = "(\"wrapper-2.0\" \"Wrapper-2.0\")";
    // The regular expression captures the size and the last pair of numbers, which is the position
    // on the screen. For 24x24+0+0  +1256+0 the centre is 1256 + 12, 0 + 12, that is (1268, 12).
    const auto centre = [](const std::smatch& m) {
        const int w = std::stoi(m[1]), h = std::stoi(m[2]);
        return Point{std::stoi(m[3]) + w / 2, std::stoi(m[4]) + h / 2};
    };
    // Whether a StatusNotifierItem of a process of that name is registered.
    const auto itemRegistered = [&] {
        for (const std::string& item : statusNotifierItems()) {
            // An item is a bus name with an object path behind it, such as
            // ":1.42/StatusNotifierItem"; what stands before the first slash is the name whose
            // process is looked up. The kernel keeps 15 characters of a process name in comm, so a
            // longer className would never match here.
            const qint64 pid = busNameOwnerPid(item.substr(0, item.find('/')));
            if (pid > 0 && trimmed(readIfThere("/proc/" + std::to_string(pid) + "/comm")) == className) return true;
        }
        return false;
    };
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const auto tree = run("xwininfo", {"-root", "-tree"});
        std::istringstream in(tree.out);
        // npos means that the lines being read are outside the panel. Depth in the tree shows only
        // as indentation, so the panel's own indentation marks where its subtree ends.
        std::size_t panelIndent = std::string::npos;
        std::optional<Point> area;
        for (std::string line; std::getline(in, line);) {
            const std::size_t indent = line.find_first_not_of(' ');
            if (line.find(hostTag) != std::string::npos) {
                panelIndent = indent;
                continue;
            }
            if (panelIndent == std::string::npos) continue;
            if (indent <= panelIndent) { // past the panel's subtree
                panelIndent = std::string::npos;
                continue;
            }
            std::smatch m;
            if (!std::regex_search(line, m, geometry)) continue;
            // A window of the program's own is the icon itself and settles the search. The
            // notification area is merely remembered, because an icon may still follow further
            // down.
            if (line.find(classTag) != std::string::npos) return centre(m);
            if (!area && line.find(areaTag) != std::string::npos) area = centre(m);
        }
        // An item shown through the bus has no window of the program in the tree. The centre of
        // the whole area is returned for it, and not before the item is registered, as the area
        // exists without any icon too.
        if (FHost == TrayHost::Xfce && area && itemRegistered()) return area;
        // Checked after a full look at the tree, so even a timeout of zero looks once.
        if (clock.elapsed() >= timeout.count()) return std::nullopt;
        QThread::msleep(100);
    }
}

// Asks the X server directly about the root's children. Popups are found there because
// override-redirect windows are left alone by the window manager and get no frame around them. The
// list runs from the bottom of the stack to the top; it is empty when the display cannot be
// opened.
std::vector<X11Session::Shown> X11Session::shownPopups() const {
    std::vector<Shown> shown;
    Display* display = XOpenDisplay(FDisplay.c_str());
    if (!display) return shown;
    // A popup listed below may close before it is looked at; Xlib's default
    // answer to the error about the window that went would end this process.
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // False has the atom created if nobody has used it yet, so the property can be asked for in
    // any case.
    const Atom typeProperty = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable ||
                !attributes.override_redirect)
                continue;
            // openbox keeps a few mapped override-redirect windows of 1x1 off the screen.
            if (attributes.width < 8 || attributes.height < 8 || attributes.x + attributes.width <= 0 ||
                attributes.y + attributes.height <= 0)
                continue;
            // The parent is the root window, so x and y are screen coordinates already;
            // placement() cannot take them this way.
            Shown window{static_cast<WindowId>(children[i]), attributes.x, attributes.y, attributes.width,
                         attributes.height, {}};
            Atom actual = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            // Asks for one 32-bit item, so just the first type counts when a window lists several.
            // A window without the property keeps an empty type.
            if (XGetWindowProperty(display, children[i], typeProperty, 0, 1, False, XA_ATOM, &actual, &format, &items,
                                   &after, &data) == Success &&
                data) {
                // Xlib can hand back a buffer with no items in it, so the count is checked apart
                // from the pointer, and the buffer is freed either way.
                if (items > 0)
                    if (char* name = XGetAtomName(display, *reinterpret_cast<const Atom*>(data))) {
                        window.type = name;
                        XFree(name);
                    }
                XFree(data);
            }
            shown.push_back(window);
        }
        if (children) XFree(children);
    }
    // Brings in the errors of all requests made so far while the forgiving handler is still in
    // place. The handler belongs to the whole process, so it is put back before returning.
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return shown;
}

// Gives the client area and the area with the window manager's frame, both in screen coordinates.
// Nothing is returned when the window is gone or has no _NET_FRAME_EXTENTS.
std::optional<X11Session::Placement> X11Session::placement(WindowId window) const {
    Display* display = XOpenDisplay(FDisplay.c_str());
    if (!display) return std::nullopt;
    // The window may go while it is looked at (see shownPopups).
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    std::optional<Placement> placed;
    XWindowAttributes attributes;
    int x = 0, y = 0;
    Window child = 0;
    const Window id = static_cast<Window>(window);
    // The window manager may have put the window inside a frame, and the x and y of its attributes
    // would count from there. Translating its corner (0, 0) to the root gives the place on the
    // screen.
    if (XGetWindowAttributes(display, id, &attributes) &&
        XTranslateCoordinates(display, id, DefaultRootWindow(display), 0, 0, &x, &y, &child)) {
        Atom actual = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, id, XInternAtom(display, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                               XA_CARDINAL, &actual, &format, &items, &after, &data) == Success &&
            data) {
            if (items == 4 && format == 32) {
                // Xlib delivers items of format 32 as longs, which take 64 bits on 64-bit Linux;
                // reading them as 32-bit integers would give wrong numbers.
                const auto* frame = reinterpret_cast<const long*>(data); // left, right, top, bottom
                const Shown client{window, x, y, attributes.width, attributes.height, {}};
                // The frame grows the client area outwards: a 400x300 client at (100, 60) with
                // extents 1, 1, 20, 5 gives 402x325 at (99, 40).
                const Shown outer{window, x - static_cast<int>(frame[0]), y - static_cast<int>(frame[2]),
                                  attributes.width + static_cast<int>(frame[0] + frame[1]),
                                  attributes.height + static_cast<int>(frame[2] + frame[3]), {}};
                placed = Placement{client, outer};
            }
            XFree(data);
        }
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return placed;
}

// Whatever does not call itself a tooltip counts as a menu, popups without any type included.
std::vector<X11Session::Shown> X11Session::shownMenus() const {
    std::vector<Shown> menus = shownPopups();
    std::erase_if(menus, [](const Shown& w) { return w.type == "_NET_WM_WINDOW_TYPE_TOOLTIP"; });
    return menus;
}

std::vector<X11Session::Shown> X11Session::shownTooltips() const {
    std::vector<Shown> tips = shownPopups();
    std::erase_if(tips, [](const Shown& w) { return w.type != "_NET_WM_WINDOW_TYPE_TOOLTIP"; });
    return tips;
}

QDBusConnection X11Session::bus() const {
    // One connection per session bus, named after its address; closed with the session.
    return QDBusConnection::connectToBus(q(FBus), q("vextrell-e2e " + FBus));
}

QDBusMessage X11Session::busCall(const std::string& service, const std::string& path, const std::string& interface,
                                 const std::string& method, const QVariantList& arguments) const {
    // Plain calls: an introspecting QDBusInterface would add to a cache that QtDBus never frees.
    QDBusMessage call = QDBusMessage::createMethodCall(q(service), q(path), q(interface), q(method));
    call.setArguments(arguments);
    // Blocks until the answer or QtDBus's own time limit. A failed call comes back as an error
    // message and not as an exception, so callers check the reply's type.
    return bus().call(call);
}

QVariant X11Session::busProperty(const std::string& service, const std::string& path, const std::string& interface,
                                 const std::string& name) const {
    const QDBusMessage reply =
        busCall(service, path, "org.freedesktop.DBus.Properties", "Get", {q(interface), q(name)});
    // An error and an empty answer both become an invalid QVariant, which converts to an empty
    // list or text further on.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    // Properties.Get wraps its value in a D-Bus variant, so it has to be unwrapped twice to reach
    // the plain value.
    return reply.arguments().first().value<QDBusVariant>().variant();
}

std::vector<std::string> X11Session::statusNotifierItems() const {
    std::vector<std::string> items;
    // Without a watcher on the bus the property is invalid and the list comes out empty.
    const QVariant registered = busProperty("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                            "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems");
    for (const QString& item : registered.toStringList()) items.push_back(s(item));
    return items;
}

// Gives 0 when the name has no owner, and also when the bus cannot be asked, for instance because
// the connection is down.
qint64 X11Session::busNameOwnerPid(const std::string& service) const {
    QDBusConnectionInterface* daemon = bus().interface();
    if (!daemon) return 0;
    const QDBusReply<uint> pid = daemon->servicePid(q(service));
    return pid.isValid() ? static_cast<qint64>(pid.value()) : 0;
}

namespace {
// The window ids of a WINDOW-typed root property, as xprop prints them:
// "NAME(WINDOW): window id # 0x80000e, 0x800049".
std::vector<WindowId> windowIds(const std::string& text) {
    std::vector<WindowId> ids;
    // The iterators keep a pointer to the expression, so it must be a named object that outlives
    // the loop.
    const std::regex id(R"re(0x[0-9a-fA-F]+)re");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), id); it != std::sregex_iterator(); ++it)
        ids.push_back(static_cast<WindowId>(std::stoul(it->str(), nullptr, 16)));
    return ids;
}
} // namespace

// The window manager lists its windows from the bottom to the top; stackedAbove depends on that
// order.
std::vector<WindowId> X11Session::stacking() const { return windowIds(property(0, "_NET_CLIENT_LIST_STACKING")); }

// Puts another program's window in front, asked to be 1200x700 at (0, 30), which leaves the top 30
// rows free. It runs until the session ends, as other started programs do.
std::optional<WindowId> X11Session::startCoveringWindow() {
    auto& other = start(binary("e2e_probe_window"), {FFolder + "/covering-window.txt"});
    const auto cover = waitForWindow("Vextrell Probe", &other);
    if (!cover) return std::nullopt;
    const std::string id = std::to_string(*cover);
    if (!xdotool({"windowsize", id, "1200", "700"}) || !xdotool({"windowmove", id, "0", "30"}) || !activate(*cover))
        return std::nullopt;
    return cover;
}

bool X11Session::stackedAbove(WindowId a, WindowId b) const {
    const auto order = stacking();
    const auto at = [&](WindowId id) {
        // The place in the list is the height, and a window that is not listed gets -1, below the
        // listed ones. With the order {5, 7}, window 7 is at 1 and 5 at 0, so 7 is above 5; two
        // unlisted windows are not above each other.
        const auto found = std::find(order.begin(), order.end(), id);
        return found == order.end() ? -1 : found - order.begin();
    };
    return at(a) > at(b);
}

std::optional<WindowId> X11Session::activeWindow() const {
    const auto ids = windowIds(property(0, "_NET_ACTIVE_WINDOW"));
    // The property may hold window 0 when nothing is active; that counts as no window.
    if (ids.empty() || ids.front() == 0) return std::nullopt;
    return ids.front();
}

// Opens a connection of its own for the one question. No owner and no display both give nullopt.
std::optional<WindowId> X11Session::selectionOwner(const std::string& selection) const {
    Display* display = XOpenDisplay(FDisplay.c_str());
    if (!display) return std::nullopt;
    const Window owner = XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False));
    XCloseDisplay(display);
    if (owner == 0) return std::nullopt;
    return static_cast<WindowId>(owner);
}

::testing::AssertionResult X11Session::screenshot(const std::string& pngPath) const {
    const auto r = run("import", {"-window", "root", pngPath}, Millis(20000));
    // The file is checked as well as the exit code; a missing file has size 0 here.
    if (r.finished && r.code == 0 && QFileInfo(q(pngPath)).size() > 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "import -window root " << pngPath << " failed: " << r.err;
}

std::string X11Session::textIn(const Shown& area) const {
    // Fails the test instead of returning quietly, since empty text would otherwise look like a
    // screen with nothing written on it.
    if (QStandardPaths::findExecutable("tesseract").isEmpty()) {
        ADD_FAILURE() << "tesseract is not installed (bash scripts/deps.sh installs it)";
        return {};
    }
    // Counts through the whole run of the test program, so a second reading does not overwrite the
    // picture of the first.
    static int serial = 0;
    const std::string png = FFolder + "/text-" + std::to_string(++serial) + ".png";
    // ImageMagick's geometry, size before position: an area 300 wide and 40 high at (10, 20) is
    // 300x40+10+20.
    const std::string crop = std::to_string(area.width) + "x" + std::to_string(area.height) + "+" +
                             std::to_string(area.x) + "+" + std::to_string(area.y);
    // Screen text is small: four times the size reads far more reliably.
    if (run("import", {"-window", "root", "-crop", crop, "+repage", "-resize", "400%", png}, Millis(20000)).code != 0)
        return {};
    // One thread: the suite reads several screens at once, and each reader's
    // OpenMP threads otherwise spin for the machine's every core, which on a
    // busy machine stretched one small reading to half a minute.
    return trimmed(
        runCommand("tesseract", {png, "-", "--psm", "6"}, environment({{"OMP_THREAD_LIMIT", "1"}}), Millis(30000)).out);
}

// ---------------------------------------------------------------- the fixture

void X11Test::SetUp() {
    if (!X11Session::xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed (bash scripts/deps.sh installs it)";
    if (!X11Session::trayHostInstalled(trayHost()))
        GTEST_SKIP() << "the notification area " << trayHostName(trayHost())
                     << " is not installed (bash scripts/deps.sh installs it)";
    // The session keeps a reference to the locations, so they are made before it and released
    // after it.
    FEnv = std::make_unique<TempEnv>();
    try {
        FSession = std::make_unique<X11Session>(*FEnv, trayHost());
    } catch (const std::exception& e) {
        // A fatal failure in SetUp keeps the test body from running, so it does not get to use a
        // session that is not there. TearDown still runs and has to cope with an empty FSession.
        FAIL() << "cannot start the X session: " << e.what();
    }
}

WindowId X11Test::requireWindow(const std::string& title, SessionProgram* program) {
    const auto w = x11().waitForWindow(title, program);
    if (!w) {
        // A recorded failure alone would let the test go on without a window, and an ASSERT cannot
        // leave a function that returns a value. Hence the exception, after the program's error
        // output has been reported.
        ADD_FAILURE() << "no window \"" << title << "\"\n" << (program ? program->errorOutput() : "");
        throw std::runtime_error("no window " + title);
    }
    return *w;
}

void X11Test::expectGone(const std::string& title) {
    EXPECT_TRUE(eventually([&] { return x11().findWindows(title).empty(); })) << title << " stays open";
}

void X11Test::TearDown() {
    // The screen can be taken only while the session is up, so the artifacts are kept before
    // anything is released.
    if (FSession && HasFailure()) keepArtifacts();
    FSession.reset();
    FEnv.reset();
}

void X11Test::keepArtifacts() {
    // A screenshot that fails is let go: the test has failed already, and the logs are still worth
    // keeping.
    keepTestArtifacts(x11().folder(), [this](const std::string& png) { (void)x11().screenshot(png); });
}

void keepTestArtifacts(const std::string& sessionFolder, const std::function<void(const std::string&)>& saveScreen) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    // Names of parameterised tests contain slashes, which would make nested folders:
    // "Hosts/TrayTest.Shows/0" becomes "Hosts_TrayTest.Shows_0".
    for (char& c : name)
        if (c == '/') c = '_';
    const QString dir = q(std::string(VEXTRELL_E2E_ARTIFACT_DIR) + "/" + name);
    // Clears what an earlier run of the same test left. QFile::copy does not overwrite, so old
    // logs would otherwise stay in place of the new ones.
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    // The caller supplies the way to take the screen, as X and Wayland sessions do it differently.
    saveScreen(s(dir) + "/screen.png");
    const QDir folder(q(sessionFolder));
    // Takes the logs of the session's parts and the output files that SessionProgram::launch
    // named; other files in the folder are left behind.
    for (const QString& file : folder.entryList({"*.log", "program-*"}, QDir::Files))
        QFile::copy(folder.filePath(file), dir + "/" + file);
    std::fprintf(stderr, "e2e: the screen and the logs of this test are in %s\n", s(dir).c_str());
}

} // namespace vtest
