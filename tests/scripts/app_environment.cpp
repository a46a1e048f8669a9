// One application object for the whole test program, as the program has one,
// with the program's title and help file.

#include "platform/vcl/Forms.h"

#include <gtest/gtest.h>

namespace {

class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "test_scripts";
        static char* argv[] = {name, nullptr};
        FApp = new vcl::TApplication(argc, argv);
        FApp->SetTitle("Vextrell");
        FApp->SetHelpFile("vextrell.hlp");
    }
    void TearDown() override {
        delete FApp;
        FApp = nullptr;
    }

private:
    vcl::TApplication* FApp = nullptr;
};

[[maybe_unused]] auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace
