#pragma once
// What the program settles from its command line and its environment before
// the application object exists. --help and --version answer at once, with
// or without a display; any other option or argument is wrong usage; and a
// session that offers no display ends the program with one line saying so,
// where Qt would abort. Qt's own options (-platform, -display, -style, ...)
// are left in place for Qt.

#include <optional>

namespace vextrell {

// The exit status to end with at once: 0 after --help or --version, 2 for
// wrong usage, 1 without a display. Nothing when the program is to start.
// Also makes a platform plugin that cannot start end the program with
// status 1 instead of Qt's abort.
std::optional<int> HandleCommandLine(int argc, char** argv);

} // namespace vextrell
