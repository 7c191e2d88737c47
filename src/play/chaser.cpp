// SPDX-License-Identifier: GPL-2.0-or-later
// The chaser's share of a frame: in one frame out of three a greedy one-cell step towards
// the player, columns first; in every frame its two pictures, two waits and the capture
// test. It has no memory and never steps away from the player to get round a wall.
#include "play/play.h"

namespace boppler {

struct Openings {
    bool left = false, right = false, up = false, down = false;
};

// All four describe the cell the chaser stands on before it moves.
static Openings lookAround(const Game& g) {
    const GameState& st = g.st;
    Openings open;
    open.left = g.grid.at(st.chaserX - 1, st.chaserY) != cellWall;
    open.right = g.grid.at(st.chaserX + 1, st.chaserY) != cellWall;
    open.up = g.grid.at(st.chaserX, st.chaserY - 1) != cellWall;
    open.down = g.grid.at(st.chaserX, st.chaserY + 1) != cellWall;
    return open;
}

static void moveChaser(GameState& st, const Openings& open) {
    bool moved = false;
    if (st.playerX < st.chaserX && open.left) {
        st.chaserX = st.chaserX - 1;
        moved = true;
    }
    if (st.playerX > st.chaserX && open.right && !moved) {
        st.chaserX = st.chaserX + 1;
        moved = true;
    }
    if (st.playerY < st.chaserY && open.up && !moved) {
        st.chaserY = st.chaserY - 1;
        moved = true;
    }
    if (st.playerY > st.chaserY && open.down && !moved) st.chaserY = st.chaserY + 1;
}

void chaserStep(Game& g) {
    GameState& st = g.st;
    if (st.stage == 0) return;  // no stage in play: no tick, no drawing, no waits
    st.chaserTick = st.chaserTick + 1;
    placeAtCell(g, sprBlank, st.chaserX, st.chaserY);
    Openings open = lookAround(g);
    if (st.chaserTick > 3) {
        st.chaserTick = 1;
        moveChaser(st, open);
    }
    placeAtCell(g, sprEnemy1, st.chaserX, st.chaserY);
    waitFrame(g);
    placeAtCell(g, sprEnemy2, st.chaserX, st.chaserY);
    waitFrame(g);
    if (st.playerX == st.chaserX && st.playerY == st.chaserY) st.caught = 1;
}

}  // namespace boppler
