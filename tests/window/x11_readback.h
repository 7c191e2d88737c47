// SPDX-License-Identifier: GPL-2.0-or-later
// The window's pixels read back from the X server, for the window device's tests; apart
// from them so that Xlib's macros stay out of the game's headers.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

namespace boppler {

// The pixels of `window` as the X server shows them, 0xRRGGBB row by row, and its size;
// empty when it is not an X window or cannot be read.
std::vector<std::uint32_t> windowPixels(SDL_Window* window, int& width, int& height);

}  // namespace boppler
