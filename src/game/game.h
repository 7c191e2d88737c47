// SPDX-License-Identifier: GPL-2.0-or-later
// The game layer: the program's start, one pass of the main loop, and the screens between
// stages. The layers below it are reached through play/play.h.
#pragma once

#include <cstddef>

#include "play/play.h"

namespace boppler {

// The rules version. What the keys of a recording play depends on this code and the data
// files alone, so a recording names the version of the rules it was played under and a
// replay under other rules says so. Raise it with every change that changes play: the
// golden replays' ledger (tests/golden/rules.txt) fails until it is raised.
inline constexpr int kRulesVersion = 1;

// Start-up and main loop (game/startup.cpp, game/mainloop.cpp). startProgram loads the
// pictures and the best score, shows the title and sets up stage 1; the program is then
// one mainLoopPass after another, until the platform ends it by throwing ProgramEnd.
void startProgram(Game& g);
void mainLoopPass(Game& g);
void setUpStage(Game& g);
// Both creatures back on their start cells.
void resetPlayers(GameState& st);
// The two large figures, one picture a frame wait (the title, stage-clear and game-over
// screens).
void figureCycle(Game& g, float y);

// Screens between stages (game/title.cpp, pause.cpp, stageclear.cpp, gameover.cpp).
void showTitleScreen(Game& g);
void pauseGame(Game& g);
void showStageClear(Game& g);
void gameOver(Game& g);
// The text column that centres a message of `length` characters on column `centre`,
// halves going to the even neighbour (title.cpp).
int centredColumn(float centre, std::size_t length);

}  // namespace boppler
