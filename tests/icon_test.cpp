// SPDX-License-Identifier: GPL-2.0-or-later
// The icon drawn from a picture file, as the desktop's icon files and the window show it.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/device.h"
#include "devices/kit/icon.h"
#include "platform/platform.h"

using namespace boppler;

namespace {

// 5 x 5, as a picture file holds it: column by column, each from the top. Drawn row by row:
//   . . . . .
//   . 9 9 C .      C is colour 12, off the figure's diagonal, so that rows and columns
//   . 9 . 9 .      cannot change places unseen; the middle '.' is walled in by the figure
//   . 9 9 9 .
//   . . . . .
const char* kPicture =
    "0,0,0,0,0\r\n"
    "0,9,9,9,0\r\n"
    "0,9,0,9,0\r\n"
    "0,12,9,9,0\r\n"
    "0,0,0,0,0\r\n";

std::array<std::uint8_t, 4> pixel(const std::vector<std::uint8_t>& rgba, int size, int x, int y) {
    const std::size_t k = (static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)) * 4;
    return {rgba[k], rgba[k + 1], rgba[k + 2], rgba[k + 3]};
}

std::array<std::uint8_t, 4> opaque(int colour) {
    const auto& c = kDefaultPalette.rgb[colour];
    return {expandChannel(c[0]), expandChannel(c[1]), expandChannel(c[2]), 255};
}

}  // namespace

TEST(Icon, FigureCroppedScaledByWholePixelsAndCentred) {
    std::string error;
    // The 3 x 3 figure in 8 pixels: twice as large, one pixel of border on the left and top.
    const std::vector<std::uint8_t> icon = iconFromPicture(kPicture, 5, 5, 8, error);
    ASSERT_EQ(icon.size(), 8u * 8u * 4u) << error;
    const std::array<std::uint8_t, 4> clear = {0, 0, 0, 0};
    EXPECT_EQ(pixel(icon, 8, 0, 0), clear);
    EXPECT_EQ(pixel(icon, 8, 1, 1), opaque(9));
    EXPECT_EQ(pixel(icon, 8, 6, 6), opaque(9));
    EXPECT_EQ(pixel(icon, 8, 7, 7), clear);
    // Colour 12 is in the top row's right-hand cell, drawn 2 x 2.
    EXPECT_EQ(pixel(icon, 8, 5, 1), opaque(12));
    EXPECT_EQ(pixel(icon, 8, 6, 2), opaque(12));
    EXPECT_EQ(pixel(icon, 8, 1, 5), opaque(9));
    // The floor walled in by the figure stays black, and opaque.
    EXPECT_EQ(pixel(icon, 8, 3, 3), opaque(0));
    EXPECT_EQ(pixel(icon, 8, 4, 4), opaque(0));
}

TEST(Icon, SaysWhyThereIsNone) {
    std::string error;
    EXPECT_TRUE(iconFromPicture("0,9,0", 5, 5, 8, error).empty());
    EXPECT_EQ(error, "holds 3 numbers, needs 25");
    std::string floor;
    for (int k = 0; k < 25; ++k) floor += "0,";
    EXPECT_TRUE(iconFromPicture(floor, 5, 5, 8, error).empty());
    EXPECT_EQ(error, "the picture draws nothing");
    EXPECT_TRUE(iconFromPicture(kPicture, 5, 5, 2, error).empty());
    EXPECT_EQ(error, "needs at least 3 pixels");
}
