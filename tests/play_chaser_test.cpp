// SPDX-License-Identifier: GPL-2.0-or-later
// The chaser's greedy move, its rhythm and the capture test.
#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"

namespace boppler {
namespace {

using namespace fixture;

struct Cell {
    float x, y;
};

struct MoveCase {
    const char* name;
    std::vector<Cell> walls;
    Cell player, chaser, expected;
    bool caught;
};

void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class PlayChaserMove : public ::testing::TestWithParam<MoveCase> {};

TEST_P(PlayChaserMove, StepsTowardsThePlayerColumnsFirst) {
    const MoveCase& c = GetParam();
    StageRows stage = openStage();
    for (Cell w : c.walls) stage = withCell(stage, static_cast<int>(w.x), static_cast<int>(w.y), '#');
    DataDir data;
    data.writeStage(1, stage);
    TestGame t(data);
    startStage(t, 1);
    GameState& st = t.g.st;
    st.playerX = c.player.x;
    st.playerY = c.player.y;
    st.chaserX = c.chaser.x;
    st.chaserY = c.chaser.y;
    st.chaserTick = 3;  // the next step is a move frame
    chaserStep(t.g);
    EXPECT_EQ(st.chaserX, c.expected.x);
    EXPECT_EQ(st.chaserY, c.expected.y);
    EXPECT_EQ(st.chaserTick, 1);
    EXPECT_EQ(st.caught, c.caught ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayChaserMove,
    ::testing::Values(
        MoveCase{"LeftAlongAnOpenRow", {}, {20, 19}, {31, 19}, {30, 19}, false},
        MoveCase{"Right", {}, {25, 19}, {20, 19}, {21, 19}, false},
        MoveCase{"UpLeftPrefersLeft", {}, {20, 10}, {31, 19}, {30, 19}, false},
        MoveCase{"UpWhenLeftIsAWall", {{30, 19}}, {20, 10}, {31, 19}, {31, 18}, false},
        MoveCase{"DownInTheSameColumn", {}, {20, 15}, {20, 10}, {20, 11}, false},
        MoveCase{"NoMoveBehindAWallInTheSameRow", {{30, 19}}, {20, 19}, {31, 19}, {31, 19}, false},
        MoveCase{"NoStepAwayFromThePlayer", {{30, 19}, {31, 18}}, {20, 10}, {31, 19}, {31, 19}, false},
        MoveCase{"IntoThePlayersCell", {}, {30, 19}, {31, 19}, {30, 19}, true},
        MoveCase{"StaysOnThePlayer", {}, {31, 19}, {31, 19}, {31, 19}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlayChaser, MovesInOneFrameOutOfThreeFromTheFourth) {
    DataDir data;
    TestGame t(data);
    startStage(t, 1);
    t.g.st.playerX = 2;
    std::vector<int> moveFrames;
    for (int frame = 1; frame <= 10; ++frame) {
        float x = t.g.st.chaserX;
        chaserStep(t.g);
        if (t.g.st.chaserX != x) moveFrames.push_back(frame);
    }
    EXPECT_EQ(moveFrames, (std::vector<int>{4, 7, 10}));
}

TEST(PlayChaser, DrawsOverThePlayerAndWaitsTwice) {
    DataDir data;
    TestGame t(data);
    startStage(t, 1);
    t.g.st.chaserX = 2;  // on the player
    playerTurn(t.g);
    double before = std::floor(ticksNow(t.pf));
    chaserStep(t.g);
    EXPECT_EQ(std::floor(ticksNow(t.pf)) - before, 2);
    EXPECT_EQ(t.g.st.caught, 1);
    EXPECT_TRUE(allPixels(t.pf, 10, 180, 19, 189, spriteColour(sprEnemy2)));
}

TEST(PlayChaser, DoesNothingAtStageZero) {
    DataDir data;
    TestGame t(data);
    startStage(t, 0);
    t.g.st.chaserX = 2;
    t.g.st.chaserTick = 2;
    std::uint64_t version = t.pf.screen().version;
    std::int64_t now = t.pf.now();
    chaserStep(t.g);
    EXPECT_EQ(t.g.st.chaserTick, 2);
    EXPECT_EQ(t.g.st.caught, 0);
    EXPECT_EQ(t.pf.screen().version, version);
    EXPECT_EQ(t.pf.now(), now);
}

TEST(PlayChaser, CatchesThePlayerThatWalksIntoItBetweenMoves) {
    DataDir data;
    TestGame t(data, {{0, keyRight}});
    startStage(t, 1);
    t.g.st.playerX = 29;
    t.g.st.chaserX = 30;
    t.g.st.chaserTick = 1;  // not a move frame
    playerTurn(t.g);
    chaserStep(t.g);
    EXPECT_EQ(t.g.st.playerX, 30);
    EXPECT_EQ(t.g.st.chaserX, 30);
    EXPECT_EQ(t.g.st.caught, 1);
}

}  // namespace
}  // namespace boppler
