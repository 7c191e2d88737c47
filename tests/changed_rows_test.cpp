// SPDX-License-Identifier: GPL-2.0-or-later
// The rows a device draws again: neighbouring changed rows make one band as wide as all
// their changes, an unchanged row ends a band, and the first and last rows count.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "devices/kit/changed_rows.h"

namespace boppler {
namespace {

constexpr int kWidth = 5, kHeight = 4;

// A frame drawn as text: one string a row, '.' the old colour and anything else a new one.
std::vector<std::uint8_t> frame(const std::vector<std::string>& rows) {
    std::vector<std::uint8_t> pixels;
    for (const std::string& row : rows)
        for (char c : row)
            pixels.push_back(c == '.' ? 0 : static_cast<std::uint8_t>(c));
    return pixels;
}

struct Case {
    const char* name;
    std::vector<std::string> now;
    std::vector<ChangedBand> bands;
};

TEST(ChangedRows, BandsOfNeighbouringChangedRows) {
    const std::vector<std::uint8_t> was = frame({".....", ".....", ".....", "....."});
    const std::vector<Case> cases = {
        {"no change", {".....", ".....", ".....", "....."}, {}},
        {"one row, one pixel", {".....", "..x..", ".....", "....."}, {{1, 2, 2, 2}}},
        {"first and last rows", {"x....", ".....", ".....", "...xx"}, {{0, 1, 0, 0}, {3, 4, 3, 4}}},
        {"two rows, the band as wide as both", {".....", ".x...", "...x.", "....."}, {{1, 3, 1, 3}}},
        {"everything", {"xxxxx", "xxxxx", "xxxxx", "xxxxx"}, {{0, 4, 0, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> now = frame(c.now);
        const std::vector<ChangedBand> got = changedBands(now.data(), was.data(), kWidth, kHeight);
        ASSERT_EQ(got.size(), c.bands.size());
        for (std::size_t n = 0; n < got.size(); ++n) {
            EXPECT_EQ(got[n].top, c.bands[n].top) << "band " << n;
            EXPECT_EQ(got[n].bottom, c.bands[n].bottom) << "band " << n;
            EXPECT_EQ(got[n].left, c.bands[n].left) << "band " << n;
            EXPECT_EQ(got[n].right, c.bands[n].right) << "band " << n;
        }
    }
}

}  // namespace
}  // namespace boppler
