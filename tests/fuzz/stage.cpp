// SPDX-License-Identifier: GPL-2.0-or-later
// A stage file of arbitrary bytes, read and played. The game either stops with its fatal
// report (a short file) or draws the maze and plays on it; either way it never crashes,
// never reads or writes outside the grid, and every frame passes the runner's frame check
// (the creatures never stand on a wall or outside the maze, whatever gaps the file leaves
// in the outer wall).
#include <cstdint>
#include <string>
#include <string_view>

#include "app/runner.h"
#include "fuzz_support.h"

using namespace boppler;

namespace {

// Steering that sweeps the whole maze: each arrow long enough to reach a wall.
std::vector<ScriptKey> sweep() {
    static const std::string_view arrows[] = {kKeyLeft, kKeyUp, kKeyRight, kKeyDown};
    std::vector<ScriptKey> keys;
    for (int i = 0; i < 16; ++i) keys.push_back({0.5 + 1.7 * i, std::string(arrows[(i * 3) % 4])});
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::scratch().write("level1.bpl", std::string_view(reinterpret_cast<const char*>(data), size));
    const SpriteBank& bank = fuzz::plainBank();
    fuzz::FuzzGame t(30, sweep());
    Game& g = t.g;
    g.bank = bank;
    FrameCheck check;
    fuzz::runs([&] {
        g.st.stage = 1;
        g.st.frameDelay = defaultFrameDelay;
        setUpStage(g);
        for (int pass = 0; pass < 120; ++pass) {
            mainLoopPass(g);
            std::string broken = check.afterFrame(g);
            if (!broken.empty()) fuzz::broken(broken.c_str());
        }
    });
    return 0;
}
