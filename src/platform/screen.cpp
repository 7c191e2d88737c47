// SPDX-License-Identifier: GPL-2.0-or-later
// Screen services: the 320 x 200 framebuffer, its palette and the 40 x 25 text layer.
//
// Coordinates arrive as the game's numbers and are rounded to the nearest pixel, halves to
// even. Anything that would reach off the screen in a way the game cannot have meant
// (a picture past an edge, a cursor outside the grid) is the fatal "Illegal function call".
#include <algorithm>
#include <cstring>

#include "platform/font8x8.h"
#include "platform/platform.h"

namespace boppler {

Platform::Platform(Device& device, PlatformOptions options)
    : device_(device), options_(std::move(options)) {
    device_.attach(&screen_);
    loadDefaultPalette();
    lastReading_ = options_.startClock;
}

void Platform::loadDefaultPalette() {
    std::memcpy(screen_.palette, kDefaultPalette.rgb, sizeof screen_.palette);
}

void Platform::setScreenMode(int mode) {
    activity();
    if (mode != 0 && mode != 12 && mode != 13) fatal(kIllegalFunctionCall, "setScreenMode");
    if (mode == mode_) return;
    mode_ = mode;
    std::memset(screen_.pixels, 0, sizeof screen_.pixels);
    loadDefaultPalette();
    textColour_ = 15;
    cursorRow_ = cursorColumn_ = 1;
    touch();
}

void Platform::setPaletteEntry(int n, int red, int green, int blue) {
    activity();
    auto bad = [](int v) { return v < 0 || v > 63; };
    if (n < 0 || n > 255 || bad(red) || bad(green) || bad(blue)) fatal(kIllegalFunctionCall, "setPaletteEntry");
    screen_.palette[n][0] = static_cast<std::uint8_t>(red);
    screen_.palette[n][1] = static_cast<std::uint8_t>(green);
    screen_.palette[n][2] = static_cast<std::uint8_t>(blue);
    touch();
}

void Platform::clearScreen() {
    activity();
    std::memset(screen_.pixels, 0, sizeof screen_.pixels);
    cursorRow_ = cursorColumn_ = 1;
    touch();
}

void Platform::plot(int x, int y, int colour) {
    if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) return;
    screen_.pixels[y * kScreenWidth + x] = static_cast<std::uint8_t>(colour);
}

void Platform::setPixel(double x, double y, double colour) {
    activity();
    long long px = roundHalfEven(x), py = roundHalfEven(y);
    if (px < 0 || py < 0 || px >= kScreenWidth || py >= kScreenHeight) return;
    plot(static_cast<int>(px), static_cast<int>(py), colourOf(colour));
    touch();
}

namespace {

struct Rect {
    long long x1, y1, x2, y2;
};

Rect normalised(double x1, double y1, double x2, double y2) {
    long long ax = roundHalfEven(x1), ay = roundHalfEven(y1);
    long long bx = roundHalfEven(x2), by = roundHalfEven(y2);
    return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
}

Rect clipped(Rect r) {
    return {std::max(r.x1, 0LL), std::max(r.y1, 0LL), std::min(r.x2, kScreenWidth - 1LL),
            std::min(r.y2, kScreenHeight - 1LL)};
}

}  // namespace

void Platform::drawBox(double x1, double y1, double x2, double y2, double colour) {
    activity();
    Rect r = normalised(x1, y1, x2, y2);
    Rect c = clipped(r);
    int col = colourOf(colour);
    for (long long x = c.x1; x <= c.x2; ++x) {
        if (r.y1 == c.y1) plot(static_cast<int>(x), static_cast<int>(r.y1), col);
        if (r.y2 == c.y2) plot(static_cast<int>(x), static_cast<int>(r.y2), col);
    }
    for (long long y = c.y1; y <= c.y2; ++y) {
        if (r.x1 == c.x1) plot(static_cast<int>(r.x1), static_cast<int>(y), col);
        if (r.x2 == c.x2) plot(static_cast<int>(r.x2), static_cast<int>(y), col);
    }
    touch();
}

void Platform::fillBox(double x1, double y1, double x2, double y2, double colour) {
    activity();
    Rect c = clipped(normalised(x1, y1, x2, y2));
    int col = colourOf(colour);
    for (long long y = c.y1; y <= c.y2; ++y)
        for (long long x = c.x1; x <= c.x2; ++x) plot(static_cast<int>(x), static_cast<int>(y), col);
    touch();
}

SpriteImage Platform::captureImage(double x1, double y1, double x2, double y2) {
    activity();
    Rect r = normalised(x1, y1, x2, y2);
    if (r.x1 < 0 || r.y1 < 0 || r.x2 >= kScreenWidth || r.y2 >= kScreenHeight)
        fatal(kIllegalFunctionCall, "captureImage");
    SpriteImage image;
    image.width = static_cast<int>(r.x2 - r.x1 + 1);
    image.height = static_cast<int>(r.y2 - r.y1 + 1);
    image.pixels.reserve(static_cast<std::size_t>(image.width) * image.height);
    for (long long y = r.y1; y <= r.y2; ++y)
        for (long long x = r.x1; x <= r.x2; ++x) image.pixels.push_back(screen_.pixels[y * kScreenWidth + x]);
    return image;
}

void Platform::placeImage(const SpriteImage& image, double x, double y, ImageAction action) {
    activity();
    long long px = roundHalfEven(x), py = roundHalfEven(y);
    if (px < 0 || py < 0 || px + image.width > kScreenWidth || py + image.height > kScreenHeight ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height)
        fatal(kIllegalFunctionCall, "placeImage");
    for (int r = 0; r < image.height; ++r) {
        std::uint8_t* row = screen_.pixels + (py + r) * kScreenWidth + px;
        const Colour* src = image.pixels.data() + static_cast<std::size_t>(r) * image.width;
        for (int c = 0; c < image.width; ++c) {
            switch (action) {
            case ImageAction::Copy: row[c] = src[c]; break;
            case ImageAction::Xor: row[c] = static_cast<std::uint8_t>(row[c] ^ src[c]); break;
            case ImageAction::Or: row[c] = static_cast<std::uint8_t>(row[c] | src[c]); break;
            }
        }
    }
    touch();
}

// --- Text -------------------------------------------------------------------------------

void Platform::setTextColour(double colour) {
    activity();
    textColour_ = colourOf(colour);
}

void Platform::moveCursor(double row, double column) {
    activity();
    long long r = roundHalfEven(row), c = roundHalfEven(column);
    if (r < 1 || r > kTextRows || c < 1 || c > kTextColumns) fatal(kIllegalFunctionCall, "moveCursor");
    cursorRow_ = static_cast<int>(r);
    cursorColumn_ = static_cast<int>(c);
}

void Platform::scrollText() {
    std::memmove(screen_.pixels, screen_.pixels + 8 * kScreenWidth, (kScreenHeight - 8) * kScreenWidth);
    std::memset(screen_.pixels + (kScreenHeight - 8) * kScreenWidth, 0, 8 * kScreenWidth);
}

void Platform::newLine() {
    cursorColumn_ = 1;
    if (++cursorRow_ > kTextRows) {
        scrollText();
        cursorRow_ = kTextRows;
    }
}

void Platform::putGlyph(unsigned char ch) {
    // A line that reached the last column wraps only when another character follows.
    if (cursorColumn_ > kTextColumns) newLine();
    int x0 = 8 * (cursorColumn_ - 1), y0 = 8 * (cursorRow_ - 1);
    for (int r = 0; r < 8; ++r) {
        unsigned char bits = kFont8x8[ch][r];
        for (int c = 0; c < 8; ++c) plot(x0 + c, y0 + r, (bits & (0x80 >> c)) ? textColour_ : 0);
    }
    ++cursorColumn_;
}

void Platform::printText(std::string_view text, bool endLine) {
    activity();
    for (char ch : text) putGlyph(static_cast<unsigned char>(ch));
    if (endLine) newLine();
    touch();
}

void Platform::printUsing(std::string_view picture, double value, bool endLine) {
    printText(formatUsing(picture, value), endLine);
}

}  // namespace boppler
