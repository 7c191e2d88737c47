// SPDX-License-Identifier: GPL-2.0-or-later
// The lines the window paints over its picture, never into the game's screen: the volume
// and sound lines, the settings' notices, the away line, another game's save waited on,
// and the replay viewer's status line along the bottom.
#include <algorithm>
#include <cstddef>

#include "devices/sdl/window_device.h"
#include "platform/font8x8.h"

namespace boppler {

namespace {

using Clock = SdlDevice::Clock;

// The overlay's lines are 10 pixels apart.
constexpr int kOverlayLinePitch = 10;

// The lit pixels of `text` in the PC font, at (left, top) of a 320-wide picture.
std::vector<SDL_Rect> textPixels(const std::string& text, int left, int top) {
    std::vector<SDL_Rect> lit;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char* glyph = kFont8x8[static_cast<unsigned char>(text[i])];
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                if (glyph[y] & (0x80 >> x))
                    lit.push_back(SDL_Rect{left + static_cast<int>(i) * 8 + x, top + y, 1, 1});
    }
    return lit;
}

// Window pixels `r` of `output` in one colour.
void fill(const DrawTarget& output, const PixelRect& r, std::uint32_t colour) {
    for (int y = r.y; y < r.y + r.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(output.pixels + static_cast<std::ptrdiff_t>(y) * output.pitch);
        std::fill(row + r.x, row + r.x + r.width, colour);
    }
}

}  // namespace

// Called by open for the settings' notices, by the window's actions and while another
// game's save is waited on: `lines` over the picture for `shown`.
void SdlDevice::showOverlay(std::vector<std::string> lines, std::chrono::milliseconds shown) {
    overlay_ = std::move(lines);
    overlayUntil_ = Clock::now() + shown;
    mustPresent_ = true;
}

bool SdlDevice::overlayExpired() const {
    return !overlay_.empty() && Clock::now() >= overlayUntil_;
}

// The overlay's box, in the picture's logical pixels (320 x 200): the away line in the
// middle, anything else from the top-left corner.
PixelRect SdlDevice::overlayArea(std::vector<std::string>& lines) const {
    lines.clear();
    if (pacer_.away())
        lines = {"AWAY - CLICK HERE TO GO ON"};
    else if (!overlay_.empty() && !overlayExpired())
        lines = overlay_;
    if (lines.empty())
        return {};
    constexpr int kMargin = 3;
    std::size_t longest = 0;
    for (const std::string& line : lines)
        longest = std::max(longest, line.size());
    const int width = 8 * static_cast<int>(longest) + 2 * kMargin;
    const int height = kOverlayLinePitch * static_cast<int>(lines.size()) - (kOverlayLinePitch - 8) + 2 * kMargin;
    const int left = pacer_.away() ? (kScreenWidth - width) / 2 : 8 - kMargin;
    const int top = pacer_.away() ? 96 - kMargin : 8 - kMargin;
    return {left, top, width, height};
}

// Called by present once the game's screen is drawn. The overlay lines are painted over the window's picture after the game's screen was
// drawn there, never into the game's screen; where one was, the screen is drawn again once
// it is gone. The replay viewer's line goes along the bottom, the others along the top
// (and the away line in the middle).
void SdlDevice::drawOverlay(std::vector<SDL_Rect>& areas) {
    if (overlayExpired())
        overlay_.clear();
    uncover(overlayShown_, areas);
    uncover(statusShown_, areas);
    std::vector<std::string> lines;
    const PixelRect box = overlayArea(lines);
    if (box.width > 0) {
        paintLines(lines, box, 3, areas);
        overlayShown_ = box;
    }
    // Over the maze's bottom wall, ten pixels high, clear of the creatures' cells.
    if (!status_.empty()) {
        const PixelRect line{7, kScreenHeight - 10, 8 * static_cast<int>(status_.size()) + 2, 10};
        paintLines({status_}, line, 1, areas);
        statusShown_ = line;
    }
    statusChanged_ = false;
}

// The game's screen again where an overlay line was.
void SdlDevice::uncover(PixelRect& shown, std::vector<SDL_Rect>& areas) {
    if (shown.width <= 0)
        return;
    const PixelRect under = scaler_.covering(shown);
    drawArea(under);
    areas.push_back(SDL_Rect{under.x, under.y, under.width, under.height});
    shown = {};
}

// Lines of yellow text on black in the PC font, `box` in logical pixels with `margin`
// round the text.
void SdlDevice::paintLines(const std::vector<std::string>& lines, const PixelRect& box, int margin,
                           std::vector<SDL_Rect>& areas) {
    SDL_PixelFormat* own = nullptr;
    const SDL_PixelFormat* format = outputFormat(own);
    const std::uint32_t black = SDL_MapRGB(format, 0, 0, 0);
    const std::uint32_t yellow = SDL_MapRGB(format, 255, 255, 85);
    if (own)
        SDL_FreeFormat(own);
    const DrawTarget output = beginDrawing();
    fill(output, scaler_.covering(box), black);
    for (std::size_t n = 0; n < lines.size(); ++n)
        for (const SDL_Rect& lit : textPixels(lines[n], box.x + margin, box.y + margin + kOverlayLinePitch * static_cast<int>(n)))
            fill(output, scaler_.covering(PixelRect{lit.x, lit.y, 1, 1}), yellow);
    endDrawing(output);
    const PixelRect shown = scaler_.covering(box);
    areas.push_back(SDL_Rect{shown.x, shown.y, shown.width, shown.height});
}

// Called by the replay viewer whenever its line changes; drawn at the next present.
void SdlDevice::showStatus(std::string_view line) {
    if (line == status_)
        return;
    status_ = std::string(line);
    statusChanged_ = true;
}

}  // namespace boppler
