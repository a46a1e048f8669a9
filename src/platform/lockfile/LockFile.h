#pragma once
// The cross-process write lock of a file store (the registry file, a network
// directory): a lock file as QLockFile makes it (created exclusively, held by
// a native lock, naming its owner in QLockFile's words), so its place and
// content stay what every writer expects, taken with a bounded wait and with
// the leftovers of dead writers taken over at once. It is taken without ever
// opening anything that could stall the call: whatever other than a regular
// file stands at the lock's place (a folder, a FIFO, a link) is a lock that
// no writer can take, and fails the call at once.
//
// The program writes both stores from its user-interface thread (a log-off,
// a script step, saving the settings), so a lock that a live process keeps is
// given up on after a short wait and becomes that call's failure. A holder
// that outlasted a whole wait is taken for stuck: until its lock changes, the
// next calls give up on it at once, so that a pass over many servers or the
// lines of a script costs the user one wait, not one per call.

#include "platform/lockfile/Fd.h"

#include <chrono>
#include <string>

namespace lockfile {

// How long a call waits for a lock that another live process holds. A writer
// keeps the lock for one read-change-write of a small file, a few
// milliseconds; a second is far beyond any such write, yet short enough that
// a window waiting for it only seems slow to the user, never hung.
inline constexpr std::chrono::milliseconds kWait{1000};

enum class Outcome {
    Locked,
    Busy,    // a live process kept the lock for the whole wait
    Denied,  // the lock file cannot be created here
    Failed,  // something that is not a lock file stands at its place, or any
             // other reason the lock file cannot be made
};

class WriteLock {
public:
    // `path` is the lock file itself; its folder must exist.
    explicit WriteLock(const std::string& path);
    ~WriteLock();
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    // Takes the lock, waiting at most kWait for a live holder.
    Outcome acquire();
    bool locked() const { return FFd.valid(); }

private:
    std::string FPath;
    Fd FFd; // the lock file, with our native lock on it
};

} // namespace lockfile
