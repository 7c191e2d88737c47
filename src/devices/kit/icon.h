// SPDX-License-Identifier: GPL-2.0-or-later
// The game's icon, drawn from one of its pictures: the same pixels for the desktop's icon
// files (bopasset icon) and for the window's own icon (the window device).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace boppler {

// A picture file's text (`width` x `height` colour numbers, column by column, as the game
// reads them) as a `size` x `size` icon, 8-bit RGBA row by row in the standard palette:
// cropped to what it draws, at the largest whole multiple of its pixels that fits, centred.
// The floor around the figure (colour 0 reached from the edge) is see-through; black inside
// it, such as eyes, stays black. Empty, with the reason in `error`, when the text holds too
// few numbers, the picture draws nothing or `size` is too small for it.
std::vector<std::uint8_t> iconFromPicture(std::string_view text, int width, int height, int size, std::string& error);

}  // namespace boppler
