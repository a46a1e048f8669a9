#pragma once
// The system's error codes, shared by every stand-in call that reports one
// (registry results, GetLastError). They are long values, as on Windows, so a
// registry result compares with them directly and GetLastError's unsigned value
// compares without a sign warning.

#include "platform/win/WinTypes.h"

namespace win {

inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;     // no such key or value
inline constexpr LONG ERROR_PATH_NOT_FOUND = 3;     // a folder that cannot be created or used
inline constexpr LONG ERROR_ACCESS_DENIED = 5;      // the handle lacks the right, or the file is read-only
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_LOCK_VIOLATION = 33;    // another process kept the lock too long
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_BAD_PATHNAME = 161;     // key path with a leading or doubled separator
inline constexpr LONG ERROR_ALREADY_EXISTS = 183;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_BADDB = 1009;           // the registry file does not parse
inline constexpr LONG ERROR_CANTREAD = 1012;        // the registry file cannot be read
inline constexpr LONG ERROR_CANTWRITE = 1013;       // the new registry file could not be written
inline constexpr LONG ERROR_KEY_DELETED = 1018;     // the open key was removed from the file meanwhile
inline constexpr LONG ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr LONG ERROR_INVALID_INDEX = 1413;

} // namespace win
