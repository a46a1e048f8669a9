#pragma once
// Lock files as other processes leave them, for the stores' lock tests: what a
// writer that is gone leaves behind, and a lock that a live process holds.

#include <ostream>
#include <string>
#include <sys/types.h>

namespace vtest {

// What a writer that is gone can leave at a lock file's place.
enum class DeadLock {
    Empty,     // killed between creating the lock file and writing its owner into it
    Garbled,   // a file whose content names no owner
    DeadOwner, // a whole lock whose owner process has ended
    ReusedPid, // the same, its process ID now that of the caller (a restart that got
               // the dead writer's ID again, as in a container)
};
const char* NameOf(DeadLock kind);
inline void PrintTo(DeadLock kind, std::ostream* out) { *out << NameOf(kind); }
// Leaves `kind` at `path` (creating the folder), as a fresh file.
void LeaveDeadLock(const std::string& path, DeadLock kind);

// A child process that takes the lock at `path` and holds it until release(),
// or by itself after `holdMs`: a call that waited that long for the lock gets
// it, so a test sees by the outcome alone whether a call gave up sooner.
class LockHolder {
public:
    LockHolder(const std::string& path, int holdMs);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // The child runs and its lock is still at `path`, naming it as the owner.
    bool holding() const;
    // Makes the child let go, and waits until it has.
    void release();

private:
    std::string FPath;
    pid_t FPid = -1;
    int FRelease = -1;
};

} // namespace vtest
