// The script window offscreen: its layout and tab order, the four command
// boxes, Put with its filter and colon rules, New, Open and Save on real files
// (line ends, bytes, failures), the script as the runner reads it, help 13,
// the cursor and holding the commands back.

#include "ScriptsFixture.h"

#include "platform/vcl/Forms.h"
#include "platform/win/Text.h"
#include "platform/win/WinHelp.h"
#include "scripts/resultform.h"
#include "scripts/scriptform.h"
#include "support/ProgramLines.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Each test gets its own visible form. Answers are queued on dialogs before a click, the click
// runs the handler against them, and the test then reads back the recorded requests, the form's
// lines or the bytes on disk. A request left over from an earlier step would spoil the counts, so
// loops call dialogs.Clear() between rounds.
class ScriptWindow : public vtest::DialogFixture {
protected:
    // The base fixture is set up first, then the form is built, and frmScript points at it before
    // it is first shown. The unique_ptr keeps ownership; frmScript is a plain pointer to the same
    // object.
    void SetUp() override {
        DialogFixture::SetUp();
        form = std::make_unique<TfrmScript>();
        frmScript = form.get();
        showAndWait(form.get());
    }
    // Reverse order of SetUp: the form is destroyed while the base fixture is still in place.
    void TearDown() override {
        form.reset();
        DialogFixture::TearDown();
    }

    // Replaces the whole text at once, bypassing key handling and the form's buttons. A "\n" in
    // the text starts a new block, so "LOAD*A\n" leaves an empty block after the command, as the
    // command buttons do.
    void setScript(const std::string& text) { form->mScript->setPlainText(win::Local(text)); }

    // Opens a file through the Open button, as the user does.
    void openByButton(const std::string& file) {
        // The answer has to be queued before the click, because the handler asks for the file
        // while the click is still being processed.
        dialogs.QueueFile(file);
        click(form->SpeedButton1);
    }
    // The name is given as a user would type it, so the file written may differ: "old" ends up as
    // old.vxs.
    void saveByButton(const std::string& file) {
        dialogs.QueueFile(file);
        click(form->SpeedButton2);
    }

    std::unique_ptr<TfrmScript> form;
};

// ---- the window ----------------------------------------------------------------------

TEST_F(ScriptWindow, StandsCentredAtItsDesignSizeWithTheControlsWhereTheyBelong) {
    EXPECT_EQ(form->windowTitle(), "Vextrell Script");
    EXPECT_EQ(form->frameGeometry().size(), QSize(359, 271));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::center() works in whole pixels and rounds, so an odd size such as 359 by 271 cannot
    // sit exactly on the centre of an even screen. A total offset of 2 across both axes is allowed
    // for that.
    EXPECT_LE((form->frameGeometry().center() - screen.center()).manhattanLength(), 2);
    EXPECT_EQ(form->font().pointSize(), 8);

    EXPECT_EQ(form->ToolBar1->height(), 25);
    EXPECT_EQ(form->ToolBar1->width(), form->width());
    EXPECT_EQ(form->ToolBar1->mapTo(form.get(), QPoint(0, 0)), QPoint(0, 0));
    // New, Open, Save from left to right, pictures only, their hints as tool tips.
    const std::vector<std::pair<QToolButton*, QString>> tools = {
        {form->SpeedButton3, "New Script"}, {form->SpeedButton1, "Open Script"}, {form->SpeedButton2, "Save Script"}};
    // Starts at -1 so that a first button at x = 0 still counts as further right; after that each
    // button must stand strictly right of the one before it.
    int left = -1;
    for (const auto& [button, hint] : tools) {
        EXPECT_EQ(button->size(), QSize(25, 25)) << hint.toStdString();
        EXPECT_EQ(button->toolTip(), hint);
        EXPECT_TRUE(button->text().isEmpty());
        EXPECT_FALSE(button->icon().isNull()) << hint.toStdString();
        // An icon can be non-null and still yield no picture, so one is really rendered at 16 by
        // 16.
        EXPECT_FALSE(button->icon().pixmap(16, 16).isNull());
        EXPECT_GT(button->x(), left);
        left = button->x();
    }

    const std::vector<std::pair<QPushButton*, QString>> buttons = {
        {form->Button1, "&Load"}, {form->Button2, "&Unload"}, {form->Button3, "&NCF"}, {form->Button4, "&Put"},
        {form->bRun, "&Run"},     {form->Button6, "&Cancel"}, {form->bHelp, "&Help"}};
    for (const auto& [button, caption] : buttons) {
        EXPECT_EQ(button->text(), caption);
        EXPECT_EQ(button->size(), QSize(75, 25)) << caption.toStdString();
        EXPECT_TRUE(button->toolTip().isEmpty()) << caption.toStdString();
    }
    // The command buttons one under the other, below their label, left of the edit.
    for (QPushButton* b : {form->Button2, form->Button3, form->Button4}) EXPECT_EQ(b->x(), form->Button1->x());
    EXPECT_LT(form->Button1->y(), form->Button2->y());
    EXPECT_LT(form->Button2->y(), form->Button3->y());
    EXPECT_LT(form->Button3->y(), form->Button4->y());
    EXPECT_EQ(form->Label1->text(), "Script Commands");
    EXPECT_LT(form->Label1->y(), form->Button1->y());
    EXPECT_EQ(form->Label2->text(), "Script :");
    EXPECT_LT(form->Label2->y(), form->mScript->y());
    EXPECT_EQ(form->mScript->size(), QSize(222, 129));
    // Compares with the right edge of the button column, so the edit may not overlap the buttons.
    EXPECT_GT(form->mScript->x(), form->Button1->x() + form->Button1->width());
    // Run, Cancel, Help in one row along the bottom.
    EXPECT_EQ(form->Button6->y(), form->bRun->y());
    EXPECT_EQ(form->bHelp->y(), form->bRun->y());
    EXPECT_LT(form->bRun->x(), form->Button6->x());
    EXPECT_LT(form->Button6->x(), form->bHelp->x());
    EXPECT_GT(form->bRun->y(), form->mScript->y() + form->mScript->height());
    // The buttons are 25 high, so local y = 25 is the first row below bRun. Mapped into the form
    // it may at most equal the form's height, which means the whole button row fits inside.
    EXPECT_LE(form->bRun->mapTo(form.get(), QPoint(0, 25)).y(), form->height());

    // The edit: both scroll bars, no word wrap.
    EXPECT_EQ(form->mScript->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(form->mScript->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(form->mScript->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(form->property("helpContext").toInt(), 13);
}

TEST_F(ScriptWindow, TabGoesEditCommandButtonsRunCancelToolBarHelp) {
    // Qt gives keyboard focus only within an active window, so without this the focus check below
    // could fail for a reason unrelated to tab order.
    activate(form.get());
    form->mScript->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), form->mScript);
    std::vector<QWidget*> visited;
    // Eleven presses make ten stops plus the return to the edit, which proves the order is a
    // closed ring. The first press also shows that Tab leaves the edit instead of inserting a tab
    // character, which is what a QPlainTextEdit does by default.
    for (int i = 0; i < 11; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget());
    }
    const std::vector<QWidget*> expected = {form->Button1,      form->Button2,      form->Button3,      form->Button4,
                                            form->bRun,         form->Button6,      form->SpeedButton3, form->SpeedButton1,
                                            form->SpeedButton2, form->bHelp,        form->mScript};
    ASSERT_EQ(visited.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(visited[i], expected[i]) << "stop " << i << ": " << (visited[i] ? visited[i]->objectName().toStdString() : "none");
}

// The asked list of a case serves twice: its first word decides which cancelled answer is queued,
// and the whole text is compared with what was really requested. Put lists only its file dialog,
// since cancelling there means the destination box is never reached.
TEST_F(ScriptWindow, EnterPressesTheButtonThatHasTheFocusAndNoOther) {
    // What each button asks for; every request is answered with Cancel.
    struct Case {
        const char* name;
        QAbstractButton* button;
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {"New", form->SpeedButton3, {}},
        {"Open", form->SpeedButton1, {"open Open Vextrell Script, filter 1"}},
        {"Save", form->SpeedButton2, {"save Save Vextrell Script, filter 1"}},
        {"Load", form->Button1, {"entry Load NLM"}},
        {"Unload", form->Button2, {"entry Unload NLM"}},
        {"NCF", form->Button3, {"entry Execute NCF"}},
        {"Put", form->Button4, {"open Open Vextrell Script, filter 3"}},
        {"Help", form->bHelp, {"help 13"}},
    };
    for (const Qt::Key enter : {Qt::Key_Return, Qt::Key_Enter}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (enter == Qt::Key_Enter ? " (keypad Enter)" : " (Return)"));
            setScript("LOAD*A\n");
            dialogs.Clear();
            win::ClearRecordedHelpCalls();
            // "entry" needs an input box answer, "open" and "save" need a file answer, and "help"
            // needs none because it is only recorded. A nullopt stands for Cancel.
            for (const std::string& a : c.asked) {
                if (a.rfind("entry", 0) == 0) dialogs.QueueInput(std::nullopt);
                if (a.rfind("open", 0) == 0 || a.rfind("save", 0) == 0) dialogs.QueueFile(std::nullopt);
            }
            activate(form.get());
            c.button->setFocus(Qt::TabFocusReason);
            // If the focus were elsewhere the key would prove nothing about this button, so the
            // test stops here.
            ASSERT_EQ(QApplication::focusWidget(), c.button);
            // The keypad's Enter arrives with KeypadModifier set, so it is sent that way to match
            // a real key press.
            QTest::keyClick(c.button, enter, enter == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);

            // The three records are joined by kind and not by time. That is enough here, because
            // no case expects more than one request.
            std::vector<std::string> asked;
            for (const vcl::FileDialogRequest& f : dialogs.FileDialogs())
                asked.push_back((f.kind == vcl::FileDialogRequest::Kind::Save ? "save " : "open ") + f.title +
                                ", filter " + std::to_string(f.filterIndex));
            for (const vcl::InputQueryRequest& q : dialogs.InputQueries()) asked.push_back("entry " + q.caption);
            for (const win::HelpCall& h : win::RecordedHelpCalls()) asked.push_back("help " + std::to_string(h.data));
            EXPECT_EQ(asked, c.asked);
            EXPECT_TRUE(dialogs.Unexpected().empty());
            EXPECT_TRUE(dialogs.MessageBoxes().empty());
            // New is the one button in the table that changes the script. setScript at the top of
            // the round puts the text back, so its effect does not reach the next case.
            EXPECT_EQ(form->ScriptLines(), c.button == form->SpeedButton3 ? Lines{} : Lines{"LOAD*A"});
            EXPECT_TRUE(form->isVisible());
        }
    }
    // Cancel has the focus: Enter closes the window, as a click would.
    form->Button6->setFocus(Qt::TabFocusReason);
    // Cancel is tried last, outside the table, because it closes the window the other cases need.
    QTest::keyClick(form->Button6, Qt::Key_Return);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Rejected);
}

TEST_F(ScriptWindow, KeepsItsScriptFromOneShowingToTheNext) {
    setScript("LOAD*A\nNCF*B\n");
    for (QPushButton* closer : {form->Button6, form->bRun}) {
        form->hide();
        // exec() blocks, so the closing click is scheduled beforehand; the zero timer fires once
        // the dialog's own event loop is running. The form is hidden first because SetUp has
        // already shown it.
        QTimer::singleShot(0, form.get(), [this, closer] { click(closer); });
        // Run and Cancel both give Rejected, so the dialog result cannot tell a caller which of
        // the two ended the showing.
        EXPECT_EQ(form->exec(), QDialog::Rejected) << closer->objectName().toStdString();
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(form->ScriptLines(), (Lines{"LOAD*A", "NCF*B"}));
    }
    // The close box ends the showing the same way.
    QTimer::singleShot(0, form.get(), [this] { form->close(); });
    EXPECT_EQ(form->exec(), QDialog::Rejected);
    EXPECT_EQ(form->ScriptLines(), (Lines{"LOAD*A", "NCF*B"}));
}

// ---- the command boxes ----------------------------------------------------------------

struct CommandCase {
    const char* name;
    // A pointer to member lets the table exist before there is any form; a test applies it to its
    // own form with form.get()->*c.button.
    QPushButton* TfrmScript::*button;
    const char* caption;
    const char* prompt;
    const char* prefix;
};

const CommandCase kCommands[] = {
    {"Load", &TfrmScript::Button1, "Load NLM", "NLM to be loaded (eg. SYS:SYSTEM\\TRUX)", "LOAD*"},
    {"Unload", &TfrmScript::Button2, "Unload NLM", "NLM to be unloaded", "UNLOAD*"},
    {"NCF", &TfrmScript::Button3, "Execute NCF", "NCF to be executed (eg. SYS:SYSTEM\\TRUX)", "NCF*"},
};

TEST_F(ScriptWindow, CommandButtonsAskWithTheirOwnBoxAndAppendPrefixAndTextAsTyped) {
    for (const CommandCase& c : kCommands) {
        SCOPED_TRACE(c.name);
        // Emptying the script per round means the expected lines hold only what this one button
        // wrote.
        form->SpeedButton3->click();
        dialogs.Clear();
        // The text goes in unchanged: case, blanks and colons as typed.
        dialogs.QueueInput(std::string(" sys:System\\Trux x "));
        click(form.get()->*c.button);
        // Has to be an ASSERT: the next line takes element 0, which must not be read from an empty
        // list.
        ASSERT_EQ(dialogs.InputQueries().size(), 1u);
        const vcl::InputQueryRequest& asked = dialogs.InputQueries()[0];
        EXPECT_EQ(asked.caption, c.caption);
        EXPECT_EQ(asked.prompt, c.prompt);
        EXPECT_EQ(asked.initial, "");
        EXPECT_EQ(asked.maxLength, 255);
        // Nothing is trimmed: the typed leading blank follows the asterisk directly, giving "LOAD*
        // sys:System\Trux x " with its trailing blank as well. The colon also stays, unlike in a
        // Put destination.
        EXPECT_EQ(form->ScriptLines(), (Lines{std::string(c.prefix) + " sys:System\\Trux x "}));

        // OK on an empty field appends the bare prefix; Cancel appends nothing.
        dialogs.QueueInput(std::string());
        click(form.get()->*c.button);
        dialogs.QueueInput(std::nullopt);
        click(form.get()->*c.button);
        // Two lines after three clicks: the first text, then the bare prefix from the empty OK. An
        // empty answer and a cancelled one must therefore stay distinguishable all the way from
        // the input box.
        EXPECT_EQ(form->ScriptLines(), (Lines{std::string(c.prefix) + " sys:System\\Trux x ", c.prefix}));
        // Each line a button wrote ends in a line break.
        EXPECT_EQ(form->mScript->document()->lastBlock().text(), "");
    }
}

TEST_F(ScriptWindow, ButtonLineFollowsALastLineTypedWithoutLineBreakOnALineOfItsOwn) {
    // Typing leaves the last line without a break. The button has to add one before its own text,
    // or the result would be the single line "load*SYS:SYSTEM\TRUXLOAD*X".
    form->mScript->setFocus();
    QTest::keyClicks(form->mScript, "load*SYS:SYSTEM\\TRUX");
    dialogs.QueueInput(std::string("X"));
    click(form->Button1);
    EXPECT_EQ(form->ScriptLines(), (Lines{"load*SYS:SYSTEM\\TRUX", "LOAD*X"}));
}

// ---- Put ---------------------------------------------------------------------------------

struct PutCase {
    const char* name;
    // localPath is the file the dialog returns and must reappear unchanged, while typed is the
    // destination, whose colons turn into backslashes.
    std::string localPath;
    std::string typed;
    std::string expectedLine;
};

TEST_F(ScriptWindow, PutWritesQuotedPathBlankAndDestinationWithBackslashes) {
    // Contains blanks in both the folder and the file name. The quotes keep them apart from the
    // one blank that separates path and destination.
    const std::string spaced = path("My Documents/report 1.txt");
    // Traced for the first case: "SYS:DATA:OLD" has two colons and both become backslashes, giving
    // SYS\DATA\OLD. Existing backslashes and letter case are kept, so "sys:data\old" becomes
    // sys\data\old. With an empty destination the separating blank is still written, and the line
    // ends in it.
    const PutCase cases[] = {
        {"every colon replaced", path("report.txt"), "SYS:DATA:OLD", "PUT*\"" + path("report.txt") + "\" SYS\\DATA\\OLD"},
        {"lower case kept", path("report.txt"), "sys:data\\old", "PUT*\"" + path("report.txt") + "\" sys\\data\\old"},
        {"backslashes untouched", path("a.txt"), "DATA\\TRUX\\DOZID", "PUT*\"" + path("a.txt") + "\" DATA\\TRUX\\DOZID"},
        {"blanks stay between the quotes", spaced, "SYS:DATA", "PUT*\"" + spaced + "\" SYS\\DATA"},
        {"empty destination ends in the blank", path("a.txt"), "", "PUT*\"" + path("a.txt") + "\" "},
    };
    for (const PutCase& c : cases) {
        SCOPED_TRACE(c.name);
        form->SpeedButton3->click();
        // Drops the requests of the previous round, so that the counts of 1 and the element 0
        // below belong to this click.
        dialogs.Clear();
        dialogs.QueueFile(c.localPath);
        dialogs.QueueInput(c.typed);
        click(form->Button4);
        ASSERT_EQ(dialogs.FileDialogs().size(), 1u);
        const vcl::FileDialogRequest& file = dialogs.FileDialogs()[0];
        EXPECT_EQ(file.kind, vcl::FileDialogRequest::Kind::Open);
        EXPECT_EQ(file.title, "Open Vextrell Script");
        EXPECT_EQ(file.filter, "Vextrell Script|*.vxs|Text File|*.txt|Any File|*.*");
        // Filter indexes count from 1 over the description and pattern pairs, so 3 is "Any
        // File|*.*": a file to be put can be of any type.
        EXPECT_EQ(file.filterIndex, 3);
        ASSERT_EQ(dialogs.InputQueries().size(), 1u);
        EXPECT_EQ(dialogs.InputQueries()[0].caption, "PUT File");
        EXPECT_EQ(dialogs.InputQueries()[0].prompt, "Select destination dir (eg. DATA\\TRUX\\DOZID)");
        EXPECT_EQ(dialogs.InputQueries()[0].maxLength, 255);
        EXPECT_EQ(form->ScriptLines(), (Lines{c.expectedLine}));
        // Put uses the form's OpenDialog with another filter, so the index has to be back at 1
        // afterwards or the Open button would start on the wrong one.
        EXPECT_EQ(form->OpenDialog.FilterIndex, 1);
    }
}

TEST_F(ScriptWindow, OpenStartsOnTheScriptFilterAgainHoweverPutEnded) {
    struct Case {
        const char* name;
        // Queues the answers for one way through Put. Putting them in a function lets a case stop
        // at the file, stop at the destination or run to the end.
        std::function<void(vcl::ScriptedDialogs&)> answers;
        bool appends;
    };
    const Case cases[] = {
        {"cancelled at the file", [](vcl::ScriptedDialogs& d) { d.QueueFile(std::nullopt); }, false},
        {"cancelled at the destination",
         [this](vcl::ScriptedDialogs& d) {
             d.QueueFile(path("a.txt"));
             d.QueueInput(std::nullopt);
         },
         false},
        {"completed after the user picked another filter",
         [this](vcl::ScriptedDialogs& d) {
             // The 2 is the filter the user switches to in the dialog. Put starts on 3 and the
             // user leaves it on 2, yet the following Open must start on 1, so neither value may
             // stick.
             d.QueueFile(path("a.txt"), 2);
             d.QueueInput(std::string("SYS:X"));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setScript("LOAD*KEEP\n");
        dialogs.Clear();
        c.answers(dialogs);
        click(form->Button4);
        // A Put cancelled at either step leaves just the line that was there; a completed one adds
        // its own after it.
        EXPECT_EQ(form->ScriptLineCount(), c.appends ? 2 : 1);
        EXPECT_EQ(form->ScriptLine(0), "LOAD*KEEP");
        // This answer is for the Open button itself. Cancelling it is enough, since only the
        // filter it starts with matters here.
        dialogs.QueueFile(std::nullopt);
        click(form->SpeedButton1);
        // Element 0 is the dialog from Put and element 1 the one from Open, in the order they were
        // shown.
        ASSERT_EQ(dialogs.FileDialogs().size(), 2u);
        EXPECT_EQ(dialogs.FileDialogs()[0].filterIndex, 3);
        EXPECT_EQ(dialogs.FileDialogs()[1].filterIndex, 1);
        EXPECT_EQ(dialogs.FileDialogs()[1].title, "Open Vextrell Script");
    }
}

// ---- New, Open, Save -------------------------------------------------------------------

TEST_F(ScriptWindow, ButtonBuiltScriptSavesOneCommandPerCrLfLineAndReopensAsTheSameLines) {
    dialogs.QueueInput(std::string("SYS:SYSTEM\\TRUX"));
    click(form->Button1);
    dialogs.QueueInput(std::string("TRUX"));
    click(form->Button2);
    dialogs.QueueInput(std::string("SYS:SYSTEM\\START"));
    click(form->Button3);
    dialogs.QueueFile(path("in/report.txt"));
    dialogs.QueueInput(std::string("SYS:DATA\\TRUX"));
    click(form->Button4);
    // Taken before saving, to be compared with the lines read back after New has emptied the form
    // and the file has been reopened.
    const Lines built = form->ScriptLines();

    saveByButton(path("built.vxs"));
    const vcl::FileDialogRequest& save = dialogs.FileDialogs().back();
    EXPECT_EQ(save.kind, vcl::FileDialogRequest::Kind::Save);
    EXPECT_EQ(save.title, "Save Vextrell Script");
    EXPECT_EQ(save.filter, "Vextrell Script|*.vxs|Text File|*.txt|Any File|*.*");
    EXPECT_EQ(save.filterIndex, 1);
    EXPECT_EQ(save.defaultExt, "vxs");
    EXPECT_FALSE(save.overwritePrompt);
    // Compared as raw bytes, so CR LF is checked after the last command too. In the PUT line the
    // local path keeps its forward slashes; only the destination's colon is replaced.
    EXPECT_EQ(vtest::readFile(path("built.vxs")), "LOAD*SYS:SYSTEM\\TRUX\r\n"
                                                  "UNLOAD*TRUX\r\n"
                                                  "NCF*SYS:SYSTEM\\START\r\n"
                                                  "PUT*\"" +
                                                      path("in/report.txt") + "\" SYS\\DATA\\TRUX\r\n");

    click(form->SpeedButton3);
    EXPECT_EQ(form->ScriptLineCount(), 0);
    openByButton(path("built.vxs"));
    const vcl::FileDialogRequest& open = dialogs.FileDialogs().back();
    EXPECT_EQ(open.title, "Open Vextrell Script");
    EXPECT_TRUE(open.hideReadOnly);
    // The dialog accepts a name that does not exist, so a missing file is reported by the form
    // when it tries to read it.
    EXPECT_FALSE(open.fileMustExist);
    EXPECT_EQ(open.defaultExt, "vxs");
    EXPECT_EQ(open.filterIndex, 1);
    EXPECT_EQ(form->ScriptLines(), built);
    EXPECT_TRUE(dialogs.Exceptions().empty());
}

// Both dialogs have vxs as default extension, and "notes" has none. Because a file of exactly that
// name exists, the name must not become notes.vxs, whether it was picked or typed.
TEST_F(ScriptWindow, AnExistingFileWithoutExtensionIsPutAndOpenedUnderItsOwnName) {
    vtest::writeFile(path("notes"), "LOAD*SYS:SYSTEM\\TRUX\r\n");
    const std::string put = "PUT*\"" + path("notes") + "\" SYS\\DATA";
    const struct {
        const char* name;
        std::function<void()> choose;
    } ways[] = {
        {"picked from the list", [this] { dialogs.QueuePickedFile(path("notes")); }},
        {"typed", [this] { dialogs.QueueFile(path("notes")); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        form->SpeedButton3->click();
        way.choose();
        dialogs.QueueInput(std::string("SYS:DATA"));
        click(form->Button4);
        EXPECT_EQ(form->ScriptLines(), (Lines{put}));

        // Queued again because the earlier answer was used up by Put. Open then replaces the PUT
        // line with the file's own content.
        way.choose();
        click(form->SpeedButton1);
        EXPECT_EQ(form->ScriptLines(), (Lines{"LOAD*SYS:SYSTEM\\TRUX"}));
        EXPECT_TRUE(dialogs.Exceptions().empty());
    }
}

TEST_F(ScriptWindow, SaveAddsTheScriptExtensionAndReplacesAnExistingFileWithoutAsking) {
    // Longer than the new text on purpose: if the save overwrote without truncating, the tail of
    // this text would remain after "LOAD*X".
    vtest::writeFile(path("old.vxs"), "a much longer text that was there before\r\nand a second line\r\n");
    setScript("LOAD*X\n");
    saveByButton(path("old"));
    EXPECT_EQ(vtest::readFile(path("old.vxs")), "LOAD*X\r\n");
    EXPECT_TRUE(dialogs.MessageBoxes().empty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path("old"))));
}

TEST_F(ScriptWindow, OpenAcceptsEveryKindOfLineEnd) {
    struct Case {
        const char* name;
        std::string bytes;
        Lines lines;
    };
    // Only CR directly followed by LF is one end. In "A\n\rB\n" the LF ends A, the CR then ends an
    // empty line, and the last LF ends B, giving three lines. A lone "\r\n" is one empty line,
    // while an empty file has no lines at all.
    const Case cases[] = {
        {"CR LF", "LOAD*A\r\nNCF*B\r\n", {"LOAD*A", "NCF*B"}},
        {"LF alone", "LOAD*A\nNCF*B\n", {"LOAD*A", "NCF*B"}},
        {"CR alone", "LOAD*A\rNCF*B\r", {"LOAD*A", "NCF*B"}},
        {"mixed", "LOAD*A\r\nNCF*B\nPUT*C\rUNLOAD*D", {"LOAD*A", "NCF*B", "PUT*C", "UNLOAD*D"}},
        {"LF then CR is two ends", "A\n\rB\n", {"A", "", "B"}},
        {"empty lines inside count", "A\r\n\r\n\r\nB\r\n", {"A", "", "", "B"}},
        {"no final line end", "LOAD*A\r\nLOAD*B", {"LOAD*A", "LOAD*B"}},
        {"one empty line", "\r\n", {""}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Other text is there first, so an Open that appended or did nothing would show, above all
        // for the empty file.
        setScript("SOMETHING*ELSE\n");
        vtest::writeFile(path("ends.txt"), c.bytes);
        openByButton(path("ends.txt"));
        EXPECT_EQ(form->ScriptLines(), c.lines);
        EXPECT_EQ(form->ScriptLineCount(), static_cast<int>(c.lines.size()));
    }
    EXPECT_TRUE(dialogs.Exceptions().empty());
}

// Script files are bytes in the system code page: whatever they hold comes
// back byte for byte, line ends made CR LF (and a UTF-8 mark before the text left out).
TEST_F(ScriptWindow, ScriptFileBytesSurviveOpenAndSave) {
    // The END after 200,000 characters reveals a line that was cut short or split.
    const std::string longLine = "LOAD*" + std::string(200000, 'x') + "END";
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    // The NUL cases pass an explicit length, because a plain literal would stop at the first NUL:
    // 10 bytes for the first line and 7 for the second make 17. Literals are broken after \x9F
    // because the letter e that follows would otherwise be read as another hex digit.
    const Case cases[] = {
        {"NUL bytes inside a line", std::string("LOAD*A\0B\r\nNCF*\0\r\n", 17), std::string("LOAD*A\0B\r\nNCF*\0\r\n", 17)},
        {"a very long line", longLine + "\r\nNCF*X\r\n", longLine + "\r\nNCF*X\r\n"},
        {"no final line end", "LOAD*A\r\nNCF*B", "LOAD*A\r\nNCF*B"},
        {"LF line ends become CR LF", "LOAD*A\nNCF*B\n", "LOAD*A\r\nNCF*B\r\n"},
        {"UTF-8 text", "LOAD*Gr\xC3\xBC\xC3\x9F" "e\xC2\xA0X\r\n", "LOAD*Gr\xC3\xBC\xC3\x9F" "e\xC2\xA0X\r\n"},
        {"tabs and trailing blanks", "LOAD*\tA  \r\n  \r\n", "LOAD*\tA  \r\n  \r\n"},
        // A script written in an older 8-bit code page is no UTF-8.
        {"a byte of an 8-bit code page", "LOAD*SYS:SYSTEM\\TR\xE9X\r\n", "LOAD*SYS:SYSTEM\\TR\xE9X\r\n"},
        {"bytes of no UTF-8 sequence", "NCF*\xC0\xAF\xED\xA0\x80\xEE\xBE\x80\xFF\xC3\r\n",
         "NCF*\xC0\xAF\xED\xA0\x80\xEE\xBE\x80\xFF\xC3\r\n"},
        // The mark an editor put before a UTF-8 script is not the first line's.
        {"a UTF-8 byte-order mark", "\xEF\xBB\xBFLOAD*Gr\xC3\xBC\xC3\x9F" "e\r\n", "LOAD*Gr\xC3\xBC\xC3\x9F" "e\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vtest::writeFile(path("bytes.vxs"), c.in);
        // Opened and saved with no edit in between, and under another name, so the comparison
        // reads what the form wrote and not the input file.
        openByButton(path("bytes.vxs"));
        saveByButton(path("bytes-out.vxs"));
        EXPECT_EQ(vtest::readFile(path("bytes-out.vxs")), c.out);
    }
    // The runner reads the NUL-holding line as the bytes it holds.
    vtest::writeFile(path("nul.vxs"), std::string("LOAD*A\0B\r\n", 10));
    openByButton(path("nul.vxs"));
    // Of the 10 bytes in the file the last two are the line end. The remaining 8 come back with
    // the NUL in the middle, so a line's length must be taken from the string and not found by
    // looking for a terminator.
    EXPECT_EQ(form->ScriptLine(0), std::string("LOAD*A\0B", 8));
    EXPECT_TRUE(dialogs.Exceptions().empty());
}

TEST_F(ScriptWindow, EditingAroundAnEightBitByteKeepsItInTheFileAndInTheLineTheRunnerReads) {
    vtest::writeFile(path("cp.vxs"), "LOAD*SYS:SYSTEM\\TR\xE9X\r\nNCF*A\r\n");
    openByButton(path("cp.vxs"));
    // Typed on the byte's own line and on the next, and a line from a button.
    form->mScript->setFocus();
    // Places the cursor behind the X of the first line, so Y lands right after it and the 8-bit
    // byte sits inside a line that has been edited.
    QTextCursor cursor(form->mScript->document()->findBlockByNumber(0));
    cursor.movePosition(QTextCursor::EndOfBlock);
    form->mScript->setTextCursor(cursor);
    QTest::keyClicks(form->mScript, "Y");
    // Down and End move to the end of the second line, turning NCF*A into NCF*AB.
    QTest::keyClick(form->mScript, Qt::Key_Down);
    QTest::keyClick(form->mScript, Qt::Key_End);
    QTest::keyClicks(form->mScript, "B");
    dialogs.QueueInput(std::string("caf\xC3\xA9"));
    click(form->Button1);
    EXPECT_EQ(form->ScriptLine(0), "LOAD*SYS:SYSTEM\\TR\xE9XY");
    saveByButton(path("cp-out.vxs"));
    // The file mixes both forms: the single byte E9 that was read in goes out as one byte, while
    // the same letter entered through the Load box goes out as its two UTF-8 bytes. Neither may be
    // converted to the other.
    EXPECT_EQ(vtest::readFile(path("cp-out.vxs")), "LOAD*SYS:SYSTEM\\TR\xE9XY\r\nNCF*AB\r\nLOAD*caf\xC3\xA9\r\n");
    EXPECT_TRUE(dialogs.Exceptions().empty());
}

TEST_F(ScriptWindow, HandTypedLowerCaseLineStaysAndIsSaved) {
    form->mScript->setFocus();
    QTest::keyClicks(form->mScript, "load*SYS:SYSTEM\\TRUX");
    QTest::keyClick(form->mScript, Qt::Key_Return);
    QTest::keyClicks(form->mScript, " LOAD*B");
    EXPECT_EQ(form->ScriptLines(), (Lines{"load*SYS:SYSTEM\\TRUX", " LOAD*B"}));
    saveByButton(path("typed.vxs"));
    // The second line was typed without a final Return, so the file ends without CR LF; saving
    // adds no break of its own. The leading blank is kept too.
    EXPECT_EQ(vtest::readFile(path("typed.vxs")), "load*SYS:SYSTEM\\TRUX\r\n LOAD*B");
}

TEST_F(ScriptWindow, NewEmptiesANeverSavedScriptAtOnce) {
    dialogs.QueueInput(std::string("A"));
    click(form->Button1);
    QTest::keyClicks(form->mScript, "typed");
    // Forgets the Load box used to build the script, so that Order() below can hold only what New
    // itself asks.
    dialogs.Clear();
    click(form->SpeedButton3);
    EXPECT_EQ(form->ScriptLineCount(), 0);
    EXPECT_TRUE(form->mScript->toPlainText().isEmpty());
    EXPECT_TRUE(dialogs.Order().empty()) << "New asked something";
}

TEST_F(ScriptWindow, OpenOfAnUnreadableFileNamesItInTheErrorBoxAndLeavesTheScriptEmpty) {
    // A folder that bears a script's name: the path exists but cannot be read as a file, a
    // different failure from a missing one.
    QDir().mkpath(QString::fromStdString(path("a folder.vxs")));
    vtest::writeFile(path("locked.vxs"), "LOAD*SECRET\r\n");
    ::chmod(path("locked.vxs").c_str(), 0);
    std::vector<std::string> unreadable = {path("missing.vxs"), path("a folder.vxs")};
    // Permissions do not stop the superuser.
    if (::geteuid() != 0) unreadable.push_back(path("locked.vxs"));
    for (const std::string& file : unreadable) {
        SCOPED_TRACE(file);
        dialogs.Clear();
        setScript("LOAD*BEFORE\n");
        // Runs the click and collects the lines the program writes meanwhile, so the error box and
        // the written message are checked from one single attempt.
        const std::vector<std::string> lines = vtest::ProgramLinesOf([&] { openByButton(file); });
        ASSERT_EQ(dialogs.Exceptions().size(), 1u);
        EXPECT_NE(dialogs.Exceptions()[0].find(file), std::string::npos) << dialogs.Exceptions()[0];
        ASSERT_EQ(lines.size(), 1u);
        // rfind with position 0 tests for a prefix. The text stops after "cannot be " because the
        // rest depends on which way the file failed.
        EXPECT_EQ(lines[0].rfind("vextrell: " + file + ": cannot be ", 0), 0u) << lines[0];
        // A failed Open does not bring the earlier script back: "LOAD*BEFORE" is gone. A failed
        // Save, by contrast, leaves the text alone.
        EXPECT_EQ(form->ScriptLineCount(), 0);
        EXPECT_TRUE(form->mScript->toPlainText().isEmpty());
        EXPECT_TRUE(dialogs.MessageBoxes().empty());
    }
}

TEST_F(ScriptWindow, SaveFailureNamesTheFileAndLeavesTheScriptAsItWas) {
    QDir().mkpath(QString::fromStdString(path("taken.vxs")));
    // Two ways to fail: the target's folder does not exist, and the target name is itself a
    // folder.
    for (const std::string& file : {path("no such folder/x.vxs"), path("taken.vxs")}) {
        SCOPED_TRACE(file);
        dialogs.Clear();
        setScript("LOAD*A\nNCF*B\n");
        const std::vector<std::string> lines = vtest::ProgramLinesOf([&] { saveByButton(file); });
        ASSERT_EQ(dialogs.Exceptions().size(), 1u);
        EXPECT_NE(dialogs.Exceptions()[0].find(file), std::string::npos) << dialogs.Exceptions()[0];
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("vextrell: " + file + ": cannot be created: ", 0), 0u) << lines[0];
        EXPECT_EQ(form->ScriptLines(), (Lines{"LOAD*A", "NCF*B"}));
    }
    // The failed save must not have created the missing folder and file after all.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path("no such folder/x.vxs"))));
}

TEST_F(ScriptWindow, CancelledFileDialogsChangeNothing) {
    setScript("LOAD*A\n");
    dialogs.QueueFile(std::nullopt);
    click(form->SpeedButton1);
    dialogs.QueueFile(std::nullopt);
    click(form->SpeedButton2);
    EXPECT_EQ(form->ScriptLines(), (Lines{"LOAD*A"}));
    // Both dialogs really came up, so the unchanged script results from the two cancels and not
    // from clicks that did nothing.
    EXPECT_EQ(dialogs.FileDialogs().size(), 2u);
    EXPECT_TRUE(dialogs.Exceptions().empty());
}

// ---- the script as the runner reads it ---------------------------------------------------

TEST_F(ScriptWindow, ScriptLinesDoNotCountTheEmptyLineAfterTheLastLineBreak) {
    struct Case {
        const char* text;
        Lines lines;
    };
    // A text document has one block more than it has line breaks, and a last block that is empty
    // is not counted. "A\n" has two blocks and one line, "A\n\n" has three blocks and two lines,
    // and "" has one empty block and no lines.
    const Case cases[] = {
        {"", {}},          {"A", {"A"}},           {"A\n", {"A"}},         {"A\n\n", {"A", ""}},
        {"\n", {""}},      {"A\nB", {"A", "B"}},   {"\n\nB\n", {"", "", "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        setScript(c.text);
        // Guards the loop below, which uses the form's count to index the expected lines.
        ASSERT_EQ(form->ScriptLineCount(), static_cast<int>(c.lines.size()));
        for (int i = 0; i < form->ScriptLineCount(); ++i) EXPECT_EQ(form->ScriptLine(i), c.lines[static_cast<std::size_t>(i)]);
        // An index outside the script gives an empty string on either side. That looks the same as
        // a real empty line, so a reader has to stop by ScriptLineCount and not by an empty
        // result.
        EXPECT_EQ(form->ScriptLine(-1), "");
        EXPECT_EQ(form->ScriptLine(form->ScriptLineCount()), "");
    }
}

TEST_F(ScriptWindow, LinesAreReadAfreshAfterAnEdit) {
    setScript("LOAD*A\nLOAD*B\n");
    // Read once before the edit on purpose: if the form kept its split lines, the second read
    // would return the old text.
    EXPECT_EQ(form->ScriptLine(1), "LOAD*B");
    // Edits through the document, not by key presses, so the change must be noticed however it was
    // made.
    QTextCursor c(form->mScript->document()->findBlockByNumber(1));
    c.movePosition(QTextCursor::EndOfBlock);
    c.insertText("2");
    EXPECT_EQ(form->ScriptLine(1), "LOAD*B2");
}

TEST_F(ScriptWindow, ShiftEnterStartsALineOfItsOwn) {
    form->mScript->setFocus();
    QTest::keyClicks(form->mScript, "LOAD*A");
    // By default Qt turns Shift+Return into a line separator inside the same block, not a new
    // block. The script must still count two lines, so blocks alone do not decide where a line
    // ends.
    QTest::keyClick(form->mScript, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(form->mScript, "LOAD*B");
    EXPECT_EQ(form->ScriptLines(), (Lines{"LOAD*A", "LOAD*B"}));
}

TEST(ScriptLines, SplitOnEveryKindOfLineEnd) {
    EXPECT_EQ(SplitScriptLines("A\r\nB\nC\rD"), (Lines{"A", "B", "C", "D"}));
    // The first CR is followed by another CR, so it ends A by itself; the second pairs with the LF
    // and ends an empty line.
    EXPECT_EQ(SplitScriptLines("A\r\r\nB\r"), (Lines{"A", "", "B"}));
    EXPECT_EQ(SplitScriptLines(""), Lines{});
    // The view is given its length of 2 because the text starts with a NUL. A line holding just
    // that byte is a line of length 1, not an empty one.
    EXPECT_EQ(SplitScriptLines(std::string_view("\0\n", 2)), (Lines{std::string(1, '\0')}));
    // A UTF-8 byte-order mark begins the file, not its first line; elsewhere
    // the same bytes are text.
    EXPECT_EQ(SplitScriptLines("\xEF\xBB\xBFLOAD*A\r\nNCF*B"), (Lines{"LOAD*A", "NCF*B"}));
    // With the mark removed nothing is left, so the result equals that of an empty file.
    EXPECT_EQ(SplitScriptLines("\xEF\xBB\xBF"), Lines{});
    EXPECT_EQ(SplitScriptLines("A\n\xEF\xBB\xBF" "B"), (Lines{"A", "\xEF\xBB\xBF" "B"}));
}

// ---- help, cursor, holding back ---------------------------------------------------------

TEST_F(ScriptWindow, HelpButtonAndF1AnywhereAskForTopic13) {
    activate(form.get());
    struct Case {
        const char* name;
        std::function<void()> ask;
    };
    const Case cases[] = {
        {"Help button", [this] { click(form->bHelp); }},
        {"F1 in the edit", [this] { QTest::keyClick(form->mScript, Qt::Key_F1); }},
        {"F1 on a command button", [this] { QTest::keyClick(form->Button4, Qt::Key_F1); }},
        {"F1 on the tool bar", [this] { QTest::keyClick(form->SpeedButton1, Qt::Key_F1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Repeated for each case because the previous one may have left the window inactive.
        activate(form.get());
        win::ClearRecordedHelpCalls();
        c.ask();
        const std::vector<win::HelpCall> calls = win::RecordedHelpCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].file, "vextrell.hlp");
        EXPECT_EQ(calls[0].command, win::HELP_CONTEXT);
        EXPECT_EQ(calls[0].data, 13u);
        // The request carries the application's handle, not that of the script form.
        EXPECT_EQ(calls[0].window, vcl::Application->Handle());
    }
    // The window stays open: help is no way out of it.
    EXPECT_TRUE(form->isVisible());
    // Starts as false so that the true checked below must have been set by FormHelp itself.
    bool callHelp = false;
    EXPECT_TRUE(form->FormHelp(win::HELP_CONTEXT, 13, callHelp));
    EXPECT_TRUE(callHelp);
}

TEST_F(ScriptWindow, ScriptCursorCoversTheWindowAndTheEdit) {
    form->SetScriptCursor(vcl::TCursor::crHourGlass);
    EXPECT_EQ(form->ScriptCursor(), vcl::TCursor::crHourGlass);
    EXPECT_EQ(form->cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(form->Button1->cursor().shape(), Qt::WaitCursor);
    // The viewport is checked separately because it has its own text cursor. A child without one,
    // such as Button1, takes its parent's cursor, but the viewport would go on showing the I-beam.
    EXPECT_EQ(form->mScript->viewport()->cursor().shape(), Qt::WaitCursor);
    form->SetScriptCursor(vcl::TCursor::crDefault);
    EXPECT_EQ(form->ScriptCursor(), vcl::TCursor::crDefault);
    EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(form->Button1->cursor().shape(), Qt::ArrowCursor);
    // Going back to the default must restore the I-beam here, not give the edit the window's
    // arrow.
    EXPECT_EQ(form->mScript->viewport()->cursor().shape(), Qt::IBeamCursor);
}

TEST_F(ScriptWindow, HeldBackCommandsDoNotRespondUntilReleased) {
    form->HoldBackCommands(true);
    EXPECT_TRUE(form->CommandsHeldBack());
    // Run is held back along with the four command buttons. All five are clicked as well, so the
    // checks after the loop cover their effect and not just the enabled flag.
    for (QPushButton* b : {form->bRun, form->Button1, form->Button2, form->Button3, form->Button4}) {
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
        click(b);
    }
    EXPECT_TRUE(dialogs.Order().empty());
    // Run closes the window when it responds, so a window still visible shows that the click had
    // no effect.
    EXPECT_TRUE(form->isVisible());
    // The rest of the window still answers.
    EXPECT_TRUE(form->Button6->isEnabled());
    EXPECT_TRUE(form->bHelp->isEnabled());
    EXPECT_FALSE(form->mScript->isReadOnly());
    form->HoldBackCommands(false);
    // Load is used again after the release and must write its line as usual; holding back leaves
    // nothing behind.
    dialogs.QueueInput(std::string("A"));
    click(form->Button1);
    EXPECT_EQ(form->ScriptLines(), (Lines{"LOAD*A"}));
}

} // namespace
