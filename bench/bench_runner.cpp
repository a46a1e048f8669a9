// The script runner at scale: Run over 100 servers with 100 lines each (loads
// and unloads in turn) with the result window shown, beside the same NetWare
// calls made with no window at all (the floor the run cannot beat). And
// PutFile on files of 64 MiB and 1 GiB beside cp of the same file, with the
// peak resident memory of a process that makes one such copy alone; once
// more from a tmpfs source, where the copy goes through the fixed buffer.
//
// Each of these is meant to run in a process of its own, in turn with the one
// it is compared with, several rounds: bench/alternate.sh does that (and
// bench/report.sh through it). Run together in one process, the later ones
// would pay for what the earlier ones left behind (GiBs waiting to be written
// back, a warmed network). Every copy starts with nothing of this program's
// waiting to be written: the source is synced once written, and the disk is
// synced before each copy, outside the measured time.
//
// The files and networks live in a temporary folder below the current
// directory (run it from the build directory, so the copies land on the
// build tree's disk); it is removed at the end.

#include "platform/lockfile/FileStamp.h"
#include "platform/netware/nwsim.h"
#include "platform/nwlib/NWLib.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StringList.h"
#include "platform/win/Unc.h"
#include "scripts/putfile.h"
#include "scripts/resultform.h"
#include "scripts/scriptform.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <spawn.h>
#include <string>
#include <thread>

extern char** environ;

namespace {

namespace sim = nw::sim;

QTemporaryDir* g_root = nullptr;

constexpr int kServers = 100;
constexpr int kLines = 100;

// The network of the run: FS1..FS100, all connected and authenticated, and a
// component over it with its NDS context. Made once for both measurements;
// a run leaves the modules as it found them (every load is undone).
struct RunNetwork {
    std::unique_ptr<nwlib::TNWBase> base;
    vcl::TStringList servers;
    std::string error;
};

RunNetwork& Network() {
    static RunNetwork net;
    static bool made = false;
    if (made) return net;
    made = true;
    const std::string dir = g_root->path().toStdString() + "/network";
    ::setenv("VEXTRELL_NETWORK", dir.c_str(), 1);
    if (!sim::WriteNetwork(dir, sim::MakeNetwork(kServers, kServers), &net.error)) return net;
    // The client compares a network file byte for byte until one call has seen
    // it settled (longer than the coarsest file-time tick after its last
    // change); measure from the settled state.
    std::this_thread::sleep_for(lockfile::kSettleTime + std::chrono::milliseconds(300));
    sim::ResetClient();
    net.base = std::make_unique<nwlib::TNWBase>();
    net.base->SetNDSContextName("[Root]");
    if (!nwlib::DSClientReady()) net.error = "the client is not ready";
    for (int i = 1; i <= kServers; ++i) net.servers.Add("FS" + std::to_string(i));
    return net;
}

std::string ScriptLineAt(int n) { return n % 2 == 0 ? "LOAD*SYS:SYSTEM\\TRUX" : "UNLOAD*TRUX"; }

void SetCounters(benchmark::State& state) {
    const double steps = static_cast<double>(kServers) * (kLines + 1); // a line each, and the authentication
    state.counters["steps"] = steps;
    state.counters["per_step_us"] =
        benchmark::Counter(steps * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The NetWare calls of a run, in its order, with nothing shown.
void BM_RunFloorWithoutWindows(benchmark::State& state) {
    RunNetwork& net = Network();
    if (!net.error.empty()) return state.SkipWithError(net.error.c_str());
    std::string lines[kLines];
    for (int n = 0; n < kLines; ++n) lines[n] = ScriptLineAt(n).substr(ScriptLineAt(n)[0] == 'L' ? 5 : 7);
    int failed = 0;
    for (auto _ : state) {
        for (int i = kServers - 1; i >= 0; --i) {
            const std::string& server = net.servers.Strings(i);
            const nwlib::ConnHandle h = nwlib::ConnectionByName(server);
            if (h == 0 || !nwlib::DSAuthenticateConn(h)) {
                ++failed;
                continue;
            }
            for (int n = 0; n < kLines; ++n) {
                const nwlib::ConnHandle c = nwlib::ConnectionByName(server);
                const bool ok = n % 2 == 0 ? nwlib::LoadNLM(c, lines[n]) : nwlib::UnloadNLM(c, lines[n]);
                if (!ok) ++failed;
            }
        }
    }
    if (failed != 0) state.SkipWithError("a NetWare call failed");
    SetCounters(state);
}
BENCHMARK(BM_RunFloorWithoutWindows)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Run in the script window, the result window shown and logging every step.
void BM_RunWithResultWindow(benchmark::State& state) {
    RunNetwork& net = Network();
    if (!net.error.empty()) return state.SkipWithError(net.error.c_str());
    QString text;
    for (int n = 0; n < kLines; ++n) text += QString::fromLatin1(ScriptLineAt(n).c_str()) + '\n';
    frmScript->mScript->setPlainText(text);
    frmScript->SetScriptServers(&net.servers);
    bool wrong = false;
    for (auto _ : state) {
        state.PauseTiming();
        frmResult->hide(); // each run starts on an empty log
        frmScript->show();
        vcl::Application->ProcessMessages();
        state.ResumeTiming();
        frmScript->bRunClick();
        state.PauseTiming();
        const int logged = frmResult->LogLineCount();
        if (logged != kServers * kLines || frmResult->Caption() != "Vextrell Result : Done") wrong = true;
        if (frmResult->LogLine(0).find(" --- Executed ") == std::string::npos) wrong = true;
        state.ResumeTiming();
    }
    if (wrong) state.SkipWithError("the log is not what the run should have written");
    SetCounters(state);
}
BENCHMARK(BM_RunWithResultWindow)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// ---- PutFile ------------------------------------------------------------------------------

std::string BigFile(std::int64_t size, const std::string& dir = "") {
    const std::string path = (dir.empty() ? g_root->path().toStdString() : dir) + "/vextrell-bench-source-" +
                             std::to_string(::getpid()) + "-" + std::to_string(size);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && st.st_size == size) return path;
    // Every block written (no holes), with bytes that do not repeat in a way
    // a file system could fold.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return {};
    std::string block(1 << 20, '\0');
    std::uint64_t x = 88172645463325252ull;
    for (std::int64_t done = 0; done < size; done += static_cast<std::int64_t>(block.size())) {
        for (std::size_t i = 0; i < block.size(); i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            std::memcpy(&block[i], &x, 8);
        }
        if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
            ::close(fd);
            return {};
        }
    }
    // Written back now, not while a measured copy reads it.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced ? path : std::string();
}

// Before each measured copy: no target yet, and nothing waiting to be written
// back that the copy would share the disk with.
void ClearForACopy(const std::string& target) {
    ::unlink(target.c_str());
    ::sync();
}

std::string ShareDir() { return g_root->path().toStdString() + "/share"; }

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when unreadable.
long StatusKiB(const char* field) {
    long value = -1;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const std::size_t n = std::strlen(field);
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, field, n) == 0 && line[n] == ':') value = std::strtol(line + n + 1, nullptr, 10);
        std::fclose(f);
    }
    return value;
}

// The peak resident memory (KiB) of a fresh process of this program that does
// nothing but the one copy, as that process reports it; -1 when it fails. (The
// peak the parent could read for a spawned child would also hold the parent's
// own size at the spawn.)
long PeakOfACopyAlone(const std::string& source, const std::string& target) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = 0;
    const char* argv[] = {"bench_runner", "--put-once", source.c_str(), target.c_str(), nullptr};
    const int spawned =
        ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string reply;
    char buf[64];
    for (ssize_t n; spawned == 0 && (n = ::read(out[0], buf, sizeof buf)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    if (spawned != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::strtol(reply.c_str(), nullptr, 10);
}

// `sourceDir` "" is the folder of the copies; another file system (tmpfs)
// makes the kernel's in-place copy refuse, so the fixed buffer does the work.
void PutFileFrom(benchmark::State& state, const std::string& sourceDir) {
    const std::int64_t size = state.range(0) << 20;
    const std::string source = BigFile(size, sourceDir);
    if (source.empty()) return state.SkipWithError("cannot write the source file");
    const std::string onDisk = ShareDir() + "/DATA/copy.bin";
    const std::string target = "\\\\FS1\\SYS\\DATA\\copy.bin";
    for (auto _ : state) {
        state.PauseTiming();
        ClearForACopy(onDisk);
        state.ResumeTiming();
        if (!PutFile(source, target)) return state.SkipWithError("PutFile failed");
    }
    struct stat st {};
    if (::stat(onDisk.c_str(), &st) != 0 || st.st_size != size) return state.SkipWithError("the copy is incomplete");
    ::unlink(onDisk.c_str());
    const long peak = PeakOfACopyAlone(source, onDisk);
    ::unlink(onDisk.c_str());
    if (!sourceDir.empty()) ::unlink(source.c_str());
    if (peak < 0) return state.SkipWithError("the copy in a process of its own failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
    state.counters["alone_peak_rss_KiB"] = static_cast<double>(peak);
    state.counters["bench_rss_KiB"] = static_cast<double>(StatusKiB("VmRSS"));
}

void BM_PutFile(benchmark::State& state) { PutFileFrom(state, ""); }
BENCHMARK(BM_PutFile)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PutFileFromTmpfs(benchmark::State& state) {
    if (!QDir(QStringLiteral("/dev/shm")).exists()) return state.SkipWithError("no /dev/shm");
    PutFileFrom(state, "/dev/shm");
}
BENCHMARK(BM_PutFileFromTmpfs)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// cp of the same file to the same folder, as the yardstick.
void CpFrom(benchmark::State& state, const std::string& sourceDir) {
    const std::int64_t size = state.range(0) << 20;
    const std::string source = BigFile(size, sourceDir);
    if (source.empty()) return state.SkipWithError("cannot write the source file");
    const std::string target = ShareDir() + "/DATA/cp.bin";
    for (auto _ : state) {
        state.PauseTiming();
        ClearForACopy(target);
        state.ResumeTiming();
        pid_t pid = 0;
        const char* argv[] = {"cp", source.c_str(), target.c_str(), nullptr};
        if (::posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
            return state.SkipWithError("cannot start cp");
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return state.SkipWithError("cp failed");
    }
    ::unlink(target.c_str());
    if (!sourceDir.empty()) ::unlink(source.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
}

void BM_Cp(benchmark::State& state) { CpFrom(state, ""); }
BENCHMARK(BM_Cp)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CpFromTmpfs(benchmark::State& state) {
    if (!QDir(QStringLiteral("/dev/shm")).exists()) return state.SkipWithError("no /dev/shm");
    CpFrom(state, "/dev/shm");
}
BENCHMARK(BM_CpFromTmpfs)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // One copy and nothing else, for the peak memory of a copy alone.
    if (argc == 4 && std::strcmp(argv[1], "--put-once") == 0) {
        const bool ok = PutFile(argv[2], argv[3]);
        std::printf("%ld\n", StatusKiB("VmHWM"));
        return ok ? 0 : 1;
    }
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    vcl::TApplication app(argc, argv);
    QTemporaryDir root(QDir::currentPath() + "/bench_runner-XXXXXX");
    if (!root.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder below %s\n", qPrintable(QDir::currentPath()));
        return 1;
    }
    g_root = &root;
    QDir().mkpath(QString::fromStdString(ShareDir() + "/DATA"));
    win::SetUncProvider([](const std::string& server, const std::string& volume) {
        return server == "FS1" && volume == "SYS" ? win::ShareFolder{ShareDir(), {}} : win::ShareFolder{};
    });
    app.CreateForm(frmResult);
    app.CreateForm(frmScript);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Network().base.reset();
    g_root = nullptr;
    return 0;
}
