// SPDX-License-Identifier: GPL-2.0-or-later
// The data checker. Numbers are read by the game's own NumberReader, so a file the checker
// passes is read by the game exactly as the checker saw it; the faults it names are worded
// for whoever edits the files, with what the game would do about each.
#include "maze/datacheck.h"

#include <cerrno>
#include <cmath>
#include <deque>
#include <optional>
#include <sstream>

#include "maze/state.h"
#include "maze/grid.h"
#include "maze/sprites.h"
#include "platform/platform.h"

namespace boppler {
namespace {

constexpr std::string_view kHiScoreFile = "hiscore.bpl";
constexpr std::size_t kStageNumbers = kMazeColumns * kMazeRows;

// Cells the title maze keeps clear for the two notice lines (text rows 22 and 23, pixel
// rows 168 to 183, text columns 3 to 38): maze rows 17 to 19, columns 2 to 31.
constexpr int kNoticeFirstRow = 17, kNoticeLastRow = 19;
constexpr int kNoticeFirstColumn = 2, kNoticeLastColumn = 31;

// Cell codes by column (1..32) and row (1..20), as the stage file holds them; index 0 unused.
struct Stage {
    float cells[kMazeColumns + 1][kMazeRows + 1] = {};
};

bool isColour(float v) { return v >= 0 && v <= 255 && v == std::floor(v); }
bool isCellCode(float v) { return v >= 0 && v <= 4 && v == std::floor(v); }
bool isWallCode(float code) { return code == cellWall || code == cellHiddenWall; }
bool isDotCode(float code) { return code == cellDot || code == cellHiddenDot; }
bool isDrawnCode(float code) { return code == cellWall || code == cellDot; }

std::string numberString(float v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

std::string cellName(int column, int row) {
    return "column " + std::to_string(column) + ", row " + std::to_string(row);
}

class Checker {
public:
    explicit Checker(const DataFolder& folder) : folder_(folder) {}

    void fault(std::string_view file, std::string problem) {
        report.faults.push_back({std::string(file), std::move(problem)});
    }
    void warning(std::string_view file, std::string problem) {
        report.warnings.push_back({std::string(file), std::move(problem)});
    }

    // The first `count` numbers of a data file; nothing when it is missing, unreadable or short.
    std::optional<std::vector<float>> numbers(std::string_view file, std::size_t count, const std::string& what) {
        if (auto why = folder_.unreadable.find(file); why != folder_.unreadable.end()) {
            fault(file, "cannot be read: " + why->second + " (the game stops there)");
            return std::nullopt;
        }
        auto text = folder_.files.find(file);
        if (text == folder_.files.end()) {
            fault(file, "missing (the game stops with \"File not found\")");
            return std::nullopt;
        }
        checkCharacters(file, text->second);
        NumberReader reader(text->second);
        std::vector<float> numbers;
        float v = 0;
        while (numbers.size() < count && reader.next(v)) numbers.push_back(v);
        if (numbers.size() < count) {
            fault(file, "holds " + std::to_string(numbers.size()) + " numbers, " + what + " needs " +
                            std::to_string(count) + " (the game stops with \"Input past end of file\")");
            return std::nullopt;
        }
        return numbers;
    }

    DataReport report;

private:
    // The reader takes what it can of a field and reads the rest as nothing, so a typing
    // slip ("O" for "0", "1.5.") goes unseen in play; only the first one is named.
    void checkCharacters(std::string_view file, std::string_view text) {
        std::size_t at = text.find_first_not_of("0123456789+-.eEdD, \t\r\n");
        if (at == std::string_view::npos) return;
        unsigned char c = static_cast<unsigned char>(text[at]);
        // Built by appending: gcc 12's Release optimiser warns falsely (-Wrestrict) about
        // "literal" + std::string.
        std::string problem = "character ";
        problem.append(std::to_string(at + 1)).append(" is ");
        if (c >= 0x20 && c < 0x7F) problem.append("'").append(1, static_cast<char>(c)).append("'");
        else problem.append("byte ").append(std::to_string(c));
        fault(file, problem.append(", no part of a number (the game reads its field as 0, or as the number before it)"));
    }


    const DataFolder& folder_;
};

// At most three faults are named one by one; the rest are counted, so that a file of
// rubbish gives a short report.
void checkSprite(Checker& ck, const SpriteFileInfo& info) {
    ++ck.report.pictures;
    std::size_t count = static_cast<std::size_t>(info.width * info.height);
    std::string what = "a " + std::to_string(info.width) + " x " + std::to_string(info.height) + " picture";
    std::optional<std::vector<float>> numbers = ck.numbers(info.fileName, count, what);
    if (!numbers) return;
    int bad = 0;
    for (std::size_t k = 0; k < count; ++k) {
        float v = (*numbers)[k];
        if (isColour(v)) continue;
        if (++bad <= 3) {
            int x = static_cast<int>(k) / info.height, y = static_cast<int>(k) % info.height;
            ck.fault(info.fileName, "number " + std::to_string(k + 1) + " (picture column " + std::to_string(x + 1) +
                                        ", row " + std::to_string(y + 1) + ") is " + numberString(v) +
                                        ", not a colour 0-255");
        }
    }
    if (bad > 3) ck.fault(info.fileName, std::to_string(bad - 3) + " more numbers are not colours");
}

Stage stageFromNumbers(const std::vector<float>& numbers) {
    Stage s;
    for (std::size_t k = 0; k < numbers.size(); ++k) s.cells[1 + k / kMazeRows][1 + k % kMazeRows] = numbers[k];
    return s;
}

// Cells reachable from the player's start through cells that are not walls.
std::vector<std::vector<bool>> reachable(const Stage& s) {
    std::vector<std::vector<bool>> seen(kMazeColumns + 2, std::vector<bool>(kMazeRows + 2, false));
    std::deque<std::pair<int, int>> queue;
    auto visit = [&](int c, int r) {
        if (c < 1 || c > kMazeColumns || r < 1 || r > kMazeRows || seen[c][r] || isWallCode(s.cells[c][r])) return;
        seen[c][r] = true;
        queue.emplace_back(c, r);
    };
    visit(static_cast<int>(playerStartX), static_cast<int>(playerStartY));
    while (!queue.empty()) {
        auto [c, r] = queue.front();
        queue.pop_front();
        visit(c - 1, r);
        visit(c + 1, r);
        visit(c, r - 1);
        visit(c, r + 1);
    }
    return seen;
}

void checkCodes(Checker& ck, const std::string& file, const Stage& s) {
    for (int c = 1; c <= kMazeColumns; ++c)
        for (int r = 1; r <= kMazeRows; ++r)
            if (!isCellCode(s.cells[c][r]))
                ck.fault(file, cellName(c, r) + " holds " + numberString(s.cells[c][r]) + ", not a cell code 0-4");
}

void checkOuterWall(Checker& ck, const std::string& file, const Stage& s) {
    for (int c = 1; c <= kMazeColumns; ++c)
        for (int r = 1; r <= kMazeRows; ++r) {
            bool edge = c == 1 || c == kMazeColumns || r == 1 || r == kMazeRows;
            if (edge && !isWallCode(s.cells[c][r])) ck.fault(file, "gap in the outer wall at " + cellName(c, r));
        }
}

void checkStarts(Checker& ck, const std::string& file, const Stage& s) {
    if (isWallCode(s.cells[static_cast<int>(playerStartX)][static_cast<int>(playerStartY)]))
        ck.fault(file, "the player's start (column 2, row 19) is a wall");
    if (isWallCode(s.cells[static_cast<int>(chaserStartX)][static_cast<int>(chaserStartY)]))
        ck.fault(file, "the chaser's start (column 31, row 19) is a wall");
}

int checkDots(Checker& ck, const std::string& file, const Stage& s) {
    std::vector<std::vector<bool>> seen = reachable(s);
    int dots = 0;
    for (int c = 1; c <= kMazeColumns; ++c)
        for (int r = 1; r <= kMazeRows; ++r) {
            if (!isDotCode(s.cells[c][r])) continue;
            ++dots;
            if (!seen[c][r])
                ck.fault(file, std::string(s.cells[c][r] == cellHiddenDot ? "hidden dot" : "dot") + " at " +
                                   cellName(c, r) + " cannot be reached from the player's start");
        }
    return dots;
}

// The title maze is decoration: after a restart one pass of play runs on it with both
// creatures on their start cells, and its notice lines are printed over its bottom rows.
void checkTitleMaze(Checker& ck, const std::string& file, const Stage& s) {
    if (isDotCode(s.cells[static_cast<int>(playerStartX)][static_cast<int>(playerStartY)]))
        ck.fault(file, "title maze holds a dot in the player's start cell (column 2, row 19)");
    if (isDotCode(s.cells[static_cast<int>(chaserStartX)][static_cast<int>(chaserStartY)]))
        ck.fault(file, "title maze holds a dot in the chaser's start cell (column 31, row 19)");
    for (int r = kNoticeFirstRow; r <= kNoticeLastRow; ++r)
        for (int c = kNoticeFirstColumn; c <= kNoticeLastColumn; ++c)
            if (isDrawnCode(s.cells[c][r]))
                ck.fault(file, std::string(s.cells[c][r] == cellWall ? "wall" : "dot") + " at " + cellName(c, r) +
                                   " lies under the title's notice text (text rows 22-23)");
}

// A stage of play, as its maker meant it: something to eat, a chaser that chases, and
// every dot the player's. A dot under the player's start is eaten at once, for points,
// which is how the shipped stages begin; one under the chaser's start is gone for none.
void checkPlayStage(Checker& ck, const std::string& file, const Stage& s, int dots) {
    if (dots == 0) ck.warning(file, "holds no dot (the stage is cleared at its first frame)");
    const int cx = static_cast<int>(chaserStartX), cy = static_cast<int>(chaserStartY);
    if (isDotCode(s.cells[cx][cy]))
        ck.warning(file, "a dot in the chaser's start cell (column 31, row 19) is eaten by the chaser as the stage "
                         "starts, for no points");
    if (isWallCode(s.cells[cx][cy])) return;  // a fault already
    // The chaser steps only towards the player, and only into a cell that is not a wall:
    // it moves at some time if, for a side of its start cell that is open, the player can
    // stand somewhere on that side of it.
    std::vector<std::vector<bool>> seen = reachable(s);
    bool left = false, right = false, up = false, down = false;
    for (int c = 1; c <= kMazeColumns; ++c)
        for (int r = 1; r <= kMazeRows; ++r) {
            if (!seen[c][r]) continue;
            left = left || c < cx;
            right = right || c > cx;
            up = up || r < cy;
            down = down || r > cy;
        }
    bool moves = (left && !isWallCode(s.cells[cx - 1][cy])) || (right && !isWallCode(s.cells[cx + 1][cy])) ||
                 (up && !isWallCode(s.cells[cx][cy - 1])) || (down && !isWallCode(s.cells[cx][cy + 1]));
    if (!moves) ck.warning(file, "the chaser can never move: every cell beside its start (column 31, row 19) that "
                                 "it could step to towards the player is a wall");
}

void checkStage(Checker& ck, const std::string& file, bool title) {
    ++ck.report.stages;
    std::optional<std::vector<float>> numbers = ck.numbers(file, kStageNumbers, "a stage");
    if (!numbers) return;
    Stage s = stageFromNumbers(*numbers);
    checkCodes(ck, file, s);
    checkOuterWall(ck, file, s);
    checkStarts(ck, file, s);
    int dots = checkDots(ck, file, s);
    ck.report.dots += dots;
    if (title) checkTitleMaze(ck, file, s);
    else checkPlayStage(ck, file, s, dots);
}

void checkStage(Checker& ck, int stage) { checkStage(ck, stageFileName(stage), stage == 0); }

// The whole file; false with `why` empty when there is no such file, or naming the error.
// A plain file only, so that a pipe or a device under a data file's name cannot hang the check.
bool readWhole(const std::string& path, std::string& text, std::string& why) {
    int error = 0;
    const PlainFileRead read = readFileBounded(path, {}, text, error);
    if (read == PlainFileRead::Whole) return true;
    if (read != PlainFileRead::Missing && error != ENOTDIR) why = plainFileTrouble(read, error, SIZE_MAX);
    return false;
}

}  // namespace

std::string stageFileName(int stage) { return "level" + std::to_string(stage) + ".bpl"; }

std::vector<std::string> dataFileNames() {
    std::vector<std::string> names;
    for (const SpriteFileInfo& info : kSpriteFiles) names.emplace_back(info.fileName);
    names.emplace_back(kHiScoreFile);
    for (int stage = 0; stage < kStageFileCount; ++stage) names.push_back(stageFileName(stage));
    return names;
}

DataReport checkDataFile(const DataFolder& folder, std::string_view name) {
    Checker ck(folder);
    for (const SpriteFileInfo& info : kSpriteFiles)
        if (info.fileName == name) checkSprite(ck, info);
    for (int stage = 0; stage < kStageFileCount; ++stage)
        if (stageFileName(stage) == name) checkStage(ck, stage);
    if (name == kHiScoreFile) ck.numbers(kHiScoreFile, 1, "the high score");
    return ck.report;
}

DataReport checkDataFolder(const DataFolder& folder) {
    Checker ck(folder);
    for (const SpriteFileInfo& info : kSpriteFiles) checkSprite(ck, info);
    for (int stage = 0; stage < kStageFileCount; ++stage) checkStage(ck, stage);
    ck.numbers(kHiScoreFile, 1, "the high score");
    return ck.report;
}

DataReport checkStageText(std::string_view name, std::string_view contents) {
    DataFolder folder;
    folder.files[std::string(name)] = std::string(contents);
    Checker ck(folder);
    checkStage(ck, std::string(name), name == stageFileName(0));
    return ck.report;
}

DataFolder readDataFolder(const std::string& path) {
    DataFolder folder;
    for (const std::string& name : dataFileNames()) {
        std::string text, why;
        if (readWhole(path + "/" + name, text, why))
            folder.files[name] = std::move(text);
        else if (!why.empty())
            folder.unreadable[name] = why;
    }
    return folder;
}

}  // namespace boppler
