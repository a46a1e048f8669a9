#pragma once
// The basic Windows types the stand-ins share. Handles are 32-bit values, as on
// the 32-bit system the program was written for; 0 is "no handle".

#include <atomic>
#include <cstdint>

namespace win {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using BOOL = std::int32_t;
using WPARAM = std::uint32_t;
using LPARAM = std::int32_t;
using LRESULT = std::int32_t;
using HANDLE = std::uint32_t;
using HWND = std::uint32_t;
using HICON = std::uint32_t;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// A fresh handle value for a window that a stand-in makes up itself (the
// application window, a form, a hidden utility window). Values start high and
// never repeat within a run, so they cannot be mistaken for the small numbers
// that tests use for made-up handles, and 0 is never handed out.
inline HWND NewHandleValue() {
    static std::atomic<HWND> next{0x00010000};
    return next.fetch_add(4);
}

} // namespace win
