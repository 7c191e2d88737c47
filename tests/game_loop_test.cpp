// SPDX-License-Identifier: GPL-2.0-or-later
// Stage set-up, the frame wait and the main loop's order of steps at its edges.
#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"

namespace boppler {
namespace {

using namespace fixture;

constexpr std::size_t gameOverToneCount = 67 + 77 + 101 + 26 + 26;

std::size_t tonesAt(const std::vector<ToneRecord>& tones, int hertz) {
    std::size_t n = 0;
    for (const ToneRecord& tone : tones) n += tone.hertz == hertz ? 1 : 0;
    return n;
}

TEST(GameSetUpStage, ResetsThePlayFieldsAndKeepsTheRest) {
    DataDir data;
    TestGame t(data);
    loadPictures(t);
    GameState& st = t.g.st;
    st.stage = 1;
    st.playerX = 7, st.playerY = 7, st.chaserX = 8, st.chaserY = 8;
    st.caught = 1, st.timeUp = 1;
    st.timeBonus = 65, st.score = 77, st.chaserTick = 2, st.frameDelay = 0.05f;
    st.keyIn = "x", st.heldKey = keyLeft;
    setUpStage(t.g);

    EXPECT_EQ(st.playerX, 2);
    EXPECT_EQ(st.playerY, 19);
    EXPECT_EQ(st.chaserX, 31);
    EXPECT_EQ(st.chaserY, 19);
    EXPECT_EQ(st.caught, 0);
    EXPECT_EQ(st.timeUp, 0);
    EXPECT_EQ(st.timeLimit, 265);
    EXPECT_EQ(st.stageStart, t.pf.lastClockReading());
    EXPECT_EQ(st.keyIn, "");
    EXPECT_EQ(st.heldKey, "");
    EXPECT_EQ(st.dotsLeft, 6);
    EXPECT_GE(st.blockStyle, 1);
    EXPECT_LE(st.blockStyle, 10);
    EXPECT_EQ(st.blockStyle, std::floor(st.blockStyle));
    EXPECT_EQ(st.score, 77);
    EXPECT_EQ(st.timeBonus, 65);
    EXPECT_EQ(st.chaserTick, 2);
    EXPECT_EQ(st.frameDelay, 0.05f);
}

TEST(GameWaitFrame, LastsUntilTheClockHasMovedPastTheDelay) {
    struct Case {
        float delay;
        int ticks;
    };
    // One tick is 0.0549 s. Even a wait that is over at its first check costs the tick
    // that check reads: the virtual clock only moves when the game waits.
    const Case cases[] = {{0.03f, 1}, {0.0f, 1}, {-0.01f, 1}, {0.05f, 1}, {0.06f, 2},
                          {0.10f, 2}, {0.11f, 3}, {0.15f, 3}};
    for (const Case& c : cases) {
        DataDir data;
        TestGame t(data);
        t.pf.setScreenMode(13);
        t.g.st.frameDelay = c.delay;
        double before = std::floor(ticksNow(t.pf));
        waitFrame(t.g);
        EXPECT_EQ(std::floor(ticksNow(t.pf)) - before, c.ticks) << c.delay;
    }
}

TEST(GameFigureCycle, FourWaitsEndingOnTheSecondFigure) {
    DataDir data;
    TestGame t(data);
    loadPictures(t);
    t.g.st.frameDelay = screenFrameDelay;
    double before = std::floor(ticksNow(t.pf));
    figureCycle(t.g, 35);
    EXPECT_EQ(std::floor(ticksNow(t.pf)) - before, 12);
    EXPECT_TRUE(allPixels(t.pf, 75, 35, 94, 54, spriteColour(sprBoppler2)));
    EXPECT_TRUE(allPixels(t.pf, 224, 35, 243, 54, spriteColour(sprBoppler2)));
    EXPECT_EQ(pixel(t.pf, 74, 35), 0);
    EXPECT_EQ(pixel(t.pf, 244, 35), 0);
}

// A game in play on stage 1 with the chaser one cell to the right of the player, about to
// make its move.
class GameLoop : public ::testing::Test {
protected:
    void start(std::vector<ScriptKey> keys) {
        t = std::make_unique<TestGame>(data, std::move(keys));
        startStage(*t, 1);
        t->g.hiScoreRead = true;
    }
    void chaserBesidePlayer() {
        t->g.st.playerX = 30;
        t->g.st.chaserTick = 3;
    }
    DataDir data;
    std::unique_ptr<TestGame> t;
};

TEST_F(GameLoop, CaughtAndOutOfTimeInOneFrameShowsOneTimeOut) {
    for (const char* answer : {"c", "q"}) {
        start({{5, answer}});
        chaserBesidePlayer();
        t->g.st.timeLimit = 0.1f;  // runs out within this frame's four ticks
        auto end = endOf([&] { mainLoopPass(t->g); });
        EXPECT_EQ(t->pf.toneLog().size(), gameOverToneCount) << "a single game-over screen";
        EXPECT_EQ(t->g.hiScoreWrites, 1);
        EXPECT_EQ(t->g.st.timeUp, 0);
        if (answer[0] == 'q') {
            ASSERT_TRUE(end);
            EXPECT_TRUE(showsText(t->pf, 6, 13, "!!! TIMES UP !!!")) << "the clock came first";
        } else {
            EXPECT_FALSE(end);
            EXPECT_EQ(t->g.st.caught, 0);
            EXPECT_EQ(t->g.st.timeLimit, 200) << "retried";
        }
    }
}

TEST_F(GameLoop, ACaptureInTheFrameThatEatsTheLastDotIsForgotten) {
    data.writeStage(1, openStage());
    start({{0, " "}, {0, " "}});  // the first goes to the player step, the second to the clear
    chaserBesidePlayer();
    t->g.grid.set(30, 19, cellDot);
    t->g.st.dotsLeft = 1;
    mainLoopPass(t->g);

    EXPECT_EQ(t->g.st.stage, 2);
    EXPECT_EQ(t->g.st.caught, 0);
    EXPECT_EQ(t->g.hiScoreWrites, 0) << "no game-over screen";
    EXPECT_EQ(t->pf.toneLog().size(), 3u) << "only the dot's tones";
}

TEST_F(GameLoop, TheChaserEatingTheLastDotClearsTheStage) {
    data.writeStage(1, withCell(openStage(), 31, 19, '.'));
    start({{0, "x"}, {0, " "}});
    mainLoopPass(t->g);
    EXPECT_EQ(t->g.st.stage, 2);
    EXPECT_EQ(t->g.st.score, 0);
    EXPECT_EQ(tonesAt(t->pf.toneLog(), 3000), 1u);
}

TEST_F(GameLoop, AStageWithoutDotsIsClearedWithItsBonusAndTheNextClockIsFull) {
    data.writeStage(1, openStage());
    start({{0, "x"}, {0, " "}});
    ASSERT_EQ(t->g.st.dotsLeft, 0);
    t->g.st.timeBonus = 65;
    mainLoopPass(t->g);
    EXPECT_EQ(t->g.st.stage, 2);
    EXPECT_EQ(t->g.st.score, 3250);
    EXPECT_EQ(t->g.st.timeLimit, 265);
    EXPECT_EQ(t->g.st.timeBonus, 132) << "the new stage's clock ran from its full limit";
    EXPECT_EQ(t->g.st.frameDelay, defaultFrameDelay);
    EXPECT_EQ(t->g.st.dotsLeft, 6);
}

TEST_F(GameLoop, TheStageZeroPassGoesStraightToStageOne) {
    start({});
    t->g.st.stage = 0;
    t->g.st.dotsLeft = 0;
    double before = std::floor(ticksNow(t->pf));
    mainLoopPass(t->g);
    EXPECT_EQ(t->g.st.stage, 1);
    EXPECT_EQ(std::floor(ticksNow(t->pf)) - before, 2) << "the player's two waits, no clear screen";
    EXPECT_EQ(t->g.st.timeLimit, 200);
}

TEST_F(GameLoop, TheStageZeroPassCannotHangOnADotUnderTheStartCell) {
    data.writeStage(0, withCell(dottedStage(), 2, 19, '.'));
    start({});
    t->g.st.stage = 0;
    loadLevel(t->g);  // the title maze, as the title screen leaves it
    t->g.st.dotsLeft = 0;
    mainLoopPass(t->g);
    EXPECT_EQ(t->g.st.stage, 1);
    EXPECT_EQ(t->g.st.dotsLeft, 6);
}

TEST_F(GameLoop, AnExactZeroClearsOnlyFromStageOneOn) {
    start({});
    t->g.st.dotsLeft = -1;
    mainLoopPass(t->g);
    EXPECT_EQ(t->g.st.stage, 1);
}

}  // namespace
}  // namespace boppler
