// SPDX-License-Identifier: GPL-2.0-or-later
// Whole games driven by the input: the first byte says how many key bytes follow (its low
// seven bits) and which maze the rest of the input is (its top bit: the title maze, else
// the stage-1 maze); each key byte is a key and the ticks until the next. The whole program
// runs through the runner's loop, and every frame must pass the runner's frame check.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/runner.h"
#include "fuzz_support.h"

using namespace boppler;

namespace {

std::vector<ScriptKey> keysFrom(const std::uint8_t* data, std::size_t count) {
    static const std::string table[] = {std::string(kKeyLeft), std::string(kKeyRight), std::string(kKeyUp),
                                        std::string(kKeyDown), " ", "-", "+", "P", "p", "C", "Q", "x"};
    constexpr std::size_t kinds = sizeof table / sizeof table[0];
    std::vector<ScriptKey> keys;
    double seconds = 0.5;
    for (std::size_t i = 0; i < count; ++i) {
        keys.push_back({seconds, table[data[i] % kinds]});
        seconds += (1 + data[i] / kinds) * (static_cast<double>(kPitPerTick) / kPitHz);
    }
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t keyCount = std::min<std::size_t>(data[0] & 0x7F, size - 1);
    bool titleMaze = data[0] & 0x80;
    std::vector<ScriptKey> keys = keysFrom(data + 1, keyCount);
    std::string_view stage(reinterpret_cast<const char*>(data + 1 + keyCount), size - 1 - keyCount);
    fuzz::scratch().write(titleMaze ? "level0.bpl" : "level1.bpl", stage);
    fuzz::scratch().write(titleMaze ? "level1.bpl" : "level0.bpl", fuzz::plainStage());
    fuzz::scratch().write("hiscore.bpl", "0\r\n");
    fuzz::FuzzGame t(keys.empty() ? 20 : keys.back().seconds + 20, keys);
    FrameCheck check;
    fuzz::runs([&] {
        runProgram(t.g, [&check](Game& g) {
            std::string broken = check.afterFrame(g);
            if (!broken.empty()) fuzz::broken(broken.c_str());
        });
    });
    return 0;
}
