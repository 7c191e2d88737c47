// SPDX-License-Identifier: GPL-2.0-or-later
// Drawing a freshly read stage: walls and dots in one pass over the grid, with the dots
// counted and the hidden codes settled, then the empty frame of the status bar.
#include <cmath>
#include <optional>

#include "maze/maze.h"

namespace boppler {

// The wall picture numbered 1 to 10; any other number draws no walls at all.
static std::optional<Slot> blockSlot(float blockStyle) {
    for (int n = 1; n <= 10; ++n) {
        if (blockStyle == static_cast<float>(n)) return static_cast<Slot>(sprBlock1 + n - 1);
    }
    return std::nullopt;
}

static std::optional<Slot> dotSlot(float dotStyle) {
    for (int n = 1; n <= 5; ++n) {
        if (dotStyle == static_cast<float>(n)) return static_cast<Slot>(sprDot1 + n - 1);
    }
    return std::nullopt;
}

static void placeIf(Game& g, std::optional<Slot> slot, int x, int y) {
    if (slot) g.pf.placeImage(g.bank[*slot], x, y, ImageAction::Xor);
}

void rollBlockStyle(Game& g) { g.st.blockStyle = std::floor(g.pf.randomUnit() * 10) + 1; }

void placeAtCell(Game& g, Slot slot, float column, float row) {
    g.pf.placeImage(g.bank[slot], cellSize * column - cellSize, cellSize * row - cellSize, ImageAction::Copy);
}

void drawMaze(Game& g) {
    GameState& st = g.st;
    float dotStyle = std::floor(g.pf.randomUnit() * 5) + 1;
    for (int column = 1; column <= kMazeColumns; ++column) {
        for (int row = 1; row <= kMazeRows; ++row) {
            int x = cellSize * column - cellSize;
            int y = cellSize * row - cellSize;
            float cell = g.grid.at(column, row);
            if (cell == cellWall) placeIf(g, blockSlot(st.blockStyle), x, y);
            if (cell == cellDot) {
                st.dotsLeft = st.dotsLeft + 1;
                placeIf(g, dotSlot(dotStyle), x, y);
            }
            if (cell == cellHiddenWall) g.grid.set(column, row, cellWall);
            if (cell == cellHiddenDot) {
                g.grid.set(column, row, cellDot);
                st.dotsLeft = st.dotsLeft + 1;
            }
        }
    }
    if (st.stage != 0) drawStatusBar(g);
}

// The order differs from panel to panel, and it shows: the clock icon goes under its
// frame, the dot icon is mixed over its frame (and the maze below) with Or.
void drawStatusBar(Game& g) {
    Platform& pf = g.pf;
    for (const StatusPanel& panel : kStatusPanels) {
        const Box& f = panel.frame;
        pf.fillBox(f.left, f.top, f.right, f.bottom, 0);
        if (panel.iconUnderFrame) pf.placeImage(g.bank[panel.icon], panel.iconX, panel.iconY, panel.iconAction);
        pf.drawBox(f.left, f.top, f.right, f.bottom, kPanelFrameColour);
        if (!panel.iconUnderFrame) pf.placeImage(g.bank[panel.icon], panel.iconX, panel.iconY, panel.iconAction);
    }
}

}  // namespace boppler
