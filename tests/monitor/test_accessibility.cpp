// What a screen reader and a keyboard get from the windows: a name for every
// control that takes the focus or a click, in every window and dialog of the
// program; the servers of the list readable item by item; the user panel read
// as the user's name; and the list's popup menu opened from the keyboard at
// the item that has the focus, not where the mouse pointer rests.

#include "MainFixture.h"

#include "platform/vcl/QtDialogs.h"
#include "platform/win/HelpViewer.h"
#include "scripts/resultform.h"
#include "scripts/scriptform.h"
#include "support/Printers.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using vtest::MainWindowTest;
using Strings = std::vector<std::string>;

// The controls a user reaches with the keyboard or the mouse.
bool IsControl(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
           qobject_cast<const QLineEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
           qobject_cast<const QTextEdit*>(w);
}

QString AccessibleText(QObject* object, QAccessible::Text which) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(which) : QString();
}

struct Walk {
    int controls = 0;      // controls of the window that a user can see
    Strings unnamed;       // those a screen reader would read no name for
};

// Every control of `window` that is not hidden in it, and which of them have
// no accessible name (as the accessibility layer reports it, so a name that
// comes from a caption or a buddy label counts).
Walk WalkControls(QWidget* window) {
    Walk walk;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* w : widgets) {
        if (!IsControl(w) || (w != window && !w->isVisibleTo(window))) continue;
        ++walk.controls;
        if (AccessibleText(w, QAccessible::Name).trimmed().isEmpty())
            walk.unnamed.push_back(std::string(w->metaObject()->className()) + " " + w->objectName().toStdString());
    }
    return walk;
}

// ---- every window, every control named ---------------------------------------------

class AccessibleWindows;

struct WindowCase {
    const char* name;
    // Builds the window (owned by the fixture) and hands it back.
    std::function<QWidget*(AccessibleWindows&)> build;
    int controls; // how many controls the walk must find
};

void PrintTo(const WindowCase& c, std::ostream* os) { vtest::PrintFields(os)("name", c.name)("controls", c.controls); }

class AccessibleWindows : public MainWindowTest, public ::testing::WithParamInterface<WindowCase> {
public:
    void SetUp() override {
        MainWindowTest::SetUp();
        useNetwork(nw::sim::MakeNetwork(4, 3));
        create();
    }
    void TearDown() override {
        owned.clear();
        helpViewer.reset();
        MainWindowTest::TearDown();
    }
    QWidget* mainWindow() const { return form.get(); }
    QWidget* aboutBox() const { return about.get(); }
    QWidget* serverChooser() const { return chooser.get(); }
    template <typename W>
    W* keep(std::unique_ptr<W> window) {
        W* raw = window.get();
        owned.push_back(std::move(window));
        return raw;
    }

    std::vector<std::unique_ptr<QWidget>> owned;
    std::unique_ptr<win::QtHelpViewer> helpViewer;
};

const WindowCase kWindows[] = {
    {"MainWindow", [](AccessibleWindows& t) -> QWidget* { return t.mainWindow(); }, 1},
    {"AboutBox", [](AccessibleWindows& t) -> QWidget* { return t.aboutBox(); }, 2},
    // Two lists, the four move buttons, OK, Cancel and Help.
    {"ServerChooser", [](AccessibleWindows& t) -> QWidget* { return t.serverChooser(); }, 9},
    // The tool bar's three pictures, four command buttons, the edit, Run, Cancel, Help.
    {"ScriptWindow", [](AccessibleWindows& t) -> QWidget* { return t.keep(std::make_unique<TfrmScript>()); }, 11},
    // Three pictures and the log.
    {"ResultWindow", [](AccessibleWindows& t) -> QWidget* { return t.keep(std::make_unique<TfrmResult>()); }, 4},
    {"FindDialog", [](AccessibleWindows& t) -> QWidget* { return t.keep(std::make_unique<vcl::FindDialog>()); }, 3},
    {"TextEntryBox",
     [](AccessibleWindows& t) -> QWidget* {
         vcl::InputQueryRequest request;
         request.caption = "Load NLM";
         request.prompt = "NLM to be loaded (eg. SYS:SYSTEM\\TRUX)";
         return t.keep(std::make_unique<vcl::InputBox>(request));
     },
     3},
    {"MessageBox",
     [](AccessibleWindows& t) -> QWidget* {
         vcl::MessageBoxRequest request{vcl::TMsgDlgType::mtConfirmation, "Confirm", "Go on?",
                                        {vcl::TMsgDlgBtn::mbYes, vcl::TMsgDlgBtn::mbNo, vcl::TMsgDlgBtn::mbCancel}};
         std::unique_ptr<QMessageBox> box = vcl::BuildMessageBox(request);
         return t.keep(std::unique_ptr<QWidget>(box.release()));
     },
     3},
    // Back, Forward, the list of topics and the text.
    {"HelpViewer",
     [](AccessibleWindows& t) -> QWidget* {
         t.helpViewer = std::make_unique<win::QtHelpViewer>();
         t.helpViewer->ShowTopic(win::LocateHelpFile("vextrell.hlp"), win::HelpTopic{"The server list", "text"});
         return t.helpViewer->Window();
     },
     4},
};

TEST_P(AccessibleWindows, EveryControlHasAName) {
    QWidget* window = GetParam().build(*this);
    ASSERT_NE(window, nullptr);
    const Walk walk = WalkControls(window);
    EXPECT_EQ(walk.controls, GetParam().controls);
    EXPECT_EQ(walk.unnamed, Strings{});
}

INSTANTIATE_TEST_SUITE_P(Windows, AccessibleWindows, ::testing::ValuesIn(kWindows),
                         [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

// Buttons that show only a picture have no caption to fall back on: each
// carries the words of its hint, as a sighted user reads them in the tool tip.
class PictureButtons : public MainWindowTest {};

TEST_F(PictureButtons, AreNamedAfterTheirHints) {
    TfrmScript script;
    TfrmResult result;
    const struct {
        QAbstractButton* button;
        const char* name;
    } pictures[] = {
        {script.SpeedButton3, "New Script"}, {script.SpeedButton1, "Open Script"},
        {script.SpeedButton2, "Save Script"}, {result.SpeedButton1, "Save Result"},
        {result.SpeedButton2, "Print Result"}, {result.SpeedButton3, "Search"},
    };
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.name);
        EXPECT_TRUE(p.button->text().isEmpty());
        EXPECT_EQ(AccessibleText(p.button, QAccessible::Name).toStdString(), p.name);
        EXPECT_EQ(p.button->toolTip().toStdString(), p.name);
    }
}

// ---- the list and the user panel, as a screen reader reads them -------------------

class AccessibleList : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // FS1 .. FS6, connected to FS1 .. FS4, FS1 primary.
        useNetwork(nw::sim::MakeNetwork(6, 4));
        create();
    }
    // The list's items as its accessible children give them.
    Strings readItems() const {
        Strings out;
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(form->lbConns);
        if (!list) return out;
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface* item = list->child(i);
            out.push_back(item ? item->text(QAccessible::Name).toStdString() : std::string("<no item>"));
        }
        return out;
    }
    std::vector<int> readSelected() const {
        std::vector<int> out;
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(form->lbConns);
        for (int i = 0; list && i < list->childCount(); ++i)
            if (list->child(i)->state().selected) out.push_back(i);
        return out;
    }
};

TEST_F(AccessibleList, TheListIsNamedAndEveryServerIsAReadableItem) {
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(form->lbConns);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name).toStdString(), "Connected servers");
    EXPECT_EQ(readItems(), (Strings{"FS1 *", "FS2", "FS3", "FS4"}));
    ASSERT_EQ(list->childCount(), 4);
    EXPECT_EQ(list->child(1)->role(), QAccessible::ListItem);

    // The selection is read as the list shows it.
    form->SetItemSelected(1, true);
    form->SetItemSelected(3, true);
    EXPECT_EQ(readSelected(), (std::vector<int>{1, 3}));

    // A rebuild is read as the new list, not as the one before it.
    std::string error;
    ASSERT_EQ(nw::sim::Detach(env.networkDir(), "FS2", &error), nw::SUCCESSFUL) << error;
    ASSERT_EQ(nw::sim::Attach(env.networkDir(), "FS6", "CN=admin.O=TEST", nullptr, &error), nw::SUCCESSFUL) << error;
    form->mnuRefreshNow->trigger();
    // Qt tells the list's accessible object about changes to the items only
    // while an assistive technology listens, and none does here: read the
    // list as a reader that starts reading now.
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(list));
    EXPECT_EQ(readItems(), (Strings{"FS1 *", "FS3", "FS4", "FS6"}));
    EXPECT_EQ(readSelected(), std::vector<int>{});
}

TEST_F(AccessibleList, TheUserPanelIsReadAsTheUsersName) {
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // What the panel stands for is its description; its name is what it shows.
    EXPECT_EQ(AccessibleText(form->sbStatusPanel0, QAccessible::Description).toStdString(),
              "User of the clicked server");
    EXPECT_FALSE(AccessibleText(form->findChild<QStatusBar*>("sbStatus"), QAccessible::Name).isEmpty());
    const QRect fs2 = form->lbConns->visualItemRect(form->lbConns->item(indexOf("FS2")));
    QTest::mouseClick(form->lbConns->viewport(), Qt::LeftButton, Qt::NoModifier, fs2.center());
    ASSERT_EQ(form->StatusText(), "CN=admin.O=TEST");
    EXPECT_EQ(AccessibleText(form->sbStatusPanel0, QAccessible::Name).toStdString(), "CN=admin.O=TEST");
}

// ---- the list's popup menu from the keyboard --------------------------------------

class ListPopupByKeys : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // Enough connections that the list scrolls: FS1 .. FS30, all connected.
        useNetwork(nw::sim::MakeNetwork(30, 30));
        create();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->activateWindow();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        form->lbConns->setFocus(Qt::OtherFocusReason);
        // The mouse pointer rests far from the list.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        mouse = screen.bottomRight() - QPoint(4, 4);
        QCursor::setPos(mouse);
    }
    void TearDown() override {
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        MainWindowTest::TearDown();
    }
    QRect globalItemRect(int index) const {
        const QRect r = form->lbConns->visualItemRect(form->lbConns->item(index));
        return QRect(form->lbConns->viewport()->mapToGlobal(r.topLeft()), r.size());
    }

    QPoint mouse;
};

struct KeyWay {
    const char* name;
    std::function<void(TfrmMain&, QPoint mouse)> press;
};

TEST_F(ListPopupByKeys, OpensAtTheItemThatHasTheFocusWhereverTheMouseIs) {
    const KeyWay ways[] = {
        {"Shift+F10", [](TfrmMain& f, QPoint) { QTest::keyClick(f.lbConns, Qt::Key_F10, Qt::ShiftModifier); }},
        {"Menu key", [](TfrmMain& f, QPoint) { QTest::keyClick(f.lbConns, Qt::Key_Menu); }},
        // What the X11 platform delivers for the Menu key: a keyboard request
        // that carries the mouse pointer's place.
        {"keyboard request",
         [](TfrmMain& f, QPoint mouse) {
             QContextMenuEvent request(QContextMenuEvent::Keyboard, f.lbConns->mapFromGlobal(mouse), mouse);
             QCoreApplication::sendEvent(f.lbConns, &request);
         }},
    };
    const int last = form->ItemCount() - 1;
    ASSERT_GT(last, 20);
    for (const KeyWay& way : ways) {
        for (int current : {2, last}) {
            SCOPED_TRACE(std::string(way.name) + " on item " + std::to_string(current));
            form->lbConns->scrollToTop();
            form->lbConns->SetItemIndex(current);
            form->lbConns->scrollToTop(); // the item may lie out of view
            ASSERT_EQ(QApplication::activePopupWidget(), nullptr);

            way.press(*form, mouse);
            QWidget* popup = QApplication::activePopupWidget();
            ASSERT_EQ(popup, form->mnuShiftConnState);
            // The item was brought into view, and the menu hangs from it.
            const QRect item = globalItemRect(current);
            const QRect view(form->lbConns->viewport()->mapToGlobal(QPoint(0, 0)), form->lbConns->viewport()->size());
            EXPECT_TRUE(view.contains(item.center()));
            EXPECT_EQ(popup->y(), item.bottom() + 1);
            EXPECT_GT(popup->x(), item.left());
            EXPECT_LT(popup->x(), item.right());
            EXPECT_GT((popup->pos() - mouse).manhattanLength(), 100);
            popup->close();
        }
    }
}

TEST_F(ListPopupByKeys, WithoutACurrentItemTheMenuStandsAtTheTopOfTheList) {
    form->lbConns->setCurrentItem(nullptr);
    ASSERT_EQ(form->lbConns->currentItem(), nullptr);
    QTest::keyClick(form->lbConns, Qt::Key_F10, Qt::ShiftModifier);
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_EQ(popup, form->mnuShiftConnState);
    EXPECT_EQ(popup->pos(), form->lbConns->viewport()->mapToGlobal(QPoint(0, 0)));
}

TEST_F(ListPopupByKeys, F10AloneAndARightClickDoNotTakeTheKeyboardsPlace) {
    // F10 without Shift is no menu key.
    QTest::keyClick(form->lbConns, Qt::Key_F10);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // A right-click still opens the menu under the mouse.
    form->lbConns->SetItemIndex(1);
    const QPoint at = form->lbConns->visualItemRect(form->lbConns->item(5)).center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, form->lbConns->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(form->lbConns->viewport(), &click);
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_EQ(popup, form->mnuShiftConnState);
    EXPECT_EQ(popup->pos(), form->lbConns->viewport()->mapToGlobal(at));
}

TEST_F(ListPopupByKeys, DisconnectIsChosenWithItsMnemonic) {
    // Select FS12 and FS3 with the keyboard alone, then Shift+F10, D.
    const int fs3 = indexOf("FS3"), fs12 = indexOf("FS12");
    ASSERT_GE(fs3, 0);
    ASSERT_GE(fs12, 0);
    form->lbConns->SetItemIndex(fs12);
    QTest::keyClick(form->lbConns, Qt::Key_Space, Qt::ControlModifier);
    form->lbConns->SetItemIndex(fs3);
    QTest::keyClick(form->lbConns, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_EQ(selected(), (std::vector<int>{std::min(fs3, fs12), std::max(fs3, fs12)}));

    QTest::keyClick(form->lbConns, Qt::Key_F10, Qt::ShiftModifier);
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_EQ(popup, form->mnuShiftConnState);
    QTest::keyClick(popup, Qt::Key_D);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    const Strings left = connectedServers();
    EXPECT_EQ(left.size(), 28u);
    EXPECT_EQ(std::count(left.begin(), left.end(), "FS3"), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), "FS12"), 0);
    EXPECT_EQ(indexOf("FS3"), -1);
}

} // namespace
