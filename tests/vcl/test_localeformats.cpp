/*
 * Checks that the time and date formatting follows the locale chosen through the environment. Each
 * test sets LC_ALL, calls InitLocale and then compares the formatted text of one fixed moment, so
 * the order matters. A guard undoes the process-wide changes afterwards.
 */
#include "platform/vcl/LocaleFormats.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <clocale>
#include <cstdlib>

namespace {

// The values tell formats apart: hour 13 prints as 13 or 01 PM, day 22 can't be mistaken for a
// month, and 5 and 9 show zero padding. tm_mon counts from 0, so 11 is December.
std::tm sample() {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 22;
    t.tm_hour = 13;
    t.tm_min = 5;
    t.tm_sec = 9;
    return t;
}

// Restores the process locale and the variables a test changed.
class LocaleGuard {
public:
    // A null locale only queries. The name is copied because later setlocale calls may overwrite
    // the returned string.
    LocaleGuard() : FSaved(std::setlocale(LC_ALL, nullptr)) {}
    ~LocaleGuard() {
        ::unsetenv("LC_ALL");
        ::unsetenv("LOCPATH");
        std::setlocale(LC_ALL, FSaved.c_str());
    }

private:
    std::string FSaved;
};

// Compiles a locale into a private folder (no system change) and returns that
// folder for LOCPATH, or an empty string when the locale sources are missing.
std::string compileLocale(const QTemporaryDir& dir, const QString& source, const QString& name) {
    QProcess p;
    p.start("localedef", {"-i", source, "-f", "UTF-8", dir.path() + "/" + name});
    // Also false when localedef can't be started, which leads the caller to skip.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return {};
    if (p.exitCode() > 1) return {}; // 1 = compiled with warnings
    return dir.path().toStdString();
}

TEST(LocaleFormats, CLocaleGivesTwentyFourHourTimeAndMonthFirstDate) {
    LocaleGuard guard;
    ::setenv("LC_ALL", "C", 1);
    ASSERT_TRUE(vcl::InitLocale());
    EXPECT_EQ(vcl::FormatLongTime(sample()), "13:05:09");
    EXPECT_EQ(vcl::FormatShortDate(sample()), "12/22/26");
}

struct LocaleCase {
    const char* source;
    const char* time;
    const char* date;
};

TEST(LocaleFormats, FollowTheUsersLocale) {
    QTemporaryDir dir;
    const LocaleCase cases[] = {
        {"de_DE", "13:05:09", "22.12.2026"},
        {"en_US", "01:05:09 PM", "12/22/2026"},
        {"da_DK", "13:05:09", "22-12-2026"},
    };
    for (const auto& c : cases) {
        // Scoped to one pass, so each case starts from the saved locale.
        LocaleGuard guard;
        const QString name = QString(c.source) + ".UTF-8";
        const std::string locpath = compileLocale(dir, c.source, name);
        if (locpath.empty()) GTEST_SKIP() << "localedef or the locale sources are not installed";
        ::setenv("LOCPATH", locpath.c_str(), 1);
        ::setenv("LC_ALL", name.toStdString().c_str(), 1);
        ASSERT_TRUE(vcl::InitLocale()) << c.source;
        EXPECT_EQ(vcl::FormatLongTime(sample()), c.time) << c.source;
        EXPECT_EQ(vcl::FormatShortDate(sample()), c.date) << c.source;
    }
}

TEST(LocaleFormats, UnknownLocaleKeepsWorkingFormats) {
    LocaleGuard guard;
    // Gives a known starting locale for the 24-hour time expected after the failure.
    std::setlocale(LC_ALL, "C");
    ::setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
    EXPECT_FALSE(vcl::InitLocale());
    EXPECT_EQ(vcl::FormatLongTime(sample()), "13:05:09");
}

} // namespace
