// The player's share of a frame: one key, the speed, quit and pause commands, at most one
// cell of movement in the held direction, and the two-picture animation with its waits.
#include <string>

#include "game/game.h"

namespace boppler {

using namespace std::string_literals;

const std::string keyLeft = "\0K"s, keyRight = "\0M"s, keyUp = "\0H"s, keyDown = "\0P"s;

static void placeAtCell(Game& g, Slot slot, float column, float row) {
    g.pf.placeImage(g.bank[slot], cellSize * column - cellSize, cellSize * row - cellSize,
                    ImageAction::Copy);
}

static void readCommand(Game& g) {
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
        pauseGame(g);
    }
}

static bool openAt(const Game& g, float column, float row) {
    return g.grid.at(column, row) != cellWall;
}

static void movePlayer(Game& g) {
    GameState& st = g.st;
    if (st.heldKey == keyLeft && openAt(g, st.playerX - 1, st.playerY)) st.playerX = st.playerX - 1;
    if (st.heldKey == keyRight && openAt(g, st.playerX + 1, st.playerY)) st.playerX = st.playerX + 1;
    if (st.heldKey == keyUp && openAt(g, st.playerX, st.playerY - 1)) st.playerY = st.playerY - 1;
    if (st.heldKey == keyDown && openAt(g, st.playerX, st.playerY + 1)) st.playerY = st.playerY + 1;
}

void playerStep(Game& g) {
    GameState& st = g.st;
    readCommand(g);
    placeAtCell(g, sprBlank, st.playerX, st.playerY);
    movePlayer(g);
    placeAtCell(g, sprAlien1, st.playerX, st.playerY);
    waitFrame(g);
    placeAtCell(g, sprAlien2, st.playerX, st.playerY);
    waitFrame(g);
}

}  // namespace boppler
