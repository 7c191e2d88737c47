// SPDX-License-Identifier: GPL-2.0-or-later
// Dots eaten by the player and the chaser, their points and their tones.
#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"

namespace boppler {
namespace {

using namespace fixture;

std::vector<int> hertzOf(const std::vector<ToneRecord>& tones) {
    std::vector<int> out;
    for (const ToneRecord& tone : tones) out.push_back(tone.hertz);
    return out;
}

class PlayDots : public ::testing::Test {
protected:
    void SetUp() override { startStage(t, 1); }
    void putDot(float column, float row) {
        t.g.grid.set(column, row, cellDot);
        t.g.st.dotsLeft = t.g.st.dotsLeft + 1;
    }
    DataDir data;
    TestGame t{data};
};

TEST_F(PlayDots, ThePlayersDotScoresAndPlaysTheRisingRun) {
    putDot(2, 19);
    float dots = t.g.st.dotsLeft;
    collectDots(t.g);
    EXPECT_EQ(t.g.st.dotsLeft, dots - 1);
    EXPECT_EQ(t.g.grid.at(2, 19), cellOpen);
    float score = t.g.st.score;
    EXPECT_GE(score, 0);
    EXPECT_LE(score, 24);
    EXPECT_EQ(score, std::floor(score));
    EXPECT_EQ(hertzOf(t.pf.toneLog()), (std::vector<int>{1000, 1500, 2000}));
    for (const ToneRecord& tone : t.pf.toneLog()) EXPECT_NEAR(toneSeconds(tone), 0.005, 0.001);
}

TEST_F(PlayDots, TheChasersDotOnlyGoes) {
    putDot(31, 19);
    t.g.st.score = 40;
    collectDots(t.g);
    EXPECT_EQ(t.g.st.dotsLeft, 6);
    EXPECT_EQ(t.g.grid.at(31, 19), cellOpen);
    EXPECT_EQ(t.g.st.score, 40);
    EXPECT_EQ(hertzOf(t.pf.toneLog()), (std::vector<int>{2000, 2500, 3000}));
}

TEST_F(PlayDots, ADotUnderBothCountsOnce) {
    t.g.st.chaserX = 2;
    putDot(2, 19);
    collectDots(t.g);
    EXPECT_EQ(t.g.st.dotsLeft, 6);
    EXPECT_EQ(hertzOf(t.pf.toneLog()), (std::vector<int>{1000, 1500, 2000}));
}

TEST_F(PlayDots, OnlyDotCellsAreEaten) {
    t.g.grid.set(2, 19, cellHiddenDot);
    t.g.grid.set(31, 19, 2.5f);
    t.g.st.dotsLeft = 42;
    collectDots(t.g);
    EXPECT_EQ(t.g.st.dotsLeft, 42);
    EXPECT_EQ(t.g.grid.at(2, 19), cellHiddenDot);
    EXPECT_TRUE(t.pf.toneLog().empty());
    EXPECT_EQ(pixel(t.pf, 19, 3), spriteColour(sprDigit4)) << "the counter is redrawn anyway";
    EXPECT_EQ(pixel(t.pf, 27, 3), spriteColour(sprDigit2));
}

TEST_F(PlayDots, TonesHoldUpTheFrameOnlyUntilTheWarningTune) {
    putDot(2, 19);
    std::int64_t before = t.pf.now();
    collectDots(t.g);
    const ToneRecord& first = t.pf.toneLog().front();
    EXPECT_GE(t.pf.now() - before, 2 * first.duration) << "each tone waits for the one before";

    t.pf.playTune(warningTune);
    putDot(2, 19);
    before = t.pf.now();
    collectDots(t.g);
    EXPECT_EQ(t.pf.now(), before) << "background sound only queues";
    EXPECT_EQ(t.pf.toneLog().size(), 3u + 2u + 3u);
}

}  // namespace
}  // namespace boppler
