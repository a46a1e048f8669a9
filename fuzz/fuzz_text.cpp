// The crossing between 8-bit text and Qt's text: any bytes read as text and
// written back are the bytes again, and text read from bytes reads the same
// after a second trip.

#include "platform/win/Text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const QString text = win::Local(bytes);
    const std::string back = win::Bytes(text);
    if (back != bytes) {
        std::fprintf(stderr, "%zu bytes came back as %zu different ones\n", size, back.size());
        std::abort();
    }
    if (win::Local(back) != text) {
        std::fprintf(stderr, "the text of %zu bytes reads otherwise after a second trip\n", size);
        std::abort();
    }
    return 0;
}
