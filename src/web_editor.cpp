// SPDX-License-Identifier: GPL-2.0-or-later
// What the stage editor (web/editor.js) asks of the game's own code: the page's module is
// the game's (boppler.js, started without running the game), and these functions let the
// editor read a stage file as the game reads it, check it with the checker that `bopasset
// check` uses, draw with the game's pictures and stages from the packed data folder, and
// ask the par search of `bopasset solve` whether the stage can be cleared.
// Each answers with text kept until the next call (ccall's 'string' result).
#include <emscripten.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/runner.h"
#include "maze/maze.h"
#include "platform/device.h"
#include "platform/platform.h"

namespace {

using namespace boppler;

// The installed data as web_main.cpp packs it.
constexpr const char* kPackFolder = "/pack/";

std::string answer;

std::string wholeFile(const std::string& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
        std::fclose(f);
    }
    return text;
}

}  // namespace

extern "C" {

// Called by the editor whenever its stage changes: every fault the checker finds in `text`
// as the stage file `name` (level0.bpl to level8.bpl; level0 is the title maze, which has
// checks of its own), one "file<TAB>problem" line each.
EMSCRIPTEN_KEEPALIVE const char* boppler_check_stage(const char* name, const char* text) {
    DataFolder folder;
    folder.files[name] = text;
    answer.clear();
    for (const DataFault& fault : checkDataFile(folder, name).faults) {
        answer.append(fault.file).append("\t").append(fault.problem).append("\n");
    }
    return answer.c_str();
}

// Called when the editor opens a stage file: the 640 cells as the game's reader takes
// them, column by column, one character each ('0' to '4'; any other number is open floor
// to the game and reads as '0'), after a line "NUMBERS OTHERS": how many numbers the file
// gave (the game needs 640) and how many of them were no cell code.
EMSCRIPTEN_KEEPALIVE const char* boppler_read_stage(const char* text) {
    NumberReader reader{std::string_view(text)};
    std::string cells;
    int others = 0;
    float v = 0;
    while (cells.size() < static_cast<std::size_t>(kMazeColumns * kMazeRows) && reader.next(v)) {
        const bool code = v >= cellOpen && v <= cellHiddenDot && v == std::floor(v);
        if (!code) ++others;
        cells += code ? static_cast<char>('0' + static_cast<int>(v)) : '0';
    }
    const std::size_t numbers = cells.size();
    cells.resize(static_cast<std::size_t>(kMazeColumns * kMazeRows), '0');
    answer = std::to_string(numbers) + " " + std::to_string(others) + "\n" + cells;
    return answer.c_str();
}

// Called when the editor starts on nothing of its own: a file of the packed data folder
// (one of the game's data files, the stock stages among them) as text, "" for any other.
EMSCRIPTEN_KEEPALIVE const char* boppler_data_file(const char* name) {
    answer.clear();
    for (const std::string& known : dataFileNames())
        if (known == name) answer = wholeFile(std::string(kPackFolder) + name);
    return answer.c_str();
}

// Called once for each picture the editor draws with: the packed sprite file `fileName`
// read as the loading screen reads it (column by column, each number rounded and taken as
// a colour of the default palette), as "WIDTH HEIGHT\n" and then RRGGBB in hex for every
// pixel, row by row from the top. Empty for a file that is no sprite file of the game.
EMSCRIPTEN_KEEPALIVE const char* boppler_picture(const char* fileName) {
    answer.clear();
    for (const SpriteFileInfo& info : kSpriteFiles) {
        if (info.fileName != fileName) continue;
        const std::string text = wholeFile(std::string(kPackFolder) + fileName);
        NumberReader reader{std::string_view(text)};
        std::string colours(static_cast<std::size_t>(info.width * info.height), '\0');
        float v = 0;
        for (int x = 0; x < info.width; ++x)
            for (int y = 0; y < info.height; ++y)
                if (reader.next(v)) colours[static_cast<std::size_t>(y * info.width + x)] = static_cast<char>(colourOf(std::nearbyint(v)));
        answer = std::to_string(info.width) + " " + std::to_string(info.height) + "\n";
        static const char* hex = "0123456789abcdef";
        for (char c : colours) {
            const std::uint8_t* rgb = kDefaultPalette.rgb[static_cast<std::uint8_t>(c)];
            for (int k = 0; k < 3; ++k) {
                const std::uint8_t b = expandChannel(rgb[k] & 63);
                answer += hex[b >> 4];
                answer += hex[b & 15];
            }
        }
        break;
    }
    return answer.c_str();
}

// Called by the editor's "Can it be cleared?": the par search of `bopasset solve` on the
// stage file `text` played as stage 1 of the packed data, keeping at most `beam` lines of
// play from frame to frame (the page's bound on how long it waits). Answers "yes", "no" or
// "fault" on the first line, the search's own words on the second, and for "yes" the par
// run's recording after them.
EMSCRIPTEN_KEEPALIVE const char* boppler_solve_stage(const char* text, int beam) {
    RunOptions run;
    run.dataDir = "/pack";
    run.dataFiles[stageFileName(1)] = text;
    SolveOptions options;
    options.beamWidth = beam;
    const ParRun par = solveSession(1, run, options);
    if (!par.problem.empty()) {
        answer = "fault\n" + par.problem + "\n";
    } else if (par.stages.empty()) {
        answer = "fault\nthe search never reached the stage\n";
    } else {
        answer = std::string(par.found ? "yes" : "no") + "\n" + parStageWords(par.stages.back(), options) + "\n" +
                 (par.found ? par.recording : std::string());
    }
    return answer.c_str();
}

}  // extern "C"
