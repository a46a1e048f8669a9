#include "platform/win/Messages.h"

#include "platform/lockfile/DataFile.h"
#include "platform/win/FileMapping.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace win {

namespace {

// ---- the call log ------------------------------------------------------------------------

std::mutex gLogMutex;
bool gRecording = false;
std::vector<WinCall> gCalls;

// ---- windows -------------------------------------------------------------------------------

struct Window {
    WindowProc proc;            // a hidden window of ours
    WindowSink* sink = nullptr; // a window of another layer
    bool visible = false;
    std::map<int, LONG> longs;
};

std::mutex gWindowMutex;
std::map<HWND, Window> gWindows;
HWND gForeground = 0;
std::function<POINT()> gCursorSource;

bool KnownIndex(int index) { return index == GWL_STYLE || index == GWL_EXSTYLE || index == GWL_USERDATA; }

// Calls the window's procedure (or its sink) outside the lock, so that the
// procedure may itself post, send, allocate or destroy windows.
std::optional<LRESULT> Deliver(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowProc proc;
    WindowSink* sink = nullptr;
    {
        std::lock_guard lock(gWindowMutex);
        auto it = gWindows.find(window);
        if (it == gWindows.end()) return std::nullopt;
        proc = it->second.proc;
        sink = it->second.sink;
    }
    if (sink) return sink->deliver(message, wParam, lParam);
    if (proc) return proc(message, wParam, lParam);
    return 0;
}

std::vector<HWND> TopLevelWindows() {
    std::lock_guard lock(gWindowMutex);
    std::vector<HWND> all;
    all.reserve(gWindows.size());
    for (const auto& [handle, window] : gWindows) all.push_back(handle);
    return all;
}

// ---- posting through the Qt event loop -------------------------------------------------

const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class MessageEvent : public QEvent {
public:
    MessageEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
        : QEvent(kMessageEvent), window(window), message(message), wParam(wParam), lParam(lParam) {}
    const HWND window;
    const UINT message;
    const WPARAM wParam;
    const LPARAM lParam;
};

class Dispatcher : public QObject {
protected:
    void customEvent(QEvent* event) override {
        if (event->type() != kMessageEvent) return;
        const auto* m = static_cast<const MessageEvent*>(event);
        // A window destroyed while its message waited simply never gets it.
        Deliver(m->window, m->message, m->wParam, m->lParam);
    }
};

std::mutex gDispatcherMutex;
QPointer<Dispatcher> gDispatcher;

// The object posted messages are queued for; it lives in the application's
// thread and goes away with the application.
Dispatcher* TheDispatcher() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return nullptr;
    std::lock_guard lock(gDispatcherMutex);
    if (!gDispatcher) {
        auto* d = new Dispatcher;
        if (QThread::currentThread() == app->thread())
            d->setParent(app);
        else
            d->moveToThread(app->thread());
        gDispatcher = d;
    }
    return gDispatcher.data();
}

bool Queue(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Dispatcher* d = TheDispatcher();
    if (!d) return false;
    QCoreApplication::postEvent(d, new MessageEvent(window, message, wParam, lParam));
    return true;
}

void QueueToTopLevels(UINT message, WPARAM wParam, LPARAM lParam) {
    for (HWND window : TopLevelWindows()) Queue(window, message, wParam, lParam);
}

// ---- the session folder ----------------------------------------------------------------

class Fd {
public:
    explicit Fd(int fd = -1) : FFd(fd) {}
    ~Fd() {
        if (FFd >= 0) ::close(FFd);
    }
    Fd(Fd&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        std::swap(FFd, other.FFd);
        return *this;
    }
    int get() const { return FFd; }
    bool valid() const { return FFd >= 0; }
    void reset() { *this = Fd(); }

private:
    int FFd;
};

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

// ---- broadcasts between processes ------------------------------------------------------

// What a broadcast puts on the wire: a tag and the three message values, in
// the byte order of the machine (all peers are programs of this session).
struct BroadcastRecord {
    char tag[4];
    std::uint32_t message;
    std::uint32_t wParam;
    std::int32_t lParam;
};
static_assert(sizeof(BroadcastRecord) == 16);
constexpr char kBroadcastTag[4] = {'V', 'X', 'M', '1'};
// A peer that sends more than this on one connection is not one of ours.
constexpr std::size_t kMaxBytesPerConnection = 64 * sizeof(BroadcastRecord);
// How long a broadcast waits, for all peers together, on peers that do not
// take a connection now. A live peer takes one at once (see ConnectAll); this
// is for one too busy to accept for a moment, and short enough that a second
// start still ends at once for the user.
constexpr std::chrono::milliseconds kBroadcastWait{250};
constexpr std::chrono::milliseconds kRetryEvery{5};

constexpr const char* kSocketPrefix = "msg-";
constexpr const char* kSocketSuffix = ".sock";

std::string SocketPathFor(const std::string& dir, long pid) {
    return dir + "/" + kSocketPrefix + std::to_string(pid) + kSocketSuffix;
}

// The pid in a socket file name "msg-<pid>.sock"; nullopt for any other name.
std::optional<long> SocketPid(const std::string& name) {
    const std::string prefix = kSocketPrefix, suffix = kSocketSuffix;
    if (name.size() <= prefix.size() + suffix.size()) return std::nullopt;
    if (name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return std::nullopt;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.empty() || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), ::isdigit))
        return std::nullopt;
    const long pid = std::stol(digits);
    if (pid <= 0) return std::nullopt;
    return pid;
}

bool ProcessAlive(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

struct Peer {
    std::string path;
    long pid;
};

std::vector<Peer> PeerSockets(const std::string& dir) {
    std::vector<Peer> peers;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return peers;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (auto pid = SocketPid(name)) peers.push_back({dir + "/" + name, *pid});
    }
    ::closedir(d);
    return peers;
}

// The address of a socket file; nullopt when the path does not fit in one.
std::optional<sockaddr_un> SocketAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// A connection to each peer, made without blocking. A peer that listens takes
// the connection into its queue at once, whether or not it ever accepts it,
// so a live peer is reached at once however busy it is; only a full queue
// (a program that hangs, or is stopped, and no longer accepts) answers "not
// now" (EAGAIN). Such peers are tried again, all together, until `wait` is
// over, so that many of them cost one short wait, not one each.
struct Reach {
    Fd socket;     // connected, or not valid
    int error = 0; // why not: the errno of the last try
};

std::vector<Reach> ConnectAll(const std::vector<Peer>& peers, std::chrono::milliseconds wait) {
    std::vector<Reach> reached(peers.size());
    std::vector<std::size_t> pending;
    for (std::size_t i = 0; i < peers.size(); ++i) pending.push_back(i);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        std::vector<std::size_t> again;
        for (std::size_t i : pending) {
            const std::optional<sockaddr_un> address = SocketAddress(peers[i].path);
            if (!address) {
                reached[i].error = ENAMETOOLONG;
                continue;
            }
            Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
            const auto* to = reinterpret_cast<const sockaddr*>(&*address);
            if (socket.valid() && ::connect(socket.get(), to, sizeof *address) == 0) {
                reached[i].socket = std::move(socket);
                continue;
            }
            reached[i].error = errno;
            if (reached[i].error == EAGAIN || reached[i].error == EINTR) again.push_back(i);
        }
        const auto now = std::chrono::steady_clock::now();
        if (again.empty() || now >= deadline) break;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kRetryEvery, deadline - now));
        pending = std::move(again);
    }
    return reached;
}

// A socket whose process has ended and that nobody listens on is left over
// from a crash or a kill; removing it keeps the folder from filling up. One
// that somebody still listens on stays, whatever its number says.
void RemoveIfStale(const Peer& peer, int error) {
    const bool nobodyListens = error == ECONNREFUSED || error == ENOENT;
    if (nobodyListens && !ProcessAlive(peer.pid)) ::unlink(peer.path.c_str());
}

void CleanStaleSockets(const std::string& dir, const std::string& own) {
    std::vector<Peer> candidates;
    for (const Peer& peer : PeerSockets(dir))
        if (peer.path != own && !ProcessAlive(peer.pid)) candidates.push_back(peer);
    // One try answers whether anybody listens: a full queue says so too.
    const std::vector<Reach> reached = ConnectAll(candidates, std::chrono::milliseconds(0));
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (!reached[i].socket.valid()) RemoveIfStale(candidates[i], reached[i].error);
}

void SendToPeers(UINT message, WPARAM wParam, LPARAM lParam) {
    const std::string dir = SessionRuntimeDir();
    if (dir.empty()) return;
    const std::string own = SocketPathFor(dir, ::getpid());
    BroadcastRecord record;
    std::memcpy(record.tag, kBroadcastTag, sizeof record.tag);
    record.message = message;
    record.wParam = wParam;
    record.lParam = lParam;
    std::vector<Peer> peers = PeerSockets(dir);
    peers.erase(std::remove_if(peers.begin(), peers.end(), [&](const Peer& p) { return p.path == own; }), peers.end());
    const std::vector<Reach> reached = ConnectAll(peers, kBroadcastWait);
    for (std::size_t i = 0; i < peers.size(); ++i) {
        if (!reached[i].socket.valid()) {
            RemoveIfStale(peers[i], reached[i].error);
            continue;
        }
        // A new connection's buffer takes the small record whole, and the
        // peer reads it when it accepts, also after this end has closed
        // (a second instance ends at once).
        ::send(reached[i].socket.get(), &record, sizeof record, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
}

// The end of the process removes the socket file even on paths that never
// destroy the application object (std::exit). Only the process that created
// the file removes it: a forked child inherits the handler, not the socket.
char gSocketToRemove[4096] = {0};
pid_t gSocketOwner = 0;
bool gAtExitInstalled = false;

void RemoveOwnSocketAtExit() {
    if (gSocketToRemove[0] && ::getpid() == gSocketOwner) ::unlink(gSocketToRemove);
}

// One accepted connection: records are taken as they arrive, in whatever
// pieces the peer's writes and the kernel make of them, and the connection is
// dropped at its end, at a record that is not ours, or past the byte cap.
class Connection : public QObject {
public:
    Connection(Fd socket, QObject* parent)
        : QObject(parent), FSocket(std::move(socket)), FNotifier(FSocket.get(), QSocketNotifier::Read, this) {
        QObject::connect(&FNotifier, &QSocketNotifier::activated, this, [this] { Read(); });
        // The peer usually wrote its record before we accepted.
        Read();
    }

private:
    void Read() {
        if (!FSocket.valid()) return;
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(FSocket.get(), chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return;
            if (n <= 0) return Drop(); // the end, or a reset
            FTotal += static_cast<std::size_t>(n);
            if (FTotal > kMaxBytesPerConnection) return Drop();
            FPending.append(chunk, static_cast<std::size_t>(n));
            std::size_t used = 0;
            for (; FPending.size() - used >= sizeof(BroadcastRecord); used += sizeof(BroadcastRecord)) {
                BroadcastRecord record;
                std::memcpy(&record, FPending.data() + used, sizeof record);
                if (std::memcmp(record.tag, kBroadcastTag, sizeof record.tag) != 0) return Drop();
                QueueToTopLevels(record.message, record.wParam, record.lParam);
            }
            FPending.erase(0, used);
        }
    }
    // Hangs up at once; the object goes once the notifier's signal is over.
    void Drop() {
        FNotifier.setEnabled(false);
        FSocket.reset();
        deleteLater();
    }

    Fd FSocket;
    QSocketNotifier FNotifier; // after the socket: it goes first
    std::string FPending;      // less than a record
    std::size_t FTotal = 0;
};

class Listener : public QObject {
public:
    Listener(const std::string& dir, QObject* parent) : QObject(parent), FDir(dir) {
        FPath = SocketPathFor(dir, ::getpid());
        CleanStaleSockets(dir, FPath);
        const std::optional<sockaddr_un> address = SocketAddress(FPath);
        Fd server(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!address || !server.valid()) {
            FPath.clear();
            return;
        }
        // A file under our own number is left from a process that had our pid.
        ::unlink(FPath.c_str());
        if (::bind(server.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
            FPath.clear();
            return;
        }
        // Closed to others before anybody can connect.
        if (::chmod(FPath.c_str(), 0600) != 0 || ::listen(server.get(), kListenBacklog) != 0) {
            ::unlink(FPath.c_str());
            FPath.clear();
            return;
        }
        FServer = std::move(server);
        std::snprintf(gSocketToRemove, sizeof gSocketToRemove, "%s", FPath.c_str());
        gSocketOwner = ::getpid();
        if (!gAtExitInstalled) {
            gAtExitInstalled = true;
            std::atexit(RemoveOwnSocketAtExit);
        }
        FNotifier = std::make_unique<QSocketNotifier>(FServer.get(), QSocketNotifier::Read);
        QObject::connect(FNotifier.get(), &QSocketNotifier::activated, this, [this] { Accept(); });
    }
    ~Listener() override {
        if (!Listening()) return;
        ::unlink(FPath.c_str());
        if (FPath == gSocketToRemove) gSocketToRemove[0] = 0;
    }
    const std::string& Dir() const { return FDir; }
    const std::string& Path() const { return FPath; }
    bool Listening() const { return !FPath.empty() && FServer.valid(); }

private:
    // Waiting connections beyond this are refused for now (EAGAIN) until we
    // accept again, which a sender takes for a peer that hangs.
    static constexpr int kListenBacklog = 50;
    // Out of descriptors (or kernel memory): the waiting connections stay
    // queued, and accepting starts again after this pause instead of spinning.
    static constexpr std::chrono::milliseconds kAcceptPause{100};

    void Accept() {
        for (;;) {
            Fd peer(::accept4(FServer.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
            if (peer.valid()) {
                new Connection(std::move(peer), this);
                continue;
            }
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno != EAGAIN) {
                FNotifier->setEnabled(false);
                QTimer::singleShot(kAcceptPause, this, [this] { FNotifier->setEnabled(true); });
            }
            return;
        }
    }

    std::string FDir;
    std::string FPath;
    Fd FServer;
    std::unique_ptr<QSocketNotifier> FNotifier; // after the socket: it goes first
};

std::mutex gListenerMutex;
QPointer<Listener> gListener;

bool EnsureListening() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return false;
    const std::string dir = SessionRuntimeDir();
    std::lock_guard lock(gListenerMutex);
    if (gListener && gListener->Dir() == dir && gListener->Listening()) return true;
    delete gListener.data();
    gListener.clear();
    if (dir.empty()) return false;
    gListener = new Listener(dir, app);
    return gListener->Listening();
}

// ---- registered messages ---------------------------------------------------------------

std::string UpperAscii(const char* name) {
    std::string upper = name;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

UINT HashedMessage(const std::string& upper) {
    std::uint32_t h = 2166136261u; // FNV-1a
    for (unsigned char c : upper) {
        h ^= c;
        h *= 16777619u;
    }
    return kFirstRegisteredMessage + h % (kLastRegisteredMessage - kFirstRegisteredMessage + 1);
}

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The table: one line per name, "XXXX HEXNAME", the number in four hex digits
// and the upper-cased name hex-encoded (so any byte may stand in a name).
// A line that does not parse (a writer that died halfway) is passed over.
std::optional<UINT> TableMessage(const std::string& dir, const std::string& upper) {
    const std::string path = dir + "/messages";
    // A FIFO in the table's place would stall the read below for ever.
    const int fd = lockfile::OpenDataFile(path, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    if (fd < 0) return std::nullopt;
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return std::nullopt;
        }
    }
    std::string content;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        content.append(chunk, static_cast<std::size_t>(n));
    }
    const std::string wanted = Hex(upper);
    std::map<UINT, bool> taken;
    std::optional<UINT> found;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        const std::string line = content.substr(start, end - start);
        start = end + 1;
        if (line.size() < 6 || line[4] != ' ') continue;
        char* stop = nullptr;
        const std::string digits = line.substr(0, 4);
        const unsigned long number = std::strtoul(digits.c_str(), &stop, 16);
        if (*stop || number < kFirstRegisteredMessage || number > kLastRegisteredMessage) continue;
        taken[static_cast<UINT>(number)] = true;
        if (line.compare(5, std::string::npos, wanted) == 0) found = static_cast<UINT>(number);
    }
    if (!found) {
        const UINT span = kLastRegisteredMessage - kFirstRegisteredMessage + 1;
        UINT candidate = HashedMessage(upper);
        for (UINT tries = 0; tries < span && taken.count(candidate); ++tries)
            candidate = candidate == kLastRegisteredMessage ? kFirstRegisteredMessage : candidate + 1;
        if (!taken.count(candidate)) {
            char number[8];
            std::snprintf(number, sizeof number, "%04X", candidate);
            std::string line;
            if (!content.empty() && content.back() != '\n') line += '\n';
            line += number;
            line += ' ';
            line += wanted;
            line += '\n';
            if (::lseek(fd, 0, SEEK_END) >= 0 && WriteAll(fd, line)) found = candidate;
        }
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return found;
}

std::mutex gRegisterMutex;
std::map<std::pair<std::string, std::string>, UINT> gRegistered;

std::string HandleText(HWND h) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", h);
    return buf;
}

} // namespace

// ---- windows -------------------------------------------------------------------------------

HWND AllocateHWnd(WindowProc wndProc) {
    HWND handle = 0;
    if (wndProc) {
        handle = NewHandleValue();
        std::lock_guard lock(gWindowMutex);
        gWindows[handle].proc = std::move(wndProc);
    }
    RecordCall({.function = "AllocateHWnd", .result = handle});
    if (handle) EnsureListening();
    return handle;
}

void DeallocateHWnd(HWND window) {
    {
        std::lock_guard lock(gWindowMutex);
        auto it = gWindows.find(window);
        if (it != gWindows.end() && it->second.proc) gWindows.erase(it);
        if (gForeground == window) gForeground = 0;
    }
    RecordCall({.function = "DeallocateHWnd", .window = window});
}

BOOL IsWindow(HWND window) {
    std::lock_guard lock(gWindowMutex);
    return gWindows.count(window) ? TRUE : FALSE;
}

bool RegisterWindowSink(HWND window, WindowSink* sink) {
    if (!window || window == HWND_BROADCAST || !sink) return false;
    {
        std::lock_guard lock(gWindowMutex);
        if (gWindows.count(window)) return false;
        gWindows[window].sink = sink;
    }
    EnsureListening();
    return true;
}

void UnregisterWindowSink(HWND window) {
    std::lock_guard lock(gWindowMutex);
    auto it = gWindows.find(window);
    if (it != gWindows.end() && it->second.sink) gWindows.erase(it);
    if (gForeground == window) gForeground = 0;
}

WindowSink* FindWindowSink(HWND window) {
    std::lock_guard lock(gWindowMutex);
    auto it = gWindows.find(window);
    return it == gWindows.end() ? nullptr : it->second.sink;
}

BOOL ShowWindow(HWND window, int command) {
    WindowSink* sink = nullptr;
    std::optional<bool> before;
    {
        std::lock_guard lock(gWindowMutex);
        auto it = gWindows.find(window);
        if (it != gWindows.end()) {
            sink = it->second.sink;
            if (!sink) {
                before = it->second.visible;
                it->second.visible = command != SW_HIDE;
            }
        }
    }
    if (sink) before = sink->show(command);
    const BOOL result = before ? (*before ? TRUE : FALSE) : FALSE;
    if (!before) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    RecordCall({.function = "ShowWindow", .window = window, .a = command, .result = result});
    return result;
}

LONG SetWindowLongA(HWND window, int index, LONG value) {
    WindowSink* sink = nullptr;
    LONG previous = 0;
    bool known = false;
    {
        std::lock_guard lock(gWindowMutex);
        auto it = gWindows.find(window);
        if (it != gWindows.end() && KnownIndex(index)) {
            known = true;
            previous = it->second.longs[index];
            it->second.longs[index] = value;
            sink = it->second.sink;
        } else {
            SetLastError(it == gWindows.end() ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_INDEX);
        }
    }
    if (known && sink && index == GWL_EXSTYLE) sink->setExStyle(value);
    RecordCall({.function = "SetWindowLongA", .window = window, .a = index, .b = value, .result = previous});
    return previous;
}

LONG GetWindowLongA(HWND window, int index) {
    std::lock_guard lock(gWindowMutex);
    auto it = gWindows.find(window);
    if (it == gWindows.end()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (!KnownIndex(index)) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    auto value = it->second.longs.find(index);
    return value == it->second.longs.end() ? 0 : value->second;
}

BOOL SetForegroundWindow(HWND window) {
    WindowSink* sink = nullptr;
    bool known = false;
    {
        std::lock_guard lock(gWindowMutex);
        auto it = gWindows.find(window);
        known = it != gWindows.end();
        if (known) sink = it->second.sink;
    }
    bool done = known && (!sink || sink->setForeground());
    if (done) {
        std::lock_guard lock(gWindowMutex);
        gForeground = window;
    }
    const BOOL result = done ? TRUE : FALSE;
    RecordCall({.function = "SetForegroundWindow", .window = window, .result = result});
    return result;
}

HWND GetForegroundWindow() {
    std::lock_guard lock(gWindowMutex);
    return gForeground;
}

// ---- messages ------------------------------------------------------------------------------

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    BOOL result = FALSE;
    if (window == HWND_BROADCAST) {
        if (QCoreApplication::instance()) {
            EnsureListening();
            QueueToTopLevels(message, wParam, lParam);
            SendToPeers(message, wParam, lParam);
            result = TRUE;
        }
    } else if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    } else if (Queue(window, message, wParam, lParam)) {
        result = TRUE;
    }
    RecordCall({.function = "PostMessageA", .window = window, .message = message, .a = wParam, .b = lParam,
                .result = result});
    return result;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (window == HWND_BROADCAST) {
        for (HWND w : TopLevelWindows()) Deliver(w, message, wParam, lParam);
    } else if (auto r = Deliver(window, message, wParam, lParam)) {
        result = *r;
    } else {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    }
    RecordCall({.function = "SendMessageA", .window = window, .message = message, .a = wParam, .b = lParam,
                .result = result});
    return result;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    RecordCall({.function = "DefWindowProcA", .window = window, .message = message, .a = wParam, .b = lParam});
    return 0;
}

UINT RegisterWindowMessageA(const char* name) {
    UINT number = 0;
    if (name && *name && std::strlen(name) <= 255) {
        const std::string upper = UpperAscii(name);
        const std::string dir = SessionRuntimeDir();
        std::lock_guard lock(gRegisterMutex);
        auto key = std::make_pair(dir, upper);
        auto it = gRegistered.find(key);
        if (it != gRegistered.end()) {
            number = it->second;
        } else {
            std::optional<UINT> fromTable = dir.empty() ? std::nullopt : TableMessage(dir, upper);
            number = fromTable ? *fromTable : HashedMessage(upper);
            gRegistered[key] = number;
        }
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
    }
    RecordCall({.function = "RegisterWindowMessageA", .text = name ? name : "", .result = number});
    return number;
}

BOOL GetCursorPos(POINT* point) {
    std::function<POINT()> source;
    {
        std::lock_guard lock(gWindowMutex);
        source = gCursorSource;
    }
    POINT p;
    if (source) p = source();
    if (point) *point = p;
    const BOOL result = source && point ? TRUE : FALSE;
    RecordCall({.function = "GetCursorPos", .a = p.x, .b = p.y, .result = result});
    return result;
}

void SetCursorPosSource(std::function<POINT()> source) {
    std::lock_guard lock(gWindowMutex);
    gCursorSource = std::move(source);
}

// ---- the session folder ----------------------------------------------------------------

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

// ---- broadcast listening -------------------------------------------------------------

std::string BroadcastSocketPath() {
    std::lock_guard lock(gListenerMutex);
    return gListener && gListener->Listening() ? gListener->Path() : std::string();
}

bool ListenForBroadcasts() { return EnsureListening(); }

void StopListeningForBroadcasts() {
    std::lock_guard lock(gListenerMutex);
    delete gListener.data();
    gListener.clear();
}

// ---- the call log ----------------------------------------------------------------------

std::string WinCall::str() const {
    std::string s = function + "(";
    if (function == "AllocateHWnd" || function == "GetLastError") {
    } else if (function == "RegisterWindowMessageA") {
        s += "\"" + text + "\"";
    } else if (function == "CreateFileMappingA") {
        s += "\"" + text + "\", " + std::to_string(a) + ", " + std::to_string(b);
    } else if (function == "CloseHandle") {
        s += HandleText(static_cast<HWND>(a));
    } else if (function == "GetCursorPos") {
        s += std::to_string(a) + ", " + std::to_string(b);
    } else if (function == "Shell_NotifyIconA") {
        s += std::to_string(a) + ", " + HandleText(window) + ", " + std::to_string(b) + ", \"" + text + "\"";
    } else if (function == "DeallocateHWnd" || function == "SetForegroundWindow") {
        s += HandleText(window);
    } else if (function == "ShowWindow") {
        s += HandleText(window) + ", " + std::to_string(a);
    } else if (function == "SetWindowLongA") {
        s += HandleText(window) + ", " + std::to_string(a) + ", " + std::to_string(b);
    } else {
        s += HandleText(window) + ", " + std::to_string(message) + ", " + std::to_string(a) + ", " +
             std::to_string(b);
    }
    s += ") = " + std::to_string(result);
    if (error) s += " [error " + std::to_string(error) + "]";
    return s;
}

void SetCallRecording(bool on) {
    std::lock_guard lock(gLogMutex);
    gRecording = on;
}

bool CallRecording() {
    std::lock_guard lock(gLogMutex);
    return gRecording;
}

std::vector<WinCall> RecordedCalls() {
    std::lock_guard lock(gLogMutex);
    return gCalls;
}

std::vector<WinCall> RecordedCalls(const std::string& function) {
    std::lock_guard lock(gLogMutex);
    std::vector<WinCall> some;
    for (const WinCall& call : gCalls)
        if (call.function == function) some.push_back(call);
    return some;
}

void ClearRecordedCalls() {
    std::lock_guard lock(gLogMutex);
    gCalls.clear();
}

void RecordCall(WinCall call) {
    std::lock_guard lock(gLogMutex);
    if (gRecording) gCalls.push_back(std::move(call));
}

} // namespace win
