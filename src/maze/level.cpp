// SPDX-License-Identifier: GPL-2.0-or-later
// Reading a stage file into the maze grid. The file is chosen by the stage number; every
// stage after the last file keeps reading that last file.
#include "maze/maze.h"

namespace boppler {

void loadLevel(Game& g) {
    for (int n = 0; n < kStageFileCount; ++n) {
        if (g.st.stage == static_cast<float>(n)) g.levelFileName = stageFileName(n);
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
