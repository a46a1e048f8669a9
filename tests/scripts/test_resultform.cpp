// The result window offscreen: its layout, showing from hidden (and only then)
// empties the log, the close box keeps it, appending for the runner, saving
// the exact bytes, Find Next with its start rule, and lines of megabytes.

#include "ScriptsFixture.h"

#include "platform/vcl/Forms.h"
#include "scripts/resultform.h"
#include "support/Printers.h"
#include "support/ProgramLines.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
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
    // What the user gets from copying the selection.
    std::string copied() const {
        form->reResult->copy();
        return QGuiApplication::clipboard()->text().toStdString();
    }
    // The same lines, without printing megabytes when they are not.
    static ::testing::AssertionResult sameLines(const Lines& got, const Lines& want) {
        if (got == want) return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure() << got.size() << " lines, " << want.size() << " expected";
        for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i)
            if (got[i] != want[i]) return failure << "; line " << i << " differs (" << got[i].size() << " bytes, " << want[i].size() << " expected)";
        return failure;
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

// The find dialog does not move itself: the window asks it to keep off each
// match it selects, and, when it opens, off the selection there is. It is
// handed where the match stands on the screen.
TEST_F(ResultWindow, TheFindDialogIsAskedToKeepOffEachMatchWhereItStandsOnTheScreen) {
    showWith(kLog);
    click(form->SpeedButton3);
    EXPECT_TRUE(dialogs.FindKeptClearOf().empty()) << "asked to keep off a selection that is not there";
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(dialogs.PressFindNext("failed"));
        ASSERT_EQ(dialogs.FindKeptClearOf().size(), static_cast<std::size_t>(i + 1));
        const QRect area = dialogs.FindKeptClearOf().back();
        QTextCursor start = selection(), end = selection();
        start.setPosition(selection().selectionStart());
        end.setPosition(selection().selectionEnd());
        QWidget* view = form->reResult->viewport();
        const QRect first = form->reResult->cursorRect(start), last = form->reResult->cursorRect(end);
        EXPECT_EQ(area, QRect(view->mapToGlobal(first.topLeft()), view->mapToGlobal(last.bottomRight())))
            << "the match \"" << selectedText() << "\" on line " << selection().blockNumber();
    }
    // Opened again with the last match selected: asked once more, at once.
    dialogs.CancelFind();
    click(form->SpeedButton3);
    ASSERT_EQ(dialogs.FindKeptClearOf().size(), 3u);
    EXPECT_EQ(dialogs.FindKeptClearOf()[2], dialogs.FindKeptClearOf()[1]);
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

// ---- lines of megabytes ---------------------------------------------------------------

// A line without blanks whose every 12 characters occur once in it: each cell
// is its own number.
std::string NumberedLine(std::size_t length) {
    std::string line;
    line.reserve(length + 8);
    for (int i = 0; line.size() < length; ++i) {
        char cell[16];
        std::snprintf(cell, sizeof cell, "%07d,", i);
        line += cell;
    }
    line.resize(length);
    return line;
}

// Where the edit goes on with a line in a block of its own: the offsets in
// the line of the first character of each further block it takes.
std::vector<std::size_t> ContinuedAt(QPlainTextEdit* log, int firstBlock, std::size_t length) {
    std::vector<std::size_t> at;
    std::size_t offset = 0;
    for (QTextBlock b = log->document()->findBlockByNumber(firstBlock); b.isValid(); b = b.next()) {
        offset += static_cast<std::size_t>(b.length() - 1);
        if (offset >= length) break;
        at.push_back(offset);
    }
    return at;
}

// A script line of megabytes that failed is logged whole. Laying it out as
// one word-wrapped block took the event loop half a minute a megabyte, and
// more for every further one; the window must go on answering, and the log
// must keep every character for Save, Find Next and the clipboard.
class MegabyteLine : public ResultWindow, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(MegabyteLine, KeepsTheWindowAnsweringAndEveryCharacter) {
    const std::string line = "10:00:02 FS1 --- Failed LOAD " + std::string(GetParam(), 'x') + "Needle near the end" +
                             std::string(100, 'y');
    const Lines log = {"10:00:01 FS1 --- Executed SYS:A", line, "10:00:03 FS1 --- Executed SYS:B"};
    showWith({log[0]});
    QElapsedTimer clock;
    clock.start();
    bool answered = false;
    QTimer::singleShot(0, form.get(), [&answered] { answered = true; });
    form->AppendLine(log[1]);
    form->AppendLine(log[2]);
    while (!answered && clock.elapsed() < 120000) QCoreApplication::processEvents();
    // Painted with the end in view, then the caret at the start as after a run.
    QScrollBar* bar = form->reResult->verticalScrollBar();
    bar->setValue(bar->maximum());
    form->reResult->viewport()->repaint();
    form->CaretToStart();
    form->reResult->viewport()->repaint();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(sameLines(form->LogLines(), log));

    dialogs.QueueFile(path("long.log"));
    click(form->SpeedButton1);
    EXPECT_TRUE(vtest::readFile(path("long.log")) == log[0] + "\r\n" + line + "\r\n" + log[2] + "\r\n")
        << "the saved file is not the log byte for byte";

    ASSERT_TRUE(findNext("needle NEAR"));
    EXPECT_EQ(copied(), "Needle near");
    EXPECT_EQ(selection().blockNumber(), form->reResult->document()->blockCount() - 3);
    form->reResult->selectAll();
    EXPECT_TRUE(copied() == log[0] + "\n" + line + "\n" + log[2] + "\n") << "copying all does not give the log";
}

INSTANTIATE_TEST_SUITE_P(ResultWindow, MegabyteLine, ::testing::Values(std::size_t{1} << 20, std::size_t{10} << 20),
                         [](const auto& info) { return std::to_string(info.param >> 20) + "MiB"; });

// Wherever the edit goes on with a long line in a block of its own, the line
// is still one: a match across the place is found and selected whole, Save
// and the clipboard see no break there.
TEST_F(ResultWindow, ALongLineIsOneLineWhereverTheEditContinuesIt) {
    const std::string line = NumberedLine(200000);
    showWith({"head", line, "tail"});
    const std::vector<std::size_t> joins = ContinuedAt(form->reResult, 1, line.size());
    ASSERT_FALSE(joins.empty()) << "a line of 200,000 characters is laid out as one block";
    EXPECT_EQ(form->LogLines(), (Lines{"head", line, "tail"}));
    for (std::size_t at : joins) {
        SCOPED_TRACE(at);
        const std::string across = line.substr(at - 6, 12);
        form->CaretToStart();
        ASSERT_TRUE(findNext(across));
        EXPECT_EQ(copied(), across);
        // The next Find Next goes on after the match, not after a part of it.
        const std::string next = line.substr(at + 6, 12);
        ASSERT_TRUE(findNext(next));
        EXPECT_EQ(copied(), next);
    }
    form->reResult->selectAll();
    EXPECT_EQ(copied(), "head\n" + line + "\ntail\n");
}

// What the user types into a long line changes it as in any other line:
// Enter breaks it where the caret stands and nowhere else, Left and Right
// move over one character, Backspace and Delete take the character beside
// the caret, deleting a selection joins
// what was before it with what was after it, a line pasted is one line
// however long, and no paste stops the window.
TEST_F(ResultWindow, EditingALongLineChangesItOnlyWhereTyped) {
    const std::string line = NumberedLine(200000);
    const Lines log = {"head", line, "tail"};
    showWith(log);
    const std::vector<std::size_t> joins = ContinuedAt(form->reResult, 1, line.size());
    ASSERT_GE(joins.size(), 2u);
    const std::size_t join = joins[0];
    const std::size_t inside = joins[1] - 100;
    // The edit's position of an offset in the long line; where the line goes
    // on in the next block, the start of that block.
    const auto inLine = [&](std::size_t offset) {
        for (QTextBlock b = form->reResult->document()->findBlockByNumber(1);; b = b.next()) {
            const auto length = static_cast<std::size_t>(b.length() - 1);
            if (offset < length) return b.position() + static_cast<int>(offset);
            offset -= length;
        }
    };
    struct Case {
        const char* what;
        std::size_t from, to;  // the caret at `from`, or that selection
        Qt::Key key;
        Lines after;
        bool atBlockEnd = false;  // where the line goes on, at the end of the block before
    };
    const std::size_t tail = line.size() + 1;  // "tail", as if one with the line
    const Case cases[] = {
        {"Enter where the line goes on", join, join, Qt::Key_Return,
         {"head", line.substr(0, join), line.substr(join), "tail"}},
        {"Enter inside a part", inside, inside, Qt::Key_Return,
         {"head", line.substr(0, inside), line.substr(inside), "tail"}},
        {"Backspace where the line goes on", join, join, Qt::Key_Backspace,
         {"head", line.substr(0, join - 1) + line.substr(join), "tail"}},
        {"Delete before where the line goes on", join - 1, join - 1, Qt::Key_Delete,
         {"head", line.substr(0, join - 1) + line.substr(join), "tail"}},
        {"Left where the line goes on, then Backspace", join, join, Qt::Key_Left,
         {"head", line.substr(0, join - 2) + line.substr(join - 1), "tail"}},
        {"Right where the line goes on, then Backspace", join, join, Qt::Key_Right,
         {"head", line.substr(0, join) + line.substr(join + 1), "tail"}, true},
        {"deleting from the start of the line into a later part", 0, inside, Qt::Key_Delete,
         {"head", line.substr(inside), "tail"}},
        {"deleting from where the line goes on into the next line", join, tail + 2, Qt::Key_Delete,
         {"head", line.substr(0, join) + "il"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form->hide();
        showWith(log);
        const auto position = [&](std::size_t offset) {
            if (c.atBlockEnd) return inLine(offset - 1) + 1;
            return offset < tail ? inLine(offset) : positionOf("tail") + static_cast<int>(offset - tail);
        };
        select(position(c.from), position(c.to));
        form->reResult->setFocus();
        QTest::keyClick(form->reResult, c.key);
        // The caret went over one character, whichever block it is in now.
        if (c.key == Qt::Key_Left || c.key == Qt::Key_Right) QTest::keyClick(form->reResult, Qt::Key_Backspace);
        EXPECT_TRUE(sameLines(form->LogLines(), c.after));
        if (c.key == Qt::Key_Return) {
            // Taking the break away again joins the line as it was.
            QTest::keyClick(form->reResult, Qt::Key_Backspace);
            EXPECT_TRUE(sameLines(form->LogLines(), log));
        }
    }

    const std::string pasted = NumberedLine(std::size_t{1} << 20);
    form->hide();
    showWith({"10:00:01 FS1 --- Executed SYS:A"});
    QGuiApplication::clipboard()->setText(QString::fromStdString(pasted));
    QTextCursor end(form->reResult->document());
    end.movePosition(QTextCursor::End);
    form->reResult->setTextCursor(end);
    QTest::keyClick(form->reResult, Qt::Key_V, Qt::ControlModifier);
    form->reResult->viewport()->repaint();
    EXPECT_TRUE(sameLines(form->LogLines(), {"10:00:01 FS1 --- Executed SYS:A", pasted}));
}

} // namespace
