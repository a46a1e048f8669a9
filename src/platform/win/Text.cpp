/*
 * Converts between UTF-8 bytes and UTF-16 text so that even malformed bytes survive the round
 * trip. Local decodes one sequence at a time and turns each byte it can't place into an escape
 * code point; Bytes turns these back and encodes the rest. Both must use the same escape range and
 * offset, or the bytes would not come back.
 */
#include "platform/win/Text.h"

#include <utility>

namespace win {
namespace {

constexpr char16_t kByteEscapeLast = kByteEscapeFirst + 0x7F;
constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The code point of the well-formed UTF-8 sequence that starts at `at` (a
// byte of 0x80 or above) and its length; length 0 when none starts there.
// Overlong forms, surrogate halves and values above U+10FFFF are not
// well-formed.
std::pair<char32_t, std::size_t> DecodeSequence(std::string_view b, std::size_t at) {
    const auto lead = static_cast<unsigned char>(b[at]);
    std::size_t length = 0;
    char32_t cp = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        // The narrowed second byte excludes the bad forms: below E0 A0 the value would fit two
        // bytes, from ED A0 on it is a surrogate half. Likewise F0 starts at 90 (U+10000) and F4
        // ends at 8F (U+10FFFF).
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {0, 0};
    }
    // Must precede the reads below, which would otherwise run past the end on a sequence cut
    // short.
    if (b.size() - at < length) return {0, 0};
    const auto second = static_cast<unsigned char>(b[at + 1]);
    if (second < low || second > high) return {0, 0};
    for (std::size_t i = 1; i < length; ++i) {
        const auto c = static_cast<unsigned char>(b[at + i]);
        if (!IsContinuation(c)) return {0, 0};
        // E2 82 AC goes from 0x2 to 0x82 to 0x20AC, six bits a step.
        cp = (cp << 6) | (c & 0x3F);
    }
    return {cp, length};
}

// Doesn't check for surrogate halves; Bytes joins or replaces them before calling. U+00E9 takes
// the second branch and gives C3 A9.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

QString Local(std::string_view bytes) {
    QString out;
    // Enough for any input: no sequence gives more UTF-16 units than it has bytes.
    out.reserve(static_cast<qsizetype>(bytes.size()));
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            // A run of ASCII in one go: most text is nothing else, and a log
            // line can be megabytes long.
            std::size_t end = i + 1;
            while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) < 0x80) ++end;
            out += QLatin1String(bytes.data() + i, static_cast<qsizetype>(end - i));
            i = end;
            continue;
        }
        const auto [cp, length] = DecodeSequence(bytes, i);
        if (length == 0 || (cp >= kByteEscapeFirst && cp <= kByteEscapeLast)) {
            out += QChar(static_cast<char16_t>(kByteEscapeFirst + (c - 0x80)));
            // Moves on by one byte only, so a good sequence right after a bad byte is still found:
            // E2 C3 A9 gives U+EFE2, then U+00E9.
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            out += QChar(QChar::highSurrogate(cp));
            out += QChar(QChar::lowSurrogate(cp));
        } else {
            out += QChar(static_cast<char16_t>(cp));
        }
        i += length;
    }
    return out;
}

std::string Bytes(QStringView text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u >= kByteEscapeFirst && u <= kByteEscapeLast) {
            // Tested before the general case, which would write three bytes instead of one. U+EFE9
            // gives back E9.
            out += static_cast<char>(0x80 + (u - kByteEscapeFirst));
        } else if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            AppendUtf8(out, QChar::surrogateToUcs4(u, text[i + 1].unicode()));
            // The low half is already written as part of the pair; visited again, it would add a
            // U+FFFD.
            ++i;
        } else if (QChar::isSurrogate(u)) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

} // namespace win
