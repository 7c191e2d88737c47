// SPDX-License-Identifier: GPL-2.0-or-later
// Filling the sprite bank at start-up: every picture is drawn pixel by pixel from its file
// in the top-left corner of the (darkened) loading screen and captured into its slot.
#include <cmath>
#include <string>

#include "maze/maze.h"

namespace boppler {

void loadSpriteBank(Game& g) {
    openLoadingScreen(g);
    // Nothing has been drawn there yet: the blank picture is a capture of empty screen.
    g.bank.store(g.pf, sprBlank, g.pf.captureImage(1, 1, 10, 10));
    loadingStep(g);
    for (const SpriteFileInfo& file : kSpriteFiles) {
        loadSpriteFile(g, std::string(file.fileName), file.width, file.height, file.slot);
        loadingStep(g);
    }
    closeLoadingScreen(g);
}

// The numbers run column by column, each column from the top. Every pixel of the
// rectangle is written, so nothing of the picture before reaches this slot.
void loadSpriteFile(Game& g, const std::string& fileName, int w, int h, Slot slot) {
    Platform& pf = g.pf;
    pf.openForInput(fileName);
    for (int x = 1; x <= w; ++x) {
        for (int y = 1; y <= h; ++y) {
            float colour = std::nearbyint(pf.readNumber());  // halves to even
            pf.setPixel(x, y, colour);
        }
    }
    pf.closeFile();
    g.bank.store(pf, slot, pf.captureImage(1, 1, w, h));
}

}  // namespace boppler
