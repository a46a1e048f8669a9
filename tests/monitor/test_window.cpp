// The connection report behind a double-click, the menus' help, and the About box.

#include "MainFixture.h"

#include "winhelp/HelpPrinters.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

using vtest::MainWindowTest;

// Opens the main window on a simulated network and checks what a user gets from it: the report box
// of a double-clicked server, the help requests, the menu captions and the About box. SetUp gives
// FS2 distinctive values, so that each can be recognised in the report. Tests that need another
// network alter it with change() before create(). Results are read from the recorded message boxes
// and help calls, and some tests clear the help calls just before the step they measure.
class Window : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        auto net = nw::sim::MakeNetwork(3, 3);
        auto& fs2 = *net.FindServer("FS2");
        fs2.version = {5, 0, 8};
        fs2.tree = "TEST_TREE";
        // 0xFFFFFFF6 is 10 below 2^32, so the report shows -10.
        fs2.dsVersion = 0xFFFFFFF6u; // reads as a signed number
        // Has the top bit set: 2147483650 less 2^32 is -2147483646, the number in the report's
        // last line. The user ID below turns negative in the same way.
        fs2.serialNumber = 0x80000002u;
        fs2.maxPacketSize = 1500;
        fs2.distance = 7;
        auto& c = *net.FindConnection("FS2");
        c.userId = 0x80000001u;
        c.connNumber = 42;
        c.user = "JDOE";
        c.authState = 2;
        // Comes last because net is a local copy; the changes above must be in it before it is
        // handed over.
        useNetwork(net);
    }
    // Makes the item current, then double-clicks the middle of its rectangle. visualItemRect gives
    // viewport coordinates, so the click has to go to the viewport and not to the list itself.
    void doubleClick(int index) {
        const QRect r = form->lbConns->visualItemRect(form->lbConns->item(index));
        form->lbConns->SetItemIndex(index);
        QTest::mouseDClick(form->lbConns->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    }
    // back() on an empty vector is undefined, so callers first assert that a box was recorded.
    const vcl::MessageBoxRequest& lastBox() const { return dialogs.MessageBoxes().back(); }
};

TEST_F(Window, DoubleClickShowsTheTwelveLineReport) {
    create();
    doubleClick(indexOf("FS2"));
    ASSERT_EQ(dialogs.MessageBoxes().size(), 1u);
    EXPECT_EQ(lastBox().caption, "Information");
    EXPECT_EQ(lastBox().type, vcl::TMsgDlgType::mtInformation);
    // Compared whole, so blanks and breaks count: the first label has one blank more than its
    // neighbours, breaks are LF then CR, and the last line has none. Version {5, 0, 8} shows only
    // its first two numbers. The licence state is not set in SetUp and comes from MakeNetwork.
    EXPECT_EQ(lastBox().text,
              "Server       : FS2\n\r"
              "NOS Version : 5.0\n\r"
              "DS Build    : -10\n\r"
              "Tree        : TEST_TREE\n\r"
              "User        : JDOE\n\r"
              "User ID     : -2147483647\n\r"
              "Connection #: 42\n\r"
              "Distance    : 7\n\r"
              "LicenceState: 1\n\r"
              "Max Packet  : 1500\n\r"
              "Auth State  : NDS\n\r"
              "Serial #    : -2147483646");
}

TEST_F(Window, ThePrimaryItemsReportCarriesNoMarker) {
    create();
    doubleClick(indexOf("FS1 *"));
    ASSERT_EQ(dialogs.MessageBoxes().size(), 1u);
    EXPECT_EQ(lastBox().text.rfind("Server       : FS1\n\r", 0), 0u);
    // Searches the whole text, so a star in some other line of the report would fail as well.
    EXPECT_EQ(lastBox().text.find('*'), std::string::npos);
}

TEST_F(Window, AuthenticationStateWords) {
    const struct {
        nw::nuint32 state;
        const char* line;
    } cases[] = {{0, "Auth State  : Not authenticated\n\r"},
                 {1, "Auth State  : Bindery\n\r"},
                 {2, "Auth State  : NDS\n\r"},
                 {3, "Auth State  : \n\r"}};
    // Each round builds a new window on the changed network. Boxes of earlier rounds may still be
    // recorded, so the loop asks only for a non-empty list and reads the newest box.
    for (const auto& c : cases) {
        change([&](nw::sim::Network& n) {
            n.FindConnection("FS3")->authState = c.state;
            return true;
        });
        create();
        doubleClick(indexOf("FS3"));
        ASSERT_FALSE(dialogs.MessageBoxes().empty());
        EXPECT_NE(lastBox().text.find(c.line), std::string::npos) << c.state << ": " << lastBox().text;
        // The window and the client's state are both dropped, so the next round starts afresh with
        // its own state value.
        destroyForms();
        nw::sim::ResetClient();
    }
}

TEST_F(Window, AServerWhoseInformationCannotBeReadGetsOnlyTheErrorBox) {
    change([](nw::sim::Network& n) {
        n.client.faults.push_back({"NWCCGetAllConnInfo", "FS1", 0x8801, -1});
        return true;
    });
    create();
    doubleClick(indexOf("FS1 *"));
    // Exactly one box: the error takes the place of the report and does not come in addition to
    // it.
    ASSERT_EQ(dialogs.MessageBoxes().size(), 1u);
    EXPECT_EQ(lastBox().caption, "Error");
    // The item reads "FS1 *", but the message uses the name without the marker.
    EXPECT_EQ(lastBox().text, "Failed to get info on FS1");
    EXPECT_EQ(lastBox().buttons, (std::vector<vcl::TMsgDlgBtn>{vcl::TMsgDlgBtn::mbCancel}));
}

TEST_F(Window, AnOlderClientWithOnlyTheStatusCallReportsNumberAndNameAlone) {
    change([](nw::sim::Network& n) {
        n.client.missing = {"NWCCGetAllConnInfo"};
        return true;
    });
    create();
    doubleClick(indexOf("FS2"));
    ASSERT_EQ(dialogs.MessageBoxes().size(), 1u);
    const std::string& t = lastBox().text;
    EXPECT_NE(t.find("Server       : FS2\n\r"), std::string::npos) << t;
    EXPECT_NE(t.find("Connection #: 42\n\r"), std::string::npos) << t;
    EXPECT_NE(t.find("NOS Version : 0.0\n\r"), std::string::npos) << t;
    EXPECT_NE(t.find("Tree        : \n\r"), std::string::npos) << t;
    EXPECT_NE(t.find("User ID     : 0\n\r"), std::string::npos) << t;
    // SetUp stored state 2 for FS2. Without the full call that value does not arrive, and the
    // field's 0 reads as "Not authenticated", just as the version shows 0.0 and the tree stays
    // empty.
    EXPECT_NE(t.find("Auth State  : Not authenticated\n\r"), std::string::npos) << t;
}

TEST_F(Window, AReportTextWithSemicolonsBreaksThereAsEveryMessageDoes) {
    change([](nw::sim::Network& n) {
        n.FindConnection("FS2")->user = "A;B";
        return true;
    });
    create();
    doubleClick(indexOf("FS2"));
    ASSERT_EQ(dialogs.MessageBoxes().size(), 1u);
    // The semicolon turns into a single LF, unlike the LF and CR that end the report's own lines.
    EXPECT_NE(lastBox().text.find("User        : A\nB\n\r"), std::string::npos);
}

TEST_F(Window, HelpRequestsOfTheWindow) {
    create();
    // Taken while the form exists, because the expected calls are compared after it is destroyed.
    const win::HWND h = form->Handle();
    QTest::keyClick(form->lbConns, Qt::Key_F1);
    form->HelpTopics1->trigger();
    // Destroying the form is what sends HELP_QUIT, so it has to happen before the list is
    // compared.
    form.reset();
    const std::vector<win::HelpCall> expected = {
        {h, "vextrell.hlp", win::HELP_CONTEXT, 2},
        {h, "vextrell.hlp", win::HELP_CONTENTS, 0},
        {h, "vextrell.hlp", win::HELP_QUIT, 0},
    };
    EXPECT_EQ(win::RecordedHelpCalls(), expected);
}

TEST_F(Window, F1OnAHighlightedMenuItemAsksForItsPopupTopicAtTheClientOrigin) {
    create();
    form->show();
    QMenu* settings = form->findChild<QMenu*>("Settings1");
    ASSERT_NE(settings, nullptr);
    settings->setActiveAction(form->mnuAutorefresh);
    // Drops whatever was recorded so far, so the two calls counted below come from F1 alone.
    win::ClearRecordedHelpCalls();
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    // The key goes straight to the menu, so the result doesn't depend on which widget has the
    // focus.
    QCoreApplication::sendEvent(settings, &f1);
    const QPoint origin = form->centralWidget()->mapToGlobal(QPoint(0, 0));
    const auto calls = win::RecordedHelpCalls();
    ASSERT_EQ(calls.size(), 2u);
    // The position must come before the topic, since it tells the help program where to place the
    // popup that follows.
    EXPECT_EQ(calls[0].command, win::HELP_SETPOPUP_POS);
    EXPECT_EQ(calls[0].data, win::PackPoint(origin.x(), origin.y()));
    EXPECT_EQ(calls[1].command, win::HELP_CONTEXTPOPUP);
    EXPECT_EQ(calls[1].data, 7u);
    // A highlighted menu title of the bar gives its own context.
    QMenuBar* bar = form->menuBar();
    bar->setActiveAction(form->findChild<QMenu*>("View2")->menuAction());
    win::ClearRecordedHelpCalls();
    // sendEvent does not take ownership, so the same event on the stack can be sent a second time.
    QCoreApplication::sendEvent(bar, &f1);
    ASSERT_EQ(win::RecordedHelpCalls().size(), 2u);
    EXPECT_EQ(win::RecordedHelpCalls()[1].data, 9u);
}

TEST_F(Window, MenusCarryTheirCaptionsShortcutsAndContexts) {
    create();
    const struct {
        QAction* action;
        const char* text;
        const char* shortcut;
        int context;
    } cases[] = {
        {form->mScript, "S&cript", "", 5},
        {form->Exit1, "E&xit", "", 5},
        {form->HomeServers1, "H&ome Servers", "Ctrl+H", 7},
        {form->mnuAutorefresh, "A&uto Refresh", "Ctrl+R", 7},
        {form->SelectAll1, "Select &All", "Ctrl+A", 8},
        {form->InvertSelection1, "&Invert Selection", "", 8},
        {form->mnuRefreshNow, "&Refresh ", "F5", 9},
        {form->HelpTopics1, "Help Topics", "", 10},
        {form->About1, "&About", "", 10},
        {form->mnuDiconnect, "&Disconnect", "", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.action->text(), c.text);
        EXPECT_EQ(c.action->shortcut().toString(), c.shortcut) << c.text;
        // An action without this property also reads as 0, so the last row holds whether the
        // context is 0 or not set.
        EXPECT_EQ(c.action->property("helpContext").toInt(), c.context) << c.text;
    }
    EXPECT_EQ(form->mnuAutorefresh->statusTip(), "Do not select this in a low bandwidth enivironment");
    EXPECT_TRUE(form->mnuAutorefresh->actionGroup() != nullptr); // drawn as a radio item
    QStringList titles;
    for (QAction* a : form->menuBar()->actions()) titles << a->text();
    // The order counts too: the list must match the bar from left to right.
    EXPECT_EQ(titles, (QStringList{"&File", "&Settings", "&Edit", "&View", "&Help"}));
    EXPECT_EQ(form->windowTitle(), "Halvorn Vextrell");
}

TEST_F(Window, AboutBoxShowsTheVersionAndItsContactButtonAsksForTopicSix) {
    create();
    // Queued before the trigger below, because About1 keeps control until the box closes. The
    // checks run from the event loop while the box is open, and the click on OK at the end lets
    // the trigger return.
    QTimer::singleShot(0, [&] {
        EXPECT_EQ(frmAboutBox->ProdName->text(), "Vextrell 1.5.6.0");
        EXPECT_EQ(frmAboutBox->windowTitle(), "About Vextrell");
        auto* contact = frmAboutBox->findChild<QPushButton*>("Button1");
        ASSERT_NE(contact, nullptr);
        QTest::mouseClick(contact, Qt::LeftButton);
        EXPECT_TRUE(frmAboutBox->isVisible()); // the box stays open
        QTest::mouseClick(frmAboutBox->findChild<QPushButton*>("OKButton"), Qt::LeftButton);
    });
    win::ClearRecordedHelpCalls();
    form->About1->trigger();
    EXPECT_FALSE(frmAboutBox->isVisible());
    ASSERT_FALSE(win::RecordedHelpCalls().empty());
    // The calls were cleared before the box opened, so the first one recorded belongs to the
    // contact button.
    EXPECT_EQ(win::RecordedHelpCalls()[0].command, win::HELP_CONTEXT);
    EXPECT_EQ(win::RecordedHelpCalls()[0].data, 6u);
}

} // namespace
