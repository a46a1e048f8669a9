// A script run through the real program in a real X session, by real keys and
// clicks on the built-in network: File > Script, two servers chosen in the
// chooser, a load, an NCF and a put built with the script window's buttons,
// Run, and the log saved through the result window's button. Checked: the
// saved log, the modules and console logs of the servers, the copied bytes.
// And what the pictures of the script window's buttons cost: the SVG icon
// engine comes with the first showing of a window that carries them, not with
// the start.

#include "X11Session.h"
#include "platform/netware/nwsim.h"
#include "platform/vcl/LocaleFormats.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QThread>

#include <fstream>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <set>

using namespace std::chrono_literals;

namespace {

using Lines = std::vector<std::string>;

using vtest::eventually;

// Whether a file whose path contains `part` is mapped into process `pid`.
bool Mapped(qint64 pid, const std::string& part) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

class ScriptRunE2E : public vtest::X11Test {
protected:
    // Waits for a window, fails the test when it does not come.
    vtest::WindowId window(const std::string& title) { return requireWindow(title, program); }
    void gone(const std::string& title) { expectGone(title); }
    // A text-entry box or file dialog: type the answer and press Enter.
    void answer(const std::string& title, const std::string& text) {
        const vtest::WindowId box = window(title);
        ASSERT_TRUE(x11().type(box, text));
        ASSERT_TRUE(x11().key(box, "Return"));
        gone(title);
    }
    Lines modules(const std::string& server) const {
        Lines out;
        if (auto net = nw::sim::ReadNetwork(locations().networkDir()))
            if (const auto* s = net->FindServer(server))
                for (const auto& m : s->modules) out.push_back(m.name);
        std::sort(out.begin(), out.end());
        return out;
    }

    vtest::SessionProgram* program = nullptr;
};

TEST_F(ScriptRunE2E, ChooseTwoServersBuildAScriptWithTheButtonsRunAndSaveTheLog) {
    const std::string local = locations().root() + "/put me.bin";
    std::string bytes = "Vextrell put\r\n";
    for (int i = 0; i < 70000; ++i) bytes.push_back(static_cast<char>(i * 7 + (i >> 9)));
    vtest::writeFile(local, bytes);
    const std::string saved = locations().root() + "/run.log";

    program = &x11().start(vtest::X11Session::binary("vextrell"));
    const vtest::WindowId main = window("Halvorn Vextrell");
    const std::time_t start = std::time(nullptr);
    // What the servers have loaded before the run, with TRUX and DOZID added.
    std::map<std::string, Lines> expectedModules;
    for (const char* server : {"HQ-FS1", "HQ-FS2"}) {
        Lines m = modules(server);
        ASSERT_EQ(std::count(m.begin(), m.end(), "TRUX.NLM"), 0) << server << " has TRUX before the run";
        for (const char* added : {"TRUX.NLM", "DOZID.NLM"})
            if (std::find(m.begin(), m.end(), added) == m.end()) m.push_back(added);
        std::sort(m.begin(), m.end());
        expectedModules[server] = m;
    }

    ASSERT_TRUE(x11().key(main, "alt+f"));
    ASSERT_TRUE(x11().key(main, "c"));

    // The chooser: into the source list, find each server by typing its name,
    // and ">" it over; then OK.
    const vtest::WindowId chooser = window("Select Servers to Execute on");
    for (const char* server : {"HQ-FS1", "HQ-FS2"}) {
        ASSERT_TRUE(x11().click(chooser, 40, 30));
        QThread::msleep(600); // a fresh keyboard search
        ASSERT_TRUE(x11().type(chooser, server));
        ASSERT_TRUE(x11().click(chooser, 172, 44)); // ">"
    }
    ASSERT_TRUE(x11().click(chooser, 138, 232)); // OK
    gone("Select Servers to Execute on");

    // The script, built with the buttons.
    const vtest::WindowId script = window("Vextrell Script");
    ASSERT_TRUE(x11().key(script, "alt+l"));
    answer("Load NLM", "SYS:SYSTEM\\TRUX");
    ASSERT_TRUE(x11().key(script, "alt+n"));
    answer("Execute NCF", "SYS:SYSTEM\\TRUXON");
    ASSERT_TRUE(x11().key(script, "alt+p"));
    answer("Open Vextrell Script", local);
    answer("PUT File", "SYS:DATA\\TRUX");
    ASSERT_TRUE(x11().key(script, "alt+r"));

    const vtest::WindowId result = window("Vextrell Result : Done");
    gone("Vextrell Script");
    const std::time_t end = std::time(nullptr);

    // Save Result, the first button of the result window's bar.
    ASSERT_TRUE(x11().click(result, 15, 12));
    answer("Vextrell : Save Result", saved);
    // Saved through a temporary file and a rename: once the name is there, it is whole.
    ASSERT_TRUE(eventually([&] { return QFileInfo(QString::fromStdString(saved)).size() > 0; })) << "no log saved";

    // The saved log: CR LF lines, each the time of its step, the server and
    // the step; the servers from the last chosen to the first.
    std::set<std::string> times;
    for (std::time_t t = start; t <= end; ++t) {
        std::tm local_tm{};
        localtime_r(&t, &local_tm);
        times.insert(vcl::FormatLongTime(local_tm));
    }
    const std::string log = vtest::readFile(saved);
    Lines rests;
    std::size_t at = 0;
    while (at < log.size()) {
        const std::size_t crlf = log.find("\r\n", at);
        ASSERT_NE(crlf, std::string::npos) << "a line without CR LF in\n" << log;
        const std::string line = log.substr(at, crlf - at);
        at = crlf + 2;
        const auto stamp = std::find_if(times.begin(), times.end(), [&](const std::string& t) {
            return line.compare(0, t.size(), t) == 0 && line.size() > t.size() && line[t.size()] == ' ';
        });
        ASSERT_NE(stamp, times.end()) << "not stamped with the time of the run: " << line;
        rests.push_back(line.substr(stamp->size() + 1));
    }
    EXPECT_EQ(rests, (Lines{"HQ-FS2 --- Executed SYS:SYSTEM\\TRUX", "HQ-FS2 --- NCF SYS:SYSTEM\\TRUXON",
                            "HQ-FS2 --- PUT \\\\HQ-FS2\\SYS\\DATA\\TRUX\\put me.bin",
                            "HQ-FS1 --- Executed SYS:SYSTEM\\TRUX", "HQ-FS1 --- NCF SYS:SYSTEM\\TRUXON",
                            "HQ-FS1 --- PUT \\\\HQ-FS1\\SYS\\DATA\\TRUX\\put me.bin"}));

    // The servers: TRUX loaded by the line, DOZID by the NCF file (already
    // loaded on HQ-FS2), and every step on the console.
    const std::string dir = locations().networkDir();
    for (const char* server : {"HQ-FS1", "HQ-FS2"}) {
        SCOPED_TRACE(server);
        EXPECT_EQ(modules(server), expectedModules[server]);
        const auto console = nw::sim::ConsoleLog(dir, server);
        ASSERT_EQ(console.size(), 4u);
        EXPECT_EQ(console[0].text, "LOAD SYS:SYSTEM\\TRUX");
        EXPECT_EQ(console[0].code, 0);
        EXPECT_EQ(console[1].text, "NCF SYS:SYSTEM\\TRUXON");
        EXPECT_EQ(console[2].text, "LOAD TRUX");
        EXPECT_NE(console[2].code, 0); // loaded by the line before
        EXPECT_EQ(console[3].text, "LOAD DOZID -q");
        EXPECT_EQ(console[3].code == 0, std::string(server) == "HQ-FS1");
        const std::string copied = nw::sim::VolumeDirectory(dir, server, "SYS") + "/DATA/TRUX/put me.bin";
        EXPECT_TRUE(vtest::readFile(copied) == bytes) << copied;
    }
    for (const char* server : {"HQ-APPS", "LEGACY", "DEV-FS", "PLANT-FS1"})
        EXPECT_TRUE(nw::sim::ConsoleLog(dir, server).empty()) << server;

    // Print Result, the second button: no printer here, so the dialog offers
    // a PDF file; the job's title and the printed text are read back.
    const std::string pdf = locations().root() + "/run.pdf";
    ASSERT_TRUE(x11().click(result, 39, 12));
    const vtest::WindowId print = window("Print");
    ASSERT_TRUE(x11().click(print, 189, 118)); // the output file field
    ASSERT_TRUE(x11().key(print, "ctrl+a"));
    ASSERT_TRUE(x11().type(print, pdf));
    ASSERT_TRUE(x11().key(print, "Return"));
    // The output file field completes file names: a completion list that came
    // up while the path was typed takes the first Return and closes.
    if (!eventually([&] { return x11().findWindows("Print").empty(); }, 3000ms)) {
        ASSERT_TRUE(x11().key(print, "Return"));
    }
    gone("Print");
    ASSERT_TRUE(eventually([&] { return QFileInfo(QString::fromStdString(pdf)).size() > 0; }, 10000ms))
        << "nothing printed to " << pdf;
    const auto info = x11().run("pdfinfo", {pdf});
    EXPECT_NE(info.out.find("Title:           Vextrell Results "), std::string::npos) << info.out;
    const auto text = x11().run("pdftotext", {pdf, "-"});
    for (const auto& rest : rests) EXPECT_NE(text.out.find(rest), std::string::npos) << rest << " not printed";
}

TEST_F(ScriptRunE2E, TheSvgIconEngineComesWithTheFirstWindowThatShowsSvgPictures) {
    program = &x11().start(vtest::X11Session::binary("vextrell"), {}, {{"VEXTRELL_REPORT_FIRST_PAINT", "1"}});
    const vtest::WindowId main = window("Halvorn Vextrell");
    const auto engineLoaded = [&] { return Mapped(program->pid(), "/iconengines/libqsvgicon"); };
    // Two seconds after the first paint, with every hidden window made.
    ASSERT_TRUE(eventually([&] { return program->output().find("rss-2s-kb=") != std::string::npos; }))
        << program->output() << program->errorOutput();
    EXPECT_FALSE(engineLoaded()) << "loaded with no window that shows an SVG picture open";

    ASSERT_TRUE(x11().key(main, "alt+f"));
    ASSERT_TRUE(x11().key(main, "c"));
    const vtest::WindowId chooser = window("Select Servers to Execute on");
    ASSERT_TRUE(x11().click(chooser, 138, 232)); // OK
    window("Vextrell Script");
    EXPECT_TRUE(engineLoaded()) << "the script window shows its pictures without the engine";
}

} // namespace
