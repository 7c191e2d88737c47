// Program start-up, stage set-up and the two waits every screen is paced by: the frame
// wait and the cycle of the two large figures.
//
// The program never returns from runProgram: it ends when the platform throws ProgramEnd
// out of endProgram, a fatal report or the run limit.
#include <cmath>

#include "game/game.h"

namespace boppler {

[[noreturn]] void runProgram(Game& g) {
    g.pf.seedRandom(g.pf.clockSeconds());
    loadSpriteBank(g);
    readHiScore(g);
    g.hiScoreRead = true;
    // A window closed or a signal ends the program as "Q" in play does, best score saved.
    g.pf.setQuitHandler([&g] { quitFromPlay(g); });
    showTitleScreen(g);
    g.st.stage = 1;
    setUpStage(g);
    for (;;) mainLoopPass(g);
}

void setUpStage(Game& g) {
    GameState& st = g.st;
    st.blockStyle = std::floor(g.pf.randomUnit() * 10) + 1;
    loadLevel(g);
    drawMaze(g);
    st.playerX = playerStartX;
    st.playerY = playerStartY;
    st.chaserX = chaserStartX;
    st.chaserY = chaserStartY;
    st.caught = 0;
    st.timeUp = 0;
    st.timeLimit = baseTime + st.timeBonus;
    st.stageStart = g.pf.clockSeconds();
    drawScoreCounter(g);
    st.keyIn = "";
    st.heldKey = "";
}

// A busy wait, as the game has always paced itself. The clock does not wrap at midnight
// (the platform counts on past it), so plain subtraction is safe. frameDelay is read at
// every check, and a negative delay ends the wait at the first one.
void waitFrame(Game& g) {
    double t0 = g.pf.clockSeconds();
    while (!(g.pf.clockSeconds() - t0 > g.st.frameDelay)) {
    }
}

void figureCycle(Game& g, float y) {
    static constexpr Slot frames[] = {sprBoppler1, sprBoppler2, sprBoppler3, sprBoppler2};
    for (Slot frame : frames) {
        g.pf.placeImage(g.bank[frame], 75, y, ImageAction::Copy);
        g.pf.placeImage(g.bank[frame], 224, y, ImageAction::Copy);
        waitFrame(g);
    }
}

[[noreturn]] void quitFromPlay(Game& g) {
    // Before the file has been read there is no best score worth keeping; writing one
    // then would overwrite the real one with 0.
    // The score counter may already show a score that this frame's high score counter has
    // not caught up with yet; the player has seen it, so it is the one to keep.
    if (g.st.score > g.st.hiScore) g.st.hiScore = g.st.score;
    if (g.hiScoreRead) writeHiScore(g);
    g.pf.endProgram();
}

}  // namespace boppler
