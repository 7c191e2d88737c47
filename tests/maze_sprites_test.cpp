// SPDX-License-Identifier: GPL-2.0-or-later
// Sprite files into the sprite bank, behind the loading screen and its progress bar.
#include <gtest/gtest.h>

#include <numeric>
#include <sstream>

#include "fixture.h"

namespace boppler {
namespace {

using namespace fixture;

TEST(MazeSpriteLoading, NumbersRunColumnByColumn) {
    DataDir data;
    std::vector<float> numbers(30 * 6);
    std::iota(numbers.begin(), numbers.end(), 0.0f);
    data.writeSpriteNumbers(sprPoint, numbers);
    TestGame t(data);
    loadPictures(t);

    const SpriteImage& label = t.g.bank[sprPoint];
    ASSERT_EQ(label.width, 30);
    ASSERT_EQ(label.height, 6);
    // The seventh number is the top pixel of the second column.
    EXPECT_EQ(label.pixels[1], 6);
    for (int column = 0; column < 30; ++column) {
        for (int row = 0; row < 6; ++row)
            ASSERT_EQ(label.pixels[row * 30 + column], column * 6 + row) << column << "," << row;
    }
}

TEST(MazeSpriteLoading, ColourNumbersRoundHalfToEvenAndKeepTheLowEightBits) {
    struct Case {
        float number;
        Colour colour;
    };
    const Case cases[] = {{2.5f, 2}, {3.5f, 4}, {0.5f, 0}, {1.5f, 2}, {2.4f, 2}, {2.6f, 3},
                          {300, 44}, {-0.5f, 0}};
    std::vector<float> numbers(36, 0);
    for (std::size_t i = 0; i < std::size(cases); ++i) numbers[i] = cases[i].number;
    DataDir data;
    data.writeSpriteNumbers(sprDigit1, numbers);
    TestGame t(data);
    loadPictures(t);

    const SpriteImage& digit = t.g.bank[sprDigit1];
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        int column = static_cast<int>(i) / 6, row = static_cast<int>(i) % 6;
        EXPECT_EQ(digit.pixels[row * 6 + column], cases[i].colour) << "number " << cases[i].number;
    }
}

TEST(MazeSpriteLoading, NumbersAfterThePictureAreNeverRead) {
    DataDir data;
    std::vector<float> exact(100);
    std::iota(exact.begin(), exact.end(), 1.0f);
    data.writeSpriteNumbers(sprAlien1, exact);
    std::vector<float> longer = exact;
    longer.insert(longer.end(), {7, 7, 7, 7, 7});
    data.writeSpriteNumbers(sprAlien2, longer);
    TestGame t(data);
    loadPictures(t);
    EXPECT_EQ(t.g.bank[sprAlien1].pixels, t.g.bank[sprAlien2].pixels);
}

TEST(MazeSpriteLoading, EverySlotHoldsAFullSizePicture) {
    DataDir data;
    data.writeSprite(sprHeart, 0);  // all colour 0 still fills the slot
    TestGame t(data);
    loadPictures(t);

    for (const SpriteFileInfo& file : kSpriteFiles) {
        const SpriteImage& image = t.g.bank[file.slot];
        EXPECT_EQ(image.width, file.width) << file.fileName;
        EXPECT_EQ(image.height, file.height) << file.fileName;
        EXPECT_EQ(image.pixels, std::vector<Colour>(image.pixels.size(),
                                                    file.slot == sprHeart ? 0 : spriteColour(file.slot)))
            << file.fileName << ": nothing of an earlier picture may reach a later slot";
    }
    const SpriteImage& blank = t.g.bank[sprBlank];
    EXPECT_EQ(blank.width, 10);
    EXPECT_EQ(blank.height, 10);
    EXPECT_EQ(blank.pixels, std::vector<Colour>(100, 0));
    EXPECT_EQ(t.g.bank[sprDigit0].pixels.front(), spriteColour(sprDigit0)) << "0.bpl fills sprDigit0";
}

TEST(MazeSpriteLoading, ACaptureBeyondTheSlotCapacityIsAnIllegalFunctionCall) {
    DataDir data;
    TestGame t(data);
    t.pf.setScreenMode(13);
    SpriteImage tooBig = t.pf.captureImage(0, 0, 9, 9);  // 104 bytes, a digit slot holds 80
    auto end = endOf([&] { t.g.bank.store(t.pf, sprDigit5, tooBig); });
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status, 1);
    // The largest capture the game makes, the pause box, fits its slot.
    EXPECT_FALSE(endOf([&] { t.g.bank.store(t.pf, sprPauseSave, t.pf.captureImage(120, 70, 190, 100)); }));
}

struct BrokenFileCase {
    const char* name;
    bool remove;           // missing file, or one number short
    std::string_view message;
};

void PrintTo(const BrokenFileCase& c, std::ostream* os) { *os << c.name; }

class MazeSpriteFailure : public ::testing::TestWithParam<BrokenFileCase> {};

TEST_P(MazeSpriteFailure, EndsTheRunWithTheFatalReport) {
    DataDir data;
    if (GetParam().remove) {
        data.remove("0.bpl");
    } else {
        data.writeSpriteNumbers(sprEnemy2, std::vector<float>(99, 5));
    }
    std::ostringstream errors;
    RunOptions options = runOptions(data, "", 60);
    options.errorStream = &errors;
    RunResult result = runHeadless(options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.kind, ExitKind::Error);
    EXPECT_NE(errors.str().find(GetParam().message), std::string::npos) << errors.str();
    EXPECT_EQ(result.hiScoreWrites, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, MazeSpriteFailure,
                         ::testing::Values(BrokenFileCase{"Missing", true, kFileNotFound},
                                           BrokenFileCase{"Short", false, kInputPastEnd}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MazeLoadingScreen, FillGrowsToTheFrameInThirtyEightSteps) {
    struct Step {
        int step;
        int fillWidth;
    };
    const Step checks[] = {{1, 2}, {2, 5}, {3, 7}, {4, 10}, {5, 13}, {19, 50}, {37, 97}, {38, 100}};
    DataDir data;
    TestGame t(data);
    t.pf.setScreenMode(13);
    int step = 0;
    for (const Step& check : checks) {
        while (step < check.step) {
            loadingStep(t.g);
            ++step;
        }
        int right = 100 + check.fillWidth;
        EXPECT_TRUE(allPixels(t.pf, 100, 110, right, 120, 90)) << "step " << step;
        EXPECT_TRUE(allPixels(t.pf, right + 1, 111, 199, 119, 0)) << "step " << step;
    }
    EXPECT_EQ(pixel(t.pf, 201, 115), 0) << "never past the frame";
}

TEST(MazeLoadingScreen, DarkensAllButTwoEntriesWhileLoadingAndRestoresThemAfter) {
    DataDir data;
    TestGame t(data);
    openLoadingScreen(t.g);
    const ScreenBuffer& screen = t.pf.screen();
    int black = 0;
    for (int n = 1; n < 256; ++n) {
        bool dark = screen.palette[n][0] == 0 && screen.palette[n][1] == 0 && screen.palette[n][2] == 0;
        if (dark) ++black;
    }
    EXPECT_EQ(black, 254);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(screen.palette[90][c], kDefaultPalette.rgb[90][c]);
    EXPECT_EQ(t.g.loadStepCount, 1) << "the first step comes before the palette goes dark";
    EXPECT_TRUE(allPixels(t.pf, 100, 110, 102, 120, 90));

    TestGame whole(data);
    loadPictures(whole);
    EXPECT_EQ(whole.g.loadStepCount, 38);
    const ScreenBuffer& after = whole.pf.screen();
    for (int n = 0; n < 256; ++n)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(after.palette[n][c], kDefaultPalette.rgb[n][c]) << n;
    EXPECT_TRUE(allPixels(whole.pf, 0, 0, kScreenWidth - 1, kScreenHeight - 1, 0));
    EXPECT_EQ(whole.pf.screenMode(), 13);
    EXPECT_EQ(whole.pf.textColour(), 15);
}

}  // namespace
}  // namespace boppler
