// SPDX-License-Identifier: GPL-2.0-or-later
// The loading screen shown while the sprite files are read: one line of text, a progress
// bar that grows one step per picture and three free-space read-outs, all in colour 90.
// Every other palette entry is blacked out meanwhile, so that the pictures being drawn
// and captured in the top-left corner cannot be seen.
#include <cmath>
#include <string_view>

#include "maze/maze.h"

namespace boppler {

// One step as the screen opens, one for the blank picture, one per sprite file.
constexpr float loadStepTotal = static_cast<float>(kSpriteFiles.size()) + 2;
constexpr int loadingColour = 90;
constexpr int barLeft = 100, barTop = 110, barRight = 200, barBottom = 120;

static void printFreeSpace(Game& g, int row, std::string_view label, FreeSpaceKind kind,
                           bool endLine) {
    g.pf.moveCursor(row, 5);
    g.pf.printText(label, false);
    g.pf.printUsing("###,### Bytes", static_cast<double>(g.pf.freeSpace(kind)), endLine);
}

void openLoadingScreen(Game& g) {
    Platform& pf = g.pf;
    pf.setScreenMode(13);
    pf.setTextColour(loadingColour);
    pf.moveCursor(10, 7);
    pf.printText("Loading... Please Wait....", true);
    loadingStep(g);
    for (int n = 1; n <= 255; ++n) {
        if (n != loadingColour) pf.setPaletteEntry(n, 0, 0, 0);
    }
}

void loadingStep(Game& g) {
    Platform& pf = g.pf;
    pf.drawBox(barLeft, barTop, barRight, barBottom, loadingColour);
    g.loadStepCount = g.loadStepCount + 1;
    float fillWidth = std::floor(g.loadStepCount * 100 / loadStepTotal);
    pf.fillBox(barLeft, barTop, barLeft + fillWidth, barBottom, loadingColour);
    printFreeSpace(g, 20, "Free Memory     : ", FreeSpaceKind::Memory, true);
    printFreeSpace(g, 22, "Free Stack Space: ", FreeSpaceKind::Stack, true);
    // The last line does not end, so the screen never scrolls.
    printFreeSpace(g, 24, "Free Array Space: ", FreeSpaceKind::Array, false);
}

// Leaving the mode and coming back is what clears the screen and restores the palette;
// selecting the mode already on would do neither.
void closeLoadingScreen(Game& g) {
    g.pf.setScreenMode(12);
    g.pf.setScreenMode(13);
}

}  // namespace boppler
