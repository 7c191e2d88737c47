// SPDX-License-Identifier: GPL-2.0-or-later
// The replay viewer's jump back: at the end of a one-hour run, "," goes back ten seconds,
// which replays the run headless from its start to there. Timed from the key to the first
// picture of the new moment, on a device whose own waits take no time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <sstream>

#include "app/runner.h"

using namespace boppler;

namespace {

using Clock = std::chrono::steady_clock;

// An hour of play on the shipped data, restarted whenever a game ends, as its recording.
const Recording& hourLong() {
    static const Recording recording = [] {
        RunOptions o;
        o.dataDir = BOPPLER_SOURCE_DIR "/data";
        o.replay = true;  // the shipped best score stays as it is
        o.maxSeconds = 3600;
        const std::string_view arrows[] = {kKeyLeft, kKeyUp, kKeyRight, kKeyDown};
        o.keys.push_back({0.5, " "});
        for (int i = 0; i < 7200; ++i) {
            o.keys.push_back({1.0 + i * 0.5, std::string(arrows[(i * 7 + i / 3) % 4])});
            if (i % 20 == 19) o.keys.push_back({1.0 + i * 0.5 + 0.1, " "});
        }
        std::ostringstream text;
        o.recordStream = &text;
        runHeadless(o);
        Recording r;
        std::string error;
        if (!readRecording(text.str(), r, error)) std::abort();
        return r;
    }();
    return recording;
}

// Jumps back once the run has ended, and stops at the first picture after the jump.
class JumpingViewer final : public Device {
public:
    void waitUntil(std::int64_t, std::int64_t) override {}
    void pollKeys(std::int64_t, std::vector<TimedKey>& out) override {
        if (!key.empty()) out.push_back({0, std::string(key)});
        key = {};
    }
    void startSound(std::int64_t, int, std::int64_t) override {}
    void stopSound() override {}
    FreeSpaceFigures freeSpace() override { return {}; }
    void showStatus(std::string_view line) override {
        const bool end = line.find("END") != std::string_view::npos;
        if (end && !jumped) {
            key = ",";
            jumped = true;
            pressed = Clock::now();
        } else if (jumped && !end && took.count() == 0) {
            took = Clock::now() - pressed;
            key = "q";
        }
    }

    std::string_view key;  // a view: gcc 12 -O3 warns falsely about assigning short strings
    bool jumped = false;
    Clock::time_point pressed;
    Clock::duration took{};
};

void BM_JumpBackAtTheEndOfAnHour(benchmark::State& state) {
    const Recording& run = hourLong();
    RunOptions base;
    base.dataDir = BOPPLER_SOURCE_DIR "/data";
    for (auto _ : state) {
        JumpingViewer viewer;
        watchRecording(viewer, run, base);
        state.SetIterationTime(std::chrono::duration<double>(viewer.took).count());
    }
    state.counters["run_seconds"] = static_cast<double>(run.result->ticks) * kPitPerTick / kPitHz;
}
BENCHMARK(BM_JumpBackAtTheEndOfAnHour)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
