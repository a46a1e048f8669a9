#pragma once
// What a store knows of a data file without reading it, and when that is
// enough to know the file has not changed.
//
// The stores keep what they last read of a file and read it again only when
// its stamp changed. A writer that replaces the file renames a new one over
// it, which gives a new inode; one that rewrites it in place changes the size
// or the times. But file times tick coarsely on some file systems (two
// seconds on FAT, a second on many network and older ones), and a second
// change within the same tick, of the same size and in place, leaves every
// field of the stamp as it was. So a stamp is trusted only once the file is
// settled: its last change lies further back than the coarsest tick, so that
// any later change must carry a later time.
//
// The last change is the later of the two times. The change time is the
// kernel's own and cannot be set back, so it tells when the content last
// changed even when a copying tool (cp -p, rsync, tar) gave the file an old
// modification time; a modification time set into the future keeps the file
// unsettled until that time has passed. Two seconds also absorb a small skew
// between this host's clock and that of a file server that sets the times.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

namespace lockfile {

struct FileStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t ctimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file whose status `st` is.
FileStamp StampOf(const struct stat& st);
// The stamp of the file at `path`, links followed; `exists` false when stat
// finds none.
FileStamp StampOf(const std::string& path);

// The coarsest tick of the file systems a store may live on.
inline constexpr std::chrono::seconds kSettleTime{2};

// Whether any change after now must give the file a stamp other than
// `stamp` (see above).
bool Settled(const FileStamp& stamp);

// A time as nanoseconds since the epoch.
inline std::int64_t NsOf(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}
// The system's wall clock, in the same unit.
std::int64_t WallClockNs();

// Where the stamps take their times from: the wall clock, and each file time
// as the file system keeps it. Both are the system's unless a test puts in
// its own to play a file system whose times tick coarsely, which no test can
// rely on finding (a local file system gives a change after a look at the
// file a later time of its own). An empty function stands for the system's.
struct StampClock {
    std::function<std::int64_t()> now;
    std::function<std::int64_t(std::int64_t)> fileTime;
};
// Replaces the clock for every stamp and settled test that follows; set it
// while no store is in use. StampClock{} puts the system's back.
void SetStampClock(StampClock clock);

} // namespace lockfile
