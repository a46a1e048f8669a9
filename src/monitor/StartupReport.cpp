/*
 * Measures start-up time and resident memory and prints them when the environment asks for it.
 * ReportFirstPaintWhenAsked puts an event filter on the widget; the first paint event it sees
 * prints the time from msSinceStart with the memory from rssKb, then sets a timer for the second
 * memory reading. Without the variable, no filter is installed.
 */
#include "monitor/StartupReport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace vextrell {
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
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in field 2 may itself hold spaces or parentheses, so counting starts after
    // the last ')': close + 2 lands on field 3.
    const auto close = all.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && rest >> field; ++i) {
    }
    const double ticks = std::strtod(field.c_str(), nullptr);
    // With 100 ticks a second, 250 ticks give 250 * 1000 / 100 = 2500 ms after boot.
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
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            std::printf("first-paint-ms=%.1f rss-kb=%ld\n", msSinceStart(), rssKb());
            std::fflush(stdout);
            // What start-up put off past the first paint is still start-up's
            // cost: the memory is read again once it has had time to happen.
            QTimer::singleShot(2000, QCoreApplication::instance(), [] {
                std::printf("rss-2s-kb=%ld\n", rssKb());
                std::fflush(stdout);
            });
            // Deferred, because this object's own eventFilter is still running; the timer hangs on
            // the application and outlives it.
            deleteLater();
        }
        // False lets the paint go on to the widget, so the time is taken just before it draws.
        return false;
    }
};

} // namespace

void ReportFirstPaintWhenAsked(QWidget* widget) {
    const char* ask = std::getenv("VEXTRELL_REPORT_FIRST_PAINT");
    if (!widget || !ask || std::strcmp(ask, "1") != 0) return;
    QWidget* target = widget;
    // A scroll area's contents are painted on its viewport, so the filter must sit there.
    if (auto* area = widget->findChild<QWidget*>("qt_scrollarea_viewport")) target = area;
    target->installEventFilter(new FirstPaint(target));
}

} // namespace vextrell
