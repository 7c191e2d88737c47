// SPDX-License-Identifier: GPL-2.0-or-later
// The maze layer: what a game is made of and the maze it plays in. The game's record and
// the context that joins it to the platform (state.h), the maze grid (grid.h), the sprite
// bank (sprites.h), the status bar's panels (panels.h), the data checker (datacheck.h),
// stage packs (pack.h),
// and the operations that fill and draw
// them: the loading screen and the sprite files, the stage files, the maze picture and the
// status bar's frames. Everything above the maze includes this header alone.
#pragma once

#include <string>

#include "maze/datacheck.h"
#include "maze/grid.h"
#include "maze/panels.h"
#include "maze/sprites.h"
#include "maze/state.h"

namespace boppler {

// Start-up loading (maze/spriteload.cpp, loading.cpp): every picture from its file, drawn
// and captured behind the loading screen.
void loadSpriteBank(Game& g);
void loadSpriteFile(Game& g, const std::string& fileName, int w, int h, Slot slot);
void openLoadingScreen(Game& g);
void loadingStep(Game& g);
void closeLoadingScreen(Game& g);

// The stage (maze/level.cpp, mazedraw.cpp): the stage file into the grid, the grid on
// screen with its dots counted, and the empty frames of the status bar.
void loadLevel(Game& g);
// A new wall picture for the next maze drawn, 1 to 10 at random.
void rollBlockStyle(Game& g);
void drawMaze(Game& g);
void drawStatusBar(Game& g);
// A picture in the maze cell at (column, row), both from 1.
void placeAtCell(Game& g, Slot slot, float column, float row);

}  // namespace boppler
