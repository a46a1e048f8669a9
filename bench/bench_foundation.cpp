// Costs of the foundation's text routines at the sizes the program can meet.

#include "platform/nwlib/ReplaceText.h"
#include "platform/vcl/StringList.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

void BM_CommaTextWriteRead100k(benchmark::State& state) {
    vcl::TStringList list;
    for (int i = 0; i < 100000; ++i) list.Add(i % 10 == 0 ? "HOME SERVER " + std::to_string(i) : "FS" + std::to_string(i));
    vcl::TStringList back;
    for (auto _ : state) {
        const std::string text = list.CommaText();
        back.SetCommaText(text);
        benchmark::DoNotOptimize(back.Count());
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_CommaTextWriteRead100k)->Unit(benchmark::kMillisecond);

std::string allSemicolons() { return std::string(65535, ';'); }

// Every character of a 65,535-character text is replaced, one for one.
void BM_ReplaceText65535Hits(benchmark::State& state) {
    const std::string text = allSemicolons();
    for (auto _ : state) {
        std::string out = nwlib::ReplaceText(text, ";", "\n");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * 65535);
}
BENCHMARK(BM_ReplaceText65535Hits)->Unit(benchmark::kMicrosecond);

// The floor: a copy of the text and one memchr pass over all of it (for a byte
// that is not there, so every byte is read once and no call returns early).
void BM_ReplaceFloorMemchrPass(benchmark::State& state) {
    const std::string text = allSemicolons();
    for (auto _ : state) {
        std::string out = text;
        benchmark::DoNotOptimize(std::memchr(out.data(), '\n', out.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * 65535);
}
BENCHMARK(BM_ReplaceFloorMemchrPass)->Unit(benchmark::kMicrosecond);

// A letter Old must be compared in both cases; this is the routine's slow path.
void BM_ReplaceText65535LetterHits(benchmark::State& state) {
    const std::string text(65535, 'a');
    for (auto _ : state) {
        std::string out = nwlib::ReplaceText(text, "A", "b");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * 65535);
}
BENCHMARK(BM_ReplaceText65535LetterHits)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
