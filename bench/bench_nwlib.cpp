// Costs of the NetWare operations over the simulated network at the sizes a
// workstation can meet: a refresh of the connection list (the list plus one
// look-up by name per server) at 10 to 10,000 connections, a long script of
// module loads and unloads on one server, and reading a changed network.json
// (its parse and its consistency check) at 1,000 and 10,000 servers and
// connections. The heaviest (a refresh right after a change at 1,000 and
// 10,000 connections, the loads in a row) take one to three iterations; their
// spread comes from running the whole program several times (bench/report.sh
// passes --benchmark_repetitions and says so beside those rows).

#include "platform/lockfile/FileStamp.h"
#include "platform/netware/Store.h"
#include "platform/netware/nwsim.h"
#include "platform/nwlib/NWLib.h"

#include "BenchNetworks.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace sim = nw::sim;

// Every network of this program lives in its own folder below one temporary
// folder, which VEXTRELL_NETWORK points at in turn.
QTemporaryDir* g_root = nullptr;
int g_networks = 0;

std::string FreshNetworkDir() {
    const std::string dir = g_root->path().toStdString() + "/net" + std::to_string(++g_networks);
    ::setenv("VEXTRELL_NETWORK", dir.c_str(), 1);
    return dir;
}


// The client compares a network file byte for byte on every call until one
// call has seen it settled, longer than the coarsest file-time tick after its
// last change (a second change inside one tick could keep its size and time);
// after that a call only looks at its size, time and inode. The steady state is
// measured once the fresh fixture is past that age, with a margin.
void LetTheNetworkSettle() {
    std::this_thread::sleep_for(lockfile::kSettleTime + std::chrono::milliseconds(300));
}

// A fresh network of n connections with a component over it, or an error.
std::unique_ptr<nwlib::TNWBase> StartOn(benchmark::State& state, int n, bool settle) {
    const std::string dir = FreshNetworkDir();
    std::string error;
    if (!sim::WriteNetwork(dir, vbench::ConnectedNetwork(n), &error)) {
        state.SkipWithError(error.c_str());
        return nullptr;
    }
    if (settle) LetTheNetworkSettle();
    sim::ResetClient();
    auto base = std::make_unique<nwlib::TNWBase>();
    const auto check = nwlib::ConnectedServerList();
    if (check->Count() != n || nwlib::ConnectionByName(check->Strings(n - 1)) == 0) {
        state.SkipWithError("the network does not answer as built");
        return nullptr;
    }
    return base;
}

// The time per connection. Google Benchmark takes a rate over the CPU time
// unless the benchmark uses real time; every one here does, so a refresh that
// waits (on the disk, on a lock) is counted for what a user waits.
void PerConnection(benchmark::State& state, int n) {
    state.SetComplexityN(n);
    state.counters["per_conn"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate |
                                                                            benchmark::Counter::kInvert);
}

void Refresh() {
    const auto list = nwlib::ConnectedServerList();
    for (int i = 0; i < list->Count(); ++i) benchmark::DoNotOptimize(nwlib::ConnectionByName(list->Strings(i)));
}

// What a refresh of the main window asks of NWLib, on a network that has not
// changed for a while.
void BM_ListAndLookUpEveryServer(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto base = StartOn(state, n, true);
    if (!base) return;
    for (auto _ : state) Refresh();
    PerConnection(state, n);
    base.reset();
    sim::ResetClient();
}
BENCHMARK(BM_ListAndLookUpEveryServer)
    ->RangeMultiplier(10)
    ->Range(10, 10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity(benchmark::oAuto);

// The same refresh right after a change to the network, as after a log-off
// (the program rebuilds its list at once) or a connection made elsewhere.
void BM_ListAndLookUpRightAfterAChange(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto base = StartOn(state, n, false);
    if (!base) return;
    const std::string dir = sim::ClientDirectory();
    const std::string last = "FS" + std::to_string(n);
    for (auto _ : state) {
        state.PauseTiming();
        std::string error;
        const bool changed = sim::ModifyNetwork(
            dir,
            [&](sim::Network& net) {
                sim::Connection* c = net.FindConnection(last);
                c->licenseState = c->licenseState == nw::NWCC_LICENSED ? nw::NWCC_NOT_LICENSED : nw::NWCC_LICENSED;
                return true;
            },
            &error);
        if (!changed) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.ResumeTiming();
        Refresh();
    }
    PerConnection(state, n);
    base.reset();
    sim::ResetClient();
}
BENCHMARK(BM_ListAndLookUpRightAfterAChange)
    ->RangeMultiplier(10)
    ->Range(10, 10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity(benchmark::oAuto);

// The list alone and the look-ups alone (steady state), to tell which one grows.
void BM_ListOnly(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto base = StartOn(state, n, true);
    if (!base) return;
    for (auto _ : state) benchmark::DoNotOptimize(nwlib::ConnectedServerList()->Count());
    PerConnection(state, n);
    base.reset();
    sim::ResetClient();
}
BENCHMARK(BM_ListOnly)->RangeMultiplier(10)->Range(10, 10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Complexity(benchmark::oAuto);

void BM_LookUpOnly(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto base = StartOn(state, n, true);
    if (!base) return;
    const auto list = nwlib::ConnectedServerList();
    for (auto _ : state)
        for (int i = 0; i < list->Count(); ++i) benchmark::DoNotOptimize(nwlib::ConnectionByName(list->Strings(i)));
    PerConnection(state, n);
    base.reset();
    sim::ResetClient();
}
BENCHMARK(BM_LookUpOnly)->RangeMultiplier(10)->Range(10, 10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Complexity(benchmark::oAuto);

// Loads and unloads in a row on one server, each on a fresh network so the
// console log starts empty; the call count is the argument (half loads, half
// unloads), so a cost that grows with the log or the state file shows as a
// falling rate from 1,000 to 10,000 calls.
void BM_LoadUnloadInARow(benchmark::State& state) {
    const int calls = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        const std::string dir = FreshNetworkDir();
        std::string error;
        if (!sim::WriteNetwork(dir, sim::MakeNetwork(1, 1), &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        LetTheNetworkSettle();
        sim::ResetClient();
        auto base = std::make_unique<nwlib::TNWBase>();
        const nw::NWCONN_HANDLE fs1 = nwlib::PrimaryConnection();
        state.ResumeTiming();
        for (int i = 0; i < calls; i += 2) {
            if (!nwlib::LoadNLM(fs1, "SYS:SYSTEM\\TRUX.NLM") || !nwlib::UnloadNLM(fs1, "TRUX.NLM")) {
                state.SkipWithError("a load or unload failed");
                return;
            }
        }
        state.PauseTiming();
        base.reset();
        sim::ResetClient();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * calls);
}
BENCHMARK(BM_LoadUnloadInARow)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// What every reader pays once network.json changed: the JSON parse with the
// consistency check, and the check alone (each server name once, each
// connection's server looked up among them).
void BM_ParseNetwork(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const QByteArray bytes = sim::detail::SerializeNetwork(vbench::ConnectedNetwork(n));
    for (auto _ : state) {
        sim::Network net;
        std::string error;
        if (!sim::detail::ParseNetwork(bytes, net, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(net.servers.data());
    }
    PerConnection(state, n);
}
BENCHMARK(BM_ParseNetwork)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ValidateNetwork(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const sim::Network net = vbench::ConnectedNetwork(n);
    for (auto _ : state) {
        const std::string problem = sim::detail::Validate(net);
        if (!problem.empty()) {
            state.SkipWithError(problem.c_str());
            break;
        }
    }
    PerConnection(state, n);
}
BENCHMARK(BM_ValidateNetwork)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Nothing of the person running this is read or written: every per-user
    // location points into one temporary folder.
    QTemporaryDir root;
    if (!root.isValid()) {
        std::fprintf(stderr, "bench_nwlib: no temporary folder\n");
        return 1;
    }
    g_root = &root;
    const std::string base = root.path().toStdString();
    ::setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (base + "/state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (base + "/runtime").c_str(), 1);
    ::setenv("VEXTRELL_NETWORK", (base + "/net0").c_str(), 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
