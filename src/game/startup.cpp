// SPDX-License-Identifier: GPL-2.0-or-later
// Program start-up, stage set-up and the cycle of the two large figures that every screen
// between stages is paced by.
//
// After startProgram the program is one mainLoopPass after another (app/runner.cpp); it
// ends when the platform throws ProgramEnd out of endProgram, a fatal report or the run
// limit.

#include "game/game.h"

namespace boppler {

void startProgram(Game& g) {
    g.pf.seedRandom(g.pf.clockSeconds());
    loadSpriteBank(g);
    readHiScore(g);
    g.hiScoreRead = true;
    // A window closed or a signal ends the program as "Q" in play does, best score saved.
    g.pf.setQuitHandler([&g] { quitFromPlay(g); });
    showTitleScreen(g);
    g.st.stage = 1;
    setUpStage(g);
}

void setUpStage(Game& g) {
    GameState& st = g.st;
    rollBlockStyle(g);
    loadLevel(g);
    drawMaze(g);
    resetPlayers(st);
    st.caught = 0;
    st.timeUp = 0;
    st.timeLimit = baseTime + st.timeBonus;
    st.stageStart = g.pf.clockSeconds();
    drawScoreCounter(g);
    st.keyIn = "";
    st.heldKey = "";
}

void resetPlayers(GameState& st) {
    st.playerX = playerStartX;
    st.playerY = playerStartY;
    st.chaserX = chaserStartX;
    st.chaserY = chaserStartY;
}

// The two figures stand mirrored about column 159, the last of the screen's left half: the
// right one's pixels are the left one's reflected there. The pictures are 20 wide.
constexpr int figureAxis = kScreenWidth / 2 - 1;
constexpr int figureWidth = 20;
constexpr int figureLeftX = 75;
constexpr int figureRightX = 2 * figureAxis - (figureLeftX + figureWidth - 1);
static_assert(figureRightX == 224);

void figureCycle(Game& g, float y) {
    static constexpr Slot frames[] = {sprBoppler1, sprBoppler2, sprBoppler3, sprBoppler2};
    for (Slot frame : frames) {
        g.pf.placeImage(g.bank[frame], figureLeftX, y, ImageAction::Copy);
        g.pf.placeImage(g.bank[frame], figureRightX, y, ImageAction::Copy);
        waitFrame(g);
    }
}

}  // namespace boppler
