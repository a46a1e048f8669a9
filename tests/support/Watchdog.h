#pragma once
// Work in a forked child under a watchdog: a call that would hang for ever is
// ended when its time is up and reported, instead of stalling the test program.

#include <chrono>
#include <functional>
#include <string>

namespace vtest {

struct ChildOutcome {
    bool finished = false; // the child ran `work` to its end within the limit
    std::string output;    // what `work` returned
};

// Runs `work` in a forked child and waits at most `limit` for it; a child
// still running then is killed. The child ends with _exit, so nothing of the
// test program's own teardown runs in it.
ChildOutcome RunInChild(const std::function<std::string()>& work, std::chrono::milliseconds limit);

} // namespace vtest
