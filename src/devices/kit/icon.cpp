// SPDX-License-Identifier: GPL-2.0-or-later
#include "devices/kit/icon.h"

#include <algorithm>
#include <utility>

#include "platform/device.h"
#include "platform/platform.h"

namespace boppler {

std::vector<std::uint8_t> iconFromPicture(std::string_view text, int width, int height, int size, std::string& error) {
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<int> colours(count, 0);  // row by row
    NumberReader reader(text);
    float v = 0;
    for (std::size_t k = 0; k < count; ++k) {
        if (!reader.next(v)) {
            error = "holds " + std::to_string(k) + " numbers, needs " + std::to_string(count);
            return {};
        }
        const std::size_t x = k / static_cast<std::size_t>(height), y = k % static_cast<std::size_t>(height);
        colours[y * static_cast<std::size_t>(width) + x] = colourOf(v);
    }
    auto at = [&](int x, int y) { return static_cast<std::size_t>(y * width + x); };

    std::vector<bool> clear(count, false);
    std::vector<std::pair<int, int>> todo;
    for (int x = 0; x < width; ++x) todo.insert(todo.end(), {{x, 0}, {x, height - 1}});
    for (int y = 0; y < height; ++y) todo.insert(todo.end(), {{0, y}, {width - 1, y}});
    while (!todo.empty()) {
        auto [x, y] = todo.back();
        todo.pop_back();
        if (x < 0 || y < 0 || x >= width || y >= height || clear[at(x, y)] || colours[at(x, y)] != 0) continue;
        clear[at(x, y)] = true;
        todo.insert(todo.end(), {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}});
    }
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (!clear[at(x, y)]) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    if (right < 0) {
        error = "the picture draws nothing";
        return {};
    }
    const int w = right - left + 1, h = bottom - top + 1;
    const int scale = size / std::max(w, h);
    if (scale < 1) {
        error = "needs at least " + std::to_string(std::max(w, h)) + " pixels";
        return {};
    }
    const int offsetX = (size - w * scale) / 2, offsetY = (size - h * scale) / 2;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4, 0);
    for (int y = 0; y < h * scale; ++y)
        for (int x = 0; x < w * scale; ++x) {
            const int sx = left + x / scale, sy = top + y / scale;
            if (clear[at(sx, sy)]) continue;
            std::uint8_t* px = &rgba[(static_cast<std::size_t>(offsetY + y) * static_cast<std::size_t>(size) +
                                      static_cast<std::size_t>(offsetX + x)) * 4];
            for (int ch = 0; ch < 3; ++ch) px[ch] = expandChannel(kDefaultPalette.rgb[colours[at(sx, sy)]][ch]);
            px[3] = 255;
        }
    return rgba;
}

}  // namespace boppler
