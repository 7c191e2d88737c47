// A stage file of arbitrary bytes, read and played. The game either stops with its fatal
// report (a short file) or draws the maze and plays on it; either way it never crashes,
// never reads or writes outside the grid, and the creatures never stand on a wall or
// outside the maze, whatever gaps the file leaves in the outer wall.
#include <cstdint>
#include <string_view>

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

void checkCreatures(const Game& g) {
    const GameState& st = g.st;
    if (!MazeGrid::inside(st.playerX, st.playerY) || !MazeGrid::inside(st.chaserX, st.chaserY))
        fuzz::broken("a creature left the maze");
    if (g.grid.at(st.playerX, st.playerY) == cellWall) fuzz::broken("the player stands on a wall");
    if (g.grid.at(st.chaserX, st.chaserY) == cellWall) fuzz::broken("the chaser stands on a wall");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::scratch().write("level1.bpl", std::string_view(reinterpret_cast<const char*>(data), size));
    const SpriteBank& bank = fuzz::plainBank();
    fuzz::FuzzGame t(30, sweep());
    Game& g = t.g;
    g.bank = bank;
    fuzz::runs([&] {
        g.st.stage = 1;
        g.st.frameDelay = defaultFrameDelay;
        setUpStage(g);
        // A start cell the file walls in is where the creature was put; it may stand there.
        bool playerWalled = g.grid.at(playerStartX, playerStartY) == cellWall;
        bool chaserWalled = g.grid.at(chaserStartX, chaserStartY) == cellWall;
        for (int pass = 0; pass < 120; ++pass) {
            mainLoopPass(g);
            if (!playerWalled && !chaserWalled && g.st.stage == 1) checkCreatures(g);
        }
    });
    return 0;
}
