// The connection list: rebuilds, the primary marker, the timer, the user panel
// and log-off.

#include "MainFixture.h"
#include "support/LockLeftovers.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QSaveFile>
#include <QShortcut>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace {

using vtest::MainWindowTest;

// Common ground for the list's tests. SetUp prepares the network but makes no window, so a test
// can still change users, licences or faults before it calls create(), which fills the list from
// what it finds.
class ConnectionList : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // FS1 .. FS10, connected to FS1 .. FS4, FS1 primary.
        useNetwork(nw::sim::MakeNetwork(10, 4));
    }
    // Works on the network's directory and not through the form, as a change made elsewhere would:
    // the list keeps its old items until something rebuilds it. A failed ASSERT here leaves just
    // this helper, and the calling test runs on with the failure recorded.
    void attach(const std::string& server) {
        std::string error;
        ASSERT_EQ(nw::sim::Attach(env.networkDir(), server, "CN=admin.O=TEST", nullptr, &error), nw::SUCCESSFUL)
            << error;
    }
    void detach(const std::string& server) {
        std::string error;
        ASSERT_EQ(nw::sim::Detach(env.networkDir(), server, &error), nw::SUCCESSFUL) << error;
    }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(form->lbConns, Qt::Key(k), mods); }
    void click(int index) {
        // visualItemRect gives viewport coordinates, so the click has to go to the viewport and
        // not to the list widget itself.
        const QRect r = form->lbConns->visualItemRect(form->lbConns->item(index));
        QTest::mouseClick(form->lbConns->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    }
};

TEST_F(ConnectionList, ShowsTheServersAlphabeticallyWithOnlyThePrimaryMarked) {
    attach("FS10");
    create();
    // FS10 stands before FS2 because names are compared character by character, not by their
    // numbers.
    EXPECT_EQ(items(), (std::vector<std::string>{"FS1 *", "FS10", "FS2", "FS3", "FS4"}));
}

TEST_F(ConnectionList, SortingIgnoresLetterCase) {
    change([](nw::sim::Network& n) {
        n.workstation.connections[0].primary = false;
        return true;
    });
    create();
    vcl::TStringList names;
    for (const char* s : {"beta", "ALPHA", "Gamma", "alpha2"}) names.Add(s);
    form->lbConns->Clear();
    form->lbConns->AddItems(names);
    // An order by character codes would put "Gamma" before "alpha2" and "beta", since capitals
    // have the lower codes.
    EXPECT_EQ(items(), (std::vector<std::string>{"ALPHA", "alpha2", "beta", "Gamma"}));
    // A single item added later must also find its sorted place: after "beta", which it extends,
    // and before "Gamma".
    form->lbConns->AddItem("Beta0");
    EXPECT_EQ(items(), (std::vector<std::string>{"ALPHA", "alpha2", "beta", "Beta0", "Gamma"}));
}

TEST_F(ConnectionList, NoPrimaryConnectionMarksNothing) {
    change([](nw::sim::Network& n) {
        for (auto& c : n.workstation.connections) c.primary = false;
        return true;
    });
    create();
    EXPECT_EQ(items(), (std::vector<std::string>{"FS1", "FS2", "FS3", "FS4"}));
}

TEST_F(ConnectionList, RefreshShowsWhatChangedElsewhereAndClearsTheSelection) {
    create();
    form->SelectAll1->trigger();
    detach("FS3");
    attach("FS7");
    EXPECT_EQ(items().size(), 4u); // nothing changes between rebuilds
    // One server went and one came, so the count is still 4 and a timer tick would see no
    // difference. The command rebuilds without comparing counts.
    form->mnuRefreshNow->trigger();
    EXPECT_EQ(items(), (std::vector<std::string>{"FS1 *", "FS2", "FS4", "FS7"}));
    EXPECT_TRUE(selected().empty());
}

// The primary connection ended elsewhere and another took its place: the
// refresh that finds the first one gone marks the new one.
TEST_F(ConnectionList, ARefreshAfterThePrimaryWasDetachedElsewhereMarksTheNewPrimary) {
    create();
    ASSERT_EQ(items().front(), "FS1 *");
    detach("FS1");
    attach("FS7"); // primary, as no connection is
    form->mnuRefreshNow->trigger();
    EXPECT_EQ(items(), (std::vector<std::string>{"FS2", "FS3", "FS4", "FS7 *"}));
    detach("FS7");
    form->mnuRefreshNow->trigger();
    EXPECT_EQ(items(), (std::vector<std::string>{"FS2", "FS3", "FS4"})) << "no primary is left";
    attach("FS9");
    form->mnuRefreshNow->trigger();
    EXPECT_EQ(items(), (std::vector<std::string>{"FS2", "FS3", "FS4", "FS9 *"}));
}

TEST_F(ConnectionList, TimerDoesNothingWhileAutoRefreshIsOff) {
    create();
    detach("FS2");
    form->Timer1Timer();
    // The count and the snapshot stay at their initial values, so the tick leaves before it
    // records anything, and not merely before the rebuild.
    EXPECT_EQ(form->FConnCount, 0);
    EXPECT_EQ(form->FConnSnapshot->Count(), 0);
    EXPECT_EQ(items().size(), 4u);
}

TEST_F(ConnectionList, TimerRebuildsOnlyWhenTheCountChanges) {
    create();
    form->mnuAutorefreshClick();
    // The selection serves as a witness: a rebuild clears it, so whether it is still there after a
    // tick tells if the list was rebuilt, even when the items would look the same.
    form->lbConns->SetSelected(1, true);
    // The first tick: the last count is still 0, so it rebuilds.
    form->Timer1Timer();
    EXPECT_EQ(form->FConnCount, 4);
    EXPECT_EQ(form->FLastConnCount, 4);
    EXPECT_TRUE(selected().empty());
    // One server gone and another come: the count is the same, no rebuild.
    detach("FS2");
    attach("FS9");
    form->lbConns->SetSelected(1, true);
    form->Timer1Timer();
    // The list is knowingly out of date here: FS2 is gone but still shown, and FS9 is connected
    // but missing. Comparing counts cannot see an exchange, 4 - 1 + 1 = 4.
    EXPECT_EQ(items(), (std::vector<std::string>{"FS1 *", "FS2", "FS3", "FS4"}));
    EXPECT_EQ(selected(), (std::vector<int>{1}));
    EXPECT_EQ(form->FConnSnapshot->Count(), 4);
    // The count changes: rebuilt.
    detach("FS3");
    form->Timer1Timer();
    // With 3 against the last 4 the whole list is read again, so this tick also catches up on the
    // earlier exchange of FS2 for FS9.
    EXPECT_EQ(items(), (std::vector<std::string>{"FS1 *", "FS4", "FS9"}));
    EXPECT_EQ(form->FLastConnCount, 3);
}

// Another process that keeps the network's lock (a writer that hangs) holds
// up no tick: the files are read without the lock, since every writer
// replaces them whole, so each tick sees what was written last and rebuilds
// the list when the count changed; what the rebuild's look-ups would write
// (licensing the connections it opens) waits for that holder once, for the
// lock's short wait, and then gives up on it at once.
TEST_F(ConnectionList, TicksGoOnWhileAnotherProcessHoldsTheLock) {
    // Unlicensed connections give the rebuild's look-ups something to write, and so a reason to
    // want the lock. With licensed ones the test could pass without touching that path.
    change([](nw::sim::Network& n) {
        for (auto& c : n.workstation.connections) c.licenseState = nw::NWCC_NOT_LICENSED;
        return true;
    });
    const std::string file = env.networkDir() + "/network.json";
    // Both states of the file are captured before the lock is taken, so that the rounds below need
    // only swap files and do not call the simulator's own writers.
    const std::string four = vtest::readFile(file);
    detach("FS3");
    const std::string three = vtest::readFile(file);
    // A writer replaces the file by renaming a whole new one over it.
    const auto install = [&file](const std::string& bytes) {
        QSaveFile out(QString::fromStdString(file));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes.data(), static_cast<qint64>(bytes.size()));
        ASSERT_TRUE(out.commit());
    };
    // detach left the file with three servers, so the one with four is put back before the window
    // is made.
    install(four);
    create();
    form->mnuAutorefreshClick();
    form->Timer1Timer();
    // The rounds rely on this starting count: the first file they install has three servers, which
    // must differ from it.
    ASSERT_EQ(form->FLastConnCount, 4);

    vtest::LockHolder holder(env.networkDir() + "/network.lock", 8000);
    ASSERT_TRUE(holder.holding());
    // Three and four alternate, so each of the six ticks finds a count other than the last one and
    // has to rebuild. A repeated file would make a tick that does nothing look like a success.
    for (int round = 0; round < 3; ++round) {
        for (const bool fewer : {true, false}) {
            SCOPED_TRACE(std::to_string(round) + (fewer ? ": three" : ": four"));
            install(fewer ? three : four);
            form->Timer1Timer();
            EXPECT_EQ(form->FLastConnCount, fewer ? 3 : 4);
            EXPECT_EQ(items().size(), fewer ? 3u : 4u);
        }
    }
    // This is the time check. If each rebuild waited for the lock afresh, the ticks would outlast
    // the holder and it would no longer be holding.
    EXPECT_TRUE(holder.holding()) << "the ticks waited until the holder let go, or took its lock";
}

TEST_F(ConnectionList, DelLogsOffTheSelectedServersExceptHomeServers) {
    create();
    form->FHomeServers->Add("FS3");
    for (int i : {indexOf("FS2"), indexOf("FS3"), indexOf("FS4")}) form->lbConns->SetSelected(i, true);
    key(Qt::Key_Delete);
    // FS1 stays because it was not selected, FS3 because it is a home server although it was
    // selected.
    EXPECT_EQ(connectedServers(), (std::vector<std::string>{"FS1", "FS3"}));
    EXPECT_EQ(items(), (std::vector<std::string>{"FS1 *", "FS3"}));
    EXPECT_TRUE(selected().empty());
    EXPECT_TRUE(dialogs.MessageBoxes().empty()); // no confirmation is asked
}

TEST_F(ConnectionList, ShiftDelAndThePopupDisconnectLogOffLikeDel) {
    create();
    form->lbConns->SetSelected(indexOf("FS2"), true);
    key(Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(connectedServers(), (std::vector<std::string>{"FS1", "FS3", "FS4"}));
    // The index is looked up again because the log-off rebuilt the list: without FS2, FS4 has
    // moved from 3 to 2.
    form->lbConns->SetSelected(indexOf("FS4"), true);
    form->mnuDiconnect->trigger();
    EXPECT_EQ(connectedServers(), (std::vector<std::string>{"FS1", "FS3"}));
}

// The item's text is "FS1 *", but the server is called FS1, so the marker must come off before the
// log-off. Afterwards no item carries a marker, as the primary role does not pass to another
// server.
TEST_F(ConnectionList, ThePrimaryIsLoggedOffUnderItsBareName) {
    create();
    form->lbConns->SetSelected(indexOf("FS1 *"), true);
    form->mnuDiconnect->trigger();
    EXPECT_EQ(connectedServers(), (std::vector<std::string>{"FS2", "FS3", "FS4"}));
    EXPECT_EQ(items(), (std::vector<std::string>{"FS2", "FS3", "FS4"}));
}

TEST_F(ConnectionList, AHomeServerNamedInAnotherCaseIsLoggedOff) {
    create();
    form->FHomeServers->Add("fs2");
    form->FHomeServers->Add("FS3 *"); // a display text is no server name
    form->SelectAll1->trigger();
    key(Qt::Key_Delete);
    EXPECT_TRUE(connectedServers().empty());
}

TEST_F(ConnectionList, ARefusedLogOffLeavesTheServerListedAndThePassGoesOn) {
    change([](nw::sim::Network& n) {
        // The fault names FS2, so the other three log-offs succeed. FS2 staying alone in the list
        // shows that one refusal does not end the pass, and no message reports it.
        n.client.faults.push_back({"NWDetachFromFileServer", "FS2", 0x8801, -1});
        return true;
    });
    create();
    form->SelectAll1->trigger();
    key(Qt::Key_Delete);
    EXPECT_EQ(connectedServers(), (std::vector<std::string>{"FS2"}));
    EXPECT_EQ(items(), (std::vector<std::string>{"FS2"}));
    EXPECT_TRUE(dialogs.MessageBoxes().empty());
}

// The mouse as the list box of the original system takes it: only the left
// button selects, and the list's popup menu works on the selection the user
// made with it.
class ListMouse : public ConnectionList {
protected:
    void SetUp() override {
        ConnectionList::SetUp();
        create();
        // The mouse is sent through windowHandle(), so the form must be on screen before a test
        // uses it.
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        // FS2 and FS3 selected, the caret on FS3.
        form->lbConns->SetSelected(indexOf("FS2"), true);
        form->lbConns->SetItemIndex(indexOf("FS3"));
        form->lbConns->SetSelected(indexOf("FS3"), true);
    }
    void TearDown() override {
        // A test that stops at a failed ASSERT can leave the menu open. An open popup takes the
        // application's input, so it is closed before the base class tidies up.
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        ConnectionList::TearDown();
    }
    // Through the window, as the platform delivers the mouse: a right press
    // there also brings the context-menu request.
    enum class Mouse { Click, DoubleClick };
    void mouse(Mouse action, Qt::MouseButton button, QPoint inList) {
        QWindow* window = form->windowHandle();
        // The point is given in the list's viewport but the event goes to the top-level window, so
        // it is converted by way of global coordinates.
        const QPoint at = window->mapFromGlobal(form->lbConns->viewport()->mapToGlobal(inList));
        if (action == Mouse::Click)
            QTest::mouseClick(window, button, Qt::NoModifier, at);
        else
            QTest::mouseDClick(window, button, Qt::NoModifier, at);
    }
    QPoint centreOf(const std::string& text) const {
        return form->lbConns->visualItemRect(form->lbConns->item(indexOf(text))).center();
    }
    std::vector<int> selectedAtStart() const { return {indexOf("FS2"), indexOf("FS3")}; }
};

TEST_F(ListMouse, ARightClickOnAnotherServerKeepsTheSelectionThatDisconnectLogsOff) {
    mouse(Mouse::Click, Qt::RightButton, centreOf("FS4"));
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_EQ(popup, form->mnuShiftConnState);
    // The menu opened over FS4, yet FS4 is not selected and the caret has not moved to it.
    // Disconnect therefore reaches FS2 and FS3, and FS1 and FS4 remain connected.
    EXPECT_EQ(selected(), selectedAtStart());
    EXPECT_EQ(form->FocusedIndex(), indexOf("FS3"));
    QTest::keyClick(popup, Qt::Key_D);
    EXPECT_EQ(connectedServers(), (std::vector<std::string>{"FS1", "FS4"}));
}

TEST_F(ListMouse, OnlyTheLeftButtonSelects) {
    for (const Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        SCOPED_TRACE(button == Qt::RightButton ? "right" : "middle");
        mouse(Mouse::Click, button, centreOf("FS1 *"));
        // The right click opens the popup menu, which would take the double click that follows, so
        // it is closed first.
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        mouse(Mouse::DoubleClick, button, centreOf("FS4"));
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        EXPECT_EQ(selected(), selectedAtStart());
        EXPECT_EQ(form->FocusedIndex(), indexOf("FS3"));
    }
    EXPECT_TRUE(dialogs.MessageBoxes().empty()) << "a double click of another button shows no report";
    // A left click at the end shows that the list still answers to the mouse, so the unchanged
    // selection above is not that of a list that gets no events. It replaces both selected items
    // with FS4.
    mouse(Mouse::Click, Qt::LeftButton, centreOf("FS4"));
    EXPECT_EQ(selected(), (std::vector<int>{indexOf("FS4")}));
}

TEST_F(ListMouse, BelowTheItemsAClickChangesNothingAndADoubleClickReportsTheItemThatHasTheFocus) {
    const QRect last = form->lbConns->visualItemRect(form->lbConns->item(form->ItemCount() - 1));
    const QPoint below(last.center().x(), last.bottom() + last.height());
    // The point must lie inside the viewport and on no item. If the window were too small for
    // that, the clicks would miss the list and the checks below would prove nothing.
    ASSERT_LT(below.y(), form->lbConns->viewport()->height());
    ASSERT_EQ(form->lbConns->itemAt(below), nullptr);

    mouse(Mouse::Click, Qt::LeftButton, below);
    EXPECT_EQ(selected(), selectedAtStart());
    EXPECT_TRUE(dialogs.MessageBoxes().empty());

    mouse(Mouse::DoubleClick, Qt::LeftButton, below);
    ASSERT_EQ(dialogs.MessageBoxes().size(), 1u);
    // rfind with position 0 can match only at the start, so this asks whether the report begins
    // with FS3, the item with the caret, though the mouse was on no item.
    EXPECT_EQ(dialogs.MessageBoxes()[0].text.rfind("Server       : FS3\n\r", 0), 0u) << dialogs.MessageBoxes()[0].text;
    EXPECT_EQ(selected(), selectedAtStart());
    EXPECT_EQ(form->FocusedIndex(), indexOf("FS3"));
}

// Enter, and the keypad's Enter, on the item that has the focus show its
// report as a double click does, and go no further: no shortcut of the
// window and nothing behind the list gets the key.
class ListEnter : public ListMouse, public ::testing::WithParamInterface<Qt::Key> {
protected:
    void SetUp() override {
        ListMouse::SetUp();
        // What would take an Enter that the list let by.
        auto* shortcut = new QShortcut(QKeySequence(GetParam()), form.get());
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, [this] { ++shortcutsFired; });
        form->installEventFilter(&reachedWindow);
    }
    void enter() {
        const Qt::KeyboardModifiers mods = GetParam() == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        QTest::keyClick(form->lbConns, GetParam(), mods);
    }
    struct KeysReaching : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::KeyPress) ++count;
            return false;
        }
    } reachedWindow;
    int shortcutsFired = 0;
};

TEST_P(ListEnter, ShowsTheReportOfTheItemThatHasTheFocusAndNothingElse) {
    enter();
    ASSERT_EQ(dialogs.MessageBoxes().size(), 1u);
    EXPECT_EQ(dialogs.MessageBoxes()[0].caption, "Information");
    EXPECT_EQ(dialogs.MessageBoxes()[0].text.rfind("Server       : FS3\n\r", 0), 0u) << dialogs.MessageBoxes()[0].text;
    EXPECT_EQ(selected(), selectedAtStart());
    EXPECT_EQ(shortcutsFired, 0);
    EXPECT_EQ(reachedWindow.count, 0);

    // With the list empty it does what a double click does there: nothing.
    form->lbConns->Clear();
    enter();
    EXPECT_EQ(dialogs.MessageBoxes().size(), 1u);
    EXPECT_EQ(shortcutsFired, 0);
    EXPECT_EQ(reachedWindow.count, 0);
}

TEST_P(ListEnter, OnTheMarkedPrimaryShowsItsReportUnderItsBareName) {
    form->lbConns->SetItemIndex(indexOf("FS1 *"));
    enter();
    ASSERT_EQ(dialogs.MessageBoxes().size(), 1u);
    EXPECT_EQ(dialogs.MessageBoxes()[0].text.rfind("Server       : FS1\n\r", 0), 0u) << dialogs.MessageBoxes()[0].text;
}

INSTANTIATE_TEST_SUITE_P(, ListEnter, ::testing::Values(Qt::Key_Return, Qt::Key_Enter),
                         [](const auto& info) { return std::string(info.param == Qt::Key_Return ? "Return" : "KeypadEnter"); });

// A double click whose handler opens a modal box (the report) never sees its
// release: the box takes it. The next click is a click all the same.
TEST_F(ListMouse, TheFirstClickAfterADoubleClickWhoseReleaseWentElsewhereShowsTheUser) {
    const QPoint at = centreOf("FS2");
    // The event is built by hand because QTest::mouseDClick would also send the release, and its
    // absence is what this test is about.
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, at, form->lbConns->viewport()->mapToGlobal(at),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form->lbConns->viewport(), &doubleClick);
    ASSERT_EQ(dialogs.MessageBoxes().size(), 1u);
    // A text that no look-up yields, so that the user's name below can come only from the click
    // being handled as a click.
    form->sbStatusPanel0->setText("old");
    mouse(Mouse::Click, Qt::LeftButton, centreOf("FS4"));
    EXPECT_EQ(selected(), (std::vector<int>{indexOf("FS4")}));
    EXPECT_EQ(form->StatusText(), "CN=admin.O=TEST");
}

TEST_F(ConnectionList, SelectionCommandsAndEscape) {
    create();
    // The text is planted so that a selection command or Escape that clears the panel or looks up
    // a user would show.
    form->sbStatusPanel0->setText("JDOE");
    form->lbConns->SetSelected(0, true);
    form->InvertSelection1->trigger();
    EXPECT_EQ(selected(), (std::vector<int>{1, 2, 3}));
    form->SelectAll1->trigger();
    EXPECT_EQ(selected(), (std::vector<int>{0, 1, 2, 3}));
    // All four are selected already, so this shows that Ctrl+A leaves them selected and does not
    // toggle them.
    QTest::keyClick(form->lbConns, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selected().size(), 4u);
    key(Qt::Key_Escape);
    EXPECT_TRUE(selected().empty());
    EXPECT_EQ(form->StatusText(), "JDOE"); // the panel is not touched
}

TEST_F(ConnectionList, AClickShowsCheckingThenTheUser) {
    change([](nw::sim::Network& n) {
        n.workstation.connections[1].user = "JSMITH";
        return true;
    });
    create();
    std::string duringLookup;
    // The zero timer fires once events are processed. That it reads the interim text shows the
    // click lets them run after setting "Checking User Id" and before the user's name replaces it;
    // without that the user would not see the text painted.
    QTimer::singleShot(0, [&] { duringLookup = form->StatusText(); });
    click(indexOf("FS2"));
    EXPECT_EQ(duringLookup, "Checking User Id");
    EXPECT_EQ(form->StatusText(), "JSMITH");
    click(indexOf("FS1 *"));
    EXPECT_EQ(form->StatusText(), "CN=admin.O=TEST");
}

TEST_F(ConnectionList, AClickOnAServerWhoseUserCannotBeReadShowsAnEmptyPanel) {
    change([](nw::sim::Network& n) {
        n.client.faults.push_back({"NWGetConnectionInformation", "FS3", 0x89FC, -1});
        return true;
    });
    create();
    // The old text makes the empty panel a result of the click: neither it nor the interim
    // "Checking User Id" may remain when the look-up fails.
    form->sbStatusPanel0->setText("old");
    click(indexOf("FS3"));
    EXPECT_EQ(form->StatusText(), "");
}

} // namespace
