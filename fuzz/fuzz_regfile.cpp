// Registry file: reading arbitrary bytes never crashes, and a hive that was
// read writes out as a file that reads back as the same hive and writes out
// the same bytes again.

#include "platform/win/RegFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto hive = win::ParseRegFile(bytes);
    if (!hive) return 0;

    const std::string written = win::FormatRegFile(*hive);
    std::string error;
    const auto again = win::ParseRegFile(written, &error);
    if (!again) {
        std::fprintf(stderr, "written file does not read back: %s\n", error.c_str());
        std::abort();
    }
    if (!(*again == *hive)) {
        std::fprintf(stderr, "written file reads back as another hive\n");
        std::abort();
    }
    if (win::FormatRegFile(*again) != written) {
        std::fprintf(stderr, "writing is not stable\n");
        std::abort();
    }
    return 0;
}
