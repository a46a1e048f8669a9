// The settings write at close: open the key with create, the six writes, close.
// A write that changes a value locks, reads the file, replaces it atomically
// (synced to disk) and unlocks, so its cost is the file system's; a write that
// finds its value already in place touches nothing.

#include "platform/vcl/Registry.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

// A private XDG_CONFIG_HOME for the run; the real settings are never touched.
class PrivateConfig {
public:
    PrivateConfig() {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
            FOld = old;
            FHadOld = true;
        }
        ::setenv("XDG_CONFIG_HOME", FDir.path().toLocal8Bit().constData(), 1);
    }
    ~PrivateConfig() {
        if (FHadOld)
            ::setenv("XDG_CONFIG_HOME", FOld.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }

private:
    QTemporaryDir FDir;
    std::string FOld;
    bool FHadOld = false;
};

// Writes the six settings; `step` chooses values that all differ from step - 1.
void saveSettings(int step) {
    vcl::TRegistry reg;
    if (!reg.OpenKey("\\SoftWare\\Halvorn\\Vextrell\\", true)) throw std::runtime_error("cannot open the settings key");
    reg.WriteInteger("WindowTop", step);
    reg.WriteInteger("WindowLeft", -step);
    reg.WriteInteger("WindowHeight", 400 + step % 100);
    reg.WriteInteger("WindowWidth", 600 + step % 100);
    reg.WriteBool("Auto Refresh", step % 2 == 0);
    reg.WriteString("Home Servers", "FS1,FS" + std::to_string(step % 10) + ",\"MY SERVER\"");
    reg.CloseKey();
}

// Every setting changed since the last close: each of the six writes replaces the file.
void BM_SaveSettingsChanged(benchmark::State& state) {
    PrivateConfig config;
    int step = 0;
    for (auto _ : state) saveSettings(++step);
}
BENCHMARK(BM_SaveSettingsChanged)->Unit(benchmark::kMillisecond);

// Nothing changed since the last close: each write finds its value in place.
void BM_SaveSettingsUnchanged(benchmark::State& state) {
    PrivateConfig config;
    saveSettings(100);
    for (auto _ : state) saveSettings(100);
}
BENCHMARK(BM_SaveSettingsUnchanged)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
