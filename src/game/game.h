// The game's operations, by subsystem. Each works on one Game (state.h).
#pragma once

#include <cstddef>
#include <string>

#include "game/state.h"

namespace boppler {

// Start-up and main loop (game/startup.cpp, game/mainloop.cpp).
[[noreturn]] void runProgram(Game& g);  // never returns: ends by throwing ProgramEnd
void mainLoopPass(Game& g);
void setUpStage(Game& g);
void waitFrame(Game& g);
void figureCycle(Game& g, float y);

// Screens between stages (game/title.cpp, pause.cpp, stageclear.cpp, gameover.cpp).
void showTitleScreen(Game& g);
void pauseGame(Game& g);
void showStageClear(Game& g);
void gameOver(Game& g);
// The text column that centres a message of `length` characters on column `centre`,
// halves going to the even neighbour (title.cpp).
int centredColumn(float centre, std::size_t length);

// Assets and maze (maze/sprites.cpp, loading.cpp, level.cpp, mazedraw.cpp).
void loadSpriteBank(Game& g);
void loadSpriteFile(Game& g, const std::string& fileName, int w, int h, Slot slot);
void openLoadingScreen(Game& g);
void loadingStep(Game& g);
void closeLoadingScreen(Game& g);
void loadLevel(Game& g);
void drawMaze(Game& g);
void drawStatusBar(Game& g);

// Play (play/dots.cpp, player.cpp, chaser.cpp, countdown.cpp).
void collectDots(Game& g);
void playerStep(Game& g);
void chaserStep(Game& g);
void clockStep(Game& g);

// Status (status/counters.cpp, hiscore.cpp).
void drawDigits(Game& g, const std::string& text, float base);
void drawDotsCounter(Game& g);
void drawScoreCounter(Game& g);
void updateHiScore(Game& g);
void readHiScore(Game& g);
inline constexpr const char* hiScoreFile = "hiscore.bpl";
void writeHiScore(Game& g);

// Ends the program as the quit key in play does: the best score saved first.
[[noreturn]] void quitFromPlay(Game& g);

}  // namespace boppler
