// UNC paths: how they split, that they reach only the share's folder the
// provider names, case-insensitive names below it, and every way out of the
// share (dot-dot, links, second hard links, drive parts, missing shares and
// folders, links in place of the provider's own folders) failing without
// writing anything anywhere.

#include "platform/win/Unc.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

TEST(UncSplit, TakesServerShareFoldersAndName) {
    struct Case {
        std::string path;
        std::optional<win::UncPath> parts;
    } cases[] = {
        {"\\\\FS1\\SYS\\DATA\\TRUX\\a.txt", win::UncPath{"FS1", "SYS", {"DATA", "TRUX"}, "a.txt"}},
        {"\\\\FS1\\SYS\\a.txt", win::UncPath{"FS1", "SYS", {}, "a.txt"}},
        {"//FS1/SYS/DATA/a.txt", win::UncPath{"FS1", "SYS", {"DATA"}, "a.txt"}},
        {"\\\\FS1\\SYS\\\\DATA\\\\\\a.txt", win::UncPath{"FS1", "SYS", {"DATA"}, "a.txt"}},
        {"\\\\FS1\\SYS\\my dir\\a b.txt", win::UncPath{"FS1", "SYS", {"my dir"}, "a b.txt"}},
        {"\\\\FS1\\SYS\\.hidden", win::UncPath{"FS1", "SYS", {}, ".hidden"}},
        {"\\\\FS1\\SYS\\a..b", win::UncPath{"FS1", "SYS", {}, "a..b"}},
        // Not a file on a share.
        {"\\\\FS1\\\\a.txt", std::nullopt},          // no share: an empty PUT destination
        {"\\\\\\SYS\\a.txt", std::nullopt},          // no server
        {"\\\\FS1\\SYS", std::nullopt},              // no file
        {"\\\\FS1\\SYS\\DATA\\", std::nullopt},      // a folder, no file
        {"\\\\FS1", std::nullopt},
        {"\\\\", std::nullopt},
        {"\\FS1\\SYS\\a.txt", std::nullopt},         // one separator: not UNC
        {"C:\\a.txt", std::nullopt},
        {"/tmp/a.txt", std::nullopt},
        {"\\\\FS1\\SYS\\..\\a.txt", std::nullopt},
        {"\\\\FS1\\SYS\\DATA\\..", std::nullopt},
        {"\\\\FS1\\..\\a.txt", std::nullopt},
        {"\\\\..\\SYS\\a.txt", std::nullopt},
        {"\\\\FS1\\SYS\\.\\a.txt", std::nullopt},
        {"\\\\FS1\\SYS\\C:\\a.txt", std::nullopt},   // a drive part
        {"\\\\FS1\\SYS:DATA\\a.txt", std::nullopt},  // a volume path, not a share
        {"\\\\FS1\\SYS\\a.txt:stream", std::nullopt},
        {"\\\\FS1\\SYS\\a*.txt", std::nullopt},
        {"\\\\FS1\\SYS\\a?.txt", std::nullopt},
        {"\\\\FS1\\SYS\\a\"b", std::nullopt},
        {"\\\\FS1\\SYS\\a<b>", std::nullopt},
        {"\\\\FS1\\SYS\\a|b", std::nullopt},
        {std::string("\\\\FS1\\SYS\\a\nb"), std::nullopt},
        {std::string("\\\\FS1\\SYS\\a\0b", 12), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto got = win::SplitUncPath(c.path);
        ASSERT_EQ(got.has_value(), c.parts.has_value());
        if (!got) continue;
        EXPECT_EQ(got->server, c.parts->server);
        EXPECT_EQ(got->share, c.parts->share);
        EXPECT_EQ(got->folders, c.parts->folders);
        EXPECT_EQ(got->name, c.parts->name);
    }
    EXPECT_TRUE(win::IsUncPath("\\\\x"));
    EXPECT_TRUE(win::IsUncPath("//x"));
    EXPECT_FALSE(win::IsUncPath("\\x"));
    EXPECT_FALSE(win::IsUncPath("/x"));
}

// A share SYS of FS1 in a folder of its own, with a folder beside it that the
// share must never reach. The provider leads to the share through the folders
// of the server and the share below "shares"; it leads the same way to shares
// whose folders are links out (made by the test that needs them).
class UncFiles : public ::testing::Test {
protected:
    void SetUp() override {
        root = env.root() + "/unc";
        shares = root + "/shares";
        share = shares + "/FS1/SYS";
        outside = root + "/outside";
        for (const std::string& d : {share + "/DATA/TRUX", share + "/Mixed", outside + "/sub", share + "/inner"})
            QDir().mkpath(QString::fromStdString(d));
        vtest::writeFile(outside + "/secret", "outside");
        vtest::writeFile(share + "/DATA/REPORT.TXT", "old report");
        vtest::writeFile(share + "/inner/inside.txt", "inside");
        win::SetUncProvider([this](const std::string& server, const std::string& name) -> win::ShareFolder {
            calls.push_back(server + "|" + name);
            if (server == "FS1" && name == "SYS") return {shares, {"FS1", "SYS"}};
            if (server == "FS1" && name == "LINKVOL") return {shares, {"FS1", "LINKVOL"}};
            if (server == "LINKSRV" && name == "SYS") return {shares, {"LINKSRV", "SYS"}};
            if (server == "SPLIT" && name == "SYS") return {shares, {"LINKSRV/SYS"}};
            return {};
        });
    }
    void TearDown() override { win::SetUncProvider({}); }

    // Every entry under `root`, with its content for files and its target for links.
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> out;
        QDirIterator it(QString::fromStdString(root), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo fi(it.next());
            const std::string key = fi.filePath().toStdString();
            if (fi.isSymLink())
                out[key] = "-> " + fi.symLinkTarget().toStdString();
            else if (fi.isDir())
                out[key] = "/";
            else
                out[key] = vtest::readFile(key);
        }
        return out;
    }
    static std::string readFd(int fd) {
        std::string s;
        char buf[256];
        ::lseek(fd, 0, SEEK_SET);
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
        return s;
    }
    static bool writeFd(int fd, const std::string& s) {
        return ::write(fd, s.data(), s.size()) == static_cast<ssize_t>(s.size());
    }

    vtest::TempEnv env;
    std::string root, shares, share, outside;
    Lines calls;
};

TEST_F(UncFiles, CreatesAndReplacesBelowTheShareMatchingNamesWithoutCase) {
    struct Case {
        std::string path;
        std::string onDisk; // below the share
    } cases[] = {
        {"\\\\FS1\\SYS\\DATA\\TRUX\\new.txt", "DATA/TRUX/new.txt"},
        {"\\\\FS1\\SYS\\data\\trux\\new2.txt", "DATA/TRUX/new2.txt"},
        {"//FS1/SYS/DATA//TRUX/new3.txt", "DATA/TRUX/new3.txt"},
        {"\\\\FS1\\SYS\\DATA\\report.txt", "DATA/REPORT.TXT"}, // the file there, in its own case
        {"\\\\FS1\\SYS\\MIXED\\Top.txt", "Mixed/Top.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const int fd = win::OpenFile(c.path, win::FileOpen::CreateAlways, win::FileShare::None);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ASSERT_TRUE(writeFd(fd, "written " + c.path));
        ::close(fd);
        EXPECT_EQ(vtest::readFile(share + "/" + c.onDisk), "written " + c.path);
    }
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(share + "/DATA/report.txt")));
    // Read finds it the same way.
    const int fd = win::OpenFile("\\\\FS1\\SYS\\data\\Report.Txt", win::FileOpen::Read, win::FileShare::All);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(readFd(fd), "written \\\\FS1\\SYS\\DATA\\report.txt");
    ::close(fd);
}

TEST_F(UncFiles, NoWayOutOfTheShareAndNothingWrittenAnywhere) {
    // Links inside the share: out of it, to a file outside, and one that
    // stays inside (refused too: no link is followed on a server path).
    ASSERT_EQ(::symlink((outside).c_str(), (share + "/out").c_str()), 0);
    ASSERT_EQ(::symlink("../../../outside", (share + "/DATA/rel").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/secret").c_str(), (share + "/DATA/secret").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/fresh").c_str(), (share + "/DATA/dangling").c_str()), 0);
    ASSERT_EQ(::symlink("inner", (share + "/within").c_str()), 0);
    ASSERT_EQ(::symlink("inside.txt", (share + "/inner/alias.txt").c_str()), 0);
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(share + "/DATA/folder.txt")));
    // A second name for a file outside, and a share's and a server's folder
    // that are links out of the shares.
    ASSERT_EQ(::link((outside + "/secret").c_str(), (share + "/DATA/twin").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/sub").c_str(), (shares + "/FS1/LINKVOL").c_str()), 0);
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(outside + "/srv/SYS")));
    ASSERT_EQ(::symlink((outside + "/srv").c_str(), (shares + "/LINKSRV").c_str()), 0);
    const auto before = snapshot();

    const std::string refused[] = {
        "\\\\FS1\\SYS\\..\\..\\..\\outside\\secret",
        "\\\\FS1\\SYS\\DATA\\..\\..\\..\\..\\outside\\x",
        "\\\\FS1\\SYS\\.\\DATA\\x",
        "\\\\FS1\\SYS\\out\\secret",
        "\\\\FS1\\SYS\\out\\new",
        "\\\\FS1\\SYS\\OUT\\new",
        "\\\\FS1\\SYS\\DATA\\rel\\sub\\new",
        "\\\\FS1\\SYS\\DATA\\secret",
        "\\\\FS1\\SYS\\DATA\\SECRET",
        "\\\\FS1\\SYS\\DATA\\dangling",
        "\\\\FS1\\SYS\\within\\new",
        "\\\\FS1\\SYS\\inner\\alias.txt",
        "\\\\FS1\\SYS\\DATA\\twin",
        "\\\\FS1\\SYS\\DATA\\TWIN",
        "\\\\FS1\\LINKVOL\\x",
        "\\\\LINKSRV\\SYS\\x",
        "\\\\SPLIT\\SYS\\x",
        "\\\\FS1\\SYS\\DATA\\folder.txt",
        "\\\\FS1\\SYS\\C:\\outside\\x",
        "\\\\FS1\\SYS\\DATA:x",
        "\\\\FS1\\SYS\\" + outside + "\\x", // an absolute part only adds folders that are not there
        "\\\\FS1\\SYS\\NOFOLDER\\x",
        "\\\\FS1\\SYS\\DATA\\TRUX\\NEW\\x",
        "\\\\FS1\\VOL1\\x",
        "\\\\FS2\\SYS\\x",
        "\\\\FS1\\\\x",
        "\\\\FS1\\SYS\\",
        "\\\\\\SYS\\x",
    };
    for (const std::string& path : refused) {
        SCOPED_TRACE(path);
        for (const win::FileOpen mode : {win::FileOpen::CreateAlways, win::FileOpen::Read}) {
            errno = 0;
            const int fd = win::OpenFile(path, mode, win::FileShare::None);
            EXPECT_LT(fd, 0);
            EXPECT_NE(errno, 0);
            if (fd >= 0) ::close(fd);
        }
    }
    EXPECT_EQ(snapshot(), before);
}

TEST_F(UncFiles, WithoutAProviderOrForAnUnknownShareNothingIsFound) {
    EXPECT_LT(win::OpenFile("\\\\FS1\\VOL1\\x", win::FileOpen::CreateAlways, win::FileShare::All), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(calls, Lines{"FS1|VOL1"});
    win::SetUncProvider({});
    EXPECT_LT(win::OpenFile("\\\\FS1\\SYS\\DATA\\y", win::FileOpen::CreateAlways, win::FileShare::All), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(share + "/DATA/y")));
    // An invalid path never reaches the provider.
    calls.clear();
    win::SetUncProvider([this](const std::string& s, const std::string& v) {
        calls.push_back(s + "|" + v);
        return win::ShareFolder{share, {}};
    });
    EXPECT_LT(win::OpenFile("\\\\FS1\\SYS\\..\\x", win::FileOpen::CreateAlways, win::FileShare::All), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(calls.empty());
}

TEST_F(UncFiles, WithoutSharingASecondOpenFailsAndLeavesTheFileAsItWas) {
    const std::string unc = "\\\\FS1\\SYS\\DATA\\REPORT.TXT";
    const std::string local = share + "/DATA/REPORT.TXT";
    const int first = win::OpenFile(unc, win::FileOpen::Read, win::FileShare::None);
    ASSERT_GE(first, 0);
    // Every open that asks for no sharing is refused, by either path; the
    // refused create leaves the content.
    for (const std::string& p : {unc, local}) {
        SCOPED_TRACE(p);
        for (const win::FileOpen mode : {win::FileOpen::CreateAlways, win::FileOpen::Read}) {
            EXPECT_LT(win::OpenFile(p, mode, win::FileShare::None), 0);
            EXPECT_EQ(errno, EWOULDBLOCK);
        }
    }
    EXPECT_EQ(vtest::readFile(local), "old report");
    // An open that shares is let through, and after the close so is one that does not.
    const int shared = win::OpenFile(local, win::FileOpen::Read, win::FileShare::All);
    EXPECT_GE(shared, 0);
    ::close(shared);
    ::close(first);
    const int again = win::OpenFile(unc, win::FileOpen::CreateAlways, win::FileShare::None);
    ASSERT_GE(again, 0);
    EXPECT_EQ(readFd(again), ""); // replaced: emptied once held
    ::close(again);
}

TEST(LocalFiles, OnlyRegularFilesOpenAndAFifoNeverBlocks) {
    vtest::TempEnv env;
    const std::string fifo = env.root() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const win::FileOpen mode : {win::FileOpen::Read, win::FileOpen::CreateAlways}) {
        EXPECT_LT(win::OpenFile(fifo, mode, win::FileShare::None), 0);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_LT(win::OpenFile(env.root(), mode, win::FileShare::None), 0);
        EXPECT_EQ(errno, EISDIR);
    }
    EXPECT_LT(win::OpenFile("", win::FileOpen::Read, win::FileShare::None), 0);
    EXPECT_LT(win::OpenFile(env.root() + "/missing", win::FileOpen::Read, win::FileShare::None), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(env.root() + "/missing")));
    const int fd = win::OpenFile(env.root() + "/made", win::FileOpen::CreateAlways, win::FileShare::None);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_ACCMODE, O_RDWR);
    ::close(fd);
}

} // namespace
