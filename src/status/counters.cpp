// The digit counters of the status bar: a number as decimal text with its sign place,
// each digit character drawn as a 6 x 6 picture in its own 8-pixel place on row y = 1.
#include <string>

#include "status/status.h"

namespace boppler {

// A digit whose picture would run past the right edge of the screen is left out, so that
// a score long enough to overflow its panel never ends the program.
void drawDigits(Game& g, const std::string& text, float base) {
    for (std::size_t i = 1; i <= text.size(); ++i) {
        float x = base + 8 * static_cast<float>(i);
        char ch = text[i - 1];
        if (ch < '0' || ch > '9') continue;  // sign place, minus, point, exponent letter
        const SpriteImage& picture = g.bank[digitSlot(ch - '0')];
        if (x + static_cast<float>(picture.width) > kScreenWidth) continue;
        g.pf.placeImage(picture, x, 1, ImageAction::Copy);
    }
}

void drawDotsCounter(Game& g) {
    std::string text = numberText(g.st.dotsLeft);
    if (text.size() == 3) {
        g.pf.fillBox(10, 1, 39, 6, 0);
    } else if (text.size() == 2) {
        g.pf.fillBox(10, 1, 39, 6, 0);
    }
    drawDigits(g, text, 1);
}

void drawScoreCounter(Game& g) { drawDigits(g, numberText(g.st.score), 142); }

void updateHiScore(Game& g) {
    if (g.st.score > g.st.hiScore) g.st.hiScore = g.st.score;
    drawDigits(g, numberText(g.st.hiScore), 247);
}

}  // namespace boppler
