// The result window under a long run: appending lines to the shown log one
// per turn of the event loop, as the runner does; one very long line (a
// script line of megabytes that failed); Find Next for a word near the end of
// a long log; saving a long log. Offscreen unless QT_QPA_PLATFORM says
// otherwise.

#include "platform/vcl/Forms.h"
#include "scripts/resultform.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

std::string ResultLine(int i) { return "12:00:00 FS1 --- Executed SYS:SYSTEM\\TRUX " + std::to_string(i); }

void FreshLog() {
    frmResult->hide();
    frmResult->Show();
    QCoreApplication::processEvents();
}

void Fill(int lines) {
    FreshLog();
    for (int i = 0; i < lines; ++i) frmResult->AppendLine(ResultLine(i));
    frmResult->FlushLines();
    QCoreApplication::processEvents();
}

bool LastLineInView() {
    QPlainTextEdit* log = frmResult->reResult;
    const QTextBlock last = log->document()->findBlockByNumber(frmResult->LogLineCount() - 1);
    return log->viewport()->rect().contains(log->cursorRect(QTextCursor(last)));
}

// One line per turn of the event loop; the run's end is when every line is in
// the edit and painted, with the last one in view.
void BM_AppendLinesToShownLog(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        FreshLog();
        state.ResumeTiming();
        for (int i = 0; i < lines; ++i) {
            frmResult->AppendLine(ResultLine(i));
            QCoreApplication::processEvents();
        }
        frmResult->FlushLines();
        QCoreApplication::processEvents();
        state.PauseTiming();
        if (frmResult->LogLineCount() != lines || frmResult->LogLine(lines - 1) != ResultLine(lines - 1))
            state.SkipWithError("lines are missing from the log");
        else if (!LastLineInView())
            state.SkipWithError("the last line is not in view");
        state.ResumeTiming();
    }
    state.counters["per_line"] = benchmark::Counter(static_cast<double>(lines) * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AppendLinesToShownLog)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// For comparison: the edit's own append, one line per turn.
void BM_NaiveAppendPerLine(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        FreshLog();
        state.ResumeTiming();
        for (int i = 0; i < lines; ++i) {
            frmResult->reResult->appendPlainText(QString::fromStdString(ResultLine(i)));
            QCoreApplication::processEvents();
        }
    }
    state.counters["per_line"] = benchmark::Counter(static_cast<double>(lines) * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NaiveAppendPerLine)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// One line of `range(0)` KiB appended to the shown log, as the runner appends
// it, with the event loop running until the line is in the edit and painted
// with its end in view. The time is the whole arrival; longest_turn_ms is the
// longest the window could not answer: the append itself, or one turn of the
// event loop. The line is one word, the worst case for wrapping.
void BM_AppendOneLongLine(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * 1024;
    const std::string line = "12:00:00 FS1 --- Failed " + std::string(bytes, 'x');
    double longest = 0;
    QElapsedTimer turn;
    const auto timed = [&](const auto& work) {
        turn.start();
        work();
        longest = std::max(longest, static_cast<double>(turn.nsecsElapsed()) / 1e6);
    };
    for (auto _ : state) {
        state.PauseTiming();
        FreshLog();
        // Past the few milliseconds for which the log holds a line back to
        // take it in with those that follow.
        QThread::msleep(50);
        state.ResumeTiming();
        timed([&] { frmResult->AppendLine(line); });
        while (frmResult->LinesOnTheirWay()) timed([] { QCoreApplication::processEvents(); });
        timed([] { QCoreApplication::processEvents(); });
        state.PauseTiming();
        QPlainTextEdit* log = frmResult->reResult;
        // The last block is the empty line after the last line break.
        QTextCursor lineEnd(log->document()->lastBlock().previous());
        lineEnd.movePosition(QTextCursor::EndOfBlock);
        if (frmResult->LogLineCount() != 1 || frmResult->LogLine(0) != line) {
            state.SkipWithError("the line did not reach the log whole");
            break;
        }
        if (!log->viewport()->rect().contains(log->cursorRect(lineEnd))) {
            state.SkipWithError("the end of the line is not in view");
            break;
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(line.size()));
    state.counters["longest_turn_ms"] = longest;
}
BENCHMARK(BM_AppendOneLongLine)->Arg(256)->Arg(1024)->Arg(10240)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindNextNearTheEnd(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    Fill(lines);
    QTextCursor target(frmResult->reResult->document()->findBlockByNumber(lines - 10));
    target.movePosition(QTextCursor::EndOfBlock);
    target.insertText(" Authentication Failed");
    frmResult->FindDialog1.FindText = "authentication";
    for (auto _ : state) {
        state.PauseTiming();
        frmResult->CaretToStart();
        state.ResumeTiming();
        frmResult->FindDialog1Find();
        state.PauseTiming();
        if (frmResult->reResult->textCursor().blockNumber() != lines - 10) state.SkipWithError("no match found");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FindNextNearTheEnd)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SaveLog(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    Fill(lines);
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("run.log")).toStdString();
    for (auto _ : state) frmResult->SaveLog(file);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * QFileInfo(QString::fromStdString(file)).size());
}
BENCHMARK(BM_SaveLog)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    vcl::TApplication app(argc, argv);
    app.CreateForm(frmResult);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
