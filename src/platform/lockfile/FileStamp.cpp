/*
 * Builds file stamps from stat results and judges whether they are settled; the file times and the
 * current time pass through gClock, whose empty functions leave the system's values in force.
 */
#include "platform/lockfile/FileStamp.h"

#include <algorithm>
#include <utility>

namespace lockfile {
namespace {

StampClock gClock;

std::int64_t fileTime(const timespec& t) {
    const std::int64_t ns = NsOf(t);
    return gClock.fileTime ? gClock.fileTime(ns) : ns;
}

constexpr std::int64_t kSettleNs = std::chrono::nanoseconds(kSettleTime).count();

} // namespace

std::int64_t WallClockNs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return NsOf(now);
}

FileStamp StampOf(const struct stat& st) {
    return {true, st.st_dev, st.st_ino, st.st_size, fileTime(st.st_mtim), fileTime(st.st_ctim)};
}

FileStamp StampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return StampOf(st);
}

bool Settled(const FileStamp& stamp) {
    const std::int64_t now = gClock.now ? gClock.now() : WallClockNs();
    // Strictly greater: with the settle time of 2 s, a last change exactly 2 s back is still
    // unsettled.
    return now - std::max(stamp.mtimeNs, stamp.ctimeNs) > kSettleNs;
}

void SetStampClock(StampClock clock) { gClock = std::move(clock); }

} // namespace lockfile
