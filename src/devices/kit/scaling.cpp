// SPDX-License-Identifier: GPL-2.0-or-later
// The picture's place in the window and its two-step scaling.
#include "devices/kit/scaling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/device.h"

namespace boppler {

namespace {

// The largest rectangle of `across` x `down` proportions that fits the window, centred.
PixelRect fitted(int width, int height, int across, int down) {
    PixelRect r;
    if (static_cast<long long>(width) * down <= static_cast<long long>(height) * across) {
        r.width = width;
        r.height = static_cast<int>(std::lround(static_cast<double>(width) * down / across));
    } else {
        r.height = height;
        r.width = static_cast<int>(std::lround(static_cast<double>(height) * across / down));
    }
    r.width = std::clamp(r.width, 1, std::max(width, 1));
    r.height = std::clamp(r.height, 1, std::max(height, 1));
    r.x = (width - r.width) / 2;
    r.y = (height - r.height) / 2;
    return r;
}

// `logical` pixels shown over `shown` window pixels: nearest-neighbour up by the smallest
// whole factor that reaches `shown`, then linear to `shown`, sampled at pixel centres.
// Close to the picture's own size (a row 1.2 pixels tall) the factor is raised until every
// logical pixel keeps at least one window pixel of its own colour: sharp, not blurred.
std::vector<ScaleTap> axisTaps(int logical, int shown) {
    std::vector<ScaleTap> taps(static_cast<std::size_t>(shown));
    constexpr int kLargestFactor = 16;
    int factor = std::max(1, (shown + logical - 1) / logical);
    while (logical * factor != shown && (factor - 1) * shown < logical * factor && factor < kLargestFactor)
        ++factor;
    const int large = logical * factor;
    for (int i = 0; i < shown; ++i) {
        ScaleTap& tap = taps[static_cast<std::size_t>(i)];
        if (large == shown) {
            tap.a = tap.b = static_cast<std::uint16_t>(i / factor);
            continue;
        }
        double p = (i + 0.5) * large / shown - 0.5;
        if (p < 0)
            p = 0;
        const int i0 = static_cast<int>(std::floor(p));
        const int i1 = std::min(i0 + 1, large - 1);
        const long weight = std::lround((p - i0) * 256.0);
        const int a = i0 / factor, b = i1 / factor;
        if (a == b || weight <= 0) {
            tap.a = tap.b = static_cast<std::uint16_t>(a);
        } else if (weight >= 256) {
            tap.a = tap.b = static_cast<std::uint16_t>(b);
        } else {
            tap.a = static_cast<std::uint16_t>(a);
            tap.b = static_cast<std::uint16_t>(b);
            tap.weight = static_cast<std::uint16_t>(weight);
        }
    }
    return taps;
}

void reach(const std::vector<ScaleTap>& taps, int logical, std::vector<int>& first, std::vector<int>& last) {
    first.assign(static_cast<std::size_t>(logical), -1);
    last.assign(static_cast<std::size_t>(logical), -1);
    for (int i = 0; i < static_cast<int>(taps.size()); ++i) {
        for (int n : {taps[static_cast<std::size_t>(i)].a, taps[static_cast<std::size_t>(i)].b}) {
            auto k = static_cast<std::size_t>(n);
            if (first[k] < 0)
                first[k] = i;
            last[k] = std::max(last[k], i);
        }
    }
    // A logical pixel too thin to reach any output pixel of its own (a window smaller
    // than the picture) borrows its neighbour's, so that a change to it is still redrawn.
    for (int n = 0; n < logical; ++n) {
        auto k = static_cast<std::size_t>(n);
        if (first[k] < 0) {
            first[k] = n > 0 ? last[k - 1] : 0;
            last[k] = first[k];
        }
    }
}

}  // namespace

void PictureScaler::layout(int width, int height, PictureShape shape) {
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
    const int multiple = std::min(width_ / kScreenWidth, height_ / kScreenHeight);
    if (shape == PictureShape::WholeMultiples && multiple >= 1) {
        picture_.width = kScreenWidth * multiple;
        picture_.height = kScreenHeight * multiple;
        picture_.x = (width_ - picture_.width) / 2;
        picture_.y = (height_ - picture_.height) / 2;
    } else if (shape == PictureShape::FourThree) {
        picture_ = fitted(width_, height_, 4, 3);
    } else {
        picture_ = fitted(width_, height_, kScreenWidth, kScreenHeight);
    }
    columns_ = axisTaps(kScreenWidth, picture_.width);
    rows_ = axisTaps(kScreenHeight, picture_.height);
    reach(columns_, kScreenWidth, firstColumn_, lastColumn_);
    reach(rows_, kScreenHeight, firstRow_, lastRow_);
}

PixelRect PictureScaler::covering(const PixelRect& logical) const {
    const int x0 = std::clamp(logical.x, 0, kScreenWidth - 1);
    const int y0 = std::clamp(logical.y, 0, kScreenHeight - 1);
    const int x1 = std::clamp(logical.x + logical.width - 1, x0, kScreenWidth - 1);
    const int y1 = std::clamp(logical.y + logical.height - 1, y0, kScreenHeight - 1);
    PixelRect r;
    r.x = picture_.x + firstColumn_[static_cast<std::size_t>(x0)];
    r.y = picture_.y + firstRow_[static_cast<std::size_t>(y0)];
    r.width = lastColumn_[static_cast<std::size_t>(x1)] - firstColumn_[static_cast<std::size_t>(x0)] + 1;
    r.height = lastRow_[static_cast<std::size_t>(y1)] - firstRow_[static_cast<std::size_t>(y0)] + 1;
    return r;
}

void PictureScaler::draw(const std::uint8_t* pixels, const std::uint32_t colours[256],
                         const PixelRect& area, std::uint8_t* out, int pitch) const {
    const int left = std::max(area.x, picture_.x);
    const int right = std::min(area.x + area.width, picture_.x + picture_.width);
    const int top = std::max(area.y, picture_.y);
    const int bottom = std::min(area.y + area.height, picture_.y + picture_.height);
    if (left >= right || top >= bottom)
        return;
    const ScaleTap* columns = columns_.data() + (left - picture_.x);
    const int count = right - left;
    for (int y = top; y < bottom; ++y) {
        const ScaleTap& row = rows_[static_cast<std::size_t>(y - picture_.y)];
        const std::uint8_t* upper = pixels + row.a * kScreenWidth;
        const std::uint8_t* lower = pixels + row.b * kScreenWidth;
        auto* line = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * pitch) + left;
        for (int i = 0; i < count; ++i) {
            const ScaleTap& column = columns[i];
            std::uint32_t c = colours[upper[column.a]];
            if (column.weight)
                c = blendColours(c, colours[upper[column.b]], column.weight);
            if (row.weight) {
                std::uint32_t d = colours[lower[column.a]];
                if (column.weight)
                    d = blendColours(d, colours[lower[column.b]], column.weight);
                c = blendColours(c, d, row.weight);
            }
            line[i] = c;
        }
    }
}

std::vector<PixelRect> PictureScaler::borders() const {
    std::vector<PixelRect> parts;
    const PixelRect& p = picture_;
    if (p.y > 0)
        parts.push_back({0, 0, width_, p.y});
    if (p.y + p.height < height_)
        parts.push_back({0, p.y + p.height, width_, height_ - p.y - p.height});
    if (p.x > 0)
        parts.push_back({0, p.y, p.x, p.height});
    if (p.x + p.width < width_)
        parts.push_back({p.x + p.width, p.y, width_ - p.x - p.width, p.height});
    return parts;
}

void PictureScaler::fillBorder(std::uint32_t colour, std::uint8_t* out, int pitch) const {
    for (const PixelRect& part : borders()) {
        for (int y = part.y; y < part.y + part.height; ++y) {
            auto* line = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * pitch);
            std::fill(line + part.x, line + part.x + part.width, colour);
        }
    }
}

}  // namespace boppler
