// A second program of the session for the message and mapping tests. One
// command per run:
//   register NAME...        prints the number of each name, one per line
//   listen COUNT            a hidden window; prints "ready", then
//                           "got MSG WPARAM LPARAM" for each message it gets,
//                           and ends after COUNT messages
//   broadcast MSG W L       posts MSG to HWND_BROADCAST and ends
//   map NAME                creates the mapping, prints "error N", then holds
//                           it until its standard input closes
//   map-at-gate GATE NAME   prints "ready", waits for a shared lock on the file
//                           GATE (the test holds it exclusively and lets go
//                           of it once every process is ready), then as map

#include "platform/win/FileMapping.h"
#include "platform/win/Messages.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

void HoldUntilStdinCloses() {
    char buf[64];
    while (::read(0, buf, sizeof buf) > 0) {
    }
}

int Map(const char* name) {
    const win::HANDLE h = win::CreateFileMappingA(win::INVALID_HANDLE_VALUE, nullptr, win::PAGE_READONLY, 0, 32, name);
    std::printf("error %u handle %u\n", win::GetLastError(), h ? 1u : 0u);
    std::fflush(stdout);
    HoldUntilStdinCloses();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string command = argv[1];
    if (command == "register") {
        for (int i = 2; i < argc; ++i) std::printf("%u\n", win::RegisterWindowMessageA(argv[i]));
        return 0;
    }
    if (command == "map" && argc == 3) return Map(argv[2]);
    if (command == "map-at-gate" && argc == 4) {
        const int gate = ::open(argv[2], O_RDONLY | O_CLOEXEC);
        if (gate < 0) return 3;
        std::printf("ready\n");
        std::fflush(stdout);
        if (::flock(gate, LOCK_SH) != 0) return 4;
        return Map(argv[3]);
    }

    QCoreApplication app(argc, argv);
    if (command == "broadcast" && argc == 5) {
        const win::BOOL ok = win::PostMessageA(win::HWND_BROADCAST, static_cast<win::UINT>(std::strtoul(argv[2], nullptr, 0)),
                                               static_cast<win::WPARAM>(std::strtoul(argv[3], nullptr, 0)),
                                               static_cast<win::LPARAM>(std::strtol(argv[4], nullptr, 0)));
        return ok ? 0 : 1;
    }
    if (command == "listen" && argc == 3) {
        int left = std::atoi(argv[2]);
        const win::HWND window = win::AllocateHWnd([&](win::UINT msg, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
            std::printf("got %u %u %d\n", msg, w, l);
            std::fflush(stdout);
            if (--left <= 0) QCoreApplication::exit(0);
            return 0;
        });
        if (!window || win::BroadcastSocketPath().empty()) return 5;
        std::printf("ready\n");
        std::fflush(stdout);
        // Ends by itself should the test never send anything.
        QTimer::singleShot(30000, &app, [] { QCoreApplication::exit(6); });
        return app.exec();
    }
    return 2;
}
