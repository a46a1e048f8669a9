// The registry class as the settings code uses it: open with create, typed
// reads that fail on a missing or wrongly typed value, writes, close.

#include "platform/vcl/Registry.h"
#include "platform/win/RegFile.h"
#include "platform/win/WinReg.h"
#include "support/Printers.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <cctype>
#include <functional>

#include <sys/stat.h>

using vcl::ERegistryException;
using vcl::TRegDataType;
using vcl::TRegistry;

namespace {

// The leading backslash makes the path start at the root key, whatever key is open at the time.
// The trailing one is accepted and dropped: after OpenKey, CurrentPath gives
// "SoftWare\Halvorn\Vextrell".
const std::string kSettingsKey = "\\SoftWare\\Halvorn\\Vextrell\\";
// The section line as it must stand in the file: the root key's full name, no trailing backslash,
// CRLF. Several tests compare the whole file byte by byte, so a change of line ending or spacing
// here breaks them.
const std::string kSection = "[HKEY_CURRENT_USER\\SoftWare\\Halvorn\\Vextrell]\r\n";
const std::string kHead = "Windows Registry Editor Version 5.00\r\n\r\n";

// Stores a value of any type through the Windows call, as another program might.
void putRaw(TRegistry& reg, const std::string& name, win::DWORD type, const std::string& data) {
    // The bytes go in exactly as given, so a case can store a text without its zero byte or a
    // dword of the wrong length. ASSERT_EQ in a helper returns from the helper alone: if the store
    // fails, the calling test is marked failed but still runs on.
    ASSERT_EQ(win::RegSetValueExA(reg.CurrentKey(), name.c_str(), 0, type, reinterpret_cast<const win::BYTE*>(data.data()),
                                  static_cast<win::DWORD>(data.size())),
              win::ERROR_SUCCESS);
}

// Lays the number out lowest byte first, as a REG_DWORD is stored: 42 becomes 2A 00 00 00, and
// 0xFFFFFF9C becomes 9C FF FF FF.
std::string dword(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// Turns an expected failure into a string that can be compared. An exception of another type is
// not caught here and fails the test by itself; no exception gives a text that matches none of the
// expected messages.
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ERegistryException& e) {
        return e.what();
    }
    return "(no exception)";
}

// The file's problem that a failed read or write carries.
win::FileProblem problemOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ERegistryException& e) {
        return e.Problem();
    }
    // The function returns a value, so a fatal ASSERT cannot be used in it. The failure has to be
    // recorded here, because the empty problem returned next would pass the checks that expect an
    // empty file name.
    ADD_FAILURE() << "no ERegistryException";
    return {};
}

// True for a folder as well as for a file, so a caller that means to read the path has to rule out
// a folder itself.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

TEST(TRegistryOpen, SettingsKeyIsCreatedOnFirstRun) {
    vtest::TempEnv env;
    TRegistry reg;
    EXPECT_EQ(reg.RootKey, win::HKEY_CURRENT_USER);
    EXPECT_EQ(reg.Access, win::KEY_ALL_ACCESS);
    // Without the create flag a missing key is a plain false, not an exception, and the attempt
    // must not leave a settings file behind.
    EXPECT_FALSE(reg.OpenKey(kSettingsKey, false));
    EXPECT_FALSE(exists(env.userRegPath()));
    EXPECT_EQ(reg.CurrentKey(), 0u);

    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    EXPECT_EQ(reg.CurrentPath(), "SoftWare\\Halvorn\\Vextrell");
    // Read before CloseKey: creating the key already writes the file, and a key without values is
    // its section line followed by a blank line.
    EXPECT_EQ(vtest::readFile(env.userRegPath()), kHead + kSection + "\r\n");
    reg.CloseKey();
    EXPECT_EQ(reg.CurrentPath(), "");
    EXPECT_TRUE(reg.OpenKey(kSettingsKey, false)) << "the key did not stay";
}

TEST(TRegistryOpen, PathsAreTakenFromTheRootOrTheOpenKey) {
    vtest::TempEnv env;
    // One step on a registry object shared by the whole table. A step starts from the key the step
    // before it left open, so the order of the rows is part of the test.
    struct Step {
        std::string key;
        bool create;
        bool opens;
        std::string pathAfter;
    };
    const Step steps[] = {
        {"SoftWare", true, true, "SoftWare"},                              // relative, nothing open: from the root
        {"Halvorn\\Vextrell\\", true, true, "SoftWare\\Halvorn\\Vextrell"}, // relative to the open key
        {"Missing", false, false, "SoftWare\\Halvorn\\Vextrell"},           // failure keeps the open key
        {"\\Other", true, true, "Other"},                                   // absolute while a key is open
        {"\\", false, true, ""},                                            // the root key itself
        {"\\SOFTWARE\\halvorn", false, true, "SOFTWARE\\halvorn"},          // any case finds the key
        {"\\\\Bad", true, false, "SOFTWARE\\halvorn"},
    };
    TRegistry reg;
    for (const auto& s : steps) {
        EXPECT_EQ(reg.OpenKey(s.key, s.create), s.opens) << s.key;
        // CurrentPath repeats the spelling that was asked for, not the stored one: after the step
        // with "\SOFTWARE\halvorn" it says "SOFTWARE\halvorn", while the file still says
        // "SoftWare".
        EXPECT_EQ(reg.CurrentPath(), s.pathAfter) << s.key;
    }
    const auto hive = win::ParseRegFile(vtest::readFile(env.userRegPath()));
    ASSERT_TRUE(hive);
    // Sections appear in the order the keys were created. "SoftWare" has one because a step opened
    // it by itself; "SoftWare\Halvorn" was only passed through on the way to "Vextrell" and gets
    // none. The refused "\\Bad" leaves no trace.
    ASSERT_EQ(hive->keys.size(), 3u);
    EXPECT_EQ(hive->keys[0].path, "HKEY_CURRENT_USER\\SoftWare");
    EXPECT_EQ(hive->keys[1].path, "HKEY_CURRENT_USER\\SoftWare\\Halvorn\\Vextrell");
    EXPECT_EQ(hive->keys[2].path, "HKEY_CURRENT_USER\\Other");
}

TEST(TRegistryOpen, DestructionClosesTheKey) {
    vtest::TempEnv env;
    // Kept outside the inner scope so that the handle's number outlives the registry object that
    // opened it.
    win::HKEY handle = 0;
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
        handle = reg.CurrentKey();
        ASSERT_NE(handle, 0u);
    }
    // Closing the handle a second time is the probe: had the destructor left the key open, this
    // call would succeed.
    EXPECT_EQ(win::RegCloseKey(handle), win::ERROR_INVALID_HANDLE);
}

// The situations in which the settings key cannot be opened: every one leaves
// the file as it was, and every read afterwards fails.
TEST(TRegistryOpen, KeyThatCannotBeOpened) {
    // The arrange function runs after the environment is set up and before the registry object
    // exists, so it can change both the file and the environment variables.
    struct Case {
        const char* what;
        std::function<void(vtest::TempEnv&)> arrange;
    };
    const Case cases[] = {
        {"file that does not parse",
         [](vtest::TempEnv& env) { vtest::writeFile(env.userRegPath(), kHead + kSection + "\"WindowTop\"=dword:xyz\r\n"); }},
        {"read-only file",
         [](vtest::TempEnv& env) {
             // The contents must be written first, since the mode set next takes away the right to
             // write. The file itself is well formed, so the refusal comes from the missing write
             // access and not from parsing.
             vtest::writeFile(env.userRegPath(), kHead + kSection + "\"WindowTop\"=dword:00000001\r\n");
             ::chmod(env.userRegPath().c_str(), 0444);
         }},
        {"settings file that is a folder", [](vtest::TempEnv& env) { QDir().mkpath(QString::fromStdString(env.userRegPath())); }},
        {"config folder that is a file",
         [](vtest::TempEnv& env) {
             // The config folder's path now names an ordinary file, so no settings file can be
             // made below it.
             vtest::writeFile(env.root() + "/file", "x");
             ::setenv("XDG_CONFIG_HOME", (env.root() + "/file").c_str(), 1);
         }},
    };
    for (const auto& c : cases) {
        vtest::TempEnv env;
        c.arrange(env);
        // Asked for after arrange, because the last case moves the config folder and with it the
        // path.
        const std::string path = win::CurrentUserFilePath();
        // A folder or a missing file cannot be read back, so both give an empty text, and the
        // comparison at the end of the loop is skipped for them.
        const std::string before = exists(path) && !QFileInfo(QString::fromStdString(path)).isDir() ? vtest::readFile(path) : "";
        TRegistry reg;
        // The create flag is set, so the failure is not about a missing key. No exception comes
        // from OpenKey itself; a caller that ignores the false result meets it at the first read
        // or write.
        EXPECT_FALSE(reg.OpenKey(kSettingsKey, true)) << c.what;
        EXPECT_EQ(reg.CurrentKey(), 0u) << c.what;
        EXPECT_EQ(messageOf([&] { reg.ReadInteger("WindowTop"); }), "Failed to get data for 'WindowTop'") << c.what;
        EXPECT_EQ(messageOf([&] { reg.WriteInteger("WindowTop", 1); }), "Failed to set data for 'WindowTop'") << c.what;
        if (!before.empty()) {
            EXPECT_EQ(vtest::readFile(path), before) << c.what;
        }
    }
}

TEST(TRegistryOpen, ReadOnlyFileStillOpensForReading) {
    vtest::TempEnv env;
    vtest::writeFile(env.userRegPath(), kHead + kSection + "\"WindowTop\"=dword:0000002a\r\n");
    ::chmod(env.userRegPath().c_str(), 0444);
    TRegistry reg;
    // The access has to be chosen before OpenKey. With the default KEY_ALL_ACCESS the same kind of
    // read-only file does not open at all, as the "read-only file" case above shows.
    reg.Access = win::KEY_READ;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    // The file holds dword:0000002a, and 2 * 16 + 10 is 42.
    EXPECT_EQ(reg.ReadInteger("WindowTop"), 42);
    EXPECT_EQ(messageOf([&] { reg.WriteInteger("WindowTop", 1); }), "Failed to set data for 'WindowTop'");
}

TEST(TRegistryRead, MissingValue) {
    vtest::TempEnv env;
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    EXPECT_FALSE(reg.ValueExists("WindowTop"));
    // Minus one marks a value that is not there. A value that exists without data gives 0 instead,
    // so the two can be told apart.
    EXPECT_EQ(reg.GetDataSize("WindowTop"), -1);
    EXPECT_EQ(reg.GetDataType("WindowTop"), TRegDataType::rdUnknown);
    EXPECT_EQ(messageOf([&] { reg.ReadInteger("WindowTop"); }), "Failed to get data for 'WindowTop'");
    EXPECT_EQ(messageOf([&] { reg.ReadBool("Auto Refresh"); }), "Failed to get data for 'Auto Refresh'");
    // ReadString differs from the other two reads: a missing value is an empty string and not an
    // exception. A caller that must tell missing from empty has to ask ValueExists.
    EXPECT_EQ(reg.ReadString("Home Servers"), "");
}

// What each read makes of each kind of stored value.
struct ReadCase {
    // Also becomes the test's name once other characters are replaced, so two rows must not differ
    // in punctuation alone.
    const char* what;
    win::DWORD type;
    // The stored bytes as they are, including the closing zero byte where the case wants one.
    std::string data;
    enum Kind { Integer, Bool, String } read;
    std::string expected;  // the value read, or the exception's message
};

// GoogleTest finds this function by the argument's type and uses it to print the parameter, so a
// failing row shows its fields and not a dump of raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
    vtest::PrintFields(os)("what", c.what)("type", c.type)("data", c.data)("read", c.read)("expected", c.expected);
}

class TRegistryTypes : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TRegistryTypes, ReadsOrRefuses) {
    vtest::TempEnv env;
    const auto& c = GetParam();
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    putRaw(reg, "Value", c.type, c.data);
    // Through the file, not only this process's memory of it.
    TRegistry fresh;
    ASSERT_TRUE(fresh.OpenKey(kSettingsKey, false));
    // Takes either the value as text or the exception's message, so that one comparison serves
    // rows that read and rows that refuse.
    std::string got;
    try {
        switch (c.read) {
        case ReadCase::Integer: got = std::to_string(fresh.ReadInteger("Value")); break;
        case ReadCase::Bool: got = fresh.ReadBool("Value") ? "true" : "false"; break;
        case ReadCase::String: got = fresh.ReadString("Value"); break;
        }
    } catch (const ERegistryException& e) {
        got = e.what();
    }
    EXPECT_EQ(got, c.expected);
}

// Which message a refused integer read gives depends first on size, then on type. Data longer than
// four bytes fails as such: the 6-byte text and the 8-byte dword give kFailed. Data that fits but
// has the wrong type or too few bytes gives kInvalid: the 2-byte text, the 4-byte text, the 2-byte
// dword and the empty one.
const std::string kInvalid = "Invalid data type for 'Value'";
const std::string kFailed = "Failed to get data for 'Value'";

// Literals with zero bytes need the explicit length, or the string would stop at the first zero.
// 0xFFFFFF9C is 2^32 - 100 and so reads as -100. For ReadString the type matters only when there
// is data: a dword of four bytes is refused, while an empty dword or empty binary value reads as
// an empty string.
INSTANTIATE_TEST_SUITE_P(
    Values, TRegistryTypes,
    ::testing::Values(
        ReadCase{"dword", win::REG_DWORD, dword(42), ReadCase::Integer, "42"},
        ReadCase{"negative dword", win::REG_DWORD, dword(0xFFFFFF9C), ReadCase::Integer, "-100"},
        ReadCase{"dword as bool", win::REG_DWORD, dword(2), ReadCase::Bool, "true"},
        ReadCase{"zero as bool", win::REG_DWORD, dword(0), ReadCase::Bool, "false"},
        ReadCase{"short text as integer", win::REG_SZ, std::string("1\0", 2), ReadCase::Integer, kInvalid},
        ReadCase{"long text as integer", win::REG_SZ, std::string("12345\0", 6), ReadCase::Integer, kFailed},
        ReadCase{"four-byte text as integer", win::REG_SZ, std::string("123\0", 4), ReadCase::Integer, kInvalid},
        ReadCase{"binary as integer", win::REG_BINARY, dword(1), ReadCase::Integer, kInvalid},
        ReadCase{"eight-byte dword", win::REG_DWORD, dword(1) + dword(0), ReadCase::Integer, kFailed},
        ReadCase{"two-byte dword", win::REG_DWORD, std::string("\x01\x00", 2), ReadCase::Integer, kInvalid},
        ReadCase{"empty dword as integer", win::REG_DWORD, "", ReadCase::Integer, kInvalid},
        ReadCase{"text as bool", win::REG_SZ, std::string("1\0", 2), ReadCase::Bool, kInvalid},
        ReadCase{"text", win::REG_SZ, std::string("FS1,FS2\0", 8), ReadCase::String, "FS1,FS2"},
        ReadCase{"expandable text is not expanded", win::REG_EXPAND_SZ, std::string("%HOME%\0", 7), ReadCase::String, "%HOME%"},
        ReadCase{"text without its zero byte", win::REG_SZ, "abc", ReadCase::String, "abc"},
        ReadCase{"text ends at the first zero", win::REG_SZ, std::string("FS1\0FS2\0", 8), ReadCase::String, "FS1"},
        ReadCase{"eight-bit text", win::REG_SZ, std::string("S\xC6RVER\0", 7), ReadCase::String, "S\xC6RVER"},
        ReadCase{"dword as text", win::REG_DWORD, dword(1), ReadCase::String, kInvalid},
        ReadCase{"binary as text", win::REG_BINARY, "abc", ReadCase::String, kInvalid},
        ReadCase{"multi text as text", win::REG_MULTI_SZ, std::string("a\0\0", 3), ReadCase::String, kInvalid},
        ReadCase{"empty dword as text", win::REG_DWORD, "", ReadCase::String, ""},
        ReadCase{"empty binary as text", win::REG_BINARY, "", ReadCase::String, ""},
        ReadCase{"empty text", win::REG_SZ, "", ReadCase::String, ""}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names: "eight-byte
        // dword" becomes "eight_byte_dword".
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(TRegistryRead, DataTypeAndSize) {
    vtest::TempEnv env;
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    const struct {
        win::DWORD type;
        TRegDataType expected;
    } cases[] = {{win::REG_SZ, TRegDataType::rdString},     {win::REG_EXPAND_SZ, TRegDataType::rdExpandString},
                 {win::REG_DWORD, TRegDataType::rdInteger}, {win::REG_BINARY, TRegDataType::rdBinary},
                 {win::REG_MULTI_SZ, TRegDataType::rdUnknown}, {win::REG_QWORD, TRegDataType::rdUnknown}};
    for (const auto& c : cases) {
        // The type's number serves as the name and as the length of the data, so the rows neither
        // overwrite one another nor share a size: REG_DWORD, which is 4, is stored as "T4" with
        // four bytes. The type is reported even though the bytes are mere filler.
        const std::string name = "T" + std::to_string(c.type);
        putRaw(reg, name, c.type, std::string(c.type, 'x'));
        EXPECT_TRUE(reg.ValueExists(name));
        EXPECT_EQ(reg.GetDataType(name), c.expected) << c.type;
        EXPECT_EQ(reg.GetDataSize(name), static_cast<int>(c.type));
    }
    // A value with no data still exists, with size 0 and not the -1 of a missing one.
    putRaw(reg, "Zero", win::REG_BINARY, "");
    EXPECT_TRUE(reg.ValueExists("Zero"));
    EXPECT_EQ(reg.GetDataSize("Zero"), 0);
}

// "Auto Refresh" left as text by hand or by another program: the settings read
// stops there, so none of the stored settings is applied.
TEST(TRegistryRead, AutoRefreshWrittenAsText) {
    vtest::TempEnv env;
    {
        // Lives in its own block so that its key is closed before the second object opens the same
        // one.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
        reg.WriteInteger("WindowTop", 10);
        reg.WriteString("Auto Refresh", "1");
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    // A value of the right type beside the bad one still reads, so the failure below belongs to
    // the one value and not to the key.
    EXPECT_EQ(reg.ReadInteger("WindowTop"), 10);
    EXPECT_EQ(reg.GetDataType("Auto Refresh"), TRegDataType::rdString);
    EXPECT_EQ(messageOf([&] { reg.ReadBool("Auto Refresh"); }), "Invalid data type for 'Auto Refresh'");
    // The refused read does not disturb the value: it still reads as the text it is.
    EXPECT_EQ(reg.ReadString("Auto Refresh"), "1");
}

TEST(TRegistryWrite, StringWithEmbeddedZeroKeepsEveryByte) {
    vtest::TempEnv env;
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    reg.WriteString("Home Servers", std::string("FS1\0FS2", 7));
    // Seven characters plus the closing zero byte that WriteString adds. The size covers the whole
    // value even though ReadString, next, stops at the zero inside it.
    EXPECT_EQ(reg.GetDataSize("Home Servers"), 8);
    EXPECT_EQ(reg.ReadString("Home Servers"), "FS1");
    // The embedded zero makes the value go out as hex(1) and not as quoted text. Characters take
    // two bytes each in that form, low byte first, so the 8 stored bytes become 16: 46,00 is "F"
    // and the last 00,00 is the closing zero.
    EXPECT_EQ(vtest::readFile(env.userRegPath()),
              kHead + kSection + "\"Home Servers\"=hex(1):46,00,53,00,31,00,00,00,46,00,53,00,32,00,00,00\r\n\r\n");
}

// The settings as the program writes them at close, and reads them at start.
TEST(TRegistryWrite, SettingsRoundTripThroughTheFile) {
    vtest::TempEnv env;
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
        // Negative numbers must survive, since a window can stand partly off the screen: -20 is
        // stored as 2^32 - 20, which is ffffffec.
        reg.WriteInteger("WindowTop", -20);
        reg.WriteInteger("WindowLeft", 100);
        reg.WriteInteger("WindowHeight", 480);
        reg.WriteInteger("WindowWidth", 640);
        reg.WriteBool("Auto Refresh", true);
        reg.WriteString("Home Servers", "FS1,\"MY SERVER\"");
        reg.CloseKey();
    }
    // Values stand in the order they were first written. Numbers are eight hex digits (480 is 1e0,
    // 640 is 280), a bool is a dword of 0 or 1, and quotes inside a text get a backslash.
    EXPECT_EQ(vtest::readFile(env.userRegPath()), kHead + kSection +
                                                      "\"WindowTop\"=dword:ffffffec\r\n"
                                                      "\"WindowLeft\"=dword:00000064\r\n"
                                                      "\"WindowHeight\"=dword:000001e0\r\n"
                                                      "\"WindowWidth\"=dword:00000280\r\n"
                                                      "\"Auto Refresh\"=dword:00000001\r\n"
                                                      "\"Home Servers\"=\"FS1,\\\"MY SERVER\\\"\"\r\n"
                                                      "\r\n");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    EXPECT_EQ(reg.ReadInteger("WindowTop"), -20);
    EXPECT_EQ(reg.ReadInteger("WindowLeft"), 100);
    EXPECT_EQ(reg.ReadInteger("WindowHeight"), 480);
    EXPECT_EQ(reg.ReadInteger("WindowWidth"), 640);
    EXPECT_TRUE(reg.ReadBool("Auto Refresh"));
    EXPECT_EQ(reg.ReadString("Home Servers"), "FS1,\"MY SERVER\"");
    reg.WriteBool("Auto Refresh", false);
    // A bool has no type of its own in the registry, so it can be read back as an integer.
    EXPECT_EQ(reg.ReadInteger("Auto Refresh"), 0);
    reg.WriteString("Home Servers", "");
    // An empty string is stored as its closing zero byte alone, hence size 1.
    EXPECT_EQ(reg.GetDataSize("Home Servers"), 1);
    EXPECT_EQ(reg.ReadString("Home Servers"), "");
}

TEST(TRegistryWrite, FailedWritesThrowAndChangeNothing) {
    vtest::TempEnv env;
    // Never opened, so the write has no key to go to and must throw instead of creating one.
    TRegistry closed;
    EXPECT_EQ(messageOf([&] { closed.WriteString("Home Servers", "x"); }), "Failed to set data for 'Home Servers'");

    TRegistry reader;
    ASSERT_TRUE(reader.OpenKey(kSettingsKey, true));
    reader.WriteInteger("WindowTop", 1);
    // The access is taken up when a key is opened, so the key is closed and opened again around
    // the change to KEY_READ. The first opening needs full access to store the value that the
    // refused write must leave alone.
    reader.CloseKey();
    reader.Access = win::KEY_READ;
    ASSERT_TRUE(reader.OpenKey(kSettingsKey, true));
    EXPECT_EQ(messageOf([&] { reader.WriteInteger("WindowTop", 2); }), "Failed to set data for 'WindowTop'");
    EXPECT_EQ(reader.ReadInteger("WindowTop"), 1);

    // The file turns bad while the key is open: nothing is written over it.
    TRegistry writer;
    ASSERT_TRUE(writer.OpenKey(kSettingsKey, true));
    // The text breaks off inside a list of hex bytes, as a file cut short would.
    const std::string damaged = kHead + kSection + "\"WindowTop\"=dword:1\r\n\"Torn\"=hex:01,";
    vtest::writeFile(env.userRegPath(), damaged);
    EXPECT_EQ(messageOf([&] { writer.WriteBool("Auto Refresh", true); }), "Failed to set data for 'Auto Refresh'");
    // The read fails too, although this object opened the key while the file was good: an open key
    // does not go on answering from what it knew before the damage.
    EXPECT_EQ(messageOf([&] { writer.ReadInteger("WindowTop"); }), "Failed to get data for 'WindowTop'");
    EXPECT_EQ(vtest::readFile(env.userRegPath()), damaged);
}

// A write the file itself refuses carries the file and the reason, for the
// line that goes with the error box; a refusal that is not the file's (no
// open key, a key opened for reading, a missing value) carries none.
TEST(TRegistryWrite, AFailureBecauseOfTheFileCarriesTheFileAndTheReason) {
    vtest::TempEnv env;
    TRegistry writer;
    ASSERT_TRUE(writer.OpenKey(kSettingsKey, true));
    vtest::writeFile(env.userRegPath(), kHead + kSection + "\"WindowTop\"=dword:xyz\r\n");
    const win::FileProblem refused = problemOf([&] { writer.WriteBool("Auto Refresh", true); });
    EXPECT_EQ(refused.file, env.userRegPath());
    EXPECT_EQ(refused.reason.rfind("line 4: ", 0), 0u) << refused.reason;

    // An empty file counts as one without keys, so the reader below can open its key again. It
    // also removes WindowTop, which makes the last read fail for a missing value and not for a bad
    // file.
    vtest::writeFile(env.userRegPath(), "");
    TRegistry closed;
    EXPECT_EQ(problemOf([&] { closed.WriteInteger("WindowTop", 1); }).file, "");
    TRegistry reader;
    reader.Access = win::KEY_READ;
    ASSERT_TRUE(reader.OpenKey(kSettingsKey, true));
    EXPECT_EQ(problemOf([&] { reader.WriteInteger("WindowTop", 1); }).file, "");
    EXPECT_EQ(problemOf([&] { reader.ReadInteger("WindowTop"); }).file, "");
}
