// The crossing between the program's 8-bit text and Qt's: any bytes come back
// as they went in, and valid UTF-8 is the text it spells.

#include "platform/win/Text.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using win::Bytes;
using win::Local;

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0xF];
        out += ' ';
    }
    return out;
}

TEST(SystemText, EverySingleByteComesBackAsItWent) {
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        const QString text = Local(one);
        ASSERT_EQ(text.size(), 1) << "byte " << b;
        EXPECT_EQ(Bytes(text), one) << "byte " << b;
        // A byte that starts no sequence of its own is a character of its own,
        // never the replacement character.
        if (b >= 0x80) {
            EXPECT_EQ(text.at(0).unicode(), win::kByteEscapeFirst + (b - 0x80)) << "byte " << b;
        }
    }
}

TEST(SystemText, AnyByteStringComesBackAsItWent) {
    std::mt19937 random(20240611);
    // Bytes near the UTF-8 lead and continuation ranges are drawn more often,
    // so that broken, overlong and escape-looking sequences turn up.
    const std::string interesting = "\x80\xBF\xC0\xC1\xC2\xDF\xE0\xED\xEE\xEF\xF0\xF4\xF5\xFF\xBE\xA0\x9F\x8F\x90";
    for (int round = 0; round < 20000; ++round) {
        std::string bytes(random() % 24, '\0');
        for (char& c : bytes)
            c = random() % 2 ? interesting[random() % interesting.size()] : static_cast<char>(random() % 256);
        const std::string back = Bytes(Local(bytes));
        ASSERT_EQ(back, bytes) << Hex(bytes) << "came back as " << Hex(back);
    }
}

struct TextCase {
    const char* name;
    std::string bytes;
    QString text;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("bytes", c.bytes)("text", c.text);
}

class SystemTextCases : public ::testing::TestWithParam<TextCase> {};

TEST_P(SystemTextCases, ReadsAsTheTextAndWritesBackTheBytes) {
    const TextCase& c = GetParam();
    EXPECT_EQ(Local(c.bytes), c.text);
    EXPECT_EQ(Bytes(Local(c.bytes)), c.bytes) << Hex(c.bytes);
}

const QString kEscE9 = QString(QChar(char16_t(win::kByteEscapeFirst + 0x69)));

INSTANTIATE_TEST_SUITE_P(
    Table, SystemTextCases,
    ::testing::Values(
        TextCase{"Ascii", "LOAD*SYS:SYSTEM\\TRUX", QStringLiteral("LOAD*SYS:SYSTEM\\TRUX")},
        TextCase{"Empty", "", QString()},
        TextCase{"NulKept", std::string("a\0b", 3), QString::fromUtf16(u"a\0b", 3)},
        TextCase{"Utf8TwoBytes", "TR\xC3\xA9X", QString::fromUtf16(u"TR\u00E9X")},
        TextCase{"Utf8ThreeBytes", "\xE2\x82\xAC", QString::fromUtf16(u"\u20AC")},
        TextCase{"Utf8FourBytes", "\xF0\x9F\x98\x80", QString::fromUtf16(u"\U0001F600")},
        TextCase{"ReplacementCharacterItself", "\xEF\xBF\xBD", QString::fromUtf16(u"\uFFFD")},
        TextCase{"CodePageByteInAWord", "LOAD*SYS:SYSTEM\\TR\xE9X", QStringLiteral("LOAD*SYS:SYSTEM\\TR") + kEscE9 + "X"},
        TextCase{"CodePageByteAtTheEnd", "TR\xE9", QStringLiteral("TR") + kEscE9},
        TextCase{"LeadWithoutItsContinuation", "\xC3(", QString(QChar(char16_t(win::kByteEscapeFirst + 0x43))) + "("},
        TextCase{"OverlongSlash", "\xC0\xAF",
                 QString(QChar(char16_t(win::kByteEscapeFirst + 0x40))) + QChar(char16_t(win::kByteEscapeFirst + 0x2F))},
        TextCase{"EncodedSurrogateHalf", "\xED\xA0\x80",
                 QString(QChar(char16_t(win::kByteEscapeFirst + 0x6D))) + QChar(char16_t(win::kByteEscapeFirst + 0x20)) +
                     QChar(char16_t(win::kByteEscapeFirst))},
        // UTF-8 that spells one of the escape code points is read byte by
        // byte, or the three bytes would come back as one.
        TextCase{"SpelledEscapeCodePoint", "\xEE\xBE\x80",
                 QString(QChar(char16_t(win::kByteEscapeFirst + 0x6E))) + QChar(char16_t(win::kByteEscapeFirst + 0x3E)) +
                     QChar(char16_t(win::kByteEscapeFirst))},
        TextCase{"BeyondTheLastCodePoint", "\xF4\x90\x80\x80",
                 QString(QChar(char16_t(win::kByteEscapeFirst + 0x74))) + QChar(char16_t(win::kByteEscapeFirst + 0x10)) +
                     QChar(char16_t(win::kByteEscapeFirst)) + QChar(char16_t(win::kByteEscapeFirst))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SystemText, TypedTextIsWrittenAsUtf8) {
    EXPECT_EQ(Bytes(QString::fromUtf16(u"caf\u00E9 \u20AC \U0001F600")), "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80");
    // Half a surrogate pair has no bytes of its own.
    EXPECT_EQ(Bytes(QString(QChar(char16_t(0xD800))) + "x"), "\xEF\xBF\xBDx");
}

} // namespace
