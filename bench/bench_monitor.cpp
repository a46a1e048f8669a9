// The main window's list: a full rebuild at 1,000 and 10,000 connections, and
// one idle auto-refresh tick at 50 (which must repaint nothing).

#include "monitor/AboutBox.h"
#include "monitor/main.h"
#include "platform/netware/nwsim.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/ScriptedDialogs.h"
#include "platform/vcl/StdCtrls.h"

#include "BenchNetworks.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdlib>
#include <sys/stat.h>
#include <memory>

namespace sim = nw::sim;

namespace {

// Each benchmark builds a Window, which writes a fixture network into its own folder below g_root,
// points VEXTRELL_NETWORK at it and shows a main form over it. The benchmark then drives that form
// directly and processes pending events, so painting falls inside the measurement. main must
// create g_root before any benchmark runs.
std::unique_ptr<QTemporaryDir> g_root;
int g_networks = 0;


// A shown main window over a fresh network of n connections.
struct Window {
    explicit Window(int n) {
        // Google Benchmark may call a benchmark function several times to settle its iteration
        // count; the counter gives each call a new folder (net1, net2, ...).
        const std::string dir = g_root->path().toStdString() + "/net" + std::to_string(++g_networks);
        ::setenv("VEXTRELL_NETWORK", dir.c_str(), 1);
        sim::WriteNetwork(dir, vbench::ConnectedNetwork(n));
        sim::ResetClient();
        vcl::SetDialogBackend(&dialogs);
        form = std::make_unique<TfrmMain>();
        frmMain = form.get();
        form->show();
        vcl::Application->ProcessMessages();
    }
    // The form goes first, while its dialog backend is still installed; the backend is detached
    // before the dialogs member it points to is destroyed.
    ~Window() {
        form.reset();
        vcl::SetDialogBackend(nullptr);
        vcl::Application->Reset();
    }
    vcl::ScriptedDialogs dialogs;
    std::unique_ptr<TfrmMain> form;
};

void BM_RefreshConnections(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Window w(n);
    // A short or empty list would make the rebuild look cheap, so a mismatch ends the benchmark
    // with an error.
    if (w.form->ItemCount() != n || w.form->ItemText(0) != "FS1 *") {
        state.SkipWithError("the list does not show the network as built");
        return;
    }
    QElapsedTimer clock;
    qint64 ns = 0;
    for (auto _ : state) {
        clock.start();
        w.form->RefreshConnections();
        vcl::Application->ProcessMessages(); // the repaint is part of the cost
        ns += clock.nsecsElapsed();
    }
    // Total nanoseconds to microseconds, per iteration, per connection: 50,000,000 ns over 10
    // iterations at 1,000 connections gives 5.
    state.counters["us_per_connection"] =
        static_cast<double>(ns) / 1e3 / static_cast<double>(state.iterations()) / static_cast<double>(n);
}
BENCHMARK(BM_RefreshConnections)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        // False lets the event go on to the viewport, so counting does not suppress the painting.
        return false;
    }
};

void BM_IdleTimerTick(benchmark::State& state) {
    Window w(50);
    w.form->mnuAutorefreshClick();
    w.form->Timer1Timer(); // the first tick rebuilds; the ones measured are idle
    // Flushes the paints the first tick caused before the counter is installed, so they are not
    // counted.
    vcl::Application->ProcessMessages();
    PaintCounter counter;
    w.form->lbConns->viewport()->installEventFilter(&counter);
    for (auto _ : state) {
        w.form->Timer1Timer();
        vcl::Application->ProcessMessages();
    }
    state.counters["repaints_per_tick"] =
        static_cast<double>(counter.paints) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_IdleTimerTick)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Set before the application object exists, because Qt picks its platform plugin at startup; a
    // value already in the environment wins.
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    g_root = std::make_unique<QTemporaryDir>();
    for (const char* sub : {"/config", "/state", "/runtime"}) {
        const std::string d = g_root->path().toStdString() + sub;
        ::mkdir(d.c_str(), 0700);
    }
    ::setenv("XDG_CONFIG_HOME", (g_root->path().toStdString() + "/config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (g_root->path().toStdString() + "/state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (g_root->path().toStdString() + "/runtime").c_str(), 1);
    vcl::TApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Removes the temporary tree here rather than during static destruction.
    g_root.reset();
    return 0;
}
