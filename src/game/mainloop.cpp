// SPDX-License-Identifier: GPL-2.0-or-later
// One pass of the main loop: one frame of play, and the way out of it to the pause, the
// next stage, the stage-clear screen and the game-over screen. The play steps only say
// when a screen is due; the screens are opened here, at the point of the frame the step
// said so.
#include "game/game.h"

namespace boppler {

// From stage 1 on only an exact 0 clears the stage. The stage-0 pass after a restart runs
// on the title maze, where dots under the start cells can take the count below 0; that
// pass must still lead to stage 1 rather than spin on a blank screen for ever.
static bool mazeEmpty(const GameState& st) {
    if (st.stage == 0) return st.dotsLeft <= 0;
    return st.dotsLeft == 0;
}

void mainLoopPass(Game& g) {
    GameState& st = g.st;
    collectDots(g);
    if (playerCommand(g) == PlayerCommand::Pause) pauseGame(g);
    playerStep(g);
    chaserStep(g);
    updateHiScore(g);
    if (mazeEmpty(st)) {
        if (st.stage != 0) showStageClear(g);
        // A count taken below 0 on the title maze must not carry into stage 1.
        if (st.stage == 0) st.dotsLeft = 0;
        g.pf.clearScreen();
        st.stage = st.stage + 1;
        setUpStage(g);
    }
    if (clockStep(g) == ClockResult::TimeUp) gameOver(g);
    if (st.caught == 1) {
        gameOver(g);
        st.caught = 0;
    }
}

}  // namespace boppler
