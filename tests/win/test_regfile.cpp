// The registry file's text form: what we write, byte for byte, and what we
// accept from other writers (regedit exports old and new, hand edits).

#include "platform/win/RegFile.h"
#include "support/Printers.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>

using namespace win;

namespace {

// Taking ints lets callers write values above 0x7F without a narrowing error. Each is cast to a
// char and appended singly, so a zero counts as data instead of ending the string: bytes({1, 0})
// has size 2.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

// Lowest byte first, the order in which REG_DWORD data is stored: dword(100) gives 64 00 00 00,
// which the writer must turn back into dword:00000064.
std::string dword(std::uint32_t v) { return bytes({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)}); }

// Registry text normally counts its closing zero as data, so the zero is appended as a char and
// shows up in size(). Cases about missing or doubled zeros build their strings without this
// helper.
std::string sz(std::string_view text) { return std::string(text) + '\0'; }

// UTF-16LE with a BOM, each byte of `text` one unit.
std::string utf16(std::string_view text) {
    // Each call starts with the BOM, so a caller joining two results has to cut the second one
    // with substr(2), as the utf16_name_beyond_latin1 case does.
    std::string out = "\xFF\xFE";
    for (char c : text) {
        // The low byte comes first and the high byte is zero, so \xE9 becomes U+00E9. Characters
        // above U+00FF can't be made here and have to be spliced in as raw bytes.
        out += c;
        out += '\0';
    }
    return out;
}

// The last line gets its ending too, so a closing "" in a list stands for the blank line that the
// writer puts after each key's values.
std::string crlf(std::initializer_list<std::string_view> lines) {
    std::string out;
    for (auto l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

// The same joining with a bare LF. The tables use it for input files, while the expected output
// goes through crlf.
std::string lf(std::initializer_list<std::string_view> lines) {
    std::string out;
    for (auto l : lines) {
        out += l;
        out += '\n';
    }
    return out;
}

// Renders a hive for failure messages, with data as hex numbers so that zeros and control
// characters stay visible in a diff.
std::string describe(const RegHive& hive) {
    std::ostringstream s;
    for (const auto& k : hive.keys) {
        s << "[" << k.path << "]\n";
        for (const auto& v : k.values) {
            s << "  \"" << v.name << "\" type " << v.type << " data";
            // Going through unsigned char keeps a high byte such as E9 from being sign-extended to
            // ffffffe9. The stream returns to decimal because the next value's type is printed
            // through it as well.
            for (unsigned char c : v.data) s << ' ' << std::hex << int(c) << std::dec;
            s << "\n";
        }
    }
    return s.str();
}

// The mixed case of "SoftWare" matters: the large-file test addresses this key again in capitals
// and expects this spelling to survive.
const char* const kKey = "HKEY_CURRENT_USER\\SoftWare\\Halvorn\\Vextrell";

} // namespace

// The exact bytes of a small file: every form the writer chooses between.
TEST(RegFileFormat, WritesTheExportFormatByteForByte) {
    vtest::TempEnv env;
    RegHive hive;
    RegKey& k = hive.AddKey(kKey);
    k.SetValue("WindowTop", REG_DWORD, dword(100));
    // All bits set, which would show up a signed conversion on the way to the eight hex digits.
    k.SetValue("Auto Refresh", REG_DWORD, dword(0xFFFFFFFF));
    // Quotes inside printable text are escaped with a backslash, and the closing zero isn't
    // written because the quoted form implies it.
    k.SetValue("Home Servers", REG_SZ, sz("FS1,\"MY SERVER\""));
    // The empty name is the key's default value and is written as a bare @ without quotes. The
    // single backslash in the data comes out doubled.
    k.SetValue("", REG_SZ, sz("C:\\x"));
    // Expandable text takes the hex form even when printable. Its bytes are widened to UTF-16LE,
    // so the three characters and the zero of "%A%" become eight bytes.
    k.SetValue("Path", REG_EXPAND_SZ, sz("%A%"));
    k.SetValue("Bytes", REG_BINARY, bytes({0x01, 0xAB}));
    // The explicit length is needed because the constructor would otherwise stop at the first
    // zero. The five bytes a, 0, b, 0, 0 are widened to ten in the output.
    k.SetValue("List", REG_MULTI_SZ, std::string("a\0b\0\0", 5));
    k.SetValue("Big", REG_QWORD, bytes({1, 2, 3, 4, 5, 6, 7, 8}));
    // Two bytes can't be given as dword: without inventing the other two, so the writer falls back
    // to hex with the type number, hex(4).
    k.SetValue("Short", REG_DWORD, bytes({1, 2}));
    // A control character rules out the quoted form, so this plain REG_SZ is written as hex(1).
    k.SetValue("Tab", REG_SZ, sz("a\tb"));
    // Quoted text stands for exactly one closing zero. Data with none, like this, or with two,
    // like the next value, has to be written as hex or it would read back changed.
    k.SetValue("NoZero", REG_SZ, "ab");
    k.SetValue("TwoZeros", REG_SZ, std::string("ab\0\0", 4));
    // No bytes at all, which differs from the lone zero given to the last value of this key: this
    // one is written as hex(1): with nothing after it, that one as "".
    k.SetValue("Empty", REG_SZ, "");
    k.SetValue("High", REG_SZ, sz("\xE9"));
    k.SetValue("None", REG_NONE, "");
    // The type number in the brackets is hexadecimal, so an unknown type keeps its exact value.
    k.SetValue("Odd", 0x12345678, bytes({0xFF}));
    // Names are escaped like text: each quote and each backslash gets a backslash in front, so a
    // name ending in \" can't be mistaken for the end of the quoted name.
    k.SetValue("Say \"\\hi\\\"", REG_SZ, sz(""));
    hive.AddKey("HKEY_LOCAL_MACHINE\\Other").SetValue("x", REG_SZ, sz("y"));

    EXPECT_EQ(FormatRegFile(hive), crlf({
                                       "Windows Registry Editor Version 5.00",
                                       "",
                                       "[HKEY_CURRENT_USER\\SoftWare\\Halvorn\\Vextrell]",
                                       "\"WindowTop\"=dword:00000064",
                                       "\"Auto Refresh\"=dword:ffffffff",
                                       "\"Home Servers\"=\"FS1,\\\"MY SERVER\\\"\"",
                                       "@=\"C:\\\\x\"",
                                       "\"Path\"=hex(2):25,00,41,00,25,00,00,00",
                                       "\"Bytes\"=hex:01,ab",
                                       "\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00",
                                       "\"Big\"=hex(b):01,02,03,04,05,06,07,08",
                                       "\"Short\"=hex(4):01,02",
                                       "\"Tab\"=hex(1):61,00,09,00,62,00,00,00",
                                       "\"NoZero\"=hex(1):61,00,62,00",
                                       "\"TwoZeros\"=hex(1):61,00,62,00,00,00,00,00",
                                       "\"Empty\"=hex(1):",
                                       "\"High\"=hex(1):e9,00,00,00",
                                       "\"None\"=hex(0):",
                                       "\"Odd\"=hex(12345678):ff",
                                       "\"Say \\\"\\\\hi\\\\\\\"\"=\"\"",
                                       "",
                                       "[HKEY_LOCAL_MACHINE\\Other]",
                                       "\"x\"=\"y\"",
                                       "",
                                   }));
}

TEST(RegFileFormat, WrapsLongHexDataLikeRegedit) {
    vtest::TempEnv env;
    RegHive hive;
    std::string blob;
    // The name and "=hex:" take 11 columns. With 22 bytes at three columns each and the backslash,
    // the first line is 78 wide, and a 23rd byte would make it 81. The other eight bytes go to the
    // second line.
    for (int i = 0; i < 30; ++i) blob += static_cast<char>(i);
    hive.AddKey("HKEY_CURRENT_USER\\A").SetValue("Blob", REG_BINARY, blob);
    EXPECT_EQ(FormatRegFile(hive),
              crlf({"Windows Registry Editor Version 5.00", "", "[HKEY_CURRENT_USER\\A]",
                    "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\",
                    "  16,17,18,19,1a,1b,1c,1d", ""}));

    // A long value: no line past 80 columns, every continuation starts with two
    // blanks, and the bytes come back.
    std::string big;
    // Since 7 is odd, i * 7 runs through all 256 byte values before it repeats, so zeros and high
    // bytes fall at many positions in the wrapped lines.
    for (int i = 0; i < 1000; ++i) big += static_cast<char>(i * 7);
    RegHive large;
    // Expandable text is widened on writing, so these 1000 bytes become 2000 in the file. The
    // 47-character name leaves room for only seven of them on the first line.
    large.AddKey("HKEY_CURRENT_USER\\A").SetValue("A rather long value name to push the first line", REG_EXPAND_SZ, big);
    const std::string text = FormatRegFile(large);
    std::istringstream in(text);
    std::string line;
    int continuations = 0;
    bool previousContinues = false;
    while (std::getline(in, line)) {
        // getline cuts at the LF and leaves the CR, so even a blank line arrives as one character.
        // An empty string means that the CR was missing.
        ASSERT_FALSE(line.empty()) << "LF without CR";
        ASSERT_EQ(line.back(), '\r');
        // Without the CR, the width check below counts only visible columns.
        line.pop_back();
        EXPECT_LE(line.size(), 80u) << line;
        if (previousContinues) {
            EXPECT_EQ(line.substr(0, 2), "  ");
            ++continuations;
        }
        // With the CR gone a blank line is empty, and back() on an empty string is undefined, so
        // emptiness is tested first.
        previousContinues = !line.empty() && line.back() == '\\';
        if (previousContinues) {
            EXPECT_EQ(line.substr(line.size() - 2), ",\\");
        }
    }
    // The first line holds 7 of the 2000 bytes, and the other 1993 at 25 a line need 80 lines, the
    // last one partly filled. The formula gives the same: 6000 / 75 = 80.
    EXPECT_EQ(continuations, 2000 * 3 / 75);  // 25 bytes per continuation line
    EXPECT_EQ(ParseRegFile(text), large);
}

struct ParseCase {
    // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores. It also has to be unique within its table.
    const char* name;
    std::string file;
    // The expected hive, as the writer would write it.
    std::string expected;
};

// GoogleTest finds this overload through the type's namespace when it prints a parameter. It would
// otherwise fall back to a raw dump of the object's bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("file", c.file)("expected", c.expected);
}

class RegFileParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(RegFileParse, ReadsAsExpected) {
    vtest::TempEnv env;
    const auto& c = GetParam();
    std::string error;
    // The input and the expected text both go through the parser and are compared as hives first,
    // so a mismatch shows up key by key. Formatting the result then checks the spelling, which the
    // expected text must match to the byte.
    const auto hive = ParseRegFile(c.file, &error);
    ASSERT_TRUE(hive) << error;
    // The expected text is itself parsed, so each table entry has to be a valid file as well as
    // the writer's exact output.
    const auto expected = ParseRegFile(c.expected, &error);
    ASSERT_TRUE(expected) << error;
    EXPECT_EQ(*hive, *expected) << "got:\n" << describe(*hive) << "want:\n" << describe(*expected);
    // What we write from it is the expected text exactly.
    EXPECT_EQ(FormatRegFile(*hive), c.expected);
}

// A std::string, not a char array, so that the tables can append to it with +.
const std::string kHead = "Windows Registry Editor Version 5.00";

// The header decides how hex text is read. After REGEDIT4, hex(2):25,58,25,00 is four 8-bit
// characters; under version 5 the same text takes eight bytes. The writer uses version 5 for both.
// Deleting "a" also removes A\B, but AB stays because paths are compared component by component. A
// key or value set again keeps its place and first spelling, while one deleted and recreated takes
// the new spelling.
INSTANTIATE_TEST_SUITE_P(
    Formats, RegFileParse,
    ::testing::Values(
        ParseCase{"empty_file_is_empty_hive", "", crlf({kHead, ""})},
        ParseCase{"regedit4_hex2_is_8bit", lf({"REGEDIT4", "", "[HKEY_CURRENT_USER\\A]", "\"e\"=hex(2):25,58,25,00"}),
                  crlf({kHead, "", "[HKEY_CURRENT_USER\\A]", "\"e\"=hex(2):25,00,58,00,25,00,00,00", ""})},
        ParseCase{"regedit4_hex7_and_quoted_high_byte",
                  lf({"REGEDIT4", "[HKEY_CURRENT_USER\\A]", "\"m\"=hex(7):61,00,62,00,00", "\"q\"=\"\xE9\""}),
                  crlf({kHead, "", "[HKEY_CURRENT_USER\\A]", "\"m\"=hex(7):61,00,00,00,62,00,00,00,00,00",
                        "\"q\"=hex(1):e9,00,00,00", ""})},
        ParseCase{"v5_hex2_is_utf16", lf({kHead, "[HKEY_CURRENT_USER\\A]", "\"e\"=hex(2):25,00,58,00,25,00,00,00"}),
                  crlf({kHead, "", "[HKEY_CURRENT_USER\\A]", "\"e\"=hex(2):25,00,58,00,25,00,00,00", ""})},
        ParseCase{"utf16le_bom_file",
                  utf16("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"n\"=\"\xE9t\xE9\"\r\n"
                        "\"d\"=dword:0000002a\r\n"),
                  crlf({kHead, "", "[HKEY_CURRENT_USER\\A]", "\"n\"=hex(1):e9,00,74,00,e9,00,00,00",
                        "\"d\"=dword:0000002a", ""})},
        ParseCase{"utf8_bom_file", "\xEF\xBB\xBF" + lf({kHead, "[HKEY_CURRENT_USER\\\xC3\xA9]", "\"n\"=\"\xC3\xA9\""}),
                  crlf({kHead, "", "[HKEY_CURRENT_USER\\\xE9]", "\"n\"=hex(1):e9,00,00,00", ""})},
        ParseCase{"crlf_and_lf_and_blanks",
                  kHead + "\n\r\n[HKEY_CURRENT_USER\\A]\r\n  \"x\" = \"y\"  \n\t\n\"z\"=dword:1\r\n",
                  crlf({kHead, "", "[HKEY_CURRENT_USER\\A]", "\"x\"=\"y\"", "\"z\"=dword:00000001", ""})},
        ParseCase{"comments", lf({kHead, "; before", "[HKEY_CURRENT_USER\\A]", "  ; indented", "\"x\"=\"y\"", ";[HKEY_CURRENT_USER\\B]"}),
                  crlf({kHead, "", "[HKEY_CURRENT_USER\\A]", "\"x\"=\"y\"", ""})},
        ParseCase{"continuations", lf({kHead, "[HKEY_CURRENT_USER\\A]", "\"b\"=hex:01,02,\\", "  03,\\", "\t04", "\"c\"=hex:\\", "  ff"}),
                  crlf({kHead, "", "[HKEY_CURRENT_USER\\A]", "\"b\"=hex:01,02,03,04", "\"c\"=hex:ff", ""})},
        ParseCase{"key_deletion_takes_subkeys_not_siblings",
                  lf({kHead, "[HKEY_CURRENT_USER\\A]", "\"x\"=\"1\"", "[HKEY_CURRENT_USER\\A\\B]", "[HKEY_CURRENT_USER\\AB]",
                      "[-hkey_current_user\\a]", "[HKEY_CURRENT_USER\\C]"}),
                  crlf({kHead, "", "[HKEY_CURRENT_USER\\AB]", "", "[HKEY_CURRENT_USER\\C]", ""})},
        ParseCase{"key_recreated_after_deletion",
                  lf({kHead, "[HKEY_CURRENT_USER\\A]", "\"x\"=\"1\"", "[-HKEY_CURRENT_USER\\A]", "[HKEY_CURRENT_USER\\a]", "\"y\"=\"2\""}),
                  crlf({kHead, "", "[HKEY_CURRENT_USER\\a]", "\"y\"=\"2\"", ""})},
        ParseCase{"value_deletion", lf({kHead, "[HKEY_CURRENT_USER\\A]", "\"x\"=\"1\"", "\"y\"=\"2\"", "\"X\"=-", "\"never\"=-", "@=\"d\"", "@=-"}),
                  crlf({kHead, "", "[HKEY_CURRENT_USER\\A]", "\"y\"=\"2\"", ""})},
        ParseCase{"names_merge_ignoring_case_keeping_first_spelling",
                  lf({kHead, "[HKEY_CURRENT_USER\\SoftWare]", "\"WindowTop\"=dword:1", "[hkey_current_user\\SOFTWARE]",
                      "\"windowtop\"=dword:2", "\"Other\"=dword:3"}),
                  crlf({kHead, "", "[HKEY_CURRENT_USER\\SoftWare]", "\"WindowTop\"=dword:00000002", "\"Other\"=dword:00000003", ""})},
        ParseCase{"dword_digits_and_case", lf({kHead, "[HKEY_CURRENT_USER\\A]", "\"a\"=dword:2A", "\"b\"=DWORD:FFFFFFFF", "\"c\"=HEX(B):1,2,3,4,5,6,7,8"}),
                  crlf({kHead, "", "[HKEY_CURRENT_USER\\A]", "\"a\"=dword:0000002a", "\"b\"=dword:ffffffff",
                        "\"c\"=hex(b):01,02,03,04,05,06,07,08", ""})},
        ParseCase{"hex4_of_four_bytes_is_a_dword", lf({kHead, "[HKEY_CURRENT_USER\\A]", "\"a\"=hex(4):2a,00,00,00", "\"b\"=hex(3):01"}),
                  crlf({kHead, "", "[HKEY_CURRENT_USER\\A]", "\"a\"=dword:0000002a", "\"b\"=hex:01", ""})},
        ParseCase{"escapes_and_default_value",
                  lf({kHead, "[HKEY_CURRENT_USER\\A]", "\"a\\\\\\\"b\"=\"c:\\\\dir\\\\\"", "\"lone\"=\"a\\b\"", "\"\"=\"empty name\""}),
                  crlf({kHead, "", "[HKEY_CURRENT_USER\\A]", "\"a\\\\\\\"b\"=\"c:\\\\dir\\\\\"", "\"lone\"=\"a\\\\b\"",
                        "@=\"empty name\"", ""})},
        ParseCase{"other_roots_kept", lf({kHead, "[HKEY_LOCAL_MACHINE\\Soft]", "\"v\"=hex(2):41,00,00,00", "[HKEY_CURRENT_USER\\A]"}),
                  crlf({kHead, "", "[HKEY_LOCAL_MACHINE\\Soft]", "\"v\"=hex(2):41,00,00,00", "", "[HKEY_CURRENT_USER\\A]", ""})}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
    const char* name;
    std::string file;
};

// Has to stay in the same namespace as BadCase for GoogleTest to find it.
void PrintTo(const BadCase& c, std::ostream* os) { vtest::PrintFields(os)("name", c.name)("file", c.file); }

class RegFileReject : public ::testing::TestWithParam<BadCase> {};

TEST_P(RegFileReject, IsNotARegistryFile) {
    vtest::TempEnv env;
    std::string error;
    // One damaged line fails the whole file: no hive comes back, even where earlier lines were
    // good.
    EXPECT_FALSE(ParseRegFile(GetParam().file, &error));
    // The caller must also be told why, so a failure that leaves the message empty counts as an
    // error here.
    EXPECT_FALSE(error.empty());
}

// Text is held as single bytes, so a character above U+00FF is refused, not replaced. AC 20 is
// U+20AC in little-endian order, and E2 82 AC is the same character in UTF-8. E0 81 81 spells "A"
// in three bytes where one is enough, which UTF-8 forbids. A file holding only a BOM is refused
// although a file of no bytes is an empty hive, and nine digits after dword: are refused because
// they don't fit 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Damage, RegFileReject,
    ::testing::Values(BadCase{"no_header", lf({"[HKEY_CURRENT_USER\\A]"})},
                      BadCase{"wrong_header", lf({"Windows Registry Editor Version 6.00", "[HKEY_CURRENT_USER\\A]"})},
                      BadCase{"header_not_first", lf({"", kHead})},
                      BadCase{"bom_only", "\xFF\xFE"},
                      BadCase{"utf16_odd_length", utf16(kHead + "\r\n") + "x"},
                      BadCase{"value_before_section", lf({kHead, "\"x\"=\"y\""})},
                      BadCase{"value_after_deletion", lf({kHead, "[-HKEY_CURRENT_USER\\A]", "\"x\"=\"y\""})},
                      BadCase{"unknown_line", lf({kHead, "[HKEY_CURRENT_USER\\A]", "x=y"})},
                      BadCase{"unterminated_name", lf({kHead, "[HKEY_CURRENT_USER\\A]", "\"x=\"y\""})},
                      BadCase{"unterminated_text", lf({kHead, "[HKEY_CURRENT_USER\\A]", "\"x\"=\"y\\\""})},
                      BadCase{"text_then_garbage", lf({kHead, "[HKEY_CURRENT_USER\\A]", "\"x\"=\"y\" z"})},
                      BadCase{"no_equals", lf({kHead, "[HKEY_CURRENT_USER\\A]", "\"x\" \"y\""})},
                      BadCase{"unknown_data", lf({kHead, "[HKEY_CURRENT_USER\\A]", "\"x\"=qword:1"})},
                      BadCase{"dword_too_long", lf({kHead, "[HKEY_CURRENT_USER\\A]", "\"x\"=dword:100000000"})},
                      BadCase{"dword_not_hex", lf({kHead, "[HKEY_CURRENT_USER\\A]", "\"x\"=dword:1g"})},
                      BadCase{"dword_empty", lf({kHead, "[HKEY_CURRENT_USER\\A]", "\"x\"=dword:"})},
                      BadCase{"hex_byte_too_long", lf({kHead, "[HKEY_CURRENT_USER\\A]", "\"x\"=hex:100"})},
                      BadCase{"hex_not_hex", lf({kHead, "[HKEY_CURRENT_USER\\A]", "\"x\"=hex:0x"})},
                      BadCase{"hex_trailing_comma", lf({kHead, "[HKEY_CURRENT_USER\\A]", "\"x\"=hex:01,"})},
                      BadCase{"hex_type_unclosed", lf({kHead, "[HKEY_CURRENT_USER\\A]", "\"x\"=hex(2:01"})},
                      BadCase{"hex_type_too_long", lf({kHead, "[HKEY_CURRENT_USER\\A]", "\"x\"=hex(100000000):01"})},
                      BadCase{"continuation_at_end", lf({kHead, "[HKEY_CURRENT_USER\\A]", "\"x\"=hex:01,\\"})},
                      BadCase{"continued_into_a_section", lf({kHead, "[HKEY_CURRENT_USER\\A]", "\"x\"=hex:01,\\", "[HKEY_CURRENT_USER\\B]"})},
                      BadCase{"v5_text_odd_utf16", lf({kHead, "[HKEY_CURRENT_USER\\A]", "\"x\"=hex(2):41,00,42"})},
                      BadCase{"v5_text_beyond_latin1", lf({kHead, "[HKEY_CURRENT_USER\\A]", "\"x\"=hex(1):41,01,00,00"})},
                      BadCase{"utf16_name_beyond_latin1",
                              utf16(kHead + "\r\n[HKEY_CURRENT_USER\\A]\r\n\"") + bytes({0xAC, 0x20}) + utf16("\"=\"x\"\r\n").substr(2)},
                      BadCase{"utf8_text_beyond_latin1", "\xEF\xBB\xBF" + lf({kHead, "[HKEY_CURRENT_USER\\A]", "\"x\"=\"\xE2\x82\xAC\""})},
                      BadCase{"utf8_invalid_in_key", "\xEF\xBB\xBF" + lf({kHead, "[HKEY_CURRENT_USER\\\xC3]"})},
                      BadCase{"utf8_overlong_a", "\xEF\xBB\xBF" + lf({kHead, "[HKEY_CURRENT_USER\\\xE0\x81\x81]"})},
                      BadCase{"section_unclosed", lf({kHead, "[HKEY_CURRENT_USER\\A"})},
                      BadCase{"section_empty", lf({kHead, "[]"})},
                      BadCase{"empty_key_component", lf({kHead, "[HKEY_CURRENT_USER\\A\\\\B]"})},
                      BadCase{"trailing_separator", lf({kHead, "[HKEY_CURRENT_USER\\A\\]"})},
                      BadCase{"zero_byte_in_name", kHead + "\n[HKEY_CURRENT_USER\\A]\n\"a" + std::string(1, '\0') + "b\"=\"x\"\n"},
                      BadCase{"carriage_return_in_key", kHead + "\n[HKEY_CURRENT_USER\\A\rB]\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every type and awkward name survives writing and reading back unchanged.
struct RoundTrip {
    // The cases run in a loop inside one test, so the failure message needs this label to tell
    // which one broke.
    const char* label;
    std::string name;
    std::uint32_t type;
    std::string data;
};

TEST(RegFileRoundTrip, EveryValueTypeComesBackUnchanged) {
    vtest::TempEnv env;
    std::string all;
    // Holds a zero at the start and ends in FF. As REG_SZ it therefore has an embedded zero and no
    // closing one, neither of which quoted text can express.
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    // Several entries differ from a neighbour only in what the file form could blur: a name of "@"
    // against the empty default name, empty text against a lone zero, and dwords of the wrong
    // length against real ones.
    const RoundTrip cases[] = {
        {"dword", "WindowTop", REG_DWORD, dword(0x80000000)},
        {"dword of five bytes", "d5", REG_DWORD, bytes({1, 2, 3, 4, 5})},
        {"empty dword", "d0", REG_DWORD, ""},
        {"big-endian dword", "be", REG_DWORD_BIG_ENDIAN, dword(7)},
        {"qword", "q", REG_QWORD, bytes({1, 2, 3, 4, 5, 6, 7, 8})},
        {"printable text", "Home Servers", REG_SZ, sz("FS1,\"MY SERVER\",\\\\X")},
        {"every byte as text", "all", REG_SZ, all},
        {"text without zero", "nz", REG_SZ, "abc"},
        {"empty text", "e", REG_SZ, ""},
        {"expandable", "p", REG_EXPAND_SZ, sz("%SystemRoot%\\\xFF")},
        {"multi text", "m", REG_MULTI_SZ, std::string("FS1\0FS2\0\0", 9)},
        {"binary of every byte", "b", REG_BINARY, all},
        {"none", "n", REG_NONE, bytes({0})},
        {"unknown type", "u", 0xFFFFFFFF, "xyz"},
        {"default value", "", REG_SZ, sz("default")},
        {"name that looks like the default", "@", REG_SZ, sz("x")},
        {"name with quotes and backslashes", "\\\"a\\\\\"", REG_DWORD, dword(1)},
        {"name ending in backslash", "a\\", REG_SZ, sz("b\\")},
        {"name with high bytes and tabs", "\xE9\t\xFF=", REG_BINARY, bytes({1})},
    };
    for (const auto& c : cases) {
        RegHive hive;
        // The path itself ends in "]", so the section line ends in "]]". A reader that stopped at
        // the first bracket would lose a character of the key.
        hive.AddKey("HKEY_CURRENT_USER\\K \xE9]").SetValue(c.name, c.type, c.data);
        std::string error;
        const auto back = ParseRegFile(FormatRegFile(hive), &error);
        ASSERT_TRUE(back) << c.label << ": " << error;
        EXPECT_EQ(*back, hive) << c.label << "\n" << FormatRegFile(hive);
    }
}

// Keys exist implicitly above every written key, and new sections take the
// spelling the file already uses.
TEST(RegHiveModel, KeysBelowImplyTheirParentsAndKeepTheirSpelling) {
    vtest::TempEnv env;
    RegHive hive;
    // Only this full path is stored. The checks below show that its parents exist by implication,
    // without entries of their own.
    hive.AddKey("HKEY_CURRENT_USER\\SoftWare\\Halvorn\\Vextrell");
    EXPECT_TRUE(hive.KeyExists("hkey_current_user\\software"));
    EXPECT_TRUE(hive.KeyExists("HKEY_CURRENT_USER\\SOFTWARE\\HALVORN"));
    // "Soft" is the start of "SoftWare" as characters but not a whole path component, so it
    // doesn't count as a parent.
    EXPECT_FALSE(hive.KeyExists("HKEY_CURRENT_USER\\Soft"));
    EXPECT_FALSE(hive.KeyExists("HKEY_CURRENT_USER\\SoftWare\\Halvorn\\Vextrell\\Sub"));
    // FindKey returns stored keys only, so it gives null for a parent that KeyExists has just
    // confirmed. Code that needs a key to hold values has to call AddKey.
    EXPECT_EQ(hive.FindKey("HKEY_CURRENT_USER\\software"), nullptr);

    // The parents' spelling comes from the key already stored, and the last component, which is
    // new, stays as passed.
    EXPECT_EQ(hive.AddKey("hkey_current_user\\SOFTWARE\\halvorn\\New").path, "HKEY_CURRENT_USER\\SoftWare\\Halvorn\\New");
    // This path matches a stored key when case is ignored, so that key comes back and none is
    // added. The count below therefore stays at two.
    EXPECT_EQ(hive.AddKey("HKEY_CURRENT_USER\\SOFTWARE\\HALVORN\\VEXTRELL").path, "HKEY_CURRENT_USER\\SoftWare\\Halvorn\\Vextrell");
    EXPECT_EQ(hive.keys.size(), 2u);

    // Shares its first letters with the key about to be deleted but is a sibling, so it has to
    // survive.
    hive.AddKey("HKEY_CURRENT_USER\\SoftWareX");
    // The deleted path was never stored itself. Removing the two keys below it is enough for the
    // call to report success, and a second call finds nothing and returns false.
    EXPECT_TRUE(hive.DeleteKey("HKEY_CURRENT_USER\\software"));
    ASSERT_EQ(hive.keys.size(), 1u);
    EXPECT_EQ(hive.keys[0].path, "HKEY_CURRENT_USER\\SoftWareX");
    EXPECT_FALSE(hive.DeleteKey("HKEY_CURRENT_USER\\SoftWare"));
}

// ---- large files ----------------------------------------------------------------------

std::string hex8(std::uint32_t v) {
    // Eight digits and the closing zero need nine bytes. The zero padding matches the writer's own
    // form of a dword.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(v));
    return buf;
}

// A settings file grown huge, or made so: 160,000 values in one key, or one
// in each of 160,000 keys. Every tenth name is written again later, spelt in
// capitals (it keeps its place and first spelling, and takes the later data),
// every hundredth is deleted, and one deleted name comes back at the end.
// Reading it looks each name up once; one search through the names read so
// far for every line took minutes.
struct LargeCase {
    const char* name;
    // Chooses which lookup is put under load: false puts all values under kKey, true makes keys
    // Key0 to Key159999 with one value each.
    bool keyEach;
};

void PrintTo(const LargeCase& c, std::ostream* os) { vtest::PrintFields(os)("name", c.name)("keyEach", c.keyEach); }

class RegFileLarge : public ::testing::TestWithParam<LargeCase> {};

TEST_P(RegFileLarge, ReadsKeepingOrderSpellingAndTheLastWrite) {
    constexpr int kCount = 160000;
    const bool keyEach = GetParam().keyEach;
    // With a single key the index is ignored. The capitals form differs only in case, so the
    // reader has to match it to the key it already has.
    const auto keyOf = [&](int i, bool capitals) {
        if (!keyEach) return std::string(capitals ? "HKEY_CURRENT_USER\\SOFTWARE\\HALVORN\\VEXTRELL" : kKey);
        return std::string(capitals ? "HKEY_CURRENT_USER\\SOFTWARE\\HALVORN\\KEY" : "HKEY_CURRENT_USER\\SoftWare\\Halvorn\\Key") +
               std::to_string(i);
    };
    const auto nameOf = [](int i, bool capitals) { return (capitals ? "VALUE" : "Value") + std::to_string(i); };
    std::string text = kHead + "\r\n";
    std::string open;
    const auto section = [&](const std::string& key) {
        // Compares the exact spelling, so the same key in capitals gets a new section line. That
        // makes the reader resolve the key again.
        if (key == open) return;
        text += "\r\n[" + key + "]\r\n";
        open = key;
    };
    for (int i = 0; i < kCount; ++i) {
        section(keyOf(i, false));
        text += "\"" + nameOf(i, false) + "\"=dword:" + hex8(static_cast<std::uint32_t>(i)) + "\r\n";
    }
    for (int i = 0; i < kCount; i += 10) {
        // Adding 0x10000000 puts the new data far above the first pass, whose largest value is
        // 159999, so data left over from the first write can't pass for the second.
        section(keyOf(i, true));
        text += "\"" + nameOf(i, true) + "\"=dword:" + hex8(static_cast<std::uint32_t>(i) + 0x10000000u) + "\r\n";
    }
    // The indexes 5, 105, 205 and so on are never multiples of ten, so no deleted name is also one
    // that was rewritten.
    for (int i = 5; i < kCount; i += 100) {
        if (keyEach) {
            text += "\r\n[-" + keyOf(i, true) + "]\r\n";
            // After a deletion no section is open for values. Forgetting the key makes the next
            // call to section write its header again.
            open.clear();
        } else {
            section(keyOf(i, true));
            text += "\"" + nameOf(i, true) + "\"=-\r\n";
        }
    }
    section(keyOf(5, true));
    text += "\"" + nameOf(5, true) + "\"=\"back\"\r\n";

    // What the file holds, built directly.
    RegHive expected;
    // Fills the vectors directly instead of calling AddKey and SetValue, so the expectation
    // doesn't lean on the hive's own lookups. Only the last key is compared, so values have to
    // arrive grouped by key.
    const auto addValue = [&](const std::string& key, std::string name, std::uint32_t type, std::string data) {
        if (expected.keys.empty() || expected.keys.back().path != key) expected.keys.push_back({key, {}});
        expected.keys.back().values.push_back({std::move(name), type, std::move(data)});
    };
    for (int i = 0; i < kCount; ++i) {
        if (i % 100 == 5) continue;
        addValue(keyOf(i, false), nameOf(i, false), REG_DWORD,
                 dword(static_cast<std::uint32_t>(i) + (i % 10 == 0 ? 0x10000000u : 0u)));
    }
    // A key made again takes the spelling of its parents from the file and its
    // own name as written.
    const std::string backKey = keyEach ? "HKEY_CURRENT_USER\\SoftWare\\Halvorn\\KEY5" : kKey;
    // In the single-key layout the key is still there and the value joins its end. Otherwise the
    // key was deleted and has to be appended anew.
    if (keyEach) expected.keys.push_back({backKey, {}});
    // The name is in capitals because the deletion dropped the old entry and its spelling with it,
    // so the returning value is a new one in last place.
    expected.keys.back().values.push_back({nameOf(5, true), REG_SZ, sz("back")});

    // How fast such a file reads is bench_registry's to measure, not a test's:
    // under the sanitizers a guard of a few seconds failed on a sound parser.
    std::string error;
    const auto hive = ParseRegFile(text, &error);
    ASSERT_TRUE(hive) << error;
    // Comparing inside EXPECT_TRUE keeps a failure from printing two hives of 160,000 values, and
    // the key counts give a first hint instead.
    EXPECT_TRUE(*hive == expected) << hive->keys.size() << " keys read, " << expected.keys.size() << " expected";
}

INSTANTIATE_TEST_SUITE_P(Sizes, RegFileLarge,
                         ::testing::Values(LargeCase{"values_of_one_key", false}, LargeCase{"one_value_in_each_key", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Reading a file does what the hive's own edits do, line after line: random
// files of sections, deletions and values over a few names that collide
// without regard to case read as the same edits made one by one.
TEST(RegFileParseModel, ReadsAsTheSameEditsMadeOneByOne) {
    // "A" and "a" are the same key, while "Ab" only begins like them, so deletions have to respect
    // component boundaries here too.
    const std::vector<std::string> parts = {"A", "a", "B", "b", "Ab"};
    const std::vector<std::string> names = {"x", "X", "y", "", "Yy"};
    // The seed is fixed and the generator's output is set by the standard, so a failing round
    // comes back on each run.
    std::mt19937 random(15);
    const auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    for (int round = 0; round < 3000; ++round) {
        std::string text = kHead + "\n";
        RegHive model;
        std::string current;  // "" when values have no section to go to
        for (int step = 0; step < 40; ++step) {
            const unsigned what = random() % 10;
            // Two draws in ten start a section line. With no section open one is forced, because a
            // value there would make the whole file invalid.
            if (what < 2 || current.empty()) {
                std::string path = random() % 5 ? "HKEY_CURRENT_USER" : "hkey_current_user";
                for (unsigned depth = 1 + random() % 3; depth > 0; --depth) path += "\\" + pick(parts);
                if (what == 0 && random() % 2) {
                    text += "[-" + path + "]\n";
                    model.DeleteKey(path);
                    // The parser refuses a value straight after a deletion, so the model has no
                    // current key either until the next section.
                    current.clear();
                } else {
                    text += "[" + path + "]\n";
                    // Keeps the path the hive settled on, which may be spelt differently from the
                    // one just written to the file.
                    current = model.AddKey(path).path;
                }
                continue;
            }
            const std::string name = pick(names);
            const std::string quoted = name.empty() ? "@" : "\"" + name + "\"";
            // Looked up afresh for each value, so no pointer is held across the edits that add or
            // delete keys.
            RegKey* key = model.FindKey(current);
            ASSERT_NE(key, nullptr);
            if (what == 2) {
                text += quoted + "=-\n";
                // The name may not exist in this key. Deleting it then has to leave both the
                // parsed hive and the model unchanged.
                key->DeleteValue(name);
            } else {
                // Drawn once and used for both the file line and the model. A second draw would
                // give the two different data.
                const auto v = static_cast<std::uint32_t>(random());
                text += quoted + "=dword:" + hex8(v) + "\n";
                key->SetValue(name, REG_DWORD, dword(v));
            }
        }
        std::string error;
        const auto hive = ParseRegFile(text, &error);
        ASSERT_TRUE(hive) << error << "\n" << text;
        // Stops at the first differing round and prints the whole file, which at 40 steps is still
        // short enough to follow by hand.
        ASSERT_EQ(*hive, model) << text << "got:\n" << describe(*hive) << "want:\n" << describe(model);
    }
}
