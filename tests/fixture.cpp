// SPDX-License-Identifier: GPL-2.0-or-later
// The data folder builder and the headless game helpers shared by the game's tests.
#include "fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace boppler::fixture {

namespace fs = std::filesystem;

Colour spriteColour(Slot slot) {
    if (slot == sprBlank) return 0;
    return static_cast<Colour>(100 + static_cast<int>(slot));
}

StageRows openStage() {
    StageRows rows;
    rows.fill("#" + std::string(kMazeColumns - 2, ' ') + "#");
    rows.front() = std::string(kMazeColumns, '#');
    rows.back() = std::string(kMazeColumns, '#');
    return rows;
}

StageRows dottedStage() {
    StageRows rows = openStage();
    for (int column : {5, 10, 16, 22, 27}) rows = withCell(rows, column, 5, '.');
    rows = withCell(rows, 16, 10, '.');
    return rows;
}

StageRows withCell(StageRows rows, int column, int row, char code) {
    rows.at(static_cast<std::size_t>(row - 1)).at(static_cast<std::size_t>(column - 1)) = code;
    return rows;
}

static const SpriteFileInfo& fileOf(Slot slot) {
    for (const SpriteFileInfo& file : kSpriteFiles) {
        if (file.slot == slot) return file;
    }
    throw std::logic_error("slot without a sprite file");
}

ScratchDir::ScratchDir(std::string_view prefix) {
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void spit(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

DataDir::DataDir() {
    std::string pattern = (fs::temp_directory_path() / "boppler-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temp folder");
    path_ = pattern;
    for (const SpriteFileInfo& file : kSpriteFiles) writeSprite(file.slot, spriteColour(file.slot));
    writeStage(0, dottedStage());
    for (int stage = 1; stage <= 8; ++stage) writeStage(stage, dottedStage());
    write("hiscore.bpl", "0\r\n");
}

DataDir::~DataDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void DataDir::write(std::string_view name, std::string_view text) const {
    std::ofstream out(fs::path(path_) / name, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + std::string(name));
}

std::string DataDir::read(std::string_view name) const {
    std::ifstream in(fs::path(path_) / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void DataDir::remove(std::string_view name) const { fs::remove(fs::path(path_) / name); }

void DataDir::writeSprite(Slot slot, Colour colour) const {
    const SpriteFileInfo& file = fileOf(slot);
    auto count = static_cast<std::size_t>(file.width * file.height);
    writeSpriteNumbers(slot, std::vector<float>(count, colour));
}

void DataDir::writeSpriteNumbers(Slot slot, const std::vector<float>& numbers) const {
    const SpriteFileInfo& file = fileOf(slot);
    write(file.fileName, numbersText(numbers, static_cast<std::size_t>(file.height)));
}

void DataDir::writeStage(int stage, const StageRows& rows) const {
    writeStageNumbers(stage, stageNumbers(rows));
}

void DataDir::writeStageNumbers(int stage, const std::vector<float>& numbers) const {
    write(stageFileName(stage), numbersText(numbers, kMazeRows));
}

std::string numbersText(const std::vector<float>& numbers, std::size_t perLine) {
    std::ostringstream out;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        out << numbers[i];
        bool lineEnd = (i + 1) % perLine == 0 || i + 1 == numbers.size();
        out << (lineEnd ? "\r\n" : ",");
    }
    return out.str();
}

static float codeOf(char c) {
    const std::string_view letters(kCellLetters);
    std::size_t code = letters.find(c);
    if (code == std::string_view::npos)
        throw std::invalid_argument(std::string("unknown stage character ") + c);
    return static_cast<float>(code);
}

std::vector<float> stageNumbers(const StageRows& rows) {
    std::vector<float> numbers;
    for (int column = 0; column < kMazeColumns; ++column) {
        for (const std::string& row : rows) {
            if (row.size() != kMazeColumns) throw std::invalid_argument("stage row not 32 wide");
            numbers.push_back(codeOf(row[static_cast<std::size_t>(column)]));
        }
    }
    return numbers;
}

std::vector<ScriptKey> script(std::string_view text) {
    std::vector<ScriptKey> keys;
    std::string error;
    if (!parseKeyScript(text, keys, error)) throw std::invalid_argument(error);
    return keys;
}

static PlatformOptions optionsFor(const DataDir& data, double startClock) {
    PlatformOptions options;
    options.directory = data.path();
    options.startClock = startClock;
    options.maxSeconds = 3600.0;  // a game that never ends still ends the test
    options.keepTones = true;
    return options;
}

TestGame::TestGame(const DataDir& data, std::vector<ScriptKey> keys, double startClock)
    : device(std::move(keys)), pf(device, optionsFor(data, startClock)), g(pf) {}

void loadPictures(TestGame& t) { loadSpriteBank(t.g); }

void startStage(TestGame& t, float stage) {
    loadPictures(t);
    t.g.st.frameDelay = defaultFrameDelay;
    t.g.st.stage = stage;
    setUpStage(t.g);
}

void playerTurn(Game& g) {
    if (playerCommand(g) == PlayerCommand::Pause) pauseGame(g);
    playerStep(g);
}

std::optional<ProgramEnd> endOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ProgramEnd& end) {
        return end;
    }
    return std::nullopt;
}

Colour pixel(const ScreenBuffer& screen, int x, int y) { return screen.pixels[y * kScreenWidth + x]; }

Colour pixel(const Platform& pf, int x, int y) { return pixel(pf.screen(), x, y); }

bool allPixels(const ScreenBuffer& screen, int x1, int y1, int x2, int y2, Colour colour) {
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x) {
            if (pixel(screen, x, y) != colour) return false;
        }
    }
    return true;
}

bool allPixels(const Platform& pf, int x1, int y1, int x2, int y2, Colour colour) {
    return allPixels(pf.screen(), x1, y1, x2, y2, colour);
}

bool showsText(const ScreenBuffer& screen, int row, int column, std::string_view text) {
    HeadlessDevice device;
    Platform reference(device, PlatformOptions{});
    reference.setScreenMode(13);
    reference.moveCursor(row, column);
    reference.printText(text, false);
    int left = 8 * (column - 1), top = 8 * (row - 1);
    int right = left + 8 * static_cast<int>(text.size()) - 1;
    for (int y = top; y < top + 8; ++y) {
        for (int x = left; x <= right; ++x) {
            if (pixel(screen, x, y) != pixel(reference, x, y)) return false;
        }
    }
    return true;
}

bool showsText(const Platform& pf, int row, int column, std::string_view text) {
    return showsText(pf.screen(), row, column, text);
}

double ticksNow(const Platform& pf) {
    return static_cast<double>(pf.now()) / static_cast<double>(kPitPerTick);
}

double toneSeconds(const ToneRecord& tone) {
    return static_cast<double>(tone.duration) / static_cast<double>(kPitHz);
}

RunOptions runOptions(const DataDir& data, std::string_view keys, double maxSeconds) {
    RunOptions options;
    options.dataDir = data.path();
    options.maxSeconds = maxSeconds;
    options.keys = script(keys);
    options.keepTones = true;
    return options;
}

int digitAt(const Platform& pf, int x) {
    Colour c = pixel(pf, x + 2, 3);
    if (c == 0) return -1;
    for (int d = 0; d <= 9; ++d)
        if (c == spriteColour(digitSlot(d))) return d;
    return -2;
}

}  // namespace boppler::fixture
