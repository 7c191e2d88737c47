// SPDX-License-Identifier: GPL-2.0-or-later
// The player's share of a frame: one key, the speed, quit and pause commands, at most one
// cell of movement in the held direction, and the two-picture animation with its waits.
// The pause is the loop's to open, between the key and the move.
#include <string>

#include "play/play.h"

namespace boppler {

PlayerCommand playerCommand(Game& g) {
    GameState& st = g.st;
    st.keyIn = toUpper(g.pf.readKey());
    // Every key steers, commands included: "-", "+" and "P" all stop the player.
    if (!st.keyIn.empty()) st.heldKey = st.keyIn;
    if (st.keyIn == "-") {
        st.frameDelay = st.frameDelay + -speedStep;
        st.keyIn = "";
    }
    if (st.keyIn == "+") {
        st.frameDelay = st.frameDelay + speedStep;
        st.keyIn = "";
    }
    if (st.keyIn == "Q") quitFromPlay(g);
    if (st.keyIn == "P") {
        st.pauseStart = g.pf.clockSeconds();
        return PlayerCommand::Pause;
    }
    return PlayerCommand::None;
}

[[noreturn]] void quitFromPlay(Game& g) {
    // The score counter may already show a score that this frame's high score counter has
    // not caught up with yet; the player has seen it, so it is the one to keep. Before the
    // file has been read there is no best score worth keeping: writing one then would
    // overwrite the real one with 0.
    if (g.st.score > g.st.hiScore) g.st.hiScore = g.st.score;
    if (g.hiScoreRead) writeHiScore(g);
    g.pf.endProgram();
}

static bool openAt(const Game& g, float column, float row) {
    return g.grid.at(column, row) != cellWall;
}

static void movePlayer(Game& g) {
    GameState& st = g.st;
    if (st.heldKey == kKeyLeft && openAt(g, st.playerX - 1, st.playerY)) st.playerX = st.playerX - 1;
    if (st.heldKey == kKeyRight && openAt(g, st.playerX + 1, st.playerY)) st.playerX = st.playerX + 1;
    if (st.heldKey == kKeyUp && openAt(g, st.playerX, st.playerY - 1)) st.playerY = st.playerY - 1;
    if (st.heldKey == kKeyDown && openAt(g, st.playerX, st.playerY + 1)) st.playerY = st.playerY + 1;
}

void playerStep(Game& g) {
    GameState& st = g.st;
    placeAtCell(g, sprBlank, st.playerX, st.playerY);
    movePlayer(g);
    placeAtCell(g, sprAlien1, st.playerX, st.playerY);
    waitFrame(g);
    placeAtCell(g, sprAlien2, st.playerX, st.playerY);
    waitFrame(g);
}

}  // namespace boppler
