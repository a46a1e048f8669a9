#pragma once
// The one owner of a file descriptor below the windows: every layer that opens
// a file, a socket or a folder with POSIX calls keeps it in an Fd, so that no
// early return leaks it and no error path forgets a close.

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace lockfile {

class Fd {
public:
    explicit Fd(int fd = -1) noexcept : FFd(fd) {}
    // Closing on the way out of a failed call must not change the errno that
    // call reports.
    ~Fd() {
        if (FFd >= 0) {
            const int saved = errno;
            ::close(FFd);
            errno = saved;
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.FFd, -1));
        return *this;
    }

    int get() const noexcept { return FFd; }
    bool valid() const noexcept { return FFd >= 0; }
    explicit operator bool() const noexcept { return valid(); }
    // Hands the descriptor over to a caller that keeps it beyond this owner.
    int release() noexcept { return std::exchange(FFd, -1); }
    void reset(int fd = -1) noexcept {
        Fd old(std::exchange(FFd, fd));
    }
    // Closes now, for a caller that must know: a close can report a write the
    // system could not complete (a full disk on a network file system).
    bool close() noexcept {
        const int fd = std::exchange(FFd, -1);
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int FFd;
};

} // namespace lockfile
