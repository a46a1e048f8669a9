#include "WaylandSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace vtest {
namespace {

// The compositor's screen; the size of the X session's, so windows fit alike.
constexpr int kScreenWidth = 1280, kScreenHeight = 800;
constexpr const char* kSocketName = "vextrell-wayland";

QString q(const std::string& s) { return QString::fromLocal8Bit(s); }

std::string readIfThere(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool installed(const char* program) { return !QStandardPaths::findExecutable(program).isEmpty(); }

bool waylandPluginInstalled() {
    return QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms/libqwayland-generic.so");
}

// Whether the screen shows the desktop yet: the shell paints its background
// over the compositor's black once it is up.
bool showsDesktop(const QImage& screen) {
    if (screen.isNull()) return false;
    const QRgb centre = screen.pixel(screen.width() / 2, screen.height() / 2);
    return qRed(centre) + qGreen(centre) + qBlue(centre) > 0;
}

// The shell's settings: none of its animations. A desktop still fading in (or
// a window still zooming open) changes the whole screen between two frames,
// and a test comparing screens would take that for a window.
constexpr const char* kShellSettings = "[shell]\n"
                                       "startup-animation=none\n"
                                       "animation=none\n"
                                       "close-animation=none\n"
                                       "focus-animation=none\n";

} // namespace

std::string WaylandSession::missing(bool xwayland) {
    std::vector<std::string> absent;
    for (const char* program : {"weston", "weston-screenshooter", "dbus-daemon"})
        if (!installed(program)) absent.push_back(program);
    if (xwayland && !installed("Xwayland")) absent.push_back("Xwayland");
    if (xwayland && !installed("xdotool")) absent.push_back("xdotool");
    if (xwayland && !installed("xlsatoms")) absent.push_back("xlsatoms");
    if (!waylandPluginInstalled()) absent.push_back("Qt's wayland platform plugin");
    if (!QFileInfo(q(X11Session::binary("e2e_sni_watcher"))).isExecutable()) absent.push_back("e2e_sni_watcher");
    std::string text;
    for (const auto& a : absent) text += (text.empty() ? "" : ", ") + a;
    return text;
}

WaylandSession::WaylandSession(const TempEnv& locations, bool xwayland)
    : FLocations(locations), FFolder(locations.root()) {
    X11Session::ensureApplication();
    try {
        QProcessEnvironment plain = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM"})
            plain.remove(name);
        plain.insert("XDG_RUNTIME_DIR", q(locations.runtimeDir()));

        // The bus lives in the session's own runtime folder.
        SessionProgram& bus = launchPart(FBusDaemon, "dbus-daemon",
                                         {"--session", "--nofork", "--nopidfile",
                                          "--address=unix:path=" + locations.runtimeDir() + "/bus",
                                          "--print-address=1"},
                                         plain);
        if (!eventually([&] { return bus.output().find('\n') != std::string::npos || !bus.running(); }) ||
            !bus.running())
            throw std::runtime_error("the session bus did not start");
        FBus = bus.output().substr(0, bus.output().find('\n'));

        const std::string settings = FFolder + "/weston.ini";
        writeFile(settings, kShellSettings);
        std::vector<std::string> args = {"--backend=headless-backend.so", std::string("--socket=") + kSocketName,
                                          "--config=" + settings, "--use-pixman", "--width=" + std::to_string(kScreenWidth),
                                          "--height=" + std::to_string(kScreenHeight),
                                          // No blanking or locking of the screen while a test looks at it.
                                          "--idle-time=0",
                                          // Lets weston-screenshooter save the screen.
                                          "--debug", "--log=" + FFolder + "/weston.log"};
        // With Xwayland, its window manager also logs the X traffic it sees
        // (what a client asks of it, even what it then ignores).
        if (xwayland) args.insert(args.end(), {"--xwayland", "--logger-scopes=log,xwm-wm-x11"});
        SessionProgram& compositor = launchPart(FCompositor, "weston", args, plain);
        const std::string socketPath = locations.runtimeDir() + "/" + kSocketName;
        if (!eventually([&] { return QFileInfo::exists(q(socketPath)) || !compositor.running(); }) ||
            !compositor.running())
            throw std::runtime_error("weston did not open its socket " + socketPath);
        FSocket = kSocketName;
        if (xwayland) {
            // Xwayland itself starts with its first client; the number is known at once.
            const std::regex listening(R"re(xserver listening on display (:\d+))re");
            std::smatch m;
            if (!eventually([&] {
                    const std::string log = compositorLog();
                    if (std::regex_search(log, m, listening)) FXDisplay = m[1];
                    return !FXDisplay.empty() || !compositor.running();
                }) ||
                FXDisplay.empty())
                throw std::runtime_error("weston did not offer an X display");
        }

        SessionProgram& host = launchPart(FTrayHost, X11Session::binary("e2e_sni_watcher"), {}, environment());
        if (!eventually([&] { return host.output().rfind("ready\n", 0) == 0 || !host.running(); }) ||
            !host.running())
            throw std::runtime_error("the tray host did not start");

        // The desktop as tests compare against it: shown, and the same in two
        // screens running (below the panel, whose clock moves).
        QImage last;
        if (!eventually([&] {
                QImage now = screenshot();
                const bool still = showsDesktop(now) && !last.isNull() && changedArea(last, now, kPanelRows).isEmpty();
                last = std::move(now);
                return still;
            }, Millis(15000)))
            throw std::runtime_error("the desktop never showed on the screen, or never stood still");
    } catch (const std::exception& e) {
        const std::string report = e.what() + logs();
        stopAll();
        throw std::runtime_error(report);
    }
}

WaylandSession::~WaylandSession() { stopAll(); }

void WaylandSession::stopAll() {
    for (auto it = FPrograms.rbegin(); it != FPrograms.rend(); ++it) (*it)->stop();
    // Weston ends its own clients (the shell, Xwayland) on its way out.
    for (auto* part : {&FTrayHost, &FCompositor, &FBusDaemon})
        if (*part) (*part)->stop();
}

SessionProgram& WaylandSession::launchPart(std::unique_ptr<SessionProgram>& part, const std::string& program,
                                           const std::vector<std::string>& args, const QProcessEnvironment& env) {
    part = SessionProgram::launch(program, args, env, FFolder, ++FLaunched);
    return *part;
}

QProcessEnvironment WaylandSession::environment(const std::map<std::string, std::string>& extra) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // As at a login: the program, not the test, decides its platform.
    for (const char* name : {"DISPLAY", "QT_QPA_PLATFORM", "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP"})
        env.remove(name);
    env.insert("WAYLAND_DISPLAY", q(FSocket));
    env.insert("XDG_SESSION_TYPE", "wayland");
    if (!FXDisplay.empty()) env.insert("DISPLAY", q(FXDisplay));
    env.insert("DBUS_SESSION_BUS_ADDRESS", q(FBus));
    // Under the sanitizers: Qt's wayland platform and the EGL driver are built
    // without frame pointers, and only the slow unwinder reaches the frames
    // that name what they never free (tests/lsan.supp).
    if (env.contains("LSAN_OPTIONS")) env.insert("LSAN_OPTIONS", env.value("LSAN_OPTIONS") + ":fast_unwind_on_malloc=0");
    return withLocations(env, FLocations, extra);
}

SessionProgram& WaylandSession::start(const std::string& program, const std::vector<std::string>& args,
                                      const std::map<std::string, std::string>& extraEnv) {
    FPrograms.push_back(SessionProgram::launch(program, args, environment(extraEnv), FFolder, ++FLaunched));
    return *FPrograms.back();
}

CommandResult WaylandSession::run(const std::string& program, const std::vector<std::string>& args,
                                  Millis timeout) const {
    return runCommand(program, args, environment(), timeout);
}

std::optional<std::string> WaylandSession::waitForTrayItem(SessionProgram& program, Millis timeout) {
    const std::string pid = "pid=" + std::to_string(program.pid()) + " ";
    std::optional<std::string> found;
    eventually([&] {
        std::istringstream lines(FTrayHost->output());
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("item ", 0) == 0 && line.find(pid) != std::string::npos) found = line;
        return found || !program.running();
    }, timeout);
    return found;
}

QImage WaylandSession::screenshot(std::string* error) const {
    // weston-screenshooter names its file after the time, in the folder it runs in.
    static int taken = 0;
    const QString dir = q(FFolder) + "/screens/" + QString::number(++taken);
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    const auto r = runCommand("sh", {"-c", "cd \"$1\" && exec weston-screenshooter", "sh", dir.toStdString()},
                              environment(), Millis(10000));
    const QStringList shots = QDir(dir).entryList({"*.png"}, QDir::Files);
    QImage image;
    if (r.finished && r.code == 0 && shots.size() == 1) image.load(dir + "/" + shots.front());
    QDir(dir).removeRecursively();
    if (image.isNull() && error) *error = "weston-screenshooter failed (exit " + std::to_string(r.code) + "): " + r.err;
    return image.convertToFormat(QImage::Format_RGB32);
}

std::string WaylandSession::compositorLog() const { return readIfThere(FFolder + "/weston.log"); }

std::string WaylandSession::logs() const {
    std::string all = "\n--- weston.log\n" + compositorLog();
    for (const auto* part : {&FBusDaemon, &FCompositor, &FTrayHost})
        if (*part && !(*part)->errorOutput().empty())
            all += "\n--- " + (*part)->name() + " (standard error)\n" + (*part)->errorOutput();
    return all;
}

QRect changedArea(const QImage& before, const QImage& after, int fromRow) {
    // Clearly: a window's frame and content, not the faint edge of its shadow.
    constexpr int kThreshold = 48;
    QRect area;
    if (before.size() != after.size()) return area;
    for (int y = std::max(fromRow, 0); y < after.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(before.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(after.constScanLine(y));
        for (int x = 0; x < after.width(); ++x) {
            const int d = std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                                    std::abs(qBlue(a[x]) - qBlue(b[x]))});
            if (d > kThreshold) area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

// ---------------------------------------------------------------- the fixture

void WaylandTest::skipUnlessInstalled(bool xwayland) {
    if (const std::string absent = WaylandSession::missing(xwayland); !absent.empty())
        GTEST_SKIP() << "not installed: " << absent << " (bash scripts/deps.sh installs them)";
}

bool WaylandTest::startSession(bool xwayland) {
    skipUnlessInstalled(xwayland);
    if (IsSkipped()) return false;
    try {
        FSession = std::make_unique<WaylandSession>(*FEnv, xwayland);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "cannot start the Wayland session: " << e.what();
        return false;
    }
    return true;
}

void WaylandTest::TearDown() {
    if (FSession && HasFailure())
        keepTestArtifacts(FSession->folder(), [this](const std::string& png) { FSession->screenshot().save(q(png)); });
    FSession.reset();
    FEnv.reset();
}

} // namespace vtest
