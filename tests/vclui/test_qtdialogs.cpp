// The Qt dialog backend's pieces, without anybody at the screen: the filter
// translation, the buttons of a message box and what each gives, the text's
// line breaks, and the dialogs as built (shown offscreen where that is
// harmless: the modeless find dialog, and boxes closed by a simulated press).

#include "platform/vcl/Forms.h"
#include "platform/vcl/Printers.h"
#include "platform/vcl/QtDialogs.h"
#include "support/Printers.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlatformSurfaceEvent>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace vcl;

// One row of the filter table. The filter is a chain of name and mask pairs split by "|", and qt
// is the whole list expected back, one entry for a pair, in the same order.
struct FilterCase {
    const char* name;
    const char* filter;
    QStringList qt;
};

// Googletest finds this overload through the namespace of its argument, so it has to stay beside
// the type. Without it a failing row would be reported as raw bytes.
void PrintTo(const FilterCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("filter", c.filter)("qt", c.qt);
}

class FilterTranslation : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterTranslation, BecomesQtNameFilters) { EXPECT_EQ(TranslateFilter(GetParam().filter), GetParam().qt); }

// The rows fix how a pair becomes a Qt filter. Semicolons turn into blanks and stray blanks go, so
// "*.png;*.jpg; *.gif" gives "(*.png *.jpg *.gif)". The mask "*.*" becomes "*", since Qt would
// match "*.*" against names with a dot and hide files without an extension. A name that already
// shows its masks does not get them twice. A name without a mask gets "*", a mask without a name
// stands bare, and a closing "|" adds no empty entry.
INSTANTIATE_TEST_SUITE_P(
    Table, FilterTranslation,
    ::testing::Values(
        FilterCase{"ScriptDialogs",
                   "Vextrell Script|*.vxs|Text File|*.txt|Any File|*.*",
                   {"Vextrell Script (*.vxs)", "Text File (*.txt)", "Any File (*)"}},
        FilterCase{"ResultLog", "Log File|*.log|All Files|*.*", {"Log File (*.log)", "All Files (*)"}},
        FilterCase{"SeveralMasks", "Pictures|*.png;*.jpg; *.gif", {"Pictures (*.png *.jpg *.gif)"}},
        FilterCase{"NameShowsItsMask", "Text (*.txt)|*.txt", {"Text (*.txt)"}},
        FilterCase{"NameShowsEveryFileMask", "All (*.*)|*.*", {"All (*)"}},
        FilterCase{"NameShowsSeveralMasks", "Docs (*.doc;*.rtf)|*.doc;*.rtf", {"Docs (*.doc *.rtf)"}},
        FilterCase{"Empty", "", {}},
        FilterCase{"NameWithoutMask", "Odd", {"Odd (*)"}},
        FilterCase{"MaskWithoutName", "|*.x", {"*.x"}},
        FilterCase{"TrailingSeparator", "Log|*.log|", {"Log (*.log)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Indexes count from one, as filterIndex does, while the list itself counts from zero: "B (*.b)"
// sits at position 1 and gives 2. An unknown filter gives 1, so that result alone does not tell a
// missing filter from the first. Clamping does not go to the nearest end either: with three
// filters, 4 becomes 1 and not 3.
TEST(FilterIndex, ComesBackOneBasedAndOutOfRangeSelectsTheFirst) {
    const QStringList filters = TranslateFilter("A|*.a|B|*.b|C|*.c");
    EXPECT_EQ(FilterIndexOf(filters, "B (*.b)"), 2);
    EXPECT_EQ(FilterIndexOf(filters, "C (*.c)"), 3);
    EXPECT_EQ(FilterIndexOf(filters, "Z (*.z)"), 1);
    EXPECT_EQ(ClampFilterIndex(3, 3), 3);
    EXPECT_EQ(ClampFilterIndex(0, 3), 1);
    EXPECT_EQ(ClampFilterIndex(4, 3), 1);
    EXPECT_EQ(ClampFilterIndex(-1, 3), 1);
}

// The vectors texts and results run in parallel: the same position in both describes the same
// button. The ampersand in a text marks the shortcut letter and is part of what is compared.
struct ButtonsCase {
    const char* name;
    std::vector<TMsgDlgBtn> asked;
    std::vector<std::string> texts; // in the order shown
    std::vector<TModalResult> results;
    const char* defaultText; // "" for none
    const char* escapeText;
};

void PrintTo(const ButtonsCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("asked", c.asked)("texts", c.texts)("results", c.results)
        ("defaultText", c.defaultText)("escapeText", c.escapeText);
}

class MessageButtonMapping : public ::testing::TestWithParam<ButtonsCase> {};

TEST_P(MessageButtonMapping, StandardTextsOrderDefaultAndEscape) {
    const ButtonsCase& c = GetParam();
    const std::vector<MessageButton> buttons = MessageButtons(c.asked);
    std::vector<std::string> texts;
    std::vector<TModalResult> results;
    // Texts are appended rather than assigned, so two buttons marked as default would give
    // something like "&Yes&No" and fail the row. No marked button leaves the string empty, which
    // is what "" in the table stands for.
    std::string defaultText, escapeText;
    for (const MessageButton& b : buttons) {
        texts.push_back(b.text.toStdString());
        results.push_back(b.result);
        if (b.isDefault) defaultText += b.text.toStdString();
        if (b.isEscape) escapeText += b.text.toStdString();
    }
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(results, c.results);
    EXPECT_EQ(defaultText, c.defaultText);
    EXPECT_EQ(escapeText, c.escapeText);
}

using B = TMsgDlgBtn;
using R = TModalResult;
// The order asked for does not matter: Cancel, No, Yes comes out as Yes, No, Cancel. Escape goes
// to Cancel where there is one, else to No in the Yes and No box, and to OK where OK stands alone.
// Cancel on its own answers Escape but is not the default. A button asked for twice appears once,
// and an empty request still yields OK, so that the box can be closed.
INSTANTIATE_TEST_SUITE_P(
    Table, MessageButtonMapping,
    ::testing::Values(ButtonsCase{"InfoOk", {B::mbOK}, {"OK"}, {R::mrOk}, "OK", "OK"},
                      ButtonsCase{"ErrorCancel", {B::mbCancel}, {"Cancel"}, {R::mrCancel}, "", "Cancel"},
                      ButtonsCase{"YesNo", {B::mbYes, B::mbNo}, {"&Yes", "&No"}, {R::mrYes, R::mrNo}, "&Yes", "&No"},
                      ButtonsCase{"FixedOrder",
                                  {B::mbCancel, B::mbNo, B::mbYes},
                                  {"&Yes", "&No", "Cancel"},
                                  {R::mrYes, R::mrNo, R::mrCancel},
                                  "&Yes",
                                  "Cancel"},
                      ButtonsCase{"OkCancel", {B::mbOK, B::mbCancel}, {"OK", "Cancel"}, {R::mrOk, R::mrCancel}, "OK", "Cancel"},
                      ButtonsCase{"EachOnce", {B::mbOK, B::mbOK}, {"OK"}, {R::mrOk}, "OK", "OK"},
                      ButtonsCase{"NoneAskedGivesOk", {}, {"OK"}, {R::mrOk}, "OK", "OK"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MessageIcons, OneForEachKind) {
    EXPECT_EQ(MessageIcon(TMsgDlgType::mtInformation), QMessageBox::Information);
    EXPECT_EQ(MessageIcon(TMsgDlgType::mtError), QMessageBox::Critical);
    EXPECT_EQ(MessageIcon(TMsgDlgType::mtWarning), QMessageBox::Warning);
    EXPECT_EQ(MessageIcon(TMsgDlgType::mtConfirmation), QMessageBox::Question);
}

// The message goes in as bytes and comes out as a QString in which "\n" is the one kind of line
// break.
struct TextCase {
    const char* name;
    std::string bytes;
    QString shown;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("bytes", c.bytes)("shown", c.shown);
}

class MessageText : public ::testing::TestWithParam<TextCase> {};

TEST_P(MessageText, EachKindOfLineEndIsOneBreak) { EXPECT_EQ(MessageBoxText(GetParam().bytes), GetParam().shown); }

// A line feed followed by a carriage return is one break, just as the reverse pair is. The order
// of pairing matters in "a\n\r\n\rb": read from the left it is two pairs and gives two breaks,
// whereas joining the "\r\n" in the middle first would leave three. Two plain line feeds stay two
// breaks. Markup passes through unescaped, which fits a box that shows its text as plain text.
INSTANTIATE_TEST_SUITE_P(
    Table, MessageText,
    ::testing::Values(TextCase{"LfCr", "Novell 32 bit NDS client\n\ris not initialized properly",
                               "Novell 32 bit NDS client\nis not initialized properly"},
                      TextCase{"CrLf", "a\r\nb", "a\nb"}, TextCase{"LfAlone", "a\nb", "a\nb"},
                      TextCase{"CrAlone", "a\rb", "a\nb"}, TextCase{"TwoLfCr", "a\n\r\n\rb", "a\n\nb"},
                      TextCase{"TwoLf", "a\n\nb", "a\n\nb"}, TextCase{"ReportLines", "Server: FS1\n\rTree: T\n\rUser: U",
                                                                      "Server: FS1\nTree: T\nUser: U"},
                      TextCase{"Markup", "<b>FS1</b>", "<b>FS1</b>"}),
    [](const auto& info) { return std::string(info.param.name); });

// Compares the window with its frame against the part of the screen that panels leave free.
// QRect::center() rounds to whole pixels, and so does the placing, hence the tolerance of one
// pixel each way.
bool CentredOnScreen(const QWidget& w) {
    const QPoint screen = QGuiApplication::primaryScreen()->availableGeometry().center();
    const QPoint centre = w.frameGeometry().center();
    return std::abs(screen.x() - centre.x()) <= 1 && std::abs(screen.y() - centre.y()) <= 1;
}

// The client size is without the frame. The frame's margins are given as left, top, right, bottom,
// and the area as x, y, width, height.
struct PlacementCase {
    const char* name;
    QSize client;
    QMargins frame;
    QRect area;
};

void PrintTo(const PlacementCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("client", c.client)("frame", c.frame)("area", c.area);
}

class CentredPlacement : public ::testing::TestWithParam<PlacementCase> {};

// The function returns the client rectangle, but it is the outer one, with the frame added back,
// that must be centred. For TitleBarAndPanel the outer size is 347 by 276 in an area of 1280 by
// 776 starting at y 24. That leaves 933 across and 500 down, so the outer top is 24 + 250 = 274
// and the client starts 20 lower, at 294. Across, an outer left of 466 gives dx = 1280 - (932 +
// 347) = 1, which is within the limit.
TEST_P(CentredPlacement, TheClientWithItsFrameStandsInTheMiddleOfTheArea) {
    const PlacementCase& c = GetParam();
    const QRect client = CentredClientRect(c.client, c.frame, c.area);
    EXPECT_EQ(client.size(), c.client);
    const QRect outer = client.marginsAdded(c.frame);
    // Twice the centres, so that odd sizes need no rounding: an odd leftover
    // leaves the window half a pixel off the middle, no more.
    const int dx = (2 * c.area.x() + c.area.width()) - (2 * outer.x() + outer.width());
    const int dy = (2 * c.area.y() + c.area.height()) - (2 * outer.y() + outer.height());
    EXPECT_LE(std::abs(dx), 1);
    EXPECT_LE(std::abs(dy), 1);
}

// The last two rows guard against clamping and sign mistakes. An area left of the primary screen
// has a negative x, where integer division rounds the other way than for positive numbers; either
// rounding passes. A window larger than its area is still centred and not pushed to the corner:
// 1402 wide in 1280 leaves -122, so the outer left edge lands at -61.
INSTANTIATE_TEST_SUITE_P(
    Table, CentredPlacement,
    ::testing::Values(
        // The chooser under a window manager with a title bar 20 pixels high
        // and a tray panel along the top of the screen.
        PlacementCase{"TitleBarAndPanel", {345, 255}, {1, 20, 1, 1}, {0, 24, 1280, 776}},
        PlacementCase{"NoFrame", {345, 255}, {}, {0, 0, 1280, 800}},
        PlacementCase{"EvenFrame", {298, 301}, {4, 4, 4, 4}, {0, 0, 1024, 768}},
        PlacementCase{"OddEverything", {299, 301}, {3, 27, 5, 7}, {17, 9, 1023, 767}},
        PlacementCase{"ScreenLeftOfThePrimary", {359, 271}, {1, 20, 1, 1}, {-1920, 0, 1920, 1080}},
        PlacementCase{"LargerThanTheArea", {1400, 900}, {1, 20, 1, 1}, {0, 24, 1280, 776}}),
    [](const auto& info) { return std::string(info.param.name); });

// The text holds "<FS1>" on purpose for the check of plain text: read as rich text, it would be
// taken for a tag and not be shown. Inside DialogChoice and its tests the fixture's own Request
// hides this function.
MessageBoxRequest Request(TMsgDlgType type, std::vector<TMsgDlgBtn> buttons) {
    MessageBoxRequest r;
    r.type = type;
    r.caption = "Error";
    r.text = "Failed to get info on <FS1>;x";
    r.buttons = std::move(buttons);
    return r;
}

TEST(BuiltMessageBox, ShowsCaptionIconPlainTextAndTheAskedButtons) {
    auto box = BuildMessageBox(Request(TMsgDlgType::mtError, {B::mbCancel}));
    EXPECT_EQ(box->windowTitle(), "Error");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), "Failed to get info on <FS1>;x");
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons()[0]->text(), "Cancel");
    EXPECT_EQ(box->escapeButton(), box->buttons()[0]);
}

// A click closes the box, so each answer gets a box of its own. The box is opened with show() and
// not exec(), which keeps control in the test, and MessageBoxResult reads the answer from the box
// after it has closed.
TEST(BuiltMessageBox, PressedButtonGivesItsResult) {
    for (const auto& [text, result] : std::vector<std::pair<QString, R>>{{"&Yes", R::mrYes}, {"&No", R::mrNo}}) {
        auto box = BuildMessageBox(Request(TMsgDlgType::mtConfirmation, {B::mbYes, B::mbNo}));
        box->show();
        QAbstractButton* target = nullptr;
        for (QAbstractButton* b : box->buttons())
            if (b->text() == text) target = b;
        // Stops here if no button carries the text, because the click below would go through a
        // null pointer.
        ASSERT_NE(target, nullptr);
        target->click();
        EXPECT_FALSE(box->isVisible());
        EXPECT_EQ(MessageBoxResult(*box), result);
    }
}

// The box offers both OK and Cancel, so the result tells that Escape took the escape button and
// not the default one. The position is checked while the box is shown, before the key closes it.
TEST(BuiltMessageBox, EscapeGivesCancelAndTheBoxStandsInTheMiddle) {
    auto box = BuildMessageBox(Request(TMsgDlgType::mtInformation, {B::mbOK, B::mbCancel}));
    box->show();
    EXPECT_TRUE(CentredOnScreen(*box)) << "box at " << box->x() << "," << box->y();
    QTest::keyClick(box.get(), Qt::Key_Escape);
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(MessageBoxResult(*box), R::mrCancel);
}

// The caption is not passed in: ExceptionRequest takes it from the application's title, which
// therefore has to be set before the request is made.
TEST(ExceptionBox, IsAnErrorWithOneOkUnderTheApplicationTitle) {
    Application->SetTitle("Vextrell");
    const MessageBoxRequest r = ExceptionRequest("Cannot open file \"a.vxs\"");
    EXPECT_EQ(r.type, TMsgDlgType::mtError);
    EXPECT_EQ(r.caption, "Vextrell");
    EXPECT_EQ(r.text, "Cannot open file \"a.vxs\"");
    EXPECT_EQ(r.buttons, (std::vector<TMsgDlgBtn>{B::mbOK}));
}

// Covers the box as built and then one full use: the keys go to the field, and Return there
// accepts the box through the default button, leaving the typed text readable in the field
// afterwards.
TEST(BuiltInputBox, PromptLimitDefaultButtonAndCentre) {
    InputQueryRequest r;
    r.caption = "Load NLM";
    r.prompt = "NLM to be loaded (eg. SYS:SYSTEM\\TRUX)";
    r.initial = "";
    r.maxLength = 255;
    InputBox box(r);
    EXPECT_EQ(box.windowTitle(), "Load NLM");
    EXPECT_EQ(box.Prompt()->text(), "NLM to be loaded (eg. SYS:SYSTEM\\TRUX)");
    EXPECT_EQ(box.Edit()->maxLength(), 255);
    EXPECT_TRUE(box.Edit()->text().isEmpty());
    EXPECT_EQ(box.OkButton()->text(), "OK");
    EXPECT_TRUE(box.OkButton()->isDefault());
    EXPECT_EQ(box.CancelButton()->text(), "Cancel");
    box.show();
    EXPECT_TRUE(CentredOnScreen(box));
    QTest::keyClicks(box.Edit(), "SYS:SYSTEM\\TRUX");
    QTest::keyClick(box.Edit(), Qt::Key_Return);
    EXPECT_EQ(box.result(), QDialog::Accepted);
    EXPECT_EQ(box.Edit()->text(), "SYS:SYSTEM\\TRUX");
}

// The window shown and made the active one, as the user gets it.
::testing::AssertionResult ShownActive(QWidget& window) {
    window.show();
    QApplication::setActiveWindow(&window);
    if (QTest::qWaitForWindowActive(&window)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not the active window";
}

TEST(BuiltInputBox, EnterPressesTheFocusedButtonAndFromTheFieldOk) {
    InputQueryRequest r;
    r.caption = "Unload NLM";
    r.prompt = "NLM to be unloaded";
    struct Case {
        const char* name;
        std::function<QWidget*(InputBox&)> focus;
        QDialog::DialogCode result;
    };
    const Case cases[] = {
        {"field", [](InputBox& b) -> QWidget* { return b.Edit(); }, QDialog::Accepted},
        {"OK", [](InputBox& b) -> QWidget* { return b.OkButton(); }, QDialog::Accepted},
        {"Cancel", [](InputBox& b) -> QWidget* { return b.CancelButton(); }, QDialog::Rejected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputBox box(r);
        ASSERT_TRUE(ShownActive(box));
        QWidget* target = c.focus(box);
        target->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key_Return);
        EXPECT_FALSE(box.isVisible());
        EXPECT_EQ(box.result(), c.result);
    }
}

// A minimise of the program hides the box and its restore shows it again;
// what was typed comes back as it was left: the caret where it stood, the
// selection as it was, not the whole text selected.
TEST(BuiltInputBox, AMinimiseAndRestoreOfTheProgramKeepTheCaretAndTheSelection) {
    InputQueryRequest r;
    r.caption = "Load NLM";
    r.prompt = "NLM to be loaded (eg. SYS:SYSTEM\\TRUX)";
    struct Case {
        const char* name;
        std::function<void(QLineEdit*)> leave;
    };
    const Case cases[] = {
        {"caret inside the text", [](QLineEdit* e) { e->setCursorPosition(4); }},
        {"caret at the start", [](QLineEdit* e) { e->setCursorPosition(0); }},
        {"part of the text selected", [](QLineEdit* e) { e->setSelection(4, 3); }},
        {"selected backwards", [](QLineEdit* e) { e->setSelection(9, -5); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputBox box(r);
        ASSERT_TRUE(ShownActive(box));
        QLineEdit* edit = box.Edit();
        edit->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(edit, "SYS:SYSTEM\\TR");
        c.leave(edit);
        const int caret = edit->cursorPosition();
        const int start = edit->selectionStart(), length = edit->selectionLength();
        Application->Minimize();
        ASSERT_FALSE(box.isVisible());
        Application->Restore();
        ASSERT_TRUE(box.isVisible());
        ASSERT_TRUE(ShownActive(box));
        EXPECT_EQ(QApplication::focusWidget(), edit);
        EXPECT_EQ(edit->text(), "SYS:SYSTEM\\TR");
        EXPECT_EQ(edit->cursorPosition(), caret);
        EXPECT_EQ(edit->selectionStart(), start);
        EXPECT_EQ(edit->selectionLength(), length);
        // And typing goes on where it was left.
        QTest::keyClicks(edit, "x");
        EXPECT_EQ(edit->text().size(), 13 - length + 1);
        box.reject();
    }
}

// The first group of fields goes into the request, the second, from mode on, is what the built
// QFileDialog must report.
struct FileDialogCase {
    const char* name;
    FileDialogRequest::Kind kind;
    bool mustExist;
    bool overwritePrompt;
    QFileDialog::FileMode mode;
    QFileDialog::AcceptMode accept;
    bool confirmOverwrite; // looked at for saving only
};

void PrintTo(const FileDialogCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("kind", c.kind)("mustExist", c.mustExist)
        ("overwritePrompt", c.overwritePrompt)("mode", c.mode)("accept", c.accept)
        ("confirmOverwrite", c.confirmOverwrite);
}

class BuiltFileDialog : public ::testing::TestWithParam<FileDialogCase> {};
using K = FileDialogRequest::Kind;

// One request is filled the same way for the rows apart from kind and the two flags. Its
// filterIndex of 3 counts from one, so the third pair, "Any File (*)", must be selected.
TEST_P(BuiltFileDialog, ModeFiltersAndOptions) {
    const FileDialogCase& c = GetParam();
    FileDialogRequest r;
    r.kind = c.kind;
    r.title = "Open Vextrell Script";
    r.filter = "Vextrell Script|*.vxs|Text File|*.txt|Any File|*.*";
    r.filterIndex = 3;
    r.defaultExt = "vxs";
    r.fileMustExist = c.mustExist;
    r.overwritePrompt = c.overwritePrompt;
    const auto dialog = BuildFileDialog(r);
    EXPECT_EQ(dialog->windowTitle(), "Open Vextrell Script");
    // Qt's own dialog is required, not the platform's: the helpers in DialogChoice look up its
    // child widgets by object name, and a native dialog does not offer them.
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->fileMode(), c.mode);
    EXPECT_EQ(dialog->acceptMode(), c.accept);
    if (c.kind == K::Save) {
        // Qt words the option in the negative, so the option being set means that no question is
        // asked.
        EXPECT_EQ(!dialog->testOption(QFileDialog::DontConfirmOverwrite), c.confirmOverwrite);
    }
    EXPECT_EQ(dialog->nameFilters(), TranslateFilter(r.filter));
    EXPECT_EQ(dialog->selectedNameFilter(), "Any File (*)");
    // The default extension is the dialog's own affair (see DialogChoice):
    // Qt's suffix would go on a picked file too.
    EXPECT_TRUE(dialog->defaultSuffix().isEmpty());
}

// For opening, mustExist decides between ExistingFile and AnyFile. For saving the mode stays
// AnyFile, and overwritePrompt decides whether the dialog asks before it replaces a file.
INSTANTIATE_TEST_SUITE_P(
    Table, BuiltFileDialog,
    ::testing::Values(
        FileDialogCase{"OpenAnyName", K::Open, false, false, QFileDialog::AnyFile, QFileDialog::AcceptOpen, false},
        FileDialogCase{"OpenMustExist", K::Open, true, false, QFileDialog::ExistingFile, QFileDialog::AcceptOpen, false},
        FileDialogCase{"SaveNoPrompt", K::Save, false, false, QFileDialog::AnyFile, QFileDialog::AcceptSave, false},
        FileDialogCase{"SavePrompt", K::Save, false, true, QFileDialog::AnyFile, QFileDialog::AcceptSave, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The open and save dialogs as the user works them: a file picked from the
// list, or a name typed into the name field, then Open or Save.
class DialogChoice : public ::testing::Test {
protected:
    void SetUp() override {
        // The names cover the cases of the default extension "vxs": "notes" exists without it
        // alone, "only" exists with it alone, "both" exists in both forms, and "report.txt" has
        // another extension. The content plays no part.
        for (const char* name : {"notes", "report.txt", "both", "both.vxs", "only.vxs"})
            vtest::writeFile(path(name), "x");
    }
    std::string path(const std::string& name) const { return env.root() + "/" + name; }

    static FileDialogRequest Request(FileDialogRequest::Kind kind) {
        FileDialogRequest r;
        r.kind = kind;
        r.title = kind == K::Save ? "Save Vextrell Script" : "Open Vextrell Script";
        r.filter = "Vextrell Script|*.vxs|Text File|*.txt|Any File|*.*";
        // Selects "Any File". Under the script filter the list would not show "notes" or
        // "report.txt", and Pick could not find them.
        r.filterIndex = 3;
        r.defaultExt = "vxs";
        return r;
    }
    // Clicks the file in the dialog's list, as soon as the list shows it.
    static ::testing::AssertionResult Pick(QFileDialog& dialog, const QString& name) {
        // "listView" is the object name that Qt gives the list inside its own file dialog, as
        // "fileNameEdit" and "buttonBox" are for the name field and the buttons used below.
        auto* list = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
        if (!list) return ::testing::AssertionFailure() << "no file list";
        QModelIndex item;
        // The dialog's file model reads the folder in the background, so the rows may come after
        // the window is shown. qWaitFor runs the event loop and tries again until the name turns
        // up or its time is over.
        const bool listed = QTest::qWaitFor([&] {
            const QAbstractItemModel* model = list->model();
            // Rows are counted under the list's root index, because the model is a tree of folders
            // and the list shows just the children of that one.
            for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
                const QModelIndex i = model->index(row, 0, list->rootIndex());
                if (i.data().toString() == name) item = i;
            }
            return item.isValid();
        });
        if (!listed) return ::testing::AssertionFailure() << name.toStdString() << " is not listed";
        // Item views take mouse events on their viewport, and visualRect gives its position in
        // viewport coordinates, so the two belong together.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(item).center());
        return ::testing::AssertionSuccess();
    }
    // Enters the name by key presses, as a user would, after emptying the field, so that nothing
    // the dialog had put there is left in front of the name.
    static ::testing::AssertionResult Type(QFileDialog& dialog, const QString& name) {
        auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!field) return ::testing::AssertionFailure() << "no name field";
        field->setFocus(Qt::MouseFocusReason);
        field->clear();
        QTest::keyClicks(field, name);
        return ::testing::AssertionSuccess();
    }
    // The ASSERT macros need a function that returns void, and they leave just this helper. A
    // caller goes on after a failure here, so it must check the dialog's state itself.
    static void PressAccept(QFileDialog& dialog) {
        auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        ASSERT_NE(buttons, nullptr);
        QPushButton* accept = buttons->button(dialog.acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save
                                                                                             : QDialogButtonBox::Open);
        ASSERT_NE(accept, nullptr);
        // A click on a disabled button does nothing and gives no error, so this names the cause
        // before the dialog merely stays open.
        ASSERT_TRUE(accept->isEnabled());
        QTest::mouseClick(accept, Qt::LeftButton);
    }

    vtest::TempEnv env;
};

// With picked set, chosen is clicked in the list; without it, chosen is typed into the name field.
// The result is a bare file name, which the test joins to the temporary folder.
struct ChoiceCase {
    const char* name;
    FileDialogRequest::Kind kind;
    bool picked;
    const char* chosen;
    const char* result;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("kind", c.kind)("picked", c.picked)("chosen", c.chosen)("result", c.result);
}

// Adds the table's parameter to the fixture through a second base, so DialogChoice itself stays
// free of parameters and serves the TEST_F tests too.
class DialogChoiceTable : public DialogChoice, public ::testing::WithParamInterface<ChoiceCase> {};

// The folder is set before the dialog is shown, and the window must be exposed before any clicks
// are sent to it. ChosenFile is read after the dialog has closed and gives the full path with the
// extension already settled.
TEST_P(DialogChoiceTable, TheDefaultExtensionGoesOnlyWhereTheCommonDialogPutsIt) {
    const ChoiceCase& c = GetParam();
    const auto dialog = BuildFileDialog(Request(c.kind));
    dialog->setDirectory(QString::fromStdString(env.root()));
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    ASSERT_TRUE(c.picked ? Pick(*dialog, c.chosen) : Type(*dialog, c.chosen));
    PressAccept(*dialog);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(ChosenFile(*dialog).toStdString(), path(c.result));
}

// A picked file keeps its name: "both" from the list stays "both". A typed name without an
// extension is tried with it first when opening, so "both" becomes "both.vxs", but "notes" stays
// "notes" because that file exists and "notes.vxs" does not. If neither exists, as with "new", the
// extension is added. Saving does not look for the bare file: typed "notes" becomes "notes.vxs"
// although "notes" is there.
INSTANTIATE_TEST_SUITE_P(
    Table, DialogChoiceTable,
    ::testing::Values(ChoiceCase{"OpenPickedWithoutExtension", K::Open, true, "notes", "notes"},
                      ChoiceCase{"OpenTypedExistingWithoutExtension", K::Open, false, "notes", "notes"},
                      ChoiceCase{"OpenTypedWhereOnlyTheScriptExists", K::Open, false, "only", "only.vxs"},
                      ChoiceCase{"OpenTypedWhereBothExist", K::Open, false, "both", "both.vxs"},
                      ChoiceCase{"OpenPickedWhereBothExist", K::Open, true, "both", "both"},
                      ChoiceCase{"OpenTypedNew", K::Open, false, "new", "new.vxs"},
                      ChoiceCase{"OpenPickedWithExtension", K::Open, true, "report.txt", "report.txt"},
                      ChoiceCase{"SavePickedWithoutExtension", K::Save, true, "notes", "notes"},
                      ChoiceCase{"SaveTypedExistingWithoutExtension", K::Save, false, "notes", "notes.vxs"},
                      ChoiceCase{"SaveTypedNew", K::Save, false, "new", "new.vxs"}),
    [](const auto& info) { return std::string(info.param.name); });

// Asked to confirm, the save dialog asks about the file it will write: the
// typed name with the extension added.
TEST_F(DialogChoice, TheOverwriteQuestionNamesTheFileThatWillBeWritten) {
    FileDialogRequest r = Request(K::Save);
    r.overwritePrompt = true;
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "Yes" : "No");
        const auto dialog = BuildFileDialog(r);
        dialog->setDirectory(QString::fromStdString(env.root()));
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        std::string question;
        // The question runs its own event loop inside the click on Save, and PressAccept does not
        // return until it is answered. The timer therefore has to be set beforehand; it fires
        // within that loop, notes the text and presses the answer.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            question = box->text().toStdString();
            box->button(answer)->click();
        });
        // "only" does not exist but "only.vxs" does, so a question appears at all only if the
        // extension is added before the check for an existing file.
        ASSERT_TRUE(Type(*dialog, "only"));
        PressAccept(*dialog);
        EXPECT_EQ(question, "only.vxs already exists.\nDo you want to replace it?");
        // No leaves the dialog open for another name.
        EXPECT_EQ(dialog->isVisible(), answer == QMessageBox::No);
        if (answer == QMessageBox::Yes) {
            EXPECT_EQ(ChosenFile(*dialog).toStdString(), path("only.vxs"));
        }
    }
}

// The whole way through the backend, as the Put button takes it: the file
// picked in the modal dialog is the component's FileName.
TEST_F(DialogChoice, APickedFileWithoutExtensionComesBackAsItIs) {
    TOpenDialog open;
    open.Filter = "Any File|*.*";
    open.DefaultExt = "vxs";
    open.FileName = path("report.txt"); // opens in the folder of the files
    bool driven = false;
    // Execute blocks in a modal loop, so the steps of the user are queued before the call and run
    // once the dialog is up.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        driven = true;
        // This is EXPECT and not ASSERT so that a failed pick still reaches the lines below, which
        // close the dialog.
        EXPECT_TRUE(Pick(*dialog, "notes"));
        PressAccept(*dialog);
        // If accepting did not close the dialog, Execute would wait forever. Rejecting it lets the
        // call return, and the test then fails instead of hanging.
        if (dialog->isVisible()) dialog->reject();
    });
    ASSERT_TRUE(open.Execute());
    EXPECT_TRUE(driven);
    EXPECT_EQ(open.FileName, path("notes"));
}

// The addresses are compared: the dialog must work on the very object that Printer() returns, so
// that what is chosen in it is set on that printer and not on a copy.
TEST(BuiltPrintDialog, NoPageRangeNoSelectionOverTheProgramsPrinter) {
    const auto dialog = BuildPrintDialog(PrintRequest{});
    EXPECT_EQ(dialog->printer(), &Printer());
    EXPECT_FALSE(dialog->testOption(QAbstractPrintDialog::PrintPageRange));
    EXPECT_FALSE(dialog->testOption(QAbstractPrintDialog::PrintSelection));
    EXPECT_TRUE(dialog->testOption(QAbstractPrintDialog::PrintToFile));
}

// What is checked depends on the machine. With printers installed the fallback must be off and
// nothing more is looked at; without them the output must be PDF with a file name already set.
TEST(ProgramPrinter, WithoutInstalledPrintersItWritesAPdfFile) {
    EXPECT_EQ(PrinterIsPdfFallback(), QPrinterInfo::availablePrinterNames().isEmpty());
    if (PrinterIsPdfFallback()) {
        EXPECT_EQ(Printer().outputFormat(), QPrinter::PdfFormat);
        EXPECT_FALSE(Printer().outputFileName().isEmpty());
    }
}

// The dialog is modeless, so ShowFind returns at once and the test drives the window directly. A
// click on Find Next and Return in the field each call onFind once, which makes two entries of
// "failed". Cancel hides the window without destroying it.
TEST(FindDialogWindow, FindNextCallsBackWithTheTextAndCancelHides) {
    QtDialogBackend& backend = QtDialogs();
    std::vector<std::string> found;
    FindRequest r;
    r.onFind = [&](const std::string& text) { found.push_back(text); };
    backend.ShowFind(r);
    FindDialog* find = backend.FindWindow();
    ASSERT_NE(find, nullptr);
    EXPECT_TRUE(find->isVisible());
    EXPECT_FALSE(find->isModal());
    EXPECT_EQ(find->FindNextButton()->text(), "&Find Next");
    EXPECT_EQ(find->CancelButton()->text(), "Cancel");
    EXPECT_FALSE(find->FindNextButton()->isEnabled()) << "nothing to find yet";
    QTest::keyClicks(find->Edit(), "failed");
    ASSERT_TRUE(find->FindNextButton()->isEnabled());
    QTest::mouseClick(find->FindNextButton(), Qt::LeftButton);
    QTest::keyClick(find->Edit(), Qt::Key_Return);
    EXPECT_EQ(found, (std::vector<std::string>{"failed", "failed"}));
    EXPECT_TRUE(find->isVisible()) << "Find Next leaves the dialog open";
    QTest::mouseClick(find->CancelButton(), Qt::LeftButton);
    EXPECT_FALSE(find->isVisible());

    // The second ShowFind is checked through the pointer taken earlier, so the backend must show
    // the same window again, now filled with the request's text, and CloseFind must hide it
    // without deleting it.
    r.findText = "FS2";
    backend.ShowFind(r);
    EXPECT_TRUE(find->isVisible());
    EXPECT_EQ(find->Edit()->text(), "FS2");
    backend.CloseFind();
    EXPECT_FALSE(find->isVisible());
}

// Where the find dialog goes to leave the text it found in sight: a work area
// of 1280 x 776 under a panel of 24, a dialog of 340 x 100.
struct ClearCase {
    const char* name;
    QPoint box;
    QRect found;
    QPoint expected;
};

void PrintTo(const ClearCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("found", c.found);
}

class FindDialogClearOfFoundText : public ::testing::TestWithParam<ClearCase> {};

TEST_P(FindDialogClearOfFoundText, StaysOrGoesJustAboveOrBelow) {
    const ClearCase& c = GetParam();
    const QRect area(0, 24, 1280, 776);
    EXPECT_EQ(ClearOfFoundText(QRect(c.box, QSize(340, 100)), c.found, area), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    , FindDialogClearOfFoundText,
    ::testing::Values(
        ClearCase{"NotCovered", {400, 300}, QRect(100, 500, 60, 15), {400, 300}},
        ClearCase{"JustBesideIt", {400, 300}, QRect(340, 300, 60, 15), {400, 300}},
        ClearCase{"CoveredGoesJustAbove", {400, 300}, QRect(450, 350, 60, 15), {400, 250}},
        ClearCase{"CoveredNearTheTopGoesJustBelow", {400, 60}, QRect(450, 100, 60, 15), {400, 115}},
        ClearCase{"ItsLeftEdgeStaysOnTheWorkArea", {1000, 300}, QRect(1100, 350, 60, 15), {940, 250}},
        // On a work area that leaves room on neither side: against the edge on
        // the side with more room.
        ClearCase{"NoRoomEitherSideMoreBelow", {400, 300}, QRect(450, 60, 60, 680), {400, 700}},
        ClearCase{"NoRoomEitherSideMoreAbove", {400, 300}, QRect(450, 100, 60, 680), {400, 24}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FindDialogWindow, KeepingClearOfTheFoundTextMovesItJustAboveThatText) {
    QtDialogBackend& backend = QtDialogs();
    backend.ShowFind(FindRequest{});
    FindDialog* find = backend.FindWindow();
    ASSERT_NE(find, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(find));
    // In the middle of the screen, with room above it.
    find->move(find->screen()->availableGeometry().center() - QPoint(find->width() / 2, find->height() / 2));
    const QRect before = find->frameGeometry();
    const QRect found(before.center() - QPoint(30, 7), QSize(60, 15));
    backend.KeepFindClearOf(found);
    const QRect after = find->frameGeometry();
    EXPECT_FALSE(after.intersects(found)) << "the dialog still covers the text";
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(after.left(), before.left());
    EXPECT_EQ(after.bottom() + 1, found.top()) << "not just above it";
    // Clear of it already: it stays.
    backend.KeepFindClearOf(found);
    EXPECT_EQ(find->frameGeometry(), after);
    // Hidden, it is not moved.
    backend.CloseFind();
    backend.KeepFindClearOf(QRect(after.center(), QSize(10, 10)));
    EXPECT_EQ(find->frameGeometry(), after);
}

} // namespace

namespace {

// The size a window had when its native window was made.
class SizeAtCreation : public QObject {
public:
    explicit SizeAtCreation(QWidget* window) : FWindow(window) { window->installEventFilter(this); }
    std::optional<QSize> size;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == FWindow && event->type() == QEvent::PlatformSurface &&
            static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() == QPlatformSurfaceEvent::SurfaceCreated &&
            !size)
            size = FWindow->size();
        return false;
    }

private:
    QWidget* FWindow;
};

// Every box the program shows modally has its native window made at the
// size it is shown at: a window manager that is first shown Qt's default
// size (640x480) may keep it, and the box opens with its buttons off screen.
TEST(ShownModally, EachBoxsNativeWindowIsMadeAtTheSizeItIsShownAt) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<QDialog>()> make;
    };
    const Case cases[] = {
        {"text-entry box",
         [] {
             InputQueryRequest r;
             r.caption = "PUT File";
             r.prompt = "Select destination dir (eg. DATA\\TRUX\\DOZID)";
             return std::unique_ptr<QDialog>(new InputBox(r));
         }},
        {"message box",
         [] {
             MessageBoxRequest r;
             r.caption = "Information";
             r.text = "Server: HQ-FS1\nUser: JDOE";
             r.buttons = {TMsgDlgBtn::mbOK};
             return std::unique_ptr<QDialog>(BuildMessageBox(r).release());
         }},
        {"file dialog",
         [] {
             FileDialogRequest r;
             r.title = "Open Vextrell Script";
             r.filter = "Vextrell Script|*.vxs";
             return std::unique_ptr<QDialog>(BuildFileDialog(r).release());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<QDialog> dialog = c.make();
        SizeAtCreation created(dialog.get());
        QSize shown;
        QTimer::singleShot(0, dialog.get(), [&] {
            shown = dialog->size();
            dialog->reject();
        });
        ShowModal(*dialog);
        ASSERT_TRUE(created.size);
        const auto text = [](QSize size) { return std::to_string(size.width()) + "x" + std::to_string(size.height()); };
        EXPECT_EQ(text(*created.size), text(shown));
    }
}

// Qt's print dialog fills in its printer list as it is shown; measured any
// earlier, its list is too narrow for the printer's name ("Print to Fil").
TEST(ShownModally, ThePrintDialogShowsItsPrinterNamesWhole) {
    const auto dialog = BuildPrintDialog(PrintRequest{});
    std::vector<std::string> cut;
    QTimer::singleShot(0, dialog.get(), [&] {
        for (const QComboBox* list : dialog->findChildren<QComboBox*>())
            if (list->isVisible() && list->width() < list->sizeHint().width())
                cut.push_back(list->currentText().toStdString() + ": " + std::to_string(list->width()) + " for " +
                              std::to_string(list->sizeHint().width()));
        dialog->reject();
    });
    ShowModal(*dialog);
    EXPECT_EQ(cut, std::vector<std::string>{});
}

TEST(ShownModeless, TheFindBoxsNativeWindowIsMadeAtTheSizeItIsShownAt) {
    FindDialog find;
    SizeAtCreation created(&find);
    find.show();
    ASSERT_TRUE(created.size);
    EXPECT_EQ(created.size->width(), find.width());
    EXPECT_EQ(created.size->height(), find.height());
}

} // namespace
