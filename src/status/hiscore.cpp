// SPDX-License-Identifier: GPL-2.0-or-later
// The high score file: one number, read once at start-up and written whenever a game ends
// on the game-over screen (or the program is quit from play). The file service replaces
// the file as a whole, so an interrupted write never leaves it empty.
#include <algorithm>
#include <optional>

#include "status/status.h"

namespace boppler {

// Only the first number counts; whatever follows it is never read.
void readHiScore(Game& g) {
    g.pf.openForInput(hiScoreFile);
    g.st.hiScore = g.pf.readNumber();
    g.pf.closeFile();
}

// Another game on the same folder may have saved a better score since this one read the
// file. Under the lock the file is read again and keeps the larger of the two, so no game
// lowers another's best; the counter on screen stays this game's own.
void writeHiScore(Game& g) {
    g.pf.lockFile(hiScoreFile);
    float best = g.st.hiScore;
    if (std::optional<float> saved = g.pf.numberOnFile(hiScoreFile)) best = std::max(best, *saved);
    g.pf.openForOutput(hiScoreFile);
    g.pf.writeNumber(best);
    g.pf.closeFile();
    g.pf.unlockFile();
    ++g.hiScoreWrites;
}

}  // namespace boppler
