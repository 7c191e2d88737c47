// SPDX-License-Identifier: GPL-2.0-or-later
// The pause: a "PAUSED." box over the maze until the lower-case "p", with the screen under
// the box kept and put back, and the stage clock moved on by the time spent paused.
#include "game/game.h"

namespace boppler {

constexpr int pauseLeft = 120, pauseTop = 70, pauseRight = 190, pauseBottom = 100;

void pauseGame(Game& g) {
    GameState& st = g.st;
    Platform& pf = g.pf;
    g.bank.store(pf, sprPauseSave, pf.captureImage(pauseLeft, pauseTop, pauseRight, pauseBottom));
    pf.fillBox(pauseLeft, pauseTop, pauseRight, pauseBottom, 0);
    pf.drawBox(pauseLeft, pauseTop, pauseRight, pauseBottom, 3);
    pf.moveCursor(11, 17);
    pf.printText("PAUSED.", true);
    // Read as typed: only the lower-case key resumes, though either case pauses.
    st.pausedFor = 0;
    while (pf.readKey() != "p") st.pausedFor = static_cast<float>(pf.clockSeconds() - st.pauseStart);
    pf.placeImage(g.bank[sprPauseSave], pauseLeft, pauseTop, ImageAction::Copy);
    st.stageStart = st.stageStart + st.pausedFor;
}

}  // namespace boppler
