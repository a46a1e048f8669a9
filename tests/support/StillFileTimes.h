#pragma once
// A file system whose times stand still, for the stores' stamps: while one of
// these lives, every file time a store sees is the same moment and the clock
// stands a little after it, so that each change falls into the tick of the
// one before (as on a file system with coarse times, which a test cannot
// count on finding: a local one gives a change after a look a later time).

#include "platform/lockfile/FileStamp.h"

#include <chrono>
#include <cstdint>

namespace vtest {

class StillFileTimes {
public:
    explicit StillFileTimes(std::chrono::nanoseconds sinceChange = std::chrono::milliseconds(500)) {
        const std::int64_t at = lockfile::WallClockNs();
        const std::int64_t now = at + sinceChange.count();
        lockfile::SetStampClock({[now] { return now; }, [at](std::int64_t) { return at; }});
    }
    ~StillFileTimes() { lockfile::SetStampClock({}); }
    StillFileTimes(const StillFileTimes&) = delete;
    StillFileTimes& operator=(const StillFileTimes&) = delete;
};

} // namespace vtest
