/*
 * Forks a child that sends the result of the work through a pipe, while the parent reads until the
 * pipe closes or the deadline passes. The parent reaps the child either way, and reports it as
 * finished only if the pipe closed in time and the exit status was 0.
 */
#include "support/Watchdog.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vtest {

ChildOutcome RunInChild(const std::function<std::string()>& work, std::chrono::milliseconds limit) {
    ChildOutcome outcome;
    int fds[2];
    if (::pipe(fds) != 0) return outcome;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return outcome;
    }
    if (pid == 0) {
        ::close(fds[0]);
        // The work runs on the child's copy of memory, so the parent sees none of its changes,
        // only the returned text.
        const std::string out = work();
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) ::_exit(3);
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool ended = false; // the child closed its end: it has finished or died
    while (!ended) {
        // The time left is worked out anew for each poll, so output that comes in pieces cannot
        // stretch the limit.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd wait{fds[0], POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buf[4096];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0)
            outcome.output.append(buf, static_cast<std::size_t>(n));
        else
            ended = true;
    }
    ::close(fds[0]);
    if (!ended) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.finished = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return outcome;
}

} // namespace vtest
