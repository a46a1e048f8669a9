#pragma once
// The main window with its chooser, result window and script window over a
// fixture network, UNC paths reaching that network's volumes as the program
// sets them up, and File > Script played through the chooser's and the script
// window's own modal showings.

#include "../monitor/MainFixture.h"
#include "RunnerBasics.h"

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

    // The log, each line past its time stamp, which must be a time between
    // the start and the end of the last File > Script.
    std::vector<std::string> logRests() { return StampedRests(result->LogLines(), runStart, runEnd); }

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
