// The result window offscreen: its layout, showing from hidden (and only then)
// empties the log, the close box keeps it, appending for the runner, saving
// the exact bytes, and Find Next with its start rule.

#include "ScriptsFixture.h"

#include "platform/vcl/Forms.h"
#include "scripts/resultform.h"
#include "support/ProgramLines.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>

#include <memory>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

class ResultWindow : public vtest::DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        form = std::make_unique<TfrmResult>();
        frmResult = form.get();
    }
    void TearDown() override {
        form.reset();
        DialogFixture::TearDown();
    }

    void showWith(const Lines& lines) {
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        for (const std::string& l : lines) form->AppendLine(l);
        form->FlushLines();
    }
    // Lets the event loop run until appended lines have reached the edit and
    // the edit has painted them.
    void settle() {
        for (int i = 0; i < 10; ++i) QTest::qWait(10);
    }
    QTextCursor selection() const { return form->reResult->textCursor(); }
    std::string selectedText() const { return selection().selectedText().toStdString(); }
    void select(int from, int to) {
        QTextCursor c(form->reResult->document());
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        form->reResult->setTextCursor(c);
    }
    int positionOf(const std::string& text, int from = 0) const {
        return static_cast<int>(form->reResult->document()->toRawText().indexOf(QString::fromStdString(text), from));
    }
    bool findNext(const std::string& text) {
        if (!dialogs.FindShowing()) click(form->SpeedButton3);
        return dialogs.PressFindNext(text);
    }

    std::unique_ptr<TfrmResult> form;
};

// ---- the window ----------------------------------------------------------------------

TEST_F(ResultWindow, StandsCentredSizeableWithItsPanelAndLog) {
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_TRUE(form->isWindow());
    EXPECT_FALSE(form->isModal());
    EXPECT_EQ(form->windowTitle(), "Vextrell Result");
    EXPECT_EQ(form->frameGeometry().size(), QSize(485, 299));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((form->frameGeometry().center() - screen.center()).manhattanLength(), 2);
    EXPECT_NE(form->minimumSize(), form->maximumSize()) << "the window must be sizeable";
    EXPECT_EQ(form->font().pointSize(), 8);
    EXPECT_FALSE(form->property("helpContext").isValid());

    EXPECT_EQ(form->Panel1->geometry(), QRect(0, 0, form->width(), 25));
    struct Glyph {
        QToolButton* button;
        int x;
        const char* tip;
        int glyphSize;
    };
    for (const Glyph& g : {Glyph{form->SpeedButton1, 3, "Save Result", 16}, Glyph{form->SpeedButton2, 27, "Print Result", 20},
                           Glyph{form->SpeedButton3, 51, "Search", 17}}) {
        SCOPED_TRACE(g.tip);
        EXPECT_EQ(g.button->parentWidget(), form->Panel1);
        EXPECT_EQ(g.button->geometry(), QRect(g.x, 0, 25, 25));
        EXPECT_EQ(g.button->toolTip(), g.tip);
        EXPECT_EQ(g.button->iconSize(), QSize(g.glyphSize, g.glyphSize));
        EXPECT_FALSE(g.button->icon().pixmap(g.glyphSize, g.glyphSize).isNull());
    }
    // The log fills the rest, editable, word-wrapped, with both scroll bars.
    EXPECT_EQ(form->reResult->geometry(), QRect(0, 25, form->width(), form->height() - 25));
    EXPECT_FALSE(form->reResult->isReadOnly());
    EXPECT_EQ(form->reResult->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(form->reResult->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(form->reResult->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(form->LogLineCount(), 0);

    // Sizeable: the log follows the window.
    form->resize(600, 400);
    EXPECT_EQ(form->reResult->geometry(), QRect(0, 25, 600, 375));
}

TEST_F(ResultWindow, ShowingFromHiddenEmptiesTheLogAndOnlyThen) {
    showWith({"first run 1", "first run 2"});
    // Shown again while open (a second run): the old lines stay, new ones follow.
    form->Show();
    form->AppendLine("second run 1");
    EXPECT_EQ(form->LogLines(), (Lines{"first run 1", "first run 2", "second run 1"}));

    // The close box hides the window and keeps the text while it is hidden.
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->LogLines(), (Lines{"first run 1", "first run 2", "second run 1"}));

    // The next show starts with an empty log.
    form->Show();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->LogLineCount(), 0);
    EXPECT_TRUE(form->reResult->toPlainText().isEmpty());
    form->AppendLine("third run 1");
    EXPECT_EQ(form->LogLines(), (Lines{"third run 1"}));

    // Lines still on their way when the window is hidden are part of the old
    // log and go with it.
    form->AppendLine("late");
    form->AppendLine("later");
    form->hide();
    form->Show();
    settle();
    EXPECT_EQ(form->LogLineCount(), 0);
}

TEST_F(ResultWindow, MinimisingAndRestoringTheApplicationKeepsLogAndPlace) {
    showWith({"kept 1", "kept 2"});
    form->move(form->pos() + QPoint(37, 21));
    // Under a window manager the move takes effect once it has answered.
    QTest::qWait(100);
    const QPoint placed = form->pos();
    vcl::Application->Minimize();
    EXPECT_FALSE(form->isVisible());
    QCoreApplication::processEvents();
    vcl::Application->Restore();
    QTest::qWait(100);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->LogLines(), (Lines{"kept 1", "kept 2"}));
    EXPECT_EQ(form->pos(), placed);
}

TEST_F(ResultWindow, CaptionIsSettable) {
    form->SetCaption("Vextrell Result : Processing 2 to go");
    EXPECT_EQ(form->Caption(), "Vextrell Result : Processing 2 to go");
    EXPECT_EQ(form->windowTitle(), "Vextrell Result : Processing 2 to go");
}

// ---- appending -------------------------------------------------------------------------

TEST_F(ResultWindow, AppendedLinesFollowEachOtherAndTextTypedAtTheEnd) {
    showWith({"10:00:01 FS1 --- Executed SYS:A"});
    // The user types after the last line break, without a line break of their own.
    QTextCursor end(form->reResult->document());
    end.movePosition(QTextCursor::End);
    form->reResult->setTextCursor(end);
    form->reResult->setFocus();
    QTest::keyClicks(form->reResult, "typed note");
    form->AppendLine("10:00:02 FS1 --- Failed SYS:B");
    form->AppendLine("");
    form->AppendLine("10:00:03 FS2 --- NCF X");
    EXPECT_EQ(form->LogLines(),
              (Lines{"10:00:01 FS1 --- Executed SYS:A", "typed note", "10:00:02 FS1 --- Failed SYS:B", "", "10:00:03 FS2 --- NCF X"}));
    EXPECT_EQ(form->LogLine(2), "10:00:02 FS1 --- Failed SYS:B");
    EXPECT_EQ(form->LogLine(5), "");
    // Every appended line ends in a line break.
    EXPECT_EQ(form->reResult->document()->lastBlock().text(), "");
}

TEST_F(ResultWindow, UndoInTheLogCannotTakeAppendedLinesAway) {
    showWith({"10:00:01 FS1 --- Executed A"});
    form->reResult->setFocus();
    form->AppendLine("10:00:02 FS1 --- Executed B");
    QTest::keyClick(form->reResult, Qt::Key_Z, Qt::ControlModifier);
    form->reResult->undo();
    EXPECT_EQ(form->LogLines(), (Lines{"10:00:01 FS1 --- Executed A", "10:00:02 FS1 --- Executed B"}));
}

TEST_F(ResultWindow, ManyLinesAllArriveAndTheViewFollowsTheEnd) {
    showWith({});
    for (int i = 0; i < 3000; ++i) {
        form->AppendLine("line " + std::to_string(i));
        QCoreApplication::processEvents();
    }
    settle();
    ASSERT_EQ(form->reResult->document()->blockCount(), 3001) << "every line must have reached the edit by itself";
    const Lines lines = form->LogLines();
    ASSERT_EQ(lines.size(), 3000u);
    for (int i = 0; i < 3000; i += 499) EXPECT_EQ(lines[static_cast<std::size_t>(i)], "line " + std::to_string(i));
    const QTextBlock last = form->reResult->document()->findBlockByNumber(2999);
    const QRect where = form->reResult->cursorRect(QTextCursor(last));
    EXPECT_TRUE(form->reResult->viewport()->rect().contains(where)) << "the last line is not in view";
}

TEST_F(ResultWindow, AppendingKeepsTheUsersSelectionAndAViewScrolledAway) {
    Lines many;
    for (int i = 0; i < 200; ++i) many.push_back("row " + std::to_string(i));
    showWith(many);
    QScrollBar* bar = form->reResult->verticalScrollBar();
    bar->setValue(0);
    select(positionOf("row 1"), positionOf("row 1") + 5);
    for (int i = 0; i < 50; ++i) form->AppendLine("more " + std::to_string(i));
    settle();
    EXPECT_EQ(form->LogLineCount(), 250);
    EXPECT_EQ(selectedText(), "row 1");
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(ResultWindow, CaretToStartLeavesNoSelectionAndShowsTheTop) {
    Lines many;
    for (int i = 0; i < 200; ++i) many.push_back("row " + std::to_string(i));
    showWith(many);
    select(10, 20);
    form->AppendLine("pending");
    form->CaretToStart();
    EXPECT_EQ(selection().position(), 0);
    EXPECT_FALSE(selection().hasSelection());
    EXPECT_EQ(form->reResult->verticalScrollBar()->value(), 0);
    EXPECT_EQ(form->LogLineCount(), 201);
}

// ---- Save ---------------------------------------------------------------------------------

TEST_F(ResultWindow, SaveWritesEveryLineWithCrLfInTheCodePage) {
    const std::string wrapped = "10:00:02 FS1 --- Failed " + std::string(60, 'w') + " " + std::string(300, 'y');
    showWith({"10:00:01 FS1 --- Executed SYS:SYSTEM\\TRUX", wrapped, "10:00:03 F\xC3\x9CNF --- NCF \xC2\xA0X"});
    QTextCursor end(form->reResult->document());
    end.movePosition(QTextCursor::End);
    end.insertText("typed by the user");
    settle();
    // The long line is shown on several lines of the window and is still one.
    ASSERT_GT(form->reResult->document()->findBlockByNumber(1).layout()->lineCount(), 1);

    vtest::writeFile(path("run.log"), std::string(5000, 'o'));
    dialogs.QueueFile(path("run.log"));
    click(form->SpeedButton1);
    ASSERT_EQ(dialogs.FileDialogs().size(), 1u);
    const vcl::FileDialogRequest& asked = dialogs.FileDialogs()[0];
    EXPECT_EQ(asked.kind, vcl::FileDialogRequest::Kind::Save);
    EXPECT_EQ(asked.title, "Vextrell : Save Result");
    EXPECT_EQ(asked.filter, "Log File|*.log|All Files|*.*");
    EXPECT_EQ(asked.filterIndex, 1);
    EXPECT_EQ(asked.defaultExt, "0");
    EXPECT_TRUE(asked.hideReadOnly);
    EXPECT_FALSE(asked.overwritePrompt);
    EXPECT_EQ(vtest::readFile(path("run.log")), "10:00:01 FS1 --- Executed SYS:SYSTEM\\TRUX\r\n" + wrapped +
                                                    "\r\n"
                                                    "10:00:03 F\xC3\x9CNF --- NCF \xC2\xA0X\r\n"
                                                    "typed by the user\r\n");
    EXPECT_TRUE(dialogs.MessageBoxes().empty());

    // A name typed without an extension gets the default one, "0".
    dialogs.QueueFile(path("plain"));
    click(form->SpeedButton1);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(path("plain.0"))));
    // An empty log is an empty file.
    form->hide();
    form->Show();
    dialogs.QueueFile(path("empty.log"));
    click(form->SpeedButton1);
    EXPECT_EQ(vtest::readFile(path("empty.log")), "");
}

TEST_F(ResultWindow, CancelledSaveWritesNothing) {
    showWith({"a line"});
    dialogs.QueueFile(std::nullopt);
    click(form->SpeedButton1);
    EXPECT_TRUE(QDir(QString::fromStdString(env.root())).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(form->LogLines(), (Lines{"a line"}));
}

TEST_F(ResultWindow, SaveFailureShowsTheFileLayersMessageAndKeepsTheLog) {
    showWith({"10:00:01 FS1 --- Executed A", "10:00:02 FS1 --- Failed B"});
    QDir().mkpath(QString::fromStdString(path("a folder.log")));
    for (const std::string& file : {path("no such folder/run.log"), path("a folder.log")}) {
        SCOPED_TRACE(file);
        dialogs.Clear();
        dialogs.QueueFile(file);
        const std::vector<std::string> lines = vtest::ProgramLinesOf([&] { click(form->SpeedButton1); });
        ASSERT_EQ(dialogs.Exceptions().size(), 1u);
        EXPECT_NE(dialogs.Exceptions()[0].find(file), std::string::npos) << dialogs.Exceptions()[0];
        // The session's log gets the file and the file layer's reason.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("vextrell: " + file + ": cannot be created: ", 0), 0u) << lines[0];
        EXPECT_EQ(form->LogLines(), (Lines{"10:00:01 FS1 --- Executed A", "10:00:02 FS1 --- Failed B"}));
    }
}

// ---- Find Next ---------------------------------------------------------------------------

const Lines kLog = {
    "10:00:01 FS1 --- Executed SYS:SYSTEM\\TRUX", //
    "10:00:02 FS2 --- Failed SYS:SYSTEM\\TRUX",   //
    "10:00:03 FS3 --- Failed Unload TRUX",        //
    "10:00:04 FS1 --- NCF SYS:SYSTEM\\START",     //
};

TEST_F(ResultWindow, SearchOpensTheModelessFindDialogWithOnlyTextAndFindNext) {
    showWith(kLog);
    click(form->SpeedButton3);
    ASSERT_EQ(dialogs.FindShows().size(), 1u);
    EXPECT_TRUE(dialogs.FindShowing());
    const vcl::FindRequest& find = dialogs.FindShows()[0];
    EXPECT_TRUE(find.hideMatchCase);
    EXPECT_TRUE(find.hideWholeWord);
    EXPECT_TRUE(find.hideUpDown);
    // Nothing modal was asked for: the dialog stays beside the window.
    EXPECT_EQ(dialogs.Order(), std::vector<vcl::ScriptedDialogs::Kind>{vcl::ScriptedDialogs::Kind::ShowFind});
}

TEST_F(ResultWindow, FindNextStartsAtTheTopWhateverTheCaretAndIgnoresCase) {
    showWith(kLog);
    const int secondFailed = positionOf("Failed", positionOf("Failed") + 1);
    for (const char* typed : {"failed", "FAILED", "fAiLeD"}) {
        SCOPED_TRACE(typed);
        // The caret inside the log, past the first match, nothing selected.
        QTextCursor caret(form->reResult->document());
        caret.setPosition(secondFailed - 3);
        form->reResult->setTextCursor(caret);
        ASSERT_TRUE(findNext(typed));
        EXPECT_EQ(selection().selectionStart(), positionOf("Failed"));
        EXPECT_EQ(selection().selectionEnd(), positionOf("Failed") + 6);
        EXPECT_EQ(selectedText(), "Failed");
        EXPECT_EQ(form->focusWidget(), form->reResult);
    }
}

TEST_F(ResultWindow, FindNextWalksTheMatchesThenChangesNothingAfterTheLast) {
    showWith(kLog);
    std::vector<int> starts;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(findNext("sys:system"));
        starts.push_back(selection().selectionStart());
        EXPECT_EQ(selectedText(), "SYS:SYSTEM");
    }
    const int first = positionOf("SYS:SYSTEM");
    const int second = positionOf("SYS:SYSTEM", first + 1);
    const int third = positionOf("SYS:SYSTEM", second + 1);
    EXPECT_EQ(starts, (std::vector<int>{first, second, third}));
    // No wrap to the top: the last match stays selected, nothing is said.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(findNext("sys:system"));
        EXPECT_EQ(selection().selectionStart(), third);
        EXPECT_EQ(selection().selectionEnd(), third + 10);
    }
    EXPECT_TRUE(dialogs.MessageBoxes().empty());
    EXPECT_TRUE(dialogs.Exceptions().empty());
}

TEST_F(ResultWindow, FindNextStartsRightAfterASelectionMadeByHand) {
    showWith(kLog);
    struct Case {
        const char* name;
        int anchor;
        int position;
    };
    const int fs3 = positionOf("FS3");
    // Backwards or forwards, the search starts after the selection's end.
    for (const Case& c : {Case{"forwards", fs3, fs3 + 3}, Case{"backwards", fs3 + 3, fs3}}) {
        SCOPED_TRACE(c.name);
        select(c.anchor, c.position);
        ASSERT_TRUE(findNext("fs1"));
        EXPECT_EQ(selection().selectionStart(), positionOf("FS1", fs3));
    }
    // A selection that ends inside a word: the rest of it is not a match.
    select(positionOf("Failed"), positionOf("Failed") + 2);
    ASSERT_TRUE(findNext("failed"));
    EXPECT_EQ(selection().selectionStart(), positionOf("Failed", positionOf("Failed") + 1));
}

TEST_F(ResultWindow, FindWithoutAMatchChangesNothingAndSaysNothing) {
    showWith(kLog);
    select(5, 9);
    ASSERT_TRUE(findNext("authentication"));
    EXPECT_EQ(selection().anchor(), 5);
    EXPECT_EQ(selection().position(), 9);
    // Only before the selection: still nothing.
    ASSERT_TRUE(findNext("10:00:01"));
    EXPECT_EQ(selection().anchor(), 5);
    EXPECT_TRUE(dialogs.MessageBoxes().empty());
    EXPECT_TRUE(dialogs.Exceptions().empty());
    EXPECT_EQ(form->LogLines(), kLog);
}

TEST_F(ResultWindow, FindSeesLinesAppendedAMomentAgo) {
    showWith(kLog);
    form->AppendLine("10:00:05 FS4 --- Authentication Failed");
    ASSERT_TRUE(findNext("authentication"));
    EXPECT_EQ(selectedText(), "Authentication");
    EXPECT_EQ(selection().blockNumber(), 4);
}

} // namespace
