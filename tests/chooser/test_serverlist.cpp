// The server chooser, offscreen: its form, the filling of both lists, the four
// move buttons, the ways a showing ends, the help topics, and a network that
// offers nothing. The user is played with real input on the real widgets
// while the dialog runs modally.

#include "chooser/ServerListDialog.h"
#include "platform/netware/nwsim.h"
#include "platform/nwlib/NWLib.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/ScriptedDialogs.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/StringList.h"
#include "platform/win/WinHelp.h"
#include "support/TempEnv.h"
#include "winhelp/HelpPrinters.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace sim = nw::sim;

using Strings = std::vector<std::string>;
using Rows = std::vector<int>;

// The text reaches the dialog through SelectServers and comes back as its window title and
// Caption(). It also decides the help topic: HelpTopicFollowsTheCaption expects 25 for this one.
const std::string kHome = "Select \"Home\" Servers";
// The one caption in these tests that leads to help topic 13, and only when it matches to the
// letter. A trailing blank or a different case gives 25.
const std::string kExecute = "Select Servers to Execute on";

// One list row as the tests compare it. Equality covers the name and the value, so a row that
// arrives under the right name with another row's value still fails.
struct Entry {
    std::string name;
    std::int32_t value = 0;
    bool operator==(const Entry&) const = default;
};
using Entries = std::vector<Entry>;

// Lets gtest print rows in a failure message. The value comes out in decimal, so FS3 with ID 0x102
// reads as {FS3,258}.
std::ostream& operator<<(std::ostream& out, const Entry& e) { return out << '{' << e.name << ',' << e.value << '}'; }

// Rows are taken from top to bottom, and the vectors are compared in order. A comparison therefore
// checks the sorting of SrcList and the order of choice in DstList as well as the contents.
Entries ItemsOf(const vcl::TListBox* list) {
    Entries out;
    for (int i = 0; i < list->Count(); ++i) out.push_back({list->Text(i), list->Value(i)});
    return out;
}
// The same for the caller's list, whose number sits in Objects(i). Both overloads give Entries, so
// what the dialog showed and what it stored can be held against the same expected rows.
Entries ItemsOf(const vcl::TStringList& list) {
    Entries out;
    for (int i = 0; i < list.Count(); ++i) out.push_back({list.Strings(i), list.Objects(i)});
    return out;
}
Strings NamesOf(const vcl::TListBox* list) {
    Strings out;
    for (int i = 0; i < list->Count(); ++i) out.push_back(list->Text(i));
    return out;
}
// The rows come out in ascending order, whatever order they were clicked in. Expected rows must be
// written ascending too.
Rows SelectedRows(const vcl::TListBox* list) {
    Rows out;
    for (int i = 0; i < list->Count(); ++i)
        if (list->Selected(i)) out.push_back(i);
    return out;
}
vcl::TStringList ListOf(const Entries& entries) {
    vcl::TStringList list;
    for (const Entry& e : entries) list.Add(e.name, e.value);
    return list;
}
// A bindery of the given names, each with an ID of its own (0x100, 0x101, ...).
std::vector<sim::KnownServer> BinderyOf(const Strings& names) {
    // IDs follow the position in `names`: in {"FS1", "FS2", "FS3"} the server FS3 gets 0x102.
    // Tests that check values count on this, so inserting a name shifts the IDs behind it.
    std::vector<sim::KnownServer> out;
    nw::nuint32 id = 0x100;
    for (const auto& n : names) out.push_back({n, id++});
    return out;
}

// ---- real input -------------------------------------------------------------------

void ClickRow(vcl::TListBox* list, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // A failed ASSERT leaves this helper only, not the test that called it: the click is skipped
    // and the test goes on with the failure recorded.
    ASSERT_LT(row, list->Count());
    const QRect at = list->visualItemRect(list->item(row));
    ASSERT_FALSE(at.isEmpty());
    // visualItemRect gives viewport coordinates, so the click has to go to the viewport and not to
    // the list widget, whose frame would shift the point.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, at.center());
}
// A plain click on the first row, Ctrl+click on the others.
void SelectRows(vcl::TListBox* list, const Rows& rows) {
    // The plain click drops whatever was selected before, and each Ctrl+click then adds a row.
    // With no rows nothing is clicked, and the selection stays as it is.
    for (std::size_t i = 0; i < rows.size(); ++i)
        ClickRow(list, rows[i], i == 0 ? Qt::NoModifier : Qt::ControlModifier);
}
// A real press and release in the middle of the button, not a call of click(). The press goes
// through Qt's focus handling, so a button that accepted focus by mouse would take it from the
// list and the focus checks would notice.
void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
// A key typed where the keyboard focus is.
void Type(int key) {
    // There is a focus widget only while a window of the program is active, which is why Show
    // waits for activation before the test acts. A key that the widget ignores travels on to the
    // dialog, as Enter in a list does on its way to the default button.
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, static_cast<Qt::Key>(key));
}

// The enabled states of the four move buttons, taken together so that one comparison checks them
// all and a failure prints them all.
struct Buttons {
    bool include, incAll, exclude, excAll;
    bool operator==(const Buttons&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Buttons& b) {
    return out << "> " << b.include << " >> " << b.incAll << " < " << b.exclude << " << " << b.excAll;
}
Buttons ButtonsOf(const TfrmServerList& dlg) {
    return {dlg.IncludeBtn->isEnabled(), dlg.IncAllBtn->isEnabled(), dlg.ExcludeBtn->isEnabled(),
            dlg.ExAllBtn->isEnabled()};
}
// What SetButtons must give for the lists as they stand.
Buttons ButtonsFor(const TfrmServerList& dlg) {
    // Each pair of buttons depends only on whether the list it takes from has rows. With two
    // servers offered and none chosen this gives true, true, false, false.
    const bool offered = dlg.SrcList->Count() > 0, chosen = dlg.DstList->Count() > 0;
    return {offered, offered, chosen, chosen};
}

// ---- the fixture --------------------------------------------------------------------

class ChooserTest : public ::testing::Test {
protected:
    vtest::TempEnv env;
    vcl::ScriptedDialogs dialogs;
    // Declared before the form, so that the form is destroyed first even when TearDown has not
    // reset the two.
    std::unique_ptr<nwlib::TNWBase> base;
    std::unique_ptr<TfrmServerList> form;
    // Counts the showings that really reached the screen. The expectations inside a Show callback
    // prove nothing if the callback never ran, and this number tells.
    int showings = 0;

    void SetUp() override {
        // The backend is registered by address and lives in this fixture, so TearDown has to take
        // it out again before the fixture is destroyed.
        vcl::SetDialogBackend(&dialogs);
        // Help requests are only recorded: no viewer window in these tests.
        win::SetHelpViewer(nullptr);
        // The record of help calls outlives a single test. Without clearing it, calls made by an
        // earlier test would be counted in this one.
        win::ClearRecordedHelpCalls();
        vcl::Application->SetHelpFile("vextrell.hlp");
    }
    void TearDown() override {
        // The dialog goes before the NetWare component, the reverse of the order in Start, and the
        // client is reset only when both are gone.
        form.reset();
        base.reset();
        sim::ResetClient();
        // Nothing in the chooser shows a message or lets an exception out.
        EXPECT_TRUE(dialogs.Order().empty());
        EXPECT_TRUE(dialogs.Unexpected().empty());
        vcl::SetDialogBackend(nullptr);
    }

    std::string dir() const { return env.networkDir(); }

    // Two servers, the workstation connected to the first (primary) unless
    // `connections` says otherwise; the primary server's bindery holds `bindery`.
    void Network(const std::vector<sim::KnownServer>& bindery, int connections = 1) {
        // The network is first written whole and then changed in place. A failed ASSERT returns
        // from here only, so the calling test continues.
        std::string error;
        ASSERT_TRUE(sim::WriteNetwork(dir(), sim::MakeNetwork(2, connections), &error)) << error;
        ASSERT_TRUE(sim::ModifyNetwork(
            dir(),
            [&](sim::Network& net) {
                // The names in the bindery are independent of the two servers that exist. A test
                // may offer ALPHA or DELTA, which are listed in FS1's bindery without being
                // servers of the network.
                net.FindServer("FS1")->bindery = bindery;
                return true;
            },
            &error))
            << error;
    }
    // The program as it starts: the NetWare component, then the dialog.
    void Start() {
        // Each test writes its network before calling this, so the client starts from a clean
        // state with the network files already in place.
        sim::ResetClient();
        base = std::make_unique<nwlib::TNWBase>();
        form = std::make_unique<TfrmServerList>();
    }

    // One showing; `user` acts on the dialog while it is on screen and ends it.
    vcl::TStringList* Show(vcl::TStringList& list, const std::string& caption,
                           const std::function<void(TfrmServerList&)>& user) {
        // `user` is captured by value because the form keeps the hook after Show has returned,
        // when the caller's function object may be gone. What `user` itself captured by reference
        // is touched only while the showing runs.
        form->ShowModalHook = [this, user](TfrmServerList& dlg) {
            ++showings;
            EXPECT_TRUE(dlg.isVisible());
            EXPECT_EQ(QApplication::activeModalWidget(), &dlg);
            // EXPECT and not ASSERT: even if activation fails, `user` still runs and gets its
            // chance to end the dialog.
            EXPECT_TRUE(QTest::qWaitForWindowActive(&dlg));
            user(dlg);
        };
        // Blocks until the dialog has closed. The checks after a Show call therefore see the final
        // state of the list and of `Accepted`.
        return form->SelectServers(&list, caption);
    }
};

// ---- the form ------------------------------------------------------------------------

TEST_F(ChooserTest, FormAsDesigned) {
    Network(BinderyOf({"FS1", "FS2"}));
    Start();
    TfrmServerList& f = *form;

    EXPECT_EQ(f.size(), QSize(345, 255));
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog, so the fixed
    // positions below hold on screen too.
    EXPECT_EQ(f.minimumSize(), f.maximumSize());
    const Qt::WindowFlags flags = f.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowStaysOnTopHint); // the showing sets it

    // What the form must give for one control. A null `text` marks the two lists, which have no
    // caption to compare.
    struct Control {
        QWidget* widget;
        const char* name;
        QRect place;
        const char* text;
    };
    const Control controls[] = {
        {f.SrcLabel, "SrcLabel", {8, 8, 145, 16}, "Source List:"},
        {f.DstLabel, "DstLabel", {192, 8, 145, 16}, "Destination List:"},
        {f.SrcList, "SrcList", {8, 24, 144, 185}, nullptr},
        {f.DstList, "DstList", {192, 24, 144, 185}, nullptr},
        {f.IncludeBtn, "IncludeBtn", {160, 32, 24, 24}, ">"},
        {f.IncAllBtn, "IncAllBtn", {160, 64, 24, 24}, ">>"},
        {f.ExcludeBtn, "ExcludeBtn", {160, 96, 24, 24}, "<"},
        {f.ExAllBtn, "ExAllBtn", {160, 128, 24, 24}, "<<"},
        {f.OKBtn, "OKBtn", {101, 220, 75, 25}, "OK"},
        {f.CancelBtn, "CancelBtn", {181, 220, 75, 25}, "Cancel"},
        {f.HelpBtn, "HelpBtn", {261, 220, 75, 25}, "Help"},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.widget, nullptr);
        EXPECT_EQ(c.widget->objectName().toStdString(), c.name);
        EXPECT_EQ(c.widget->parentWidget(), &f);
        EXPECT_EQ(c.widget->geometry(), c.place);
        if (!c.text) continue;
        // QLabel and QAbstractButton each have their own text() without a common base for it,
        // hence the two casts. A control added to the table with a text must be one or the other,
        // since the second cast is used without a null check.
        if (auto* label = qobject_cast<QLabel*>(c.widget))
            EXPECT_EQ(label->text().toStdString(), c.text);
        else
            EXPECT_EQ(qobject_cast<QAbstractButton*>(c.widget)->text().toStdString(), c.text);
    }
    // The casts give the braced list a single element type. Without them the compiler could not
    // deduce one from pointers to different classes.
    for (QWidget* w : {static_cast<QWidget*>(f.SrcList), static_cast<QWidget*>(f.DstList),
                       static_cast<QWidget*>(f.IncludeBtn), static_cast<QWidget*>(f.IncAllBtn),
                       static_cast<QWidget*>(f.ExcludeBtn), static_cast<QWidget*>(f.ExAllBtn),
                       static_cast<QWidget*>(f.OKBtn), static_cast<QWidget*>(f.CancelBtn),
                       static_cast<QWidget*>(f.HelpBtn)})
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();

    // Only the source sorts itself. The destination keeps the order in which servers were chosen,
    // and that order is what OK stores in the caller's list.
    EXPECT_TRUE(f.SrcList->Sorted());
    EXPECT_FALSE(f.DstList->Sorted());
    EXPECT_EQ(f.SrcList->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(f.DstList->selectionMode(), QAbstractItemView::ExtendedSelection);
    for (QToolButton* b : {f.IncludeBtn, f.IncAllBtn, f.ExcludeBtn, f.ExAllBtn})
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << b->objectName().toStdString();
    // The state before any showing; from then on the buttons are set from the contents of the
    // lists.
    EXPECT_EQ(ButtonsOf(f), (Buttons{true, true, false, false}));
    EXPECT_TRUE(f.OKBtn->isDefault());
    EXPECT_FALSE(f.CancelBtn->isDefault());
    EXPECT_FALSE(f.HelpBtn->isDefault());
    EXPECT_FALSE(f.Accepted);

    // On screen: centred, topmost, modal, the focus in the source list, and
    // Tab walks the lists and the push buttons only.
    vcl::TStringList list;
    Show(list, kHome, [](TfrmServerList& dlg) {
        const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
        // One pixel of difference, both axes added together, is allowed because the centre of a
        // rectangle is rounded to whole pixels.
        EXPECT_LE((dlg.frameGeometry().center() - centre).manhattanLength(), 1);
        EXPECT_EQ(dlg.size(), QSize(345, 255));
        EXPECT_TRUE(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(dlg.windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_TRUE(dlg.isModal());
        EXPECT_EQ(dlg.windowTitle().toStdString(), kHome);
        EXPECT_EQ(QApplication::focusWidget(), dlg.SrcList);
        // Starts with the destination because the focus is already in the source list. The last
        // entry is the source again, which shows that Tab wraps round and that none of the speed
        // buttons is a stop.
        const QWidget* order[] = {dlg.DstList, dlg.OKBtn, dlg.CancelBtn, dlg.HelpBtn, dlg.SrcList};
        for (const QWidget* next : order) {
            Type(Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
        }
        // A speed button does not take the focus from the list it serves.
        ClickRow(dlg.SrcList, 0);
        Click(dlg.IncludeBtn);
        EXPECT_EQ(QApplication::focusWidget(), dlg.SrcList);
        Click(dlg.CancelBtn);
    });
    // Confirms that the callback above ran, and with it all the on-screen checks.
    EXPECT_EQ(showings, 1);
    EXPECT_EQ(form->Caption(), kHome);
}

// ---- filling the lists -------------------------------------------------------------

struct FillCase {
    const char* name;
    std::vector<sim::KnownServer> bindery;
    // The values differ on purpose from those in the bindery. A BRAVO with 0 on the right is the
    // caller's entry, while a BRAVO with 2 would come from the scan.
    Entries handedIn;
    Entries source;      // as SrcList shows it
    Entries destination; // as DstList shows it
};

// The cases pin down how handed-in names are taken out of the source: by exact, case-sensitive
// name and one for one. With BRAVO 2 and BRAVO 4 in the bindery, one handed-in BRAVO removes the
// first and leaves {BRAVO,4}; two remove both. A name without a match removes nothing but still
// shows on the right.
TEST_F(ChooserTest, ListsAsTheShowingBegins) {
    const std::vector<sim::KnownServer> abc{{"CHARLIE", 3}, {"ALPHA", 1}, {"BRAVO", 2}};
    const FillCase cases[] = {
        {"nothing chosen: every server, sorted", abc, {}, {{"ALPHA", 1}, {"BRAVO", 2}, {"CHARLIE", 3}}, {}},
        {"a chosen server leaves the source", abc, {{"BRAVO", 0}}, {{"ALPHA", 1}, {"CHARLIE", 3}}, {{"BRAVO", 0}}},
        {"chosen order kept on the right",
         abc,
         {{"CHARLIE", 9}, {"ALPHA", 8}},
         {{"BRAVO", 2}},
         {{"CHARLIE", 9}, {"ALPHA", 8}}},
        {"a name the scan does not return",
         abc,
         {{"GONE", 0}},
         {{"ALPHA", 1}, {"BRAVO", 2}, {"CHARLIE", 3}},
         {{"GONE", 0}}},
        {"a name differing in case only shows on both sides",
         abc,
         {{"bravo", 0}},
         {{"ALPHA", 1}, {"BRAVO", 2}, {"CHARLIE", 3}},
         {{"bravo", 0}}},
        {"a doubled name shows twice and removes the one",
         abc,
         {{"BRAVO", 0}, {"BRAVO", 0}},
         {{"ALPHA", 1}, {"CHARLIE", 3}},
         {{"BRAVO", 0}, {"BRAVO", 0}}},
        {"one name removes one of two equal servers",
         {{"BRAVO", 2}, {"ALPHA", 1}, {"BRAVO", 4}},
         {{"BRAVO", 0}},
         {{"ALPHA", 1}, {"BRAVO", 4}},
         {{"BRAVO", 0}}},
        {"two names remove both",
         {{"BRAVO", 2}, {"ALPHA", 1}, {"BRAVO", 4}},
         {{"BRAVO", 0}, {"BRAVO", 0}},
         {{"ALPHA", 1}},
         {{"BRAVO", 0}, {"BRAVO", 0}}},
        {"sorted without regard to case",
         {{"delta", 4}, {"Charlie", 3}, {"ALPHA", 1}, {"bravo", 2}},
         {},
         {{"ALPHA", 1}, {"bravo", 2}, {"Charlie", 3}, {"delta", 4}},
         {}},
        {"every server chosen already",
         abc,
         {{"ALPHA", 0}, {"BRAVO", 0}, {"CHARLIE", 0}},
         {},
         {{"ALPHA", 0}, {"BRAVO", 0}, {"CHARLIE", 0}}},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        Network(c.bindery);
        Start();
        vcl::TStringList list = ListOf(c.handedIn);
        Buttons shown{};
        vcl::TStringList* back = Show(list, kHome, [&](TfrmServerList& dlg) {
            EXPECT_EQ(ItemsOf(dlg.SrcList), c.source);
            EXPECT_EQ(ItemsOf(dlg.DstList), c.destination);
            EXPECT_TRUE(SelectedRows(dlg.SrcList).empty());
            EXPECT_TRUE(SelectedRows(dlg.DstList).empty());
            shown = ButtonsOf(dlg);
            Click(dlg.CancelBtn);
        });
        // SelectServers returns the very list it was given, not a new one, even when the showing
        // is cancelled.
        EXPECT_EQ(back, &list);
        EXPECT_EQ(ItemsOf(list), c.handedIn);
        EXPECT_EQ(shown, (Buttons{!c.source.empty(), !c.source.empty(), !c.destination.empty(),
                                  !c.destination.empty()}));
        // Both lists keep their items once the dialog has closed.
        EXPECT_EQ(ItemsOf(form->SrcList), c.source);
        EXPECT_EQ(ItemsOf(form->DstList), c.destination);
        // Every pass builds its own component and dialog. The old dialog goes first, then the
        // component, before the next network is written.
        form.reset();
        base.reset();
    }
}

// Each showing starts from the network and the list handed in, whatever the
// lists held before.
TEST_F(ChooserTest, EachShowingStartsAfresh) {
    Network(BinderyOf({"FS1", "FS2", "FS3"}));
    Start();
    vcl::TStringList list = ListOf({{"FS2", 0}});
    Show(list, kHome, [](TfrmServerList& dlg) {
        ClickRow(dlg.SrcList, 1); // FS3
        Click(dlg.IncludeBtn);
        Click(dlg.OKBtn);
    });
    // The moved server brings its bindery ID along and goes behind the entry that was handed in.
    EXPECT_EQ(ItemsOf(list), (Entries{{"FS2", 0}, {"FS3", 0x102}}));
    // The caller has not emptied DstList; the next showing does not double it.
    ASSERT_EQ(form->DstList->Count(), 2);
    std::string error;
    // The network changes while the component and the dialog stay alive. The second showing can
    // list FS4 only if it scans again, since Start is not called in between.
    ASSERT_TRUE(sim::ModifyNetwork(
        dir(),
        [](sim::Network& net) {
            net.FindServer("FS1")->bindery.push_back({"FS4", 0x200});
            return true;
        },
        &error))
        << error;
    Show(list, kExecute, [](TfrmServerList& dlg) {
        // FS2 and FS3 are in the list handed in, so of the four servers in the bindery only FS1
        // and FS4 remain on offer.
        EXPECT_EQ(ItemsOf(dlg.SrcList), (Entries{{"FS1", 0x100}, {"FS4", 0x200}}));
        EXPECT_EQ(ItemsOf(dlg.DstList), (Entries{{"FS2", 0}, {"FS3", 0x102}}));
        EXPECT_EQ(dlg.windowTitle().toStdString(), kExecute);
        Click(dlg.CancelBtn);
    });
    EXPECT_EQ(showings, 2);
}

// ---- ">" and "<" -----------------------------------------------------------------------

struct MoveCase {
    const char* name;
    Strings bindery;
    Strings handedIn;
    bool exclude; // "<" from the destination, else ">" from the source
    Rows select;  // rows picked in the list that gives
    Strings source, destination;
    int selectedAfter; // the one row selected in the giving list afterwards; -1: none
};

// Selected rows move from the bottom up: rows 1 and 3 of A B C D arrive as D, B. The giving list
// then selects the index of the first row moved, limited to its last row. Moving rows 2 and 3
// leaves two rows, so index 2 becomes 1. With nothing selected, row 0 gets selected, and an
// emptied list has no selection. Rows moved back land where the sorted source puts them.
TEST_F(ChooserTest, MovingTheSelection) {
    const Strings abcd{"A", "B", "C", "D"};
    const MoveCase cases[] = {
        {"B and D go to the end, the last first", abcd, {}, false, {1, 3}, {"A", "C"}, {"D", "B"}, 1},
        {"after what is chosen already", abcd, {"X"}, false, {0, 2}, {"B", "D"}, {"X", "C", "A"}, 0},
        {"the selection stays at the first index", abcd, {}, false, {1}, {"A", "C", "D"}, {"B"}, 1},
        {"past the end it lands on the last", abcd, {}, false, {3}, {"A", "B", "C"}, {"D"}, 2},
        {"past the end after several", abcd, {}, false, {2, 3}, {"A", "B"}, {"D", "C"}, 1},
        {"an emptied source has no selection", {"A", "B"}, {}, false, {0, 1}, {}, {"B", "A"}, -1},
        {"nothing selected moves nothing, selects the first", abcd, {}, false, {}, abcd, {}, 0},
        {"an unknown name moved back sorts in", {"ALPHA", "GAMMA"}, {"beta"}, true, {0},
         {"ALPHA", "beta", "GAMMA"}, {}, -1},
        {"back from the middle of the chosen", {"A"}, {"D", "B", "C"}, true, {1}, {"A", "B"}, {"D", "C"}, 1},
        {"back, the last of the chosen", {"A"}, {"D", "B", "C"}, true, {2}, {"A", "C"}, {"D", "B"}, 1},
        {"back, two of them, the last first", {}, {"D", "B", "C"}, true, {0, 2}, {"C", "D"}, {"B"}, 0},
        {"nothing selected on the right selects its first", {"A"}, {"D", "B"}, true, {}, {"A"}, {"D", "B"}, 0},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        Network(BinderyOf(c.bindery));
        Start();
        vcl::TStringList list;
        for (const auto& n : c.handedIn) list.Add(n);
        Show(list, kHome, [&](TfrmServerList& dlg) {
            vcl::TListBox* giving = c.exclude ? dlg.DstList : dlg.SrcList;
            SelectRows(giving, c.select);
            // Makes sure that the clicks produced the intended selection before the move is
            // judged. It also requires the rows of a case to be written in ascending order.
            ASSERT_EQ(SelectedRows(giving), c.select);
            Click(c.exclude ? dlg.ExcludeBtn : dlg.IncludeBtn);
            EXPECT_EQ(NamesOf(dlg.SrcList), c.source);
            EXPECT_EQ(NamesOf(dlg.DstList), c.destination);
            EXPECT_EQ(SelectedRows(giving), c.selectedAfter < 0 ? Rows{} : Rows{c.selectedAfter});
            if (c.selectedAfter >= 0) {
                // The current row must agree with the selected one, because arrow keys and
                // Shift+click start from it.
                EXPECT_EQ(giving->currentRow(), c.selectedAfter);
            }
            EXPECT_TRUE(SelectedRows(c.exclude ? dlg.SrcList : dlg.DstList).empty());
            EXPECT_EQ(QApplication::focusWidget(), giving);
            // The expected states come from the row counts after the move, so a case that empties
            // a list also checks that its buttons go grey.
            EXPECT_EQ(ButtonsOf(dlg), ButtonsFor(dlg));
            Click(dlg.OKBtn);
        });
        EXPECT_TRUE(form->Accepted);
        Strings stored;
        for (int i = 0; i < list.Count(); ++i) stored.push_back(list.Strings(i));
        // OK stores the destination in its shown order, the last-first order of a move included.
        EXPECT_EQ(stored, c.destination);
        form.reset();
        base.reset();
    }
}

// The selection left by ">" is where the next Shift+click starts from.
TEST_F(ChooserTest, SelectionAfterAMoveIsTheCaret) {
    Network(BinderyOf({"A", "B", "C", "D", "E"}));
    Start();
    vcl::TStringList list;
    Show(list, kHome, [](TfrmServerList& dlg) {
        ClickRow(dlg.SrcList, 0);
        Click(dlg.IncludeBtn); // A goes; B selected at row 0
        // The source is now B C D E with B as the anchor, so Shift+click on row 2 selects B, C and
        // D. The next move takes them from the bottom, which puts D, C, B behind A.
        ClickRow(dlg.SrcList, 2, Qt::ShiftModifier);
        EXPECT_EQ(SelectedRows(dlg.SrcList), (Rows{0, 1, 2}));
        Click(dlg.IncludeBtn);
        EXPECT_EQ(NamesOf(dlg.DstList), (Strings{"A", "D", "C", "B"}));
        EXPECT_EQ(NamesOf(dlg.SrcList), (Strings{"E"}));
        Click(dlg.CancelBtn);
    });
}

// ---- ">>" and "<<", and the values ----------------------------------------------------

TEST_F(ChooserTest, AllAtOnceKeepsOrderAndValues) {
    // The bindery holds unsigned IDs and the lists signed numbers. An ID with the top bit set must
    // come through with the same 32 bits, here as -2147483647.
    const auto high = static_cast<std::int32_t>(0x80000001u);
    Network({{"CHARLIE", 0x80000001u}, {"ALPHA", 0x11}, {"BRAVO", 0x12}, {"DELTA", 0x14}});
    Start();
    vcl::TStringList list = ListOf({{"ZULU", 7}, {"BRAVO", -16}});
    Show(list, kExecute, [&](TfrmServerList& dlg) {
        EXPECT_EQ(ItemsOf(dlg.SrcList), (Entries{{"ALPHA", 0x11}, {"CHARLIE", high}, {"DELTA", 0x14}}));
        Click(dlg.IncAllBtn);
        // ">>" appends in the order shown, not last first as ">" does. BRAVO keeps the caller's
        // -16, although the bindery gives it 0x12.
        EXPECT_EQ(ItemsOf(dlg.DstList),
                  (Entries{{"ZULU", 7}, {"BRAVO", -16}, {"ALPHA", 0x11}, {"CHARLIE", high}, {"DELTA", 0x14}}));
        EXPECT_EQ(dlg.SrcList->Count(), 0);
        EXPECT_EQ(SelectedRows(dlg.DstList), Rows{});
        EXPECT_EQ(ButtonsOf(dlg), (Buttons{false, false, true, true}));
        EXPECT_EQ(QApplication::focusWidget(), dlg.SrcList);

        // "<" then "<<": everything sorts into the source with its value.
        ClickRow(dlg.DstList, 1); // BRAVO -16
        Click(dlg.ExcludeBtn);
        // The value travels with the row. It is not looked up in the bindery again, or BRAVO would
        // come back with 0x12.
        EXPECT_EQ(ItemsOf(dlg.SrcList), (Entries{{"BRAVO", -16}}));
        EXPECT_EQ(SelectedRows(dlg.DstList), Rows{1}); // ALPHA moved up into row 1
        Click(dlg.ExAllBtn);
        EXPECT_EQ(ItemsOf(dlg.SrcList), (Entries{{"ALPHA", 0x11},
                                                 {"BRAVO", -16},
                                                 {"CHARLIE", high},
                                                 {"DELTA", 0x14},
                                                 {"ZULU", 7}}));
        EXPECT_EQ(dlg.DstList->Count(), 0);
        EXPECT_EQ(SelectedRows(dlg.SrcList), Rows{});
        EXPECT_EQ(ButtonsOf(dlg), (Buttons{true, true, false, false}));
        // The focus moved here with the click on BRAVO's row, and neither "<" nor "<<" takes it
        // away, even though the list is now empty.
        EXPECT_EQ(QApplication::focusWidget(), dlg.DstList);

        // Back again, one by one from the bottom, then the rest at once.
        ClickRow(dlg.SrcList, 4); // ZULU
        ClickRow(dlg.SrcList, 0, Qt::ControlModifier);
        Click(dlg.IncludeBtn);
        Click(dlg.IncAllBtn);
        Click(dlg.OKBtn);
    });
    EXPECT_TRUE(form->Accepted);
    // ">" took rows 4 and 0 from the bottom, so ZULU comes before ALPHA. ">>" then appended the
    // remaining three in sorted order.
    EXPECT_EQ(ItemsOf(list), (Entries{{"ZULU", 7},
                                      {"ALPHA", 0x11},
                                      {"BRAVO", -16},
                                      {"CHARLIE", high},
                                      {"DELTA", 0x14}}));
}

// ---- how a showing ends ------------------------------------------------------------------

struct EndCase {
    const char* name;
    // Performs the one action that has to end the showing. It runs inside the modal loop, after
    // the destination has been emptied.
    std::function<void(TfrmServerList&)> end;
    bool accepted;
};

TEST_F(ChooserTest, EndingAShowing) {
    const EndCase cases[] = {
        {"OK", [](TfrmServerList& dlg) { Click(dlg.OKBtn); }, true},
        {"Enter in a list", [](TfrmServerList&) { Type(Qt::Key_Return); }, true},
        {"Cancel", [](TfrmServerList& dlg) { Click(dlg.CancelBtn); }, false},
        {"Esc", [](TfrmServerList&) { Type(Qt::Key_Escape); }, false},
        {"Enter on Cancel",
         [](TfrmServerList& dlg) {
             // With the focus on Cancel, Enter must press Cancel and not OK, the default button
             // that Enter in a list reaches.
             dlg.CancelBtn->setFocus(Qt::TabFocusReason);
             Type(Qt::Key_Return);
         },
         false},
        {"the close box", [](TfrmServerList& dlg) { EXPECT_TRUE(dlg.close()); }, false},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        Network(BinderyOf({"FS1", "FS2", "FS3"}));
        Start();
        // An earlier showing ended with OK and chose two servers.
        vcl::TStringList list = ListOf({{"FS9", 5}});
        // Leaves `Accepted` true and the list filled. A cancelled second showing must then set
        // `Accepted` back to false and leave the list alone, which a fresh form could not show.
        Show(list, kHome, [](TfrmServerList& dlg) {
            ClickRow(dlg.SrcList, 1);
            Click(dlg.IncludeBtn);
            Click(dlg.OKBtn);
        });
        ASSERT_TRUE(form->Accepted);
        const Entries chosen{{"FS9", 5}, {"FS2", 0x101}};
        ASSERT_EQ(ItemsOf(list), chosen);

        // This one takes everything back out, then ends its way.
        bool wasVisible = false;
        Show(list, kHome, [&](TfrmServerList& dlg) {
            // Emptying the destination makes the two outcomes differ: accepted stores an empty
            // list, cancelled keeps FS9 and FS2.
            Click(dlg.ExAllBtn);
            ASSERT_EQ(dlg.DstList->Count(), 0);
            c.end(dlg);
            // Read directly after the action. A dialog left open is closed anyway once the
            // callback returns, and that would hide an action that ended nothing.
            wasVisible = dlg.isVisible();
        });
        EXPECT_FALSE(wasVisible) << "the showing did not end";
        EXPECT_EQ(form->Accepted, c.accepted);
        // OK with an empty destination list empties the list handed in.
        EXPECT_EQ(ItemsOf(list), c.accepted ? Entries{} : chosen);
        form.reset();
        base.reset();
    }
}

// ---- help ---------------------------------------------------------------------------

TEST_F(ChooserTest, HelpTopicFollowsTheCaption) {
    // The near misses differ from the caption for topic 13 in case, in a trailing blank or in a
    // missing end. They all get 25, so the comparison is exact and 25 is the topic for everything
    // else.
    const struct {
        std::string caption;
        win::DWORD topic;
    } cases[] = {
        {kExecute, 13},
        {kHome, 25},
        {"select servers to execute on", 25},
        {"Select Servers to Execute on ", 25},
        {"Select Servers to Execute", 25},
        {"", 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        Network(BinderyOf({"FS1"}));
        Start();
        win::ClearRecordedHelpCalls();
        vcl::TStringList list = ListOf({{"FS2", 0}});
        bool openAfterHelp = false;
        Show(list, c.caption, [&](TfrmServerList& dlg) {
            EXPECT_EQ(dlg.HelpContext(), static_cast<int>(c.topic));
            Click(dlg.HelpBtn);
            openAfterHelp = dlg.isVisible();
            // F1 in the source list, in the destination list and on a button.
            dlg.SrcList->setFocus(Qt::TabFocusReason);
            Type(Qt::Key_F1);
            dlg.DstList->setFocus(Qt::TabFocusReason);
            Type(Qt::Key_F1);
            dlg.OKBtn->setFocus(Qt::TabFocusReason);
            Type(Qt::Key_F1);
            Click(dlg.CancelBtn);
        });
        EXPECT_TRUE(openAfterHelp) << "Help closed the dialog";
        const win::HelpCall call{vcl::Application->Handle(), "vextrell.hlp", win::HELP_CONTEXT, c.topic};
        // Four identical calls: one from the Help button and three from F1. They carry the
        // application's window handle, not the dialog's.
        EXPECT_EQ(win::RecordedHelpCalls(), (std::vector<win::HelpCall>(4, call)));
        EXPECT_EQ(ItemsOf(list), (Entries{{"FS2", 0}}));
        form.reset();
        base.reset();
    }
}

// ---- a network that offers nothing ----------------------------------------------------

TEST_F(ChooserTest, NothingOfferedStillOpens) {
    const struct {
        const char* name;
        int connections;
        // Changes the network after Network has written it and before Start creates the component,
        // so the client meets the altered state from the beginning.
        std::function<void(const std::string& dir)> shape;
    } cases[] = {
        {"no primary connection", 0, [](const std::string&) {}},
        {"an empty bindery", 1,
         [](const std::string& dir) {
             ASSERT_TRUE(sim::ModifyNetwork(dir, [](sim::Network& net) {
                 net.FindServer("FS1")->bindery.clear();
                 return true;
             }));
         }},
        {"a client without the scan", 1,
         [](const std::string& dir) { ASSERT_TRUE(sim::AddMissingCall(dir, "NWScanObject")); }},
        {"a failing scan", 1,
         [](const std::string& dir) { ASSERT_TRUE(sim::AddFault(dir, {"NWScanObject", "", 0x8801, -1})); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Network(BinderyOf({"FS1", "FS2"}), c.connections);
        c.shape(dir());
        Start();
        vcl::TStringList list = ListOf({{"FS2", 3}, {"OLD", 0}});
        Show(list, kHome, [](TfrmServerList& dlg) {
            // The source is empty in all four cases, yet the list handed in is still shown in
            // full, and no message appears: TearDown checks that.
            EXPECT_EQ(dlg.SrcList->Count(), 0);
            EXPECT_EQ(ItemsOf(dlg.DstList), (Entries{{"FS2", 3}, {"OLD", 0}}));
            EXPECT_EQ(ButtonsOf(dlg), (Buttons{false, false, true, true}));
            // A disabled speed button does nothing.
            Click(dlg.IncAllBtn);
            EXPECT_EQ(dlg.DstList->Count(), 2);
            ClickRow(dlg.DstList, 1);
            Click(dlg.ExcludeBtn);
            // A server moved back appears in the source although the scan returned nothing, and OK
            // then stores only FS2 with its value 3.
            EXPECT_EQ(ItemsOf(dlg.SrcList), (Entries{{"OLD", 0}}));
            Click(dlg.OKBtn);
        });
        EXPECT_EQ(showings, 1);
        EXPECT_TRUE(form->Accepted);
        EXPECT_EQ(ItemsOf(list), (Entries{{"FS2", 3}}));
        // The counter belongs to the fixture and not to the pass, so it has to go back to 0 for
        // the next case to expect 1 again.
        showings = 0;
        form.reset();
        base.reset();
    }
}

// A test that forgets to end the showing does not hang the suite: the dialog
// closes as by its close box once the test's actions are done.
TEST_F(ChooserTest, AShowingLeftOpenEndsAsCancelled) {
    Network(BinderyOf({"FS1", "FS2"}));
    Start();
    vcl::TStringList list = ListOf({{"FS1", 0}});
    // Moves FS2 to the destination and presses no closing button. The move must not reach the
    // caller's list, which still holds FS1 alone afterwards.
    Show(list, kHome, [](TfrmServerList& dlg) { Click(dlg.IncAllBtn); });
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->Accepted);
    EXPECT_EQ(ItemsOf(list), (Entries{{"FS1", 0}}));
}

} // namespace
