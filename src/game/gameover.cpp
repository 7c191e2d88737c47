// SPDX-License-Identifier: GPL-2.0-or-later
// The game-over screen, for a capture and for a time-out: the falling and rising tone
// runs, the reason and the choices, then the figures until the player restarts (space),
// retries the stage (C) or quits (Q). The best score is saved on every way out.
#include <string>
#include <string_view>

#include "game/game.h"

namespace boppler {

// A counted loop on a single-precision frequency, tested before every tone.
struct ToneRun {
    float first;
    float step;
    float last;  // the run plays while the frequency has not passed this
    float ticks;
};

constexpr ToneRun gameOverRuns[] = {
    {3000, -15, 2000, 0.08f},
    {2500, -13, 1500, 0.08f},
    {2000, -10, 1000, 0.08f},
    {500, 20, 1000, 0.07f},
    {500, 20, 1000, 0.07f},
};

static bool withinRun(const ToneRun& run, float hertz) {
    return run.step < 0 ? hertz >= run.last : hertz <= run.last;
}

static void playToneRun(Game& g, const ToneRun& run) {
    for (float hertz = run.first; withinRun(run, hertz); hertz = hertz + run.step)
        g.pf.tone(static_cast<double>(roundHalfEven(hertz)), run.ticks);
}

static void printAt(Game& g, int row, int column, std::string_view text) {
    g.pf.moveCursor(row, column);
    g.pf.printText(text, true);
}

// Both ways back into play start the same: the best score saved, a clear screen, the
// speed, score and bonus of a new game, the creatures on their start cells. A retry then
// draws the same stage again (keeping the wall picture, the chaser's rhythm and the held
// key, and leaving the score counter as it is, unlike setUpStage); a restart shows the
// title, with stage 0 in play behind it.
enum class Restart { SameStage, Title };

static void startAgain(Game& g, Restart how) {
    GameState& st = g.st;
    writeHiScore(g);
    g.pf.clearScreen();
    st.frameDelay = defaultFrameDelay;
    if (how == Restart::Title) st.stage = 0;
    st.score = 0;
    st.timeBonus = 0;
    st.dotsLeft = 0;
    st.timeLimit = baseTime;
    resetPlayers(st);
    if (how == Restart::SameStage) {
        loadLevel(g);
        drawMaze(g);
    }
    st.caught = 0;
    st.stageStart = g.pf.clockSeconds();
    if (how == Restart::Title) showTitleScreen(g);
}

void gameOver(Game& g) {
    GameState& st = g.st;
    showScreen(g, Screen::GameOver);
    st.frameDelay = screenFrameDelay;
    for (const ToneRun& run : gameOverRuns) playToneRun(g, run);
    std::string_view headline = st.timeUp == 1 ? "   !!! TIMES UP !!!" : "   YOU GOT BOPPED!!";
    st.timeUp = 0;
    printAt(g, 6, centredColumn(20, headline.size()), headline);
    printAt(g, 12, 14, "-: GAME OVER :-");
    printAt(g, 19, 10, "PRESS SPACE TO RESTART...");
    printAt(g, 21, 9, "PRESS [C] TO RETRY STAGE...");
    for (;;) {
        figureCycle(g, 35);
        std::string answer = toUpper(g.pf.readKey());
        if (answer == "Q") {
            writeHiScore(g);
            g.pf.endProgram();
        }
        if (answer == "C") {
            startAgain(g, Restart::SameStage);
            showScreen(g, Screen::Play);
            return;
        }
        if (answer == " ") {
            startAgain(g, Restart::Title);
            return;
        }
    }
}

}  // namespace boppler
