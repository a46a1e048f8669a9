// Answers where the program would find its help file when it runs from the
// folder this executable is in, and whether that file reads as a help file.
// The install test puts a copy beside the installed program (bin/ of the
// prefix): the look-up starts from the running executable, so the copy finds
// exactly what the installed program would.
//
//   install_locate_help [NAME]   prints the path found; exit 0 when it was
//                                found and parses, 1 when it was not found
//                                (with the program's own line on stderr of
//                                where it looked), 2 when it does not parse

#include "platform/win/WinHelp.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    const std::string name = argc > 1 ? argv[1] : "vextrell.hlp";
    const std::string path = win::LocateHelpFile(name);
    if (path.empty()) {
        // Asked for its contents as the program asks, WinHelp reports where it looked.
        win::WinHelp(0, name.c_str(), win::HELP_CONTENTS, 0);
        return 1;
    }
    std::printf("%s\n", path.c_str());
    std::string why;
    const auto file = win::LoadHelpFile(path, &why);
    if (!file) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), why.c_str());
        return 2;
    }
    std::printf("topics %zu\n", file->topics.size());
    return 0;
}
