// SPDX-License-Identifier: GPL-2.0-or-later
// The countdown clock, once per frame: the whole seconds left, the clock counter, the time
// bonus carried to the next stage, the warning tune and the time-out (the game-over screen
// that follows is the loop's to open).
#include <cmath>
#include <string>

#include "play/play.h"

namespace boppler {

ClockResult clockStep(Game& g) {
    GameState& st = g.st;
    double elapsed = g.pf.clockSeconds() - st.stageStart;
    auto secondsLeft = static_cast<float>(std::floor(st.timeLimit - elapsed));
    drawCounter(g, numberText(secondsLeft), statusPanel(panelClock));
    st.timeBonus = std::floor(secondsLeft / 2);
    if (st.timeBonus < 0) st.timeBonus = 0;
    if (secondsLeft < warningSeconds && st.chaserTick == 3) g.pf.playTune(warningTune);
    if (secondsLeft < 0) {
        st.timeUp = 1;
        return ClockResult::TimeUp;
    }
    return ClockResult::Running;
}

}  // namespace boppler
