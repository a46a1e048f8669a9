// Settings > Home Servers through the main window: the chosen server survives a
// log-off of everything, is written as comma text, and is protected again after
// a restart.

#include "MainFixture.h"

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QPushButton>
#include <QToolButton>

namespace {

using vtest::MainWindowTest;

class HomeServers : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        useNetwork(nw::sim::MakeNetwork(4, 4));
    }
    // Plays the user in the chooser: select `name` on the left, ">" and then
    // OK or Cancel.
    void chooseInDialog(const std::string& name, bool ok) {
        frmServerList->ShowModalHook = [name, ok](TfrmServerList& d) {
            for (int i = 0; i < d.SrcList->Count(); ++i)
                if (d.SrcList->Text(i) == name) {
                    const QRect r = d.SrcList->visualItemRect(d.SrcList->item(i));
                    QTest::mouseClick(d.SrcList->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
                }
            QTest::mouseClick(d.IncludeBtn, Qt::LeftButton);
            QTest::mouseClick(ok ? static_cast<QWidget*>(d.OKBtn) : static_cast<QWidget*>(d.CancelBtn),
                              Qt::LeftButton);
        };
    }
    void logOffEverything() {
        form->SelectAll1->trigger();
        QTest::keyClick(form->lbConns, Qt::Key_Delete);
    }
};

TEST_F(HomeServers, AChosenHomeServerSurvivesLogOffIsSavedAndIsProtectedAfterARestart) {
    create();
    chooseInDialog("FS3", true);
    form->show();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form->lbConns, Qt::Key_H, Qt::ControlModifier);
    ASSERT_EQ(form->FHomeServers->Count(), 1);
    EXPECT_EQ(form->FHomeServers->Strings(0), "FS3");
    EXPECT_EQ(frmServerList->windowTitle(), "Select \"Home\" Servers");
    EXPECT_EQ(frmServerList->DstList->Count(), 0); // emptied after the showing

    logOffEverything();
    EXPECT_EQ(connectedServers(), (std::vector<std::string>{"FS3"}));
    closeWindow();
    {
        vcl::TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("\\SoftWare\\Halvorn\\Vextrell\\", false));
        EXPECT_EQ(reg.ReadString("Home Servers"), "FS3");
    }

    // The next start: every server connected again, FS3 still protected.
    destroyForms();
    for (const char* s : {"FS1", "FS2", "FS4"})
        ASSERT_EQ(nw::sim::Attach(env.networkDir(), s, "CN=admin.O=TEST"), nw::SUCCESSFUL);
    nw::sim::ResetClient();
    create();
    ASSERT_EQ(form->FHomeServers->Count(), 1);
    logOffEverything();
    EXPECT_EQ(connectedServers(), (std::vector<std::string>{"FS3"}));
}

TEST_F(HomeServers, CancelLeavesTheHomeServersAsTheyWere) {
    create();
    form->FHomeServers->Add("FS2");
    chooseInDialog("FS4", false);
    form->HomeServers1->trigger();
    ASSERT_EQ(form->FHomeServers->Count(), 1);
    EXPECT_EQ(form->FHomeServers->Strings(0), "FS2");
    EXPECT_EQ(frmServerList->DstList->Count(), 0);
}

} // namespace
