// Text that comes from outside (server and user names, report and log lines)
// shows as the characters it holds in every window that shows it: never as
// markup, never with "&" taken for a mnemonic, and without making the window
// grow.

#include "MainFixture.h"

#include "platform/vcl/QtDialogs.h"
#include "platform/win/Text.h"
#include "scripts/resultform.h"
#include "support/Printers.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include <string>
#include <vector>

namespace {

using vtest::MainWindowTest;

struct OutsideCase {
    const char* name;
    // A server name and a user name both: at most 47 bytes, no "\", "/" or ":".
    std::string text;
};

void PrintTo(const OutsideCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("text", c.text);
}

// FS1 (primary) and FS3 as usual; FS2 renamed to `name`, with `user` logged in.
nw::sim::Network NetworkNaming(const std::string& name, const std::string& user) {
    nw::sim::Network net = nw::sim::MakeNetwork(3, 3);
    const std::string old = "FS2";
    for (auto& s : net.servers) {
        if (s.name == old) s.name = name;
        for (auto& k : s.bindery)
            if (k.name == old) k.name = name;
    }
    for (auto& f : net.files)
        if (f.server == old) f.server = name;
    for (auto& c : net.workstation.connections)
        if (c.server == old) {
            c.server = name;
            c.user = user;
        }
    return net;
}

QString AccessibleName(QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(QAccessible::Name) : QString();
}

class OutsideText : public MainWindowTest, public ::testing::WithParamInterface<OutsideCase> {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        useNetwork(NetworkNaming(GetParam().text, GetParam().text));
        create();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override {
        result.reset();
        MainWindowTest::TearDown();
    }
    int indexOf(const std::string& text) const {
        for (int i = 0; i < form->ItemCount(); ++i)
            if (form->ItemText(i) == text) return i;
        return -1;
    }
    QPoint centreOf(int index) const { return form->lbConns->visualItemRect(form->lbConns->item(index)).center(); }
    void click(int index) {
        QTest::mouseClick(form->lbConns->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(index));
        // A changed size hint goes up one layout at a time, a posted event
        // each: from the panel to the bar, from the bar to the window.
        for (int i = 0; i < 4; ++i) QCoreApplication::sendPostedEvents();
    }

    std::unique_ptr<TfrmResult> result;
};

TEST_P(OutsideText, TheListAndTheStatusBarShowItAsItIs) {
    const std::string& text = GetParam().text;
    const QString shown = win::Local(text);
    auto* bar = form->findChild<QStatusBar*>("sbStatus");
    ASSERT_NE(bar, nullptr);
    // A plain user name first: the bar and the window as they are for one.
    click(indexOf("FS1 *"));
    ASSERT_EQ(form->StatusText(), "CN=admin.O=TEST");
    const int barHeight = bar->height();
    const QSize windowSize = form->size();

    const int index = indexOf(text);
    ASSERT_GE(index, 0) << "the server is not listed as it is named";
    EXPECT_EQ(form->lbConns->item(index)->text(), shown);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(form->lbConns);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->child(index), nullptr);
    EXPECT_EQ(list->child(index)->text(QAccessible::Name), shown);

    click(index);
    EXPECT_EQ(form->StatusText(), text);
    EXPECT_EQ(form->sbStatusPanel0->text(), shown);
    EXPECT_EQ(form->sbStatusPanel0->textFormat(), Qt::PlainText);
    EXPECT_EQ(AccessibleName(form->sbStatusPanel0), shown);
    EXPECT_EQ(bar->height(), barHeight) << "the status bar grew";
    EXPECT_EQ(form->size(), windowSize) << "the window grew";
}

TEST_P(OutsideText, TheReportBoxShowsItAsItIs) {
    const std::string& text = GetParam().text;
    const int index = indexOf(text);
    ASSERT_GE(index, 0);
    form->lbConns->SetItemIndex(index);
    QTest::mouseDClick(form->lbConns->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(index));
    ASSERT_EQ(dialogs.MessageBoxes().size(), 1u);
    const std::unique_ptr<QMessageBox> box = vcl::BuildMessageBox(dialogs.MessageBoxes().back());
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    // Every message breaks its lines at semicolons; nothing else changes.
    const QString shown = win::Local(text).replace(u';', u'\n');
    EXPECT_TRUE(box->text().contains(QStringLiteral("\nServer       : ") + shown + u'\n') ||
                box->text().startsWith(QStringLiteral("Server       : ") + shown + u'\n'))
        << box->text().toStdString();
    EXPECT_TRUE(box->text().contains(QStringLiteral("\nUser        : ") + shown + u'\n')) << box->text().toStdString();
}

TEST_P(OutsideText, TheChooserListsItAsItIs) {
    const std::string& text = GetParam().text;
    form->FHomeServers->Clear();
    form->FHomeServers->Add(text);
    QStringList chosen, offered;
    chooser->ShowModalHook = [&](TfrmServerList& d) {
        for (int i = 0; i < d.DstList->count(); ++i) chosen << d.DstList->item(i)->text();
        for (int i = 0; i < d.SrcList->count(); ++i) offered << d.SrcList->item(i)->text();
        QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
    };
    form->HomeServers1->trigger();
    chooser->ShowModalHook = nullptr;
    EXPECT_EQ(chosen, QStringList{win::Local(text)});
    EXPECT_EQ(offered, (QStringList{"FS1", "FS3"}));
}

TEST_P(OutsideText, TheResultWindowLogsItAsItIs) {
    const std::string line = "12:00:00 " + GetParam().text + " --- Executed " + GetParam().text;
    result = std::make_unique<TfrmResult>();
    result->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(result.get()));
    result->AppendLine(line);
    EXPECT_EQ(result->LogLines(), std::vector<std::string>{line});
    EXPECT_EQ(result->reResult->toPlainText(), win::Local(line) + u'\n');
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutsideText,
    ::testing::Values(OutsideCase{"Markup", "<B>BOLD"}, OutsideCase{"Heading", "<H1>BIG"},
                      OutsideCase{"Link", "<A HREF=#X>LINK"}, OutsideCase{"Entity", "&LT;B&GT;X"},
                      OutsideCase{"Ampersand", "R&D"}, OutsideCase{"TwoAmpersands", "R&&D"},
                      OutsideCase{"Longest", std::string(47, 'W')}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
