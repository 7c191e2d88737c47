// SPDX-License-Identifier: GPL-2.0-or-later
// The digit counters of the status bar: a number as decimal text with its sign place,
// each digit character drawn as a 6 x 6 picture in its own 8-pixel place of its panel.
#include <string>

#include "status/status.h"

namespace boppler {

// A digit whose picture would run past the right edge of the screen is left out, so that
// a score long enough to overflow its panel never ends the program.
void drawDigits(Game& g, const std::string& text, const StatusPanel& panel) {
    for (std::size_t i = 1; i <= text.size(); ++i) {
        float x = panel.digitBase + 8 * static_cast<float>(i);
        char ch = text[i - 1];
        if (ch < '0' || ch > '9') continue;  // sign place, minus, point, exponent letter
        const SpriteImage& picture = g.bank[digitSlot(ch - '0')];
        if (x + static_cast<float>(picture.width) > kScreenWidth) continue;
        g.pf.placeImage(picture, x, panel.digitTop, ImageAction::Copy);
    }
}

// Two and three characters (one and two digits) blank the field, the same box for either,
// so that a count going from 10 to 9 leaves no old digit behind.
void drawCounter(Game& g, const std::string& text, const StatusPanel& panel) {
    const Box& field = panel.digitField;
    if (field.right != 0 && (text.size() == 3 || text.size() == 2))
        g.pf.fillBox(field.left, field.top, field.right, field.bottom, 0);
    drawDigits(g, text, panel);
}

void drawDotsCounter(Game& g) { drawCounter(g, numberText(g.st.dotsLeft), statusPanel(panelDots)); }

void drawScoreCounter(Game& g) { drawDigits(g, numberText(g.st.score), statusPanel(panelScore)); }

void updateHiScore(Game& g) {
    if (g.st.score > g.st.hiScore) g.st.hiScore = g.st.score;
    drawDigits(g, numberText(g.st.hiScore), statusPanel(panelHiScore));
}

}  // namespace boppler
