// SPDX-License-Identifier: GPL-2.0-or-later
// packs/deflate.h in the browser page (cmake/web.cmake): the page has no zlib, so a
// member is inflated by the browser's DecompressionStream, waited for through Asyncify
// (the game's waits already yield to the browser that way). The page only reads archives,
// so nothing is deflated; the CRC-32 is the table-driven one of the zip format.
#include <emscripten.h>

#include <array>
#include <cstdlib>

#include "packs/deflate.h"

// The inflated bytes in a buffer for the caller to free, their count in `*size`; none
// (size -1) when the browser finds the data damaged.
EM_ASYNC_JS(char*, web_inflate_raw, (const char* packed, int packedSize, int* size), {
    HEAP32[size >> 2] = -1;
    try {
        const input = new Blob([HEAPU8.slice(packed, packed + packedSize)]);
        const stream = input.stream().pipeThrough(new DecompressionStream('deflate-raw'));
        const bytes = new Uint8Array(await new Response(stream).arrayBuffer());
        const buffer = _malloc(bytes.length + 1);
        HEAPU8.set(bytes, buffer);
        HEAP32[size >> 2] = bytes.length;
        return buffer;
    } catch (e) {
        return 0;
    }
});

namespace boppler {

bool inflateMember(std::string_view packed, std::size_t size, std::string& out) {
    int got = -1;
    char* bytes = web_inflate_raw(packed.data(), static_cast<int>(packed.size()), &got);
    const bool whole = bytes && got >= 0 && static_cast<std::size_t>(got) == size;
    out = whole ? std::string(bytes, size) : std::string();
    std::free(bytes);
    return whole;
}

std::string deflateMember(std::string_view) { return {}; }

std::uint32_t crc32Of(std::string_view data) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xffffffffu;
    for (char ch : data) crc = table[(crc ^ static_cast<unsigned char>(ch)) & 0xff] ^ (crc >> 8);
    return crc ^ 0xffffffffu;
}

}  // namespace boppler
