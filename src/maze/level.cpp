// Reading a stage file into the maze grid. The file is chosen by the stage number; every
// stage after the last file keeps reading that last file.
#include <array>
#include <string>
#include <string_view>

#include "maze/maze.h"

namespace boppler {

constexpr std::array<std::string_view, 9> levelFiles = {
    "level0.bpl", "level1.bpl", "level2.bpl", "level3.bpl", "level4.bpl",
    "level5.bpl", "level6.bpl", "level7.bpl", "level8.bpl",
};

void loadLevel(Game& g) {
    for (std::size_t n = 0; n < levelFiles.size(); ++n) {
        if (g.st.stage == static_cast<float>(n)) g.levelFileName = std::string(levelFiles[n]);
    }
    Platform& pf = g.pf;
    pf.openForInput(g.levelFileName);
    // Column by column, each column from the top; codes are kept as read, unrounded.
    for (int column = 1; column <= kMazeColumns; ++column) {
        for (int row = 1; row <= kMazeRows; ++row) g.grid.set(column, row, pf.readNumber());
    }
    pf.closeFile();
}

}  // namespace boppler
