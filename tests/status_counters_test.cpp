// SPDX-License-Identifier: GPL-2.0-or-later
// The digit counters of the status bar and the high score kept up to date.
#include <gtest/gtest.h>

#include "fixture.h"

namespace boppler {
namespace {

using namespace fixture;

class StatusCounters : public ::testing::Test {
protected:
    void SetUp() override { startStage(t, 1); }
    DataDir data;
    TestGame t{data};
};

TEST_F(StatusCounters, DotsCounterBlanksOnlyWhenItsTextIsShort) {
    struct Case {
        float before, after;
        int places[3];  // digits at x = 17, 25, 33
    };
    const Case cases[] = {
        {100, 99, {9, 9, -1}},  // the box clears the old third digit
        {10, 0, {0, -1, -1}},
        {5, -1, {1, -1, -1}},   // the minus is not drawn; digits start in the second place
        {99, 640, {6, 4, 0}},
        {640, 100, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        t.g.st.dotsLeft = c.before;
        drawDotsCounter(t.g);
        t.g.st.dotsLeft = c.after;
        drawDotsCounter(t.g);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(digitAt(t.pf, 17 + 8 * i), c.places[i]) << c.before << " -> " << c.after;
        EXPECT_EQ(pixel(t.pf, 9, 3), spriteColour(sprDot1)) << "the sign place over the icon";
    }
}

TEST_F(StatusCounters, ScoreFillsSevenPlacesWithoutBlanking) {
    t.g.st.score = 1234567;
    drawScoreCounter(t.g);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(digitAt(t.pf, 158 + 8 * i), i + 1);
    EXPECT_EQ(pixel(t.pf, 150, 3), spriteColour(sprPoint)) << "the sign place over the label";
    t.g.st.score = 5;
    drawScoreCounter(t.g);
    EXPECT_EQ(digitAt(t.pf, 158), 5);
    EXPECT_EQ(digitAt(t.pf, 166), 2) << "never blanked";
}

TEST_F(StatusCounters, HiScoreRisesOnlyAboveItselfAndShowsAtOnce) {
    t.g.st.hiScore = 250;
    t.g.st.score = 250;
    updateHiScore(t.g);
    EXPECT_EQ(t.g.st.hiScore, 250);
    t.g.st.score = 251;
    updateHiScore(t.g);
    EXPECT_EQ(t.g.st.hiScore, 251);
    EXPECT_EQ(digitAt(t.pf, 263), 2);
    EXPECT_EQ(digitAt(t.pf, 271), 5);
    EXPECT_EQ(digitAt(t.pf, 279), 1);
    t.g.st.score = 3;
    updateHiScore(t.g);
    EXPECT_EQ(t.g.st.hiScore, 251);
}

TEST_F(StatusCounters, AHugeNumberDrawsOnlyTheDigitsThatFitTheScreen) {
    // " 1.234568E+07": the 8 would stand at x = 319, past the right edge.
    t.g.st.hiScore = 12345678;
    Colour lastColumn = pixel(t.pf, 319, 3);
    EXPECT_FALSE(endOf([&] { updateHiScore(t.g); }));
    const int expected[] = {1, -1, 2, 3, 4, 5, 6};  // x = 263 to 311; the point draws nothing
    for (int i = 0; i < 7; ++i) EXPECT_EQ(digitAt(t.pf, 263 + 8 * i), expected[i]) << i;
    EXPECT_EQ(pixel(t.pf, 319, 3), lastColumn) << "the screen's last column stays as it was";
    StatusPanel leftmost = statusPanel(panelDots);
    leftmost.digitBase = 0;
    EXPECT_FALSE(endOf([&] { drawDigits(t.g, std::string(45, '9'), leftmost); }));
}

}  // namespace
}  // namespace boppler
