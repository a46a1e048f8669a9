// File > Script on the main window: the chooser first (Cancel stops there and
// leaves the chosen servers alone), then the script window modally; when it
// closes, however it closes, the chooser's right-hand list is emptied and the
// connection list is rebuilt.

#include "RunnerFixture.h"

#include <QKeyEvent>
#include <QToolButton>

#include <algorithm>

namespace {

using Lines = std::vector<std::string>;
using vtest::RunnerTest;

class ScriptMenu : public RunnerTest {
protected:
    void SetUp() override {
        RunnerTest::SetUp();
        useNetwork(nw::sim::MakeNetwork(4, 2));
        createAll();
    }
    // In the chooser: select `name` on the left, ">" and then OK or Cancel.
    static std::function<void(TfrmServerList&)> choose(const std::string& name, bool ok) {
        return [name, ok](TfrmServerList& d) {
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
    Lines chosen() const {
        Lines out;
        for (int i = 0; i < form->FScriptServers->Count(); ++i) out.push_back(form->FScriptServers->Strings(i));
        return out;
    }
    Lines listed() const {
        Lines out;
        for (int i = 0; i < form->ItemCount(); ++i) out.push_back(form->ItemText(i));
        return out;
    }
};

TEST_F(ScriptMenu, CancelInTheChooserStopsBeforeTheScriptWindow) {
    setServers({"FS1"});
    ASSERT_EQ(listed(), (Lines{"FS1 *", "FS2"}));
    // A server attached meanwhile would show if the list were rebuilt.
    ASSERT_EQ(nw::sim::Attach(env.networkDir(), "FS4", "CN=admin.O=TEST"), nw::SUCCESSFUL);
    fileScript([](TfrmScript&) { ADD_FAILURE() << "the script window came up"; }, choose("FS3", false));
    EXPECT_FALSE(scriptShown);
    EXPECT_FALSE(chooser->Accepted);
    EXPECT_EQ(chooser->Caption(), kExecuteOnCaption);
    EXPECT_EQ(chosen(), Lines{"FS1"});
    EXPECT_EQ(listed(), (Lines{"FS1 *", "FS2"}));
    EXPECT_FALSE(result->isVisible());
}

TEST_F(ScriptMenu, OkShowsTheScriptWindowModallyAndItsCloseRebuildsTheList) {
    setServers({"FS2"});
    struct Close {
        const char* how;
        std::function<void(TfrmScript&)> act;
    } closes[] = {
        {"Cancel", [](TfrmScript& s) { QTest::mouseClick(s.Button6, Qt::LeftButton); }},
        {"close box", [](TfrmScript& s) { s.close(); }},
        {"Esc", [](TfrmScript& s) { QTest::keyClick(s.mScript, Qt::Key_Escape); }},
        {"Run", [](TfrmScript& s) { QTest::mouseClick(s.bRun, Qt::LeftButton); }},
    };
    const char* attach[] = {"FS3", "FS4", "FS1", "FS3"};
    int n = 0;
    for (const Close& c : closes) {
        SCOPED_TRACE(c.how);
        const std::string server = attach[n++];
        // The first round also picks FS1 in the chooser, which lands after FS2.
        fileScript(
            [&](TfrmScript& s) {
                EXPECT_EQ(s.windowTitle(), "Vextrell Script");
                // The chooser's list is still as it closed.
                EXPECT_GE(chooser->DstList->Count(), 1);
                nw::sim::Detach(env.networkDir(), server);
                ASSERT_EQ(nw::sim::Attach(env.networkDir(), server, "CN=admin.O=TEST"), nw::SUCCESSFUL);
                c.act(s);
                EXPECT_FALSE(s.isVisible()) << "still open after " << c.how;
            },
            n == 1 ? choose("FS1", true) : std::function<void(TfrmServerList&)>{});
        EXPECT_TRUE(scriptShown);
        EXPECT_TRUE(scriptWasModal);
        EXPECT_EQ(chosen(), (Lines{"FS2", "FS1"}));
        EXPECT_EQ(chooser->DstList->Count(), 0);
        const Lines items = listed();
        EXPECT_NE(std::find_if(items.begin(), items.end(),
                               [&](const std::string& t) { return t.rfind(server, 0) == 0; }),
                  items.end())
            << server << " attached meanwhile is not listed";
    }
    // Only Run showed the result window.
    EXPECT_TRUE(result->isVisible());
    EXPECT_EQ(result->Caption(), "Vextrell Result : Done");
}

TEST_F(ScriptMenu, TheChooserOffersTheLastChoiceAgain) {
    fileScript({}, choose("FS3", true));
    ASSERT_EQ(chosen(), Lines{"FS3"});
    std::vector<std::string> offered;
    fileScript({}, [&](TfrmServerList& d) {
        for (int i = 0; i < d.DstList->Count(); ++i) offered.push_back(d.DstList->Text(i));
        QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    });
    EXPECT_EQ(offered, Lines{"FS3"});
    EXPECT_EQ(chosen(), Lines{"FS3"});
}

} // namespace
