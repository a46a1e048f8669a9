// PutFile: the whole source into a replaced target, local or on a share; a
// source or target held by another open without sharing refuses the copy and
// leaves both as they were; a write that fails halfway leaves what was written.

#include "platform/win/Unc.h"
#include "scripts/putfile.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

std::string pattern(std::size_t size) {
    std::string s(size, '\0');
    std::uint32_t x = 2463534242u;
    for (auto& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return s;
}

bool exists(const std::string& p) { return QFileInfo::exists(QString::fromStdString(p)); }

// A source on another file system (a memory file, named by its /proc path):
// the kernel will not copy across, so the copy goes through the buffer.
class MemorySource {
public:
    explicit MemorySource(const std::string& bytes) : FFd(::memfd_create("putfile-source", MFD_CLOEXEC)) {
        if (FFd >= 0 && ::write(FFd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            ::close(FFd);
            FFd = -1;
        }
    }
    ~MemorySource() {
        if (FFd >= 0) ::close(FFd);
    }
    MemorySource(const MemorySource&) = delete;
    MemorySource& operator=(const MemorySource&) = delete;
    bool ok() const { return FFd >= 0; }
    std::string path() const { return "/proc/self/fd/" + std::to_string(FFd); }

private:
    int FFd;
};

class PutFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        share = env.root() + "/FS1/SYS";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(share + "/DATA")));
        win::SetUncProvider([this](const std::string& server, const std::string& volume) {
            return server == "FS1" && volume == "SYS" ? win::ShareFolder{env.root(), {"FS1", "SYS"}} : win::ShareFolder{};
        });
    }
    void TearDown() override { win::SetUncProvider({}); }
    std::string local(const std::string& name) const { return env.root() + "/" + name; }

    vtest::TempEnv env;
    std::string share;
};

TEST_F(PutFileTest, CopiesTheWholeFileLocallyAndOntoTheShare) {
    struct Case {
        std::size_t size;
        std::string target, onDisk;
    } cases[] = {
        {0, "\\\\FS1\\SYS\\DATA\\empty", "/FS1/SYS/DATA/empty"},
        {1, "\\\\FS1\\SYS\\DATA\\one", "/FS1/SYS/DATA/one"},
        {(3u << 20) + 5, "\\\\FS1\\SYS\\DATA\\big.bin", "/FS1/SYS/DATA/big.bin"},
        {(1u << 20), "LOCAL/copy.bin", "/copy.bin"},
    };
    for (const bool inMemory : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.target + (inMemory ? " from memory" : " from disk"));
            const std::string bytes = pattern(c.size);
            vtest::writeFile(local("source"), bytes);
            const MemorySource memory(bytes);
            ASSERT_TRUE(memory.ok());
            const std::string source = inMemory ? memory.path() : local("source");
            std::string target = c.target;
            if (target.rfind("LOCAL", 0) == 0) target = env.root() + target.substr(5);
            ASSERT_TRUE(PutFile(source, target));
            EXPECT_TRUE(vtest::readFile(env.root() + c.onDisk) == bytes);
            EXPECT_TRUE(vtest::readFile(source) == bytes) << "the source changed";
        }
    }
}

TEST_F(PutFileTest, ReplacesAnExistingLongerFile) {
    vtest::writeFile(share + "/DATA/r.txt", pattern(100000));
    vtest::writeFile(local("r.txt"), "short");
    ASSERT_TRUE(PutFile(local("r.txt"), "\\\\FS1\\SYS\\DATA\\r.txt"));
    EXPECT_EQ(vtest::readFile(share + "/DATA/r.txt"), "short");
}

TEST_F(PutFileTest, RefusedCopiesLeaveBothSidesAsTheyWere) {
    vtest::writeFile(local("src"), "source bytes");
    vtest::writeFile(share + "/DATA/held", "held target");
    vtest::writeFile(local("dir-as-target-parent"), "a file, not a folder");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(share + "/DATA/adir")));
    const int sourceHolder = ::open(local("src").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(sourceHolder, 0);

    struct Case {
        const char* what;
        std::string source, target;
        bool holdSource;
        std::string mustNotExist;
    } cases[] = {
        {"missing source", local("nope"), "\\\\FS1\\SYS\\DATA\\n1", false, share + "/DATA/n1"},
        {"source is a folder", env.root(), "\\\\FS1\\SYS\\DATA\\n2", false, share + "/DATA/n2"},
        {"source held", local("src"), "\\\\FS1\\SYS\\DATA\\n3", true, share + "/DATA/n3"},
        {"target held", local("src"), "\\\\FS1\\SYS\\DATA\\held", false, ""},
        {"target folder missing", local("src"), "\\\\FS1\\SYS\\NEW\\n4", false, share + "/NEW"},
        {"target folder is a file", local("src"), local("dir-as-target-parent") + "/n5", false, ""},
        {"target is a folder", local("src"), "\\\\FS1\\SYS\\DATA\\adir", false, ""},
        {"target on a file system that takes no new files", local("src"), "/proc/self/n6", false, "/proc/self/n6"},
        {"target volume unknown", local("src"), "\\\\FS1\\VOL1\\n7", false, ""},
        {"target leaves the volume", local("src"), "\\\\FS1\\SYS\\..\\..\\n8", false, env.root() + "/n8"},
        {"copy onto itself", local("src"), local("src"), false, ""},
        {"copy onto itself by the share", share + "/DATA/held", "\\\\FS1\\SYS\\data\\HELD", false, ""},
    };
    // The held target: another program has it open without sharing.
    const int targetHolder = ::open((share + "/DATA/held").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(targetHolder, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool lockSource = c.holdSource;
        ASSERT_EQ(::flock(sourceHolder, lockSource ? LOCK_EX : LOCK_UN), 0);
        ASSERT_EQ(::flock(targetHolder, std::string(c.what) == "target held" ? LOCK_EX : LOCK_UN), 0);
        EXPECT_FALSE(PutFile(c.source, c.target));
        if (!c.mustNotExist.empty()) {
            EXPECT_FALSE(exists(c.mustNotExist));
        }
        EXPECT_EQ(vtest::readFile(local("src")), "source bytes");
        EXPECT_EQ(vtest::readFile(share + "/DATA/held"), "held target");
    }
    ::close(sourceHolder);
    ::close(targetHolder);
    // Released, the same copies go through.
    EXPECT_TRUE(PutFile(local("src"), "\\\\FS1\\SYS\\DATA\\held"));
    EXPECT_EQ(vtest::readFile(share + "/DATA/held"), "source bytes");
}

TEST_F(PutFileTest, ASecondNameOfAFileOutsideSwappedInMeanwhileIsNeverWrittenThrough) {
    // Another program puts a second name of a file outside the share in the
    // target's place and takes it away again, over and over, while copies go
    // on: whichever state each copy meets, the file outside keeps its bytes.
    const std::string outside = local("outside.txt");
    vtest::writeFile(outside, "outside the share");
    vtest::writeFile(local("src"), pattern(4096));
    const std::string target = share + "/DATA/t.bin";
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop) {
            // Either may fail while the other side of the race holds the name.
            (void)!::link(outside.c_str(), target.c_str());
            ::unlink(target.c_str());
        }
    });
    for (int i = 0; i < 3000 && vtest::readFile(outside) == "outside the share"; ++i)
        PutFile(local("src"), "\\\\FS1\\SYS\\DATA\\t.bin");
    stop = true;
    swapper.join();
    EXPECT_EQ(vtest::readFile(outside), "outside the share");
    // Left alone, the target is the copy.
    ::unlink(target.c_str());
    ASSERT_TRUE(PutFile(local("src"), "\\\\FS1\\SYS\\DATA\\t.bin"));
    EXPECT_TRUE(vtest::readFile(target) == pattern(4096));
}

TEST_F(PutFileTest, AWriteThatFailsHalfwayLeavesThePartlyWrittenTarget) {
    // The file-size limit holds for every user, root included: the copy
    // is cut off after the first megabyte, by the kernel's copy and by the
    // buffer alike.
    const std::string bytes = pattern((4u << 20) + 123);
    vtest::writeFile(local("big"), bytes);
    const MemorySource memory(bytes);
    ASSERT_TRUE(memory.ok());
    constexpr rlim_t kLimit = (1u << 20) + 4096;
    for (const std::string& source : {local("big"), memory.path()}) {
        SCOPED_TRACE(source);
        vtest::writeFile(share + "/DATA/part", "earlier content that gets replaced");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{kLimit, kLimit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
            ::_exit(PutFile(source, "\\\\FS1\\SYS\\DATA\\part") ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported as copied, 3: no limit";
        const std::string left = vtest::readFile(share + "/DATA/part");
        EXPECT_EQ(left.size(), kLimit);
        EXPECT_TRUE(left == bytes.substr(0, kLimit)) << "the part written is not the source's start";
    }
}

} // namespace
