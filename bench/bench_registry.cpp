// The settings write at close: open the key with create, the six writes, close.
// A write that changes a value locks, reads the file, replaces it atomically
// (synced to disk) and unlocks, so its cost is the file system's; a write that
// finds its value already in place touches nothing. And the first read of a
// large settings file: its parse, with all values in one key or one value in
// each of many keys.

#include "platform/vcl/Registry.h"
#include "platform/win/RegFile.h"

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

// A user.reg of `values` values, in one key or one key each.
std::string LargeRegFile(int values, bool keyEach) {
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
    if (!keyEach) text += "[HKEY_CURRENT_USER\\SoftWare\\Halvorn\\Vextrell]\r\n";
    for (int i = 0; i < values; ++i) {
        if (keyEach) text += "\r\n[HKEY_CURRENT_USER\\SoftWare\\Halvorn\\Key" + std::to_string(i) + "]\r\n";
        text += "\"Value" + std::to_string(i) + "\"=\"text " + std::to_string(i) + "\"\r\n";
    }
    return text;
}

void ParseLargeFile(benchmark::State& state, bool keyEach) {
    const int values = static_cast<int>(state.range(0));
    const std::string text = LargeRegFile(values, keyEach);
    for (auto _ : state) {
        std::string error;
        const auto hive = win::ParseRegFile(text, &error);
        if (!hive) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(hive->keys.data());
    }
    // A rate over real time (the benchmarks use it): what a reader waits.
    state.counters["per_value"] = benchmark::Counter(static_cast<double>(values) * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ParseValuesOfOneKey(benchmark::State& state) { ParseLargeFile(state, false); }
BENCHMARK(BM_ParseValuesOfOneKey)->Arg(10000)->Arg(160000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParseOneValueInEachKey(benchmark::State& state) { ParseLargeFile(state, true); }
BENCHMARK(BM_ParseOneValueInEachKey)->Arg(10000)->Arg(160000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
