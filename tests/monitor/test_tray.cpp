// The main window's life in the notification area: the shell calls of the
// whole start-up and end, and the handlers around minimise and restore.

#include "MainFixture.h"
#include "support/Printers.h"

#include "platform/win/Messages.h"
#include "platform/win/ShellTray.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

namespace {

using vtest::MainWindowTest;

class Tray : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        useNetwork(nw::sim::MakeNetwork(2, 2));
        win::SetShellTrayBackend(&shell);
        win::ClearRecordedShellCalls();
        win::SetCallRecording(true);
        win::ClearRecordedCalls();
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        win::SetCallRecording(false);
        win::SetShellTrayBackend(nullptr);
    }
    struct Call {
        win::DWORD message;
        bool hasIcon;
        std::string tip;
        bool operator==(const Call&) const = default;
    };
    static std::vector<Call> shellCalls() {
        std::vector<Call> out;
        for (const auto& c : win::RecordedShellCalls()) out.push_back({c.message, c.data.hIcon != 0, win::TipOf(c.data)});
        return out;
    }
    win::RecordingShellTray shell;
};

TEST_F(Tray, StartUpAndEndMakeExactlyTheShellCallsOfTheLoadOrder) {
    create();
    // Added while the tooltip is still empty, then the stored tooltip and the
    // version text; the image comes with the first modification.
    const std::vector<Call> atCreation = {
        {win::NIM_ADD, false, ""},
        {win::NIM_MODIFY, true, "Vextrell"},
        {win::NIM_MODIFY, true, "Vextrell 1.5.6.0"},
    };
    EXPECT_EQ(shellCalls(), atCreation);
    // The refresh the add posted reaches the shell once the loop runs.
    vcl::Application->ProcessMessages();
    auto afterLoop = atCreation;
    afterLoop.push_back({win::NIM_MODIFY, true, "Vextrell 1.5.6.0"});
    EXPECT_EQ(shellCalls(), afterLoop);
    EXPECT_EQ(win::GetWindowLongA(vcl::Application->Handle(), win::GWL_EXSTYLE),
              static_cast<win::LONG>(win::WS_EX_TOOLWINDOW));
    EXPECT_FALSE(vcl::Application->AppWindow().Visible());

    destroyForms();
    const auto all = shellCalls();
    ASSERT_EQ(all.size(), afterLoop.size() + 1);
    EXPECT_EQ(all.back().message, win::NIM_DELETE);
}

TEST_F(Tray, TheTrayMenuHasViewAndExitAndEveryWindowEventHidesTheApplicationWindow) {
    create();
    ASSERT_NE(form->mnuShowHide, nullptr);
    QStringList captions;
    for (QAction* a : form->mnuShowHide->actions()) captions << a->text();
    EXPECT_EQ(captions, (QStringList{"&View", "E&xit Vextrell"}));

    for (auto handler : {&TfrmMain::HideTaskbarButton, &TfrmMain::FormShow, &TfrmMain::FormActivate,
                         &TfrmMain::FormDeactivate}) {
        win::ShowWindow(vcl::Application->Handle(), win::SW_SHOW);
        ASSERT_TRUE(vcl::Application->AppWindow().Visible());
        (form.get()->*handler)();
        EXPECT_FALSE(vcl::Application->AppWindow().Visible());
    }
}

TEST_F(Tray, MinimiseHidesTheWindowsAndADoubleClickOnTheIconBringsThemBack) {
    create();
    form->show();
    vcl::Application->Minimize();
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(vcl::Application->AppWindow().Visible());
    // What the shell sends for a double click: release, double click, release.
    for (win::LPARAM m : {win::WM_LBUTTONUP, win::WM_LBUTTONDBLCLK, win::WM_LBUTTONUP})
        win::SendMessageA(form->TrayIcon1->WindowHandle(), 1025, 0, m);
    EXPECT_FALSE(vcl::Application->Minimized());
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(vcl::Application->AppWindow().Visible()); // still no taskbar button
}

TEST_F(Tray, ExitFromTheTrayMenuWhileHiddenSavesTheBounds) {
    create();
    form->show();
    form->move(321, 123);
    vcl::Application->Minimize();
    form->Shutdown1->trigger();
    vcl::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\SoftWare\\Halvorn\\Vextrell\\", false));
    EXPECT_EQ(reg.ReadInteger("WindowLeft"), 321);
    EXPECT_EQ(reg.ReadInteger("WindowTop"), 123);
}

// Maximised, then minimised to the tray (which hides it), then ended from the
// tray's menu: the bounds it had before the maximise are stored.
TEST_F(Tray, ExitFromTheTrayMenuAfterAMaximiseStoresTheNormalBounds) {
    create();
    form->show();
    form->move(321, 123);
    QCoreApplication::processEvents();
    const QRect normal = form->frameGeometry();
    form->showMaximized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(form->isMaximized());
    ASSERT_NE(form->frameGeometry(), normal);
    vcl::Application->Minimize();
    ASSERT_FALSE(form->isVisible());
    form->Shutdown1->trigger();
    vcl::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\SoftWare\\Halvorn\\Vextrell\\", false));
    EXPECT_EQ(QRect(reg.ReadInteger("WindowLeft"), reg.ReadInteger("WindowTop"), reg.ReadInteger("WindowWidth"),
                    reg.ReadInteger("WindowHeight")),
              normal);
}

} // namespace
