#pragma once
// The registry file: a hive of keys and typed values, and its text form, the
// registry editor's export format. Pure functions, no file system: the store in
// WinReg.cpp reads and writes the file; tests and the fuzzer drive these directly.
//
// Text is 8-bit. A value holds the bytes an ANSI program sees (a REG_SZ with its
// terminating zero byte). In version-5.00 files the hex(1), hex(2) and hex(7)
// forms are UTF-16LE; our bytes map one to one onto UTF-16 units (Latin-1), so a
// file we write imports into Windows' own tools with the same keys, names,
// types and values whenever the content is ASCII. Anything that cannot be
// carried back into 8 bits byte for byte (a character above U+00FF, an odd
// number of UTF-16 bytes) makes the file unparseable rather than altered.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win {

// Value types, as the registry numbers them.
inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_DWORD_LITTLE_ENDIAN = 4;
inline constexpr std::uint32_t REG_DWORD_BIG_ENDIAN = 5;
inline constexpr std::uint32_t REG_LINK = 6;
inline constexpr std::uint32_t REG_MULTI_SZ = 7;
inline constexpr std::uint32_t REG_RESOURCE_LIST = 8;
inline constexpr std::uint32_t REG_QWORD = 11;
inline constexpr std::uint32_t REG_QWORD_LITTLE_ENDIAN = 11;

// The root written in front of every key of the current user.
inline constexpr std::string_view kCurrentUserRoot = "HKEY_CURRENT_USER";

// ASCII-only case-insensitive comparison, the way key and value names compare.
bool SameName(std::string_view a, std::string_view b);

struct RegValue {
    std::string name;        // "" is the key's default value, written "@"
    std::uint32_t type = REG_NONE;
    std::string data;        // the bytes an ANSI program reads
    bool operator==(const RegValue&) const = default;
};

struct RegKey {
    std::string path;        // full path with its root: "HKEY_CURRENT_USER\SoftWare\Halvorn"
    std::vector<RegValue> values;

    const RegValue* FindValue(std::string_view name) const;
    // Replaces type and data of the value with this name (keeping the case it
    // was first written with), or appends a new value.
    void SetValue(std::string_view name, std::uint32_t type, std::string data);
    bool DeleteValue(std::string_view name);
    bool operator==(const RegKey&) const = default;
};

// Keys in the order they were first written. A key also exists, without
// values, when only keys below it are written (as importing the file would
// create it).
struct RegHive {
    std::vector<RegKey> keys;

    const RegKey* FindKey(std::string_view path) const;
    RegKey* FindKey(std::string_view path);
    bool KeyExists(std::string_view path) const;
    // The key's section, appended when missing. A new section takes the case
    // of whatever part of its path the hive already spells.
    RegKey& AddKey(std::string_view path);
    // Removes the key and every key below it; false when nothing was there.
    bool DeleteKey(std::string_view path);
    bool operator==(const RegHive&) const = default;
};

// Whether a key path or value name can be written to the file and read back:
// no zero byte, no line break. Key paths also need non-empty components.
bool IsStorableValueName(std::string_view name);
bool IsStorableKeyPath(std::string_view path);

// Reads a registry file: a "Windows Registry Editor Version 5.00" or
// "REGEDIT4" header; 8-bit text, UTF-8 with a BOM or UTF-16LE with a BOM; LF or
// CRLF; ";" comment lines, blank lines, "[-KEY]" and "Name"=- deletions,
// backslash continuation lines in hex data. Empty input is an empty hive.
// nullopt, with the line and reason in *error, when the bytes are not such a file.
std::optional<RegHive> ParseRegFile(std::string_view bytes, std::string* error = nullptr);

// Writes the hive in the version-5.00 form: 8-bit text, CRLF line ends, one
// section per key followed by a blank line; dword: for four-byte REG_DWORD,
// quoted text for a REG_SZ of printable ASCII with exactly one terminating zero
// byte, hex bytes (wrapped at 80 columns) for everything else.
std::string FormatRegFile(const RegHive& hive);

} // namespace win
