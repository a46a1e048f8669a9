#include "platform/win/Unc.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>

namespace win {

namespace {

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

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameNameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

// The entry of the folder that differs from `name` only in case; "" when none.
// Of several, the first in byte order, so the choice never depends on the
// order the file system lists them in.
std::string findNoCase(int dirFd, const std::string& name) {
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return {};
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return {};
    }
    std::string best;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view entry(e->d_name);
        if (entry == "." || entry == "..") continue;
        if (sameNameNoCase(entry, name) && (best.empty() || entry < best)) best = std::string(entry);
    }
    ::closedir(dir);
    return best;
}

// Opens one step below `dirFd` without following a link, trying the name as
// written first and then its case-insensitive twin.
int openStep(int dirFd, const std::string& name, int flags, mode_t mode, bool* found) {
    *found = true;
    int fd = ::openat(dirFd, name.c_str(), flags, mode);
    if (fd >= 0 || errno != ENOENT) return fd;
    const std::string twin = findNoCase(dirFd, name);
    if (!twin.empty()) return ::openat(dirFd, twin.c_str(), flags, mode);
    *found = false;
    errno = ENOENT;
    return -1;
}

class Fd {
public:
    explicit Fd(int fd = -1) : FFd(fd) {}
    ~Fd() {
        const int saved = errno;
        if (FFd >= 0) ::close(FFd);
        errno = saved;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return FFd; }
    int release() { return std::exchange(FFd, -1); }
    void reset(int fd) {
        if (FFd >= 0) ::close(FFd);
        FFd = fd;
    }

private:
    int FFd;
};

int failWith(int error) {
    errno = error;
    return -1;
}

// The file a UNC path names, opened with `flags` (the access and creation
// flags; every step is opened without following links).
int openUnc(const std::string& path, int flags) {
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
    bool found = false;
    for (const std::string& step : steps) {
        const int next = openStep(dir.get(), step, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0, &found);
        if (next < 0) return -1;
        dir.reset(next);
    }
    const int stepFlags = (flags & ~O_CREAT) | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    int fd = openStep(dir.get(), unc->name, stepFlags, 0, &found);
    if (fd < 0 && !found && (flags & O_CREAT)) fd = ::openat(dir.get(), unc->name.c_str(), stepFlags | O_CREAT, 0666);
    return fd;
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
    // Non-blocking so that a FIFO never stalls the open; the flag is cleared
    // again once the file is known to be a regular one.
    const int flags = (mode == FileOpen::Read ? O_RDONLY : O_RDWR | O_CREAT) | O_NONBLOCK;
    Fd fd(IsUncPath(path) ? openUnc(path, flags)
                          : ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666));
    if (fd.get() < 0) return -1;

    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) return failWith(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    const int fl = ::fcntl(fd.get(), F_GETFL);
    if (fl < 0 || ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK) != 0) return -1;

    if (share == FileShare::None) {
        int r;
        do r = ::flock(fd.get(), LOCK_EX | LOCK_NB);
        while (r != 0 && errno == EINTR);
        if (r != 0) return failWith(EWOULDBLOCK);
    }
    // Emptied only now: an open that was refused the file leaves it as it was.
    if (mode == FileOpen::CreateAlways && st.st_size != 0 && ::ftruncate(fd.get(), 0) != 0) return -1;
    return fd.release();
}

} // namespace win
