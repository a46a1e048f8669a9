#pragma once
// The main window with its chooser, result window and script window over a
// fixture network, UNC paths reaching that network's volumes as the program
// sets them up, and File > Script played through the chooser's and the script
// window's own modal showings.

#include "../monitor/MainFixture.h"

#include "platform/vcl/LocaleFormats.h"
#include "platform/win/Text.h"
#include "platform/win/Unc.h"
#include "scripts/resultform.h"
#include "scripts/scriptform.h"
#include "scripts/scriptrun.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <ctime>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vtest {

// Every caption a window takes, in order, as it is set.
class TitleRecorder : public QObject {
public:
    explicit TitleRecorder(QWidget* window) : FWindow(window) { window->installEventFilter(this); }
    std::vector<std::string> titles;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == FWindow && event->type() == QEvent::WindowTitleChange)
            titles.push_back(win::Bytes(FWindow->windowTitle()));
        return false;
    }

private:
    QWidget* FWindow;
};

// The fixture network most runner tests use: FS1..FS3 (FS1 primary), all
// connected and NDS-authenticated, and OLD, a bindery-only server outside the
// tree with a bindery connection, which no NDS authentication can reach.
inline nw::sim::Network RunnerNetwork() {
    nw::sim::Network net = nw::sim::MakeNetwork(3, 3);
    nw::sim::Server old;
    old.name = "OLD";
    old.objectId = 0x02000022;
    old.version = {3, 12, 0};
    old.volumes = {"SYS"};
    old.operators = {"SUPERVISOR", "CN=admin.O=TEST"};
    old.bindery = {{"OLD", 0x02000022}};
    net.servers.push_back(old);
    nw::sim::Connection c;
    c.handle = 0x7001;
    c.connRef = 0x7A01;
    c.server = "OLD";
    c.connNumber = 2;
    c.user = "SUPERVISOR";
    c.userId = 0x01000001;
    c.authState = nw::NWCC_AUTHENT_STATE_BIND;
    net.workstation.connections.push_back(c);
    return net;
}

class RunnerTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        scripts::ReachNetworkVolumes();
    }
    void TearDown() override {
        script.reset();
        result.reset();
        MainWindowTest::TearDown();
        win::SetUncProvider({});
        for (const std::string& u : dialogs.Unexpected()) ADD_FAILURE() << "unexpected dialog: " << u;
    }

    // The five windows, in the program's order.
    void createAll() {
        create();
        result = std::make_unique<TfrmResult>();
        frmResult = result.get();
        script = std::make_unique<TfrmScript>();
        frmScript = script.get();
        titles = std::make_unique<TitleRecorder>(result.get());
    }

    void setServers(const std::vector<std::string>& names) {
        form->FScriptServers->Clear();
        for (const auto& n : names) form->FScriptServers->Add(n);
    }
    void setScript(const std::vector<std::string>& lines) {
        QString text;
        for (const auto& l : lines) text += win::Local(l) + '\n';
        script->mScript->setPlainText(text);
    }

    // File > Script as the user plays it: the chooser's showing runs
    // `inChooser` (by default OK on the list it offers, which starts as
    // FScriptServers); then, while the script window is the modal window,
    // `inScript` runs once. A script window left open is closed with Cancel.
    void fileScript(const std::function<void(TfrmScript&)>& inScript,
                    const std::function<void(TfrmServerList&)>& inChooser = {}) {
        chooser->ShowModalHook = [inChooser](TfrmServerList& d) {
            if (inChooser)
                inChooser(d);
            else
                QTest::mouseClick(d.OKBtn, Qt::LeftButton);
        };
        scriptShown = false;
        scriptWasModal = false;
        QTimer poll;
        poll.setInterval(2);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (scriptShown || !script->isVisible()) return;
            scriptShown = true;
            scriptWasModal = QApplication::activeModalWidget() == script.get();
            if (inScript) inScript(*script);
            if (script->isVisible()) QTest::mouseClick(script->Button6, Qt::LeftButton);
        });
        poll.start();
        runStart = std::time(nullptr);
        form->mScript->trigger();
        runEnd = std::time(nullptr);
        poll.stop();
        chooser->ShowModalHook = nullptr;
    }
    // File > Script with the chosen servers kept, the script set, and Run.
    void run(const std::vector<std::string>& lines) {
        fileScript([&](TfrmScript& s) {
            setScript(lines);
            QTest::mouseClick(s.bRun, Qt::LeftButton);
        });
        ASSERT_TRUE(scriptShown) << "the script window never came up";
    }

    // The log, each line checked to begin with a time of day between the
    // start and the end of the last File > Script in the long time format and
    // a blank; what follows that blank.
    std::vector<std::string> logRests() {
        std::set<std::string> times;
        for (std::time_t t = runStart; t <= runEnd; ++t) {
            std::tm local{};
            localtime_r(&t, &local);
            times.insert(vcl::FormatLongTime(local));
        }
        std::vector<std::string> rests;
        for (const std::string& line : result->LogLines()) {
            bool stamped = false;
            for (const std::string& t : times)
                if (line.size() > t.size() && line.compare(0, t.size(), t) == 0 && line[t.size()] == ' ') {
                    rests.push_back(line.substr(t.size() + 1));
                    stamped = true;
                    break;
                }
            if (!stamped) {
                ADD_FAILURE() << "not stamped with the time of the run: " << line;
                rests.push_back(line);
            }
        }
        return rests;
    }

    std::vector<nw::sim::ConsoleLine> console(const std::string& server) const {
        return nw::sim::ConsoleLog(env.networkDir(), server);
    }
    std::vector<std::string> consoleTexts(const std::string& server) const {
        std::vector<std::string> out;
        for (const auto& l : console(server)) out.push_back(l.text);
        return out;
    }
    std::vector<std::string> modules(const std::string& server) const {
        std::vector<std::string> out;
        const nw::sim::Network net = network();
        if (const auto* s = net.FindServer(server))
            for (const auto& m : s->modules) out.push_back(m.name);
        return out;
    }
    std::string volume(const std::string& server, const std::string& vol = "SYS") const {
        return nw::sim::VolumeDirectory(env.networkDir(), server, vol);
    }

    std::unique_ptr<TfrmResult> result;
    std::unique_ptr<TfrmScript> script;
    std::unique_ptr<TitleRecorder> titles;
    bool scriptShown = false;
    bool scriptWasModal = false;
    std::time_t runStart = 0;
    std::time_t runEnd = 0;
};

} // namespace vtest
