// SPDX-License-Identifier: GPL-2.0-or-later
// The screens between stages: title, stage clear and game over.
#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"

namespace boppler {
namespace {

using namespace fixture;

TEST(GameCentring, HalvesGoToTheEvenColumn) {
    struct Case {
        float centre;
        std::size_t length;
        int column;
    };
    const Case cases[] = {{22, 35, 4}, {20, 22, 9}, {20, 17, 12}, {20, 18, 11}, {20, 19, 10}, {20, 15, 12}};
    for (const Case& c : cases) EXPECT_EQ(centredColumn(c.centre, c.length), c.column) << c.length;
}

// The text columns of a text row that hold any glyph pixel (colour 15).
std::pair<int, int> inkedColumns(const ScreenBuffer& screen, int row) {
    int first = 0, last = 0;
    for (int column = 1; column <= kTextColumns; ++column) {
        bool ink = false;
        for (int y = 8 * row - 8; y < 8 * row; ++y)
            for (int x = 8 * column - 8; x < 8 * column; ++x) ink = ink || pixel(screen, x, y) == 15;
        if (ink && first == 0) first = column;
        if (ink) last = column;
    }
    return {first, last};
}

TEST(GameTitleScreen, NoticeLinesAreCentredOnTheirOwnColumnsAndFit) {
    DataDir data;
    RunResult result = runHeadless(runOptions(data, "", 5));  // ends with the title up
    ASSERT_EQ(result.kind, ExitKind::Limit);
    struct Line {
        int row;
        double centre;
    };
    // The keys of play are named as such: on this screen only the space bar counts.
    EXPECT_TRUE(showsText(result.screen, 22, 5, "IN PLAY: ARROWS, P PAUSES, Q QUITS"));
    EXPECT_TRUE(showsText(result.screen, 23, 10, "PRESS SPACE TO PLAY"));
    for (Line line : {Line{22, 22}, Line{23, 20}}) {
        auto [first, last] = inkedColumns(result.screen, line.row);
        ASSERT_GT(first, 0) << "row " << line.row << " holds text";
        EXPECT_LE(last, kTextColumns);
        double middle = (first + last) / 2.0;
        EXPECT_GE(middle, line.centre - 1) << "row " << line.row;
        EXPECT_LE(middle, line.centre) << "row " << line.row;
    }
    Colour figure = pixel(result.screen, 224, 70);
    EXPECT_GE(figure, spriteColour(sprBoppler1)) << "figures at y = 70";
    EXPECT_LE(figure, spriteColour(sprBoppler3));
    EXPECT_TRUE(allPixels(result.screen, 75, 70, 94, 89, figure));
    EXPECT_TRUE(allPixels(result.screen, 224, 70, 243, 89, figure));
    EXPECT_EQ(result.state.stage, 0);
    EXPECT_EQ(result.state.frameDelay, screenFrameDelay);
}

TEST(GameTitleScreen, ReadsOneKeyPerCycleAndOnlySpaceEndsIt) {
    struct Case {
        std::vector<ScriptKey> keys;
        int cycles;
    };
    const Case cases[] = {
        {{{0, " "}}, 0},
        {{{0, "x"}, {0, "p"}, {0, " "}}, 2},
        {{{0, "q"}, {0, " "}, {0, " "}}, 1},
    };
    for (const Case& c : cases) {
        DataDir data;
        TestGame t(data, c.keys);
        loadPictures(t);
        t.g.st.dotsLeft = 3;
        double before = std::floor(ticksNow(t.pf));
        showTitleScreen(t.g);
        EXPECT_EQ(std::floor(ticksNow(t.pf)) - before, 12 * c.cycles);
        EXPECT_EQ(t.g.st.stage, 0);
        EXPECT_EQ(t.g.st.dotsLeft, 0);
        EXPECT_EQ(t.g.st.frameDelay, defaultFrameDelay);
        EXPECT_EQ(t.g.levelFileName, "level0.bpl");
        EXPECT_TRUE(allPixels(t.pf, 0, 0, kScreenWidth - 1, kScreenHeight - 1, 0));
    }
}

class GameStageClear : public ::testing::Test {
protected:
    void show(float stage, float timeBonus) {
        t = std::make_unique<TestGame>(data, std::vector<ScriptKey>{{0, "x"}, {0, " "}});
        startStage(*t, 1);
        t->g.st.stage = stage;
        t->g.st.timeBonus = timeBonus;
        t->g.st.score = 100;
        showStageClear(t->g);
    }
    DataDir data;
    std::unique_ptr<TestGame> t;
};

TEST_F(GameStageClear, ShowsBothBonusesRightAlignedAndScoresTheClearBonus) {
    show(1, 65);
    EXPECT_TRUE(showsText(t->pf, 12, 13, "TIME BONUS :      65"));
    EXPECT_TRUE(showsText(t->pf, 17, 13, "CLEAR BONUS:   3,250"));
    EXPECT_EQ(t->g.st.score, 3350);
    EXPECT_EQ(t->g.st.timeBonus, 65) << "the time bonus itself is not scored";
    EXPECT_EQ(t->g.st.frameDelay, defaultFrameDelay);

    show(1, 0);
    EXPECT_TRUE(showsText(t->pf, 12, 13, "TIME BONUS :       0"));
    EXPECT_TRUE(showsText(t->pf, 17, 13, "CLEAR BONUS:       0"));
    EXPECT_EQ(t->g.st.score, 100);
}

TEST_F(GameStageClear, HeadlineIsCentredByItsLength) {
    // The left figure covers columns 10 to 12, so the comparison starts at column 13.
    struct Case {
        float stage;
        const char* fromColumn13;
    };
    const Case cases[] = {{1, " STAGE  1 CLEAR!"}, {9, " STAGE  9 CLEAR!"}, {10, "STAGE  10 CLEAR!"}};
    for (const Case& c : cases) {
        show(c.stage, 0);
        EXPECT_TRUE(showsText(t->pf, 6, 13, c.fromColumn13)) << c.stage;
    }
}

TEST_F(GameStageClear, SpaceIsNoticedOnlyBetweenCycles) {
    double before = 0;
    t = std::make_unique<TestGame>(data, std::vector<ScriptKey>{{0.1, " "}});
    startStage(*t, 1);
    before = std::floor(ticksNow(t->pf));
    showStageClear(t->g);
    EXPECT_EQ(std::floor(ticksNow(t->pf)) - before, 12) << "a whole cycle after the key";
}

// The game-over screen on stage 1, with the answer keys given.
class GameOverScreen : public ::testing::Test {
protected:
    void start(std::vector<ScriptKey> keys) {
        t = std::make_unique<TestGame>(data, std::move(keys));
        startStage(*t, 1);
        readHiScore(t->g);
        t->g.hiScoreRead = true;
    }
    // Figure cycles between the end of the tone runs and the end of the screen.
    long cyclesAfterTones() const {
        const ToneRecord& last = t->pf.toneLog().back();
        double ticks = static_cast<double>(t->pf.now() - last.start) / static_cast<double>(kPitPerTick);
        return std::lround(ticks / 12);
    }
    DataDir data;
    std::unique_ptr<TestGame> t;
};

TEST_F(GameOverScreen, PlaysTheFiveToneRuns) {
    start({{0, "q"}});
    endOf([&] { gameOver(t->g); });
    const auto& tones = t->pf.toneLog();
    ASSERT_EQ(tones.size(), 297u);
    struct Mark {
        std::size_t index;
        int hertz;
    };
    const Mark marks[] = {{0, 3000}, {66, 2010}, {67, 2500}, {143, 1512}, {144, 2000},
                          {244, 1000}, {245, 500}, {270, 1000}, {271, 500}, {296, 1000}};
    for (Mark m : marks) EXPECT_EQ(tones[m.index].hertz, m.hertz) << "tone " << m.index;
    EXPECT_NEAR(toneSeconds(tones[0]), 0.005, 0.001);
    EXPECT_NEAR(toneSeconds(tones[296]), 0.005, 0.001);
}

TEST_F(GameOverScreen, HeadlineNamesTheReason) {
    struct Case {
        float timeUp;
        const char* fromColumn13;
    };
    for (Case c : {Case{0, "YOU GOT BOPPED!!"}, Case{1, "!!! TIMES UP !!!"}}) {
        start({{0, "q"}});
        t->g.st.timeUp = c.timeUp;
        auto end = endOf([&] { gameOver(t->g); });
        ASSERT_TRUE(end);
        EXPECT_EQ(end->status, 0);
        EXPECT_TRUE(showsText(t->pf, 6, 13, c.fromColumn13));
        EXPECT_TRUE(showsText(t->pf, 12, 14, "-: GAME OVER :-"));
        EXPECT_TRUE(showsText(t->pf, 19, 10, "PRESS SPACE TO RESTART..."));
        EXPECT_TRUE(showsText(t->pf, 21, 9, "PRESS [C] TO RETRY STAGE..."));
        EXPECT_EQ(t->g.st.timeUp, 0);
        EXPECT_EQ(t->g.hiScoreWrites, 1) << "quitting here saves the best score";
    }
}

TEST_F(GameOverScreen, AnswersAreReadOnePerWholeCycle) {
    struct Case {
        std::vector<ScriptKey> keys;
        long cycles;
    };
    const Case cases[] = {{{{0, "q"}}, 1}, {{{0, "x"}, {0, "Q"}}, 2}, {{{0, "\0K"}, {0, "p"}, {0, "q"}}, 3}};
    for (const Case& c : cases) {
        start(c.keys);
        ASSERT_TRUE(endOf([&] { gameOver(t->g); }));
        EXPECT_EQ(cyclesAfterTones(), c.cycles);
        EXPECT_TRUE(allPixels(t->pf, 75, 35, 94, 54, spriteColour(sprBoppler2)));
    }
}

TEST_F(GameOverScreen, RetryKeepsTheHeldKeyAndLeavesTheScoreBlank) {
    start({{0, "c"}});
    GameState& st = t->g.st;
    st.heldKey = keyLeft;
    st.score = 345;
    st.hiScore = 345;
    st.timeBonus = 65;
    st.chaserTick = 2;
    st.playerX = 9, st.chaserX = 10, st.caught = 1;
    float blockStyle = st.blockStyle;
    t->g.grid.set(5, 5, cellOpen);  // a dot eaten
    gameOver(t->g);

    EXPECT_EQ(st.heldKey, keyLeft);
    EXPECT_EQ(st.score, 0);
    EXPECT_EQ(st.timeBonus, 0);
    EXPECT_EQ(st.timeLimit, 200);
    EXPECT_EQ(st.dotsLeft, 6) << "the stage is read again";
    EXPECT_EQ(t->g.grid.at(5, 5), cellDot);
    EXPECT_EQ(st.playerX, 2);
    EXPECT_EQ(st.chaserX, 31);
    EXPECT_EQ(st.caught, 0);
    EXPECT_EQ(st.stage, 1);
    EXPECT_EQ(st.blockStyle, blockStyle);
    EXPECT_EQ(st.chaserTick, 2);
    EXPECT_EQ(st.frameDelay, defaultFrameDelay);
    EXPECT_EQ(st.stageStart, t->pf.lastClockReading());
    EXPECT_TRUE(allPixels(t->pf, 158, 1, 211, 6, 0)) << "the score counter stays blank";
    EXPECT_EQ(pixel(t->pf, 120, 3), 3) << "the status bar frame is back";
    EXPECT_EQ(data.read("hiscore.bpl"), "345\r\n");
}

TEST_F(GameOverScreen, RestartLeadsToAFreshFirstStage) {
    start({{0, " "}, {0, " "}});  // one for the game-over screen, one for the title
    GameState& st = t->g.st;
    st.score = 345;
    st.hiScore = 400;
    st.timeBonus = 65;
    st.stage = 3;
    gameOver(t->g);
    EXPECT_EQ(st.stage, 0);
    EXPECT_EQ(st.dotsLeft, 0);
    EXPECT_EQ(st.score, 0);
    EXPECT_EQ(st.hiScore, 400);
    EXPECT_EQ(data.read("hiscore.bpl"), "400\r\n");

    mainLoopPass(t->g);
    EXPECT_EQ(st.stage, 1);
    EXPECT_EQ(st.timeLimit, 200);
    EXPECT_EQ(st.score, 0);
    EXPECT_EQ(st.dotsLeft, 6);
}

}  // namespace
}  // namespace boppler
