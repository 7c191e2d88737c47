// Whole games driven by the input: the first byte says how many key bytes follow (its low
// seven bits) and which maze the rest of the input is (its top bit: the title maze, else
// the stage-1 maze); each key byte is a key and the ticks until the next. The game runs from
// the title screen as the program does (with the sprite bank loaded once), and between
// frames the creatures stay inside the maze and off its walls, and the dots counted are
// the dots in the grid, and no more than one frame in a row plays on the title maze.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"

using namespace boppler;

namespace {

std::vector<ScriptKey> keysFrom(const std::uint8_t* data, std::size_t count) {
    static const std::string table[] = {std::string("\0K", 2), std::string("\0M", 2), std::string("\0H", 2),
                                        std::string("\0P", 2), " ", "-", "+", "P", "p", "C", "Q", "x"};
    constexpr std::size_t kinds = sizeof table / sizeof table[0];
    std::vector<ScriptKey> keys;
    double seconds = 0.5;
    for (std::size_t i = 0; i < count; ++i) {
        keys.push_back({seconds, table[data[i] % kinds]});
        seconds += (1 + data[i] / kinds) * (static_cast<double>(kPitPerTick) / kPitHz);
    }
    return keys;
}

int dotsInGrid(const MazeGrid& grid) {
    int dots = 0;
    for (int c = 1; c <= kMazeColumns; ++c)
        for (int r = 1; r <= kMazeRows; ++r) dots += grid.at(c, r) == cellDot;
    return dots;
}

void checkFrame(const Game& g, bool startsWalled) {
    const GameState& st = g.st;
    if (!MazeGrid::inside(st.playerX, st.playerY) || !MazeGrid::inside(st.chaserX, st.chaserY))
        fuzz::broken("a creature left the maze");
    if (!startsWalled && (g.grid.at(st.playerX, st.playerY) == cellWall || g.grid.at(st.chaserX, st.chaserY) == cellWall))
        fuzz::broken("a creature stands on a wall");
    if (st.stage != 0 && st.dotsLeft != static_cast<float>(dotsInGrid(g.grid))) fuzz::broken("dotsLeft is not the dots in the grid");
    if (st.caught != 0 || st.timeUp != 0) fuzz::broken("a capture or time-out outlived its frame");
}

bool walledStart(const Game& g) {
    return g.grid.at(playerStartX, playerStartY) == cellWall || g.grid.at(chaserStartX, chaserStartY) == cellWall;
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
    const SpriteBank& bank = fuzz::plainBank();
    fuzz::FuzzGame t(keys.empty() ? 20 : keys.back().seconds + 20, keys);
    Game& g = t.g;
    fuzz::runs([&] {
        // As runProgram, but with the pictures already loaded.
        g.pf.seedRandom(g.pf.clockSeconds());
        g.bank = bank;
        g.pf.setScreenMode(13);
        readHiScore(g);
        g.hiScoreRead = true;
        showTitleScreen(g);
        g.st.stage = 1;
        setUpStage(g);
        for (bool titleBefore = false;;) {
            mainLoopPass(g);
            checkFrame(g, walledStart(g));
            if (titleBefore && g.st.stage == 0) fuzz::broken("play stays on the title maze");
            titleBefore = g.st.stage == 0;
        }
    });
    return 0;
}
