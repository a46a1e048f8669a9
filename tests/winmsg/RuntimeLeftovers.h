#pragma once
// What other users can leave where the session keeps its sockets and locks:
// another user's folder, file or link at a place that others can reach
// first.

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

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

} // namespace wtest
