// SPDX-License-Identifier: GPL-2.0-or-later
// Loading a key script: a shuffled 200,000-line script read from its file and put in
// entry order, as --keys does it. Out-of-order lines once made this quadratic.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/headless.h"

using namespace boppler;

namespace {

constexpr int kLines = 200000;

// A script of kLines keys, a twentieth of a second apart, in shuffled order.
std::string shuffledScriptFile() {
    static const char* names[] = {"left", "right", "up", "down", "space", "p", "P", "-", "+"};
    std::vector<std::string> lines;
    lines.reserve(kLines);
    for (int i = 0; i < kLines; ++i)
        lines.push_back(std::to_string(i / 20) + "." + std::to_string(i % 20 * 5) + " " + names[i % 9] + "\n");
    std::mt19937 random(12);
    std::shuffle(lines.begin(), lines.end(), random);
    std::string path = "/tmp/boppler-bench-keys-" + std::to_string(::getpid());
    std::ofstream out(path, std::ios::binary);
    for (const std::string& line : lines) out << line;
    return path;
}

void BM_LoadShuffledScript(benchmark::State& state) {
    const std::string path = shuffledScriptFile();
    std::string text, error;
    KeyScript keys;
    for (auto _ : state) {
        if (!readKeyScriptFile(path, text, error) || !loadKeyScript(text, keys, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(keys.data());
    }
    std::remove(path.c_str());
    state.counters["lines"] = kLines;
    state.counters["bytes_per_key"] = static_cast<double>(keys.capacity() * sizeof(PackedKey)) / kLines;
}
BENCHMARK(BM_LoadShuffledScript)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
