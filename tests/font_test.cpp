// The 8x8 PC font table: blanks where the PC shows nothing, the right way up and the right
// way round, and each code's own glyph rather than a neighbour's (packaged console fonts
// are known to misfile the box-drawing and Greek blocks).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <set>

#include "platform/font8x8.h"

namespace boppler {
namespace {

using Rows = std::array<unsigned char, 8>;

Rows glyph(int code) {
    Rows rows{};
    for (int r = 0; r < 8; ++r)
        rows[static_cast<std::size_t>(r)] = kFont8x8[code][r];
    return rows;
}

int ink(int code) {
    int n = 0;
    for (unsigned char row : glyph(code))
        n += std::popcount(row);
    return n;
}

TEST(Font8x8, BlankExactlyWhereThePcShowsNothing) {
    for (int code : {0x00, 0x20, 0xFF})
        EXPECT_EQ(ink(code), 0) << "code " << code;
    for (int code = 0x01; code < 0xFF; ++code)
        if (code != 0x20) {
            EXPECT_GT(ink(code), 0) << "code " << code;
        }
}

TEST(Font8x8, RowZeroIsTheTopAndBitSevenTheLeft) {
    EXPECT_EQ(glyph('_'), (Rows{0, 0, 0, 0, 0, 0, 0, 0xFF}));
    EXPECT_EQ(glyph(0xDF), (Rows{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));  // upper half block
    Rows leftHalf;
    leftHalf.fill(0xF0);
    EXPECT_EQ(glyph(0xDD), leftHalf);
    EXPECT_EQ(glyph(0xDB), (Rows{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(Font8x8, BoxDrawingLinesCrossTheCell) {
    Rows across = glyph(0xC4);
    int lines = 0;
    for (unsigned char row : across) {
        EXPECT_TRUE(row == 0 || row == 0xFF);
        lines += row == 0xFF;
    }
    EXPECT_EQ(lines, 1);

    Rows down = glyph(0xB3);
    for (unsigned char row : down)
        EXPECT_EQ(row, down[0]);
    EXPECT_NE(down[0], 0);

    Rows cross = glyph(0xC5);
    for (std::size_t r = 0; r < 8; ++r)
        EXPECT_EQ(cross[r], across[r] | down[r]) << "row " << r;

    // The doubles are not the singles: two lines each way.
    EXPECT_NE(glyph(0xCD), across);
    EXPECT_NE(glyph(0xBA), down);
    EXPECT_EQ(std::popcount(glyph(0xBA)[0]), 2 * std::popcount(down[0]));
}

TEST(Font8x8, LookAlikesDiffer) {
    struct Pair {
        int a, b;
    } pairs[] = {
        {'0', 'O'}, {'1', 'l'}, {'I', 'l'}, {'O', 'o'}, {0xE0, 0xE1},  // alpha, sharp s
        {0x01, 0x02},                                                  // the two smileys
        {0x10, 0x1A}, {0x11, 0x1B},  // pointers, arrows
        {0x1E, 0x18}, {0x1F, 0x19}, {0xF9, 0xFA},  // the two middle dots
    };
    for (const Pair& p : pairs)
        EXPECT_NE(glyph(p.a), glyph(p.b)) << std::hex << p.a << " vs " << p.b;
}

TEST(Font8x8, EveryCodeHasItsOwnGlyph) {
    std::set<Rows> distinct;
    for (int code = 0; code < 256; ++code)
        distinct.insert(glyph(code));
    // Only the three blanks share a glyph.
    EXPECT_EQ(distinct.size(), 254u);
}

TEST(Font8x8, GreekAndMathsAreNotBoxPieces) {
    for (int code = 0xE0; code <= 0xFE; ++code)
        for (int box = 0xB0; box <= 0xDF; ++box)
            EXPECT_NE(glyph(code), glyph(box)) << std::hex << code << " is box piece " << box;

    // 0xF0, "identical to": three equal lines with a gap between each two.
    Rows same = glyph(0xF0);
    int lines = 0;
    for (std::size_t r = 0; r < 8; ++r) {
        if (same[r] == 0)
            continue;
        ++lines;
        if (r > 0) {
            EXPECT_EQ(same[r - 1], 0) << "row " << r;
        }
        EXPECT_EQ(same[r], *std::max_element(same.begin(), same.end())) << "row " << r;
    }
    EXPECT_EQ(lines, 3);
}

}  // namespace
}  // namespace boppler
