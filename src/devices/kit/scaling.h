// SPDX-License-Identifier: GPL-2.0-or-later
// How the 320 x 200 picture fills a window of any size, and the drawing of any part of it
// there. Kept apart from SDL so that the arithmetic can be tested pixel for pixel.
//
// The picture is first made larger by a whole number with nearest-neighbour sampling (the
// smallest that reaches the window), then brought the rest of the way to the window with
// linear filtering. Every logical row and column thus comes out the same size to within a
// pixel, with its edges blended rather than torn; where the window is a whole multiple,
// the second step does nothing and every pixel is sharp.
#pragma once

#include <cstdint>
#include <vector>

namespace boppler {

enum class PictureShape {
    FourThree,      // as on the monitor of the day: 320 x 200 shown at 4:3
    SquarePixels,   // 320 x 200 at 8:5
    WholeMultiples  // sharp: every logical pixel the same whole number of pixels each way
};

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PixelRect&) const = default;
};

// Where an output pixel takes its colour along one axis: logical pixel `a`, blended with
// `b` by `weight` 256ths (0: `a` alone).
struct ScaleTap {
    std::uint16_t a = 0;
    std::uint16_t b = 0;
    std::uint16_t weight = 0;
};

class PictureScaler {
public:
    // The window is `width` x `height` pixels; the picture is centred in it.
    void layout(int width, int height, PictureShape shape);

    int outputWidth() const { return width_; }
    int outputHeight() const { return height_; }
    const PixelRect& picture() const { return picture_; }
    const std::vector<ScaleTap>& columnTaps() const { return columns_; }
    const std::vector<ScaleTap>& rowTaps() const { return rows_; }

    // The window pixels that show anything of the logical pixels in `logical`.
    PixelRect covering(const PixelRect& logical) const;

    // Draws the window pixels in `area` (a part of picture()) into a 32-bit image of the
    // window's size at `out`, from the 320 x 200 colour numbers and the 256 window colours
    // of the palette. The colours must have four 8-bit channels in any order.
    void draw(const std::uint8_t* pixels, const std::uint32_t colours[256], const PixelRect& area,
              std::uint8_t* out, int pitch) const;

    // Fills everything outside the picture with `colour`.
    void fillBorder(std::uint32_t colour, std::uint8_t* out, int pitch) const;

    // The borders as up to four rectangles (none when the picture fills the window).
    std::vector<PixelRect> borders() const;

private:
    int width_ = 0;
    int height_ = 0;
    PixelRect picture_;
    std::vector<ScaleTap> columns_;  // one per column of the picture
    std::vector<ScaleTap> rows_;     // one per row of the picture
    // The first and last output pixel (within the picture) that each logical column or
    // row reaches.
    std::vector<int> firstColumn_, lastColumn_, firstRow_, lastRow_;
};

// Two colours of four 8-bit channels mixed, `weight` 256ths of `b`.
inline std::uint32_t blendColours(std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
    const std::uint32_t keep = 256 - weight;
    const std::uint32_t low = (((a & 0x00ff00ffu) * keep + (b & 0x00ff00ffu) * weight) >> 8) & 0x00ff00ffu;
    const std::uint32_t high = (((a >> 8) & 0x00ff00ffu) * keep + ((b >> 8) & 0x00ff00ffu) * weight) & 0xff00ff00u;
    return low | high;
}

}  // namespace boppler
