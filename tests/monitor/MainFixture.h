#pragma once
// A main window over its own fixture network, settings file and dialog double.

#include "chooser/ServerListDialog.h"
#include "monitor/AboutBox.h"
#include "monitor/main.h"
#include "platform/netware/nwsim.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Registry.h"
#include "platform/vcl/ScriptedDialogs.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/win/WinHelp.h"
#include "support/StoredSettings.h"
#include "support/TempEnv.h"
#include "trayicon/Trayicon.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vtest {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        vcl::Application->Reset();
        vcl::Application->SetHelpFile("vextrell.hlp");
        vcl::SetDialogBackend(&dialogs);
        // A test window that took itself for a second instance would end the
        // whole test program with exit code 0; make that a failure instead.
        TTrayIcon::SetSecondInstanceEnd([] { ADD_FAILURE() << "the window ended itself as a second instance"; });
        win::ClearRecordedHelpCalls();
        nw::sim::ResetClient();
    }
    void TearDown() override {
        destroyForms();
        nw::sim::ResetClient();
        vcl::Application->Reset();
    }
    void destroyForms() {
        form.reset();
        chooser.reset();
        about.reset();
    }

    void useNetwork(const nw::sim::Network& net) {
        std::string error;
        ASSERT_TRUE(nw::sim::WriteNetwork(env.networkDir(), net, &error)) << error;
        nw::sim::ResetClient();
    }
    void change(const std::function<bool(nw::sim::Network&)>& edit) {
        std::string error;
        ASSERT_TRUE(nw::sim::ModifyNetwork(env.networkDir(), edit, &error)) << error;
    }
    nw::sim::Network network() const { return *nw::sim::ReadNetwork(env.networkDir()); }
    std::vector<std::string> connectedServers() const {
        std::vector<std::string> out;
        for (const auto& c : network().workstation.connections) out.push_back(c.server);
        return out;
    }

    void create() {
        form = std::make_unique<TfrmMain>();
        frmMain = form.get();
        chooser = std::make_unique<TfrmServerList>();
        frmServerList = chooser.get();
        about = std::make_unique<TfrmAboutBox>();
        frmAboutBox = about.get();
    }
    // The close path of the window (the close box, Exit, Alt+F4).
    void closeWindow() { form->close(); }

    std::vector<std::string> items() const {
        std::vector<std::string> out;
        for (int i = 0; i < form->ItemCount(); ++i) out.push_back(form->ItemText(i));
        return out;
    }
    std::vector<int> selected() const {
        std::vector<int> out;
        for (int i = 0; i < form->ItemCount(); ++i)
            if (form->ItemSelected(i)) out.push_back(i);
        return out;
    }
    int indexOf(const std::string& text) const {
        for (int i = 0; i < form->ItemCount(); ++i)
            if (form->ItemText(i) == text) return i;
        return -1;
    }

    // Writes settings as an earlier run (or another program) left them.
    void presetSettings(const StoredSettings& stored) { writeFile(env.userRegPath(), SettingsFileText(stored)); }

    TempEnv env;
    vcl::ScriptedDialogs dialogs;
    std::unique_ptr<TfrmMain> form;
    std::unique_ptr<TfrmServerList> chooser;
    std::unique_ptr<TfrmAboutBox> about;
};

} // namespace vtest
