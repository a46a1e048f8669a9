// Named file mappings as the single-instance marker: the name exists while any
// process holds a handle, whoever comes second hears ERROR_ALREADY_EXISTS, and
// a killed holder leaves nothing behind.

#include "platform/win/FileMapping.h"
#include "platform/win/Messages.h"

#include "support/NotAFile.h"
#include "support/TempEnv.h"
#include "support/Watchdog.h"
#include "winmsg/Processes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using namespace win;

// Creates named mappings and reads GetLastError straight after each one to learn whether the name
// was new or already held. The first tests do this inside one process, the next ones against
// WINMSG_PEER children that report their own result as an "error N" line. A race then releases
// many children through one file lock and counts the winners. The last suite puts things that are
// not plain files into the runtime folder and makes the calls in a child with a time limit, so
// that a blocked call cannot hang the run.
HANDLE Create(const char* name) { return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 32, name); }

// `env` is built before SetUp runs, and the lock files lie under its runtimeDir(), so the folder
// is in place before a mapping is made.
class FileMapping : public ::testing::Test {
protected:
    void SetUp() override { wtest::EnsureCoreApplication(); }
    vtest::TempEnv env;
};

TEST_F(FileMapping, WhatIsRefusedAndWhatAnUnnamedMappingGives) {
    struct Case {
        const char* what;
        HANDLE file;
        DWORD protect;
        DWORD sizeHigh, sizeLow;
        const char* name;
        bool handle;
        DWORD error;
    };
    // Each refused row spoils one argument of an otherwise good call. The last row has size 1 high
    // and 0 low, which is 4294967296 bytes: a low half of 0 is refused only when the high half is
    // 0 too.
    const std::vector<Case> cases = {
        {"a real file handle", 5, PAGE_READONLY, 0, 32, "A", false, ERROR_INVALID_HANDLE},
        {"size 0", INVALID_HANDLE_VALUE, PAGE_READONLY, 0, 0, "A", false, ERROR_INVALID_PARAMETER},
        {"an unknown protection", INVALID_HANDLE_VALUE, 0x03, 0, 32, "A", false, ERROR_INVALID_PARAMETER},
        {"unnamed", INVALID_HANDLE_VALUE, PAGE_READONLY, 0, 32, nullptr, true, ERROR_SUCCESS},
        {"an empty name is unnamed", INVALID_HANDLE_VALUE, PAGE_READWRITE, 1, 0, "", true, ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        // No row expects 12345, so a successful call has to set ERROR_SUCCESS itself rather than
        // leave the old value standing.
        SetLastError(12345);
        const HANDLE h = CreateFileMappingA(c.file, nullptr, c.protect, c.sizeHigh, c.sizeLow, c.name);
        EXPECT_EQ(h != 0, c.handle) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
        if (h) {
            EXPECT_EQ(CloseHandle(h), TRUE) << c.what;
        }
    }
    // Two unnamed mappings know nothing of each other.
    const HANDLE a = Create(nullptr);
    const HANDLE b = Create(nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_NE(a, b);
    CloseHandle(a);
    CloseHandle(b);
}

// Follows the name through its holders: first and second, then second and third, then none. Only
// when none is left does a new Create report ERROR_SUCCESS again.
TEST_F(FileMapping, ASecondHandleInTheSameProcessFindsTheNameTaken) {
    const HANDLE first = Create("Vextrell");
    ASSERT_NE(first, 0u);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    const HANDLE second = Create("Vextrell");
    ASSERT_NE(second, 0u) << "a handle comes back even when the name exists";
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_NE(first, second);
    // Names are case-sensitive.
    const HANDLE other = Create("vextrell");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

    EXPECT_EQ(CloseHandle(first), TRUE);
    const HANDLE third = Create("Vextrell");
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS) << "the second handle still holds the name";
    EXPECT_EQ(CloseHandle(second), TRUE);
    EXPECT_EQ(CloseHandle(third), TRUE);
    const HANDLE again = Create("Vextrell");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "the last handle let go of the name";
    CloseHandle(again);
    CloseHandle(other);

    // Every handle is closed by now. Setting the error to 0 first shows that ERROR_INVALID_HANDLE
    // comes from this second close.
    SetLastError(0);
    EXPECT_EQ(CloseHandle(first), FALSE) << "closed twice";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FileMapping, TheLockLivesInTheRuntimeFolderAndNamesAreSafeFileNames) {
    const std::string path = MappingLockPath("Vextrell");
    EXPECT_EQ(path, env.runtimeDir() + "/vextrell/mapping-Vextrell.lock");
    const std::string odd = MappingLockPath("Local\\../x y");
    // The backslash becomes %5C, the slash %2F and the space %20, while dots stay. With no slash
    // left, the ".." is just part of a file name and cannot lead out of the folder.
    EXPECT_EQ(odd, env.runtimeDir() + "/vextrell/mapping-Local%5C..%2Fx%20y.lock");
    const HANDLE h = Create("Local\\../x y");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(::access(odd.c_str(), F_OK), 0);
    CloseHandle(h);
    const std::string huge(2000, 'n');
    const std::string hugePath = MappingLockPath(huge.c_str());
    // The difference counts the slash as well, so the file name itself is at most 253 characters,
    // within the usual limit of 255.
    EXPECT_LT(hugePath.size() - hugePath.rfind('/'), 255u);
    // The two names differ only in their last character, number 2001. Simply cutting long names
    // short would give both the same lock file.
    EXPECT_NE(MappingLockPath(huge.c_str()), MappingLockPath((huge + "m").c_str()));
}

TEST_F(FileMapping, AnotherLiveProcessHoldsTheNameUntilItIsKilled) {
    auto holder = std::make_unique<wtest::Child>(WINMSG_PEER, std::vector<std::string>{"map", "Vextrell"});
    std::string line;
    ASSERT_TRUE(holder->waitForLine("error", &line)) << holder->errors();
    EXPECT_EQ(line, "error 0 handle 1");

    const HANDLE second = Create("Vextrell");
    EXPECT_NE(second, 0u);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(CloseHandle(second), TRUE);

    // kill -9: no chance to clean up; the kernel drops the lock.
    holder->process().kill();
    // A killed process did not exit normally, hence -1. Waiting also matters for the next Create:
    // until the holder is really gone, the kernel may still keep its lock.
    ASSERT_EQ(holder->wait(), -1);
    holder.reset();
    const HANDLE next = Create("Vextrell");
    EXPECT_NE(next, 0u);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(next);
}

TEST_F(FileMapping, TheNameOutlivesItsCreatorWhileASecondHolderKeepsIt) {
    auto creator = std::make_unique<wtest::Child>(WINMSG_PEER, std::vector<std::string>{"map", "Kept"});
    ASSERT_TRUE(creator->waitForLine("error 0"));
    const HANDLE mine = Create("Kept");
    // Proves that both held the name at the same time; the creator may be killed only after this.
    ASSERT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    creator->process().kill();
    creator->wait();
    creator.reset();

    wtest::Child third(WINMSG_PEER, {"map", "Kept"});
    std::string line;
    ASSERT_TRUE(third.waitForLine("error", &line));
    // 183 is ERROR_ALREADY_EXISTS, here kept alive by `mine` alone, since the creator is already
    // dead.
    EXPECT_EQ(line, "error 183 handle 1");
    // Closing the input lets the child end by itself, so its exit code can be checked; a kill
    // would give -1.
    third.closeInput();
    EXPECT_EQ(third.wait(), 0);
    CloseHandle(mine);
}

// Starts `count` processes that wait behind one gate, lets them all go at
// once, and returns the error each of them got.
std::vector<int> RaceForTheName(const vtest::TempEnv& env, int count, const std::string& name) {
    const std::string gatePath = env.root() + "/gate";
    // Close-on-exec keeps the racers from inheriting this descriptor. An flock belongs to the open
    // file, so an inherited copy would share the lock instead of waiting for it.
    const int gate = ::open(gatePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(gate, 0);
    // Taken before any racer starts, so none can get through the gate early.
    EXPECT_EQ(::flock(gate, LOCK_EX), 0);
    std::vector<std::unique_ptr<wtest::Child>> racers;
    for (int i = 0; i < count; ++i)
        racers.push_back(std::make_unique<wtest::Child>(WINMSG_PEER, std::vector<std::string>{"map-at-gate", gatePath, name}));
    // Every racer must have reported before the gate opens. Otherwise slow starters would arrive
    // after the race and simply find the name taken.
    for (auto& r : racers) EXPECT_TRUE(r->waitForLine("ready")) << r->errors();
    ::flock(gate, LOCK_UN);
    std::vector<int> errors;
    for (auto& r : racers) {
        std::string line;
        // Skips the six characters of "error "; stoi stops at the next space, so "error 183 handle
        // 1" gives 183. A racer that never answers counts as -1, which is neither created nor
        // existed.
        if (r->waitForLine("error", &line))
            errors.push_back(std::stoi(line.substr(6)));
        else
            errors.push_back(-1);
    }
    // Inputs are closed only after all results are read. A winner that ended sooner would let go
    // of the name, and a slower racer could then create it as well.
    for (auto& r : racers) r->closeInput();
    for (auto& r : racers) EXPECT_EQ(r->wait(), 0);
    ::close(gate);
    return errors;
}

TEST_F(FileMapping, OfTwentyProcessesStartedAtOnceExactlyOneCreatesTheName) {
    const std::vector<int> errors = RaceForTheName(env, 20, "Vextrell");
    int created = 0, existed = 0;
    for (int e : errors) {
        // The comparison adds 1 or 0. As -1 matches neither counter, 1 and 19 together also show
        // that all twenty answered.
        created += e == 0;
        existed += e == static_cast<int>(ERROR_ALREADY_EXISTS);
    }
    EXPECT_EQ(created, 1);
    EXPECT_EQ(existed, 19);
}

// The same race, 50 rounds; run by hand:
//   test_winmsg --gtest_also_run_disabled_tests --gtest_filter='*Stress*'
TEST_F(FileMapping, DISABLED_StressFiftyRoundsOfTwentyProcesses) {
    int failures = 0;
    for (int round = 0; round < 50; ++round) {
        // Two names take turns, so each is used again two rounds later. A hold left over from the
        // earlier round would show up as 0 created.
        const std::vector<int> errors = RaceForTheName(env, 20, "Stress" + std::to_string(round % 2));
        int created = 0, existed = 0;
        for (int e : errors) {
            created += e == 0;
            existed += e == static_cast<int>(ERROR_ALREADY_EXISTS);
        }
        if (created != 1 || existed != 19) {
            ++failures;
            ADD_FAILURE() << "round " << round << ": " << created << " created, " << existed << " found it";
        }
    }
    std::printf("50 rounds of 20 processes, %d failed\n", failures);
}

// A FIFO (whose read waits for data for ever), a folder or a link to a FIFO
// in place of a file of the runtime folder fails what needs the file at once,
// and is left where it is: a name's mapping cannot be made, and a registered
// message takes its number from the name alone, as without a runtime folder.
class NotAFileInTheRuntimeFolder : public FileMapping, public ::testing::WithParamInterface<vtest::NotAFile> {};

TEST_P(NotAFileInTheRuntimeFolder, FailsWhatNeedsItAtOnce) {
    const std::string mapping = "VextrellNotAFile";
    // Gives the result as text, because that is how it comes back from the child process: "0 5"
    // means no handle and error 5, ERROR_ACCESS_DENIED.
    const auto created = [&] {
        const HANDLE h = Create(mapping.c_str());
        return std::to_string(h != 0) + " " + std::to_string(GetLastError());
    };
    // File names are relative to the session's runtime folder; for the mapping's own lock, the
    // folder and the slash after it are cut off the full path. The two mapping rows block
    // different files on the way to the same handle, and either one must make it fail.
    const struct {
        std::string file;
        std::function<std::string()> call;
        std::string expected;
    } cases[] = {
        {"messages",
         [] {
             const UINT n = RegisterWindowMessageA("VextrellNotAFile");
             // Only the range is checked: the call must still give a registered message number
             // although its file cannot be used.
             return std::to_string(n >= kFirstRegisteredMessage && n <= kLastRegisteredMessage);
         },
         "1"},
        {"mappings.gate", created, "0 " + std::to_string(ERROR_ACCESS_DENIED)},
        {MappingLockPath(mapping.c_str()).substr(SessionRuntimeDir().size() + 1), created,
         "0 " + std::to_string(ERROR_ACCESS_DENIED)},
    };
    for (const auto& c : cases) {
        const std::string path = SessionRuntimeDir() + "/" + c.file;
        vtest::PutInPlace(path, GetParam());
        // Opening or reading a FIFO can wait for ever. In a child that shows as `finished` being
        // false after ten seconds, and the remaining rows still run.
        const vtest::ChildOutcome outcome = vtest::RunInChild(c.call, std::chrono::seconds(10));
        EXPECT_TRUE(outcome.finished) << c.file << ": the call did not end";
        EXPECT_EQ(outcome.output, c.expected) << c.file;
        // The call must neither remove nor replace what it found, even though it failed because of
        // it.
        EXPECT_TRUE(vtest::StillInPlace(path, GetParam())) << c.file;
        // Cleared before the next row, otherwise a blocked mappings.gate would also fail the lock
        // file's row and hide what that row tests.
        vtest::ClearPlace(path);
    }
}

INSTANTIATE_TEST_SUITE_P(FileMapping, NotAFileInTheRuntimeFolder, ::testing::ValuesIn(vtest::kNotAFile),
                         [](const auto& info) { return std::string(vtest::NameOf(info.param)); });

} // namespace
