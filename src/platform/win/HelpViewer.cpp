#include "platform/win/HelpViewer.h"

#include "platform/win/ModalPeer.h"

#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QScreen>
#include <QSplitter>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <vector>

namespace win {

namespace {

QString Local(const std::string& s) { return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size())); }

// The laid-out text as HTML: paragraphs as <p>, their own lines as <br>.
QString TopicHtml(const HelpTopic& topic) {
    QString html = QStringLiteral("<h3>%1</h3>").arg(Local(topic.title).toHtmlEscaped());
    const QStringList paragraphs = Local(FormatHelpText(topic.text)).split(QStringLiteral("\n\n"));
    for (const QString& paragraph : paragraphs) {
        if (paragraph.isEmpty()) continue;
        QStringList lines = paragraph.split(u'\n');
        for (QString& line : lines) {
            // Keep the indentation of indented lines visible.
            qsizetype lead = 0;
            while (lead < line.size() && line[lead] == u' ') ++lead;
            line = QString(lead, QChar::Nbsp) + line.mid(lead).toHtmlEscaped();
        }
        html += QStringLiteral("<p>") + lines.join(QStringLiteral("<br>")) + QStringLiteral("</p>");
    }
    return html;
}

// Shows the help window or popup in front, usable whatever modal window is open.
void ShowInFront(QWidget* window, bool activate) {
    FollowModalWindows(window, true);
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
        auto* splitter = new QSplitter(this);
        FList = new QListWidget(splitter);
        FText = new QTextBrowser(splitter);
        FText->setOpenLinks(false);
        FList->setAccessibleName(QStringLiteral("Help topics"));
        FText->setAccessibleName(QStringLiteral("Help text"));
        splitter->setStretchFactor(1, 1);
        splitter->setSizes({170, 430});
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(splitter);
        resize(640, 440);
        QObject::connect(FList, &QListWidget::currentRowChanged, this, [this](int row) {
            if (row >= 0 && row < static_cast<int>(FSections.size())) Display(FSections[static_cast<std::size_t>(row)]);
        });
    }

    // Lists the file's sections (when it can be read) and shows `topic`.
    void Open(const std::string& file, const HelpTopic& topic) {
        FSections.clear();
        if (const std::optional<HelpFile> help = LoadHelpFile(file)) {
            FSections.push_back(help->contents);
            for (const auto& [number, t] : help->topics) FSections.push_back(t);
            setWindowTitle(Local(help->contents.title));
        }
        int row = -1;
        for (std::size_t i = 0; i < FSections.size(); ++i)
            if (FSections[i] == topic) {
                row = static_cast<int>(i);
                break;
            }
        if (row < 0) {
            FSections.push_back(topic);
            row = static_cast<int>(FSections.size()) - 1;
        }
        {
            const QSignalBlocker block(FList);
            FList->clear();
            for (const HelpTopic& t : FSections) FList->addItem(Local(t.title));
            FList->setCurrentRow(row);
        }
        Display(FSections[static_cast<std::size_t>(row)]);
    }

    void Display(const HelpTopic& topic) {
        FShown = topic;
        FText->setHtml(TopicHtml(topic));
    }

    const HelpTopic& Shown() const { return FShown; }
    std::vector<std::string> Titles() const {
        std::vector<std::string> titles;
        for (const HelpTopic& t : FSections) titles.push_back(t.title);
        return titles;
    }

private:
    QListWidget* FList = nullptr;
    QTextBrowser* FText = nullptr;
    std::vector<HelpTopic> FSections;
    HelpTopic FShown;
};

class HelpPopup : public QFrame {
public:
    HelpPopup() : QFrame(nullptr, Qt::Popup | Qt::FramelessWindowHint) {
        setAttribute(Qt::WA_DeleteOnClose, false);
        setProperty("vclNotOwned", true);
        MakeModalPeer(this, PeerKind::OtherProgram);
        setFrameShape(QFrame::Box);
        setLineWidth(1);
        setBackgroundRole(QPalette::ToolTipBase);
        setForegroundRole(QPalette::ToolTipText);
        setAutoFillBackground(true);
        FLabel = new QLabel(this);
        FLabel->setWordWrap(true);
        FLabel->setTextFormat(Qt::RichText);
        FLabel->setMaximumWidth(380);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 6, 8, 6);
        layout->addWidget(FLabel);
    }

    void ShowAt(const HelpTopic& topic, QPoint where) {
        FShown = topic;
        FLabel->setText(TopicHtml(topic));
        adjustSize();
        QScreen* screen = QGuiApplication::screenAt(where);
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (screen) {
            const QRect area = screen->availableGeometry();
            where.setX(std::max(area.left(), std::min(where.x(), area.right() - width() + 1)));
            where.setY(std::max(area.top(), std::min(where.y(), area.bottom() - height() + 1)));
        }
        move(where);
        ShowInFront(this, false);
    }

    const HelpTopic& Shown() const { return FShown; }

protected:
    void mousePressEvent(QMouseEvent*) override { close(); }
    void keyPressEvent(QKeyEvent*) override { close(); }

private:
    QLabel* FLabel = nullptr;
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

void QtHelpViewer::ShowPopup(const std::string&, const HelpTopic& topic, int x, int y) {
    if (!FPopup) FPopup = new HelpPopup;
    const QPoint where = x == kPopupAtCursor ? QCursor::pos() + QPoint(12, 12) : QPoint(x, y);
    FPopup->ShowAt(topic, where);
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
    if (FPopup && FPopup->isVisible()) return FormatHelpText(FPopup->Shown().text);
    return FWindow ? FormatHelpText(FWindow->Shown().text) : std::string();
}

std::vector<std::string> QtHelpViewer::ListedTitles() const { return FWindow ? FWindow->Titles() : std::vector<std::string>{}; }

} // namespace win
