// SPDX-License-Identifier: GPL-2.0-or-later
// Test fixtures for the game: a throw-away data folder with a full set of sprite, stage and
// high score files, and games that run on the headless device against such a folder.
// Nothing here changes the working directory, so any number of games can run side by side.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/runner.h"
#include "game/game.h"
#include "platform/headless.h"
#include "platform/platform.h"

namespace boppler::fixture {

// The default pictures are solid squares, one colour per slot, so that a test can tell
// from a single pixel which picture lies there. sprBlank is colour 0.
Colour spriteColour(Slot slot);

// A stage as 20 rows of 32 characters, top row first:
//   kCellLetters: ' ' open (0), '#' wall (1), '.' dot (2), 'h' hidden wall (3), 'd' hidden dot (4).
using StageRows = std::array<std::string, kMazeRows>;

// Walls all round, the inside open, no dots.
StageRows openStage();
// Walls all round and a handful of dots well away from both start cells.
StageRows dottedStage();
// `rows` with the cell at (column, row), both from 1, changed to `code`.
StageRows withCell(StageRows rows, int column, int row, char code);

// A scratch folder, removed again by the destructor.
class ScratchDir {
public:
    explicit ScratchDir(std::string_view prefix = "boppler-test");
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A whole file as bytes, and a file made of `text` (replacing what was there).
std::string slurp(const std::filesystem::path& path);
void spit(const std::filesystem::path& path, std::string_view text);

class DataDir {
public:
    DataDir();  // a fresh folder holding a full data set; removed again by the destructor
    ~DataDir();
    DataDir(const DataDir&) = delete;
    DataDir& operator=(const DataDir&) = delete;

    const std::string& path() const { return path_; }
    void write(std::string_view name, std::string_view text) const;
    std::string read(std::string_view name) const;
    void remove(std::string_view name) const;

    void writeSprite(Slot slot, Colour colour) const;  // solid picture of the slot's size
    void writeSpriteNumbers(Slot slot, const std::vector<float>& numbers) const;
    void writeStage(int stage, const StageRows& rows) const;
    void writeStageNumbers(int stage, const std::vector<float>& numbers) const;

private:
    std::string path_;
};

// Numbers as a data file holds them: comma-separated, `perLine` to a CR LF line.
std::string numbersText(const std::vector<float>& numbers, std::size_t perLine);

// The 640 cell codes of a stage, in file order (column by column).
std::vector<float> stageNumbers(const StageRows& rows);

// Key script lines as the headless device reads them ("0.5 left").
std::vector<ScriptKey> script(std::string_view text);

// One game on its own headless device, its files in `data`.
struct TestGame {
    explicit TestGame(const DataDir& data, std::vector<ScriptKey> keys = {},
                      double startClock = 43200.0);
    HeadlessDevice device;
    Platform pf;
    Game g;
};

// The sprite bank loaded, as start-up leaves it (loading screen closed).
void loadPictures(TestGame& t);
// Pictures loaded, then `stage` set up on a cleared screen as the main loop does it.
void startStage(TestGame& t, float stage);
// The player's share of a frame as the main loop takes it: the key, the pause screen when
// the key asks for it, then the move.
void playerTurn(Game& g);

// Runs `f` and returns how the program ended, or nothing if `f` returned.
std::optional<ProgramEnd> endOf(const std::function<void()>& f);

Colour pixel(const ScreenBuffer& screen, int x, int y);
Colour pixel(const Platform& pf, int x, int y);
// True when every pixel of the rectangle (corners included) has `colour`.
bool allPixels(const ScreenBuffer& screen, int x1, int y1, int x2, int y2, Colour colour);
bool allPixels(const Platform& pf, int x1, int y1, int x2, int y2, Colour colour);
// Which digit picture fills the 6 x 6 counter place at x (the fixture's solid pictures),
// -1 for blank, -2 for anything else.
int digitAt(const Platform& pf, int x);

// True when the text cells from (row, column) on look exactly like `text` printed there
// in colour 15 on black.
bool showsText(const ScreenBuffer& screen, int row, int column, std::string_view text);
bool showsText(const Platform& pf, int row, int column, std::string_view text);

constexpr double tickSeconds = static_cast<double>(kPitPerTick) / static_cast<double>(kPitHz);

// Virtual time since program start in whole timer ticks (and what is left of one).
double ticksNow(const Platform& pf);
double toneSeconds(const ToneRecord& tone);

// Options for a whole headless run on `data`.
RunOptions runOptions(const DataDir& data, std::string_view keys, double maxSeconds);

inline const std::string keyLeft(kKeyLeft), keyRight(kKeyRight), keyUp(kKeyUp), keyDown(kKeyDown);

}  // namespace boppler::fixture
