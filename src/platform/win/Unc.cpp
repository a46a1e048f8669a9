#include "platform/win/Unc.h"

#include "platform/lockfile/Ascii.h"
#include "platform/lockfile/Fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <utility>

namespace win {

namespace {

using lockfile::Fd;

std::mutex& providerMutex() {
    static std::mutex m;
    return m;
}

UncProvider& provider() {
    static UncProvider p;
    return p;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// A part that may stand in a server path: not empty, not a step to this or the
// parent folder, one step only (no separator: a provider's folders come whole,
// not split from a path), and without the characters the servers refuse in a
// name (the colon would make it a drive or a stream, so the part could name
// something other than a plain file below the share).
bool validPart(std::string_view part) {
    if (part.empty() || part == "." || part == "..") return false;
    for (const char ch : part) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || isSeparator(ch)) return false;
        switch (c) {
        case '<': case '>': case ':': case '"': case '|': case '?': case '*': return false;
        default: break;
        }
    }
    return true;
}

// The entry of the folder that differs from `name` only in case; "" when none.
// Of several, the first in byte order, so the choice never depends on the
// order the file system lists them in.
std::string findNoCase(int dirFd, const std::string& name) {
    Fd listFd(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listFd) return {};
    DIR* dir = ::fdopendir(listFd.get());
    if (!dir) return {};
    listFd.release(); // the folder's stream owns it now
    std::string best;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view entry(e->d_name);
        if (entry == "." || entry == "..") continue;
        if (lockfile::SameNoCase(entry, name) && (best.empty() || entry < best)) best = std::string(entry);
    }
    ::closedir(dir);
    return best;
}

// Opens one step below `dirFd` without following a link, trying the name as
// written first and then its case-insensitive twin. `opened` gets the name
// tried last, "" when the folder holds neither.
int openStep(int dirFd, const std::string& name, int flags, mode_t mode, std::string* opened) {
    *opened = name;
    int fd = ::openat(dirFd, name.c_str(), flags, mode);
    if (fd >= 0 || errno != ENOENT) return fd;
    *opened = findNoCase(dirFd, name);
    if (!opened->empty()) return ::openat(dirFd, opened->c_str(), flags, mode);
    errno = ENOENT;
    return -1;
}

int failWith(int error) {
    errno = error;
    return -1;
}

// Takes an open file on as the program's: a regular file (anything else was
// opened without blocking and is refused here), reads and writes that block
// again, and the lock asked for. False with errno set.
bool takeFile(int fd, FileShare share, struct stat& st) {
    if (::fstat(fd, &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) return false;
    if (share == FileShare::None) {
        int r;
        do r = ::flock(fd, LOCK_EX | LOCK_NB);
        while (r != 0 && errno == EINTR);
        if (r != 0) {
            errno = EWOULDBLOCK;
            return false;
        }
    }
    return true;
}

// Whether the file open as `held` is the share's alone: `name` in the folder
// still leads to it, and it has no other name. A second hard link is the same
// file under a name that may stand outside the share. Looked at once the lock
// is held, so a writer that replaced the file meanwhile shows as a holder.
bool ownedByTheShare(int dirFd, const std::string& name, const struct stat& held) {
    struct stat named {};
    if (::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != held.st_dev ||
        named.st_ino != held.st_ino) {
        errno = EWOULDBLOCK;
        return false;
    }
    if (named.st_nlink > 1 || held.st_nlink > 1) {
        errno = EMLINK;
        return false;
    }
    return true;
}

// A new file of a name of its own in the folder, for reading and writing;
// `name` gets that name. The name begins with a dot and says whose it is, so
// that the rare one left by a writer killed before its rename is told from the
// users' files.
int makeTemporary(int dirFd, std::string* name) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "%x-%lx%x", static_cast<unsigned>(::getpid()),
                      static_cast<unsigned long>(now.tv_nsec), counter++);
        *name = std::string(".vextrell-put-") + suffix;
        const int fd = ::openat(dirFd, name->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return failWith(EEXIST);
}

// Replaces the existing file `name` (open as `old`, under the lock asked for)
// by a new one with its permissions, in one rename, and gives the new one. The
// old file is never written through: however it came to have other names, no
// file but a new one of this open's own is written. The new file holds the
// lock before the rename makes it reachable by the name.
int replaceFile(int dirFd, const std::string& name, const struct stat& old, FileShare share) {
    std::string temporary;
    Fd fresh(makeTemporary(dirFd, &temporary));
    if (fresh.get() < 0) return -1;
    struct stat st {};
    if (::fchmod(fresh.get(), old.st_mode & 0777) != 0 || !takeFile(fresh.get(), share, st) ||
        ::renameat(dirFd, temporary.c_str(), dirFd, name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(dirFd, temporary.c_str(), 0);
        return failWith(error);
    }
    return fresh.release();
}

// The file a UNC path names, every step opened without following links. A
// file to create that is missing is made by this open (O_EXCL), so it is
// nobody else's; one that exists is replaced, never emptied in place.
int openUnc(const std::string& path, FileOpen mode, FileShare share) {
    const std::optional<UncPath> unc = SplitUncPath(path);
    if (!unc) return failWith(EINVAL);
    ShareFolder folder;
    {
        std::lock_guard<std::mutex> guard(providerMutex());
        if (provider()) folder = provider()(unc->server, unc->share);
    }
    if (folder.base.empty()) return failWith(ENOENT);
    for (const std::string& step : folder.below)
        if (!validPart(step)) return failWith(EINVAL);

    // The provider's base is taken as it is named; from there on every step,
    // the provider's folders down to the share and then the path's own, is a
    // real folder below the one before.
    Fd dir(::open(folder.base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return -1;
    std::vector<std::string> steps = std::move(folder.below);
    steps.insert(steps.end(), unc->folders.begin(), unc->folders.end());
    std::string opened;
    for (const std::string& step : steps) {
        const int next = openStep(dir.get(), step, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0, &opened);
        if (next < 0) return -1;
        dir.reset(next);
    }

    // Non-blocking so that a FIFO never stalls the open.
    const int flags = (mode == FileOpen::Read ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    struct stat st {};
    Fd file(openStep(dir.get(), unc->name, flags, 0, &opened));
    if (file.get() < 0) {
        if (!opened.empty() || mode == FileOpen::Read) return -1;
        file.reset(::openat(dir.get(), unc->name.c_str(), flags | O_CREAT | O_EXCL, 0666));
        if (file.get() < 0 || !takeFile(file.get(), share, st)) return -1;
        return file.release();
    }
    if (!takeFile(file.get(), share, st) || !ownedByTheShare(dir.get(), opened, st)) return -1;
    if (mode == FileOpen::Read) return file.release();
    return replaceFile(dir.get(), opened, st, share);
}

} // namespace

void SetUncProvider(UncProvider p) {
    std::lock_guard<std::mutex> guard(providerMutex());
    provider() = std::move(p);
}

bool IsUncPath(std::string_view path) { return path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]); }

std::optional<UncPath> SplitUncPath(std::string_view path) {
    if (!IsUncPath(path)) return std::nullopt;
    std::vector<std::string_view> parts;
    std::size_t start = 2;
    for (std::size_t i = 2; i <= path.size(); ++i) {
        if (i == path.size() || isSeparator(path[i])) {
            parts.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    // Server, share and file name must be there; between share and file the
    // empty parts of doubled separators drop out.
    if (parts.size() < 3) return std::nullopt;
    if (!validPart(parts[0]) || !validPart(parts[1]) || !validPart(parts.back())) return std::nullopt;
    UncPath unc;
    unc.server = std::string(parts[0]);
    unc.share = std::string(parts[1]);
    unc.name = std::string(parts.back());
    for (std::size_t i = 2; i + 1 < parts.size(); ++i) {
        if (parts[i].empty()) continue;
        if (!validPart(parts[i])) return std::nullopt;
        unc.folders.emplace_back(parts[i]);
    }
    return unc;
}

int OpenFile(const std::string& path, FileOpen mode, FileShare share) {
    if (path.empty() || path.find('\0') != std::string::npos) return failWith(ENOENT);
    if (IsUncPath(path)) return openUnc(path, mode, share);
    // Non-blocking so that a FIFO never stalls the open.
    const int flags = (mode == FileOpen::Read ? O_RDONLY : O_RDWR | O_CREAT) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    Fd fd(::open(path.c_str(), flags, 0666));
    if (fd.get() < 0) return -1;
    struct stat st {};
    if (!takeFile(fd.get(), share, st)) return -1;
    // Emptied only now: an open that was refused the file leaves it as it was.
    if (mode == FileOpen::CreateAlways && st.st_size != 0 && ::ftruncate(fd.get(), 0) != 0) return -1;
    return fd.release();
}

} // namespace win
