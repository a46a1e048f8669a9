#include "platform/lockfile/LockFile.h"

#include "platform/lockfile/DataFile.h"
#include "platform/lockfile/Fd.h"
#include "platform/lockfile/FileStamp.h"

#include <QByteArray>
#include <QString>
#include <QSysInfo>

#include <map>
#include <mutex>
#include <utility>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lockfile {
namespace {

// A writer creates the lock file and at once takes a native lock (flock) on
// it, which it keeps until it removes the file; only then does it write its
// owner into it (process ID, program, host name, machine ID, boot ID), as
// QLockFile does. A lock file that was created longer ago than that moment
// takes, on which nobody holds the native lock, is therefore held by no
// process of this host. When it names no owner (empty: the writer died
// before filling it; garbled) or an owner on this host, it is a dead
// writer's leftover. One that names another host, whose native locks need
// not reach this one, is taken over only after QLockFile's stale time.
constexpr std::int64_t kCreatingNs = 100'000'000;
constexpr std::int64_t kOtherHostStaleNs = 30'000'000'000;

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

// What QLockFile writes into a lock file it holds: its process ID, the name
// of its program file, the host's name, the machine's and the boot's IDs.
std::string ownerText() {
    std::string program;
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        program.assign(exe, static_cast<std::size_t>(n));
        constexpr std::string_view kDeleted = " (deleted)";
        if (program.ends_with(kDeleted)) program.resize(program.size() - kDeleted.size());
        program = program.substr(program.rfind('/') + 1);
    }
    return std::to_string(::getpid()) + '\n' + program + '\n' + QSysInfo::machineHostName().toStdString() + '\n' +
           QSysInfo::machineUniqueId().toStdString() + '\n' + QSysInfo::bootUniqueId().toStdString() + '\n';
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the lock file we made and closes it, taking care that the name
// still means our file.
void removeOwn(const std::string& path, Fd fd) {
    struct stat mine {};
    struct stat named {};
    if (::fstat(fd.get(), &mine) == 0 && ::lstat(path.c_str(), &named) == 0 && sameFile(mine, named))
        ::unlink(path.c_str());
}

// What stands at a lock file's place.
enum class AtPlace {
    Nothing,  // no file (any more): the lock can be made
    Held,     // a lock file that a live writer may hold
    Removed,  // a dead writer's leftover, taken away just now
    Unusable, // a folder, a FIFO, a link, a device: no writer can ever make the lock here
};

AtPlace lookAt(const std::string& path) {
    struct stat mine {};
    // Opened without following a link and without blocking: a FIFO at the
    // lock's place would stall a plain open for ever.
    const Fd fd(OpenDataFile(path, O_RDONLY | O_NOFOLLOW, 0, &mine));
    if (!fd) {
        if (errno == ENOENT) return AtPlace::Nothing;
        return errno == EACCES ? AtPlace::Held : AtPlace::Unusable;
    }
    AtPlace found = AtPlace::Held;
    struct stat named {};
    const std::int64_t age = std::llabs(WallClockNs() - NsOf(mine.st_mtim));
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && age > kCreatingNs) {
        char buf[1024];
        const ssize_t n = ::pread(fd.get(), buf, sizeof buf, 0);
        if (n >= 0 && (age > kOtherHostStaleNs || !namesAnotherHost(std::string(buf, static_cast<std::size_t>(n)))) &&
            ::lstat(path.c_str(), &named) == 0 && sameFile(named, mine)) {
            // While we hold the native lock on this file no one else can take
            // it or clean it away, so the name still means the leftover.
            if (::unlink(path.c_str()) == 0) found = AtPlace::Removed;
        }
    }
    return found;
}

// QLockFile guards the removal of a stale lock with a lock file of the same
// kind (".rmlock", and so on down when that one is stale too), which a killed
// QLockFile writer can leave the same way; a QLockFile writer would wait on
// it, so those leftovers go too.
void removeRemovalLeftovers(const std::string& path) {
    std::string p = path + ".rmlock";
    for (int level = 0; level < 16 && ::access(p.c_str(), F_OK) == 0; ++level, p += ".rmlock") lookAt(p);
}

// Makes the lock file: Locked, Busy when something stands at its place,
// Denied or Failed.
Outcome create(const std::string& path, Fd& fdOut) {
    Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666));
    if (!fd) {
        if (errno == EEXIST) return Outcome::Busy;
        return errno == EACCES || errno == EPERM || errno == EROFS ? Outcome::Denied : Outcome::Failed;
    }
    // Nobody else can hold the native lock of a file this new, but a look
    // by another writer (lookAt) that gives it back at once.
    bool held = false;
    for (int attempt = 0; attempt < 200 && !held; ++attempt) {
        held = ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
        if (!held && errno != EWOULDBLOCK && errno != EINTR) break;
        if (!held) ::usleep(100);
    }
    if (held && WriteAll(fd.get(), ownerText())) {
        // Ignore errors (a file system that does not sync).
        ::fdatasync(fd.get());
        fdOut = std::move(fd);
        return Outcome::Locked;
    }
    removeOwn(path, std::move(fd));
    return Outcome::Failed;
}

// The locks, by path, whose holder outlasted a whole wait, as they stood then
// (a holder keeps the lock file it made unchanged).
std::mutex gStuckMutex;
std::map<std::string, FileStamp> gStuck;

bool stillStuck(const std::string& path, const FileStamp& now) {
    std::lock_guard guard(gStuckMutex);
    const auto it = gStuck.find(path);
    return it != gStuck.end() && it->second == now;
}

void setStuck(const std::string& path, const FileStamp* now) {
    std::lock_guard guard(gStuckMutex);
    if (now)
        gStuck[path] = *now;
    else
        gStuck.erase(path);
}

} // namespace

WriteLock::WriteLock(const std::string& path) : FPath(path) {}

WriteLock::~WriteLock() {
    // Removed while the native lock is still ours: nobody can have taken the
    // name over by then.
    if (FFd) removeOwn(FPath, std::move(FFd));
}

Outcome WriteLock::acquire() {
    if (FFd) return Outcome::Locked;
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    // Polls rather than blocking on the holder's native lock, so that a
    // leftover is noticed as soon as it is old enough.
    while (true) {
        const Outcome made = create(FPath, FFd);
        if (made == Outcome::Locked) {
            setStuck(FPath, nullptr);
            return Outcome::Locked;
        }
        if (made != Outcome::Busy) return made;
        removeRemovalLeftovers(FPath);
        const AtPlace found = lookAt(FPath);
        if (found == AtPlace::Unusable) return Outcome::Failed;
        const FileStamp held = found == AtPlace::Held ? StampOf(FPath) : FileStamp{};
        const bool present = held.exists;
        if (present && stillStuck(FPath, held)) return Outcome::Busy;
        if (std::chrono::steady_clock::now() >= deadline) {
            if (present) setStuck(FPath, &held);
            return Outcome::Busy;
        }
        if (present) ::usleep(2000);
    }
}

} // namespace lockfile
