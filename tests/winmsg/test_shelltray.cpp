// Shell_NotifyIconA without a real tray: the record's byte layout, what is
// refused before a backend sees it, the recording, and the shell's rules for
// adding, modifying and deleting an icon.

#include "platform/win/Messages.h"
#include "platform/win/ShellTray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace win;

// Value-initialising the record zeroes every byte, so fields a test does not pass stay zero and
// the tip is always followed by a terminator. Handles are plain integers here, so tests pass small
// numbers for windows and icons.
NOTIFYICONDATAA Record(HWND h, UINT id, UINT flags, UINT callback, HICON icon, const char* tip) {
    NOTIFYICONDATAA d{};
    d.cbSize = sizeof d;
    d.hWnd = h;
    d.uID = id;
    d.uFlags = flags;
    d.uCallbackMessage = callback;
    d.hIcon = icon;
    // Copies at most 63 of the 64 bytes; the last one keeps the zero from the initialisation, even
    // for a tip that is too long.
    std::strncpy(d.szTip, tip, sizeof d.szTip - 1);
    return d;
}

TEST(NotifyIconData, FieldsSitAtTheOffsetsOfThe88ByteRecord) {
    struct Field {
        const char* name;
        std::size_t offset;
        std::uint32_t value;
    };
    // Each field gets its own bit pattern, so two swapped fields cannot pass for each other.
    NOTIFYICONDATAA d = Record(0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555, "tip");
    // Replaces the real size that Record stored; this record is only read as bytes and never
    // handed to the shell call.
    d.cbSize = 0x66666666;
    unsigned char bytes[sizeof d];
    std::memcpy(bytes, &d, sizeof d);
    const std::vector<Field> fields = {{"cbSize", 0, 0x66666666},   {"hWnd", 4, 0x11111111},
                                       {"uID", 8, 0x22222222},      {"uFlags", 12, 0x33333333},
                                       {"uCallbackMessage", 16, 0x44444444}, {"hIcon", 20, 0x55555555}};
    EXPECT_EQ(sizeof(NOTIFYICONDATAA), 88u);
    for (const Field& f : fields) {
        std::uint32_t v;
        std::memcpy(&v, bytes + f.offset, 4);
        EXPECT_EQ(v, f.value) << f.name;
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 24)), "tip");
    EXPECT_EQ(bytes + 24 + 64, bytes + 88);
}

class ShellCalls : public ::testing::Test {
protected:
    void SetUp() override {
        // The backend is a pointer to a member of the fixture, so TearDown has to take it out
        // again before the fixture is destroyed.
        SetShellTrayBackend(&tray);
        SetCallRecording(true);
        ClearRecordedCalls();
        ClearRecordedShellCalls();
    }
    void TearDown() override {
        SetShellTrayBackend(nullptr);
        SetCallRecording(false);
        ClearRecordedCalls();
        ClearRecordedShellCalls();
    }
    RecordingShellTray tray;
};

TEST_F(ShellCalls, MalformedCallsAreRefusedBeforeTheShellSeesThem) {
    NOTIFYICONDATAA d = Record(1, 0, NIF_TIP, 0, 0, "x");
    NOTIFYICONDATAA small = d;
    // One byte short of the 88-byte record.
    small.cbSize = 87;
    EXPECT_EQ(Shell_NotifyIconA(NIM_ADD, nullptr), FALSE);
    EXPECT_EQ(Shell_NotifyIconA(NIM_ADD, &small), FALSE);
    EXPECT_EQ(Shell_NotifyIconA(7, &d), FALSE);
    EXPECT_EQ(tray.Count(), 0u);
    // The record d is well formed, so this refusal can only come from there being no backend.
    SetShellTrayBackend(nullptr);
    EXPECT_EQ(Shell_NotifyIconA(NIM_ADD, &d), FALSE) << "no notification area at all";
    // Refused calls are recorded too: three malformed ones and the one without a backend.
    EXPECT_EQ(RecordedShellCalls().size(), 4u);
}

TEST_F(ShellCalls, AnIconIsAddedOnceAndOnlyAnIconThatIsThereChanges) {
    NOTIFYICONDATAA d = Record(0x100, 0, NIF_MESSAGE | NIF_ICON | NIF_TIP, WM_USER + 1, 9, "one");
    struct Step {
        DWORD message;
        HWND window;
        BOOL expected;
    };
    // The order matters, as each step relies on the icons left by those before it. Window 0x100 is
    // refused until its add, refuses a second add, still accepts a change after 0x200 joins, and
    // can be deleted once.
    const std::vector<Step> steps = {
        {NIM_MODIFY, 0x100, FALSE}, {NIM_DELETE, 0x100, FALSE}, {NIM_ADD, 0x100, TRUE}, {NIM_ADD, 0x100, FALSE},
        {NIM_ADD, 0x200, TRUE},     {NIM_MODIFY, 0x100, TRUE},  {NIM_DELETE, 0x100, TRUE}, {NIM_DELETE, 0x100, FALSE},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        d.hWnd = steps[i].window;
        EXPECT_EQ(Shell_NotifyIconA(steps[i].message, &d), steps[i].expected) << "step " << i;
    }
    EXPECT_EQ(tray.Count(), 1u);
    EXPECT_NE(tray.Find(0x200, 0), nullptr);
    EXPECT_EQ(tray.Find(0x100, 0), nullptr);
}

TEST_F(ShellCalls, AModificationTakesOnlyTheMembersItsFlagsName) {
    // Only NIF_MESSAGE is set, so icon 77 and the tip must not reach the held record.
    NOTIFYICONDATAA add = Record(0x100, 3, NIF_MESSAGE, WM_USER + 1, 77, "ignored");
    ASSERT_EQ(Shell_NotifyIconA(NIM_ADD, &add), TRUE);
    // This pointer is read again after both modifications, so the test also relies on the tray
    // changing its record in place.
    const NOTIFYICONDATAA* held = tray.Find(0x100, 3);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->hIcon, 0u) << "NIF_ICON was not given";
    EXPECT_EQ(TipOf(*held), "");

    // 999 and 55 are decoys: the flags name the tip alone.
    NOTIFYICONDATAA tip = Record(0x100, 3, NIF_TIP, 999, 55, "the tip");
    ASSERT_EQ(Shell_NotifyIconA(NIM_MODIFY, &tip), TRUE);
    EXPECT_EQ(TipOf(*held), "the tip");
    EXPECT_EQ(held->hIcon, 0u);
    EXPECT_EQ(held->uCallbackMessage, WM_USER + 1);

    // The empty tip would wipe out "the tip" if it were taken without its flag.
    NOTIFYICONDATAA icon = Record(0x100, 3, NIF_ICON, 999, 55, "");
    ASSERT_EQ(Shell_NotifyIconA(NIM_MODIFY, &icon), TRUE);
    EXPECT_EQ(held->hIcon, 55u);
    EXPECT_EQ(TipOf(*held), "the tip");
}

TEST_F(ShellCalls, EachCallIsRecordedWithACopyOfTheRecordAndATipEndsAt63Bytes) {
    NOTIFYICONDATAA d = Record(0x100, 0, NIF_TIP, 0, 0, "");
    std::memset(d.szTip, 'x', sizeof d.szTip); // no terminating zero
    ASSERT_EQ(Shell_NotifyIconA(NIM_ADD, &d), TRUE);
    EXPECT_EQ(TipOf(*tray.Find(0x100, 0)), std::string(63, 'x'));
    // Alters the caller's buffer after the call; the comparison with calls[0] below fails if the
    // recording merely pointed to it.
    std::strcpy(d.szTip, "changed later");
    tray.SetAvailable(false);
    NOTIFYICONDATAA other = Record(0x300, 0, 0, 0, 0, "");
    EXPECT_EQ(Shell_NotifyIconA(NIM_ADD, &other), FALSE);

    const std::vector<ShellCall> calls = RecordedShellCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].message, NIM_ADD);
    EXPECT_EQ(calls[0].result, TRUE);
    // All 64 bytes are compared, including the last one, which TipOf leaves out.
    EXPECT_EQ(std::memcmp(calls[0].data.szTip, std::string(64, 'x').data(), 64), 0) << "the copy is as handed over";
    EXPECT_EQ(calls[1].data.hWnd, 0x300u);
    EXPECT_EQ(calls[1].result, FALSE);
    const std::vector<WinCall> lines = RecordedCalls("Shell_NotifyIconA");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].str(), "Shell_NotifyIconA(0, 0x300, 0, \"\") = 0");
}

TEST_F(ShellCalls, SubscribersHearOfAnIconPlacedLate) {
    std::vector<std::pair<HWND, UINT>> heard;
    // The callback holds a reference to heard, so it must be unsubscribed before that vector goes
    // away.
    const int id = SubscribeNotifyIconPlaced([&](HWND h, UINT u) { heard.emplace_back(h, u); });
    NotifyIconPlaced(0x100, 2);
    UnsubscribeNotifyIconPlaced(id);
    NotifyIconPlaced(0x100, 3);
    EXPECT_EQ(heard, (std::vector<std::pair<HWND, UINT>>{{0x100, 2}}));
}

} // namespace
