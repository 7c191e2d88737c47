// SPDX-License-Identifier: GPL-2.0-or-later
// Which rows of the game's screen differ from what a device shows: the window and the
// terminal each draw and send only those, in bands of neighbouring rows.
#pragma once

#include <cstdint>
#include <vector>

namespace boppler {

// Rows top to bottom - 1 differ from what is shown, each of them in no column left of
// `left` or right of `right` (both inclusive); the rows just above and below do not.
struct ChangedBand {
    int top = 0, bottom = 0;
    int left = 0, right = 0;
};

// The bands of rows where `now` differs from `was`, top first; none when they are the
// same. Both are `width * height` pixels, row by row. Called by the window and the
// terminal at each present that is not a whole redraw.
std::vector<ChangedBand> changedBands(const std::uint8_t* now, const std::uint8_t* was, int width, int height);

}  // namespace boppler
