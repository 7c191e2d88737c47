// SPDX-License-Identifier: GPL-2.0-or-later
// A sprite file of arbitrary bytes, loaded into its slot as start-up does and placed on the
// screen. The first input byte picks which of the 36 files it is (and so the picture's
// size); the rest is the file. A file too short ends in the fatal report; any other file
// gives a picture whose every pixel is the colour its number rounds to, low byte only.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"

using namespace boppler;

namespace {

void checkPicture(const SpriteImage& picture, const SpriteFileInfo& info, std::string_view file) {
    if (picture.width != info.width || picture.height != info.height) fuzz::broken("the picture has the wrong size");
    NumberReader reader(file);
    float v = 0;
    for (int x = 0; x < info.width; ++x)
        for (int y = 0; y < info.height; ++y) {
            if (!reader.next(v)) fuzz::broken("a picture loaded from a short file");
            Colour want = colourOf(std::nearbyint(v));
            if (picture.pixels[static_cast<std::size_t>(y * info.width + x)] != want)
                fuzz::broken("a pixel is not the colour of its number");
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const SpriteFileInfo& info = kSpriteFiles[data[0] % kSpriteFiles.size()];
    std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
    fuzz::scratch().write(info.fileName, file);
    fuzz::FuzzGame t(5);
    Game& g = t.g;
    t.pf.setScreenMode(13);
    bool loaded = fuzz::runs([&] {
        loadSpriteFile(g, std::string(info.fileName), info.width, info.height, info.slot);
        checkPicture(g.bank[info.slot], info, file);
        // Placed at the far corner and mixed in, as the maze and counters use pictures.
        g.pf.placeImage(g.bank[info.slot], kScreenWidth - info.width, kScreenHeight - info.height, ImageAction::Copy);
        g.pf.placeImage(g.bank[info.slot], 0, 0, ImageAction::Xor);
        g.pf.placeImage(g.bank[info.slot], 0, 0, ImageAction::Or);
    });
    // Restore the plain file so that the next input's other pictures stay plain.
    if (!loaded) {
        NumberReader reader(file);
        float v = 0;
        int count = 0;
        while (count < info.width * info.height && reader.next(v)) ++count;
        if (count == info.width * info.height) fuzz::broken("a full picture file ended the program");
    }
    fuzz::scratch().write(info.fileName, fuzz::plainNumbers(static_cast<int>(info.slot) + 100, info.width * info.height, info.height));
    return 0;
}
