// The 8 x 8 PC character set (code page 437) that the text layer draws with: glyph `code`
// is eight rows from the top, and in each row bit 7 is the leftmost pixel. Codes 1..31 and
// 127 are the PC's picture symbols (smiley, hearts, arrows, house), not control codes;
// 0, 32 and 255 are blank. The table is generated from console fonts by tools/psf2font;
// font8x8.cpp says how to make it again.
#pragma once

namespace boppler {

extern const unsigned char kFont8x8[256][8];

}  // namespace boppler
