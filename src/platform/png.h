// A small PNG writer for screenshots and picture previews (stored deflate, no zlib).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/device.h"

namespace boppler {

// 8-bit RGB, row by row, `width * height * 3` bytes.
std::vector<std::uint8_t> encodePng(int width, int height, const std::vector<std::uint8_t>& rgb);

// The screen as 8-bit RGB: each 6-bit channel v becomes (v << 2) | (v >> 4).
std::vector<std::uint8_t> screenRgb(const ScreenBuffer& screen);

// Writes `bytes` to `path`; false (with errno set) when it cannot.
bool writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace boppler
