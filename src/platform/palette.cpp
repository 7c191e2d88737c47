// SPDX-License-Identifier: GPL-2.0-or-later
// The standard VGA BIOS palette of the 256-colour mode, 6-bit channels: the sixteen CGA
// colours, a grey ramp, nine 24-hue ramps (three saturations at three brightnesses), and
// eight blacks.
#include "platform/platform.h"

namespace boppler {
namespace {

constexpr std::uint8_t kCga[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x2A}, {0x00, 0x2A, 0x00}, {0x00, 0x2A, 0x2A},
    {0x2A, 0x00, 0x00}, {0x2A, 0x00, 0x2A}, {0x2A, 0x15, 0x00}, {0x2A, 0x2A, 0x2A},
    {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3F}, {0x15, 0x3F, 0x15}, {0x15, 0x3F, 0x3F},
    {0x3F, 0x15, 0x15}, {0x3F, 0x15, 0x3F}, {0x3F, 0x3F, 0x15}, {0x3F, 0x3F, 0x3F},
};

constexpr std::uint8_t kGreys[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                     0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};

// Five channel levels per ramp, from its darkest to its brightest.
constexpr std::uint8_t kRampLevels[9][5] = {
    {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F}, {0x2D, 0x31, 0x36, 0x3A, 0x3F},
    {0x00, 0x07, 0x0E, 0x15, 0x1C}, {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
    {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10}, {0x0B, 0x0C, 0x0D, 0x0F, 0x10},
};

// The hue wheel as level indices: blue, magenta, red, yellow, green, cyan, back to blue.
constexpr std::uint8_t kHues[24][3] = {
    {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
    {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
    {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4},
};

constexpr PaletteTable makePalette() {
    PaletteTable t;
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) t.rgb[i][c] = kCga[i][c];
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) t.rgb[16 + i][c] = kGreys[i];
    for (int ramp = 0; ramp < 9; ++ramp)
        for (int hue = 0; hue < 24; ++hue)
            for (int c = 0; c < 3; ++c)
                t.rgb[32 + ramp * 24 + hue][c] = kRampLevels[ramp][kHues[hue][c]];
    return t;  // 248 to 255 stay black
}

}  // namespace

extern const PaletteTable kDefaultPalette = makePalette();

}  // namespace boppler
