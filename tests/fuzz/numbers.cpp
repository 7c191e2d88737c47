// SPDX-License-Identifier: GPL-2.0-or-later
// The data files' number reader over arbitrary bytes. Whatever a file holds, every number
// read is finite and within the single range, turns into a colour and a cell code without
// undefined behaviour, and prints as text that reads back as (nearly) the same number,
// which is the promise the high score file lives on. Read in pieces, as the file service
// reads a file, the text gives the same numbers.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "maze/grid.h"

using namespace boppler;

namespace {

void checkColour(float v) {
    Colour c = colourOf(v);
    // Within the range a whole int holds, the colour is simply the low byte of the rounding.
    if (std::fabs(v) < 2.0e9f) {
        long whole = std::lrint(v);
        if (c != static_cast<Colour>(static_cast<unsigned long>(whole) & 0xFFu)) fuzz::broken("colourOf is not the low byte");
    }
    (void)roundHalfEven(v);
    (void)formatUsing("###,### Bytes", v);
}

void checkCellCode(float v) {
    MazeGrid grid;
    grid.set(5, 7, v);
    float back = grid.at(5, 7);
    if (!(back == v) || std::signbit(back) != std::signbit(v)) fuzz::broken("a cell does not keep its code");
    bool known = v == cellOpen || v == cellWall || v == cellDot || v == cellHiddenWall || v == cellHiddenDot;
    if (known && v != std::floor(v)) fuzz::broken("a fractional cell code compares as a known one");
}

void checkPrintsBack(float v) {
    std::string text = numberText(v);
    if (text.empty() || (text[0] != ' ' && text[0] != '-')) fuzz::broken("numberText has no sign place");
    NumberReader reader(text);
    float back = 0;
    if (!reader.next(back)) fuzz::broken("numberText reads as no number");
    if (!reader.atEnd()) fuzz::broken("numberText reads as more than one number");
    // Seven significant digits: half a unit in the seventh place, plus the float's own step.
    float allowed = std::fabs(v) * 6e-7f + FLT_TRUE_MIN;
    if (!(std::fabs(back - v) <= allowed)) fuzz::broken("numberText does not read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    NumberReader reader(text);
    float v = 0;
    std::size_t count = 0;
    while (reader.next(v)) {
        if (++count > size + 1) fuzz::broken("the reader gives more numbers than the text has bytes");
        if (!std::isfinite(v) || std::fabs(v) > FLT_MAX) fuzz::broken("a number outside the single range");
        checkColour(v);
        checkCellCode(v);
        checkPrintsBack(v);
    }
    if (!reader.atEnd()) fuzz::broken("the reader stopped before the end of the text");

    std::size_t piece = size == 0 ? 1 : data[0] % 7 + 1, at = 0;
    NumberReader whole(text), pieces([&](char* buffer, std::size_t room) -> std::ptrdiff_t {
        std::size_t n = std::min({piece, room, size - at});
        std::copy_n(text.data() + at, n, buffer);
        at += n;
        return static_cast<std::ptrdiff_t>(n);
    });
    for (float a = 0, b = 0;;) {
        bool more = whole.next(a);
        if (more != pieces.next(b)) fuzz::broken("pieces end at another number than the whole text");
        if (!more) break;
        if (!(a == b) || std::signbit(a) != std::signbit(b)) fuzz::broken("pieces read another number");
    }
    return 0;
}
