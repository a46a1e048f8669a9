// Qt's print support is no part of a start: the real program, in a real X
// session, maps neither it nor the print module until the user asks to print,
// also once every window has been shown (a script run and its result window).
// The first Print of the result window loads them and opens the print dialog;
// a program without its module beside it answers the same Print with the
// standard error box, naming the module, and goes on running.

#include "X11Session.h"
#include "support/StoredSettings.h"
#include "support/Printers.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <QThread>

#include <filesystem>
#include <fstream>

namespace {

using vtest::eventually;

// Whether a library whose file name contains `name` is mapped into the process.
bool Mapped(qint64 pid, const std::string& name) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(name) != std::string::npos) return true;
    return false;
}

struct PrintCase {
    const char* name;
    bool moduleBeside;  // the program as built, or copied where no lib/vextrell is
};

void PrintTo(const PrintCase& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("moduleBeside", c.moduleBeside);
}

class PrintModuleE2E : public vtest::X11Test, public ::testing::WithParamInterface<PrintCase> {
protected:
    vtest::WindowId window(const std::string& title) { return requireWindow(title, program); }
    void gone(const std::string& title) { expectGone(title); }
    void expectNoPrintSupport(const char* when) {
        EXPECT_FALSE(Mapped(program->pid(), "libQt6PrintSupport")) << "Qt's print support is mapped " << when;
        EXPECT_FALSE(Mapped(program->pid(), "vextrell-print.so")) << "the print module is mapped " << when;
    }

    vtest::SessionProgram* program = nullptr;
};

TEST_P(PrintModuleE2E, PrintSupportIsLoadedOnTheFirstPrintAlone) {
    std::string binary = vtest::X11Session::binary("vextrell");
    if (!GetParam().moduleBeside) {
        const std::string bin = locations().root() + "/elsewhere/bin";
        std::filesystem::create_directories(bin);
        std::filesystem::copy_file(binary, bin + "/vextrell");
        binary = bin + "/vextrell";
    }
    const std::string module = (std::filesystem::path(binary).parent_path().parent_path() / "lib/vextrell/modules/vextrell-print.so")
                                   .lexically_normal()
                                   .string();
    ASSERT_EQ(std::filesystem::exists(module), GetParam().moduleBeside) << module;

    // The main window stored in the screen's corner: when the run is over it
    // takes the focus back and comes forward, and in its usual place it would
    // cover the result window's tool bar.
    vtest::writeFile(locations().userRegPath(),
                     vtest::SettingsFileText({.top = 0, .left = 0, .height = 244, .width = 357, .homeServers = ""}));
    program = &x11().start(binary);
    const vtest::WindowId main = window("Halvorn Vextrell");
    expectNoPrintSupport("at start");

    // A one-line script on one server, to reach the result window.
    ASSERT_TRUE(x11().key(main, "alt+f"));
    ASSERT_TRUE(x11().key(main, "c"));
    const vtest::WindowId chooser = window("Select Servers to Execute on");
    ASSERT_TRUE(x11().click(chooser, 40, 30));
    QThread::msleep(600); // a fresh keyboard search
    ASSERT_TRUE(x11().type(chooser, "HQ-FS1"));
    ASSERT_TRUE(x11().click(chooser, 172, 44)); // ">"
    ASSERT_TRUE(x11().click(chooser, 138, 232)); // OK
    gone("Select Servers to Execute on");
    const vtest::WindowId script = window("Vextrell Script");
    ASSERT_TRUE(x11().key(script, "alt+l"));
    const vtest::WindowId load = window("Load NLM");
    ASSERT_TRUE(x11().type(load, "SYS:SYSTEM\\TRUX"));
    ASSERT_TRUE(x11().key(load, "Return"));
    gone("Load NLM");
    ASSERT_TRUE(x11().key(script, "alt+r"));
    const vtest::WindowId result = window("Vextrell Result : Done");
    expectNoPrintSupport("once every window was shown");

    ASSERT_TRUE(x11().click(result, 39, 12)); // Print Result
    if (GetParam().moduleBeside) {
        const vtest::WindowId print = window("Print");
        EXPECT_TRUE(Mapped(program->pid(), "libQt6PrintSupport"));
        EXPECT_TRUE(Mapped(program->pid(), module));
        ASSERT_TRUE(x11().key(print, "Escape"));
        gone("Print");
    } else {
        // The standard error box, under the application's title; the log
        // says which file and why.
        const vtest::WindowId box = window("Vextrell");
        const std::string line = "vextrell: " + module + ": is not there";
        EXPECT_TRUE(eventually([&] { return program->errorOutput().find(line) != std::string::npos; }))
            << "no \"" << line << "\" in\n" << program->errorOutput();
        expectNoPrintSupport("after a print without the module");
        ASSERT_TRUE(x11().key(box, "Return"));
        gone("Vextrell");
    }
    // The program goes on: the result window takes its keys again.
    EXPECT_TRUE(program->running());
    ASSERT_TRUE(x11().key(result, "ctrl+f"));
    const vtest::WindowId find = window("Find");
    ASSERT_TRUE(x11().key(find, "Escape"));
    gone("Find");
    EXPECT_TRUE(eventually([&] { return x11().activeWindow() == result; }))
        << "the closed find box left the result window without the focus";
    EXPECT_TRUE(program->running());
}

INSTANTIATE_TEST_SUITE_P(Programs, PrintModuleE2E,
                         ::testing::Values(PrintCase{"AsBuilt", true}, PrintCase{"WithoutItsModule", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
