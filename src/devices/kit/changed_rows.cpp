// SPDX-License-Identifier: GPL-2.0-or-later
#include "devices/kit/changed_rows.h"

#include <algorithm>
#include <cstring>

namespace boppler {

namespace {

// The first and last column where one differing row of `width` pixels differs.
void changedColumns(const std::uint8_t* now, const std::uint8_t* was, int width, int& left, int& right) {
    left = 0;
    right = width - 1;
    while (now[left] == was[left])
        ++left;
    while (now[right] == was[right])
        --right;
}

}  // namespace

std::vector<ChangedBand> changedBands(const std::uint8_t* now, const std::uint8_t* was, int width, int height) {
    std::vector<ChangedBand> bands;
    bool open = false;  // the last row looked at differs, and its band is bands.back()
    for (int y = 0; y < height; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        if (std::memcmp(now + row, was + row, static_cast<std::size_t>(width)) == 0) {
            open = false;
            continue;
        }
        int left = 0, right = 0;
        changedColumns(now + row, was + row, width, left, right);
        if (!open)
            bands.push_back({y, y, left, right});
        ChangedBand& band = bands.back();
        band.bottom = y + 1;
        band.left = std::min(band.left, left);
        band.right = std::max(band.right, right);
        open = true;
    }
    return bands;
}

}  // namespace boppler
