#pragma once
// The program's text is 8-bit, in the system code page, and is kept as bytes
// (std::string); Qt's widgets hold UTF-16. These two are the one crossing
// between the two, used wherever bytes are shown in a widget or read back
// from one, so that text read from a file, typed, shown and written out again
// keeps every byte it had.
//
// Qt takes the system's 8-bit text to be UTF-8 on this platform, whatever the
// locale says (file names, the clipboard and the command line go the same
// way), so the code page here is UTF-8 too. A script written elsewhere in an
// older 8-bit code page is not valid UTF-8, though: a byte that does not
// belong to a well-formed UTF-8 sequence is shown as a code point of its own,
// U+EF80 + (byte - 0x80) in the private use area, and goes back to that byte
// on the way out. A well-formed sequence that encodes one of those 128 code
// points is taken byte by byte in the same way, so that any bytes at all come
// back unchanged: Bytes(Local(b)) == b for every b.
//
// The other way, Local(Bytes(s)) == s for every text without one of those
// code points and without a lone surrogate half. A lone surrogate (which no
// 8-bit text gives) is written as U+FFFD.

#include <QString>
#include <QStringView>

#include <string>
#include <string_view>

namespace win {

// The first of the 128 code points that stand for a byte of no UTF-8 sequence.
inline constexpr char16_t kByteEscapeFirst = 0xEF80;

// Bytes of the system code page as Qt text.
QString Local(std::string_view bytes);

// Qt text as bytes of the system code page.
std::string Bytes(QStringView text);

} // namespace win
