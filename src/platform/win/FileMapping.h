#pragma once
// Named file mappings, as far as a program uses one to mark that it runs: the
// named object exists while any process holds a handle to it, and whoever
// creates it while it exists learns so from GetLastError.
//
// A named mapping is a per-session lock: a file in the session's runtime
// folder (see SessionRuntimeDir in Messages.h) that every holder keeps a
// shared flock on. The kernel drops a process's locks however it ends, so a
// crash or kill -9 leaves no marker behind; the files themselves are never
// removed (removing a lock file under another process is what makes such
// schemes unsafe). The mapping is never mapped: there is no MapViewOfFile.
//
// Qt Core only (not even that: plain POSIX); every call is recorded in the
// call log of Messages.h.

#include "platform/win/WinError.h"
#include "platform/win/WinTypes.h"

#include <string>

namespace win {

inline constexpr HANDLE INVALID_HANDLE_VALUE = 0xFFFFFFFF;

inline constexpr DWORD PAGE_READONLY = 0x02;
inline constexpr DWORD PAGE_READWRITE = 0x04;
inline constexpr DWORD PAGE_WRITECOPY = 0x08;
inline constexpr DWORD PAGE_EXECUTE_READ = 0x20;
inline constexpr DWORD PAGE_EXECUTE_READWRITE = 0x40;
inline constexpr DWORD PAGE_EXECUTE_WRITECOPY = 0x80;


// The calling thread's last error, as the calls of this folder set it.
DWORD GetLastError();
void SetLastError(DWORD error);

// Only mappings backed by the paging file (file = INVALID_HANDLE_VALUE) exist
// here; a real file handle gives 0 and ERROR_INVALID_HANDLE. The size must
// not be 0 (ERROR_INVALID_PARAMETER) and the protection one of the PAGE_
// values. Names are compared exactly (case-sensitive). An unnamed mapping (a
// null or empty name) is private to its handle.
//
// A new handle always comes back for a named mapping; GetLastError then says
// ERROR_ALREADY_EXISTS when the name was held already, by another live
// process or by a handle of this one that is still open, else ERROR_SUCCESS.
// 0 when the session's runtime folder or the lock file cannot be had
// (ERROR_PATH_NOT_FOUND / ERROR_ACCESS_DENIED).
HANDLE CreateFileMappingA(HANDLE file, void* security, DWORD protect, DWORD sizeHigh, DWORD sizeLow,
                          const char* name);

// Closes a handle from CreateFileMappingA; the name is released with its last
// handle in this process. FALSE and ERROR_INVALID_HANDLE for any other value.
BOOL CloseHandle(HANDLE handle);

// The lock file that stands for a mapping name in the current runtime folder
// ("" without one). For tests and diagnostics.
std::string MappingLockPath(const char* name);

} // namespace win
