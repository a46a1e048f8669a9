// The floor under the program's start-up: the least a Qt Widgets program does
// to put a window on the screen. It shows one empty main window and, on its
// first paint, prints the line the program prints with
// VEXTRELL_REPORT_FIRST_PAINT=1, then exits:
//   first-paint-ms=<ms since the process started> rss-kb=<resident memory>
// The start is VEXTRELL_LAUNCH_NS (CLOCK_REALTIME nanoseconds, set by the driver
// just before it starts the program) when given, else the process start time the
// kernel reports (to a clock tick only). bench/startup/run.sh compares the two.

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

double nowNs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

double msSinceStart() {
    if (const char* launch = std::getenv("VEXTRELL_LAUNCH_NS"))
        return (nowNs(CLOCK_REALTIME) - std::strtod(launch, nullptr)) / 1e6;
    // Field 22 of /proc/self/stat: start time in clock ticks after boot.
    std::ifstream stat("/proc/self/stat");
    const std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = all.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && rest >> field; ++i) {
    }
    const double ticks = std::strtod(field.c_str(), nullptr);
    return nowNs(CLOCK_BOOTTIME) / 1e6 - ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long rssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

class FirstPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !FDone) {
            FDone = true;
            std::printf("first-paint-ms=%.1f rss-kb=%ld\n", msSinceStart(), rssKb());
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool FDone = false;
};

} // namespace

int main(int argc, char** argv) {
    // Run bare (as in a loop over every benchmark) it still finishes, off screen.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::fprintf(stderr, "bench_startup_floor: no display, painting off screen "
                             "(bench/startup/run.sh measures on a real X display)\n");
    }
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("Vextrell start-up floor");
    window.resize(400, 300);
    window.installEventFilter(new FirstPaint(&window));
    window.show();
    return app.exec();
}
