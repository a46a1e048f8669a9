// Loads the print module the way the program does on its first print, from
// the folder this executable is in. The install test puts a copy beside the
// installed program (bin/ of the prefix), where it must find the installed
// module, and one where no lib/vextrell is, where it must say so.
//
//   install_locate_print   prints the module's path and exits 0 when it
//                          loads; exits 1 with the program's own line on
//                          stderr (which file, and why) when it does not

#include "platform/vcl/PrintModule.h"
#include "platform/win/Diagnostics.h"

#include <cstdio>

int main() {
    const std::string path = vcl::PrintModulePath();
    try {
        vcl::LoadPrintModule(path);
    } catch (const win::EFileError& e) {
        win::ReportFileProblem(e.Problem());
        return 1;
    }
    std::printf("%s\n", path.c_str());
    return 0;
}
