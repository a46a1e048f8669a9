#include "platform/win/Broadcast.h"

#include "platform/lockfile/Fd.h"
#include "platform/win/Messages.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace win {

namespace {

using lockfile::Fd;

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
    const std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
    if (!d) return peers;
    while (dirent* e = ::readdir(d.get())) {
        const std::string name = e->d_name;
        if (auto pid = SocketPid(name)) peers.push_back({dir + "/" + name, *pid});
    }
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

} // namespace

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

// ---- broadcast listening -------------------------------------------------------------

std::string BroadcastSocketPath() {
    std::lock_guard lock(gListenerMutex);
    return gListener && gListener->Listening() ? gListener->Path() : std::string();
}


void StopListeningForBroadcasts() {
    std::lock_guard lock(gListenerMutex);
    delete gListener.data();
    gListener.clear();
}

} // namespace win
