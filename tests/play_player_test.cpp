// SPDX-License-Identifier: GPL-2.0-or-later
// The player's keyboard step: commands, the held key and one-cell moves, and the pause.
#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"

namespace boppler {
namespace {

using namespace fixture;

// Seconds at which a key enters the buffer at the start of tick `tick`.
double atTick(int tick) { return tick * tickSeconds; }

struct Play {
    explicit Play(std::vector<ScriptKey> keys, const StageRows& stage = openStage()) : t(write(stage), std::move(keys)) {
        startStage(t, 1);
    }
    const DataDir& write(const StageRows& stage) {
        data.writeStage(1, stage);
        return data;
    }
    void steps(int n) {
        for (int i = 0; i < n; ++i) playerTurn(t.g);
    }
    DataDir data;
    TestGame t;
};

TEST(PlayPlayer, HeldKeyKeepsMovingUntilAWall) {
    Play p({{0, keyRight}});
    p.steps(3);
    EXPECT_EQ(p.t.g.st.playerX, 5);
    EXPECT_EQ(p.t.g.st.heldKey, keyRight);
    EXPECT_EQ(p.t.g.st.keyIn, "");
    p.steps(40);
    EXPECT_EQ(p.t.g.st.playerX, 31) << "stops in front of the border wall";
    EXPECT_EQ(p.t.g.st.playerY, 19) << "and does not turn by itself";
}

TEST(PlayPlayer, OnlyWallsBlock) {
    struct Case {
        char code;
        float reached;
    };
    const Case cases[] = {{'#', 3}, {'h', 3}, {'.', 6}, {'d', 6}, {' ', 6}};
    for (const Case& c : cases) {
        Play p({{0, keyRight}}, withCell(openStage(), 4, 19, c.code));
        p.steps(4);
        EXPECT_EQ(p.t.g.st.playerX, c.reached) << "cell code '" << c.code << "'";
    }
}

TEST(PlayPlayer, TheMazeEdgeIsAWallEvenWhereTheStageLeavesAGap) {
    Play p({{0, keyLeft}}, withCell(openStage(), 1, 19, ' '));
    p.steps(3);
    EXPECT_EQ(p.t.g.st.playerX, 1);
    EXPECT_EQ(p.t.g.st.playerY, 19);
}

TEST(PlayPlayer, ExtendedKeysAreUpperCasedWhole) {
    Play p({{0, std::string("\0h", 2)}});
    p.steps(2);
    EXPECT_EQ(p.t.g.st.playerY, 17);
    EXPECT_EQ(p.t.g.st.heldKey, keyUp);
}

TEST(PlayPlayer, SpeedKeysChangeTheDelayInSinglePrecisionAndStopThePlayer) {
    Play p({{0, keyRight}, {atTick(2), "-"}, {atTick(2), "-"}, {atTick(2), "-"}, {atTick(2), "-"}});
    p.steps(1);
    ASSERT_EQ(p.t.g.st.playerX, 3);
    const float expected[] = {0.02f, 0.01f, 0.0f, -0.01f};
    for (float delay : expected) {
        p.steps(1);
        EXPECT_FLOAT_EQ(p.t.g.st.frameDelay, delay);
        EXPECT_EQ(p.t.g.st.heldKey, "-");
        EXPECT_EQ(p.t.g.st.keyIn, "");
    }
    EXPECT_EQ(p.t.g.st.playerX, 3) << "the speed key became the held key";

    Play exact({{0, "-"}, {0, "-"}, {0, "-"}, {0, "-"}});
    exact.steps(3);
    EXPECT_EQ(exact.t.g.st.frameDelay, 0.0f) << "three presses from 0.03 give exactly 0";
    exact.steps(1);
    EXPECT_EQ(exact.t.g.st.frameDelay, -0.01f);

    Play slower({{0, "+"}, {0, "+"}, {0, "+"}});
    const float up[] = {0.04f, 0.05f, 0.06f};
    for (float delay : up) {
        slower.steps(1);
        EXPECT_FLOAT_EQ(slower.t.g.st.frameDelay, delay);
    }
}

TEST(PlayPlayer, CellIsBlankedAndRedrawnEveryFrame) {
    Play p({});
    p.t.pf.fillBox(10, 180, 19, 189, 7);  // something in the player's cell
    p.steps(1);
    EXPECT_TRUE(allPixels(p.t.pf, 10, 180, 19, 189, spriteColour(sprAlien2)));
    EXPECT_EQ(p.t.g.st.playerX, 2);

    Play moving({{0, keyRight}});
    moving.steps(1);
    EXPECT_TRUE(allPixels(moving.t.pf, 10, 180, 19, 189, 0)) << "the cell left behind is blank";
    EXPECT_TRUE(allPixels(moving.t.pf, 20, 180, 29, 189, spriteColour(sprAlien2)));
}

TEST(PlayPlayer, EveryFrameWaitsTwice) {
    Play p({});
    double before = std::floor(ticksNow(p.t.pf));
    p.steps(5);
    EXPECT_EQ(std::floor(ticksNow(p.t.pf)) - before, 10);
}

TEST(PlayPlayer, QuitSavesTheBestScore) {
    Play p({{0, keyRight}, {atTick(2), "q"}});
    p.t.g.hiScoreRead = true;
    p.t.g.st.hiScore = 321;
    p.steps(1);
    auto end = endOf([&] { p.steps(1); });
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status, 0);
    EXPECT_EQ(end->kind, ExitKind::Quit);
    EXPECT_EQ(p.t.g.hiScoreWrites, 1);
    EXPECT_EQ(p.data.read("hiscore.bpl"), "321\r\n");
}

// The screen inside the pause box, row by row.
std::vector<Colour> boxPixels(const Platform& pf) {
    std::vector<Colour> out;
    for (int y = 70; y <= 100; ++y)
        for (int x = 120; x <= 190; ++x) out.push_back(pixel(pf, x, y));
    return out;
}

TEST(PlayPause, OnlyLowerCasePResumesAndThePauseTimeIsNotCounted) {
    StageRows stage = withCell(withCell(openStage(), 13, 8, '#'), 19, 10, '#');  // under the box
    Play p({{0, "P"}, {1.0, "P"}, {1.5, keyRight}, {2.0, "p"}}, stage);
    std::vector<Colour> before = boxPixels(p.t.pf);
    double stageStart = p.t.g.st.stageStart;
    p.steps(1);

    EXPECT_GE(p.t.pf.lastClockReading() - 43200.0, 2.0) << "still paused at the second P";
    EXPECT_EQ(p.t.g.st.heldKey, "P") << "keys read while paused are thrown away";
    EXPECT_EQ(p.t.g.st.playerX, 2);
    float pausedFor = p.t.g.st.pausedFor;
    EXPECT_NEAR(pausedFor, 2.0 - (p.t.g.st.pauseStart - 43200.0), 2 * tickSeconds);
    EXPECT_DOUBLE_EQ(p.t.g.st.stageStart, stageStart + pausedFor);
    EXPECT_EQ(boxPixels(p.t.pf), before) << "the screen under the box is put back";
}

TEST(PlayPause, APauseEndedAtOnceMovesNothing) {
    Play p({{0, keyRight}, {atTick(2), "p"}, {atTick(2), "p"}});
    p.steps(1);
    double stageStart = p.t.g.st.stageStart;
    p.steps(2);
    EXPECT_EQ(p.t.g.st.pausedFor, 0);
    EXPECT_EQ(p.t.g.st.stageStart, stageStart);
    EXPECT_EQ(p.t.g.st.heldKey, "P");
    EXPECT_EQ(p.t.g.st.playerX, 3) << "the pause key stops the player";
}

}  // namespace
}  // namespace boppler
