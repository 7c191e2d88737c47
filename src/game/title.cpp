// SPDX-License-Identifier: GPL-2.0-or-later
// The title screen: the stage-0 maze, two notice lines and the two large figures, until
// the space bar is pressed. Shown at start-up and after every restart.
#include <string_view>

#include "game/game.h"

namespace boppler {

// This screen answers only the space bar, so the keys of play are named as such: a "Q"
// pressed here is read and thrown away. The first line is centred on column 22, the second
// on column 20, as they always were; by that rounding the first must stay within 39
// characters and the second within 38 to start and end inside the 40 columns.
constexpr std::string_view titleNotice1 = "IN PLAY: ARROWS, P PAUSES, Q QUITS";
constexpr std::string_view titleNotice2 = "PRESS SPACE TO PLAY";
static_assert(titleNotice1.size() <= 39 && titleNotice2.size() <= 38);

int centredColumn(float centre, std::size_t length) {
    return static_cast<int>(roundHalfEven(centre - static_cast<float>(length) / 2));
}

static void printNotice(Game& g, int row, float centre, std::string_view line) {
    g.pf.moveCursor(row, centredColumn(centre, line.size()));
    g.pf.printText(line, true);
}

void showTitleScreen(Game& g) {
    GameState& st = g.st;
    showScreen(g, Screen::Title);
    st.stage = 0;
    rollBlockStyle(g);
    loadLevel(g);
    drawMaze(g);
    printNotice(g, 22, 22, titleNotice1);
    printNotice(g, 23, 20, titleNotice2);
    st.frameDelay = screenFrameDelay;
    while (g.pf.readKey() != " ") figureCycle(g, 70);
    st.dotsLeft = 0;  // the title maze's dots must not count for stage 1
    st.frameDelay = defaultFrameDelay;
    g.pf.clearScreen();
    showScreen(g, Screen::Play);
}

}  // namespace boppler
