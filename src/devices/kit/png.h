// SPDX-License-Identifier: GPL-2.0-or-later
// A small PNG writer for screenshots, icons and picture previews.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/device.h"

namespace boppler {

enum class PngPacking {
    Compressed,  // zlib's best: for pictures people keep
    Stored,      // uncompressed blocks: the same bytes from the same pixels on any build
};

// 8-bit RGB, row by row, `width * height * 3` bytes.
std::vector<std::uint8_t> encodePng(int width, int height, const std::vector<std::uint8_t>& rgb,
                                    PngPacking packing = PngPacking::Compressed);

// 8-bit RGBA (alpha last, 0 clear), row by row, `width * height * 4` bytes; compressed.
std::vector<std::uint8_t> encodePngRgba(int width, int height, const std::vector<std::uint8_t>& rgba);

// The screen as 8-bit RGB: each 6-bit channel v becomes (v << 2) | (v >> 4).
std::vector<std::uint8_t> screenRgb(const ScreenBuffer& screen);

// Writes `bytes` to `path` as a whole: into a temporary file beside it, renamed to `path`
// once it is on disk, so that a write that fails (a full disk) leaves no empty or cut-off
// file, and whatever was at `path` stays. False (with errno set) when it cannot.
bool writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace boppler
