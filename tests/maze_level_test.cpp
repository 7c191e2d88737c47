// SPDX-License-Identifier: GPL-2.0-or-later
// Stage files into the maze grid, and the maze and status bar drawn from them.
#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"

namespace boppler {
namespace {

using namespace fixture;

int cellX(int column) { return 10 * column - 10; }
int cellY(int row) { return 10 * row - 10; }

TEST(MazeLevelFile, NumbersRunColumnByColumnAndAreKeptUnrounded) {
    std::vector<float> numbers(640, cellOpen);
    numbers[19] = 8;     // column 1, row 20
    numbers[20] = 7;     // the 21st number: column 2, row 1
    numbers[639] = 1.5f; // column 32, row 20
    DataDir data;
    data.writeStageNumbers(1, numbers);
    TestGame t(data);
    t.g.st.stage = 1;
    loadLevel(t.g);
    EXPECT_EQ(t.g.grid.at(1, 20), 8);
    EXPECT_EQ(t.g.grid.at(2, 1), 7);
    EXPECT_EQ(t.g.grid.at(1, 2), cellOpen);
    EXPECT_EQ(t.g.grid.at(32, 20), 1.5f);
}

TEST(MazeLevelFile, NumbersAfterTheSixHundredFortiethAreNeverRead) {
    DataDir data;
    std::vector<float> numbers = stageNumbers(dottedStage());
    data.writeStageNumbers(1, numbers);
    numbers.push_back(cellWall);
    numbers.push_back(cellDot);
    data.writeStageNumbers(2, numbers);
    TestGame t(data);
    t.g.st.stage = 1;
    loadLevel(t.g);
    MazeGrid first = t.g.grid;
    t.g.st.stage = 2;
    loadLevel(t.g);
    for (int column = 0; column <= 33; ++column)
        for (int row = 0; row <= 21; ++row) ASSERT_EQ(t.g.grid.at(column, row), first.at(column, row));
}

TEST(MazeLevelFile, StagesAfterEightKeepReadingTheLastFile) {
    DataDir data;
    data.writeStage(8, withCell(openStage(), 9, 9, '.'));
    TestGame t(data);
    for (float stage : {8.0f, 9.0f, 10.0f, 57.0f}) {
        t.g.st.stage = stage;
        loadLevel(t.g);
        EXPECT_EQ(t.g.levelFileName, "level8.bpl") << stage;
        EXPECT_EQ(t.g.grid.at(9, 9), cellDot) << stage;
    }
    t.g.st.stage = 3;
    loadLevel(t.g);
    EXPECT_EQ(t.g.levelFileName, "level3.bpl");
}

TEST(MazeLevelFile, ANewFileReplacesEveryCell) {
    DataDir data;
    StageRows walls;
    walls.fill(std::string(32, '#'));
    data.writeStage(1, walls);
    data.writeStage(2, openStage());
    TestGame t(data);
    t.g.st.stage = 1;
    loadLevel(t.g);
    t.g.st.stage = 2;
    loadLevel(t.g);
    EXPECT_EQ(t.g.grid.at(16, 10), cellOpen);
    EXPECT_EQ(t.g.grid.at(1, 1), cellWall);
}

TEST(MazeLevelFile, MissingOrShortFilesEndTheProgram) {
    DataDir data;
    data.remove("level4.bpl");
    data.writeStageNumbers(5, std::vector<float>(639, 0));
    for (float stage : {4.0f, 5.0f}) {
        TestGame t(data);
        t.g.st.stage = stage;
        auto end = endOf([&] { loadLevel(t.g); });
        ASSERT_TRUE(end) << stage;
        EXPECT_EQ(end->status, 1);
        EXPECT_EQ(end->kind, ExitKind::Error);
    }
}

TEST(MazeDrawing, HiddenCodesSettleWithoutBeingDrawn) {
    DataDir data;
    StageRows rows = withCell(withCell(withCell(openStage(), 5, 10, 'h'), 6, 10, 'd'), 7, 10, '.');
    data.writeStage(1, rows);
    TestGame t(data);
    loadPictures(t);
    t.g.st.stage = 1;
    t.g.st.blockStyle = 3;
    loadLevel(t.g);
    drawMaze(t.g);

    EXPECT_EQ(t.g.grid.at(5, 10), cellWall);
    EXPECT_EQ(t.g.grid.at(6, 10), cellDot);
    EXPECT_EQ(t.g.st.dotsLeft, 2);
    EXPECT_TRUE(allPixels(t.pf, cellX(5), cellY(10), cellX(7) - 1, cellY(10) + 9, 0));
    Colour dot = pixel(t.pf, cellX(7) + 5, cellY(10) + 5);
    EXPECT_GE(dot, spriteColour(sprDot1));
    EXPECT_LE(dot, spriteColour(sprDot5));
    EXPECT_EQ(pixel(t.pf, cellX(1) + 5, cellY(10) + 5), spriteColour(sprBlock3));
}

TEST(MazeDrawing, OnlyExactCodesCountAndBadWallStylesDrawNoWalls) {
    DataDir data;
    std::vector<float> numbers = stageNumbers(openStage());
    numbers[(10 - 1) * 20 + (5 - 1)] = 1.5f;  // column 10, row 5
    numbers[(11 - 1) * 20 + (5 - 1)] = -1;
    numbers[(12 - 1) * 20 + (5 - 1)] = 2.0001f;
    data.writeStageNumbers(1, numbers);
    for (float style : {0.0f, 11.0f, 2.5f}) {
        TestGame t(data);
        loadPictures(t);
        t.g.st.stage = 1;
        t.g.st.blockStyle = style;
        loadLevel(t.g);
        drawMaze(t.g);
        EXPECT_EQ(t.g.st.dotsLeft, 0) << style;
        EXPECT_EQ(t.g.grid.at(10, 5), 1.5f);
        EXPECT_TRUE(allPixels(t.pf, 0, 10, kScreenWidth - 1, kScreenHeight - 1, 0))
            << "style " << style << " draws nothing below the status bar";
    }
}

TEST(MazeDrawing, TheTitleMazeHasNoStatusBarButItsDotsCount) {
    DataDir data;
    TestGame t(data);
    loadPictures(t);
    t.g.st.stage = 0;
    t.g.st.blockStyle = 1;
    loadLevel(t.g);
    drawMaze(t.g);
    EXPECT_EQ(t.g.st.dotsLeft, 6);
    EXPECT_EQ(pixel(t.pf, 120, 0), spriteColour(sprBlock1)) << "the wall of cell (13, 1), no frame";
    EXPECT_EQ(pixel(t.pf, 63, 3), spriteColour(sprBlock1)) << "no clock icon";
}

// Colours chosen so that every mix of the dot icon with what lies under it shows.
class MazeStatusBar : public ::testing::Test {
protected:
    static constexpr Colour wall = 0x21, dotIcon = 0x40, clock = 77, label = 0x55, point = 0x66;

    void SetUp() override {
        for (int n = 0; n < 10; ++n) data.writeSprite(static_cast<Slot>(sprBlock1 + n), wall);
        data.writeSprite(sprDot1, dotIcon);
        data.writeSprite(sprClock, clock);
        data.writeSprite(sprHiScoreLabel, label);
        data.writeSprite(sprPoint, point);
        t = std::make_unique<TestGame>(data);
        startStage(*t, 1);
    }

    DataDir data;
    std::unique_ptr<TestGame> t;
};

TEST_F(MazeStatusBar, PixelsShowTheDrawingOrder) {
    struct Probe {
        const char* what;
        int x, y;
        Colour colour;
    };
    const Probe probes[] = {
        {"clock icon top row under the frame", 63, 0, 3},
        {"clock icon bottom row under the frame", 63, 7, 3},
        {"clock icon inside", 63, 1, clock},
        {"clock icon left column", 60, 3, clock},
        {"clock box beside the icon", 70, 3, 0},
        {"dot icon Or the wall in the gap column", 0, 0, wall | dotIcon},
        {"dot icon Or the frame", 1, 0, 3 | dotIcon},
        {"dot icon Or the filled box", 5, 3, dotIcon},
        {"dot icon Or the maze row below the bar", 5, 8, wall | dotIcon},
        {"dots box right of the icon", 12, 3, 0},
        {"dots frame right edge", 40, 3, 3},
        {"gap between boxes keeps the maze", 50, 3, wall},
        {"score label", 122, 1, point},
        {"score frame", 120, 3, 3},
        {"hi score label", 232, 1, label},
        {"hi score frame", 318, 3, 3},
        {"last screen column keeps the maze", 319, 3, wall},
    };
    for (const Probe& p : probes) EXPECT_EQ(pixel(t->pf, p.x, p.y), p.colour) << p.what;
}

TEST(MazeStatusBarIcon, IsTheFirstDotPictureWhateverTheStageUses) {
    DataDir data;
    TestGame t(data);
    loadPictures(t);
    double seed = 0;
    for (;; seed += 1) {  // find a sequence whose dot style is not the first picture
        t.pf.seedRandom(seed);
        if (std::floor(t.pf.randomUnit() * 5) != 0) break;
    }
    t.pf.seedRandom(seed);
    t.g.st.stage = 1;
    t.g.st.blockStyle = 1;
    loadLevel(t.g);
    drawMaze(t.g);
    EXPECT_NE(pixel(t.pf, cellX(5) + 5, cellY(5) + 5), spriteColour(sprDot1));
    EXPECT_EQ(pixel(t.pf, 5, 3), spriteColour(sprDot1));
}

}  // namespace
}  // namespace boppler
