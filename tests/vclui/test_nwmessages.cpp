// The two message routines: ";" becomes a line break, the box is the fixed
// information or error box with help context 0, and the cursor is the arrow
// while the box is open and the caller's again afterwards.

#include "platform/nwlib/NWMessages.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/ScriptedDialogs.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <functional>
#include <string>

namespace {

using namespace vcl;

// One call and the box it should give. The routine is a plain function pointer, so one test body
// serves both; text is what the caller passes, shown is what the box must display.
struct MessageCase {
    const char* name;
    void (*show)(const std::string&);
    std::string text;
    std::string shown;
    const char* caption;
    TMsgDlgType type;
    TMsgDlgBtn button;
    TModalResult answer;
};

// The function pointer is left out of the print; the other fields describe the case.
void PrintTo(const MessageCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("text", c.text)("shown", c.shown)("caption", c.caption)("type", c.type)
        ("button", c.button)("answer", c.answer);
}

class MessageRoutine : public ::testing::TestWithParam<MessageCase> {
protected:
    void SetUp() override { SetDialogBackend(&dialogs); }
    void TearDown() override {
        SetDialogBackend(nullptr);
        // The cursor belongs to the whole application. A fatal check can leave the loop with the
        // hourglass still set, and without this reset it would carry over into the next test.
        Application->SetCursor(TCursor::crDefault);
    }
    ScriptedDialogs dialogs;
};

TEST_P(MessageRoutine, ShowsTheFixedBoxWithTheArrowCursor) {
    const MessageCase& c = GetParam();
    // The two starting points differ on the Qt side: the hourglass sets an override cursor, the
    // default has none. Restoring has to work for both.
    for (const TCursor before : {TCursor::crHourGlass, TCursor::crDefault}) {
        // The double serves both passes, so its record is emptied first; otherwise the second pass
        // would find two message boxes instead of one.
        dialogs.Clear();
        Application->SetCursor(before);
        // Both variables start at the opposite of what is expected, so the checks below fail if
        // the hook does not run at all.
        TCursor during = TCursor::crHourGlass;
        bool overrideDuring = true;
        // The hook refers to locals of this pass, so it has to be set anew each time round.
        dialogs.WhileShown = [&](ScriptedDialogs::Kind) {
            during = Application->Cursor();
            overrideDuring = QGuiApplication::overrideCursor() != nullptr;
        };
        // The answer has to be a button of the box, OK for information and Cancel for error, or
        // the double would record it as unexpected.
        dialogs.QueueMessageResult(c.answer);
        c.show(c.text);

        ASSERT_EQ(dialogs.MessageBoxes().size(), 1u);
        const MessageBoxRequest& r = dialogs.MessageBoxes()[0];
        EXPECT_EQ(r.text, c.shown);
        EXPECT_EQ(r.caption, c.caption);
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.buttons, std::vector<TMsgDlgBtn>{c.button});
        EXPECT_EQ(r.helpContext, 0);
        EXPECT_TRUE(r.centredOnScreen);
        EXPECT_EQ(during, TCursor::crDefault);
        // Qt's own state is checked besides Application's value, because an override cursor left
        // in place would still cover the arrow on screen.
        EXPECT_FALSE(overrideDuring) << "the arrow shows while the box is open";
        EXPECT_EQ(Application->Cursor(), before) << "the caller's cursor comes back";
        // Read after the routine has returned. The hourglass must be back as a real override
        // cursor, while the default must leave no override behind.
        const QCursor* after = QGuiApplication::overrideCursor();
        if (before == TCursor::crHourGlass) {
            ASSERT_NE(after, nullptr);
            EXPECT_EQ(after->shape(), Qt::WaitCursor);
        } else {
            EXPECT_EQ(after, nullptr);
        }
        // The streamed part is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(dialogs.Unexpected().empty()) << dialogs.Unexpected().front();
    }
}

// Each semicolon becomes one line break, with no merging or trimming: ";;a;" gives "\n\na\n", and
// a semicolon at the end leaves a break at the end. Existing "\n\r" pairs pass through unchanged,
// and an empty text still opens a box.
INSTANTIATE_TEST_SUITE_P(
    Table, MessageRoutine,
    ::testing::Values(
        MessageCase{"InfoSemicolonsBreakLines", nwlib::ShowInfoText, "Server: FS1;Tree: T;", "Server: FS1\nTree: T\n",
                    "Information", TMsgDlgType::mtInformation, TMsgDlgBtn::mbOK, TModalResult::mrOk},
        MessageCase{"InfoReportKeepsItsLfCr", nwlib::ShowInfoText, "Server : FS1\n\rUser : U", "Server : FS1\n\rUser : U",
                    "Information", TMsgDlgType::mtInformation, TMsgDlgBtn::mbOK, TModalResult::mrOk},
        MessageCase{"ErrorHasOnlyCancel", nwlib::ShowErrorText, "Failed to get info on FS1", "Failed to get info on FS1",
                    "Error", TMsgDlgType::mtError, TMsgDlgBtn::mbCancel, TModalResult::mrCancel},
        MessageCase{"ErrorAdjacentSemicolons", nwlib::ShowErrorText, ";;a;", "\n\na\n", "Error", TMsgDlgType::mtError,
                    TMsgDlgBtn::mbCancel, TModalResult::mrCancel},
        MessageCase{"ErrorStartupMessage", nwlib::ShowErrorText,
                    std::string("Novell 32 bit NDS client") + '\n' + '\r' + "is not initialized properly",
                    "Novell 32 bit NDS client\n\ris not initialized properly", "Error", TMsgDlgType::mtError,
                    TMsgDlgBtn::mbCancel, TModalResult::mrCancel},
        MessageCase{"EmptyText", nwlib::ShowInfoText, "", "", "Information", TMsgDlgType::mtInformation,
                    TMsgDlgBtn::mbOK, TModalResult::mrOk}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
