// The print module as the program reaches it: the module beside the program
// answers with the printer that printing uses, and a module that is missing,
// is no shared library or is not the program's print module ends the attempt
// with the error that the standard error box shows, naming the file and why.

#include "platform/vcl/PrintModule.h"
#include "platform/vcl/Printers.h"
#include "platform/win/Diagnostics.h"
#include "support/Printers.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <dlfcn.h>

#include <functional>
#include <ostream>
#include <string>

namespace {

TEST(PrintModule, TheModuleBesideTheProgramServesThePrinterThatPrintingUses) {
    vcl::PrinterPort& port = vcl::LoadPrintModule(vcl::PrintModulePath());
    EXPECT_EQ(&port, &vcl::ProgramPrinter());
    EXPECT_EQ(&port.Device(), static_cast<QPagedPaintDevice*>(&vcl::Printer()));
    vcl::Printer().setOutputFileName(QStringLiteral("/tmp/somewhere.pdf"));
    EXPECT_EQ(port.OutputFileName(), QStringLiteral("/tmp/somewhere.pdf"));
}

// A shared library that is not the print module: Qt's own core, which this
// process has loaded.
std::string SomeOtherLibrary() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&qVersion), &info) || !info.dli_fname) return {};
    return info.dli_fname;
}

struct UnusableModule {
    const char* name;
    std::function<std::string(const vtest::TempEnv&)> make;  // the module's path
    const char* reason;                                      // how the reason starts
};

void PrintTo(const UnusableModule& c, std::ostream* os) {
    vtest::PrintFields(os)("name", c.name)("reason", c.reason);
}

class UnusablePrintModule : public ::testing::TestWithParam<UnusableModule> {};

TEST_P(UnusablePrintModule, EndsThePrintWithAnErrorNamingTheFileAndWhy) {
    const vtest::TempEnv env;
    const std::string path = GetParam().make(env);
    ASSERT_FALSE(path.empty());
    try {
        vcl::LoadPrintModule(path);
        FAIL() << path << " was taken for the print module";
    } catch (const win::EFileError& e) {
        EXPECT_NE(std::string(e.what()).find("\"" + path + "\""), std::string::npos) << e.what();
        EXPECT_EQ(e.Problem().file, path);
        EXPECT_EQ(e.Problem().reason.rfind(GetParam().reason, 0), 0u) << e.Problem().reason;
        EXPECT_EQ(e.Problem().reason.find(path), std::string::npos) << "the path twice: " << e.Problem().reason;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modules, UnusablePrintModule,
    ::testing::Values(
        UnusableModule{"Missing", [](const vtest::TempEnv& env) { return env.root() + "/lib/vextrell/modules/vextrell-print.so"; },
                       "is not there"},
        UnusableModule{"NoSharedLibrary",
                       [](const vtest::TempEnv& env) {
                           const std::string path = env.root() + "/vextrell-print.so";
                           vtest::writeFile(path, "not a shared library\n");
                           return path;
                       },
                       "cannot be loaded: "},
        UnusableModule{"AnotherLibrary", [](const vtest::TempEnv&) { return SomeOtherLibrary(); },
                       "is not the program's print module"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
