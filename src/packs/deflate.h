// SPDX-License-Identifier: GPL-2.0-or-later
// Raw DEFLATE and CRC-32 for the zip reader and writer (packs/zip.cpp), behind one seam so
// that the archive's reading and every check of it are the same code on the desktop, where
// zlib does this (deflate_zlib.cpp), and in the browser page, which has no zlib and uses
// the browser's own DecompressionStream (deflate_web.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace boppler {

// A member's raw DEFLATE data inflated to exactly `size` bytes: false when it is damaged,
// ends short, or would go on past `size` or leave input over.
bool inflateMember(std::string_view packed, std::size_t size, std::string& out);

// `data` deflated at the best level, or "" where it cannot be (the writer then stores it).
std::string deflateMember(std::string_view data);

std::uint32_t crc32Of(std::string_view data);

}  // namespace boppler
