#pragma once
// The user's date and time formats, as the system locale sets them. The result
// log stamps each line with the long time format and the print title uses the
// short date format; both follow the C library's locale (%X and %x) once the
// program has called InitLocale().

#include <ctime>
#include <string>

namespace vcl {

// Adopts the user's locale from the environment (setlocale(LC_ALL, "")).
// Returns false when the environment names a locale the system lacks; the
// C locale then stays in force.
bool InitLocale();

// Hours, minutes and seconds in the locale's long time format.
std::string FormatLongTime(const std::tm& when);
// The date in the locale's short date format.
std::string FormatShortDate(const std::tm& when);

// Local time now, broken down.
std::tm LocalNow();

std::string TimeToStr(); // FormatLongTime(LocalNow())

} // namespace vcl
