/*
 * Reads and writes typed values through one open registry key, which the value methods all share
 * as FCurrentKey. OpenKey sets that handle and its path together, and CloseKey clears both, so a
 * caller opens a key before using values. Reads ask for size and type along with the data and
 * throw on a mismatch, while the writers turn their value into bytes and pass through PutData.
 * Booleans travel as integers.
 */
#include "platform/vcl/Registry.h"

#include <vector>

namespace vcl {
namespace {

[[noreturn]] void getDataFailed(const std::string& name) {
    throw ERegistryException("Failed to get data for '" + name + "'");
}
[[noreturn]] void invalidType(const std::string& name) {
    throw ERegistryException("Invalid data type for '" + name + "'");
}

// A type outside these four gives rdUnknown, the same answer GetDataType gives for a missing
// value; ValueExists tells the two apart.
TRegDataType dataTypeOf(win::DWORD type) {
    switch (type) {
    case win::REG_SZ: return TRegDataType::rdString;
    case win::REG_EXPAND_SZ: return TRegDataType::rdExpandString;
    case win::REG_DWORD: return TRegDataType::rdInteger;
    case win::REG_BINARY: return TRegDataType::rdBinary;
    default: return TRegDataType::rdUnknown;
    }
}

} // namespace

TRegistry::TRegistry() = default;

TRegistry::~TRegistry() { CloseKey(); }

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
    const bool relative = key.empty() || key.front() != '\\';
    std::string sub = relative ? key : key.substr(1);
    // Only one trailing backslash is dropped: "\Software\App\" becomes "Software\App", and "\"
    // alone becomes empty, which means the root key itself.
    if (!sub.empty() && sub.back() == '\\') sub.pop_back();
    const win::HKEY base = (relative && FCurrentKey != 0) ? FCurrentKey : RootKey;

    win::HKEY opened = 0;
    win::LONG result;
    // An empty subkey names the base key, so there is nothing to create and it is opened even with
    // canCreate.
    if (!canCreate || sub.empty()) {
        result = win::RegOpenKeyExA(base, sub.c_str(), 0, Access, &opened);
    } else {
        win::DWORD disposition = 0;
        result = win::RegCreateKeyExA(base, sub.c_str(), 0, nullptr, win::REG_OPTION_NON_VOLATILE, Access, nullptr,
                                      &opened, &disposition);
    }
    if (result != win::ERROR_SUCCESS) {
        win::ReportFileProblem(win::RegLastFileProblem());
        return false;
    }

    // With "Software\App" open, "Recent" gives "Software\App\Recent", an empty key keeps the old
    // path, and "\Other" gives just "Other".
    std::string path = sub;
    if (relative && FCurrentKey != 0 && !FCurrentPath.empty())
        path = sub.empty() ? FCurrentPath : FCurrentPath + '\\' + sub;
    // The old key is closed only now because it may have been the base of the open above, and its
    // path, which CloseKey clears, was needed for the new one.
    CloseKey();
    FCurrentKey = opened;
    FCurrentPath = path;
    return true;
}

void TRegistry::CloseKey() {
    if (FCurrentKey != 0) {
        win::RegCloseKey(FCurrentKey);
        // Zero marks "no key", so a second call or the destructor does not close the same handle
        // twice.
        FCurrentKey = 0;
    }
    FCurrentPath.clear();
}

bool TRegistry::ValueExists(const std::string& name) { return GetDataSize(name) >= 0; }

TRegDataType TRegistry::GetDataType(const std::string& name) {
    win::DWORD type = 0;
    win::DWORD size = 0;
    if (win::RegQueryValueExA(FCurrentKey, name.c_str(), nullptr, &type, nullptr, &size) != win::ERROR_SUCCESS)
        return TRegDataType::rdUnknown;
    return dataTypeOf(type);
}

int TRegistry::GetDataSize(const std::string& name) {
    win::DWORD size = 0;
    if (win::RegQueryValueExA(FCurrentKey, name.c_str(), nullptr, nullptr, nullptr, &size) != win::ERROR_SUCCESS)
        return -1;
    return static_cast<int>(size);
}

std::int32_t TRegistry::ReadInteger(const std::string& name) {
    std::uint8_t bytes[4] = {};
    win::DWORD type = 0;
    win::DWORD size = sizeof bytes;
    // A longer value does not fit (ERROR_MORE_DATA); a shorter one would leave
    // part of the number unset, so it is refused as well.
    if (win::RegQueryValueExA(FCurrentKey, name.c_str(), nullptr, &type, bytes, &size) != win::ERROR_SUCCESS)
        getDataFailed(name);
    // Checked after the query because a shorter value succeeds there and only lowers size.
    if (type != win::REG_DWORD || size != sizeof bytes) invalidType(name);
    // Lowest byte first: 2C 01 00 00 reads as 300, and FF FF FF FF as -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
                                     (static_cast<std::uint32_t>(bytes[2]) << 16) |
                                     (static_cast<std::uint32_t>(bytes[3]) << 24));
}

bool TRegistry::ReadBool(const std::string& name) { return ReadInteger(name) != 0; }

std::string TRegistry::ReadString(const std::string& name) {
    const int length = GetDataSize(name);
    // An empty value returns here before its type is looked at.
    if (length <= 0) return "";
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length));
    win::DWORD type = 0;
    win::DWORD size = static_cast<win::DWORD>(length);
    if (win::RegQueryValueExA(FCurrentKey, name.c_str(), nullptr, &type, buffer.data(), &size) != win::ERROR_SUCCESS)
        getDataFailed(name);
    if (type != win::REG_SZ && type != win::REG_EXPAND_SZ) invalidType(name);
    // Uses the size reported by the second query. "abc" stored with its zero byte arrives as four
    // bytes and is cut to three below.
    std::string text(reinterpret_cast<const char*>(buffer.data()), size);
    if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return text;
}

void TRegistry::PutData(const std::string& name, win::DWORD type, const void* data, std::size_t size) {
    if (win::RegSetValueExA(FCurrentKey, name.c_str(), 0, type, static_cast<const win::BYTE*>(data),
                            static_cast<win::DWORD>(size)) != win::ERROR_SUCCESS)
        throw ERegistryException("Failed to set data for '" + name + "'", win::RegLastFileProblem());
}

void TRegistry::WriteInteger(const std::string& name, std::int32_t value) {
    // Unsigned, so the shifts work on the plain bit pattern: -2 is stored as FE FF FF FF, which
    // ReadInteger turns back into -2.
    const auto v = static_cast<std::uint32_t>(value);
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                   static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    PutData(name, win::REG_DWORD, bytes, sizeof bytes);
}

void TRegistry::WriteBool(const std::string& name, bool value) { WriteInteger(name, value ? 1 : 0); }

void TRegistry::WriteString(const std::string& name, const std::string& value) {
    // c_str() carries the terminating zero byte after size() bytes.
    PutData(name, win::REG_SZ, value.c_str(), value.size() + 1);
}

} // namespace vcl
