// SPDX-License-Identifier: GPL-2.0-or-later
#include "devices/kit/screenshot.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "devices/kit/png.h"

namespace boppler {

std::string screenshotName(const std::string& folder) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = (folder.empty() ? "" : folder + "/") + "boppler-" + stamp;
    std::string name = base + ".png";
    std::error_code unknown;  // a folder that cannot be looked into: the write will say so
    for (int n = 1; std::filesystem::exists(name, unknown) && n < 1000; ++n)
        name = base + "-" + std::to_string(n) + ".png";
    return name;
}

// The first folder that takes the picture gets it; the next is tried when one cannot be
// made or written (a read-only pictures folder, a full disk).
void saveScreenshot(const ScreenBuffer& screen, const std::vector<std::string>& folders) {
    const std::vector<std::uint8_t> png = encodePng(kScreenWidth, kScreenHeight, screenRgb(screen));
    std::string failed;
    for (const std::string& folder : folders.empty() ? std::vector<std::string>{""} : folders) {
        std::error_code ignored;
        if (!folder.empty())
            std::filesystem::create_directories(folder, ignored);
        const std::string name = screenshotName(folder);
        if (writeFileBytes(name, png)) {
            const auto where = std::filesystem::absolute(name, ignored);
            std::fprintf(stderr, "boppler: screenshot saved to %s\n", where.c_str());
            return;
        }
        failed = name + ": " + std::strerror(errno);
    }
    std::fprintf(stderr, "boppler: cannot save screenshot %s\n", failed.c_str());
}

}  // namespace boppler
