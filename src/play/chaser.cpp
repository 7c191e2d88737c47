// SPDX-License-Identifier: GPL-2.0-or-later
// The chaser's share of a frame: in one frame out of three a greedy one-cell step towards
// the player, columns first; in every frame its two pictures, two waits and the capture
// test. It has no memory and never steps away from the player to get round a wall.
#include "play/play.h"

namespace boppler {

CellPlace chaserGreedyStep(const MazeGrid& grid, CellPlace chaser, CellPlace player) {
    auto open = [&grid](float x, float y) { return grid.at(x, y) != cellWall; };
    if (player.x < chaser.x && open(chaser.x - 1, chaser.y)) return {chaser.x - 1, chaser.y};
    if (player.x > chaser.x && open(chaser.x + 1, chaser.y)) return {chaser.x + 1, chaser.y};
    if (player.y < chaser.y && open(chaser.x, chaser.y - 1)) return {chaser.x, chaser.y - 1};
    if (player.y > chaser.y && open(chaser.x, chaser.y + 1)) return {chaser.x, chaser.y + 1};
    return chaser;
}

void chaserStep(Game& g) {
    GameState& st = g.st;
    if (st.stage == 0) return;  // no stage in play: no tick, no drawing, no waits
    st.chaserTick = st.chaserTick + 1;
    placeAtCell(g, sprBlank, st.chaserX, st.chaserY);
    if (st.chaserTick > 3) {
        st.chaserTick = 1;
        const CellPlace to = chaserGreedyStep(g.grid, {st.chaserX, st.chaserY}, {st.playerX, st.playerY});
        st.chaserX = to.x;
        st.chaserY = to.y;
    }
    placeAtCell(g, sprEnemy1, st.chaserX, st.chaserY);
    waitFrame(g);
    placeAtCell(g, sprEnemy2, st.chaserX, st.chaserY);
    waitFrame(g);
    if (st.playerX == st.chaserX && st.playerY == st.chaserY) st.caught = 1;
}

}  // namespace boppler
