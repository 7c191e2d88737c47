// SPDX-License-Identifier: GPL-2.0-or-later
// Reading a settings file full of lines that cannot be used, of 4,000 to 32,000 lines: the
// time must grow with the file, not with its square (each bad line once sent the reader
// back over the rest of the file: 32,000 lines took 23 s).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "frontend/settings.h"

using namespace boppler;

namespace {

std::string badFile(long lines) {
    std::string text = "[window]\n";
    for (long i = 0; i < lines; ++i)
        text += i % 2 ? "this line has no equals sign\n" : "scale = huge\n";
    return text;
}

void BM_ParseBadLines(benchmark::State& state) {
    const std::string text = badFile(state.range(0));
    std::vector<std::string> warnings;
    for (auto _ : state) {
        DeviceSettings settings = defaultSettings();
        warnings.clear();
        parseSettings(text, "boppler.conf", settings, warnings);
        benchmark::DoNotOptimize(warnings.data());
    }
    state.SetComplexityN(state.range(0));
    state.counters["warnings"] = static_cast<double>(warnings.size());
}
BENCHMARK(BM_ParseBadLines)->RangeMultiplier(2)->Range(4000, 32000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
