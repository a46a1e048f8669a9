// Program entry. The main window is not built yet: until it is, the program
// says so and shows what it can already read, without needing a display.

#include "platform/vcl/LocaleFormats.h"

#include <cstdio>

int main() {
    vcl::InitLocale();
    std::printf("Vextrell 1.5.6.0 (%s %s)\n", vcl::DateToStr().c_str(), vcl::TimeToStr().c_str());
    std::printf("The main window is not built yet: this build holds the foundation only\n"
                "(settings store, string lists, text helpers). Run the tests with scripts/test.sh.\n");
    return 0;
}
