// The shared pieces below the stores: the owner of a file descriptor.

#include "platform/lockfile/Fd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

using lockfile::Fd;

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// A descriptor number that is open now; the caller closes it.
int openOne() {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return fd;
}

// A descriptor number that is not open: a close of it fails and sets errno.
int closedOne() {
    const int fd = openOne();
    ::close(fd);
    return fd;
}

// A failed call that returns through an owner reports its own errno, even
// when the close on the way out fails too.
TEST(Fd, DestructorKeepsTheErrnoOfTheFailedCall) {
    const int fd = closedOne();
    errno = EACCES;
    { const Fd owner(fd); }
    EXPECT_EQ(errno, EACCES);
}

TEST(Fd, MoveHandsTheDescriptorOver) {
    const int fd = openOne();
    Fd first(fd);
    {
        Fd second(std::move(first));
        EXPECT_FALSE(first.valid());
        EXPECT_EQ(second.get(), fd);
        { const Fd emptied(std::move(first)); }  // owns nothing, closes nothing
        EXPECT_TRUE(isOpen(fd));
    }
    EXPECT_FALSE(isOpen(fd));
}

TEST(Fd, MoveAssignmentClosesWhatTheTargetHeld) {
    const int old = openOne();
    const int fresh = openOne();
    Fd target(old);
    Fd source(fresh);
    target = std::move(source);
    EXPECT_FALSE(isOpen(old));
    EXPECT_TRUE(isOpen(fresh));
    EXPECT_EQ(target.get(), fresh);
    EXPECT_FALSE(source.valid());
}

TEST(Fd, CloseReportsWhetherTheCloseWorked) {
    const int fd = openOne();
    Fd good(fd);
    EXPECT_TRUE(good.close());
    EXPECT_FALSE(isOpen(fd));
    EXPECT_FALSE(good.valid());
    EXPECT_TRUE(good.close()) << "nothing left to close is no failure";

    Fd bad(closedOne());
    EXPECT_FALSE(bad.close());
    EXPECT_EQ(errno, EBADF);
}

TEST(Fd, ReleaseGivesTheDescriptorAwayUnclosed) {
    const int fd = openOne();
    {
        Fd owner(fd);
        EXPECT_EQ(owner.release(), fd);
        EXPECT_FALSE(owner.valid());
    }
    EXPECT_TRUE(isOpen(fd));
    ::close(fd);
}

} // namespace
