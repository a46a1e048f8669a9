#include "platform/win/HelpViewer.h"

#include "platform/win/ModalPeer.h"
#include "platform/win/ScreenDpi.h"
#include "platform/win/Text.h"

#include <QAction>
#include <QCursor>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStyle>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace win {

namespace {

// Cross references are links "topic:N"; nothing else in a help text is a link.
constexpr QStringView kLinkScheme = u"topic";

std::optional<DWORD> LinkTarget(const QUrl& url) {
    if (url.scheme() != kLinkScheme) return std::nullopt;
    bool ok = false;
    const DWORD target = url.path().toULong(&ok);
    return ok && target ? std::optional<DWORD>(target) : std::nullopt;
}

// Space above and below a paragraph, in pixels at 96 pixels per inch; the
// viewer's lengths grow with the screen's resolution, as its text does.
constexpr int kParagraphGap = 8;

// A topic as HTML. Every text from the file is escaped: the only markup is
// the structure built here. A paragraph is a run of blocks: examples in
// <pre> (their blanks kept, never wrapped), the other lines in <p> with a
// <br> between them, and a cross reference as a link reading as its title.
QString TopicHtml(const HelpFile& file, const HelpTopic& topic) {
    QString html = QStringLiteral("<h3>%1</h3>").arg(Local(topic.title).toHtmlEscaped());
    const QString gap = QString::number(ScaledToScreen(kParagraphGap));
    for (const HelpParagraph& paragraph : LayOutHelpText(topic.text, file)) {
        for (std::size_t first = 0; first < paragraph.size();) {
            const bool example = paragraph[first].example;
            QStringList lines;
            std::size_t end = first;
            for (; end < paragraph.size() && paragraph[end].example == example; ++end) {
                QString line;
                for (const HelpSpan& span : paragraph[end].spans) {
                    const QString text = Local(span.text).toHtmlEscaped();
                    line += span.target ? QStringLiteral("<a href=\"%1:%2\">%3</a>")
                                              .arg(kLinkScheme, QString::number(span.target), text)
                                        : text;
                }
                lines.push_back(line);
            }
            html += QStringLiteral("<%1 style=\"margin-top:%2px; margin-bottom:%3px\">%4</%1>")
                        .arg(example ? QStringLiteral("pre") : QStringLiteral("p"),
                             first == 0 ? gap : QStringLiteral("0"),
                             end == paragraph.size() ? gap : QStringLiteral("0"),
                             lines.join(example ? QStringLiteral("\n") : QStringLiteral("<br>")));
            first = end;
        }
    }
    return html;
}

// Shows the help window or popup in front, usable whatever modal window is open.
void ShowInFront(QWidget* window, bool activate) {
    FollowModalWindows(window, true);
    // A window the user minimised comes back for the topic asked for now.
    if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    if (activate) window->activateWindow();
}

} // namespace

class HelpWindow : public QWidget {
public:
    HelpWindow() {
        setWindowTitle(QStringLiteral("Vextrell Help"));
        setAttribute(Qt::WA_QuitOnClose, false);
        // The help viewer stands in for a program of its own: minimising the
        // application leaves it alone, and it keeps its own taskbar entry.
        setProperty("vclNotOwned", true);
        // The help engine is a program of its own: the program's modal
        // windows neither block nor cover it.
        MakeModalPeer(this, PeerKind::OtherProgram);
        FSplitter = new QSplitter(this);
        FList = new QListWidget(FSplitter);
        FText = new QTextBrowser(FSplitter);
        FText->setOpenLinks(false);
        FList->setAccessibleName(QStringLiteral("Help topics"));
        FText->setAccessibleName(QStringLiteral("Help text"));
        // A title too long for the list wraps under itself: the reader sees
        // every title whole and never has to scroll sideways.
        FList->setWordWrap(true);
        FList->setTextElideMode(Qt::ElideNone);
        FList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        FList->setResizeMode(QListView::Adjust);
        FSplitter->setStretchFactor(1, 1);
        // Back and Forward walk the topics shown in this window, however they
        // were reached (the program's request, the list, a cross reference),
        // with the keys a browser uses for the same.
        auto* tools = new QToolBar(this);
        tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        tools->setAccessibleName(QStringLiteral("Help navigation"));
        FBack = tools->addAction(style()->standardIcon(QStyle::SP_ArrowBack), QStringLiteral("Back"));
        FForward = tools->addAction(style()->standardIcon(QStyle::SP_ArrowForward), QStringLiteral("Forward"));
        FBack->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
        FForward->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Right));
        FBack->setToolTip(QStringLiteral("Back to the topic shown before (Alt+Left)"));
        FForward->setToolTip(QStringLiteral("Forward again (Alt+Right)"));
        QObject::connect(FBack, &QAction::triggered, this, [this] { Step(-1); });
        QObject::connect(FForward, &QAction::triggered, this, [this] { Step(+1); });
        // A help window is put away with Esc, as the viewer's popup is.
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        QObject::connect(escape, &QShortcut::activated, this, &QWidget::close);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(tools);
        layout->addWidget(FSplitter);
        EnableSteps();
        resize(FittedToScreen(this, ScaledToScreen(QSize(640, 440)), QSize()));
        QObject::connect(FList, &QListWidget::currentRowChanged, this, [this](int row) {
            if (row >= 0 && row < static_cast<int>(FSections.size()))
                Display(FSections[static_cast<std::size_t>(row)].second);
        });
        QObject::connect(FText, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
            if (const std::optional<DWORD> target = LinkTarget(url)) Go(*target);
        });
    }

    // Lists the file's sections (when it can be read) and shows `topic`.
    void Open(const std::string& file, const HelpTopic& topic) {
        FSections.clear();
        FFile = HelpFile{};
        if (std::optional<HelpFile> help = LoadHelpFile(file)) {
            FFile = std::move(*help);
            FSections.emplace_back(0, FFile.contents);
            for (const auto& [number, t] : FFile.topics) FSections.emplace_back(number, t);
            setWindowTitle(Local(FFile.contents.title));
        }
        int row = -1;
        for (std::size_t i = 0; i < FSections.size(); ++i)
            if (FSections[i].second == topic) {
                row = static_cast<int>(i);
                break;
            }
        if (row < 0) {
            FSections.emplace_back(0, topic);
            row = static_cast<int>(FSections.size()) - 1;
        }
        {
            const QSignalBlocker block(FList);
            FList->clear();
            for (const auto& [number, t] : FSections) FList->addItem(Local(t.title));
            FList->setCurrentRow(row);
        }
        if (!isVisible()) FitList();
        Display(FSections[static_cast<std::size_t>(row)].second);
    }

    // Follows a cross reference: the topic becomes the chosen one in the list.
    void Go(DWORD number) {
        for (std::size_t i = 0; i < FSections.size(); ++i)
            if (FSections[i].first == number) {
                FList->setCurrentRow(static_cast<int>(i));
                return;
            }
    }

    void Display(const HelpTopic& topic) {
        FShown = topic;
        FText->setHtml(TopicHtml(FFile, topic));
        if (!FStepping) Remember(topic);
    }

    const HelpTopic& Shown() const { return FShown; }
    std::string ShownText() const { return PlainHelpText(LayOutHelpText(FShown.text, FFile)); }
    std::vector<std::string> Titles() const {
        std::vector<std::string> titles;
        for (const auto& [number, t] : FSections) titles.push_back(t.title);
        return titles;
    }

protected:
    bool event(QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
            if (FFitPending && isVisible()) FitOnceFramed();
            break;
        default:
            break;
        }
        return QWidget::event(event);
    }

private:
    // The window was made no larger than the screen before it had a frame;
    // once the window manager has framed it (on X11, once it is mapped), a
    // window that the frame takes past the screen's edge is made smaller and
    // brought wholly onto the screen. A window that fits is left where it is.
    void FitOnceFramed() {
        const QSize frame = frameGeometry().size() - size();
        if (frame.width() <= 0 && frame.height() <= 0) return;
        FFitPending = false;
        const QScreen* shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
        if (!shownOn) return;
        const QRect area = shownOn->availableGeometry();
        const QSize fitted = FittedToScreen(this, size(), frame);
        if (fitted != size()) resize(fitted);
        const QSize outer = fitted + frame;
        const QPoint at = pos();
        const QPoint onScreen(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - outer.width())),
                              std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height())));
        if (onScreen != at) move(onScreen);
    }

    // A topic newly shown ends the history after the current one.
    void Remember(const HelpTopic& topic) {
        if (!FHistory.empty() && FHistory[FAt] == topic) return;
        if (!FHistory.empty()) FHistory.resize(FAt + 1);
        FHistory.push_back(topic);
        FAt = FHistory.size() - 1;
        EnableSteps();
    }

    // Shows the topic `by` places back (negative) or forward in the history,
    // chosen in the list when the list has it.
    void Step(int by) {
        const auto at = static_cast<std::ptrdiff_t>(FAt) + by;
        if (at < 0 || at >= static_cast<std::ptrdiff_t>(FHistory.size())) return;
        FAt = static_cast<std::size_t>(at);
        const HelpTopic topic = FHistory[FAt];
        int row = -1;
        for (std::size_t i = 0; i < FSections.size(); ++i)
            if (FSections[i].second == topic) {
                row = static_cast<int>(i);
                break;
            }
        {
            const QSignalBlocker block(FList);
            FList->setCurrentRow(row);
        }
        FStepping = true;
        Display(topic);
        FStepping = false;
        EnableSteps();
    }

    void EnableSteps() {
        FBack->setEnabled(FAt > 0);
        FForward->setEnabled(FAt + 1 < FHistory.size());
    }

    // A window about to be shown gives the list the width of its longest
    // title, up to two fifths of the window; longer titles wrap, and a word
    // too long to wrap widens the list so that no title is cut off.
    void FitList() {
        const QFontMetrics metrics = FList->fontMetrics();
        int widest = 0, longestWord = 0;
        for (const auto& [number, t] : FSections) {
            const QString title = Local(t.title);
            widest = std::max(widest, metrics.horizontalAdvance(title));
            for (const QString& word : title.simplified().split(u' '))
                longestWord = std::max(longestWord, metrics.horizontalAdvance(word));
        }
        QStyle* style = FList->style();
        const int chrome = 2 * FList->frameWidth() + style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FList) +
                           2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, FList) + 1);
        const int total = width() - FSplitter->handleWidth();
        const int list = std::min(widest, std::max(total * 2 / 5 - chrome, longestWord)) + chrome;
        FSplitter->setSizes({list, total - list});
    }

    QSplitter* FSplitter = nullptr;
    QListWidget* FList = nullptr;
    QTextBrowser* FText = nullptr;
    QAction* FBack = nullptr;
    QAction* FForward = nullptr;
    HelpFile FFile;
    std::vector<std::pair<DWORD, HelpTopic>> FSections; // context number (0 for the contents page) and section
    HelpTopic FShown;
    std::vector<HelpTopic> FHistory; // the topics shown, oldest first
    std::size_t FAt = 0;             // the one shown now
    bool FStepping = false;          // showing a topic of the history
    bool FFitPending = true;         // the frame is not known yet
};

class HelpPopup : public QFrame {
public:
    // `follow` opens a topic that a cross reference in the popup leads to.
    explicit HelpPopup(std::function<void(const HelpTopic&)> follow)
        : QFrame(nullptr, Qt::Popup | Qt::FramelessWindowHint), FFollow(std::move(follow)) {
        setAttribute(Qt::WA_DeleteOnClose, false);
        setProperty("vclNotOwned", true);
        MakeModalPeer(this, PeerKind::OtherProgram);
        setFrameShape(QFrame::Box);
        setLineWidth(1);
        setBackgroundRole(QPalette::ToolTipBase);
        setForegroundRole(QPalette::ToolTipText);
        setAutoFillBackground(true);
        FText = new QTextBrowser(this);
        FText->setFrameShape(QFrame::NoFrame);
        FText->setFocusPolicy(Qt::NoFocus);
        FText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        FText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        FText->setOpenLinks(false);
        QPalette colours = FText->palette();
        colours.setColor(QPalette::Base, palette().color(QPalette::ToolTipBase));
        colours.setColor(QPalette::Text, palette().color(QPalette::ToolTipText));
        FText->setPalette(colours);
        FText->viewport()->installEventFilter(this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(ScaledToScreen(8), ScaledToScreen(6), ScaledToScreen(8), ScaledToScreen(6));
        layout->addWidget(FText);
    }

    void ShowAt(HelpFile file, const HelpTopic& topic, QPoint where) {
        FFile = std::move(file);
        FShown = topic;
        FText->setHtml(TopicHtml(FFile, topic));
        QScreen* screen = QGuiApplication::screenAt(where);
        if (!screen) screen = QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect();
        // As narrow as the text allows up to the popup's width; an example
        // wider than that widens the popup, as it is never wrapped. A text
        // taller than the screen scrolls. Measured on a copy, as the pane
        // lays out its own text to its current width.
        const std::unique_ptr<QTextDocument> measure(FText->document()->clone());
        measure->setDocumentMargin(FText->document()->documentMargin());
        measure->setDefaultFont(FText->document()->defaultFont());
        measure->setTextWidth(ScaledToScreen(kMaxTextWidth));
        int width = static_cast<int>(std::ceil(measure->idealWidth()));
        measure->setTextWidth(width);
        int height = static_cast<int>(std::ceil(measure->size().height()));
        const QMargins margins = layout()->contentsMargins();
        const int chrome = margins.top() + margins.bottom() + 2 * frameWidth();
        const bool scrolls = area.isValid() && height + chrome > area.height();
        FText->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        if (scrolls) {
            height = area.height() - chrome;
            width += FText->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FText);
        }
        FText->setFixedSize(width, height);
        adjustSize();
        if (area.isValid()) {
            where.setX(std::max(area.left(), std::min(where.x(), area.right() - this->width() + 1)));
            where.setY(std::max(area.top(), std::min(where.y(), area.bottom() - this->height() + 1)));
        }
        move(where);
        ShowInFront(this, false);
    }

    const HelpTopic& Shown() const { return FShown; }
    std::string ShownText() const { return PlainHelpText(LayOutHelpText(FShown.text, FFile)); }

protected:
    // A click closes the popup; a click on a cross reference also opens its topic.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != FText->viewport() || event->type() != QEvent::MouseButtonPress)
            return QFrame::eventFilter(watched, event);
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        const std::optional<DWORD> target = LinkTarget(QUrl(FText->anchorAt(at)));
        close();
        const auto topic = target ? FFile.topics.find(*target) : FFile.topics.end();
        if (topic != FFile.topics.end() && FFollow) FFollow(topic->second);
        return true;
    }
    void mousePressEvent(QMouseEvent*) override { close(); }
    void keyPressEvent(QKeyEvent*) override { close(); }

private:
    static constexpr int kMaxTextWidth = 380;
    std::function<void(const HelpTopic&)> FFollow;
    QTextBrowser* FText = nullptr;
    HelpFile FFile;
    HelpTopic FShown;
};

QtHelpViewer::QtHelpViewer() = default;

QtHelpViewer::~QtHelpViewer() {
    delete FPopup.data();
    delete FWindow.data();
}

HelpWindow* QtHelpViewer::EnsureWindow() {
    if (!FWindow) {
        FWindow = new HelpWindow;
        // The first showing is in the middle of the screen, wholly on it;
        // later showings are where the user left the window.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect outer(QPoint(0, 0), FWindow->size());
            outer.moveCenter(screen->availableGeometry().center());
            FWindow->move(outer.topLeft());
        }
    }
    return FWindow;
}

void QtHelpViewer::ShowTopic(const std::string& file, const HelpTopic& topic) {
    HelpWindow* window = EnsureWindow();
    window->Open(file, topic);
    ShowInFront(window, true);
}

void QtHelpViewer::ShowPopup(const std::string& file, const HelpTopic& topic, int x, int y) {
    if (!FPopup) FPopup = new HelpPopup([this](const HelpTopic& target) { ShowTopic(FPopupFile, target); });
    FPopupFile = file;
    const QPoint where = x == kPopupAtCursor ? QCursor::pos() + QPoint(12, 12) : QPoint(x, y);
    FPopup->ShowAt(LoadHelpFile(file).value_or(HelpFile{}), topic, where);
}

void QtHelpViewer::ShowMissing(const std::string& file, const std::string& what) {
    HelpWindow* window = EnsureWindow();
    window->Open(file, HelpTopic{"Help not available", what});
    ShowInFront(window, true);
}

void QtHelpViewer::Quit() {
    if (FPopup) FPopup->close();
    if (FWindow) FWindow->close();
}

QWidget* QtHelpViewer::Window() const { return FWindow; }
QWidget* QtHelpViewer::Popup() const { return FPopup; }

std::string QtHelpViewer::ShownTitle() const {
    if (FPopup && FPopup->isVisible()) return FPopup->Shown().title;
    return FWindow ? FWindow->Shown().title : std::string();
}

std::string QtHelpViewer::ShownText() const {
    if (FPopup && FPopup->isVisible()) return FPopup->ShownText();
    return FWindow ? FWindow->ShownText() : std::string();
}

std::vector<std::string> QtHelpViewer::ListedTitles() const { return FWindow ? FWindow->Titles() : std::vector<std::string>{}; }

} // namespace win
