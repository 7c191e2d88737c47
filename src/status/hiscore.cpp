// The high score file: one number, read once at start-up and written whenever a game ends
// on the game-over screen (or the program is quit from play). The file service replaces
// the file as a whole, so an interrupted write never leaves it empty.
#include "status/status.h"

namespace boppler {

constexpr const char* hiScoreFile = "hiscore.bpl";

// Only the first number counts; whatever follows it is never read.
void readHiScore(Game& g) {
    g.pf.openForInput(hiScoreFile);
    g.st.hiScore = g.pf.readNumber();
    g.pf.closeFile();
}

void writeHiScore(Game& g) {
    g.pf.openForOutput(hiScoreFile);
    g.pf.writeNumber(g.st.hiScore);
    g.pf.closeFile();
    ++g.hiScoreWrites;
}

}  // namespace boppler
