/*
 * Opens, reads and replaces data files through POSIX calls. A replacement resolves the links of
 * the path, sweeps leftovers from the target's folder, writes a new file there under a temporary
 * name and renames it over the target. TemporaryWriter takes apart the name that ReplaceDataFile
 * puts together, so the form of that name has to change in both at once. Failures travel in errno,
 * which Fd preserves when it closes on an early return, and ReplaceDataFile turns it into the
 * error text.
 */
#include "platform/lockfile/DataFile.h"

#include "platform/lockfile/Fd.h"
#include "platform/lockfile/FileStamp.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

namespace lockfile {
namespace {

constexpr std::string_view kTemporaryTag = ".vxtmp-";
constexpr std::size_t kRandomLength = 8;

// "x" gives ".", "/x" gives "/" and "/a/x" gives "/a", so the result can be opened as a folder in
// each case.
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a chain of links ends at, the way QSaveFile used to find it: each
// link's target read relative to the link's folder.
std::string linkedFile(const std::string& path) {
    std::string at = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        char target[4096];
        const ssize_t n = ::readlink(at.c_str(), target, sizeof target - 1);
        if (n <= 0) return at;
        const std::string next(target, static_cast<std::size_t>(n));
        // A link /a/l to "../b/f" becomes "/a/../b/f"; the dots are left for the system to
        // resolve.
        at = next.front() == '/' ? next : folderOf(at) + "/" + next;
    }
    // A loop of links ends here after 40 steps with a path that is still a link, which
    // ReplaceDataFile then refuses as not a regular file.
    return at;
}

std::string randomLetters() {
    static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    unsigned char bytes[kRandomLength];
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // The name need only be unlikely to be taken (it is created
        // exclusively, and taken names are tried again).
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        std::uint64_t mix = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(::getpid()) << 32);
        for (unsigned char& b : bytes) {
            mix = mix * 6364136223846793005ull + 1442695040888963407ull;
            b = static_cast<unsigned char>(mix >> 56);
        }
    }
    std::string out;
    // The subtracted 1 leaves out the terminating NUL, so 36 characters remain: byte 255 gives 255
    // % 36 = 3, the character '3'.
    for (unsigned char b : bytes) out += kAlphabet[b % (sizeof kAlphabet - 1)];
    return out;
}

// Signal 0 only tests for the process; EPERM means that it exists but may not be signalled by this
// user.
bool isAlive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Negative when the file's time lies ahead of the clock, so the sweep does not count such a file
// as too old.
std::int64_t ageNs(const struct stat& st) { return WallClockNs() - NsOf(st.st_mtim); }

} // namespace

int OpenDataFile(const std::string& path, int flags, mode_t mode, struct stat* st) {
    Fd fd(::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode));
    if (!fd) return -1;
    struct stat mine {};
    // The status comes from the open descriptor, not the path, so the file checked is the file
    // returned even if the name changes hands meanwhile.
    if (::fstat(fd.get(), &mine) != 0) return -1;
    if (!S_ISREG(mine.st_mode)) {
        errno = S_ISDIR(mine.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    if (const int fl = ::fcntl(fd.get(), F_GETFL); fl < 0 || ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK) != 0)
        return -1;
    if (st) *st = mine;
    return fd.release();
}

bool ReadToEnd(int fd, std::string& out) {
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

bool ReadDataFile(const std::string& path, std::string& out, int flags) {
    const Fd fd(OpenDataFile(path, flags));
    return fd && ReadToEnd(fd.get(), out);
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<pid_t> TemporaryWriter(std::string_view name) {
    if (name.size() < 2 || name.front() != '.') return std::nullopt;
    // The last tag counts, since the data file's own name may contain it too.
    // ".a.vxtmp-12-0123abcd" has its tag at 2 and yields 12; a tag below 2 would leave no name
    // after the dot.
    const auto tag = name.rfind(kTemporaryTag);
    if (tag == std::string_view::npos || tag < 2) return std::nullopt;
    std::string_view rest = name.substr(tag + kTemporaryTag.size());
    const auto dash = rest.find('-');
    // Ten digits at the most cannot overflow pid before its range is checked below. Refusing a
    // leading 0 also rules out process 0, which kill would take as the caller's own process group.
    if (dash == std::string_view::npos || dash == 0 || dash > 10 || rest[0] == '0') return std::nullopt;
    long long pid = 0;
    for (char c : rest.substr(0, dash)) {
        if (c < '0' || c > '9') return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    const std::string_view random = rest.substr(dash + 1);
    if (random.size() != kRandomLength || pid > 0x7FFFFFFF) return std::nullopt;
    for (char c : random)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return std::nullopt;
    return static_cast<pid_t>(pid);
}

void SweepTemporaries(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const int dirFd = ::dirfd(dir);
    constexpr std::int64_t kLifetimeNs = std::chrono::nanoseconds(kTemporaryLifetime).count();
    while (const dirent* entry = ::readdir(dir)) {
        const std::optional<pid_t> writer = TemporaryWriter(entry->d_name);
        if (!writer) continue;
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (isAlive(*writer) && ageNs(st) <= kLifetimeNs) continue;
        ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

bool ReplaceDataFile(const std::string& path, std::string_view bytes, std::string& error) {
    const std::string target = linkedFile(path);
    const std::string folder = folderOf(target);
    const auto fail = [&](const std::string& what) {
        error = what + " " + path + ": " + std::strerror(errno);
        return false;
    };
    struct stat old {};
    const bool existed = ::lstat(target.c_str(), &old) == 0;
    // A missing target is no failure: the rename then simply creates it.
    if (!existed && errno != ENOENT) return fail("cannot write");
    if (existed && !S_ISREG(old.st_mode)) {
        errno = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
        return fail("cannot replace");
    }
    SweepTemporaries(folder);

    std::string temporary;
    Fd fd;
    // Only a name already taken is worth another try with new letters; other errors end the loop
    // at once.
    for (int attempt = 0; attempt < 8 && !fd; ++attempt) {
        temporary = folder + "/." + nameOf(target) + std::string(kTemporaryTag) + std::to_string(::getpid()) + "-" +
                    randomLetters();
        fd.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666));
        if (!fd && errno != EEXIST) break;
    }
    if (!fd) return fail("cannot write");
    // The umask cuts the mode given to open, so an old file's permission bits are set explicitly;
    // a new file keeps what the umask left.
    bool ok = WriteAll(fd.get(), bytes) && (!existed || ::fchmod(fd.get(), old.st_mode & 07777) == 0);
    // On the disk before it takes the old file's name, so that a crash leaves
    // one whole file or the other.
    ok = ok && (::fdatasync(fd.get()) == 0 || errno == EINVAL);
    // Kept aside because the close and the unlink that follow may overwrite errno.
    int cause = ok ? 0 : errno;
    if (!fd.close() && ok) {
        ok = false;
        cause = errno;
    }
    // Both names lie in one folder, so the rename swaps the file in a single step.
    if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        cause = errno;
    }
    if (ok) return true;
    ::unlink(temporary.c_str());
    errno = cause;
    return fail("cannot write");
}

} // namespace lockfile
