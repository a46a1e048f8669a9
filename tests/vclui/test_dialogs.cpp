// The dialog components over the scripted double: what each one asks, how the
// answer comes back (the default extension, the filter index both ways), and
// the double's record of requests that found no answer.

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ScriptedDialogs.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace vcl;
using Kind = ScriptedDialogs::Kind;

// Each test gets a fresh double, installed as the backend that the dialog components ask. A test
// queues the answers first, runs the dialog, then reads back the requests the double recorded.
class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override { SetDialogBackend(&dialogs); }
    // The backend is global, so it is reset while the double is still alive; later tests then
    // start with none installed.
    void TearDown() override { SetDialogBackend(nullptr); }
    ScriptedDialogs dialogs;
};

struct ExtensionCase {
    const char* name;
    const char* fileName;
    const char* ext;
    const char* result;
};

void PrintTo(const ExtensionCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("fileName", c.fileName)("ext", c.ext)("result", c.result);
}

// No double is installed for these cases: AddDefaultExtension is called directly with plain
// strings, and no dialog is shown.
class DefaultExtension : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(DefaultExtension, IsAddedOnlyToANameWithoutOne) {
    const ExtensionCase& c = GetParam();
    EXPECT_EQ(AddDefaultExtension(c.fileName, c.ext), c.result);
}

// Only a dot in the last part of the path counts as an extension: "dir.d/a" becomes "dir.d/a.vxs",
// while "dir.d/a.b" stays. The leading dot of ".profile" counts as well. An extension given as
// ".vxs" does not double its dot, and an empty name, or one ending in a slash, comes back
// unchanged because there is no file name to extend.
INSTANTIATE_TEST_SUITE_P(
    Table, DefaultExtension,
    ::testing::Values(ExtensionCase{"Bare", "a", "vxs", "a.vxs"},
                      ExtensionCase{"HasOne", "a.txt", "vxs", "a.txt"},
                      ExtensionCase{"DotInFolderOnly", "dir.d/a", "vxs", "dir.d/a.vxs"},
                      ExtensionCase{"DotInBoth", "dir.d/a.b", "vxs", "dir.d/a.b"},
                      // A trailing dot is an extension typed as empty: the user asked for none.
                      ExtensionCase{"TrailingDot", "a.", "vxs", "a."},
                      ExtensionCase{"HiddenFile", "/home/u/.profile", "vxs", "/home/u/.profile"},
                      ExtensionCase{"AbsolutePath", "/tmp/run 1", "vxs", "/tmp/run 1.vxs"},
                      ExtensionCase{"ResultLogDigitZero", "results", "0", "results.0"},
                      ExtensionCase{"ExtWithDot", "a", ".vxs", "a.vxs"},
                      ExtensionCase{"NoExt", "a", "", "a"},
                      ExtensionCase{"EmptyName", "", "vxs", ""},
                      ExtensionCase{"Folder", "/tmp/x/", "vxs", "/tmp/x/"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogsTest, OpenDialogAsksWithItsSettingsAndTakesTheAnswer) {
    TOpenDialog open;
    open.Title = "Open Vextrell Script";
    open.Filter = "Vextrell Script|*.vxs|Text File|*.txt|Any File|*.*";
    open.FilterIndex = 1;
    open.DefaultExt = "vxs";
    open.FileName = "old.vxs";
    open.HideReadOnly = true;
    open.FileMustExist = false;
    // The answer has to be queued before Execute, which would otherwise count as cancelled. It
    // holds the name as typed and the filter the user ended on. Filter indexes start at 1, so 3 is
    // the last of the three pairs, "Any File".
    dialogs.QueueFile("/data/scripts/nightly", 3);
    ASSERT_TRUE(open.Execute());
    // The typed name has no dot, so DefaultExt is added even though the chosen filter is "Any
    // File" and not the script one.
    EXPECT_EQ(open.FileName, "/data/scripts/nightly.vxs");
    EXPECT_EQ(open.FilterIndex, 3) << "the filter the user ended on comes back";

    // A fatal check, because the next line indexes the list.
    ASSERT_EQ(dialogs.FileDialogs().size(), 1u);
    const FileDialogRequest& r = dialogs.FileDialogs()[0];
    EXPECT_EQ(r.kind, FileDialogRequest::Kind::Open);
    EXPECT_EQ(r.title, "Open Vextrell Script");
    EXPECT_EQ(r.filter, "Vextrell Script|*.vxs|Text File|*.txt|Any File|*.*");
    // The request holds what the dialog opened with, 1 and "old.vxs", although the component
    // itself already carries the answer, 3 and "nightly.vxs".
    EXPECT_EQ(r.filterIndex, 1);
    EXPECT_EQ(r.defaultExt, "vxs");
    EXPECT_EQ(r.fileName, "old.vxs");
    EXPECT_TRUE(r.hideReadOnly);
    EXPECT_FALSE(r.fileMustExist);
    EXPECT_FALSE(r.overwritePrompt);

    // The index set before the next showing is the one it opens on.
    open.FilterIndex = 2;
    // With no index in the answer, the filter stays on the one the dialog opened with, here 2. The
    // name "b.txt" has an extension of its own, so DefaultExt, still "vxs", is not added.
    dialogs.QueueFile("b.txt");
    ASSERT_TRUE(open.Execute());
    EXPECT_EQ(dialogs.FileDialogs()[1].filterIndex, 2);
    EXPECT_EQ(open.FilterIndex, 2);
    EXPECT_EQ(open.FileName, "b.txt");
}

TEST_F(DialogsTest, AFilePickedFromTheListComesBackAsItIs) {
    // A picked name stands for a file that exists, so adding an extension would point to a
    // different file. The same "/data/scripts/nightly" queued as typed text becomes "nightly.vxs"
    // in the test above.
    for (const bool saving : {false, true}) {
        SCOPED_TRACE(saving ? "save" : "open");
        TSaveDialog save;
        TOpenDialog open;
        TOpenDialog& dialog = saving ? save : open;
        dialog.DefaultExt = "vxs";
        dialogs.QueuePickedFile("/data/scripts/nightly");
        // Execute is called on the concrete dialog and not through the base reference, so the
        // check does not depend on how the call is dispatched.
        ASSERT_TRUE(saving ? save.Execute() : open.Execute());
        EXPECT_EQ(dialog.FileName, "/data/scripts/nightly");
    }
}

TEST_F(DialogsTest, CancelledFileDialogChangesNothing) {
    TOpenDialog open;
    open.FileName = "keep.vxs";
    open.FilterIndex = 3;
    // An empty optional is the user pressing Cancel. It is a queued answer like the others, which
    // is why Unexpected stays empty below; with nothing queued the request would be recorded
    // there.
    dialogs.QueueFile(std::nullopt);
    EXPECT_FALSE(open.Execute());
    EXPECT_EQ(open.FileName, "keep.vxs");
    EXPECT_EQ(open.FilterIndex, 3);
    EXPECT_TRUE(dialogs.Unexpected().empty());
}

TEST_F(DialogsTest, SaveDialogCarriesItsOverwritePrompt) {
    // Both values are set explicitly, so the test shows that the setting is passed on and does not
    // merely match a default.
    for (const bool prompt : {false, true}) {
        TSaveDialog save;
        save.Title = "Vextrell : Save Result";
        save.DefaultExt = "0";
        save.OverwritePrompt = prompt;
        dialogs.QueueFile("run");
        ASSERT_TRUE(save.Execute());
        EXPECT_EQ(save.FileName, "run.0");
        // The double outlives both passes and keeps its record, so the second pass finds two
        // requests and the newest is the last one.
        const FileDialogRequest& r = dialogs.FileDialogs().back();
        EXPECT_EQ(r.kind, FileDialogRequest::Kind::Save);
        EXPECT_EQ(r.overwritePrompt, prompt);
    }
}

TEST_F(DialogsTest, PrintDialogOffersNoRangeAndNoSelection) {
    TPrintDialog print;
    // Answers are used up in the order they were queued: the first Execute is accepted, the second
    // cancelled.
    dialogs.QueuePrint(true);
    dialogs.QueuePrint(false);
    EXPECT_TRUE(print.Execute());
    EXPECT_FALSE(print.Execute());
    ASSERT_EQ(dialogs.PrintDialogs().size(), 2u);
    // Nothing was set on the component, so these are the values it asks with by itself.
    EXPECT_FALSE(dialogs.PrintDialogs()[0].allowPageRange);
    EXPECT_FALSE(dialogs.PrintDialogs()[0].allowSelection);
}

TEST_F(DialogsTest, FindNextRunsOnFindWithTheTextUntilTheDialogCloses) {
    TFindDialog find;
    std::vector<std::string> searched;
    // The handler takes no argument and reads FindText from the component, so the text of a press
    // has to be stored there before OnFind runs. It holds references to both locals, which live to
    // the end of the test.
    find.OnFind = [&] { searched.push_back(find.FindText); };
    EXPECT_FALSE(dialogs.PressFindNext("early")) << "not shown yet";
    // Unlike the modal dialogs, this one needs no queued answer and returns while the dialog is
    // still showing; the presses below happen in between.
    find.Execute();
    EXPECT_TRUE(dialogs.FindShowing());
    ASSERT_EQ(dialogs.FindShows().size(), 1u);
    EXPECT_TRUE(dialogs.FindShows()[0].hideMatchCase);
    EXPECT_TRUE(dialogs.FindShows()[0].hideWholeWord);
    EXPECT_TRUE(dialogs.FindShows()[0].hideUpDown);
    EXPECT_TRUE(dialogs.PressFindNext("failed"));
    EXPECT_TRUE(dialogs.PressFindNext("FS1"));
    // A refused press must not reach OnFind either. Of the five presses in this test only "failed"
    // and "FS1" end up in the searched list; "early", the empty one and "late" are missing from
    // it.
    EXPECT_FALSE(dialogs.PressFindNext("")) << "Find Next is disabled without text";
    find.CloseDialog();
    EXPECT_FALSE(dialogs.FindShowing());
    EXPECT_FALSE(dialogs.PressFindNext("late"));
    EXPECT_EQ(searched, (std::vector<std::string>{"failed", "FS1"}));
    EXPECT_EQ(dialogs.Order(), (std::vector<Kind>{Kind::ShowFind, Kind::CloseFind}));

    // Shown again, it opens on the last text.
    find.Execute();
    // Closing does not clear FindText, and the refused presses with "" and "late" did not
    // overwrite it, so the last text that was searched for is offered again.
    EXPECT_EQ(dialogs.FindShows().back().findText, "FS1");
}

TEST_F(DialogsTest, MessageDlgAsksWithItsCaptionTextButtonsAndHelpContext) {
    // Queued in the order of the two calls below: No answers the confirmation, OK answers the
    // warning.
    dialogs.QueueMessageResult(TModalResult::mrNo);
    dialogs.QueueMessageResult(TModalResult::mrOk);
    EXPECT_EQ(MessageDlg("Confirm", "Replace it?", TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, 7),
              TModalResult::mrNo);
    // This overload takes no caption, so the box gets the standard one for its type, checked
    // further down as "Warning".
    EXPECT_EQ(MessageDlg("Done.", TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK}, 0), TModalResult::mrOk);
    ASSERT_EQ(dialogs.MessageBoxes().size(), 2u);
    const MessageBoxRequest& first = dialogs.MessageBoxes()[0];
    EXPECT_EQ(first.caption, "Confirm");
    EXPECT_EQ(first.text, "Replace it?");
    EXPECT_EQ(first.type, TMsgDlgType::mtConfirmation);
    // The buttons are compared as a list, so their order counts as well as their presence.
    EXPECT_EQ(first.buttons, (std::vector<TMsgDlgBtn>{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}));
    EXPECT_EQ(first.helpContext, 7);
    EXPECT_TRUE(first.centredOnScreen);
    EXPECT_EQ(dialogs.MessageBoxes()[1].caption, "Warning") << "the standard caption of its kind";
    EXPECT_TRUE(dialogs.Unexpected().empty());
}

TEST(StandardCaptions, AreTheClassLibrarysTexts) {
    EXPECT_EQ(StandardCaption(TMsgDlgType::mtInformation), "Information");
    EXPECT_EQ(StandardCaption(TMsgDlgType::mtError), "Error");
    EXPECT_EQ(StandardCaption(TMsgDlgType::mtWarning), "Warning");
    // The caption is the shorter "Confirm" and not the name of the type.
    EXPECT_EQ(StandardCaption(TMsgDlgType::mtConfirmation), "Confirm");
}

TEST_F(DialogsTest, InputQueryOkGivesTheTextAndCancelKeepsTheValue) {
    std::string value = "SYS:SYSTEM\\OLD";
    dialogs.QueueInput(std::string("SYS:SYSTEM\\TRUX"));
    EXPECT_TRUE(InputQuery("Load NLM", "NLM to be loaded (eg. SYS:SYSTEM\\TRUX)", value));
    EXPECT_EQ(value, "SYS:SYSTEM\\TRUX");
    // Cancel returns false and leaves the caller's string as the previous call set it.
    dialogs.QueueInput(std::nullopt);
    EXPECT_FALSE(InputQuery("Load NLM", "p", value));
    EXPECT_EQ(value, "SYS:SYSTEM\\TRUX");
    // An empty string and an empty optional are different answers: the first is OK on a cleared
    // field and empties the value, the second is Cancel.
    dialogs.QueueInput(std::string(""));
    EXPECT_TRUE(InputQuery("Load NLM", "p", value)) << "OK on an empty field is an answer";
    EXPECT_EQ(value, "");

    ASSERT_EQ(dialogs.InputQueries().size(), 3u);
    const InputQueryRequest& r = dialogs.InputQueries()[0];
    EXPECT_EQ(r.caption, "Load NLM");
    EXPECT_EQ(r.prompt, "NLM to be loaded (eg. SYS:SYSTEM\\TRUX)");
    // The request keeps its own copy of the starting text. By now the caller's value has been
    // replaced and then emptied, yet the record still shows the old one.
    EXPECT_EQ(r.initial, "SYS:SYSTEM\\OLD");
    // None of the calls passes a limit; 255 is what InputQuery asks for by itself.
    EXPECT_EQ(r.maxLength, 255);
}

TEST_F(DialogsTest, TheFieldTakesNoMoreThanItsLimit) {
    std::string value;
    // Of the 300 characters 255 remain and 45 are dropped. The query still counts as answered with
    // OK.
    dialogs.QueueInput(std::string(300, 'x'));
    ASSERT_TRUE(InputQuery("c", "p", value));
    EXPECT_EQ(value.size(), 255u);
}

// Nothing is queued here, so every request falls through to the cancelled result: mrCancel or
// false, with the caller's value untouched. The double only records the fault, so a test that
// cares has to check Unexpected itself.
TEST_F(DialogsTest, RequestsWithoutAnAnswerAreRecordedAsUnexpectedAndCancelled) {
    std::string value = "kept";
    TOpenDialog open;
    TSaveDialog save;
    TPrintDialog print;
    EXPECT_EQ(MessageDlg("Error", "Failed to get info on FS1", TMsgDlgType::mtError, {TMsgDlgBtn::mbCancel}, 0),
              TModalResult::mrCancel);
    EXPECT_FALSE(InputQuery("PUT File", "Select destination dir", value));
    EXPECT_EQ(value, "kept");
    open.Title = "Open Vextrell Script";
    EXPECT_FALSE(open.Execute());
    EXPECT_FALSE(save.Execute());
    EXPECT_FALSE(print.Execute());
    // One entry for each request, in the order they were made, so the indexes below match the
    // calls above.
    ASSERT_EQ(dialogs.Unexpected().size(), 5u);
    // Only a telling fragment of each entry is looked for, which leaves the rest of the wording
    // free to change.
    EXPECT_NE(dialogs.Unexpected()[0].find("Failed to get info on FS1"), std::string::npos) << dialogs.Unexpected()[0];
    EXPECT_NE(dialogs.Unexpected()[1].find("PUT File"), std::string::npos);
    EXPECT_NE(dialogs.Unexpected()[2].find("open dialog \"Open Vextrell Script\""), std::string::npos);
    EXPECT_NE(dialogs.Unexpected()[3].find("save dialog"), std::string::npos);
    EXPECT_NE(dialogs.Unexpected()[4].find("print dialog"), std::string::npos);
    // Open and save share one kind in this record; the texts in Unexpected tell them apart.
    EXPECT_EQ(dialogs.Order(), (std::vector<Kind>{Kind::MessageBox, Kind::InputQuery, Kind::FileDialog, Kind::FileDialog,
                                                  Kind::PrintDialog}));
}

TEST_F(DialogsTest, AnAnswerNoButtonGivesIsUnexpected) {
    // The box offers only Cancel, so a user could not have answered OK. The double reports such a
    // script although an answer was queued; only the report is checked here, not the returned
    // result.
    dialogs.QueueMessageResult(TModalResult::mrOk);
    MessageDlg("Error", "x", TMsgDlgType::mtError, {TMsgDlgBtn::mbCancel}, 0);
    ASSERT_EQ(dialogs.Unexpected().size(), 1u);
    EXPECT_NE(dialogs.Unexpected()[0].find("none of its buttons"), std::string::npos);
}

TEST_F(DialogsTest, LeftoverAnswersAreCountedAndClearForgetsAll) {
    dialogs.QueueMessageResult(TModalResult::mrOk);
    dialogs.QueueInput(std::string("x"));
    dialogs.QueueFile("f");
    dialogs.QueuePrint(true);
    // The count runs over all the queues together, one answer in each of the four.
    EXPECT_EQ(dialogs.UnusedAnswers(), 4u);
    // Showing an exception takes no answer from a queue; it is there to give Clear something in
    // the records to forget.
    dialogs.ShowException("boom");
    dialogs.Clear();
    EXPECT_EQ(dialogs.UnusedAnswers(), 0u);
    EXPECT_TRUE(dialogs.Exceptions().empty());
    EXPECT_TRUE(dialogs.Order().empty());
}

TEST_F(DialogsTest, WhileShownRunsInsideEachModalRequest) {
    std::vector<Kind> during;
    // The hook receives the kind of the request being shown, which lets a test look at the
    // program's state while a box is open.
    dialogs.WhileShown = [&](Kind kind) { during.push_back(kind); };
    dialogs.QueueMessageResult(TModalResult::mrOk);
    MessageDlg("Information", "x", TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}, 0);
    // Nothing is queued for this one, yet the hook runs for it too, after the message box, which
    // gives the order checked below.
    dialogs.ShowException("boom");
    EXPECT_EQ(during, (std::vector<Kind>{Kind::MessageBox, Kind::Exception}));
}

TEST(DialogBackendInstall, TheDoubleUninstallsItselfWhenDestroyed) {
    {
        // The inner scope ends the double's life without a call to SetDialogBackend(nullptr), so
        // only its destructor can have cleared the pointer checked after the brace. The fixture is
        // not used because its TearDown resets the backend itself.
        ScriptedDialogs dialogs;
        SetDialogBackend(&dialogs);
        EXPECT_EQ(InstalledDialogBackend(), &dialogs);
        EXPECT_EQ(&Dialogs(), &dialogs);
    }
    EXPECT_EQ(InstalledDialogBackend(), nullptr);
}

} // namespace
