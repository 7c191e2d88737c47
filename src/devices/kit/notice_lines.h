// SPDX-License-Identifier: GPL-2.0-or-later
// The settings' notices as the devices show them over the picture: words wrapped to the
// width there is, and no more lines than fit. Called by the window and the terminal when
// they open.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace boppler {

// How long the notices stay over the picture.
inline constexpr int kNoticeSeconds = 8;

// Each notice wrapped at spaces into lines of at most `width` characters (a longer word is
// cut), at most `most` lines in all; when more would be needed, the last line says so.
inline std::vector<std::string> noticeLines(const std::vector<std::string>& notices, std::size_t width,
                                            std::size_t most) {
    std::vector<std::string> lines;
    width = std::max<std::size_t>(width, 8);
    for (std::string_view notice : notices) {
        std::string line;
        while (!notice.empty()) {
            const std::size_t space = notice.find(' ');
            std::string_view word = notice.substr(0, space);
            notice = space == std::string_view::npos ? std::string_view() : notice.substr(space + 1);
            if (word.empty())
                continue;
            word = word.substr(0, width);
            if (!line.empty() && line.size() + 1 + word.size() > width) {
                lines.push_back(line);
                line.clear();
            }
            line.append(line.empty() ? "" : " ").append(word);
        }
        if (!line.empty())
            lines.push_back(line);
    }
    if (lines.size() > most && most > 0) {
        lines.resize(most - 1);
        lines.push_back(std::string("(more on standard error)").substr(0, width));
    }
    return lines;
}

}  // namespace boppler
