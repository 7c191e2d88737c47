// SPDX-License-Identifier: GPL-2.0-or-later
// The status layer: the digit counters of the status bar (dots left, score, best score)
// and the high score file behind the best score.
#pragma once

#include <string>

#include "maze/maze.h"

namespace boppler {

// The counters (status/counters.cpp): a number's decimal text drawn digit by digit in a
// panel's digit places (maze/panels.h); the digit field is blanked first for the lengths
// that need it.
void drawDigits(Game& g, const std::string& text, const StatusPanel& panel);
void drawCounter(Game& g, const std::string& text, const StatusPanel& panel);
void drawDotsCounter(Game& g);
void drawScoreCounter(Game& g);
// Raises the best score to the score if it is higher, and draws it.
void updateHiScore(Game& g);

// The high score file (status/hiscore.cpp).
inline constexpr const char* hiScoreFile = "hiscore.bpl";
void readHiScore(Game& g);
void writeHiScore(Game& g);

}  // namespace boppler
