#include "scripts/resultform.h"

#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/LocaleFormats.h"
#include "platform/vcl/Printers.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/ModalPeer.h"
#include "platform/win/Text.h"
#include "ui_resultform.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPrinter>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <stdexcept>

TfrmResult* frmResult = nullptr;

namespace {

using win::Bytes;
using win::Local;

// How long appended lines may wait so that a fast run puts many of them into
// the edit at once. One insertion into a shown plain-text edit costs a layout
// of the new line and a repaint on the next turn of the event loop; a run
// turns the loop once per line, so without this the repaints alone cost far
// more than the steps. Thirty milliseconds is below what the eye sees as lag.
constexpr int kFlushIntervalMs = 30;

qint64 MonotonicMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

} // namespace

namespace scripts {

// ---- placement -----------------------------------------------------------------------

TFormPlacement::TFormPlacement(QWidget* form, QSize outerSize, bool fixedSize)
    : QObject(form), FForm(form), FOuterSize(outerSize), FFixed(fixedSize) {
    if (FFixed)
        FForm->setFixedSize(outerSize);
    else
        FForm->resize(outerSize);
    FForm->installEventFilter(this);
}

void TFormPlacement::ApplyOuterSize() {
    const QSize frame = FForm->frameGeometry().size() - FForm->geometry().size();
    if (frame.width() <= 0 && frame.height() <= 0) return; // not framed (yet)
    FOuterSizePending = false;
    const QSize client = FOuterSize - frame;
    if (FFixed)
        FForm->setFixedSize(client);
    else
        FForm->resize(client);
    Centre();
}

void TFormPlacement::Centre() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize outer = FForm->frameGeometry().size();
    FForm->move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
}

bool TFormPlacement::eventFilter(QObject* watched, QEvent* event) {
    if (watched != FForm) return false;
    switch (event->type()) {
    case QEvent::Show:
        if (!event->spontaneous() && FHidden) {
            FHidden = false;
            Centre();
            if (OnShowFromHidden) OnShowFromHidden();
        }
        break;
    case QEvent::Hide:
        if (!event->spontaneous()) {
            FHidden = true;
            // The application hides its windows when it is minimised and shows
            // them again when it is restored; that hide is only known to be one
            // once the minimise has finished, so look once the loop turns.
            if (!FHideCheckQueued) {
                FHideCheckQueued = true;
                QTimer::singleShot(0, this, [this] {
                    FHideCheckQueued = false;
                    if (!FForm->isVisible() && vcl::Application && vcl::Application->Minimized()) FHidden = false;
                });
            }
        }
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowActivate:
        if (FOuterSizePending && FForm->isVisible()) ApplyOuterSize();
        break;
    default:
        break;
    }
    return false;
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
std::string PrintTarget(const QPrinter& printer) {
    return Bytes(printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName());
}

// Why a print did not start, as far as one can tell from outside: the file
// it was to go to cannot be made there, or the printer did not take the job.
std::string WhyPrintingDidNotStart(const QPrinter& printer) {
    const QString file = printer.outputFileName();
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

void PrintTextLines(QPrinter& printer, const std::string& docName, const QStringList& lines, const QFont& font) {
    printer.setDocName(Local(docName));
    QPainter painter;
    if (!painter.begin(&printer)) {
        const std::string where = PrintTarget(printer);
        throw win::EFileError("Cannot print to \"" + where + "\"", {where, WhyPrintingDidNotStart(printer)});
    }
    // Laid out for the printer itself, so what fits a line and a page is what
    // the printer prints. We paginate ourselves: a document printed by Qt
    // gets page numbers unless it is paginated, and its own pagination lets a
    // line straddle the page break when the page has no margin of its own.
    const QFont printFont(font, &printer);
    const QFontMetricsF metrics(printFont, &printer);
    const qreal pageWidth = printer.width();
    const qreal pageHeight = printer.height();
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(8 * metrics.horizontalAdvance(QLatin1Char('x')));

    const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
    bool firstPage = true;
    for (int copy = 0; copy < copies; ++copy) {
        if (!firstPage) printer.newPage();
        qreal y = 0;
        for (const QString& text : lines) {
            QTextLayout layout(text, printFont, &printer);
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
                    printer.newPage();
                    y = 0;
                }
                line.draw(&painter, QPointF(0, y - line.y()));
                y += height;
            }
            firstPage = false;
        }
        firstPage = false;
    }
    painter.end();
    if (printer.printerState() == QPrinter::Error)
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
    SpeedButton1->setIcon(QIcon(QStringLiteral(":/scripts/result-save.svg")));
    SpeedButton2->setIcon(QIcon(QStringLiteral(":/scripts/result-print.svg")));
    SpeedButton3->setIcon(QIcon(QStringLiteral(":/scripts/result-search.svg")));

    SaveDialog1.Title = "Vextrell : Save Result";
    SaveDialog1.Filter = "Log File|*.log|All Files|*.*";
    SaveDialog1.FilterIndex = 1;
    SaveDialog1.DefaultExt = "0";
    SaveDialog1.HideReadOnly = true;
    SaveDialog1.OverwritePrompt = false;
    FindDialog1.OnFind = vcl::Guarded([this] { FindDialog1Find(); });

    FClock = [] { return vcl::LocalNow(); };

    FPlacement = new scripts::TFormPlacement(this, QSize(485, 299), false);
    FPlacement->OnShowFromHidden = [this] { FormShow(); };

    FFlushTimer = new QTimer(this);
    FFlushTimer->setSingleShot(true);
    connect(FFlushTimer, &QTimer::timeout, this, [this] { FlushLines(); });

    reResult->installEventFilter(this);
    reResult->viewport()->installEventFilter(this);

    connect(SpeedButton1, &QToolButton::clicked, this, vcl::Guarded([this](bool) { SpeedButton1Click(); }));
    connect(SpeedButton2, &QToolButton::clicked, this, vcl::Guarded([this](bool) { SpeedButton2Click(); }));
    connect(SpeedButton3, &QToolButton::clicked, this, vcl::Guarded([this](bool) { SpeedButton3Click(); }));

    // The three speed buttons take no keyboard focus; their keys work from
    // anywhere in the window, the log included, and do what a click does.
    // The tool tips keep the buttons' hints; a screen reader finds the keys
    // in the description.
    const struct {
        QToolButton* button;
        QKeySequence key;
        const char* description;
    } tools[] = {
        {SpeedButton1, QKeySequence(Qt::CTRL | Qt::Key_S), "Writes the log to a file"},
        {SpeedButton2, QKeySequence(Qt::CTRL | Qt::Key_P), "Prints the log"},
        {SpeedButton3, QKeySequence(Qt::CTRL | Qt::Key_F), "Finds text in the log"},
    };
    for (const auto& tool : tools) {
        vcl::AddButtonKey(tool.button, tool.key);
        tool.button->setAccessibleDescription(QStringLiteral("%1 (%2)").arg(
            QString::fromLatin1(tool.description), tool.key.toString(QKeySequence::NativeText)));
    }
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
    hide();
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
        if (event->type() == QEvent::KeyPress && watched == reResult) {
            auto* key = static_cast<QKeyEvent*>(event);
            // A line break typed with Shift is a line break of the log, not
            // a soft break inside one of its lines.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                (key->modifiers() & Qt::ShiftModifier) && !reResult->isReadOnly()) {
                reResult->textCursor().insertBlock();
                return true;
            }
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- handlers -------------------------------------------------------------------------

void TfrmResult::FormShow() {
    FPending.clear();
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

void TfrmResult::SaveLog(const std::string& fileName) { scripts::WriteTextLines(fileName, BlockLines()); }

void TfrmResult::SpeedButton2Click() {
    if (!PrintDialog1.Execute()) return;
    const std::string title = scripts::PrintTitle(FClock());
    scripts::PrintTextLines(vcl::Printer(), title, BlockLines(), reResult->font());
}

void TfrmResult::SpeedButton3Click() { FindDialog1.Execute(); }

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
    // After a selection (a match or one made by hand); otherwise from the top,
    // wherever the caret stands.
    const int start = current.hasSelection() ? current.selectionEnd() : 0;
    // The raw text has one character per document position (a line break is
    // one), so a position in it is a position of the edit.
    const QString text = reResult->document()->toRawText();
    const qsizetype at = text.indexOf(needle, start, Qt::CaseInsensitive);
    if (at < 0) return;
    QTextCursor match(reResult->document());
    match.setPosition(static_cast<int>(at));
    match.setPosition(static_cast<int>(at + needle.size()), QTextCursor::KeepAnchor);
    reResult->setFocus(Qt::OtherFocusReason);
    reResult->setTextCursor(match);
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
    FPending.append(Local(line));
    const qint64 now = MonotonicMs();
    if (FPending.size() == 1 && (FLastFlushMs < 0 || now - FLastFlushMs >= kFlushIntervalMs)) {
        FlushLines();
        return;
    }
    if (!FFlushTimer->isActive())
        FFlushTimer->start(static_cast<int>(std::max<qint64>(0, kFlushIntervalMs - (now - FLastFlushMs))));
}

void TfrmResult::FlushLines() {
    FFlushTimer->stop();
    if (FPending.isEmpty()) return;
    FLastFlushMs = MonotonicMs();
    QScrollBar* bar = reResult->verticalScrollBar();
    const bool follow = FFollowEnd || bar->value() >= bar->maximum();
    QTextCursor end(reResult->document());
    end.movePosition(QTextCursor::End);
    // Every line of the log ends in a line break; text typed after the last
    // one is a line of its own, and the new lines follow it.
    QString text;
    if (end.block().length() > 1) text += QLatin1Char('\n');
    text += FPending.join(QLatin1Char('\n'));
    text += QLatin1Char('\n');
    FPending.clear();
    end.insertText(text);
    if (follow) {
        FFollowEnd = false;
        bar->setValue(bar->maximum());
    }
}

void TfrmResult::CaretToStart() {
    FlushLines();
    QTextCursor start(reResult->document());
    start.movePosition(QTextCursor::Start);
    reResult->setTextCursor(start);
    reResult->ensureCursorVisible();
}

QStringList TfrmResult::BlockLines() {
    FlushLines();
    QStringList lines;
    const QTextDocument* doc = reResult->document();
    lines.reserve(doc->blockCount());
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) lines.append(b.text());
    // The edit shows the line after the last line break; it is not a line.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

int TfrmResult::LogLineCount() {
    FlushLines();
    const QTextDocument* doc = reResult->document();
    return doc->blockCount() - (doc->lastBlock().length() <= 1 ? 1 : 0);
}

std::string TfrmResult::LogLine(int index) {
    if (index < 0 || index >= LogLineCount()) return {};
    return Bytes(reResult->document()->findBlockByNumber(index).text());
}

std::vector<std::string> TfrmResult::LogLines() {
    std::vector<std::string> out;
    for (const QString& line : BlockLines()) out.push_back(Bytes(line));
    return out;
}
