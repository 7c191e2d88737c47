// Program start-up, stage set-up and the cycle of the two large figures that every screen
// between stages is paced by.
//
// After startProgram the program is one mainLoopPass after another (app/runner.cpp); it
// ends when the platform throws ProgramEnd out of endProgram, a fatal report or the run
// limit.
#include <cmath>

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

void figureCycle(Game& g, float y) {
    static constexpr Slot frames[] = {sprBoppler1, sprBoppler2, sprBoppler3, sprBoppler2};
    for (Slot frame : frames) {
        g.pf.placeImage(g.bank[frame], 75, y, ImageAction::Copy);
        g.pf.placeImage(g.bank[frame], 224, y, ImageAction::Copy);
        waitFrame(g);
    }
}

}  // namespace boppler
