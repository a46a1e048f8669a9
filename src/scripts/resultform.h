#pragma once
// The result window: the log of a script run, one line per step, which the
// user can save as a text file, print and search. One instance, created hidden
// and reused; it is never modal. The runner shows it, sets its caption,
// appends the lines and puts the caret at the start when it is done.

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/FormPlacement.h"
#include "platform/vcl/Forms.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QWidget>

#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QFrame;
class QMimeData;
class QTextBlock;
class QTimer;
class QToolButton;

namespace vcl {
class PrinterPort;
}

namespace Ui {
class TfrmResult;
}

namespace scripts {

// The most characters the log lays out in one piece. Laying out a piece of
// text costs more than its length: one word of a megabyte took the event loop
// half a minute to wrap, ten megabytes more than five minutes. A piece of this
// size wraps in about a millisecond, and the window shows less than two.
inline constexpr qsizetype kLayoutPiece = 4096;

// Where a line is cut into pieces of at most kLayoutPiece characters for
// layout: the offset at which each piece after the first begins (none for a
// line that short). A piece ends after the last blank of its second half when
// there is one, where word wrap would break the line anyway, and never
// between the halves of a surrogate pair.
std::vector<qsizetype> LayoutCuts(QStringView line);

// The edit that holds the log. A line of the log longer than kLayoutPiece is
// held in several blocks, one piece each, every block but the last marked as
// going on in the next; the pieces wrap like the line. What reads the log as
// lines (Lines, PlainText, copying, Save, Print, Find Next) sees each line
// whole, and what the user types breaks or joins lines as in any edit: Enter
// always ends a line, Backspace and Delete beside the place where a line goes
// on in the next block take the character on the other side.
class TResultLog : public QPlainTextEdit {
public:
    explicit TResultLog(QWidget* parent = nullptr);

    // Whether `block` goes on with the line of the block before it.
    static bool ContinuesLine(const QTextBlock& block);

    // Inserts `text` at `at` in place of its selection, its line breaks read as
    // the edit reads pasted plain text (a line feed, a carriage return, both
    // together, a paragraph separator). A long line is held in pieces; `at`
    // ends after the text.
    void InsertText(QTextCursor& at, QStringView text);

    // The lines of the log, each whole. The empty line after the last line
    // break is not one.
    QStringList Lines() const;
    int LineCount() const;
    QString Line(int index) const;

    // The log as text, each line whole and every line break one character (a
    // paragraph separator), and the way between positions in it and positions
    // of the edit.
    struct Text {
        QString text;
        // Where blocks that go on with a line begin: in the text, and the edit's
        // position of the block break before each.
        std::vector<int> atText, atEdit;
        int FromEdit(int position) const;
        // The edit's position of a position in the text; where a line goes on
        // in another block, the start of that block for the start of a range
        // and the end of the block before for its end.
        int ToEdit(int position, bool endOfRange) const;
    };
    Text PlainText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    // Cuts every block from `first` to `last` that is longer than a piece.
    void CutLongBlocks(int first, int last);
};

// Writes a file, replacing it only once everything is written. Throws
// win::EFileError naming the file when it cannot be created or written.
void WriteBytes(const std::string& fileName, const QByteArray& bytes);

// Writes lines as a text file in the system code page, each line followed by
// CR LF, replacing the file only once everything is written. Throws
// win::EFileError naming the file when it cannot be created or written.
void WriteTextLines(const std::string& fileName, const QStringList& lines);

// Prints lines of plain text as one job: word-wrapped over the printable area
// of the printer's page (a line longer than kLayoutPiece in its pieces, each
// beginning a printed line), a new page whenever one is full, a printed line
// never split across two pages, nothing else on the page (no header, footer
// or page number). The job carries `docName`. Throws win::EFileError naming the
// file or printer when the printer cannot be opened or reports an error.
void PrintTextLines(vcl::PrinterPort& printer, const std::string& docName, const QStringList& lines, const QFont& font);

// "Vextrell Results " + the short date + " " + the long time of `when`.
std::string PrintTitle(const std::tm& when);

} // namespace scripts

class TfrmResult : public QWidget {
    Q_OBJECT
public:
    explicit TfrmResult(QWidget* parent = nullptr);
    ~TfrmResult() override;

    // ---- components, by their form names ----------------------------------------
    QFrame* Panel1 = nullptr;
    QToolButton* SpeedButton1 = nullptr; // Save Result
    QToolButton* SpeedButton2 = nullptr; // Print Result
    QToolButton* SpeedButton3 = nullptr; // Search
    // The log. Lines the runner appended in the last few milliseconds may not
    // have reached it yet; read the log through LogLineCount / LogLine /
    // LogLines, which bring them in first.
    scripts::TResultLog* reResult = nullptr;
    vcl::TSaveDialog SaveDialog1;
    vcl::TFindDialog FindDialog1;
    vcl::TPrintDialog PrintDialog1;

    // ---- fields ---------------------------------------------------------------------
    // Where the print title takes its date and time; the local time unless a
    // test sets another clock.
    std::function<std::tm()> FClock;

    // ---- handlers ---------------------------------------------------------------------
    void FormShow();
    void SpeedButton1Click(); // save the log
    void SpeedButton2Click(); // print the log
    void SpeedButton3Click(); // open the find dialog
    void FindDialog1Find();
    // F3: the next match of the text last searched for, from after the
    // selection; opens the find dialog when nothing was searched for yet.
    void FindNextAgain();
    // The find dialog moved off the selected text, should it cover it, as
    // the common find dialog's owners keep the match in sight.
    void KeepFindDialogOffTheMatch();

    // ---- what the runner uses -----------------------------------------------------------
    // Shows the window without making it modal. From hidden, FormShow empties
    // the log; when it is already open it is only brought to the front and
    // the log is kept (and follows new lines again).
    void Show();
    void SetCaption(const std::string& caption);
    std::string Caption() const;
    // Appends one line at the end of the log. Cheap however long the log or
    // the line is: lines that arrive within a few milliseconds of each other
    // reach the edit together, in order, a megabyte at most in one turn of the
    // event loop, and the view follows the end while it stands there.
    void AppendLine(const std::string& line);
    // The caret at the start of the log, no selection, the start in view.
    void CaretToStart();

    // ---- the log as lines ------------------------------------------------------------------
    // The lines of the log in order; a final empty line after the last line
    // break is not a line. Lines broken by word wrap alone are one line.
    int LogLineCount();
    std::string LogLine(int index);
    std::vector<std::string> LogLines();
    // Brings lines still on their way into the edit now.
    void FlushLines();
    // Whether appended lines (or the rest of one) have not reached the edit yet.
    bool LinesOnTheirWay() const { return !FPending.empty(); }

    // Writes the log to a file (what Save does after its dialog).
    void SaveLog(const std::string& fileName);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Brings at most about `budget` bytes of the lines on their way into the
    // edit, and the rest on the next turn of the event loop.
    void FlushSome(std::size_t budget);

    std::unique_ptr<Ui::TfrmResult> ui;
    vcl::TFormPlacement* FPlacement = nullptr;
    // Appended lines not yet in the edit, in order, as bytes; the first
    // FPendingTaken bytes of the first are in the edit already.
    std::deque<std::string> FPending;
    std::size_t FPendingTaken = 0;
    QTimer* FFlushTimer = nullptr;
    qint64 FLastFlushMs = -1;
    bool FFollowEnd = true;
};

// The program makes it on its first use, the first run of a script.
extern vcl::TFormRef<TfrmResult> frmResult;
