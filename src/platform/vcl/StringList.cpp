/*
 * Holds the list's items and turns their texts into one comma-separated string and back. Writer
 * and reader depend on the same rule: bytes 1 to 32, commas and quotes have a meaning outside
 * quotes, so an item containing one is written quoted. Only texts travel this way; after
 * SetCommaText every value is 0.
 */
#include "platform/vcl/StringList.h"

#include <algorithm>
#include <stdexcept>

namespace vcl {
namespace {

bool isSkippable(unsigned char c) { return c >= 1 && c <= 32; }

// Must cover whatever ends an unquoted item in readCommaText: written bare, "a b" would be read as
// two items.
bool needsQuotes(std::string_view item) {
    return std::any_of(item.begin(), item.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return (c >= 1 && c <= 32) || c == '"' || c == ',';
    });
}

void appendQuoted(std::string& out, std::string_view item) {
    out += '"';
    for (char c : item) {
        // A quote inside the item is doubled, so a"b is written as "a""b" and the reader can tell
        // it from the closing one.
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

template <typename Sink>
void readCommaText(std::string_view text, Sink add) {
    // The text ends at its first zero byte, as a C string would.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
    const std::size_t n = text.size();
    std::size_t i = 0;
    // Compared as unsigned, since a byte above 127 could be negative as a plain char and pass for
    // a blank.
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    while (i < n && isSkippable(at(i))) ++i;
    while (i < n) {
        std::string item;
        if (text[i] == '"') {
            ++i;
            // Blanks and commas are plain text here. Without a closing quote the item runs to the
            // end of the text.
            while (i < n) {
                if (text[i] == '"') {
                    if (i + 1 < n && text[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            const std::size_t start = i;
            while (i < n && at(i) > 32 && text[i] != ',') ++i;
            item.assign(text.substr(start, i - start));
        }
        add(std::move(item));
        while (i < n && isSkippable(at(i))) ++i;
        // Takes one comma at most, so "a,,b" gives a, an empty item and b. Blanks alone also
        // separate: "a b" gives two items.
        if (i < n && text[i] == ',') {
            do ++i;
            while (i < n && isSkippable(at(i)));
        }
    }
}

template <typename Range, typename TextOf>
std::string writeCommaText(const Range& items, TextOf textOf) {
    // Without the quotes, a list of one empty item would look the same as an empty list.
    if (items.size() == 1 && textOf(items.front()).empty()) return "\"\"";
    std::string out;
    // Testing whether out is empty would not do: an empty first item followed by "a" must give
    // ",a".
    bool first = true;
    for (const auto& entry : items) {
        if (!first) out += ',';
        first = false;
        const std::string_view item = textOf(entry);
        if (needsQuotes(item))
            appendQuoted(out, item);
        else
            out += item;
    }
    return out;
}

} // namespace

int TStringList::Add(std::string text, std::int32_t value) {
    FItems.push_back({std::move(text), value});
    return Count() - 1;
}

void TStringList::Insert(int index, std::string text, std::int32_t value) {
    // An index equal to Count() is allowed and appends; Delete refuses it.
    if (index < 0 || index > Count()) throw std::out_of_range("TStringList::Insert: list index out of bounds");
    FItems.insert(FItems.begin() + index, Item{std::move(text), value});
}

void TStringList::Delete(int index) {
    if (index < 0 || index >= Count()) throw std::out_of_range("TStringList::Delete: list index out of bounds");
    FItems.erase(FItems.begin() + index);
}

int TStringList::IndexOf(std::string_view text) const {
    for (int i = 0; i < Count(); ++i)
        if (FItems[static_cast<std::size_t>(i)].text == text) return i;
    return -1;
}

void TStringList::AddStrings(const TStringList& other) {
    FItems.insert(FItems.end(), other.FItems.begin(), other.FItems.end());
}

std::string TStringList::CommaText() const {
    // The stated return type matters: a deduced one would copy the string, and the view taken in
    // writeCommaText would outlive that copy.
    return writeCommaText(FItems, [](const Item& item) -> std::string_view { return item.text; });
}

void TStringList::SetCommaText(std::string_view text) {
    FItems.clear();
    readCommaText(text, [this](std::string item) { FItems.push_back({std::move(item), 0}); });
}

} // namespace vcl
