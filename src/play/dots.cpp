// SPDX-License-Identifier: GPL-2.0-or-later
// Dot collection, the first step of every frame: the dot under the player scores, the dot
// under the chaser only goes; each plays its run of three short tones.
#include <cmath>

#include "play/play.h"

namespace boppler {

constexpr double dotToneTicks = 0.1;
// A dot the player eats scores a whole number of points below this, at random.
constexpr float dotPointsRange = 25;

static void playDotTones(Game& g, double first) {
    g.pf.tone(first, dotToneTicks);
    g.pf.tone(first + 500, dotToneTicks);
    g.pf.tone(first + 1000, dotToneTicks);
}

// The cells are where the creatures stood at the end of the frame before. The player's
// test runs first and empties the cell, so a shared dot counts once.
void collectDots(Game& g) {
    GameState& st = g.st;
    if (g.grid.at(st.playerX, st.playerY) == cellDot) {
        st.dotsLeft = st.dotsLeft - 1;
        st.score = st.score + std::floor(g.pf.randomUnit() * dotPointsRange);
        g.grid.set(st.playerX, st.playerY, cellOpen);
        drawScoreCounter(g);
        playDotTones(g, 1000);
    }
    if (g.grid.at(st.chaserX, st.chaserY) == cellDot) {
        st.dotsLeft = st.dotsLeft - 1;
        playDotTones(g, 2000);
        g.grid.set(st.chaserX, st.chaserY, cellOpen);
    }
    drawDotsCounter(g);
}

}  // namespace boppler
