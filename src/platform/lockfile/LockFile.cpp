#include "platform/lockfile/LockFile.h"

#include <QLockFile>
#include <QSysInfo>

#include <map>
#include <mutex>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lockfile {
namespace {

std::int64_t nowNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::int64_t mtimeNs(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// QLockFile creates the lock file and at once takes a native lock (flock) on
// it, which it keeps until it removes the file; only then does it write its
// owner into it (process ID, program, host name, machine ID, ...). A lock file
// that was created longer ago than that moment takes, on which nobody holds
// the native lock, is therefore held by no process of this host. When it
// names no owner (empty: the writer died before filling it; garbled) or an
// owner on this host, it is a dead writer's leftover. One that names another
// host is left to QLockFile's own rules: that host's native locks need not
// reach this one.
constexpr std::int64_t kCreatingNs = 100'000'000;

bool namesAnotherHost(const std::string& content) {
    std::size_t at = 0;
    std::string lines[4];
    for (auto& line : lines) {
        if (at > content.size()) break;
        const std::size_t end = content.find('\n', at);
        line = content.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? content.size() + 1 : end + 1;
    }
    char* rest = nullptr;
    errno = 0;
    const long long pid = std::strtoll(lines[0].c_str(), &rest, 10);
    if (lines[0].empty() || *rest != '\0' || errno != 0 || pid <= 0) return false;  // no owner named
    const std::string host = QSysInfo::machineHostName().toStdString();
    const std::string machine = QSysInfo::machineUniqueId().toStdString();
    return (!lines[2].empty() && lines[2] != host) || (!lines[3].empty() && lines[3] != machine);
}

bool removeIfOrphaned(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    bool removed = false;
    struct stat mine {};
    struct stat named {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &mine) == 0 && S_ISREG(mine.st_mode) &&
        std::llabs(nowNs() - mtimeNs(mine)) > kCreatingNs) {
        char buf[1024];
        const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
        if (n >= 0 && !namesAnotherHost(std::string(buf, static_cast<std::size_t>(n))) &&
            ::stat(path.c_str(), &named) == 0 && named.st_dev == mine.st_dev && named.st_ino == mine.st_ino) {
            // While we hold the native lock on this file no one else can take
            // it or clean it away, so the name still means the leftover.
            removed = ::unlink(path.c_str()) == 0;
        }
    }
    ::close(fd);
    return removed;
}

// QLockFile guards the removal of a stale lock with a lock file of the same
// kind (".rmlock", and so on down when that one is stale too), which a killed
// process can leave the same way.
bool removeOrphans(const std::string& path) {
    bool removed = false;
    std::string p = path;
    for (int level = 0; level < 16 && ::access(p.c_str(), F_OK) == 0; ++level, p += ".rmlock")
        removed = removeIfOrphaned(p) || removed;
    return removed;
}

// The lock file as it stands: a holder keeps the one it made unchanged.
struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    std::int64_t mtime = 0;
    bool operator==(const Stamp&) const = default;
};

bool stampOf(const std::string& path, Stamp& out) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    out = {st.st_dev, st.st_ino, st.st_size, mtimeNs(st)};
    return true;
}

// The locks, by path, whose holder outlasted a whole wait, as they stood then.
std::mutex gStuckMutex;
std::map<std::string, Stamp> gStuck;

bool stillStuck(const std::string& path, const Stamp& now) {
    std::lock_guard guard(gStuckMutex);
    const auto it = gStuck.find(path);
    return it != gStuck.end() && it->second == now;
}

void setStuck(const std::string& path, const Stamp* now) {
    std::lock_guard guard(gStuckMutex);
    if (now)
        gStuck[path] = *now;
    else
        gStuck.erase(path);
}

} // namespace

WriteLock::WriteLock(const std::string& path)
    : FPath(path), FLock(std::make_unique<QLockFile>(QString::fromLocal8Bit(path.c_str()))) {}

WriteLock::~WriteLock() {
    if (FLocked) FLock->unlock();
}

Outcome WriteLock::acquire() {
    if (FLocked) return Outcome::Locked;
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    // Polls rather than blocking inside QLockFile, so that a leftover is
    // noticed as soon as it is old enough.
    while (true) {
        if (FLock->tryLock(0)) {
            FLocked = true;
            setStuck(FPath, nullptr);
            return Outcome::Locked;
        }
        if (FLock->error() == QLockFile::PermissionError) return Outcome::Denied;
        if (FLock->error() != QLockFile::LockFailedError) return Outcome::Failed;
        const bool removed = removeOrphans(FPath);
        Stamp held;
        const bool present = !removed && stampOf(FPath, held);
        if (present && stillStuck(FPath, held)) return Outcome::Busy;
        if (std::chrono::steady_clock::now() >= deadline) {
            if (present) setStuck(FPath, &held);
            return Outcome::Busy;
        }
        if (present) ::usleep(2000);
    }
}

} // namespace lockfile
