// The Qt help viewer, offscreen: the window lists the file's sections and shows
// the asked one; the popup stands where it was asked to, inside the screen,
// and closes on a key or a click; HELP_QUIT closes both. What either shows
// reads as titles and links, never as context numbers, and examples keep
// their lines.

#include "platform/win/HelpViewer.h"

#include "HelpChecks.h"
#include "support/Printers.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <QSignalBlocker>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>
#include <QToolButton>

#include <algorithm>
#include <ostream>

namespace {

// Sends requests through win::WinHelp and reads the outcome back from the Qt widgets that a
// QtHelpViewer put up. One QApplication is made before the first test and deleted after the last,
// while each test's fixture has a viewer of its own and registers it for just that test. Expected
// titles and texts mostly come from loading the same help file, so the tests depend on its topic
// numbers and links more than on its wording. Small helpers turn a rendered text into a list of
// links that can be compared, clicked or reached by Tab, and the table-driven suites run the same
// checks over the contents, a topic and the popup.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // QApplication keeps a reference to argc and the argv pointer for as long as it lives, so
        // these must outlast SetUp and are static. The name is a writable array because argv holds
        // plain char pointers.
        static int argc = 1;
        static char name[] = "test_helpviewer";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }
    void TearDown() override {
        // Deleted here, while main is still running, because a QApplication must not be left for
        // the destruction of static objects at exit.
        delete app;
        app = nullptr;
    }
    QApplication* app = nullptr;
};
// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// environment and deletes it, so nothing here may do so.
[[maybe_unused]] auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// GoogleTest builds a new fixture for each test, so a test starts with a viewer that has no
// window, no popup and no history from the one before.
class HelpViewerTest : public ::testing::Test {
protected:
    void SetUp() override { win::SetHelpViewer(&viewer); }
    // TearDown runs before the fixture's members are destroyed, so the viewer is unregistered
    // while it still exists and WinHelp is not left with a dangling pointer.
    void TearDown() override { win::SetHelpViewer(nullptr); }
    win::QtHelpViewer viewer;
    const std::string help = VEXTRELL_SOURCE_HELP;
};

TEST_F(HelpViewerTest, ContextShowsTheTopicAndListsEverySection) {
    ASSERT_EQ(win::WinHelp(1, help.c_str(), win::HELP_CONTEXT, 13), win::TRUE);
    ASSERT_NE(viewer.Window(), nullptr);
    EXPECT_TRUE(viewer.Window()->isVisible());
    const auto file = win::LoadHelpFile(help);
    ASSERT_TRUE(file);
    EXPECT_EQ(viewer.ShownTitle(), file->topics.at(13).title);
    EXPECT_EQ(viewer.ShownText(), win::FormatHelpText(file->topics.at(13).text));
    // The list is expected to open with the contents section, followed by the topics in the order
    // the loaded file keeps them.
    std::vector<std::string> titles = {file->contents.title};
    for (const auto& [number, topic] : file->topics) titles.push_back(topic.title);
    EXPECT_EQ(viewer.ListedTitles(), titles);
    EXPECT_EQ(viewer.Window()->windowTitle().toStdString(), file->contents.title);
}

TEST_F(HelpViewerTest, ContentsAfterATopicShowsTheContents) {
    win::WinHelp(1, help.c_str(), win::HELP_CONTEXT, 2);
    win::WinHelp(1, help.c_str(), win::HELP_CONTENTS, 0);
    EXPECT_EQ(viewer.ShownTitle(), win::LoadHelpFile(help)->contents.title);
}

TEST_F(HelpViewerTest, MissingTopicShowsAPlainNotice) {
    // The request reports FALSE and still opens a window, which carries the notice. This relies on
    // 4711 being a number the help file does not use.
    EXPECT_EQ(win::WinHelp(1, help.c_str(), win::HELP_CONTEXT, 4711), win::FALSE);
    ASSERT_NE(viewer.Window(), nullptr);
    EXPECT_TRUE(viewer.Window()->isVisible());
    EXPECT_EQ(viewer.ShownTitle(), "Help not available");
    EXPECT_EQ(viewer.ShownText(), "The help file has no topic 4711.");
}

TEST_F(HelpViewerTest, PopupStandsAtTheSetPointAndClosesOnAKey) {
    // The position is a request of its own that comes before the popup request, so the viewer has
    // to remember it in between.
    win::WinHelp(1, help.c_str(), win::HELP_SETPOPUP_POS, win::PackPoint(40, 50));
    ASSERT_EQ(win::WinHelp(1, help.c_str(), win::HELP_CONTEXTPOPUP, 9), win::TRUE);
    QWidget* popup = viewer.Popup();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->pos(), QPoint(40, 50));
    EXPECT_TRUE(popup->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(viewer.ShownTitle(), win::LoadHelpFile(help)->topics.at(9).title);
    // Window() is still null here because the viewer is new in this test and the only topic
    // request was for a popup.
    EXPECT_EQ(viewer.Window(), nullptr) << "a popup request opens no help window";
    // Key_A has no meaning of its own to the popup; it stands for an ordinary key.
    QTest::keyClick(popup, Qt::Key_A);
    EXPECT_FALSE(popup->isVisible());
}

TEST_F(HelpViewerTest, PopupClosesOnAClick) {
    win::WinHelp(1, help.c_str(), win::HELP_CONTEXTPOPUP, 8);
    QWidget* popup = viewer.Popup();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->isVisible());
    // The click goes to the popup widget itself, three pixels in from its top left corner, and not
    // to the text pane inside it.
    QTest::mouseClick(popup, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_FALSE(popup->isVisible());
}

TEST_F(HelpViewerTest, PopupNearTheScreenEdgeStaysOnScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::right() is the last column inside the area. In an area 800 wide that starts at 0 it
    // is 799, so the popup is asked for at 797, and one wider than 3 pixels has to be moved to
    // fit. The same holds downwards.
    win::WinHelp(1, help.c_str(), win::HELP_SETPOPUP_POS, win::PackPoint(area.right() - 2, area.bottom() - 2));
    win::WinHelp(1, help.c_str(), win::HELP_CONTEXTPOPUP, 13);
    QWidget* popup = viewer.Popup();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(area.contains(popup->frameGeometry())) << "popup at " << popup->x() << "," << popup->y();
}

TEST_F(HelpViewerTest, QuitClosesWindowAndPopup) {
    win::WinHelp(1, help.c_str(), win::HELP_CONTEXT, 5);
    win::WinHelp(1, help.c_str(), win::HELP_CONTEXTPOPUP, 7);
    // Both have to be up at the same time before the quit, or the checks after it would prove
    // nothing. This also shows that a popup request leaves an open help window visible.
    ASSERT_TRUE(viewer.Window()->isVisible());
    ASSERT_TRUE(viewer.Popup()->isVisible());
    win::WinHelp(1, help.c_str(), win::HELP_QUIT, 0);
    EXPECT_FALSE(viewer.Window()->isVisible());
    EXPECT_FALSE(viewer.Popup()->isVisible());
}

// ---- what the reader sees -------------------------------------------------------------

// The text pane of the window or the popup.
QTextBrowser* TextOf(QWidget* shown) { return shown ? shown->findChild<QTextBrowser*>() : nullptr; }

// The cursor belongs to the document it was taken from and marks a place in its present text. Once
// the pane shows another topic the links have to be collected again with LinksIn.
struct ShownLink {
    QString text;
    QTextCursor at; // selects the link's text
};

// The links of a rendered text, in reading order.
std::vector<ShownLink> LinksIn(QTextDocument* document) {
    std::vector<ShownLink> links;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextFragment f = fragment.fragment();
            // A fragment is a run of characters with one format, so a link whose text is formatted
            // alike throughout gives one entry. A link with mixed formatting would give several.
            if (!f.charFormat().isAnchor()) continue;
            QTextCursor at(document);
            at.setPosition(f.position());
            // The first setPosition places both ends of the cursor, and KeepAnchor then moves just
            // one of them, which makes the selection. A fragment at 10 with length 5 ends up
            // selected from 10 to 15.
            at.setPosition(f.position() + f.length(), QTextCursor::KeepAnchor);
            links.push_back({f.text(), at});
        }
    return links;
}

std::vector<QString> TextsOf(const std::vector<ShownLink>& links) {
    std::vector<QString> texts;
    for (const ShownLink& link : links) texts.push_back(link.text);
    return texts;
}

void ClickLink(QTextBrowser* text, const ShownLink& link) {
    QTextCursor middle = link.at;
    // Without KeepAnchor this drops the selection and leaves a plain caret inside the link, away
    // from its edges: a link from 10 to 15 is clicked at 12.
    middle.setPosition((link.at.selectionStart() + link.at.selectionEnd()) / 2);
    // cursorRect answers in viewport coordinates, which is why the click goes to the viewport and
    // not to the text widget. Nothing is scrolled first, so the link must already be in view.
    const QPoint point = text->cursorRect(middle).center();
    QTest::mouseClick(text->viewport(), Qt::LeftButton, Qt::NoModifier, point);
}

// The section shown in the window's list.
QString ChosenTitle(QWidget* window) {
    // No window, no list or no current row gives an empty string, so a comparison with a real
    // title fails in the test instead of crashing it.
    auto* list = window ? window->findChild<QListWidget*>() : nullptr;
    return list && list->currentItem() ? list->currentItem()->text() : QString();
}

// A number the file lacks makes at() throw, so a wrong number in a table does not pass as an empty
// title.
QString Title(const win::HelpFile& file, win::DWORD number) { return QString::fromStdString(file.topics.at(number).title); }

// The name becomes part of the test's name, so it must be unique in the table and made of letters
// and digits. The command also decides whether the popup or the window is read.
struct ShownCase {
    const char* name;
    win::UINT command;
    win::DWORD context;
    std::vector<win::DWORD> links; // the topics the text links to, in reading order
};

// Without this overload GoogleTest would print a failing case as raw bytes.
void PrintTo(const ShownCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("command", c.command)("context", c.context)("links", c.links);
}

class ShownSection : public HelpViewerTest, public ::testing::WithParamInterface<ShownCase> {};

TEST_P(ShownSection, ReadsAsTitlesAndLinksNeverAsNumbers) {
    const ShownCase& c = GetParam();
    const auto file = win::LoadHelpFile(help);
    ASSERT_TRUE(file);
    ASSERT_EQ(win::WinHelp(1, help.c_str(), c.command, c.context), win::TRUE);
    QTextBrowser* text = TextOf(c.command == win::HELP_CONTEXTPOPUP ? viewer.Popup() : viewer.Window());
    ASSERT_NE(text, nullptr);
    std::vector<QString> titles;
    for (win::DWORD number : c.links) titles.push_back(Title(*file, number));
    // Compares the number of links, their texts and their order at once, so a missing, extra or
    // misplaced link fails.
    EXPECT_EQ(TextsOf(LinksIn(text->document())), titles);
    for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
        // Examples are recognised by their block format. They may hold digits that look like
        // context numbers, so the two checks below apply to running text only.
        if (block.blockFormat().nonBreakableLines()) continue; // an example stands as written
        const std::string line = block.text().toStdString();
        EXPECT_EQ(vtest::BareContextNumbers(line, *file), std::vector<win::DWORD>{}) << line;
        EXPECT_EQ(line.find("{topic"), std::string::npos) << line;
    }
}

// The links stand in the order of the text, not sorted by number: the contents end with 13, 25, 6.
// Adding or moving a reference in the help file means changing its row here.
INSTANTIATE_TEST_SUITE_P(Table, ShownSection,
                         ::testing::Values(ShownCase{"Contents", win::HELP_CONTENTS, 0, {2, 5, 7, 8, 9, 10, 13, 25, 6}},
                                           ShownCase{"Topic", win::HELP_CONTEXT, 7, {25}},
                                           ShownCase{"Popup", win::HELP_CONTEXTPOPUP, 7, {25}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Help texts are plain text: markup in the file is shown as written, the
// only link is the reference, and it reads as the title exactly.
TEST_F(HelpViewerTest, MarkupInTheFileIsShownAsWritten) {
    vtest::TempEnv env;
    const std::string path = env.root() + "/markup.hlp";
    // The title of topic 3 holds a tag, an entity and a %2, each of which would change if the text
    // went through HTML or QString::arg unescaped. The written-out anchor points to the same topic
    // as the real reference, so exactly one link may come out.
    vtest::writeFile(path, "vextrell-help 1\n[contents] <b>Index</b>\nSee <a href=\"topic:3\">this</a> or {topic 3}.\n"
                           "[topic 3] <i>Odd</i> &amp; \"%2\"\nx\n");
    ASSERT_EQ(win::WinHelp(1, path.c_str(), win::HELP_CONTENTS, 0), win::TRUE);
    QTextBrowser* text = TextOf(viewer.Window());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(TextsOf(LinksIn(text->document())), std::vector<QString>{"<i>Odd</i> &amp; \"%2\""});
    EXPECT_EQ(text->document()->toPlainText(),
              "<b>Index</b>\nSee <a href=\"topic:3\">this</a> or <i>Odd</i> &amp; \"%2\".");
    // ShownText leaves out the title, while the document's plain text above has it as its first
    // line.
    EXPECT_EQ(viewer.ShownText(), "See <a href=\"topic:3\">this</a> or <i>Odd</i> &amp; \"%2\".");
}

enum class Follow { Click, Keys };

// The text shown for `from` has to hold a link whose text is the title of `to`; otherwise the case
// stops before it follows anything.
struct FollowCase {
    const char* name;
    win::UINT command;
    win::DWORD from;
    Follow how;
    win::DWORD to;
};

void PrintTo(const FollowCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("command", c.command)("from", c.from)("how", c.how)("to", c.to);
}

class FollowedLink : public HelpViewerTest, public ::testing::WithParamInterface<FollowCase> {};

TEST_P(FollowedLink, ShowsTheTopicItNames) {
    const FollowCase& c = GetParam();
    const auto file = win::LoadHelpFile(help);
    ASSERT_TRUE(file);
    win::WinHelp(1, help.c_str(), c.command, c.from);
    const bool popup = c.command == win::HELP_CONTEXTPOPUP;
    QTextBrowser* text = TextOf(popup ? viewer.Popup() : viewer.Window());
    ASSERT_NE(text, nullptr);
    const std::vector<ShownLink> links = LinksIn(text->document());
    // The link is found by its title, so with several links to one topic the first in reading
    // order is followed.
    const auto link = std::find_if(links.begin(), links.end(), [&](const ShownLink& l) { return l.text == Title(*file, c.to); });
    ASSERT_NE(link, links.end());
    if (c.how == Follow::Click) {
        ClickLink(text, *link);
    } else {
        // Tab moves from link to link; Enter follows the one that has the focus.
        text->setFocus();
        // The loop includes the wanted link itself, so it presses Tab once more than the link's
        // index. In the contents topic 8 is the fourth link, at index 3, and takes four Tabs.
        for (auto l = links.begin(); l <= link; ++l) QTest::keyClick(text, Qt::Key_Tab);
        QTest::keyClick(text, Qt::Key_Return);
    }
    ASSERT_NE(viewer.Window(), nullptr);
    EXPECT_TRUE(viewer.Window()->isVisible());
    // A link in the popup leads into the help window: the popup closes, and a window that did not
    // exist before shows the topic.
    if (popup) {
        EXPECT_FALSE(viewer.Popup()->isVisible());
    }
    EXPECT_EQ(QString::fromStdString(viewer.ShownTitle()), Title(*file, c.to));
    EXPECT_EQ(ChosenTitle(viewer.Window()), Title(*file, c.to));
}

INSTANTIATE_TEST_SUITE_P(Table, FollowedLink,
                         ::testing::Values(FollowCase{"ClickInTheWindow", win::HELP_CONTEXT, 7, Follow::Click, 25},
                                           FollowCase{"KeysInTheWindow", win::HELP_CONTEXT, 7, Follow::Keys, 25},
                                           FollowCase{"ClickInTheContents", win::HELP_CONTENTS, 0, Follow::Click, 13},
                                           FollowCase{"KeysInTheContents", win::HELP_CONTENTS, 0, Follow::Keys, 8},
                                           FollowCase{"ClickInThePopup", win::HELP_CONTEXTPOPUP, 7, Follow::Click, 25}),
                         [](const auto& info) { return std::string(info.param.name); });

// Topic 13's examples: each is a line of its own, whole and unwrapped, even
// in a window too narrow for it.
TEST_F(HelpViewerTest, ExamplesStandOnLinesOfTheirOwn) {
    win::WinHelp(1, help.c_str(), win::HELP_CONTEXT, 13);
    QTextBrowser* text = TextOf(viewer.Window());
    ASSERT_NE(text, nullptr);
    viewer.Window()->resize(320, 440);
    // Lets the resize reach the text pane, so that the line layout read below belongs to the
    // narrow window.
    QApplication::processEvents();
    const QStringList lines = text->document()->toPlainText().split(u'\n');
    for (const QString& example : {QStringLiteral(R"(PUT*"C:\Data\report.txt" SYS\DATA\TRUX)"),
                                  QStringLiteral(R"(10:41:07 FS1 --- Executed SYS:SYSTEM\TRUX)"),
                                  QStringLiteral("10:41:08 FS1 --- Failed Unload TRUX"),
                                  QStringLiteral("10:41:09 FS2 --- Authentication Failed")}) {
        SCOPED_TRACE(example.toStdString());
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(example); });
        ASSERT_NE(line, lines.end());
        // Only white space may surround the example on its line. Running text before or after it
        // would pass the search above and fail here.
        EXPECT_EQ(line->trimmed(), example);
        const QTextCursor found = text->document()->find(example);
        ASSERT_FALSE(found.isNull());
        const QTextBlock block = found.block();
        // The layout counts from the start of its block and the cursor from the start of the
        // document, hence the subtraction.
        const QTextLine shown = block.layout()->lineForTextPosition(found.selectionStart() - block.position());
        ASSERT_TRUE(shown.isValid());
        // The laid-out line that holds the example's first character must also reach its last.
        // With the example at 4 to 40 in its block, a line that ends at 30 means it was wrapped.
        EXPECT_GE(shown.textStart() + shown.textLength(), found.selectionEnd() - block.position()) << "wrapped";
    }
}

// The list of sections shows every title whole at the window's first size: no
// scrolling sideways, no title cut off.
struct ListCase {
    const char* name;
    const char* bytes; // nullptr: the shipped help file
};

void PrintTo(const ListCase& c, std::ostream* os) { vtest::PrintFields(os)("name", c.name)("bytes", c.bytes); }

class SectionList : public HelpViewerTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(SectionList, ShowsEveryTitleWithoutScrollingSideways) {
    vtest::TempEnv env;
    std::string path = help;
    if (GetParam().bytes) {
        path = env.root() + "/list.hlp";
        vtest::writeFile(path, GetParam().bytes);
    }
    ASSERT_EQ(win::WinHelp(1, path.c_str(), win::HELP_CONTENTS, 0), win::TRUE);
    auto* list = viewer.Window()->findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    QApplication::processEvents();
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    // The range is checked as well as the visibility, because a scroll bar that is switched off
    // would be invisible even when the titles are too wide.
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
    const QRect viewport = list->viewport()->rect();
    // Qt's styles draw item text with this margin, the focus frame's width plus one pixel, on the
    // left and on the right. It is taken off twice below: a row 200 wide with a margin of 3 has
    // 194 for its text.
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        SCOPED_TRACE(item->text().toStdString());
        const QRect rect = list->visualItemRect(item);
        EXPECT_GE(rect.left(), viewport.left());
        EXPECT_LE(rect.right(), viewport.right());
        // Measures the title wrapped at words in the width the row really has. The height of 10000
        // is just ample room, so that it does not limit the result.
        const QRect needed = list->fontMetrics().boundingRect(QRect(0, 0, rect.width() - 2 * margin, 10000),
                                                             Qt::TextWordWrap, item->text());
        // Word wrapping does not split a word, so a single word wider than the row shows up here
        // as a needed width that is too large. Too many lines show up in the height check.
        EXPECT_LE(needed.width(), rect.width() - 2 * margin);
        EXPECT_LE(needed.height(), rect.height()) << "the title is cut off";
    }
}

// The long titles test two different things: topic 2 can be wrapped and needs a taller row, while
// the long word in topic 3 has no place to break and needs a list wide enough for it.
INSTANTIATE_TEST_SUITE_P(
    Table, SectionList,
    ::testing::Values(ListCase{"ShippedFile", nullptr},
                      ListCase{"LongTitles",
                               "vextrell-help 1\n[contents] Contents\n"
                               "[topic 2] A title far longer than any list of sections could show on one line\n"
                               "[topic 3] Averyveryverylongwordthatnolistcanwrapanywhereatall and more\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- getting around in the window ------------------------------------------------------

QWidget* Ready(QWidget* window) {
    window->activateWindow();
    QApplication::setActiveWindow(window);
    // Keyboard focus takes effect only in an active window, so tests that send keys call this
    // first. It is EXPECT and not ASSERT because the ASSERT macros cannot be used in a function
    // that returns a value.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    return window;
}

// Esc puts the window away, wherever the keyboard is in it.
TEST_F(HelpViewerTest, EscClosesTheWindow) {
    for (const char* focus : {"list", "text"}) {
        SCOPED_TRACE(focus);
        // In the second round this request also has to bring back the window that Esc closed in
        // the first.
        win::WinHelp(1, help.c_str(), win::HELP_CONTEXT, 13);
        QWidget* window = Ready(viewer.Window());
        QWidget* target = std::string(focus) == "list" ? static_cast<QWidget*>(window->findChild<QListWidget*>())
                                                       : static_cast<QWidget*>(TextOf(window));
        ASSERT_NE(target, nullptr);
        target->setFocus();
        // The key goes to the list or the text pane, not to the window, so the test fails if
        // either of them keeps Esc to itself.
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_FALSE(window->isVisible());
    }
}

// A help window the user minimised comes back with the next topic asked for:
// the request is answered where it can be seen.
TEST_F(HelpViewerTest, AMinimisedWindowComesBackWithTheNextTopic) {
    win::WinHelp(1, help.c_str(), win::HELP_CONTEXT, 13);
    QWidget* window = Ready(viewer.Window());
    // Adds the minimised bit and keeps the others, so the window's remaining state is unchanged.
    window->setWindowState(window->windowState() | Qt::WindowMinimized);
    // Makes sure the platform really minimised the window; otherwise the check after the next
    // request would pass without showing anything.
    ASSERT_TRUE(window->isMinimized());
    win::WinHelp(1, help.c_str(), win::HELP_CONTEXT, 2);
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(viewer.ShownTitle(), win::LoadHelpFile(help)->topics.at(2).title);
}

// The help engine stands for a program of its own: a modal window of the
// program opened after the help window blocks it no more than it would block
// another program, also when that window opens without taking the focus (a
// window manager that keeps the focus where the user is, a box that comes up
// by itself), so that nothing else moves it out of the modal window's way.
TEST_F(HelpViewerTest, AModalWindowOpenedLaterLeavesTheHelpWindowTakingClicks) {
    win::WinHelp(1, help.c_str(), win::HELP_CONTEXT, 13);
    QWidget* window = Ready(viewer.Window());
    QDialog box;
    {
        // The focus stays where it was: nobody hears of a change of focus.
        const QSignalBlocker noFocusNews(qApp);
        box.setModal(true);
        // show() returns at once, whereas exec() would run its own event loop and hold up the
        // test.
        box.show();
        // Events that come from showing the box are handled while the application's signals are
        // still blocked; after this scope they would be reported as usual.
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(QApplication::activeModalWidget(), &box);

    auto* list = window->findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    const QString title = QString::fromStdString(win::LoadHelpFile(help)->topics.at(2).title);
    const QList<QListWidgetItem*> items = list->findItems(title, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    // Through the window, as the window system delivers a click.
    const QPoint at = list->viewport()->mapTo(window, list->visualItemRect(items[0]).center());
    // A click sent straight to the list widget would bypass Qt's check for a blocking modal
    // window, and the test would pass even with the help window blocked.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(viewer.ShownTitle(), title.toStdString()) << "the click on a topic did not reach the help window";
    box.hide();
}

enum class Steps { Buttons, Keys };
void PrintTo(Steps steps, std::ostream* os) { *os << (steps == Steps::Buttons ? "Buttons" : "Keys"); }

// The parameter decides how go() takes a step, so the same walk is checked with the tool bar and
// with the keyboard. The helpers need an open help window, and a failed ASSERT in one of them ends
// that helper but not the test that called it.
class History : public HelpViewerTest, public ::testing::WithParamInterface<Steps> {
protected:
    QToolButton* button(const char* text) const {
        for (QToolButton* b : viewer.Window()->findChildren<QToolButton*>())
            if (b->text() == QLatin1String(text)) return b;
        return nullptr;
    }
    bool canGo(const char* text) const {
        QToolButton* b = button(text);
        // A button that cannot be found counts the same as a disabled one.
        return b && b->isEnabled();
    }
    // Back or Forward, by the tool bar or by Alt+Left / Alt+Right in the text.
    void go(const char* text) {
        if (GetParam() == Steps::Buttons) {
            QToolButton* b = button(text);
            ASSERT_NE(b, nullptr) << text;
            QTest::mouseClick(b, Qt::LeftButton);
        } else {
            QTextBrowser* pane = TextOf(viewer.Window());
            pane->setFocus();
            // Any text other than "Back" is taken as Forward, so callers pass exactly one of the
            // two.
            QTest::keyClick(pane, std::string(text) == "Back" ? Qt::Key_Left : Qt::Key_Right, Qt::AltModifier);
        }
    }
    void chooseInList(const QString& title) {
        auto* list = viewer.Window()->findChild<QListWidget*>();
        const QList<QListWidgetItem*> items = list->findItems(title, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        // visualItemRect is in viewport coordinates, so the viewport gets the click. The row has
        // to be in view.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(items[0]).center());
    }
    void followLink(const QString& title) {
        QTextBrowser* text = TextOf(viewer.Window());
        const std::vector<ShownLink> links = LinksIn(text->document());
        const auto link = std::find_if(links.begin(), links.end(), [&](const ShownLink& l) { return l.text == title; });
        ASSERT_NE(link, links.end()) << title.toStdString();
        ClickLink(text, *link);
    }
    QString shown() const { return QString::fromStdString(viewer.ShownTitle()); }
};

// Back and Forward walk every topic shown, however it was reached: the
// program's request, a cross reference, the list; the list follows along.
TEST_P(History, BackAndForwardWalkTheTopicsShown) {
    const auto file = win::LoadHelpFile(help);
    ASSERT_TRUE(file);
    win::WinHelp(1, help.c_str(), win::HELP_CONTEXT, 7);
    Ready(viewer.Window());
    EXPECT_FALSE(canGo("Back"));
    EXPECT_FALSE(canGo("Forward"));
    followLink(Title(*file, 25));
    chooseInList(Title(*file, 13));
    win::WinHelp(1, help.c_str(), win::HELP_CONTEXT, 2);
    Ready(viewer.Window());
    // The history now reads 7, 25, 13, 2: a request, a link, a choice in the list and a second
    // request, which adds to the history instead of starting a new one.
    ASSERT_EQ(shown(), Title(*file, 2));

    // One step after the other, each showing the next of `topics` and choosing it in the list.
    const auto walk = [&](const char* way, std::initializer_list<win::DWORD> topics) {
        for (win::DWORD expected : topics) {
            go(way);
            EXPECT_EQ(shown(), Title(*file, expected)) << way;
            EXPECT_EQ(ChosenTitle(viewer.Window()), Title(*file, expected)) << way;
        }
        // With no further step possible, `topics` is shown to be the complete way to that end of
        // the history.
        EXPECT_FALSE(canGo(way));
    };
    walk("Back", {13, 25, 7});
    go("Back"); // changes nothing
    EXPECT_EQ(shown(), Title(*file, 7));
    walk("Forward", {25, 13, 2});

    // A topic chosen after going back ends the history there.
    go("Back");
    // Two steps back from 2 pass 13 and stop at 25, with 13 and 2 still ahead.
    go("Back");
    EXPECT_TRUE(canGo("Forward"));
    chooseInList(Title(*file, 8));
    EXPECT_FALSE(canGo("Forward"));
    // Choosing 8 dropped 13 and 2, which leaves 7, 25, 8. One step back therefore shows 25 and not
    // 13.
    go("Back");
    EXPECT_EQ(shown(), Title(*file, 25));
}

// The parameter is the enum value itself and has no name field, so the test's name is spelled out
// here.
INSTANTIATE_TEST_SUITE_P(Table, History, ::testing::Values(Steps::Buttons, Steps::Keys),
                         [](const auto& info) { return std::string(info.param == Steps::Buttons ? "Buttons" : "Keys"); });

} // namespace
