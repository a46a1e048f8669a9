#include "platform/win/Messages.h"

#include "platform/lockfile/Fd.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

namespace {

using lockfile::Fd;

enum class Closed {
    ToOthersWrites, // nobody else may add, remove or rename anything in it
    ToOthers,       // mode 0700 exactly
};

// Whether the open folder is ours and closed as asked.
bool OwnFolder(int fd, Closed closed) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    return closed == Closed::ToOthers ? (st.st_mode & 0777) == 0700 : (st.st_mode & 022) == 0;
}

// A folder of ours to put other folders in: opened by its path (links in the
// path are the user's own choice of place), ours, and closed to others' writes.
Fd OpenBase(const std::string& path, Closed closed) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid() || !OwnFolder(fd.get(), closed)) return Fd();
    return fd;
}

// `name` inside a folder checked as above, created 0700 when missing. A link
// there can only be ours, so it is followed; the folder it leads to is checked
// all the same.
Fd OpenStep(int parent, const char* name) {
    if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return Fd();
    Fd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid() || !OwnFolder(fd.get(), Closed::ToOthersWrites)) return Fd();
    return fd;
}

// The folder that sockets and locks go in, inside a folder checked as above:
// created 0700 when missing, a real folder (a link is refused), ours and
// closed to others' writes (else it may hold what they put there); one that
// others may read is tightened to 0700.
bool OpenSessionFolder(int parent, const char* name) {
    if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return false;
    Fd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid() || !OwnFolder(fd.get(), Closed::ToOthersWrites)) return false;
    return OwnFolder(fd.get(), Closed::ToOthers) || (::fchmod(fd.get(), 0700) == 0 && OwnFolder(fd.get(), Closed::ToOthers));
}

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// $XDG_RUNTIME_DIR/vextrell, when the variable names a folder of ours with
// mode 0700, as a runtime folder must be.
std::string InRuntimeFolder() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (!xdg || xdg[0] != '/') return {};
    const Fd base = OpenBase(xdg, Closed::ToOthers);
    if (!base.valid() || !OpenSessionFolder(base.get(), "vextrell")) return {};
    return WithoutTrailingSlashes(xdg) + "/vextrell";
}

// The state folder ($XDG_STATE_HOME, else ~/.local/state) is where a runtime
// folder of our own goes without XDG_RUNTIME_DIR: it lies in the user's own
// files, where nobody else can put anything first, unlike a shared folder
// such as /tmp. Where it is: a folder to start from and the steps below it.
struct StatePlace {
    std::string start; // "" when there is none
    bool makeStart = false;
    std::vector<std::string> steps;
    std::string path() const {
        std::string p = start;
        for (const std::string& step : steps) p += "/" + step;
        return p;
    }
};

StatePlace StateFolder() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        return {WithoutTrailingSlashes(state), true, {}};
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return {WithoutTrailingSlashes(home), false, {".local", "state"}};
    return {};
}

// Its name carries the machine's, since a home folder may be shared by several.
std::string SessionFolderName() {
    char host[256] = {0};
    if (::gethostname(host, sizeof host - 1) != 0 || !host[0]) std::snprintf(host, sizeof host, "localhost");
    std::string name = "runtime-";
    for (const char* c = host; *c && name.size() < 72; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) || *c == '-' || *c == '.' ? *c : '_';
    return name;
}

// Makes the folders of an absolute path that are missing, 0700 as the user's
// other programs would.
void MakePath(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0700);
    ::mkdir(path.c_str(), 0700);
}

std::string InStateFolder() {
    StatePlace place = StateFolder();
    if (place.start.empty()) return {};
    Fd folder = OpenBase(place.start, Closed::ToOthersWrites);
    if (!folder.valid() && place.makeStart) {
        MakePath(place.start);
        folder = OpenBase(place.start, Closed::ToOthersWrites);
    }
    place.steps.push_back("vextrell");
    for (const std::string& step : place.steps)
        if (folder.valid()) folder = OpenStep(folder.get(), step.c_str());
    const std::string name = SessionFolderName();
    if (!folder.valid() || !OpenSessionFolder(folder.get(), name.c_str())) return {};
    return place.path() + "/" + name;
}

std::atomic<bool> gSaidNoFolder{false};

} // namespace

std::string SessionRuntimeDir() {
    if (std::string dir = InRuntimeFolder(); !dir.empty()) return dir;
    if (std::string dir = InStateFolder(); !dir.empty()) return dir;
    // Without a folder no other start can be seen; the program still runs, as
    // it does whenever its marker cannot be made, but the user is told once.
    if (!gSaidNoFolder.exchange(true)) {
        const std::string state = StateFolder().path();
        std::fprintf(stderr,
                     "vextrell: neither $XDG_RUNTIME_DIR nor %s/vextrell is a private folder of this user: running "
                     "without the single-instance guard\n",
                     state.empty() ? "~/.local/state" : state.c_str());
    }
    return {};
}

} // namespace win
