// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal's key decoder over arbitrary bytes. A read from a terminal can end
// anywhere, inside a sequence too, so the same bytes fed whole, one at a time, or cut at
// any points (empty reads included) must give the same keys and leave the decoder in the
// same state; and every key it gives is one the game knows.
//
// The first byte of the input picks the cuts; the rest is what the terminal sent.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "devices/terminal/keydecoder.h"

using namespace boppler;

namespace {

bool knownKey(const std::string& key) {
    if (key.size() == 2)
        return key[0] == '\0' && (key[1] == 'H' || key[1] == 'P' || key[1] == 'K' || key[1] == 'M');
    if (key.size() != 1)
        return false;
    const auto c = static_cast<unsigned char>(key[0]);
    return (c >= 0x20 && c < 0x7f) || c == '\r' || c == '\b' || c == '\t' || c == 0x1b || c == 0x03 || c == 0x1a;
}

// Feeds `bytes` in pieces whose lengths come from `seed`, then lets the escape timeout
// run out; the keys, and whether the decoder was left waiting before the timeout.
std::vector<std::string> decodeInPieces(std::string_view bytes, unsigned seed, bool& waiting) {
    KeyDecoder decoder;
    std::vector<std::string> keys;
    std::size_t at = 0;
    unsigned state = seed * 2654435761u + 1;
    while (at < bytes.size()) {
        state = state * 1103515245u + 12345u;
        const std::size_t length = seed == 0 ? 1 : (state >> 16) % 6;  // 0 to 5 bytes; seed 0: one at a time
        decoder.feed(bytes.substr(at, length), keys);
        at += std::min(length, bytes.size() - at);
    }
    waiting = decoder.waiting();
    decoder.timeout(keys);
    if (decoder.waiting())
        fuzz::broken("still waiting after the timeout");
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    KeyDecoder whole;
    std::vector<std::string> keys;
    whole.feed(bytes, keys);
    const bool waiting = whole.waiting();
    whole.timeout(keys);
    for (const std::string& key : keys)
        if (!knownKey(key))
            fuzz::broken("a key the game does not know");
    if (keys.size() > bytes.size())
        fuzz::broken("more keys than bytes");

    for (unsigned seed : {0u, static_cast<unsigned>(data[0]) + 1}) {
        bool piecesWaiting = false;
        if (decodeInPieces(bytes, seed, piecesWaiting) != keys)
            fuzz::broken("the bytes cut into pieces give other keys than the whole");
        if (piecesWaiting != waiting)
            fuzz::broken("the bytes cut into pieces leave the decoder in another state");
    }
    return 0;
}
