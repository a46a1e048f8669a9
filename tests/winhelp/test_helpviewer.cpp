// The Qt help viewer, offscreen: the window lists the file's sections and shows
// the asked one; the popup stands where it was asked to, inside the screen,
// and closes on a key or a click; HELP_QUIT closes both.

#include "platform/win/HelpViewer.h"

#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "test_helpviewer";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }
    void TearDown() override {
        delete app;
        app = nullptr;
    }
    QApplication* app = nullptr;
};
[[maybe_unused]] auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

class HelpViewerTest : public ::testing::Test {
protected:
    void SetUp() override { win::SetHelpViewer(&viewer); }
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
    EXPECT_EQ(win::WinHelp(1, help.c_str(), win::HELP_CONTEXT, 4711), win::FALSE);
    ASSERT_NE(viewer.Window(), nullptr);
    EXPECT_TRUE(viewer.Window()->isVisible());
    EXPECT_EQ(viewer.ShownTitle(), "Help not available");
    EXPECT_EQ(viewer.ShownText(), "The help file has no topic 4711.");
}

TEST_F(HelpViewerTest, PopupStandsAtTheSetPointAndClosesOnAKey) {
    win::WinHelp(1, help.c_str(), win::HELP_SETPOPUP_POS, win::PackPoint(40, 50));
    ASSERT_EQ(win::WinHelp(1, help.c_str(), win::HELP_CONTEXTPOPUP, 9), win::TRUE);
    QWidget* popup = viewer.Popup();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->pos(), QPoint(40, 50));
    EXPECT_TRUE(popup->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(viewer.ShownTitle(), win::LoadHelpFile(help)->topics.at(9).title);
    EXPECT_EQ(viewer.Window(), nullptr) << "a popup request opens no help window";
    QTest::keyClick(popup, Qt::Key_A);
    EXPECT_FALSE(popup->isVisible());
}

TEST_F(HelpViewerTest, PopupClosesOnAClick) {
    win::WinHelp(1, help.c_str(), win::HELP_CONTEXTPOPUP, 8);
    QWidget* popup = viewer.Popup();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->isVisible());
    QTest::mouseClick(popup, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_FALSE(popup->isVisible());
}

TEST_F(HelpViewerTest, PopupNearTheScreenEdgeStaysOnScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    win::WinHelp(1, help.c_str(), win::HELP_SETPOPUP_POS, win::PackPoint(area.right() - 2, area.bottom() - 2));
    win::WinHelp(1, help.c_str(), win::HELP_CONTEXTPOPUP, 13);
    QWidget* popup = viewer.Popup();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(area.contains(popup->frameGeometry())) << "popup at " << popup->x() << "," << popup->y();
}

TEST_F(HelpViewerTest, QuitClosesWindowAndPopup) {
    win::WinHelp(1, help.c_str(), win::HELP_CONTEXT, 5);
    win::WinHelp(1, help.c_str(), win::HELP_CONTEXTPOPUP, 7);
    ASSERT_TRUE(viewer.Window()->isVisible());
    ASSERT_TRUE(viewer.Popup()->isVisible());
    win::WinHelp(1, help.c_str(), win::HELP_QUIT, 0);
    EXPECT_FALSE(viewer.Window()->isVisible());
    EXPECT_FALSE(viewer.Popup()->isVisible());
}

} // namespace
