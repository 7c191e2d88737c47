// SPDX-License-Identifier: GPL-2.0-or-later
// The stage-clear screen: the headline, the time bonus and the clear bonus over the
// finished maze, the clear bonus added to the score, and the figures until the space bar.
#include <string>

#include "game/game.h"

namespace boppler {

void showStageClear(Game& g) {
    GameState& st = g.st;
    Platform& pf = g.pf;
    st.frameDelay = screenFrameDelay;
    std::string headline = "  STAGE " + numberText(st.stage) + " CLEAR!";
    pf.moveCursor(6, centredColumn(20, headline.size()));
    pf.printText(headline, true);
    pf.moveCursor(12, 13);
    pf.printText("TIME BONUS : ", false);
    pf.printUsing("###,###", st.timeBonus, true);
    pf.moveCursor(17, 13);
    pf.printText("CLEAR BONUS: ", false);
    pf.printUsing("###,###", st.timeBonus * clearBonusPerSecond, true);
    st.score = st.score + st.timeBonus * clearBonusPerSecond;
    showScreen(g, Screen::StageClear);
    while (pf.readKey() != " ") figureCycle(g, 35);
    st.frameDelay = defaultFrameDelay;
    showScreen(g, Screen::Play);
}

}  // namespace boppler
