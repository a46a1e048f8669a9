#include "scripts/resultform.h"

#include "platform/vcl/Forms.h"
#include "platform/vcl/FormScaling.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/LocaleFormats.h"
#include "platform/vcl/PrintModule.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/ModalPeer.h"
#include "platform/win/Text.h"
#include "ui_resultform.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMimeData>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPagedPaintDevice>
#include <QSaveFile>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

vcl::TFormRef<TfrmResult> frmResult;

namespace {

using win::Bytes;
using win::Local;

// How long appended lines may wait so that a fast run puts many of them into
// the edit at once. One insertion into a shown plain-text edit costs a layout
// of the new line and a repaint on the next turn of the event loop; a run
// turns the loop once per line, so without this the repaints alone cost far
// more than the steps. Thirty milliseconds is below what the eye sees as lag.
constexpr int kFlushIntervalMs = 30;

// How many bytes of the appended lines go into the edit in one turn of the
// event loop; the rest follows on the next turn. A megabyte takes a few
// milliseconds, so a line of any length keeps the window answering.
constexpr std::size_t kFlushBudget = std::size_t{1} << 20;

qint64 MonotonicMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// The state of a block whose line goes on in the next block. The mark is the
// block's user state because that is what stays right whatever the user
// deletes: a block that takes in the next one, or gives way to it, takes the
// next one's state, and with it the end of the line that block had. Only
// where a block is split (Enter, a paste, a long line cut) does the state need
// setting, and all of that happens here.
constexpr int kLineGoesOn = 1;

bool GoesOn(const QTextBlock& block) { return block.userState() == kLineGoesOn && block.next().isValid(); }

// The length of the line break that starts at text[i] as the edit's own
// insert reads one, 0 for none: "\r\n" is one, and so are the marks of a
// frame's start and end, which a plain-text edit has no use for.
qsizetype LineBreakAt(QStringView text, qsizetype i) {
    const char16_t c = text[i].unicode();
    if (c > u'\r' && c < QChar::ParagraphSeparator) return 0;  // nearly every character
    switch (c) {
    case u'\r': return i + 1 < text.size() && text[i + 1] == u'\n' ? 2 : 1;
    case u'\n':
    case QChar::ParagraphSeparator:
    case 0xFDD0:
    case 0xFDD1: return 1;
    default: return 0;
    }
}

// Splits the block at `at` with a line break (`goesOn` false) or a place where
// the line goes on (true); the second part keeps the end the block had, and
// `at` moves into it.
void SplitBlock(QTextCursor& at, bool goesOn) {
    const int end = at.block().userState();
    at.insertBlock();
    at.block().setUserState(end);
    at.block().previous().setUserState(goesOn ? kLineGoesOn : -1);
}

} // namespace

namespace scripts {

// ---- the log's edit ----------------------------------------------------------------------

std::vector<qsizetype> LayoutCuts(QStringView line) {
    std::vector<qsizetype> cuts;
    qsizetype start = 0;
    while (line.size() - start > kLayoutPiece) {
        qsizetype end = start + kLayoutPiece;
        for (qsizetype i = end; i > start + kLayoutPiece / 2; --i) {
            if (line[i - 1] == u' ' || line[i - 1] == u'\t') {
                end = i;
                break;
            }
        }
        if (line[end - 1].isHighSurrogate() && line[end].isLowSurrogate()) --end;
        cuts.push_back(end);
        start = end;
    }
    return cuts;
}

TResultLog::TResultLog(QWidget* parent) : QPlainTextEdit(parent) {}

bool TResultLog::ContinuesLine(const QTextBlock& block) { return block.isValid() && GoesOn(block.previous()); }

void TResultLog::InsertText(QTextCursor& at, QStringView text) {
    at.beginEditBlock();
    at.removeSelectedText();
    struct Span {
        qsizetype from, length;
    };
    std::vector<Span> lines;
    qsizetype longest = 0;
    for (qsizetype i = 0, from = 0;;) {
        const qsizetype lineBreak = i < text.size() ? LineBreakAt(text, i) : 0;
        if (i < text.size() && lineBreak == 0) {
            ++i;
            continue;
        }
        lines.push_back({from, i - from});
        longest = std::max(longest, i - from);
        if (i == text.size()) break;
        i += lineBreak;
        from = i;
    }
    const bool endsLine = at.block().userState() != kLineGoesOn;
    if ((endsLine || lines.size() == 1) && at.block().length() - 1 + longest <= kLayoutPiece) {
        // Short lines, and any new blocks end their lines: the edit's own
        // insert does that.
        at.insertText(text.toString());
    } else {
        const int first = at.blockNumber();
        for (std::size_t n = 0; n < lines.size(); ++n) {
            if (n > 0) SplitBlock(at, false);
            const QStringView line = text.mid(lines[n].from, lines[n].length);
            std::vector<qsizetype> cuts = LayoutCuts(line);
            cuts.push_back(line.size());
            qsizetype from = 0;
            for (std::size_t k = 0; k < cuts.size(); ++k) {
                if (k > 0) SplitBlock(at, true);
                if (cuts[k] > from) at.insertText(line.mid(from, cuts[k] - from).toString());
                from = cuts[k];
            }
        }
        // Only the first and the last block took in text that was there
        // before, so only they can have grown longer than a piece.
        const int last = at.blockNumber();
        CutLongBlocks(last, last);
        if (first != last) CutLongBlocks(first, first);
    }
    at.endEditBlock();
}

void TResultLog::CutLongBlocks(int first, int last) {
    QTextBlock block = document()->findBlockByNumber(first);
    for (int n = first; n <= last && block.isValid(); ++n) {
        const QString text = block.text();
        const std::vector<qsizetype> cuts = LayoutCuts(text);
        const int start = block.position();
        QTextCursor cut(block);
        // From the last cut back, so that the positions before stay where they are.
        for (auto c = cuts.rbegin(); c != cuts.rend(); ++c) {
            cut.setPosition(start + static_cast<int>(*c));
            SplitBlock(cut, true);
        }
        block = document()->findBlock(start + static_cast<int>(text.size() + cuts.size())).next();
    }
}

QStringList TResultLog::Lines() const {
    QStringList lines;
    bool goesOn = false;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        if (goesOn)
            lines.back() += b.text();
        else
            lines.append(b.text());
        goesOn = GoesOn(b);
    }
    // The edit shows the line after the last line break; it is not a line.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

int TResultLog::LineCount() const {
    int count = 0;
    bool goesOn = false;
    bool lastEmpty = true;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        if (!goesOn) {
            ++count;
            lastEmpty = true;
        }
        if (b.length() > 1) lastEmpty = false;
        goesOn = GoesOn(b);
    }
    return count - (lastEmpty ? 1 : 0);
}

QString TResultLog::Line(int index) const {
    QString line;
    int n = 0;
    for (QTextBlock b = document()->begin(); b.isValid() && n <= index; b = b.next()) {
        if (n == index) line += b.text();
        if (!GoesOn(b)) ++n;
    }
    return line;
}

TResultLog::Text TResultLog::PlainText() const {
    Text out;
    // The raw text has one character per position of the edit, a block break
    // as one; the breaks where a line goes on are taken out of it.
    out.text = document()->toRawText();
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        if (!GoesOn(b)) continue;
        const int at = b.position() + b.length() - 1;
        out.atText.push_back(at - static_cast<int>(out.atEdit.size()));
        out.atEdit.push_back(at);
    }
    if (!out.atEdit.empty()) {
        qsizetype to = 0;
        auto next = out.atEdit.begin();
        for (qsizetype from = 0; from < out.text.size(); ++from) {
            if (next != out.atEdit.end() && from == *next) {
                ++next;
                continue;
            }
            out.text[to++] = out.text[from];
        }
        out.text.truncate(to);
    }
    return out;
}

int TResultLog::Text::FromEdit(int position) const {
    const auto before = std::lower_bound(atEdit.begin(), atEdit.end(), position) - atEdit.begin();
    return position - static_cast<int>(before);
}

int TResultLog::Text::ToEdit(int position, bool endOfRange) const {
    const auto before = endOfRange ? std::lower_bound(atText.begin(), atText.end(), position)
                                   : std::upper_bound(atText.begin(), atText.end(), position);
    return position + static_cast<int>(before - atText.begin());
}

void TResultLog::keyPressEvent(QKeyEvent* event) {
    if (isReadOnly()) return QPlainTextEdit::keyPressEvent(event);
    QTextCursor c = textCursor();
    const auto done = [&] {
        setTextCursor(c);
        ensureCursorVisible();
        event->accept();
    };
    if (event == QKeySequence::InsertParagraphSeparator || event == QKeySequence::InsertLineSeparator) {
        // Enter, with Shift too, ends a line of the log where the caret
        // stands; where the line went on in the next block, it ends there.
        c.beginEditBlock();
        c.removeSelectedText();
        if (c.atBlockStart() && ContinuesLine(c.block())) {
            c.block().previous().setUserState(-1);
        } else if (c.atBlockEnd() && GoesOn(c.block())) {
            c.block().setUserState(-1);
            c.movePosition(QTextCursor::NextBlock);
        } else {
            SplitBlock(c, false);
        }
        c.endEditBlock();
        return done();
    }
    // Beside a place where the line goes on, the caret moves, and Backspace
    // and Delete take, the character on the other side of it.
    const bool left = event == QKeySequence::MoveToPreviousChar || event == QKeySequence::SelectPreviousChar;
    const bool right = event == QKeySequence::MoveToNextChar || event == QKeySequence::SelectNextChar;
    const auto keep = event == QKeySequence::SelectPreviousChar || event == QKeySequence::SelectNextChar
                          ? QTextCursor::KeepAnchor
                          : QTextCursor::MoveAnchor;
    if ((left && (keep == QTextCursor::KeepAnchor || !c.hasSelection()) && c.atBlockStart() && ContinuesLine(c.block())) ||
        (right && (keep == QTextCursor::KeepAnchor || !c.hasSelection()) && c.atBlockEnd() && GoesOn(c.block()))) {
        c.movePosition(left ? QTextCursor::PreviousCharacter : QTextCursor::NextCharacter, keep);
        setTextCursor(c);
    }
    const bool backspace = event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier);
    if (backspace && !c.hasSelection() && c.atBlockStart() && ContinuesLine(c.block())) {
        while (c.atBlockStart() && ContinuesLine(c.block())) c.movePosition(QTextCursor::PreviousCharacter);
        c.deletePreviousChar();
        return done();
    }
    if (event == QKeySequence::Delete && !c.hasSelection() && c.atBlockEnd() && GoesOn(c.block())) {
        while (c.atBlockEnd() && GoesOn(c.block())) c.movePosition(QTextCursor::NextCharacter);
        c.deleteChar();
        return done();
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TResultLog::insertFromMimeData(const QMimeData* source) {
    // Plain text only, as the plain-text edit takes it, but a long line is
    // held in pieces.
    if (isReadOnly() || !source || !source->hasText()) return;
    QTextCursor c = textCursor();
    InsertText(c, source->text());
    setTextCursor(c);
    ensureCursorVisible();
}

QMimeData* TResultLog::createMimeDataFromSelection() const {
    const QTextCursor selection = textCursor();
    const int start = selection.selectionStart();
    const int end = selection.selectionEnd();
    QString text;
    for (QTextBlock b = document()->findBlock(start); b.isValid() && b.position() <= end; b = b.next()) {
        const int from = std::max(start, b.position());
        const int to = std::min(end, b.position() + b.length() - 1);
        if (to > from) text += b.text().mid(from - b.position(), to - from);
        if (end > b.position() + b.length() - 1 && b.next().isValid() && !GoesOn(b)) text += u'\n';
    }
    // What the plain-text edit puts on the clipboard for the same characters.
    for (QChar& c : text) {
        if (c == QChar::LineSeparator)
            c = u'\n';
        else if (c == QChar::Nbsp)
            c = u' ';
    }
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}

// ---- file and printer ---------------------------------------------------------------

void WriteBytes(const std::string& fileName, const QByteArray& bytes) {
    QSaveFile file(Local(fileName));
    // A file in a folder we may not create files in can still be written in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        throw win::EFileError("Cannot create file \"" + fileName + "\". " + Bytes(file.errorString()),
                              {fileName, "cannot be created: " + Bytes(file.errorString())});
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw win::EFileError("Cannot write file \"" + fileName + "\". " + Bytes(file.errorString()),
                              {fileName, "cannot be written: " + Bytes(file.errorString())});
}

void WriteTextLines(const std::string& fileName, const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += QByteArray::fromStdString(Bytes(line));
        bytes += "\r\n";
    }
    WriteBytes(fileName, bytes);
}

std::string PrintTitle(const std::tm& when) {
    return "Vextrell Results " + vcl::FormatShortDate(when) + " " + vcl::FormatLongTime(when);
}

namespace {

// The file a print goes to, else the printer.
std::string PrintTarget(const vcl::PrinterPort& printer) {
    return Bytes(printer.OutputFileName().isEmpty() ? printer.PrinterName() : printer.OutputFileName());
}

// Why a print did not start, as far as one can tell from outside: the file
// it was to go to cannot be made there, or the printer did not take the job.
std::string WhyPrintingDidNotStart(const vcl::PrinterPort& printer) {
    const QString file = printer.OutputFileName();
    if (file.isEmpty()) return "the printer did not take the job";
    const QFileInfo info(file);
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir()) return "cannot be created: its folder does not exist";
    if (info.isDir()) return "cannot be created: it is a folder";
    if (!folder.isWritable()) return "cannot be created: its folder is read-only";
    if (info.exists() && !info.isWritable()) return "cannot be written: the file is read-only";
    return "cannot be created";
}

} // namespace

void PrintTextLines(vcl::PrinterPort& printer, const std::string& docName, const QStringList& lines, const QFont& font) {
    printer.SetDocName(Local(docName));
    QPagedPaintDevice& device = printer.Device();
    QPainter painter;
    if (!painter.begin(&device)) {
        const std::string where = PrintTarget(printer);
        throw win::EFileError("Cannot print to \"" + where + "\"", {where, WhyPrintingDidNotStart(printer)});
    }
    // Laid out for the printer itself, so what fits a line and a page is what
    // the printer prints. We paginate ourselves: a document printed by Qt
    // gets page numbers unless it is paginated, and its own pagination lets a
    // line straddle the page break when the page has no margin of its own.
    const QFont printFont(font, &device);
    const QFontMetricsF metrics(printFont, &device);
    const qreal pageWidth = device.width();
    const qreal pageHeight = device.height();
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(8 * metrics.horizontalAdvance(QLatin1Char('x')));

    const int copies = printer.CopiesToPaint();
    bool firstPage = true;
    for (int copy = 0; copy < copies; ++copy) {
        if (!firstPage) device.newPage();
        qreal y = 0;
        for (const QString& text : lines) {
            std::vector<qsizetype> cuts = LayoutCuts(text);
            cuts.push_back(text.size());
            qsizetype from = 0;
            for (const qsizetype to : cuts) {
                QTextLayout layout(text.mid(from, to - from), printFont, &device);
                from = to;
                layout.setTextOption(option);
                layout.setCacheEnabled(true);
                layout.beginLayout();
                for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                    line.setLineWidth(pageWidth);
                    line.setLeadingIncluded(true);
                }
                layout.endLayout();
                // An empty line still takes the height of one.
                const int count = layout.lineCount();
                for (int i = 0; i < count; ++i) {
                    QTextLine line = layout.lineAt(i);
                    const qreal height = line.height();
                    if (y > 0 && y + height > pageHeight) {
                        device.newPage();
                        y = 0;
                    }
                    line.draw(&painter, QPointF(0, y - line.y()));
                    y += height;
                }
            }
            firstPage = false;
        }
        firstPage = false;
    }
    painter.end();
    if (printer.Failed())
        throw win::EFileError("Printing \"" + docName + "\" failed",
                              {PrintTarget(printer), "the printer reported an error while printing \"" + docName + "\""});
}

} // namespace scripts

// ---- the window ----------------------------------------------------------------------

TfrmResult::TfrmResult(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TfrmResult>()) {
    ui->setupUi(this);
    setWindowFlag(Qt::Window, true);
    // The runner shows the log while the modal script window is open, and the
    // user saves, prints and searches it while the run goes on.
    win::MakeModalPeer(this, win::PeerKind::ProgramWindow);
    Panel1 = ui->Panel1;
    SpeedButton1 = ui->SpeedButton1;
    SpeedButton2 = ui->SpeedButton2;
    SpeedButton3 = ui->SpeedButton3;
    reResult = ui->reResult;
    vcl::ScaleForm(this);
    vcl::SetGlyph(SpeedButton1, QStringLiteral(":/scripts/result-save.svg"));
    vcl::SetGlyph(SpeedButton2, QStringLiteral(":/scripts/result-print.svg"));
    vcl::SetGlyph(SpeedButton3, QStringLiteral(":/scripts/result-search.svg"));

    SaveDialog1.Title = "Vextrell : Save Result";
    SaveDialog1.Filter = "Log File|*.log|All Files|*.*";
    SaveDialog1.FilterIndex = 1;
    SaveDialog1.DefaultExt = "0";
    SaveDialog1.HideReadOnly = true;
    SaveDialog1.OverwritePrompt = false;
    FindDialog1.OnFind = vcl::Guarded([this] { FindDialog1Find(); });

    FClock = [] { return vcl::LocalNow(); };

    FPlacement = new vcl::TFormPlacement(this, vcl::TFormPlacement::TPosition::ScreenCentre);
    FPlacement->SetOuterSize(QSize(485, 299), vcl::TFormPlacement::TSizing::Sizeable);
    FPlacement->OnShowFromHidden = [this] { FormShow(); };

    FFlushTimer = new QTimer(this);
    FFlushTimer->setSingleShot(true);
    connect(FFlushTimer, &QTimer::timeout, this, [this] { FlushSome(kFlushBudget); });

    reResult->installEventFilter(this);
    reResult->viewport()->installEventFilter(this);

    connect(SpeedButton1, &QToolButton::clicked, this, vcl::Guarded([this](bool) { SpeedButton1Click(); }));
    connect(SpeedButton2, &QToolButton::clicked, this, vcl::Guarded([this](bool) { SpeedButton2Click(); }));
    connect(SpeedButton3, &QToolButton::clicked, this, vcl::Guarded([this](bool) { SpeedButton3Click(); }));

    // The three speed buttons take no keyboard focus; their keys work from
    // anywhere in the window, the log included, and do what a click does.
    vcl::AddToolKeys({
        {SpeedButton1, QKeySequence(Qt::CTRL | Qt::Key_S), "Writes the log to a file"},
        {SpeedButton2, QKeySequence(Qt::CTRL | Qt::Key_P), "Prints the log"},
        {SpeedButton3, QKeySequence(Qt::CTRL | Qt::Key_F), "Finds text in the log"},
    });
    auto* findNext = new QShortcut(QKeySequence(Qt::Key_F3), this);
    findNext->setObjectName(QStringLiteral("FindNextKey"));
    findNext->setContext(Qt::WindowShortcut);
    connect(findNext, &QShortcut::activated, this, vcl::Guarded([this] { FindNextAgain(); }));
    SpeedButton3->setAccessibleDescription(SpeedButton3->accessibleDescription() +
                                           QStringLiteral("; F3 finds the next match"));
}

TfrmResult::~TfrmResult() {
    if (frmResult == this) frmResult = nullptr;
}

void TfrmResult::closeEvent(QCloseEvent* event) {
    // The close box only hides the window; the log stays until the next show.
    event->accept();
    const bool wasActive = isActiveWindow();
    hide();
    if (wasActive && vcl::Application) vcl::Application->ActivateFrontWindow();
}

bool TfrmResult::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::InputMethod:
    case QEvent::Drop:
        // What the user does to the log happens after every line that came before.
        FlushLines();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- handlers -------------------------------------------------------------------------

void TfrmResult::FormShow() {
    FPending.clear();
    FPendingTaken = 0;
    FFlushTimer->stop();
    reResult->clear();
    FFollowEnd = true;
    repaint();
}

void TfrmResult::SpeedButton1Click() {
    if (!SaveDialog1.Execute()) return;
    // The log holds plain text only, so there is no formatting to switch off
    // around the save.
    SaveLog(SaveDialog1.FileName);
}

void TfrmResult::SaveLog(const std::string& fileName) {
    FlushLines();
    scripts::WriteTextLines(fileName, reResult->Lines());
}

void TfrmResult::SpeedButton2Click() {
    if (!PrintDialog1.Execute()) return;
    const std::string title = scripts::PrintTitle(FClock());
    FlushLines();
    scripts::PrintTextLines(vcl::ProgramPrinter(), title, reResult->Lines(), reResult->font());
}

void TfrmResult::SpeedButton3Click() {
    FindDialog1.Execute();
    KeepFindDialogOffTheMatch();
}

void TfrmResult::KeepFindDialogOffTheMatch() {
    const QTextCursor current = reResult->textCursor();
    if (!current.hasSelection()) return;
    QTextCursor first(reResult->document()), last(reResult->document());
    first.setPosition(current.selectionStart());
    last.setPosition(current.selectionEnd());
    // From the line the match begins on to the one it ends on (word wrap may
    // break it), as far as the log shows it.
    const QRect inView = reResult->cursorRect(first).united(reResult->cursorRect(last)) & reResult->viewport()->rect();
    if (inView.isEmpty()) return;
    FindDialog1.KeepClearOf(QRect(reResult->viewport()->mapToGlobal(inView.topLeft()), inView.size()));
}

void TfrmResult::FindNextAgain() {
    // Nothing searched for yet: ask for the text, as Search does.
    if (FindDialog1.FindText.empty()) {
        SpeedButton3->click();
        return;
    }
    FindDialog1Find();
}

void TfrmResult::FindDialog1Find() {
    FlushLines();
    const QString needle = Local(FindDialog1.FindText);
    if (needle.isEmpty()) return;
    const QTextCursor current = reResult->textCursor();
    // The lines whole, whatever blocks the edit holds them in.
    const scripts::TResultLog::Text log = reResult->PlainText();
    // After a selection (a match or one made by hand); otherwise from the top,
    // wherever the caret stands.
    const int start = current.hasSelection() ? log.FromEdit(current.selectionEnd()) : 0;
    const qsizetype at = log.text.indexOf(needle, start, Qt::CaseInsensitive);
    if (at < 0) return;
    QTextCursor match(reResult->document());
    match.setPosition(log.ToEdit(static_cast<int>(at), false));
    match.setPosition(log.ToEdit(static_cast<int>(at + needle.size()), true), QTextCursor::KeepAnchor);
    reResult->setFocus(Qt::OtherFocusReason);
    reResult->setTextCursor(match);
    KeepFindDialogOffTheMatch();
}

// ---- what the runner uses ------------------------------------------------------------------

void TfrmResult::Show() {
    if (isVisible()) {
        FFollowEnd = true;
        if (isMinimized()) showNormal();
        // Still open from an earlier run: it comes above the script window
        // now, as a window shown now would.
        win::FollowModalWindows(this, true);
        raise();
        activateWindow();
        return;
    }
    show();
    raise();
    activateWindow();
}

void TfrmResult::SetCaption(const std::string& caption) { setWindowTitle(Local(caption)); }

std::string TfrmResult::Caption() const { return Bytes(windowTitle()); }

void TfrmResult::AppendLine(const std::string& line) {
    FPending.push_back(line);
    const qint64 now = MonotonicMs();
    if (FPending.size() == 1 && (FLastFlushMs < 0 || now - FLastFlushMs >= kFlushIntervalMs)) {
        FlushSome(kFlushBudget);
        return;
    }
    if (!FFlushTimer->isActive())
        FFlushTimer->start(static_cast<int>(std::max<qint64>(0, kFlushIntervalMs - (now - FLastFlushMs))));
}

void TfrmResult::FlushLines() { FlushSome(static_cast<std::size_t>(-1)); }

void TfrmResult::FlushSome(std::size_t budget) {
    FFlushTimer->stop();
    if (FPending.empty()) return;
    FLastFlushMs = MonotonicMs();
    QScrollBar* bar = reResult->verticalScrollBar();
    const bool follow = FFollowEnd || bar->value() >= bar->maximum();
    QTextCursor end(reResult->document());
    end.movePosition(QTextCursor::End);
    // Every line of the log ends in a line break; text typed after the last
    // one is a line of its own, and the new lines follow it. A line that is
    // still coming in goes on where its first part ended.
    QString text;
    if (FPendingTaken == 0 && end.block().length() > 1) text += QLatin1Char('\n');
    std::size_t taken = 0;
    while (!FPending.empty() && taken < budget) {
        const std::string& line = FPending.front();
        std::size_t to = line.size();
        if (to - FPendingTaken > budget - taken) {
            // Part of the line; never inside the bytes of one character.
            to = FPendingTaken + (budget - taken);
            while (to > FPendingTaken + 1 && (static_cast<unsigned char>(line[to]) & 0xC0) == 0x80) --to;
        }
        text += Local(std::string_view(line).substr(FPendingTaken, to - FPendingTaken));
        taken += to - FPendingTaken;
        if (to < line.size()) {
            FPendingTaken = to;
            break;
        }
        text += QLatin1Char('\n');
        FPending.pop_front();
        FPendingTaken = 0;
    }
    reResult->InsertText(end, text);
    if (follow) {
        FFollowEnd = false;
        bar->setValue(bar->maximum());
    }
    if (!FPending.empty()) FFlushTimer->start(0);
}

void TfrmResult::CaretToStart() {
    FlushLines();
    QTextCursor start(reResult->document());
    start.movePosition(QTextCursor::Start);
    reResult->setTextCursor(start);
    reResult->ensureCursorVisible();
}

int TfrmResult::LogLineCount() {
    FlushLines();
    return reResult->LineCount();
}

std::string TfrmResult::LogLine(int index) {
    if (index < 0 || index >= LogLineCount()) return {};
    return Bytes(reResult->Line(index));
}

std::vector<std::string> TfrmResult::LogLines() {
    FlushLines();
    std::vector<std::string> out;
    for (const QString& line : reResult->Lines()) out.push_back(Bytes(line));
    return out;
}
