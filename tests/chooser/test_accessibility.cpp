// The server chooser for a screen reader and the keyboard alone: both lists
// named and read item by item, and the four move buttons, which never take
// the focus, worked by keys from wherever the focus is, with the keys named
// in their tool tips and in the chooser's help topic; in both directions, the
// buttons' arrows and their keys pointing the way the servers go.

#include "chooser/ServerListDialog.h"
#include "platform/netware/nwsim.h"
#include "platform/nwlib/NWLib.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/ScriptedDialogs.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/StringList.h"
#include "platform/win/WinHelp.h"
#include "support/DrawnArrow.h"
#include "support/Printers.h"
#include "support/TempEnv.h"

#include <QAccessible>
#include <QLabel>
#include <QApplication>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace sim = nw::sim;
using Strings = std::vector<std::string>;

Strings NamesOf(const vcl::TListBox* list) {
    Strings out;
    for (int i = 0; i < list->Count(); ++i) out.push_back(list->Text(i));
    return out;
}
Strings NamesOf(const vcl::TStringList& list) {
    Strings out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list.Strings(i));
    return out;
}
// A list's items as a screen reader gets them, read afresh: Qt keeps the
// accessible object of a list up to date with its items only while an
// assistive technology listens, and none does here.
Strings ReadItems(QWidget* list) {
    if (QAccessibleInterface* cached = QAccessible::queryAccessibleInterface(list))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(cached));
    Strings out;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
    if (!iface) return {"<no interface>"};
    for (int i = 0; i < iface->childCount(); ++i)
        out.push_back(iface->child(i) ? iface->child(i)->text(QAccessible::Name).toStdString() : "<no item>");
    return out;
}
void Select(vcl::TListBox* list, const Strings& names) {
    for (int i = 0; i < list->Count(); ++i) {
        bool wanted = false;
        for (const auto& n : names) wanted = wanted || list->Text(i) == n;
        list->SetSelected(i, wanted);
    }
}

class ChooserKeys : public ::testing::Test {
protected:
    void SetUp() override {
        vcl::SetDialogBackend(&dialogs);
        win::SetHelpViewer(nullptr);
        std::string error;
        // FS1 .. FS5; the primary FS1 knows them all.
        ASSERT_TRUE(sim::WriteNetwork(env.networkDir(), sim::MakeNetwork(5, 1), &error)) << error;
        sim::ResetClient();
        base = std::make_unique<nwlib::TNWBase>();
        form = std::make_unique<TfrmServerList>();
    }
    void TearDown() override {
        form.reset();
        base.reset();
        sim::ResetClient();
        EXPECT_TRUE(dialogs.Order().empty());
        vcl::SetDialogBackend(nullptr);
    }
    // One showing of the home-server chooser; `user` acts while it is on
    // screen and active, and ends it.
    void Show(vcl::TStringList& list, const std::function<void(TfrmServerList&)>& user) {
        bool shown = false;
        form->ShowModalHook = [&](TfrmServerList& dlg) {
            shown = true;
            ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
            user(dlg);
        };
        form->SelectServers(&list, kHomeServersCaption);
        EXPECT_TRUE(shown);
    }
    static void Press(const QKeySequence& key) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        const QKeyCombination k = key[0];
        QTest::keyClick(target, k.key(), k.keyboardModifiers());
    }

    vtest::TempEnv env;
    vcl::ScriptedDialogs dialogs;
    std::unique_ptr<nwlib::TNWBase> base;
    std::unique_ptr<TfrmServerList> form;
};

TEST_F(ChooserKeys, BothListsAreNamedAndReadItemByItem) {
    vcl::TStringList list;
    list.Add("FS4");
    Show(list, [](TfrmServerList& dlg) {
        for (vcl::TListBox* l : {dlg.SrcList, dlg.DstList}) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(l);
            ASSERT_NE(iface, nullptr);
            EXPECT_EQ(iface->role(), QAccessible::List);
        }
        EXPECT_EQ(QAccessible::queryAccessibleInterface(dlg.SrcList)->text(QAccessible::Name), "Source List");
        EXPECT_EQ(QAccessible::queryAccessibleInterface(dlg.DstList)->text(QAccessible::Name), "Destination List");
        EXPECT_EQ(ReadItems(dlg.SrcList), (Strings{"FS1", "FS2", "FS3", "FS5"}));
        EXPECT_EQ(ReadItems(dlg.DstList), (Strings{"FS4"}));
        Select(dlg.SrcList, {"FS2", "FS5"});
        dlg.IncludeBtn->click();
        EXPECT_EQ(ReadItems(dlg.SrcList), (Strings{"FS1", "FS3"}));
        EXPECT_EQ(ReadItems(dlg.DstList), (Strings{"FS4", "FS5", "FS2"}));
        dlg.CancelBtn->click();
    });
}

// Each key does what a click on its button does, whichever list has the focus.
struct MoveCase {
    const char* name;
    QKeySequence key;
    Strings selectedLeft, selectedRight;
    Strings left, right; // the lists after the key
};

void PrintTo(const MoveCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("key", c.key)("selectedLeft", c.selectedLeft)
        ("selectedRight", c.selectedRight)("left", c.left)("right", c.right);
}

class ChooserMoveKeys : public ChooserKeys, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(ChooserMoveKeys, MoveTheServersFromEitherList) {
    const MoveCase& c = GetParam();
    for (bool focusLeft : {true, false}) {
        SCOPED_TRACE(focusLeft ? "focus in the Source List" : "focus in the Destination List");
        vcl::TStringList list;
        list.Add("FS2");
        list.Add("FS4");
        Show(list, [&](TfrmServerList& dlg) {
            Select(dlg.SrcList, c.selectedLeft);
            Select(dlg.DstList, c.selectedRight);
            (focusLeft ? dlg.SrcList : dlg.DstList)->setFocus(Qt::TabFocusReason);
            ASSERT_EQ(QApplication::focusWidget(), focusLeft ? dlg.SrcList : dlg.DstList);
            Press(c.key);
            EXPECT_EQ(NamesOf(dlg.SrcList), c.left);
            EXPECT_EQ(NamesOf(dlg.DstList), c.right);
            // The buttons follow the lists, and the focus stays in a list.
            EXPECT_EQ(dlg.IncludeBtn->isEnabled(), dlg.SrcList->Count() > 0);
            EXPECT_EQ(dlg.ExcludeBtn->isEnabled(), dlg.DstList->Count() > 0);
            QWidget* focus = QApplication::focusWidget();
            EXPECT_TRUE(focus == dlg.SrcList || focus == dlg.DstList);
            dlg.OKBtn->click();
        });
        EXPECT_EQ(NamesOf(list), c.right);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ChooserMoveKeys,
    ::testing::Values(
        MoveCase{"CtrlRightAddsTheSelected", QKeySequence(Qt::CTRL | Qt::Key_Right), {"FS1", "FS5"}, {},
                 {"FS3"}, {"FS2", "FS4", "FS5", "FS1"}},
        MoveCase{"CtrlShiftRightAddsAll", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Right), {"FS1"}, {}, {},
                 {"FS2", "FS4", "FS1", "FS3", "FS5"}},
        MoveCase{"CtrlLeftRemovesTheSelected", QKeySequence(Qt::CTRL | Qt::Key_Left), {}, {"FS4"},
                 {"FS1", "FS3", "FS4", "FS5"}, {"FS2"}},
        MoveCase{"CtrlShiftLeftRemovesAll", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Left), {}, {"FS2"},
                 {"FS1", "FS2", "FS3", "FS4", "FS5"}, {}},
        // Without a selection the key moves nothing, as the button would.
        MoveCase{"CtrlRightWithNothingSelected", QKeySequence(Qt::CTRL | Qt::Key_Right), {}, {},
                 {"FS1", "FS3", "FS5"}, {"FS2", "FS4"}}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

TEST_F(ChooserKeys, AKeyDoesNothingWhileItsButtonIsDisabled) {
    vcl::TStringList list;
    Show(list, [&](TfrmServerList& dlg) {
        dlg.SrcList->setFocus(Qt::TabFocusReason);
        ASSERT_FALSE(dlg.ExcludeBtn->isEnabled());
        ASSERT_FALSE(dlg.ExAllBtn->isEnabled());
        int clicks = 0;
        for (QToolButton* b : {dlg.ExcludeBtn, dlg.ExAllBtn})
            QObject::connect(b, &QToolButton::clicked, [&clicks] { ++clicks; });
        Press(QKeySequence(Qt::CTRL | Qt::Key_Left));
        Press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Left));
        EXPECT_EQ(clicks, 0);
        EXPECT_EQ(NamesOf(dlg.SrcList), (Strings{"FS1", "FS2", "FS3", "FS4", "FS5"}));
        EXPECT_TRUE(dlg.DstList->Count() == 0);
        dlg.OKBtn->click();
    });
    EXPECT_EQ(list.Count(), 0);
}

// The whole choice without a mouse, as the help topic tells it: Tab into the
// Source List, arrows and Ctrl+Space to select, the key to move, Enter for OK.
TEST_F(ChooserKeys, ServersAreChosenWithTheKeyboardAlone) {
    vcl::TStringList list;
    Show(list, [&](TfrmServerList& dlg) {
        ASSERT_EQ(QApplication::focusWidget(), dlg.SrcList);
        QTest::keyClick(dlg.SrcList, Qt::Key_Down); // FS2
        QTest::keyClick(dlg.SrcList, Qt::Key_Up);   // FS1 alone
        ASSERT_EQ(dlg.SrcList->SelCount(), 1);
        QTest::keyClick(dlg.SrcList, Qt::Key_Down, Qt::ControlModifier); // caret on FS2, FS1 stays selected
        QTest::keyClick(dlg.SrcList, Qt::Key_Down, Qt::ControlModifier); // FS3
        QTest::keyClick(dlg.SrcList, Qt::Key_Space, Qt::ControlModifier);
        Press(QKeySequence(Qt::CTRL | Qt::Key_Right));
        EXPECT_EQ(NamesOf(dlg.DstList), (Strings{"FS3", "FS1"}));
        // The speed buttons are still out of the tab order.
        for (QToolButton* b : {dlg.IncludeBtn, dlg.IncAllBtn, dlg.ExcludeBtn, dlg.ExAllBtn})
            EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << b->objectName().toStdString();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    EXPECT_EQ(NamesOf(list), (Strings{"FS3", "FS1"}));
}

// Enter presses the button that has the focus; from a list it presses OK, the
// dialog's default button.
TEST_F(ChooserKeys, EnterPressesTheFocusedButtonAndFromAListOk) {
    struct Case {
        const char* name;
        std::function<QWidget*(TfrmServerList&)> focus;
        bool accepted;
        std::vector<win::DWORD> helpTopics;
    };
    const Case cases[] = {
        {"Source List", [](TfrmServerList& d) -> QWidget* { return d.SrcList; }, true, {}},
        {"Destination List", [](TfrmServerList& d) -> QWidget* { return d.DstList; }, true, {}},
        {"OK", [](TfrmServerList& d) -> QWidget* { return d.OKBtn; }, true, {}},
        {"Cancel", [](TfrmServerList& d) -> QWidget* { return d.CancelBtn; }, false, {}},
        {"Help", [](TfrmServerList& d) -> QWidget* { return d.HelpBtn; }, false, {kHomeServersHelpContext}},
    };
    vcl::Application->SetHelpFile("vextrell.hlp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        win::ClearRecordedHelpCalls();
        vcl::TStringList list;
        list.Add("FS2");
        Show(list, [&](TfrmServerList& dlg) {
            QWidget* target = c.focus(dlg);
            target->setFocus(Qt::TabFocusReason);
            ASSERT_EQ(QApplication::focusWidget(), target);
            QTest::keyClick(target, Qt::Key_Return);
            // Help leaves the dialog open; Esc ends the showing then.
            if (dlg.isVisible()) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        });
        EXPECT_EQ(form->Accepted, c.accepted);
        std::vector<win::DWORD> topics;
        for (const win::HelpCall& h : win::RecordedHelpCalls()) topics.push_back(h.data);
        EXPECT_EQ(topics, c.helpTopics);
    }
}

// Every key of the dialog is named in its button's tool tip, and in topic 25.
TEST_F(ChooserKeys, TheKeysAreNamedInTheToolTipsAndTheHelpTopic) {
    std::string error;
    const auto help = win::ParseHelpFile(vtest::readFile(VEXTRELL_SOURCE_HELP), &error);
    ASSERT_TRUE(help) << error;
    ASSERT_TRUE(help->topics.count(kHomeServersHelpContext));
    const std::string topic = win::FormatHelpText(help->topics.at(kHomeServersHelpContext).text);

    const QList<QShortcut*> shortcuts = form->findChildren<QShortcut*>();
    int moveKeys = 0;
    for (QShortcut* s : shortcuts) {
        const std::string key = s->key().toString(QKeySequence::NativeText).toStdString();
        SCOPED_TRACE(key);
        QString buttonName = s->objectName();
        ASSERT_TRUE(buttonName.endsWith("Key"));
        buttonName.chop(3);
        auto* button = form->findChild<QToolButton*>(buttonName);
        ASSERT_NE(button, nullptr) << buttonName.toStdString();
        ++moveKeys;
        EXPECT_NE(button->toolTip().toStdString().find(key), std::string::npos) << button->toolTip().toStdString();
        EXPECT_EQ(button->toolTip().toStdString().rfind(button->accessibleName().toStdString(), 0), 0u);
        EXPECT_NE(topic.find(key), std::string::npos) << "topic 25 does not name " << key;
    }
    EXPECT_EQ(moveKeys, 4);
}

// Laid out right to left (-reverse) the chooser is mirrored: the Source List
// on the right, the Destination List on the left, the move buttons between
// them, each list under its heading. Each move button's arrow, as it is drawn
// (">" is a character that mirrors, so it is drawn pointing left in a
// right-to-left window), points from the list it takes from to the list it
// adds to, and so does the Ctrl key that works it.

// Which way the arrow drawn on a button points: +1 right, -1 left.
int DrawnArrow(QWidget* button) { return vtest::DrawnArrow(button->grab().toImage()); }

int CentreX(const QWidget* w) { return w->geometry().center().x(); }

struct DirectionCase {
    const char* name;
    Qt::LayoutDirection direction;
    bool switchedAfterwards; // made left to right, then switched
};
void PrintTo(const DirectionCase& c, std::ostream* os) { vtest::PrintFields(os)("name", c.name); }

class ChooserDirection : public ChooserKeys, public ::testing::WithParamInterface<DirectionCase> {
protected:
    void TearDown() override {
        ChooserKeys::TearDown();
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }
};

TEST_P(ChooserDirection, EachArrowPointsFromTheListItTakesFromToTheListItAddsTo) {
    const DirectionCase& c = GetParam();
    if (!c.switchedAfterwards) {
        QApplication::setLayoutDirection(c.direction);
        form = std::make_unique<TfrmServerList>();
    }
    QApplication::setLayoutDirection(c.direction);
    vcl::TStringList list;
    list.Add("FS2");
    Show(list, [&](TfrmServerList& dlg) {
        const bool mirrored = c.direction == Qt::RightToLeft;
        // The lists and the buttons between them, in the direction's order.
        const int source = CentreX(dlg.SrcList), destination = CentreX(dlg.DstList);
        for (QToolButton* b : {dlg.IncludeBtn, dlg.IncAllBtn, dlg.ExcludeBtn, dlg.ExAllBtn}) {
            SCOPED_TRACE(b->objectName().toStdString());
            if (mirrored) {
                EXPECT_GT(source, CentreX(b));
                EXPECT_GT(CentreX(b), destination);
            } else {
                EXPECT_LT(source, CentreX(b));
                EXPECT_LT(CentreX(b), destination);
            }
        }
        EXPECT_LE(std::abs(dlg.SrcLabel->x() - dlg.SrcList->x()), 1) << "the heading stands over its list";
        EXPECT_LE(std::abs(dlg.DstLabel->x() - dlg.DstList->x()), 1) << "the heading stands over its list";

        // Both sides hold servers, so every button is enabled and drawn alike.
        for (QToolButton* b : {dlg.IncludeBtn, dlg.IncAllBtn, dlg.ExcludeBtn, dlg.ExAllBtn})
            ASSERT_TRUE(b->isEnabled()) << b->objectName().toStdString();
        const int towardsDestination = destination > source ? 1 : -1;
        EXPECT_EQ(DrawnArrow(dlg.IncludeBtn), towardsDestination) << "\">\"";
        EXPECT_EQ(DrawnArrow(dlg.IncAllBtn), towardsDestination) << "\">>\"";
        EXPECT_EQ(DrawnArrow(dlg.ExcludeBtn), -towardsDestination) << "\"<\"";
        EXPECT_EQ(DrawnArrow(dlg.ExAllBtn), -towardsDestination) << "\"<<\"";

        // The key whose arrow points at the Destination List adds to it, the
        // other way takes back; the tool tips name those keys.
        const Qt::Key add = towardsDestination > 0 ? Qt::Key_Right : Qt::Key_Left;
        const Qt::Key takeBack = towardsDestination > 0 ? Qt::Key_Left : Qt::Key_Right;
        EXPECT_TRUE(dlg.IncludeBtn->toolTip().endsWith(
            "(" + QKeySequence(Qt::CTRL | add).toString(QKeySequence::NativeText) + ")"))
            << dlg.IncludeBtn->toolTip().toStdString();
        EXPECT_TRUE(dlg.ExcludeBtn->toolTip().endsWith(
            "(" + QKeySequence(Qt::CTRL | takeBack).toString(QKeySequence::NativeText) + ")"))
            << dlg.ExcludeBtn->toolTip().toStdString();
        dlg.SrcList->setFocus(Qt::TabFocusReason);
        dlg.SrcList->SetSelected(0, true); // FS1
        QTest::keyClick(dlg.SrcList, add, Qt::ControlModifier);
        EXPECT_EQ(NamesOf(dlg.DstList), (Strings{"FS2", "FS1"}));
        dlg.DstList->SetSelected(0, true); // FS2
        QTest::keyClick(dlg.DstList, takeBack, Qt::ControlModifier);
        EXPECT_EQ(NamesOf(dlg.DstList), (Strings{"FS1"}));
        dlg.CancelBtn->click();
    });
}

INSTANTIATE_TEST_SUITE_P(Directions, ChooserDirection,
                         ::testing::Values(DirectionCase{"LeftToRight", Qt::LeftToRight, false},
                                           DirectionCase{"RightToLeft", Qt::RightToLeft, false},
                                           DirectionCase{"SwitchedToRightToLeft", Qt::RightToLeft, true}),
                         [](const ::testing::TestParamInfo<DirectionCase>& info) { return std::string(info.param.name); });

} // namespace
