// What both start-up floors print, the way the program prints it with
// VEXTRELL_REPORT_FIRST_PAINT=1: on the first paint of the watched widget
//   first-paint-ms=<ms since launch, one decimal> rss-kb=<VmRSS in kB>
// and two seconds later (what start-up put off past the first paint counts too)
//   rss-2s-kb=<VmRSS in kB>
// after which the floor exits. Launch is VEXTRELL_LAUNCH_NS (CLOCK_REALTIME
// nanoseconds, set by the driver just before it starts the program) when given,
// else the process start time the kernel reports (to a clock tick only).
// Plain Qt and the C library only: a floor holds no code of the program.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>

namespace startupfloor {

inline double nowNs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

inline double msSinceStart() {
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

inline long rssKb() {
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
            QTimer::singleShot(2000, qApp, [] {
                std::printf("rss-2s-kb=%ld\n", rssKb());
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool FDone = false;
};

// Run bare (as in a loop over every benchmark) a floor still finishes, off screen.
inline void PaintOffscreenWithoutADisplay(const char* name) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::fprintf(stderr, "%s: no display, painting off screen (bench/startup/run.sh measures on a real X display)\n",
                     name);
    }
}

} // namespace startupfloor
