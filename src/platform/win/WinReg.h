#pragma once
// The registry calls the class library's registry class stands on, over one
// file per root: HKEY_CURRENT_USER is $XDG_CONFIG_HOME/vextrell/user.reg (see
// RegFile.h for its format). The path is looked up again at every open, so a
// process that changes its environment gets the file the environment names.
//
// Every write takes a lock file next to the registry file, reads the file as it
// is now, changes only what it writes, and replaces the file atomically; other
// processes' changes are read again whenever the file changes on disk. A file
// that cannot be read or parsed is never written: the keys in it cannot be
// opened (ERROR_BADDB for a file that does not parse) until it is repaired.

#include "platform/win/Diagnostics.h"
#include "platform/win/RegFile.h"
#include "platform/win/WinError.h"
#include "platform/win/WinTypes.h"

#include <cstdint>
#include <string>

namespace win {

using HKEY = std::uint32_t;  // 32-bit handle values, 0 is no key
using REGSAM = std::uint32_t;

// The one predefined root that is backed by a file; any other predefined root
// is an invalid handle here.
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;

// Access rights.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM DELETE = 0x00010000;
inline constexpr REGSAM READ_CONTROL = 0x00020000;
inline constexpr REGSAM WRITE_DAC = 0x00040000;
inline constexpr REGSAM WRITE_OWNER = 0x00080000;
inline constexpr REGSAM KEY_READ = 0x00020019;
inline constexpr REGSAM KEY_WRITE = 0x00020006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

// Creation options and dispositions.
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Results are the shared error codes of WinError.h: ERROR_SUCCESS;
// ERROR_FILE_NOT_FOUND (no such key or value); ERROR_PATH_NOT_FOUND (the folder
// of the file cannot be created); ERROR_ACCESS_DENIED (the handle lacks the
// right, or the file or its folder is read-only); ERROR_INVALID_HANDLE;
// ERROR_LOCK_VIOLATION (another process kept the lock too long);
// ERROR_INVALID_PARAMETER; ERROR_BAD_PATHNAME (a leading or doubled separator);
// ERROR_MORE_DATA; ERROR_BADDB (the file does not parse); ERROR_CANTREAD (it
// cannot be read); ERROR_CANTWRITE (the new file could not be written);
// ERROR_KEY_DELETED (the open key was removed from the file meanwhile).

// Where HKEY_CURRENT_USER lives now: $XDG_CONFIG_HOME/vextrell/user.reg, or
// ~/.config/vextrell/user.reg when XDG_CONFIG_HOME is unset or empty.
std::string CurrentUserFilePath();

// Opens or creates hKey\lpSubKey. A missing key is written to the file at once
// (an empty section). lpSubKey may be null or empty (the key itself) and may
// end in one separator; it must not start with one. Asking for any write right
// fails with ERROR_ACCESS_DENIED when the file or its folder is read-only. On
// failure *phkResult is 0.
LONG RegCreateKeyExA(HKEY hKey, const char* lpSubKey, DWORD Reserved, char* lpClass, DWORD dwOptions,
                     REGSAM samDesired, const void* lpSecurityAttributes, HKEY* phkResult,
                     DWORD* lpdwDisposition);
LONG RegOpenKeyExA(HKEY hKey, const char* lpSubKey, DWORD ulOptions, REGSAM samDesired, HKEY* phkResult);

// Reads a value; a null or empty name is the default value. With lpData null,
// *lpcbData receives the size. With a buffer smaller than the data: ERROR_MORE_DATA,
// *lpcbData receives the size and the buffer is left as it was. *lpType is set
// whenever the value exists.
LONG RegQueryValueExA(HKEY hKey, const char* lpValueName, DWORD* lpReserved, DWORD* lpType, BYTE* lpData,
                      DWORD* lpcbData);
// Stores cbData bytes as given (a REG_SZ carries its terminating zero only if
// cbData counts it).
LONG RegSetValueExA(HKEY hKey, const char* lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                    DWORD cbData);
LONG RegDeleteValueA(HKEY hKey, const char* lpValueName);
LONG RegCloseKey(HKEY hKey);

// Why this thread's last registry call failed when the file was the cause:
// the file, and what was wrong with it ("line 3: unrecognised line", "the
// file is read-only", "cannot be read: Permission denied"). No file when the
// last call succeeded or failed for another reason (a missing key or value,
// a bad handle or parameter).
FileProblem RegLastFileProblem();

} // namespace win
