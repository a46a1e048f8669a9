/*
 * Makes real lock files by forking children that take them with QLockFile, so the content is what
 * Qt itself writes. A child either exits with the lock still held or keeps it until the parent
 * closes a pipe. The parent then compares the file's first line with the child's process ID to
 * tell whose lock it is.
 */
#include "support/LockLeftovers.h"

#include "support/TempEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QString>

#include <cstdlib>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace vtest {
namespace {

QString Q(const std::string& s) { return QString::fromLocal8Bit(s.c_str()); }

void makeFolderOf(const std::string& path) { QDir().mkpath(QFileInfo(Q(path)).absolutePath()); }

// QLockFile puts the owner's process ID on the first line. An unreadable file gives "", which
// equals no process ID.
std::string ownerOf(const std::string& path) {
    try {
        const std::string text = readFile(path);
        return text.substr(0, text.find('\n'));
    } catch (const std::runtime_error&) {
        return "";
    }
}

} // namespace

const char* NameOf(DeadLock kind) {
    switch (kind) {
    case DeadLock::Empty: return "Empty";
    case DeadLock::Garbled: return "Garbled";
    case DeadLock::DeadOwner: return "DeadOwner";
    case DeadLock::ReusedPid: return "ReusedPid";
    }
    return "?";
}

void LeaveDeadLock(const std::string& path, DeadLock kind) {
    switch (kind) {
    case DeadLock::Empty:
        writeFile(path, "");
        return;
    case DeadLock::Garbled:
        writeFile(path, "\x01\x7f not a lock\n");
        return;
    case DeadLock::DeadOwner:
    case DeadLock::ReusedPid: {
        makeFolderOf(path);
        const pid_t child = ::fork();
        if (child < 0) throw std::runtime_error("fork failed");
        if (child == 0) {
            // Ends without unlocking, as a killed writer would.
            QLockFile lock(Q(path));
            ::_exit(lock.tryLock(5000) ? 0 : 1);
        }
        // The child must be reaped before the lock counts as dead: a zombie still has its process
        // ID.
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || ownerOf(path) != std::to_string(child))
            throw std::runtime_error("the dying writer left no lock at " + path);
        if (kind == DeadLock::ReusedPid) {
            const std::string whole = readFile(path);
            // Only the first line changes: "4711\napp\n" becomes "4700\napp\n" when the caller is
            // 4700.
            writeFile(path, std::to_string(::getpid()) + whole.substr(whole.find('\n')));
        }
        return;
    }
    }
}

LockHolder::LockHolder(const std::string& path, int holdMs) : FPath(path) {
    makeFolderOf(path);
    int ready[2], letGo[2];
    if (::pipe(ready) != 0 || ::pipe(letGo) != 0) throw std::runtime_error("no pipe");
    FPid = ::fork();
    if (FPid < 0) throw std::runtime_error("fork failed");
    // The child drops its copy of letGo's write end; otherwise the parent's close could not end
    // the child's poll.
    if (FPid == 0) {
        ::close(ready[0]);
        ::close(letGo[1]);
        QLockFile lock(Q(path));
        if (!lock.tryLock(5000)) ::_exit(1);
        if (::write(ready[1], "!", 1) != 1) ::_exit(2);
        pollfd wait{letGo[0], POLLIN, 0};
        ::poll(&wait, 1, holdMs);
        lock.unlock();
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(letGo[0]);
    FRelease = letGo[1];
    pollfd wait{ready[0], POLLIN, 0};
    char c = 0;
    // Ten seconds outlast the child's five for taking the lock. A child that exits early closes
    // the pipe, read gives 0, and release() reaps it.
    if (::poll(&wait, 1, 10000) != 1 || ::read(ready[0], &c, 1) != 1) release();
    ::close(ready[0]);
}

LockHolder::~LockHolder() { release(); }

bool LockHolder::holding() const {
    if (FPid <= 0 || ::waitpid(FPid, nullptr, WNOHANG) != 0) return false;
    return ownerOf(FPath) == std::to_string(FPid);
}

// Closing comes before waiting, or the wait would last until holdMs ran out. The -1 values make a
// second call, as from the destructor, do nothing.
void LockHolder::release() {
    if (FRelease >= 0) {
        ::close(FRelease);
        FRelease = -1;
    }
    if (FPid > 0) {
        ::waitpid(FPid, nullptr, 0);
        FPid = -1;
    }
}

} // namespace vtest
