// The shared pieces below the stores: the owner of a file descriptor, and
// when a file's stamp is trusted, the case fold of names.

#include "platform/lockfile/Ascii.h"
#include "platform/lockfile/Fd.h"
#include "platform/lockfile/FileStamp.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <ostream>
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

// A file is settled once its later time, modification or change, lies more
// than the coarsest tick (two seconds) back.
struct SettleCase {
    const char* what;
    std::int64_t mtimeAgoMs;
    std::int64_t ctimeAgoMs;
    bool settled;
};

void PrintTo(const SettleCase& c, std::ostream* os) { *os << c.what; }

class SettledRule : public ::testing::TestWithParam<SettleCase> {};

TEST_P(SettledRule, TrustsOnlyAFileChangedLongerThanATickAgo) {
    constexpr std::int64_t kNow = 1'800'000'000'000'000'000;
    constexpr std::int64_t kMs = 1'000'000;
    lockfile::SetStampClock({[] { return kNow; }, {}});
    lockfile::FileStamp stamp;
    stamp.exists = true;
    stamp.mtimeNs = kNow - GetParam().mtimeAgoMs * kMs;
    stamp.ctimeNs = kNow - GetParam().ctimeAgoMs * kMs;
    const bool settled = lockfile::Settled(stamp);
    lockfile::SetStampClock({});
    EXPECT_EQ(settled, GetParam().settled);
}

INSTANTIATE_TEST_SUITE_P(Stamp, SettledRule,
                         ::testing::Values(SettleCase{"changed just now", 0, 0, false},
                                           SettleCase{"half a second ago", 500, 500, false},
                                           SettleCase{"just under two seconds ago", 1999, 1999, false},
                                           SettleCase{"just over two seconds ago", 2001, 2001, true},
                                           SettleCase{"long ago", 600000, 600000, true},
                                           SettleCase{"an old modification time copied onto new content", 600000,
                                                      100, false},
                                           SettleCase{"a modification time in the future", -5000, 600000, false}));

// Only the 26 letters fold: the bytes beside them that differ by the same
// bit, and the bytes of other scripts, stay themselves.
struct FoldCase {
    const char* a;
    const char* b;
    bool same;
};

void PrintTo(const FoldCase& c, std::ostream* os) { *os << '"' << c.a << "\" ~ \"" << c.b << '"'; }

class AsciiFold : public ::testing::TestWithParam<FoldCase> {};

TEST_P(AsciiFold, FoldsTheLettersAndNothingElse) {
    EXPECT_EQ(lockfile::SameNoCase(GetParam().a, GetParam().b), GetParam().same);
    if (GetParam().same) EXPECT_EQ(lockfile::UpperAscii(GetParam().a), lockfile::UpperAscii(GetParam().b));
    else EXPECT_NE(lockfile::LowerAscii(GetParam().a), lockfile::LowerAscii(GetParam().b));
}

INSTANTIATE_TEST_SUITE_P(Names, AsciiFold,
                         ::testing::Values(FoldCase{"SYS:Public", "sys:PUBLIC", true}, FoldCase{"az", "AZ", true},
                                           FoldCase{"[", "{", false}, FoldCase{"@", "`", false},
                                           FoldCase{"\xC4", "\xE4", false}, FoldCase{"a", "a ", false}));

} // namespace
