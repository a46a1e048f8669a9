// The registry store behind HKEY_CURRENT_USER: the calls' protocol, what
// reaches the file, and what happens when the file, its folder, or another
// process gets in the way.

#include "platform/win/WinReg.h"
#include "platform/lockfile/DataFile.h"
#include "platform/lockfile/LockFile.h"
#include "support/LockLeftovers.h"
#include "support/NotAFile.h"
#include "support/StillFileTimes.h"
#include "support/TempEnv.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace win;

namespace {

const char* const kSub = "SoftWare\\Halvorn\\Vextrell";
const std::string kFull = "HKEY_CURRENT_USER\\SoftWare\\Halvorn\\Vextrell";
const std::string kHead = "Windows Registry Editor Version 5.00\r\n\r\n";

// An open key that closes itself.
struct Key {
    HKEY h = 0;
    Key() = default;
    Key(const Key&) = delete;
    ~Key() {
        if (h) RegCloseKey(h);
    }
};

LONG create(Key& key, const char* sub = kSub, REGSAM sam = KEY_ALL_ACCESS, DWORD* disposition = nullptr) {
    DWORD d = 0;
    return RegCreateKeyExA(HKEY_CURRENT_USER, sub, 0, nullptr, REG_OPTION_NON_VOLATILE, sam, nullptr, &key.h,
                           disposition ? disposition : &d);
}

LONG open(Key& key, const char* sub = kSub, REGSAM sam = KEY_READ) {
    return RegOpenKeyExA(HKEY_CURRENT_USER, sub, 0, sam, &key.h);
}

LONG set(HKEY h, const char* name, DWORD type, const std::string& data) {
    return RegSetValueExA(h, name, 0, type, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()));
}

std::string dword(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

struct Read {
    LONG result;
    DWORD type;
    std::string data;
};

Read query(HKEY h, const char* name) {
    DWORD type = 0xDEAD;
    DWORD size = 0;
    LONG r = RegQueryValueExA(h, name, nullptr, &type, nullptr, &size);
    if (r != ERROR_SUCCESS) return {r, type, ""};
    std::string data(size, '\0');
    r = RegQueryValueExA(h, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    data.resize(size);
    return {r, type, data};
}

RegHive hiveOf(const std::string& path) {
    std::string error;
    auto hive = ParseRegFile(vtest::readFile(path), &error);
    EXPECT_TRUE(hive) << error;
    return hive ? *hive : RegHive{};
}

struct stat statOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A valid file with a little of everything that is not ours.
std::string neighboursFile() {
    return kHead +
           "[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n\"keep\"=\"me\"\r\n\r\n"
           "[HKEY_CURRENT_USER\\Other]\r\n\"n\"=dword:00000007\r\n\"bin\"=hex:01,02\r\n\r\n"
           "[HKEY_CURRENT_USER\\SoftWare\\Halvorn\\Vextrell]\r\n\"Fixed\"=\"value\"\r\n\"WindowTop\"=dword:00000001\r\n\r\n";
}

} // namespace

TEST(WinRegPath, FollowsTheEnvironmentAtEveryOpen) {
    std::string first;
    {
        vtest::TempEnv env;
        EXPECT_EQ(CurrentUserFilePath(), env.userRegPath());
        Key k;
        ASSERT_EQ(create(k), ERROR_SUCCESS);
        first = env.userRegPath();
        EXPECT_TRUE(exists(first));
    }
    vtest::TempEnv env;
    Key k;
    EXPECT_EQ(open(k), ERROR_FILE_NOT_FOUND) << "the key of the previous environment leaked into this one";
    ::unsetenv("XDG_CONFIG_HOME");
    const std::string home = std::getenv("HOME");
    EXPECT_EQ(CurrentUserFilePath(), home + "/.config/vextrell/user.reg");
}

TEST(WinRegCreate, MissingKeyIsWrittenAsAnEmptySection) {
    vtest::TempEnv env;
    Key missing;
    EXPECT_EQ(open(missing), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing.h, 0u);
    EXPECT_FALSE(exists(env.userRegPath())) << "opening without create wrote the file";

    Key k;
    DWORD disposition = 0;
    ASSERT_EQ(create(k, kSub, KEY_ALL_ACCESS, &disposition), ERROR_SUCCESS);
    EXPECT_NE(k.h, 0u);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    const std::string written = kHead + "[" + kFull + "]\r\n\r\n";
    EXPECT_EQ(vtest::readFile(env.userRegPath()), written);

    // Opening it again, in any case and with a trailing separator, finds it and writes nothing.
    const auto before = statOf(env.userRegPath());
    Key again;
    ASSERT_EQ(create(again, "software\\HALVORN\\vextrell\\", KEY_ALL_ACCESS, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(statOf(env.userRegPath()).st_ino, before.st_ino);
    EXPECT_EQ(vtest::readFile(env.userRegPath()), written);
    // Its parents exist without sections of their own.
    Key parent;
    EXPECT_EQ(open(parent, "SOFTWARE"), ERROR_SUCCESS);
}

TEST(WinRegCreate, KeyPathsAndNamesThatCannotBeStoredAreRefused) {
    vtest::TempEnv env;
    struct Case {
        const char* sub;
        LONG expected;
    } cases[] = {{"\\SoftWare", ERROR_BAD_PATHNAME}, {"SoftWare\\\\Halvorn", ERROR_BAD_PATHNAME},
                 {"SoftWare\\\\", ERROR_BAD_PATHNAME}, {"Soft\nWare", ERROR_INVALID_PARAMETER},
                 {"Soft\rWare", ERROR_INVALID_PARAMETER}};
    for (const auto& c : cases) {
        Key k;
        EXPECT_EQ(create(k, c.sub), c.expected) << c.sub;
        EXPECT_EQ(k.h, 0u);
    }
    EXPECT_FALSE(exists(env.userRegPath()));
    Key k;
    ASSERT_EQ(create(k), ERROR_SUCCESS);
    EXPECT_EQ(set(k.h, "two\nlines", REG_SZ, "x"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(hiveOf(env.userRegPath()).FindKey(kFull)->values.size(), 0u);
}

TEST(WinRegQuery, FollowsTheSizeInSizeOutProtocol) {
    vtest::TempEnv env;
    Key k;
    ASSERT_EQ(create(k), ERROR_SUCCESS);
    ASSERT_EQ(set(k.h, "Name", REG_SZ, std::string("hello\0", 6)), ERROR_SUCCESS);

    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExA(k.h, "name", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 6u);

    BYTE small[3] = {'x', 'x', 'x'};
    size = sizeof small;
    type = 0;
    EXPECT_EQ(RegQueryValueExA(k.h, "Name", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(small), 3), "xxx") << "a short buffer was written to";

    BYTE big[10] = {};
    size = sizeof big;
    EXPECT_EQ(RegQueryValueExA(k.h, "Name", nullptr, nullptr, big, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(big), 6), std::string("hello\0", 6));

    EXPECT_EQ(RegQueryValueExA(k.h, "Name", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(k.h, "Name", nullptr, nullptr, big, nullptr), ERROR_INVALID_PARAMETER);
    DWORD reserved = 0;
    EXPECT_EQ(RegQueryValueExA(k.h, "Name", &reserved, nullptr, nullptr, &size), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(query(k.h, "Missing").result, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(query(k.h, nullptr).result, ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(set(k.h, nullptr, REG_SZ, std::string("d\0", 2)), ERROR_SUCCESS);
    EXPECT_EQ(query(k.h, "").data, std::string("d\0", 2));
    EXPECT_EQ(query(0x1234, "Name").result, ERROR_INVALID_HANDLE);

    const HKEY closed = k.h;
    EXPECT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
    k.h = 0;
    EXPECT_EQ(query(closed, "Name").result, ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(closed), ERROR_INVALID_HANDLE);
}

TEST(WinRegAccess, HandlesOnlyDoWhatTheyWereOpenedFor) {
    vtest::TempEnv env;
    {
        Key k;
        ASSERT_EQ(create(k), ERROR_SUCCESS);
        ASSERT_EQ(set(k.h, "v", REG_DWORD, dword(1)), ERROR_SUCCESS);
    }
    const std::string before = vtest::readFile(env.userRegPath());
    Key reader;
    ASSERT_EQ(open(reader, kSub, KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(query(reader.h, "v").data, dword(1));
    EXPECT_EQ(set(reader.h, "v", REG_DWORD, dword(2)), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueA(reader.h, "v"), ERROR_ACCESS_DENIED);
    Key sub;
    EXPECT_EQ(RegCreateKeyExA(reader.h, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub.h, nullptr), ERROR_ACCESS_DENIED);
    Key writer;
    ASSERT_EQ(open(writer, kSub, KEY_WRITE), ERROR_SUCCESS);
    EXPECT_EQ(query(writer.h, "v").result, ERROR_ACCESS_DENIED);
    EXPECT_EQ(vtest::readFile(env.userRegPath()), before);

    // A subkey created through a handle lands below that handle's key.
    ASSERT_EQ(RegCreateKeyExA(writer.h, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub.h, nullptr), ERROR_SUCCESS);
    EXPECT_NE(hiveOf(env.userRegPath()).FindKey(kFull + "\\Sub"), nullptr);
}

// Each type goes through the file: written by the store, read by the parser,
// and a file written from outside is read by the store.
TEST(WinRegRoundTrip, EveryValueTypeThroughTheFile) {
    vtest::TempEnv env;
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    const struct {
        const char* name;
        DWORD type;
        std::string data;
    } cases[] = {
        {"WindowTop", REG_DWORD, dword(0xFFFFFF9C)},
        {"Auto Refresh", REG_DWORD, dword(1)},
        {"Home Servers", REG_SZ, std::string("FS1,\"MY SERVER\"\0", 16)},
        {"Embedded", REG_SZ, std::string("FS1\0FS2\0", 8)},
        {"Latin", REG_SZ, "\xE6\xF8\xE5\0"},
        {"Unterminated", REG_SZ, "abc"},
        {"Empty", REG_SZ, ""},
        {"Expand", REG_EXPAND_SZ, std::string("%HOME%\\x\0", 9)},
        {"Multi", REG_MULTI_SZ, std::string("a\0bc\0\0", 6)},
        {"Binary", REG_BINARY, all},
        {"Long dword", REG_DWORD, "12345678"},
        {"Qword", REG_QWORD, "\x01\x02\x03\x04\x05\x06\x07\x08"},
        {"None", REG_NONE, ""},
        {"Odd type", 0x4242, "zz"},
    };
    {
        Key k;
        ASSERT_EQ(create(k), ERROR_SUCCESS);
        for (const auto& c : cases) ASSERT_EQ(set(k.h, c.name, c.type, c.data), ERROR_SUCCESS) << c.name;
    }
    const RegHive hive = hiveOf(env.userRegPath());
    const RegKey* key = hive.FindKey(kFull);
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(key->values.size(), std::size(cases));
    for (const auto& c : cases) {
        const RegValue* v = key->FindValue(c.name);
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_EQ(v->type, c.type) << c.name;
        EXPECT_EQ(v->data, c.data) << c.name;
    }

    // The other way: the same values written from outside, under another key.
    RegHive outside;
    RegKey& other = outside.AddKey("HKEY_CURRENT_USER\\Outside");
    for (const auto& c : cases) other.SetValue(c.name, c.type, c.data);
    vtest::writeFile(env.userRegPath(), FormatRegFile(outside));
    Key k;
    ASSERT_EQ(open(k, "Outside"), ERROR_SUCCESS);
    for (const auto& c : cases) {
        const Read r = query(k.h, c.name);
        EXPECT_EQ(r.result, ERROR_SUCCESS) << c.name;
        EXPECT_EQ(r.type, c.type) << c.name;
        EXPECT_EQ(r.data, c.data) << c.name;
    }
}

TEST(WinRegWrite, KeepsEveryOtherKeyAndValue) {
    vtest::TempEnv env;
    vtest::writeFile(env.userRegPath(), neighboursFile());
    RegHive expected = hiveOf(env.userRegPath());

    Key k;
    ASSERT_EQ(create(k), ERROR_SUCCESS);
    ASSERT_EQ(set(k.h, "windowtop", REG_DWORD, dword(250)), ERROR_SUCCESS);
    ASSERT_EQ(set(k.h, "Home Servers", REG_SZ, std::string("FS1\0", 4)), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueA(k.h, "FIXED"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(k.h, "Fixed"), ERROR_FILE_NOT_FOUND);

    RegKey* mine = expected.FindKey(kFull);
    mine->SetValue("WindowTop", REG_DWORD, dword(250));
    mine->SetValue("Home Servers", REG_SZ, std::string("FS1\0", 4));
    mine->DeleteValue("Fixed");
    EXPECT_EQ(hiveOf(env.userRegPath()), expected);
    // The name keeps the spelling it was first written with.
    EXPECT_NE(vtest::readFile(env.userRegPath()).find("\"WindowTop\"=dword:000000fa"), std::string::npos);

    // A write that changes nothing leaves the file alone.
    const auto before = statOf(env.userRegPath());
    ASSERT_EQ(set(k.h, "WINDOWTOP", REG_DWORD, dword(250)), ERROR_SUCCESS);
    EXPECT_EQ(statOf(env.userRegPath()).st_ino, before.st_ino);
}

TEST(WinRegWrite, ValueOfAKeyThatOnlyExistsBelowGetsASectionSpeltAsInTheFile) {
    vtest::TempEnv env;
    vtest::writeFile(env.userRegPath(), kHead + "[" + kFull + "]\r\n\r\n");
    Key k;
    ASSERT_EQ(create(k, "SOFTWARE\\HALVORN"), ERROR_SUCCESS);
    ASSERT_EQ(set(k.h, "x", REG_DWORD, dword(1)), ERROR_SUCCESS);
    EXPECT_EQ(vtest::readFile(env.userRegPath()),
              kHead + "[" + kFull + "]\r\n\r\n[HKEY_CURRENT_USER\\SoftWare\\Halvorn]\r\n\"x\"=dword:00000001\r\n\r\n");
}

// Another process's writes are seen, and ours do not undo them.
TEST(WinRegShared, ChangesByAnotherProcessAreSeenAndKept) {
    vtest::TempEnv env;
    Key k;
    ASSERT_EQ(create(k), ERROR_SUCCESS);
    ASSERT_EQ(set(k.h, "A", REG_DWORD, dword(1)), ERROR_SUCCESS);
    ASSERT_EQ(query(k.h, "A").data, dword(1));  // this process now holds the file in memory

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HKEY h = 0;
        bool ok = RegCreateKeyExA(HKEY_CURRENT_USER, kSub, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) == ERROR_SUCCESS;
        const std::string b = dword(2);
        ok = ok && RegSetValueExA(h, "B", 0, REG_DWORD, reinterpret_cast<const BYTE*>(b.data()), 4) == ERROR_SUCCESS;
        ok = ok && RegSetValueExA(h, "A", 0, REG_DWORD, reinterpret_cast<const BYTE*>(b.data()), 4) == ERROR_SUCCESS;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(query(k.h, "B").data, dword(2));
    EXPECT_EQ(query(k.h, "A").data, dword(2));
    ASSERT_EQ(set(k.h, "C", REG_DWORD, dword(3)), ERROR_SUCCESS);
    const RegHive after = hiveOf(env.userRegPath());
    const RegKey* key = after.FindKey(kFull);
    ASSERT_NE(key, nullptr);
    ASSERT_NE(key->FindValue("B"), nullptr) << "our write clobbered the other process's value";
    EXPECT_EQ(key->FindValue("B")->data, dword(2));
    EXPECT_EQ(key->FindValue("A")->data, dword(2));
    EXPECT_EQ(key->FindValue("C")->data, dword(3));
}

// An editor that rewrites the file in place, at once, with the same size: the
// inode, the size and (within one clock tick) the times stay the same. The
// file times stand still here, since the test's own file system would give
// the rewrite a later time and so tell the change by its stamp alone.
TEST(WinRegShared, SameSizeRewriteInPlaceIsSeen) {
    vtest::TempEnv env;
    const vtest::StillFileTimes sameTick;
    Key k;
    ASSERT_EQ(create(k), ERROR_SUCCESS);
    ASSERT_EQ(set(k.h, "A", REG_DWORD, dword(1)), ERROR_SUCCESS);
    ASSERT_EQ(query(k.h, "A").data, dword(1));
    std::string text = vtest::readFile(env.userRegPath());
    const auto at = text.find("dword:00000001");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 14, "dword:00000009");
    const auto before = statOf(env.userRegPath());
    vtest::writeFile(env.userRegPath(), text);
    EXPECT_EQ(statOf(env.userRegPath()).st_ino, before.st_ino);
    EXPECT_EQ(query(k.h, "A").data, dword(9));
}

TEST(WinRegShared, KeyRemovedFromTheFileMeanwhile) {
    vtest::TempEnv env;
    Key k;
    ASSERT_EQ(create(k), ERROR_SUCCESS);
    ASSERT_EQ(set(k.h, "A", REG_DWORD, dword(1)), ERROR_SUCCESS);
    const std::string without = kHead + "[HKEY_CURRENT_USER\\Other]\r\n\r\n";
    vtest::writeFile(env.userRegPath(), without);
    EXPECT_EQ(query(k.h, "A").result, ERROR_KEY_DELETED);
    EXPECT_EQ(set(k.h, "A", REG_DWORD, dword(2)), ERROR_KEY_DELETED);
    EXPECT_EQ(vtest::readFile(env.userRegPath()), without);
    // Opening it anew with create brings it back.
    Key again;
    EXPECT_EQ(create(again), ERROR_SUCCESS);
    EXPECT_EQ(set(again.h, "A", REG_DWORD, dword(2)), ERROR_SUCCESS);
}

// A file we cannot read or parse is never written, and nothing in it opens.
TEST(WinRegDamage, UnparseableFileIsLeftByteForByte) {
    const std::string cases[] = {
        "garbage\r\n",
        "REGEDIT5\r\n[HKEY_CURRENT_USER\\SoftWare\\Halvorn\\Vextrell]\r\n",
        kHead + "[" + kFull + "]\r\n\"WindowTop\"=dword:0000\r\n\"Other\"=hex:01,\\\r\n",
        kHead + "[" + kFull + "]\r\n\"Torn\"=hex(2):41,00,4",
        std::string("\xFF\xFEW\0i\0n", 7),
    };
    for (const auto& content : cases) {
        vtest::TempEnv env;
        Key before;
        ASSERT_EQ(create(before), ERROR_SUCCESS);  // opened while the file was still sound
        vtest::writeFile(env.userRegPath(), content);
        const auto stamp = statOf(env.userRegPath());

        Key k;
        EXPECT_EQ(create(k), ERROR_BADDB);
        EXPECT_EQ(k.h, 0u);
        EXPECT_EQ(create(k, "SoftWare\\New"), ERROR_BADDB);
        EXPECT_EQ(open(k), ERROR_BADDB);
        EXPECT_EQ(open(k, nullptr), ERROR_BADDB);
        EXPECT_EQ(query(HKEY_CURRENT_USER, "x").result, ERROR_BADDB);
        EXPECT_EQ(query(before.h, "WindowTop").result, ERROR_BADDB);
        EXPECT_EQ(set(before.h, "WindowTop", REG_DWORD, dword(5)), ERROR_BADDB);
        EXPECT_EQ(RegDeleteValueA(before.h, "WindowTop"), ERROR_BADDB);

        EXPECT_EQ(vtest::readFile(env.userRegPath()), content);
        const auto after = statOf(env.userRegPath());
        EXPECT_EQ(after.st_ino, stamp.st_ino);
        EXPECT_EQ(after.st_mtim.tv_nsec, stamp.st_mtim.tv_nsec);
        EXPECT_EQ(QDir(QString::fromStdString(env.configHome() + "/vextrell")).entryList(QDir::Files),
                  QStringList{"user.reg"});
    }
}

// Whatever stands at the place of the file or of its lock instead of a file
// (a FIFO, which a plain open waits on for ever; a folder; a link to a FIFO)
// fails each call as a file that cannot be read, or a write that cannot be
// made, does: at once, leaving it where it is and the settings as they were.
class WinRegNotAFile : public ::testing::TestWithParam<vtest::NotAFile> {};

TEST_P(WinRegNotAFile, FailsEachCallAtOnceAndIsLeftAlone) {
    const auto codes = [](std::initializer_list<LONG> results) {
        std::string out;
        for (LONG r : results) out += std::to_string(r) + " ";
        return out;
    };
    const struct {
        const char* place;
        bool settings; // a settings file holding the key is there
        std::function<std::string()> calls;
        std::string expected;
    } cases[] = {
        {"user.reg", false,
         [&] {
             Key created, opened;
             return codes({create(created), open(opened)});
         },
         codes({ERROR_CANTREAD, ERROR_CANTREAD})},
        {"user.reg.lock", true,
         [&] {
             Key k, added;
             const LONG opened = create(k);
             return codes({opened, set(k.h, "WindowTop", REG_DWORD, dword(9)), create(added, "SoftWare\\New")});
         },
         codes({ERROR_SUCCESS, ERROR_CANTWRITE, ERROR_CANTWRITE})},
    };
    for (const auto& c : cases) {
        vtest::TempEnv env;
        if (c.settings) vtest::writeFile(env.userRegPath(), neighboursFile());
        const std::string path = env.configHome() + "/vextrell/" + c.place;
        vtest::PutInPlace(path, GetParam());
        const vtest::ChildOutcome outcome = vtest::RunInChild(c.calls, std::chrono::seconds(10));
        EXPECT_TRUE(outcome.finished) << c.place << ": the calls did not end";
        EXPECT_EQ(outcome.output, c.expected) << c.place;
        EXPECT_TRUE(vtest::StillInPlace(path, GetParam())) << c.place;
        if (c.settings) {
            EXPECT_EQ(vtest::readFile(env.userRegPath()), neighboursFile()) << c.place;
        }
        if (GetParam() == vtest::NotAFile::Folder) {
            EXPECT_TRUE(QDir(QString::fromStdString(path)).isEmpty()) << c.place;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(WinRegDamage, WinRegNotAFile, ::testing::ValuesIn(vtest::kNotAFile),
                         [](const auto& info) { return std::string(vtest::NameOf(info.param)); });

// chmod 0444. Root passes access(2) on such a file, so the store has to read
// the mode bits itself; the test shows that it does whoever runs it.
TEST(WinRegDamage, ReadOnlyFileOpensForReadingOnly) {
    vtest::TempEnv env;
    vtest::writeFile(env.userRegPath(), neighboursFile());
    Key writer;  // opened before the file became read-only
    ASSERT_EQ(create(writer), ERROR_SUCCESS);
    ASSERT_EQ(::chmod(env.userRegPath().c_str(), 0444), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::access(env.userRegPath().c_str(), W_OK), 0) << "root is expected to pass access(2)";
    }
    const std::string content = vtest::readFile(env.userRegPath());

    Key k;
    EXPECT_EQ(create(k), ERROR_ACCESS_DENIED);
    EXPECT_EQ(open(k, kSub, KEY_ALL_ACCESS), ERROR_ACCESS_DENIED);
    EXPECT_EQ(open(k, kSub, KEY_WRITE), ERROR_ACCESS_DENIED);
    EXPECT_EQ(create(k, "SoftWare\\New", KEY_READ), ERROR_ACCESS_DENIED) << "a missing key needs a write even for reading";
    EXPECT_EQ(set(writer.h, "WindowTop", REG_DWORD, dword(5)), ERROR_ACCESS_DENIED);
    EXPECT_EQ(set(writer.h, "WindowTop", REG_DWORD, dword(1)), ERROR_ACCESS_DENIED) << "even a write of the value it holds";
    EXPECT_EQ(vtest::readFile(env.userRegPath()), content);

    Key reader;
    ASSERT_EQ(open(reader, kSub, KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(query(reader.h, "Fixed").data, std::string("value\0", 6));
    Key existing;
    EXPECT_EQ(create(existing, kSub, KEY_READ), ERROR_SUCCESS) << "an existing key opens for reading";
}

TEST(WinRegDamage, ReadOnlyFolderRefusesFullAccess) {
    vtest::TempEnv env;
    vtest::writeFile(env.userRegPath(), neighboursFile());
    const std::string dir = env.configHome() + "/vextrell";
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
    const std::string content = vtest::readFile(env.userRegPath());
    Key k;
    EXPECT_EQ(create(k), ERROR_ACCESS_DENIED);
    Key reader;
    EXPECT_EQ(open(reader, kSub, KEY_READ), ERROR_SUCCESS);
    ::chmod(dir.c_str(), 0755);
    EXPECT_EQ(vtest::readFile(env.userRegPath()), content);
}

TEST(WinRegDamage, FolderThatCannotBeCreated) {
    vtest::TempEnv env;
    const std::string notAFolder = env.root() + "/plain-file";
    vtest::writeFile(notAFolder, "not a folder");
    ::setenv("XDG_CONFIG_HOME", notAFolder.c_str(), 1);
    Key k;
    EXPECT_EQ(create(k), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(k.h, 0u);
    EXPECT_EQ(open(k), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, nullptr, 0, KEY_ALL_ACCESS, &k.h), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(vtest::readFile(notAFolder), "not a folder");
}

// A writer killed at any instant leaves the file as it was before or after
// one of its writes, never torn, and the next writer gets the lock.
TEST(WinRegCrash, KilledWriterLeavesOldOrNewFile) {
    vtest::TempEnv env;
    vtest::writeFile(env.userRegPath(), neighboursFile());

    // Each step writes Counter = i, then Blob = pattern(i), whose length varies
    // so that a torn file would show.
    auto pattern = [](std::uint32_t i) { return dword(i) + std::string(1 + i % 300, static_cast<char>(i & 0xFF)); };
    auto numberOf = [](const std::string& data) {
        std::uint32_t i = 0;
        for (int b = 3; b >= 0; --b) i = (i << 8) | static_cast<unsigned char>(data[b]);
        return i;
    };
    auto patternNumber = [&](const std::string& blob) -> std::int64_t {
        if (blob.size() < 4) return -1;
        const std::uint32_t i = numberOf(blob);
        return blob == pattern(i) ? std::int64_t(i) : -1;
    };

    // The writer reports its first finished write through a pipe; it is then
    // killed at a random moment within about the next ten writes.
    std::int64_t writeUs = 0;
    {
        Key k;
        ASSERT_EQ(create(k, "Calibration"), ERROR_SUCCESS);
        const auto t0 = std::chrono::steady_clock::now();
        for (std::uint32_t i = 0; i < 5; ++i) ASSERT_EQ(set(k.h, "x", REG_DWORD, dword(i)), ERROR_SUCCESS);
        writeUs = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count() / 5;
    }
    const RegHive original = hiveOf(env.userRegPath());
    std::mt19937 random(20261222);
    std::uniform_int_distribution<std::int64_t> delayUs(0, std::max<std::int64_t>(2000, 10 * writeUs));
    std::uint32_t last = 0;     // the counter the file held after the previous round
    std::int64_t lastBlob = 0;  // and the blob's number (0: none yet)
    for (int round = 0; round < 200; ++round) {
        const std::uint32_t start = last + 1;
        int started[2];
        ASSERT_EQ(::pipe(started), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(started[0]);
            HKEY h = 0;
            if (RegCreateKeyExA(HKEY_CURRENT_USER, kSub, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) != ERROR_SUCCESS)
                ::_exit(2);
            for (std::uint32_t i = start;; ++i) {
                const std::string c = dword(i);
                const std::string b = pattern(i);
                if (RegSetValueExA(h, "Counter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(c.data()), 4) != ERROR_SUCCESS)
                    ::_exit(3);
                if (i == start && ::write(started[1], "!", 1) != 1) ::_exit(4);
                if (RegSetValueExA(h, "Blob", 0, REG_BINARY, reinterpret_cast<const BYTE*>(b.data()),
                                   static_cast<DWORD>(b.size())) != ERROR_SUCCESS)
                    ::_exit(3);
            }
        }
        ::close(started[1]);
        pollfd wait{started[0], POLLIN, 0};
        const bool wrote = ::poll(&wait, 1, 20000) == 1 && [&] { char c; return ::read(started[0], &c, 1) == 1; }();
        ::close(started[0]);
        if (wrote) std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(wrote) << "round " << round << ": the writer did not get its first write done, status " << status;
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the writer stopped by itself, status " << status;

        std::string error;
        const auto hive = ParseRegFile(vtest::readFile(env.userRegPath()), &error);
        ASSERT_TRUE(hive) << "round " << round << ": torn file: " << error;
        // Everything else is as it was.
        for (const auto& key : original.keys) {
            const RegKey* kept = hive->FindKey(key.path);
            ASSERT_NE(kept, nullptr) << "round " << round << ": " << key.path;
            for (const auto& v : key.values) {
                ASSERT_NE(kept->FindValue(v.name), nullptr) << "round " << round << ": " << v.name;
                ASSERT_EQ(*kept->FindValue(v.name), v) << "round " << round;
            }
        }
        const RegKey* ours = hive->FindKey(kFull);
        ASSERT_NE(ours, nullptr);
        const RegValue* counter = ours->FindValue("Counter");
        const RegValue* blob = ours->FindValue("Blob");
        const std::int64_t now = !counter ? 0 : counter->data.size() == 4 ? std::int64_t(numberOf(counter->data)) : -1;
        const std::int64_t blobNow = blob ? patternNumber(blob->data) : 0;
        ASSERT_GE(now, 0) << "round " << round << ": counter is not one we wrote";
        ASSERT_GE(blobNow, 0) << "round " << round << ": blob is not one we wrote";
        // The newest complete write of this round: its counter, and the blob
        // of the same step or, when the kill came between the two, the one before.
        ASSERT_GE(now, start) << "round " << round << ": counter " << now << " after " << last;
        const std::int64_t before = now == start ? lastBlob : now - 1;
        ASSERT_TRUE(blobNow == now || blobNow == before)
            << "round " << round << ": blob " << blobNow << " with counter " << now;
        last = static_cast<std::uint32_t>(now);
        lastBlob = blobNow;
    }
    // Besides the file, a dead writer may leave its lock file and, killed
    // between writing its new file and renaming it, that new file: whole,
    // never torn. The next write takes the lock over and sweeps the new files
    // away, so nothing is left but the file.
    const QDir dir(QString::fromStdString(env.configHome() + "/vextrell"));
    const auto everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QString& name : dir.entryList(everything)) {
        if (name == "user.reg" || name == "user.reg.lock") continue;
        ASSERT_TRUE(name.startsWith(".user.reg.vxtmp-")) << name.toStdString();
        EXPECT_TRUE(ParseRegFile(vtest::readFile(dir.filePath(name).toStdString()))) << name.toStdString();
    }
    Key k;
    ASSERT_EQ(create(k), ERROR_SUCCESS);
    EXPECT_EQ(set(k.h, "After", REG_DWORD, dword(1)), ERROR_SUCCESS);
    EXPECT_EQ(dir.entryList(everything), QStringList{"user.reg"});
}

// The ID of a process that has ended.
pid_t endedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// A writer killed between writing its new file and renaming it leaves that
// file behind. Those of writers that have ended, and those older than any
// write takes, go when the store is next opened and at each write; a live
// writer's own, and a user's files however alike their names, stay.
TEST(WinRegLeftovers, NewFilesOfEndedWritersGoAtTheNextOpenAndWrite) {
    vtest::TempEnv env;
    vtest::writeFile(env.userRegPath(), neighboursFile());
    const std::string dir = env.configHome() + "/vextrell/";
    const std::string ended = std::to_string(endedProcess());
    const std::string alive = std::to_string(::getpid());
    struct Left {
        std::string name;
        bool old;    // last changed long before any write could take
        bool folder;
        bool gone;
    };
    const Left left[] = {
        {".user.reg.vxtmp-" + ended + "-k3v9x0qa", false, false, true},
        {".user.reg.vxtmp-" + alive + "-k3v9x0qa", false, false, false},
        {".user.reg.vxtmp-" + alive + "-m2p8d7zz", true, false, true},
        {".notes.txt.vxtmp-" + ended + "-k3v9x0qa", false, false, true},
        // Alike, but not ours.
        {"user.reg.bak", true, false, false},
        {"user.reg.k3v9x0", true, false, false},
        {"user.reg.vxtmp-" + ended + "-k3v9x0qa", true, false, false},
        {".user.reg.vxtmp-" + ended + "-k3v9x0q", true, false, false},
        {".user.reg.vxtmp-" + ended + "-k3v9x0qa~", true, false, false},
        {".user.reg.vxtmp-" + ended + "-K3V9X0QA", true, false, false},
        {".user.reg.vxtmp-0" + ended + "-k3v9x0qa", true, false, false},
        {".user.reg.vxtmp--k3v9x0qa", true, false, false},
        {".user.reg.vxtmp-" + ended + "-f0lder00", true, true, false},
    };
    const auto leave = [&](const Left& l) {
        const std::string path = dir + l.name;
        if (l.folder)
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path)));
        else
            vtest::writeFile(path, "left behind");
        if (l.old) {
            const auto longAgo = std::chrono::system_clock::now() - 2 * lockfile::kTemporaryLifetime;
            const timespec when{std::chrono::system_clock::to_time_t(longAgo), 0};
            const timespec times[2] = {when, when};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << l.name;
        }
    };
    for (const Left& l : left) leave(l);
    Key k;
    ASSERT_EQ(open(k, kSub, KEY_ALL_ACCESS), ERROR_SUCCESS);
    for (const Left& l : left) EXPECT_EQ(exists(dir + l.name), !l.gone) << "at the open: " << l.name;

    // Left while the store stood open: the next write takes it.
    leave(left[0]);
    EXPECT_EQ(set(k.h, "WindowTop", REG_DWORD, dword(9)), ERROR_SUCCESS);
    EXPECT_FALSE(exists(dir + left[0].name)) << "at the write";
    EXPECT_EQ(query(k.h, "WindowTop").data, dword(9));
}

// A writer that died leaves its lock behind; the next write takes it over.
class WinRegDeadLock : public ::testing::TestWithParam<vtest::DeadLock> {};

TEST_P(WinRegDeadLock, IsTakenOverByTheNextWrite) {
    vtest::TempEnv env;
    vtest::writeFile(env.userRegPath(), neighboursFile());
    vtest::LeaveDeadLock(env.userRegPath() + ".lock", GetParam());
    Key k;
    ASSERT_EQ(create(k), ERROR_SUCCESS);
    EXPECT_EQ(set(k.h, "After", REG_DWORD, dword(1)), ERROR_SUCCESS);
    const RegHive hive = hiveOf(env.userRegPath());
    const RegKey* ours = hive.FindKey(kFull);
    ASSERT_NE(ours, nullptr);
    ASSERT_NE(ours->FindValue("After"), nullptr);
    EXPECT_EQ(ours->FindValue("After")->data, dword(1));
    EXPECT_FALSE(exists(env.userRegPath() + ".lock"));
}

INSTANTIATE_TEST_SUITE_P(WinRegLock, WinRegDeadLock,
                         ::testing::Values(vtest::DeadLock::Empty, vtest::DeadLock::Garbled, vtest::DeadLock::DeadOwner,
                                           vtest::DeadLock::ReusedPid),
                         [](const auto& info) { return std::string(vtest::NameOf(info.param)); });

// The lock is the one a QLockFile writer (an earlier build of the program)
// expects: while held it reads as ours, and even a QLockFile that takes any
// lock for stale at once neither takes nor removes it; once released it is
// gone, and theirs to take.
TEST(WinRegLock, OursIsTheLockAQLockFileWriterExpects) {
    vtest::TempEnv env;
    const std::string path = env.userRegPath() + ".lock";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(env.configHome() + "/vextrell")));
    const auto qlockfile = [&](bool impatient) {
        return vtest::RunInChild(
            [&] {
                QLockFile lock(QString::fromStdString(path));
                if (impatient) lock.setStaleLockTime(1);
                qint64 pid = 0;
                QString host, program;
                const bool named = lock.getLockInfo(&pid, &host, &program);
                const bool took = lock.tryLock(0);
                return std::to_string(named) + " " + std::to_string(pid) + " " + host.toStdString() + " " +
                       program.toStdString() + " " + std::to_string(took);
            },
            std::chrono::seconds(10));
    };
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    const std::string program = QFileInfo(QString::fromLocal8Bit(exe, static_cast<int>(n))).fileName().toStdString();
    const std::string host = QSysInfo::machineHostName().toStdString();
    {
        lockfile::WriteLock ours(path);
        ASSERT_EQ(ours.acquire(), lockfile::Outcome::Locked);
        const vtest::ChildOutcome theirs = qlockfile(true);
        EXPECT_TRUE(theirs.finished);
        EXPECT_EQ(theirs.output, "1 " + std::to_string(::getpid()) + " " + host + " " + program + " 0");
        EXPECT_EQ(vtest::readFile(path).substr(0, vtest::readFile(path).find('\n')), std::to_string(::getpid()));
    }
    EXPECT_FALSE(exists(path));
    const vtest::ChildOutcome theirs = qlockfile(false);
    EXPECT_TRUE(theirs.finished);
    EXPECT_EQ(theirs.output, "0 0   1");
}

// A lock that a live process keeps is not ours to take: each write made
// meanwhile fails, and the six writes of saving the settings give up before
// the holder lets go by itself. Once it has, writes go through again.
TEST(WinRegLock, HeldByALiveProcessFailsEachWrite) {
    vtest::TempEnv env;
    vtest::writeFile(env.userRegPath(), neighboursFile());
    Key k;
    ASSERT_EQ(create(k), ERROR_SUCCESS);
    vtest::LockHolder holder(env.userRegPath() + ".lock", 5000);
    ASSERT_TRUE(holder.holding());
    const struct {
        const char* name;
        DWORD type;
        std::string data;
    } settings[] = {{"WindowTop", REG_DWORD, dword(2)},   {"WindowLeft", REG_DWORD, dword(3)},
                    {"WindowHeight", REG_DWORD, dword(4)}, {"WindowWidth", REG_DWORD, dword(5)},
                    {"Auto Refresh", REG_DWORD, dword(1)}, {"Home Servers", REG_SZ, std::string("FS1", 4)}};
    for (const auto& v : settings) EXPECT_EQ(set(k.h, v.name, v.type, v.data), ERROR_LOCK_VIOLATION) << v.name;
    EXPECT_TRUE(holder.holding()) << "the writes waited until the holder let go, or took its lock";
    EXPECT_EQ(vtest::readFile(env.userRegPath()), neighboursFile());

    holder.release();
    EXPECT_EQ(set(k.h, "WindowTop", REG_DWORD, dword(2)), ERROR_SUCCESS);
}
