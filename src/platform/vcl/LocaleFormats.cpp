/*
 * Turns a broken-down time into text with strftime in the process's current C locale, so
 * InitLocale has to run before the user's own formats appear.
 */
#include "platform/vcl/LocaleFormats.h"

#include <clocale>
#include <ctime>

namespace vcl {
namespace {

std::string format(const char* spec, const std::tm& when) {
    char buf[128];
    const std::size_t n = std::strftime(buf, sizeof buf, spec, &when);
    // A result over 127 characters makes strftime return 0, which gives an empty string here.
    return std::string(buf, n);
}

} // namespace

bool InitLocale() { return std::setlocale(LC_ALL, "") != nullptr; }

std::string FormatLongTime(const std::tm& when) { return format("%X", when); }
std::string FormatShortDate(const std::tm& when) { return format("%x", when); }

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm out{};
    localtime_r(&now, &out);
    return out;
}

std::string TimeToStr() { return FormatLongTime(LocalNow()); }

} // namespace vcl
