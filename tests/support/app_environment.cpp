// One application object for the whole test program, as the program has one.
// A test program that compiles this file with VTEST_PROGRAM_SETTINGS gets the
// program's title and help file too.

#include "platform/vcl/Forms.h"

#include <gtest/gtest.h>

namespace {

class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "vextrell-test";
        static char* argv[] = {name, nullptr};
        FApp = new vcl::TApplication(argc, argv);
#ifdef VTEST_PROGRAM_SETTINGS
        FApp->SetTitle("Vextrell");
        FApp->SetHelpFile("vextrell.hlp");
#endif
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
