#pragma once
// The class library's string list: an ordered, unsorted list of byte strings,
// duplicates allowed, each item carrying a 32-bit value of its owner's choosing,
// with the one-string "comma text" form used to keep a list in the registry.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vcl {

class TStringList {
public:
    struct Item {
        std::string text;
        std::int32_t value = 0;
        bool operator==(const Item&) const = default;
    };

    TStringList() = default;

    int Count() const { return static_cast<int>(FItems.size()); }
    bool Empty() const { return FItems.empty(); }

    // Appends an item and returns its index.
    int Add(std::string text, std::int32_t value = 0);
    void Insert(int index, std::string text, std::int32_t value = 0);
    void Delete(int index);
    void Clear() { FItems.clear(); }

    const std::string& Strings(int index) const { return FItems.at(index).text; }
    std::int32_t Objects(int index) const { return FItems.at(index).value; }

    // Index of the first item whose text equals `text` byte for byte, or -1.
    int IndexOf(std::string_view text) const;

    // Replaces the content by the items of `other`, values included.
    void Assign(const TStringList& other) { FItems = other.FItems; }
    // Appends every item of `other`, values included.
    void AddStrings(const TStringList& other);

    std::string CommaText() const;
    void SetCommaText(std::string_view text);

    const std::vector<Item>& Items() const { return FItems; }
    bool operator==(const TStringList&) const = default;

private:
    std::vector<Item> FItems;
};

} // namespace vcl
