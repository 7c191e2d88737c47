// SPDX-License-Identifier: GPL-2.0-or-later
// The 8x8 PC font: what the screen shows for every code is the glyph of the PC's own set
// (tools/pc-font-8x8.txt, a copy of the published figures), the committed table is what the
// generator makes of that file, and the table's shapes are the PC's: blanks where the PC
// shows nothing, the right way up and round, each code's own glyph rather than a neighbour's.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "fixture.h"
#include "platform/font8x8.h"
#include "platform/headless.h"
#include "platform/platform.h"

namespace boppler {
namespace {

using Rows = std::array<unsigned char, 8>;

Rows glyph(int code) {
    Rows rows{};
    for (int r = 0; r < 8; ++r)
        rows[static_cast<std::size_t>(r)] = kFont8x8[code][r];
    return rows;
}

namespace fs = std::filesystem;

const fs::path kSource = BOPPLER_SOURCE_DIR;
const fs::path kFontText = kSource / "tools/pc-font-8x8.txt";

// The glyphs of the font text, read here on their own so that the table is checked against
// the file rather than against the generator's reading of it.
std::array<Rows, 256> glyphsOfFile(const fs::path& path) {
    std::array<Rows, 256> glyphs{};
    std::ifstream in(path);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        unsigned code = 0, row = 0;
        words >> std::hex >> code;
        if (code > 255) {
            ADD_FAILURE() << "code " << code;
            continue;
        }
        for (auto& r : glyphs[code]) {
            words >> std::hex >> row;
            r = static_cast<unsigned char>(row);
        }
        EXPECT_TRUE(words) << line;
        ++count;
    }
    EXPECT_EQ(count, 256) << path;
    return glyphs;
}

TEST(Font8x8, EveryGlyphOnScreenIsTheFilesGlyph) {
    const std::array<Rows, 256> file = glyphsOfFile(kFontText);
    HeadlessDevice device;
    Platform pf(device, {});
    pf.setScreenMode(13);
    // Ink in an odd colour over a background that is not 0: text paints its whole cell.
    constexpr int kInk = 201;
    pf.fillBox(0, 0, 319, 199, 77);
    pf.setTextColour(kInk);
    std::string every;
    for (int code = 0; code < 256; ++code) every += static_cast<char>(code);
    pf.printText(every, false);  // 40 to a row, wrapping onto the next

    for (int code = 0; code < 256; ++code) {
        int x0 = 8 * (code % kTextColumns), y0 = 8 * (code / kTextColumns);
        Rows shown{};
        bool onlyInkAndZero = true;
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) {
                int p = pf.screen().pixels[(y0 + r) * kScreenWidth + x0 + c];
                onlyInkAndZero &= p == kInk || p == 0;
                if (p == kInk) shown[static_cast<std::size_t>(r)] |= static_cast<unsigned char>(0x80 >> c);
            }
        EXPECT_TRUE(onlyInkAndZero) << "code " << code;
        EXPECT_EQ(shown, file[static_cast<std::size_t>(code)]) << "code " << code;
    }
}

TEST(Font8x8, TableIsWhatTheGeneratorMakesOfTheFile) {
    fixture::ScratchDir scratch;
    fs::path out = scratch.path() / "font8x8.cpp";
    std::string command = "cd '" + kSource.string() + "' && '" + BOPPLER_TOOLS_DIR +
                          "/pcfont' tools/pc-font-8x8.txt >'" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(fixture::slurp(out), fixture::slurp(kSource / "src/platform/font8x8.cpp"))
        << "regenerate the table: build/pcfont tools/pc-font-8x8.txt > src/platform/font8x8.cpp";
}

// The published file sits beside the project where it is checked out with it; the copy must
// not drift from it.
TEST(Font8x8, FileIsThePublishedCopy) {
    fs::path published = kSource / "../shared/pc-font-8x8.txt";
    if (!fs::exists(published)) GTEST_SKIP() << published << " is not here";
    EXPECT_EQ(fixture::slurp(kFontText), fixture::slurp(published));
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
