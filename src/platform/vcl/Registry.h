#pragma once
// The class library's registry class: one open key at a time under a root key,
// typed reads that throw when the value is missing or of another type, and
// writes that throw when they fail.

#include "platform/win/Diagnostics.h"
#include "platform/win/WinReg.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace vcl {

// A failed read or write. A write that failed because of the file carries
// the file's problem, for the line that goes with the error box.
class ERegistryException : public win::EFileError {
public:
    explicit ERegistryException(const std::string& message, win::FileProblem problem = {})
        : win::EFileError(message, std::move(problem)) {}
};

enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

class TRegistry {
public:
    TRegistry();
    ~TRegistry();  // closes the open key
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    win::HKEY RootKey = win::HKEY_CURRENT_USER;
    std::uint32_t Access = win::KEY_ALL_ACCESS;

    // A key starting with "\" is taken from the root key, any other from the
    // open key when there is one (else from the root key). A trailing "\" names
    // no further level. With canCreate a missing key is created. On success the
    // new key replaces the open one; on failure the open key stays open, and
    // a failure because of the registry file writes that file's one line to
    // standard error (every caller tells the user in a box).
    bool OpenKey(const std::string& key, bool canCreate);
    void CloseKey();
    // The open key's path below the root key, without leading or trailing "\";
    // empty when no key is open.
    std::string CurrentPath() const { return FCurrentPath; }
    win::HKEY CurrentKey() const { return FCurrentKey; }

    bool ValueExists(const std::string& name);
    TRegDataType GetDataType(const std::string& name);  // rdUnknown when missing
    int GetDataSize(const std::string& name);           // -1 when missing

    // Missing, not REG_DWORD, or not exactly four bytes: ERegistryException.
    std::int32_t ReadInteger(const std::string& name);
    bool ReadBool(const std::string& name);  // ReadInteger(name) != 0
    // A missing or empty value reads as ""; otherwise it must be REG_SZ or
    // REG_EXPAND_SZ, and the text ends at its first zero byte.
    std::string ReadString(const std::string& name);

    // Failures throw ERegistryException "Failed to set data for 'Name'".
    void WriteInteger(const std::string& name, std::int32_t value);
    void WriteBool(const std::string& name, bool value);  // 1 or 0
    void WriteString(const std::string& name, const std::string& value);  // REG_SZ with its zero byte

private:
    win::HKEY FCurrentKey = 0;
    std::string FCurrentPath;

    void PutData(const std::string& name, win::DWORD type, const void* data, std::size_t size);
};

} // namespace vcl
