// SPDX-License-Identifier: GPL-2.0-or-later
// The countdown clock: seconds left, its counter, the time bonus, the warning tune and
// the time-out.
#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"

namespace boppler {
namespace {

using namespace fixture;

class PlayCountdown : public ::testing::Test {
protected:
    void SetUp() override { startStage(t, 1); }
    // The clock read in clockStep may come one tick (0.055 s) after this one, so elapsed
    // times keep at least that far from the next whole second.
    void elapse(double seconds) { t.g.st.stageStart = t.pf.clockSeconds() - seconds; }
    DataDir data;
    TestGame t{data, {{5, "q"}}};
};

TEST_F(PlayCountdown, TheFirstFrameHasTheWholeLimit) {
    t.g.st.timeLimit = 265;
    clockStep(t.g);
    EXPECT_EQ(t.g.st.timeBonus, 132) << "265 seconds left";
    EXPECT_EQ(digitAt(t.pf, 71), 2);
    EXPECT_EQ(digitAt(t.pf, 79), 6);
    EXPECT_EQ(digitAt(t.pf, 87), 5);
    t.g.st.timeLimit = 200;
    waitFrame(t.g);
    clockStep(t.g);
    EXPECT_EQ(t.g.st.timeBonus, 99) << "199 seconds left once any time has passed";
}

TEST_F(PlayCountdown, CounterAndBonusFollowTheWholeSecondsLeft) {
    struct Case {
        double elapsed;
        int places[3];  // x = 71, 79, 87
        float bonus;
    };
    const Case cases[] = {
        {0.5, {1, 9, 9}, 99},
        {100.5, {9, 9, -1}, 49},  // " 99": the box clears the old third digit
        {190.5, {9, -1, -1}, 4},
        {198.5, {1, -1, -1}, 0},
        {199.05, {0, -1, -1}, 0},  // 0 for the whole of the last second
        {199.9, {0, -1, -1}, 0},
    };
    for (const Case& c : cases) {
        elapse(c.elapsed);
        clockStep(t.g);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(digitAt(t.pf, 71 + 8 * i), c.places[i]) << c.elapsed;
        EXPECT_EQ(t.g.st.timeBonus, c.bonus) << c.elapsed;
        EXPECT_EQ(t.g.st.timeUp, 0) << c.elapsed;
    }
    EXPECT_EQ(pixel(t.pf, 63, 3), spriteColour(sprClock)) << "the sign place lies over the icon";
    EXPECT_TRUE(t.pf.toneLog().empty()) << "no game over before -1";
}

TEST_F(PlayCountdown, TimeOutAtMinusOneDrawsOnlyTheOne) {
    elapse(150.5);
    clockStep(t.g);
    elapse(200.5);
    auto end = endOf([&] {
        ASSERT_EQ(clockStep(t.g), ClockResult::TimeUp);
        gameOver(t.g);
    });
    ASSERT_TRUE(end) << "the game-over screen took the q";
    EXPECT_EQ(pixel(t.pf, 63, 3), spriteColour(sprClock)) << "the minus is not drawn";
    EXPECT_EQ(digitAt(t.pf, 71), 1);
    EXPECT_TRUE(allPixels(t.pf, 81, 1, 98, 6, 0)) << "the old digits are cleared";
    EXPECT_EQ(t.g.st.timeBonus, 0);
    EXPECT_EQ(t.g.st.timeUp, 0) << "gameOver took the flag";
    EXPECT_EQ(t.g.hiScoreWrites, 1);
}

TEST_F(PlayCountdown, WarningTuneStartsBelowThirtySecondsOnTheThirdTick) {
    struct Case {
        double elapsed;
        float chaserTick;
        bool tune;
    };
    const Case cases[] = {{169.5, 3, false}, {170.5, 2, false}, {170.5, 1, false}, {170.5, 3, true}};
    for (const Case& c : cases) {
        DataDir data;
        TestGame game(data);
        startStage(game, 1);
        game.g.st.stageStart = game.pf.clockSeconds() - c.elapsed;
        game.g.st.chaserTick = c.chaserTick;
        clockStep(game.g);
        EXPECT_EQ(game.pf.backgroundSound(), c.tune) << c.elapsed << " tick " << c.chaserTick;
        if (!c.tune) {
            EXPECT_TRUE(game.pf.toneLog().empty());
            continue;
        }
        const auto& tones = game.pf.toneLog();
        ASSERT_EQ(tones.size(), 2u);
        EXPECT_EQ(tones[0].hertz, 1976);
        EXPECT_EQ(tones[1].hertz, 1175);
        EXPECT_NEAR(toneSeconds(tones[0]), 0.051, 0.003);
    }
}

}  // namespace
}  // namespace boppler
