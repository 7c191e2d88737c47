// SPDX-License-Identifier: GPL-2.0-or-later
// The maze grid: one cell code per cell, columns 1 to 32 by rows 1 to 20.
//
// Every cell outside that area answers as a wall and ignores writes, so no stage file,
// however it is laid out, can lead the player or the chaser off the maze.
#pragma once

namespace boppler {

constexpr float cellOpen = 0;
constexpr float cellWall = 1;
constexpr float cellDot = 2;
constexpr float cellHiddenWall = 3;
constexpr float cellHiddenDot = 4;

// The letter of each cell code, 0 to 4, where a stage is written out as text (the asset
// sources, test stages): open, wall, dot, hidden wall, hidden dot.
inline constexpr char kCellLetters[] = " #.hd";

constexpr int kMazeColumns = 32;
constexpr int kMazeRows = 20;
constexpr int cellSize = 10;

class MazeGrid {
public:
    static bool inside(double column, double row) {
        return column >= 1 && column <= kMazeColumns && row >= 1 && row <= kMazeRows &&
               column == static_cast<int>(column) && row == static_cast<int>(row);
    }
    float at(double column, double row) const {
        if (!inside(column, row)) return cellWall;
        return cells_[static_cast<int>(column)][static_cast<int>(row)];
    }
    void set(double column, double row, float code) {
        if (inside(column, row)) cells_[static_cast<int>(column)][static_cast<int>(row)] = code;
    }

private:
    float cells_[kMazeColumns + 1][kMazeRows + 1] = {};
};

}  // namespace boppler
