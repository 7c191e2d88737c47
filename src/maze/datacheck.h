// SPDX-License-Identifier: GPL-2.0-or-later
// The data checker: every file the game reads, read the way the game reads it, and each
// fault a player would meet named before the folder ships: a missing, unreadable or short
// file, a character that is no part of a number, a number that is no colour or cell code,
// a gap in a maze's outer wall, a walled-in start, a dot nobody can reach, and a title
// maze that gets in the way of its own notice text. Besides the faults it gives warnings:
// what the game plays through but a stage's maker would hardly want (a stage with no dot,
// cleared at its first frame; a dot the chaser eats as the stage starts; a chaser walled
// in so that it never moves). A folder with warnings and no faults is sound.
//
// It works on file contents in memory, so that a tool, a test or a fuzzer can hand it a
// folder that never touched the disk; readDataFolder gathers a real folder for it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace boppler {

constexpr int kStageFileCount = 9;

// What a data folder holds, by file name. A name in neither map is a missing file.
struct DataFolder {
    std::map<std::string, std::string, std::less<>> files;       // name -> contents
    std::map<std::string, std::string, std::less<>> unreadable;  // name -> why it could not be read
};

struct DataFault {
    std::string file;  // name within the folder
    std::string problem;
};

struct DataReport {
    std::vector<DataFault> faults;
    std::vector<DataFault> warnings;  // played through, but hardly meant
    int pictures = 0;  // sprite files looked at
    int stages = 0;    // stage files looked at
    int dots = 0;      // dots of every stage that could be read, hidden ones included
};

// "level0.bpl" to "level8.bpl".
std::string stageFileName(int stage);

// Every file the game reads, in the order it first reads them.
std::vector<std::string> dataFileNames();

DataReport checkDataFolder(const DataFolder& folder);

// One file of the folder (one of dataFileNames), as the whole check would see it.
DataReport checkDataFile(const DataFolder& folder, std::string_view name);

// One stage file's contents, checked as the file `name` would be in a folder: the title
// maze's checks when `name` is level0.bpl, a stage of play's otherwise (any other name,
// so that an editor can check a stage before it has a place).
DataReport checkStageText(std::string_view name, std::string_view contents);

// The game's files of the folder at `path`; files it lacks are simply absent.
DataFolder readDataFolder(const std::string& path);

}  // namespace boppler
