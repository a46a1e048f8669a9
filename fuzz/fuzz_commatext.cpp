// Comma text: reading arbitrary bytes never fails, and reading what a list
// writes gives that list back, except that a trailing empty item (written as a
// trailing comma) is not read back.

#include "platform/vcl/StringList.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vcl::TStringList list;
    list.SetCommaText(text);

    // Round trip of the list just read; it holds no zero bytes (the reader
    // stops at the first one), so the only permitted loss is a trailing empty item.
    vcl::TStringList back;
    back.SetCommaText(list.CommaText());
    vcl::TStringList expected;
    expected.Assign(list);
    if (expected.Count() > 1 && expected.Strings(expected.Count() - 1).empty()) expected.Delete(expected.Count() - 1);
    if (back.Count() != expected.Count()) std::abort();
    for (int i = 0; i < back.Count(); ++i)
        if (back.Strings(i) != expected.Strings(i)) std::abort();

    // The input itself, split at zero bytes, read as a list of items.
    vcl::TStringList direct;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0) {
            direct.Add(std::string(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    vcl::TStringList again;
    again.SetCommaText(direct.CommaText());
    vcl::TStringList want;
    want.Assign(direct);
    if (want.Count() > 1 && want.Strings(want.Count() - 1).empty()) want.Delete(want.Count() - 1);
    if (again.Count() != want.Count()) std::abort();
    for (int i = 0; i < again.Count(); ++i)
        if (again.Strings(i) != want.Strings(i)) std::abort();
    return 0;
}
