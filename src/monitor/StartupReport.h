#pragma once
// Start-up measurement: with VEXTRELL_REPORT_FIRST_PAINT=1 the program prints,
// on the first paint of the given widget, one line to standard output:
//   first-paint-ms=<ms since the process started> rss-kb=<resident memory>
// and two seconds later one more:
//   rss-2s-kb=<resident memory>
// The start is VEXTRELL_LAUNCH_NS (CLOCK_REALTIME nanoseconds, set by a driver
// just before it starts the program) when given, else the process start time
// the kernel reports.

class QWidget;

namespace vextrell {

void ReportFirstPaintWhenAsked(QWidget* widget);

} // namespace vextrell
