// SPDX-License-Identifier: GPL-2.0-or-later
// bopasset: the game's data files and their human-editable sources.
//
// The pictures and mazes are edited as text in assets/ (assets/README.md describes both
// forms) and shipped as the number files the game reads in data/. This program builds the
// one from the other and back, previews pictures as PNG, checks a data folder before it
// ships, and renders the screenshots of the documentation.
//
//   bopasset build ASSETS_DIR DATA_DIR          sources -> data files (and hiscore.bpl = 0)
//   bopasset extract DATA_DIR ASSETS_DIR        data files -> sources, for modders
//   bopasset png FILE.bpl OUT.png [--scale N] [--size WxH]
//   bopasset icon FILE.bpl SIZE OUT.png         a square desktop icon of one picture
//   bopasset check DATA_DIR                     the data checker
//   bopasset stage SOURCE.txt OUT.bpl           one stage's source -> its data file
//   bopasset pack DIR                           check a stage pack's folder, write DIR.zip
//   bopasset contact-sheet DATA_DIR OUT.png     every picture on one sheet
//   bopasset stage-shot DATA_DIR STAGE OUT.png  a stage as the game draws it, scaled 3x
//   bopasset title-shot DATA_DIR WALL OUT.png [DOT]   the title with wall style 1-10
//   bopasset measure DATA_DIR                   brightness and saturation of the pictures
//   bopasset solve DATA_DIR STAGE [--out FILE] [--beam N] [--seconds S]
//                                               a par run: proof that the stage can be cleared
//
// Data files are written the way the game reads them: numbers column by column, separated
// by commas, one picture column or maze column to a line, every line ended by CR LF. The
// game's number reader does not end a field at a lone LF, so an LF-only file would run
// each line's last number into the next line's first.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/runner.h"
#include "game/game.h"
#include "maze/datacheck.h"
#include "maze/grid.h"
#include "packs/pack.h"
#include "maze/sprites.h"
#include "platform/font8x8.h"
#include "platform/headless.h"
#include "devices/kit/icon.h"
#include "platform/platform.h"
#include "devices/kit/png.h"
#include "packs/zip.h"

namespace fs = std::filesystem;
using namespace boppler;

namespace {

// A failure that ends the command: the message names the file and the problem.
struct ToolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr int kStageCount = kStageFileCount;
constexpr int kStageNumbers = kMazeColumns * kMazeRows;
constexpr const char* kHiScoreFile = "hiscore.bpl";

// --- Files ------------------------------------------------------------------------------

std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string mustRead(const fs::path& path) {
    std::optional<std::string> text = readFile(path);
    if (!text) throw ToolError(path.string() + ": cannot be read");
    return *text;
}

void writeFile(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) throw ToolError(path.string() + ": cannot be written");
}

void makeFolder(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) throw ToolError(path.string() + ": cannot create the folder (" + ec.message() + ")");
}

void writePng(const fs::path& path, int width, int height, const std::vector<std::uint8_t>& rgb) {
    if (!writeFileBytes(path.string(), encodePng(width, height, rgb)))
        throw ToolError(path.string() + ": cannot be written");
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

std::string spriteBaseName(const SpriteFileInfo& info) {
    return std::string(info.fileName.substr(0, info.fileName.size() - 4));  // without ".bpl"
}

std::string stageSourceName(int stage) { return "level" + std::to_string(stage) + ".txt"; }

// --- Numbers as the game reads and writes them ------------------------------------------

// Whole numbers, comma-separated, `perLine` to a CR LF line.
std::string numberLines(const std::vector<int>& numbers, std::size_t perLine) {
    std::string out;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        out += std::to_string(numbers[i]);
        out += (i + 1) % perLine == 0 || i + 1 == numbers.size() ? "\r\n" : ",";
    }
    return out;
}

// The first `count` numbers of a text as the game's reader sees them; fewer when the text
// runs out first.
std::vector<float> readNumbers(std::string_view text, std::size_t count) {
    NumberReader reader(text);
    std::vector<float> numbers;
    float v = 0;
    while (numbers.size() < count && reader.next(v)) numbers.push_back(v);
    return numbers;
}

std::string numberString(float v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

// --- Pictures ---------------------------------------------------------------------------

// Colour numbers row by row from the top, as the sources draw them.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<int> colours;

    int at(int x, int y) const { return colours[static_cast<std::size_t>(y * width + x)]; }
};

// Numbers in file order: column by column, each from the top.
std::vector<int> pictureNumbers(const Picture& p) {
    std::vector<int> numbers;
    for (int x = 0; x < p.width; ++x)
        for (int y = 0; y < p.height; ++y) numbers.push_back(p.at(x, y));
    return numbers;
}

Picture pictureFromNumbers(const std::vector<float>& numbers, int width, int height) {
    Picture p{width, height, std::vector<int>(static_cast<std::size_t>(width * height), 0)};
    for (std::size_t k = 0; k < numbers.size(); ++k) {
        std::size_t x = k / static_cast<std::size_t>(height), y = k % static_cast<std::size_t>(height);
        p.colours[y * static_cast<std::size_t>(width) + x] = colourOf(numbers[k]);
    }
    return p;
}

bool isCommentOrBlank(const std::string& line) {
    return line.find_first_not_of(" \t") == std::string::npos || line[0] == ';';
}

std::string trimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

void readLegend(const std::string& line, const std::string& where, std::map<char, int>& legend) {
    std::istringstream words(line.substr(7));
    std::string key, number;
    while (words >> key) {
        if (!(words >> number)) throw ToolError(where + ": legend '" + key + "' has no colour");
        if (key.size() != 1 || key == ";")
            throw ToolError(where + ": legend key '" + key + "' must be one character other than ';'");
        char* end = nullptr;
        long colour = std::strtol(number.c_str(), &end, 10);
        if (*end != '\0' || colour < 0 || colour > 255)
            throw ToolError(where + ": legend colour '" + number + "' for '" + key + "' is not 0-255");
        if (legend.count(key[0])) throw ToolError(where + ": legend key '" + key + "' is given twice");
        legend[key[0]] = static_cast<int>(colour);
    }
}

// A picture source: comment lines (';'), legend lines ("legend: . 0  # 116") and the grid,
// `height` lines of `width` characters, top row first.
Picture parsePictureSource(std::string_view text, const std::string& file, int width, int height) {
    std::map<char, int> legend;
    std::vector<std::pair<int, std::string>> rows;  // line number, row text
    std::vector<std::string> lines = splitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string where = file + " line " + std::to_string(i + 1);
        if (isCommentOrBlank(lines[i])) continue;
        if (lines[i].rfind("legend:", 0) == 0) {
            readLegend(lines[i], where, legend);
            continue;
        }
        rows.emplace_back(static_cast<int>(i + 1), trimRight(lines[i]));
    }
    if (static_cast<int>(rows.size()) != height)
        throw ToolError(file + ": " + std::to_string(rows.size()) + " picture rows, the picture is " +
                        std::to_string(height) + " high");
    Picture p{width, height, {}};
    for (const auto& [lineNo, row] : rows) {
        std::string where = file + " line " + std::to_string(lineNo);
        if (static_cast<int>(row.size()) != width)
            throw ToolError(where + ": " + std::to_string(row.size()) + " characters, the picture is " +
                            std::to_string(width) + " wide");
        for (char c : row) {
            auto it = legend.find(c);
            if (it == legend.end()) throw ToolError(where + ": '" + std::string(1, c) + "' is not in the legend");
            p.colours.push_back(it->second);
        }
    }
    return p;
}

// Keys handed out by extract: '.' for colour 0, then these in order of first use.
constexpr std::string_view kLegendKeys =
    "#o+*=%@x&$OXsSdDhHmMwWbBcCgGkKlLnNpPrRtTuUvVyYzZaAeEfFiIjJqQ0123456789"
    "-_/\\|<>^~!?:'\"`,()[]{}";

std::string pictureSource(const Picture& p, const std::string& title) {
    std::map<int, char> keyOf;
    std::vector<int> order;
    std::size_t next = 0;
    for (int c : p.colours) {
        if (keyOf.count(c)) continue;
        if (c != 0 && next == kLegendKeys.size())
            throw ToolError(title + ": more colours than one-character legend keys");
        keyOf[c] = c == 0 ? '.' : kLegendKeys[next++];
        order.push_back(c);
    }
    std::string out = "; " + title + "\nlegend:";
    for (int c : order) out += std::string(" ") + keyOf[c] + " " + std::to_string(c) + " ";
    while (out.back() == ' ') out.pop_back();
    out += "\n";
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) out += keyOf[p.at(x, y)];
        out += "\n";
    }
    return out;
}

// The picture as 8-bit RGB in the standard palette, each pixel a `scale` square.
std::vector<std::uint8_t> pictureRgb(const Picture& p, int scale) {
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < p.height * scale; ++y)
        for (int x = 0; x < p.width * scale; ++x)
            for (int ch = 0; ch < 3; ++ch) rgb.push_back(expandChannel(kDefaultPalette.rgb[p.at(x / scale, y / scale)][ch]));
    return rgb;
}

const SpriteFileInfo* spriteInfoFor(std::string_view fileName) {
    for (const SpriteFileInfo& info : kSpriteFiles)
        if (info.fileName == fileName) return &info;
    return nullptr;
}

// --- Stages -----------------------------------------------------------------------------

// Cell codes by column (1..32) and row (1..20); index 0 unused.
struct Stage {
    float cells[kMazeColumns + 1][kMazeRows + 1] = {};
};

constexpr std::string_view kCellKeys = kCellLetters;  // codes 0 to 4

Stage parseStageSource(std::string_view text, const std::string& file) {
    std::vector<std::pair<int, std::string>> rows;
    std::vector<std::string> lines = splitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!lines[i].empty() && lines[i][0] != ';') rows.emplace_back(static_cast<int>(i + 1), lines[i]);
    if (rows.size() != kMazeRows)
        throw ToolError(file + ": " + std::to_string(rows.size()) + " maze rows, a stage has 20");
    Stage s;
    for (int r = 1; r <= kMazeRows; ++r) {
        const auto& [lineNo, row] = rows[static_cast<std::size_t>(r - 1)];
        std::string where = file + " line " + std::to_string(lineNo);
        if (row.size() != kMazeColumns)
            throw ToolError(where + ": " + std::to_string(row.size()) + " characters, a maze row has 32");
        for (int c = 1; c <= kMazeColumns; ++c) {
            std::size_t code = kCellKeys.find(row[static_cast<std::size_t>(c - 1)]);
            if (code == std::string_view::npos)
                throw ToolError(where + ", column " + std::to_string(c) + ": '" + row.substr(static_cast<std::size_t>(c - 1), 1) +
                                "' is not a cell ('#', '.', ' ', 'h' or 'd')");
            s.cells[c][r] = static_cast<float>(code);
        }
    }
    return s;
}

std::vector<int> stageNumbers(const Stage& s) {
    std::vector<int> numbers;
    for (int c = 1; c <= kMazeColumns; ++c)
        for (int r = 1; r <= kMazeRows; ++r) numbers.push_back(static_cast<int>(s.cells[c][r]));
    return numbers;
}

Stage stageFromNumbers(const std::vector<float>& numbers) {
    Stage s;
    for (std::size_t k = 0; k < numbers.size(); ++k) s.cells[1 + k / kMazeRows][1 + k % kMazeRows] = numbers[k];
    return s;
}

// --- build ------------------------------------------------------------------------------

int buildCommand(const fs::path& assets, const fs::path& data) {
    makeFolder(data);
    for (const SpriteFileInfo& info : kSpriteFiles) {
        fs::path source = assets / "sprites" / (spriteBaseName(info) + ".txt");
        Picture p = parsePictureSource(mustRead(source), source.string(), info.width, info.height);
        writeFile(data / info.fileName, numberLines(pictureNumbers(p), static_cast<std::size_t>(info.height)));
    }
    for (int stage = 0; stage < kStageCount; ++stage) {
        fs::path source = assets / "stages" / stageSourceName(stage);
        Stage s = parseStageSource(mustRead(source), source.string());
        writeFile(data / stageFileName(stage), numberLines(stageNumbers(s), kMazeRows));
    }
    writeFile(data / kHiScoreFile, "0\r\n");
    std::cout << "bopasset: built " << kSpriteFiles.size() << " pictures, " << kStageCount
              << " stages and " << kHiScoreFile << " in " << data.string() << "\n";
    return 0;
}

// --- extract ----------------------------------------------------------------------------

std::vector<float> mustReadNumbers(const fs::path& path, std::size_t count) {
    std::vector<float> numbers = readNumbers(mustRead(path), count);
    if (numbers.size() < count)
        throw ToolError(path.string() + ": holds " + std::to_string(numbers.size()) + " numbers, needs " +
                        std::to_string(count));
    return numbers;
}

Picture mustReadPicture(const fs::path& path, int width, int height) {
    return pictureFromNumbers(mustReadNumbers(path, static_cast<std::size_t>(width * height)), width, height);
}

std::string stageSource(const Stage& s, const fs::path& from) {
    std::string out;
    for (int r = 1; r <= kMazeRows; ++r) {
        for (int c = 1; c <= kMazeColumns; ++c) {
            float code = s.cells[c][r];
            bool known = code == std::floor(code) && code >= 0 && code <= 4;
            if (!known)
                std::cerr << "bopasset: " << from.string() << ": column " << c << ", row " << r << " holds "
                          << numberString(code) << ", written as open floor (as the game treats it)\n";
            out += known ? kCellKeys[static_cast<std::size_t>(code)] : ' ';
        }
        out += "\n";
    }
    return out;
}

int extractCommand(const fs::path& data, const fs::path& assets) {
    makeFolder(assets / "sprites");
    makeFolder(assets / "stages");
    for (const SpriteFileInfo& info : kSpriteFiles) {
        Picture p = mustReadPicture(data / info.fileName, info.width, info.height);
        std::string title = spriteBaseName(info) + " (" + std::to_string(info.width) + " x " +
                            std::to_string(info.height) + "), extracted from " + std::string(info.fileName);
        writeFile(assets / "sprites" / (spriteBaseName(info) + ".txt"), pictureSource(p, title));
    }
    for (int stage = 0; stage < kStageCount; ++stage) {
        fs::path file = data / stageFileName(stage);
        Stage s = stageFromNumbers(mustReadNumbers(file, kStageNumbers));
        writeFile(assets / "stages" / stageSourceName(stage), stageSource(s, file));
    }
    std::cout << "bopasset: extracted " << kSpriteFiles.size() << " pictures and " << kStageCount
              << " stages into " << assets.string() << "\n";
    return 0;
}

// --- png --------------------------------------------------------------------------------

bool parseSize(std::string_view text, int& width, int& height) {
    return std::sscanf(std::string(text).c_str(), "%dx%d", &width, &height) == 2 && width > 0 && height > 0 &&
           width <= 320 && height <= 200;
}

int pngCommand(const std::vector<std::string>& args) {
    if (args.size() < 2) throw ToolError("usage: bopasset png FILE.bpl OUT.png [--scale N] [--size WxH]");
    fs::path file = args[0], out = args[1];
    int scale = 8, width = 0, height = 0;
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--scale" && i + 1 < args.size()) {
            scale = std::atoi(args[++i].c_str());
            if (scale < 1 || scale > 64) throw ToolError("--scale wants a whole number 1 to 64");
        } else if (args[i] == "--size" && i + 1 < args.size()) {
            if (!parseSize(args[++i], width, height)) throw ToolError("--size wants WxH, for example 10x10");
        } else {
            throw ToolError("png: unknown option '" + args[i] + "'");
        }
    }
    if (width == 0) {
        const SpriteFileInfo* info = spriteInfoFor(file.filename().string());
        if (!info) throw ToolError(file.string() + ": not a sprite file of the game; give its size with --size WxH");
        width = info->width;
        height = info->height;
    }
    Picture p = mustReadPicture(file, width, height);
    writePng(out, width * scale, height * scale, pictureRgb(p, scale));
    return 0;
}

// --- icon -------------------------------------------------------------------------------

// The picture as a square icon (devices/kit/icon.h: the window's icon is drawn the same way).
int iconCommand(const std::vector<std::string>& args) {
    if (args.size() != 3) throw ToolError("usage: bopasset icon FILE.bpl SIZE OUT.png");
    fs::path file = args[0], out = args[2];
    char* end = nullptr;
    long size = std::strtol(args[1].c_str(), &end, 10);
    if (*end != '\0' || size < 1 || size > 1024) throw ToolError("icon: SIZE is a whole number 1 to 1024");
    const SpriteFileInfo* info = spriteInfoFor(file.filename().string());
    if (!info) throw ToolError(file.string() + ": not a sprite file of the game");
    std::string error;
    std::vector<std::uint8_t> rgba =
        iconFromPicture(mustRead(file), info->width, info->height, static_cast<int>(size), error);
    if (rgba.empty()) throw ToolError("icon: " + file.string() + ": " + error);
    if (!writeFileBytes(out.string(), encodePngRgba(static_cast<int>(size), static_cast<int>(size), rgba)))
        throw ToolError(out.string() + ": cannot be written");
    return 0;
}

// --- check ------------------------------------------------------------------------------

int checkCommand(const fs::path& data) {
    DataReport report = checkDataFolder(readDataFolder(data.string()));
    for (const DataFault& f : report.faults) std::cerr << (data / f.file).string() << ": " << f.problem << "\n";
    for (const DataFault& w : report.warnings)
        std::cerr << (data / w.file).string() << ": warning: " << w.problem << "\n";
    std::size_t faults = report.faults.size();
    if (faults > 0) {
        std::cerr << "bopasset check: " << faults << (faults == 1 ? " fault" : " faults") << " in " << data.string()
                  << "\n";
        return 1;
    }
    std::cout << "bopasset check: " << data.string() << " is sound: " << report.pictures << " pictures, "
              << report.stages << " stages (" << report.dots << " dots), " << kHiScoreFile;
    if (std::size_t n = report.warnings.size(); n > 0) std::cout << "; " << n << (n == 1 ? " warning" : " warnings");
    std::cout << "\n";
    return 0;
}

// --- solve ------------------------------------------------------------------------------

std::string secondsOf(std::int64_t pit) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(pit) / kPitHz);
    return text;
}

// What `bopasset solve` is asked: DATA_DIR STAGE and its options.
struct SolveRequest {
    fs::path data;
    std::string stageText;
    std::string out;  // empty: the recording goes to standard output
    SolveOptions options;
};

SolveRequest solveRequest(const std::vector<std::string>& args) {
    if (args.size() < 2) throw ToolError("solve needs DATA_DIR STAGE");
    SolveRequest request;
    request.data = args[0];
    request.stageText = args[1];
    SolveOptions& options = request.options;
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--out" && i + 1 < args.size()) request.out = args[++i];
        else if (args[i] == "--beam" && i + 1 < args.size()) {
            options.beamWidth = std::atoi(args[++i].c_str());
            if (options.beamWidth < 1 || options.beamWidth > 100000) throw ToolError("solve: --beam takes 1 to 100000");
        } else if (args[i] == "--seconds" && i + 1 < args.size()) {
            // A bound tighter than the stage's own clock, for a run faster than par.
            options.stageSeconds = std::atof(args[++i].c_str());
            if (!(options.stageSeconds >= 1 && options.stageSeconds <= baseTime))
                throw ToolError("solve: --seconds takes 1 to 200");
        } else throw ToolError("solve: unknown option '" + args[i] + "'");
    }
    if (!fs::is_directory(request.data)) throw ToolError(request.data.string() + ": no such folder");
    return request;
}

// The stage a par run ends on, and the folder it is played in: the data folder itself,
// or for a stage file of its own a scratch copy of it with that file as stage 1.
struct SolvedStage {
    int stage = 0;
    std::string name;                  // as the lines of the report name it
    std::optional<fs::path> scratch;   // the copy, removed once the run is played
};

SolvedStage stageToSolve(SolveRequest& request) {
    const std::string& text = request.stageText;
    SolvedStage solved;
    if (text.size() == 1 && text[0] >= '1' && text[0] < '0' + kStageCount) {
        solved.stage = text[0] - '0';
        solved.name = stageFileName(solved.stage);
        return solved;
    }
    if (!fs::is_regular_file(text))
        throw ToolError("solve: STAGE is a stage number from 1 to " + std::to_string(kStageCount - 1) +
                        " or a stage file, not '" + text + "'");
    solved.stage = 1;
    solved.name = fs::path(text).filename().string();
    std::error_code ec;
    solved.scratch = fs::temp_directory_path(ec) / ("bopasset-solve-" + std::to_string(::getpid()));
    fs::remove_all(*solved.scratch, ec);
    fs::copy(request.data, *solved.scratch, fs::copy_options::recursive, ec);
    if (!ec) fs::copy_file(text, *solved.scratch / stageFileName(1), fs::copy_options::overwrite_existing, ec);
    if (ec) throw ToolError("solve: cannot make a folder to play " + text + " in: " + ec.message());
    request.data = *solved.scratch;
    return solved;
}

// A stage's line of the report, in the words the page's editor gives too. Nothing for a
// stage the run could not be played to.
void reportStage(const ParStage& s, const std::string& name, const ParRun& par, const SolveOptions& options) {
    if (s.cleared || par.problem.empty())
        std::cout << "stage " << s.stage << " (" << name << "): " << parStageWords(s, options) << "\n";
}

// STAGE is a stage number (1 to 8) of the folder, or a stage file played as stage 1 in a
// copy of the folder. The par run is a session from the title that clears every stage up
// to STAGE, each by a way the search found for it, and quits as the next one begins.
int solveCommand(const std::vector<std::string>& args) {
    SolveRequest request = solveRequest(args);
    const SolvedStage solved = stageToSolve(request);
    RunOptions run;
    run.dataDir = request.data.string();
    ParRun par = solveSession(solved.stage, run, request.options);
    if (solved.scratch) {
        std::error_code ignored;
        fs::remove_all(*solved.scratch, ignored);
    }
    for (const ParStage& s : par.stages)
        reportStage(s, s.stage == solved.stage ? solved.name : stageFileName(s.stage), par, request.options);
    if (!par.found) {
        if (!par.problem.empty()) throw ToolError("solve: " + par.problem);
        return 1;
    }
    // A line for people at the end, after the run's own lines.
    par.recording += "# par: " + solved.name + " cleared in " + secondsOf(par.stages.back().pit) + " of its " +
                     std::to_string(static_cast<int>(request.options.stageSeconds)) + " s, found by bopasset solve\n";
    if (request.out.empty()) {
        std::cout << par.recording;
    } else {
        writeFile(request.out, par.recording);
        std::cout << "par run: " << request.out << " (" << par.verdict << ")\n";
    }
    return 0;
}

// --- stage and pack ---------------------------------------------------------------------

int stageCommand(const fs::path& source, const fs::path& out) {
    writeFile(out, numberLines(stageNumbers(parseStageSource(mustRead(source), source.string())), kMazeRows));
    return 0;
}

// The pack checked as the game checks it on load, then its own files archived: pack.ini
// first, then the stages and pictures in the order pack.ini lists them. The same files
// give the same bytes (platform/zip.h), so a pack's archive can be committed and compared.
int packCommand(fs::path folder) {
    while (folder.has_parent_path() && folder.filename().empty()) folder = folder.parent_path();
    if (!fs::is_directory(folder)) throw ToolError(folder.string() + ": not a folder (a pack to archive is one)");
    Pack pack;
    std::vector<std::string> problems;
    if (!loadPack(folder.string(), pack, problems)) {
        for (const std::string& p : problems) std::cerr << p << "\n";
        std::cerr << "bopasset pack: " << problems.size() << (problems.size() == 1 ? " fault" : " faults") << " in "
                  << folder.string() << "\n";
        return 1;
    }
    std::vector<ZipMember> members;
    for (auto& [name, data] : pack.own) members.push_back({name, data});
    const fs::path out = folder.string() + ".zip";
    writeFile(out, writeZip(members));
    std::cout << "bopasset pack: " << out.string() << ": " << pack.info.name << " " << pack.info.version << ", "
              << kStageCount << " stages, " << pack.info.pictures.size() << " pictures of its own\n";
    return 0;
}

// --- contact-sheet ----------------------------------------------------------------------

// An 8-bit RGB canvas for the sheet.
struct Canvas {
    int width, height;
    std::vector<std::uint8_t> rgb;

    Canvas(int w, int h, int colour) : width(w), height(h), rgb(static_cast<std::size_t>(w * h * 3)) {
        fill(0, 0, w, h, colour);
    }
    void plot(int x, int y, int colour) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        std::size_t i = static_cast<std::size_t>((y * width + x) * 3);
        for (int ch = 0; ch < 3; ++ch) rgb[i + static_cast<std::size_t>(ch)] = expandChannel(kDefaultPalette.rgb[colour][ch]);
    }
    void fill(int x, int y, int w, int h, int colour) {
        for (int yy = y; yy < y + h; ++yy)
            for (int xx = x; xx < x + w; ++xx) plot(xx, yy, colour);
    }
    void picture(const Picture& p, int x, int y, int scale) {
        for (int py = 0; py < p.height * scale; ++py)
            for (int px = 0; px < p.width * scale; ++px) plot(x + px, y + py, p.at(px / scale, py / scale));
    }
    void text(std::string_view s, int x, int y, int scale, int colour) {
        for (std::size_t i = 0; i < s.size(); ++i)
            for (int row = 0; row < 8; ++row)
                for (int bit = 0; bit < 8; ++bit)
                    if (kFont8x8[static_cast<unsigned char>(s[i])][row] & (0x80 >> bit))
                        fill(x + (static_cast<int>(i) * 8 + bit) * scale, y + row * scale, scale, scale, colour);
    }
};

int contactSheetCommand(const fs::path& data, const fs::path& out) {
    constexpr int scale = 4, columns = 6, cellW = 148, cellH = 116, margin = 8;
    constexpr int background = 18, frame = 22, label = 28;
    int rows = (static_cast<int>(kSpriteFiles.size()) + columns - 1) / columns;
    Canvas sheet(margin * 2 + columns * cellW, margin * 2 + rows * cellH, background);
    for (std::size_t i = 0; i < kSpriteFiles.size(); ++i) {
        const SpriteFileInfo& info = kSpriteFiles[i];
        Picture p = mustReadPicture(data / info.fileName, info.width, info.height);
        int w = info.width * scale, h = info.height * scale;
        int x0 = margin + static_cast<int>(i) % columns * cellW, y0 = margin + static_cast<int>(i) / columns * cellH;
        int x = x0 + (cellW - w) / 2, y = y0 + 4 + (80 - h) / 2;
        sheet.fill(x - 2, y - 2, w + 4, h + 4, frame);  // the picture's edge, since its floor is black
        sheet.picture(p, x, y, scale);
        std::string name = spriteBaseName(info);
        sheet.text(name, x0 + (cellW - static_cast<int>(name.size()) * 16) / 2, y0 + 90, 2, label);
    }
    writePng(out, sheet.width, sheet.height, sheet.rgb);
    return 0;
}

// --- stage-shot -------------------------------------------------------------------------

std::vector<std::uint8_t> scaledScreen(const ScreenBuffer& screen, int scale) {
    std::vector<std::uint8_t> rgb = screenRgb(screen), out;
    out.reserve(rgb.size() * static_cast<std::size_t>(scale * scale));
    for (int y = 0; y < kScreenHeight * scale; ++y)
        for (int x = 0; x < kScreenWidth * scale; ++x)
            for (int ch = 0; ch < 3; ++ch)
                out.push_back(rgb[static_cast<std::size_t>(((y / scale) * kScreenWidth + x / scale) * 3 + ch)]);
    return out;
}

// Seeds the random sequence so that the next draw picks dot style `style` (1 to 5), as
// drawMaze makes it.
void seedForDotStyle(Platform& pf, int style) {
    for (int seed = 0;; ++seed) {
        pf.seedRandom(seed);
        bool fits = static_cast<int>(std::floor(pf.randomUnit() * 5)) + 1 == style;
        pf.seedRandom(seed);
        if (fits) return;
    }
}

// Whether the title's dots are drawn in dot style `style`: its first dot cell holds that
// dot picture and nothing else, as drawMaze puts it on the black floor.
bool dotStyleIs(const ScreenBuffer& screen, const fs::path& data, int style) {
    Stage title = stageFromNumbers(mustReadNumbers(data / stageFileName(0), kStageNumbers));
    std::string file = style == 1 ? "dot.bpl" : "dot" + std::to_string(style) + ".bpl";
    Picture dot = mustReadPicture(data / file, cellSize, cellSize);
    for (int c = 1; c <= kMazeColumns; ++c)
        for (int r = 1; r <= kMazeRows; ++r) {
            if (title.cells[c][r] != cellDot) continue;
            int left = (c - 1) * cellSize, top = (r - 1) * cellSize;
            for (int y = 0; y < cellSize; ++y)
                for (int x = 0; x < cellSize; ++x)
                    if (screen.pixels[(top + y) * kScreenWidth + left + x] != dot.at(x, y)) return false;
            return true;
        }
    throw ToolError(data.string() + ": the title maze has no dot to tell the dot style by");
}

// The title screen is the real one: the program runs headless until the figures have
// bounced a while, and the screen is taken as it stands. The start clock seeds the random
// sequence, so the first clock that draws wall style `wall` (and dot style `dot`, unless it
// is 0) is used.
ScreenBuffer titleShot(const fs::path& data, int wall, int dot) {
    RunOptions options;
    options.dataDir = data.string();
    options.maxSeconds = 2.0;
    options.errorStream = &std::cerr;
    for (int attempt = 0; attempt < 2000; ++attempt) {
        options.clock = 43200.0 + attempt;
        RunResult result = runHeadless(options);
        if (result.kind == ExitKind::Error) throw ToolError(data.string() + ": the game stopped with a fatal error");
        if (result.state.blockStyle != static_cast<float>(wall)) continue;
        if (dot != 0 && !dotStyleIs(result.screen, data, dot)) continue;
        return result.screen;
    }
    throw ToolError("no start clock draws that title; the random sequence has changed");
}

// A stage as set-up leaves it before the first frame: walls and dots, the status bar with
// its counters, and both creatures on their start cells. Each stage gets its own wall and
// dot style so that the shots show them all.
ScreenBuffer stageShot(const fs::path& data, int stage) {
    HeadlessDevice device;
    PlatformOptions po;
    po.directory = data.string();
    po.maxSeconds = 60.0;  // a fatal report waits for a key; the limit ends it
    po.stderrStream = &std::cerr;
    Platform pf(device, po);
    Game g(pf);
    try {
        loadSpriteBank(g);
        readHiScore(g);
        g.st.stage = static_cast<float>(stage);
        g.st.blockStyle = static_cast<float>((stage - 1) % 10 + 1);
        seedForDotStyle(pf, (stage - 1) % 5 + 1);
        loadLevel(g);
        drawMaze(g);
        g.st.timeLimit = baseTime;
        g.st.stageStart = pf.clockSeconds();
        drawDotsCounter(g);
        drawScoreCounter(g);
        updateHiScore(g);
        clockStep(g);
        pf.placeImage(g.bank[sprAlien1], cellSize * playerStartX - cellSize, cellSize * playerStartY - cellSize, ImageAction::Copy);
        pf.placeImage(g.bank[sprEnemy1], cellSize * chaserStartX - cellSize, cellSize * chaserStartY - cellSize, ImageAction::Copy);
    } catch (const ProgramEnd&) {
        throw ToolError(data.string() + ": the game stopped with a fatal error");
    }
    return pf.screen();
}

int stageShotCommand(const fs::path& data, const std::string& stageText, const fs::path& out) {
    char* end = nullptr;
    long stage = std::strtol(stageText.c_str(), &end, 10);
    if (*end != '\0' || stage < 0 || stage >= kStageCount) throw ToolError("stage-shot: STAGE is 0 to 8");
    // The title's own shot shows the wall the stage shots leave out.
    ScreenBuffer screen = stage == 0 ? titleShot(data, 9, 0) : stageShot(data, static_cast<int>(stage));
    constexpr int scale = 3;
    writePng(out, kScreenWidth * scale, kScreenHeight * scale, scaledScreen(screen, scale));
    return 0;
}

// --- title-shot -------------------------------------------------------------------------

int wholeNumberIn(const std::string& text, int low, int high, const std::string& what) {
    char* end = nullptr;
    long n = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || n < low || n > high)
        throw ToolError(what + " is " + std::to_string(low) + " to " + std::to_string(high));
    return static_cast<int>(n);
}

int titleShotCommand(const fs::path& data, const std::vector<std::string>& args) {
    int wall = wholeNumberIn(args[0], 1, 10, "title-shot: WALL");
    int dot = args.size() > 2 ? wholeNumberIn(args[2], 1, 5, "title-shot: DOT") : 0;
    ScreenBuffer screen = titleShot(data, wall, dot);
    constexpr int scale = 3;
    writePng(args[1], kScreenWidth * scale, kScreenHeight * scale, scaledScreen(screen, scale));
    return 0;
}

// --- measure ----------------------------------------------------------------------------

// How loud a picture is on the black floor: the mean brightness (Rec. 601 luma) and the
// mean saturation (HSV) of its painted pixels, both 0 to 100. Colour 0 is floor, not paint.
struct Tone {
    double brightness = 0;
    double saturation = 0;
};

Tone toneOf(const Picture& p) {
    Tone t;
    int painted = 0;
    for (int c : p.colours) {
        if (c == 0) continue;
        double r = expandChannel(kDefaultPalette.rgb[c][0]), g = expandChannel(kDefaultPalette.rgb[c][1]),
               b = expandChannel(kDefaultPalette.rgb[c][2]);
        double high = std::max({r, g, b}), low = std::min({r, g, b});
        t.brightness += (0.299 * r + 0.587 * g + 0.114 * b) / 255 * 100;
        t.saturation += high > 0 ? (high - low) / high * 100 : 0;
        ++painted;
    }
    if (painted > 0) {
        t.brightness /= painted;
        t.saturation /= painted;
    }
    return t;
}

// The painted pixels' bounding box and how far it stands from each edge of the cell.
struct Margins {
    int left = 0, right = 0, top = 0, bottom = 0;
};

Margins marginsOf(const Picture& p) {
    int x0 = p.width, x1 = -1, y0 = p.height, y1 = -1;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.at(x, y) != 0) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    if (x1 < 0) return {p.width, p.width, p.height, p.height};
    return {x0, p.width - 1 - x1, y0, p.height - 1 - y1};
}

// The art's two measurable promises: every wall is darker and less saturated than every
// creature of play and every dot, so that play stands out of the maze; and every dot is
// small, with at least two pixels of black floor on each side, and centred in its cell to
// within a pixel. Prints the figures; a broken promise is named and fails the command.
int measureCommand(const fs::path& data) {
    struct Row {
        std::string name;
        std::string kind;
        Tone tone;
        Margins margins;
    };
    std::vector<Row> rows;
    for (const SpriteFileInfo& info : kSpriteFiles) {
        std::string name = spriteBaseName(info), kind;
        if (name.rfind("block", 0) == 0) kind = "wall";
        else if (name.rfind("alien", 0) == 0 || name.rfind("enemy", 0) == 0) kind = "creature";
        else if (name.rfind("dot", 0) == 0) kind = "dot";
        else if (name.rfind("boppler", 0) == 0) kind = "figure";
        else continue;
        Picture p = mustReadPicture(data / info.fileName, info.width, info.height);
        rows.push_back({name, kind, toneOf(p), marginsOf(p)});
    }
    Tone playFloor{1e9, 1e9};  // the dimmest and the greyest of the creatures and dots
    for (const Row& r : rows)
        if (r.kind == "creature" || r.kind == "dot") {
            playFloor.brightness = std::min(playFloor.brightness, r.tone.brightness);
            playFloor.saturation = std::min(playFloor.saturation, r.tone.saturation);
        }
    std::vector<std::string> faults;
    std::printf("%-10s %-9s %10s %10s\n", "picture", "kind", "brightness", "saturation");
    for (const Row& r : rows) {
        std::printf("%-10s %-9s %10.1f %10.1f", r.name.c_str(), r.kind.c_str(), r.tone.brightness, r.tone.saturation);
        if (r.kind == "dot")
            std::printf("   black around: left %d right %d top %d bottom %d", r.margins.left, r.margins.right,
                        r.margins.top, r.margins.bottom);
        std::printf("\n");
        if (r.kind == "wall" && r.tone.brightness >= playFloor.brightness)
            faults.push_back(r.name + " is as bright as a creature or a dot");
        if (r.kind == "wall" && r.tone.saturation >= playFloor.saturation)
            faults.push_back(r.name + " is as saturated as a creature or a dot");
        const Margins& m = r.margins;
        if (r.kind == "dot" && std::min({m.left, m.right, m.top, m.bottom}) < 2)
            faults.push_back(r.name + " comes closer than two pixels to the edge of its cell");
        if (r.kind == "dot" && (std::abs(m.left - m.right) > 1 || std::abs(m.top - m.bottom) > 1))
            faults.push_back(r.name + " is not centred in its cell");
    }
    std::printf("creatures and dots: brightness at least %.1f, saturation at least %.1f\n", playFloor.brightness,
                playFloor.saturation);
    for (const std::string& f : faults) std::cerr << "bopasset measure: " << f << "\n";
    return faults.empty() ? 0 : 1;
}

// --- main -------------------------------------------------------------------------------

void usage(std::ostream& out) {
    out << "usage: bopasset build ASSETS_DIR DATA_DIR\n"
                 "       bopasset extract DATA_DIR ASSETS_DIR\n"
                 "       bopasset png FILE.bpl OUT.png [--scale N] [--size WxH]\n"
                 "       bopasset icon FILE.bpl SIZE OUT.png\n"
                 "       bopasset check DATA_DIR\n"
                 "       bopasset stage SOURCE.txt OUT.bpl\n"
                 "       bopasset pack DIR\n"
                 "       bopasset contact-sheet DATA_DIR OUT.png\n"
                 "       bopasset stage-shot DATA_DIR STAGE OUT.png\n"
                 "       bopasset title-shot DATA_DIR WALL OUT.png [DOT]\n"
                 "       bopasset measure DATA_DIR\n"
                 "       bopasset solve DATA_DIR STAGE [--out FILE] [--beam N] [--seconds S]\n"
                 "       bopasset --help | --version\n";
}

int run(const std::vector<std::string>& args) {
    if (args.empty()) {
        usage(std::cerr);
        return 2;
    }
    const std::string& command = args[0];
    if (command == "--help" || command == "-h") {
        usage(std::cout);
        return std::cout.flush() ? 0 : 1;
    }
    if (command == "--version") {
        std::cout << "bopasset " BOPPLER_VERSION BOPPLER_VERSION_DESCRIBE "\n";
        return std::cout.flush() ? 0 : 1;
    }
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "build" && rest.size() == 2) return buildCommand(rest[0], rest[1]);
    if (command == "extract" && rest.size() == 2) return extractCommand(rest[0], rest[1]);
    if (command == "png") return pngCommand(rest);
    if (command == "icon") return iconCommand(rest);
    if (command == "check" && rest.size() == 1) return checkCommand(rest[0]);
    if (command == "stage" && rest.size() == 2) return stageCommand(rest[0], rest[1]);
    if (command == "pack" && rest.size() == 1) return packCommand(rest[0]);
    if (command == "contact-sheet" && rest.size() == 2) return contactSheetCommand(rest[0], rest[1]);
    if (command == "stage-shot" && rest.size() == 3) return stageShotCommand(rest[0], rest[1], rest[2]);
    if (command == "title-shot" && (rest.size() == 3 || rest.size() == 4))
        return titleShotCommand(rest[0], std::vector<std::string>(rest.begin() + 1, rest.end()));
    if (command == "measure" && rest.size() == 1) return measureCommand(rest[0]);
    if (command == "solve") return solveCommand(rest);
    usage(std::cerr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::cerr << "bopasset: " << e.what() << "\n";
        return 1;
    }
}
