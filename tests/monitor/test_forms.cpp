// The program's forms as its entry gives them to the application: their
// order, the main window as the main form, the script and result windows made
// only when first used (each one form, whoever asks), and the order in which
// they go at the end, whichever of them were made.

#include "MainFixture.h"

#include "monitor/ProgramForms.h"
#include "scripts/resultform.h"
#include "scripts/scriptform.h"

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

class ProgramForms : public vtest::MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        useNetwork(nw::sim::MakeNetwork(2, 2));
    }
};

TEST_F(ProgramForms, KeepTheirOrderTheScriptAndResultWindowsComingOnFirstUse) {
    struct Case {
        const char* name;
        Strings used; // in this order
    };
    for (const Case& c : {Case{"none used", {}}, Case{"a run: script, then result", {"script", "result"}},
                          Case{"the result window alone", {"result"}}}) {
        SCOPED_TRACE(c.name);
        vextrell::CreateProgramForms();
        const auto& forms = vcl::Application->Forms();
        ASSERT_EQ(forms.size(), 5u);
        EXPECT_EQ(forms[0].data(), frmMain);
        EXPECT_EQ(vcl::Application->MainForm(), frmMain);
        EXPECT_EQ(forms[1].data(), frmServerList);
        EXPECT_EQ(forms[4].data(), frmAboutBox);
        // Asked for, not made.
        EXPECT_EQ(forms[2].data(), nullptr);
        EXPECT_EQ(forms[3].data(), nullptr);
        EXPECT_TRUE(bool(frmResult));
        EXPECT_TRUE(bool(frmScript));

        for (const std::string& use : c.used) {
            QWidget* made = use == "script" ? static_cast<QWidget*>(frmScript.get()) : frmResult.get();
            ASSERT_NE(made, nullptr) << use;
            EXPECT_EQ(forms[use == "script" ? 3 : 2].data(), made) << use;
            EXPECT_EQ(use == "script" ? static_cast<QWidget*>(&*frmScript) : &*frmResult, made) << use;
        }

        // The forms go in this order; those never made are not there to go.
        const Strings order = {"main", "chooser", "result", "script", "about"};
        Strings gone, expected;
        for (std::size_t i = forms.size(); i-- > 0;) {
            if (!forms[i]) continue;
            QObject::connect(forms[i].data(), &QObject::destroyed, [&gone, name = order[i]] { gone.push_back(name); });
            expected.push_back(order[i]);
        }
        EXPECT_EQ(expected.size(), 3 + c.used.size());
        vcl::Application->Reset();
        EXPECT_EQ(gone, expected);
        EXPECT_EQ(frmMain, nullptr);
        EXPECT_FALSE(bool(frmScript));
        EXPECT_FALSE(bool(frmResult));
    }
}

} // namespace
