// SPDX-License-Identifier: GPL-2.0-or-later
// How much CPU the game itself costs: start-up to the title screen, and ten minutes of
// headless play with scripted keys, on the shipped data.
#include <benchmark/benchmark.h>

#include "app/runner.h"

using namespace boppler;

namespace {

// The shipped data, read as a replay reads it: the best scores of the games played are kept
// in memory, so that the repository's high score file stays as it is.
RunOptions shippedData() {
    RunOptions o;
    o.dataDir = BOPPLER_SOURCE_DIR "/data";
    o.replay = true;
    return o;
}

void BM_StartupToTitle(benchmark::State& state) {
    RunOptions o = shippedData();
    o.maxSeconds = 0.001;  // ends at the title screen's first frame wait
    for (auto _ : state) {
        RunResult r = runHeadless(o);
        benchmark::DoNotOptimize(r.state.stage);
    }
}
BENCHMARK(BM_StartupToTitle)->Unit(benchmark::kMillisecond);

void BM_TenMinutesOfPlay(benchmark::State& state) {
    RunOptions o = shippedData();
    o.maxSeconds = 600;
    const std::string_view arrows[] = {kKeyLeft, kKeyUp, kKeyRight, kKeyDown};
    o.keys.push_back({0.5, " "});
    // Turn every half second, restart whenever a game ends, so all ten minutes are play.
    for (int i = 0; i < 1200; ++i) {
        o.keys.push_back({1.0 + i * 0.5, std::string(arrows[(i * 7 + i / 3) % 4])});
        if (i % 20 == 19) o.keys.push_back({1.0 + i * 0.5 + 0.1, " "});
    }
    for (auto _ : state) {
        RunResult r = runHeadless(o);
        benchmark::DoNotOptimize(r.state.score);
    }
}
BENCHMARK(BM_TenMinutesOfPlay)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
