#pragma once
// What other users and stuck programs can leave where the session keeps its
// sockets and locks: another user's folder, file or link at a place that
// others can reach first, and sockets that somebody listens on but never
// accepts from.

#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace wtest {

// A user that is not the one running the tests. Only root can hand a file to
// it, so the cases that need one are skipped for anybody else.
inline constexpr uid_t kOtherUser = 4242;
inline bool CanActAsOtherUser() { return ::geteuid() == 0; }

enum class Leftover {
    OthersFolder,     // a folder another user made first
    OthersOpenFolder, // the same, open to everybody (mode 0777)
    LinkToOthers,     // a link of another user's to that user's own folder
    LinkToOurs,       // a link to a folder of ours elsewhere (it may be changed under us)
    OthersFile,       // a plain file
};

struct LeftoverCase {
    Leftover kind;
    const char* what;
};
inline const std::vector<LeftoverCase>& AllLeftovers() {
    static const std::vector<LeftoverCase> all = {
        {Leftover::OthersFolder, "another user's folder"},
        {Leftover::OthersOpenFolder, "another user's folder open to all"},
        {Leftover::LinkToOthers, "a link to another user's folder"},
        {Leftover::LinkToOurs, "a link to a folder of ours"},
        {Leftover::OthersFile, "another user's file"},
    };
    return all;
}
inline bool NeedsOtherUser(Leftover kind) { return kind != Leftover::LinkToOurs; }

// Leaves `kind` at `path`; `scratch` is a folder of the test where link
// targets may go. False when it could not be made.
inline bool LeaveLeftover(const std::string& path, Leftover kind, const std::string& scratch) {
    const auto othersFolder = [](const std::string& p, mode_t mode) {
        return ::mkdir(p.c_str(), mode) == 0 && ::chmod(p.c_str(), mode) == 0 && ::chown(p.c_str(), kOtherUser, kOtherUser) == 0;
    };
    switch (kind) {
    case Leftover::OthersFolder:
        return othersFolder(path, 0700);
    case Leftover::OthersOpenFolder:
        return othersFolder(path, 0777);
    case Leftover::LinkToOthers: {
        const std::string target = scratch + "/others-target";
        return othersFolder(target, 0700) && ::symlink(target.c_str(), path.c_str()) == 0 &&
               ::lchown(path.c_str(), kOtherUser, kOtherUser) == 0;
    }
    case Leftover::LinkToOurs: {
        const std::string target = scratch + "/our-target";
        return ::mkdir(target.c_str(), 0700) == 0 && ::symlink(target.c_str(), path.c_str()) == 0;
    }
    case Leftover::OthersFile: {
        FILE* f = std::fopen(path.c_str(), "w");
        if (!f) return false;
        std::fclose(f);
        return ::chown(path.c_str(), kOtherUser, kOtherUser) == 0;
    }
    }
    return false;
}

// Sockets named as peers' broadcast sockets ("msg-<pid>.sock", with numbers
// no process can have), each listened on but never accepted from, with its
// queue of waiting connections already full: a connection to any of them is
// refused for now (EAGAIN) for as long as they live, like the socket of a
// program that hangs or is stopped.
class StuckListeners {
public:
    StuckListeners(const std::string& dir, int count) {
        for (int i = 0; i < count; ++i) {
            const std::string path = dir + "/msg-" + std::to_string(90000000 + i) + ".sock";
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
            const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const int filler = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            FFds.push_back(server);
            FFds.push_back(filler);
            FPaths.push_back(path);
            // A backlog of 0 takes one waiting connection: the filler's.
            if (::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(server, 0) != 0 ||
                ::connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
                FOk = false;
        }
    }
    ~StuckListeners() {
        for (int fd : FFds) ::close(fd);
        for (const std::string& p : FPaths) ::unlink(p.c_str());
    }
    StuckListeners(const StuckListeners&) = delete;
    StuckListeners& operator=(const StuckListeners&) = delete;

    bool ok() const { return FOk; }
    // Whether a further connection to each is refused for now, as described.
    bool full() const {
        for (const std::string& path : FPaths) {
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            const bool refusedForNow = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno == EAGAIN;
            ::close(fd);
            if (!refusedForNow) return false;
        }
        return true;
    }

private:
    std::vector<int> FFds;
    std::vector<std::string> FPaths;
    bool FOk = true;
};

} // namespace wtest
