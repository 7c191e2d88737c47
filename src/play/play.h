// SPDX-License-Identifier: GPL-2.0-or-later
// The play layer: the steps of one frame of play, in the order the main loop takes them
// (dots, the player's key, the player, the chaser, the countdown clock), and the frame wait
// that paces them. A step that leads to a screen (the pause, the game-over screen) does not
// open it: it says so in its result, and the loop above opens it at that point.
#pragma once

#include "status/status.h"

namespace boppler {

// The frame wait every step and screen is paced by: busy until more than frameDelay
// seconds have passed on the clock (play/framewait.cpp).
void waitFrame(Game& g);

// The dot under each creature (play/dots.cpp).
void collectDots(Game& g);

// The player (play/player.cpp): first the key, with the speed keys and "Q" (which ends
// the program, best score saved) handled at once; then the move and its two pictures.
enum class PlayerCommand { None, Pause };
PlayerCommand playerCommand(Game& g);
void playerStep(Game& g);
// Ends the program as "Q" in play does: the best score saved first.
[[noreturn]] void quitFromPlay(Game& g);

// The chaser (play/chaser.cpp): its move one frame in three, its pictures, the capture.
void chaserStep(Game& g);

// A cell of the maze by its column (x) and row (y), as the state keeps the creatures'.
struct CellPlace {
    float x = 0, y = 0;
    bool operator==(const CellPlace&) const = default;
};

// The chaser's one-cell move, as chaserStep makes it one frame in three: towards the
// player, columns first, only into a cell that is no wall and never away from the player;
// where no such step is open it stays put. Also called by the autopilot (tools/), which
// plays by foreseeing the chaser.
CellPlace chaserGreedyStep(const MazeGrid& grid, CellPlace chaser, CellPlace player);

// The countdown clock (play/countdown.cpp): the seconds left, the bonus, the warning tune.
enum class ClockResult { Running, TimeUp };
ClockResult clockStep(Game& g);

}  // namespace boppler
