// SPDX-License-Identifier: GPL-2.0-or-later
// Stage packs: nine stages of someone's own (and, if they like, pictures) in one folder or
// one zip archive, with a pack.ini that says what it is:
//
//   name = twin-rooms                  letters, digits, '.', '-', '_'; at most 32
//   author = BOPPLER developers
//   version = 1.0
//   description = Nine stages of two rooms each
//   stages = level0.bpl level1.bpl ... level8.bpl    nine of the pack's files, stage 0 first
//   pictures = block.bpl dot.bpl       optional: the game's pictures the pack has its own of
//
// Lines starting with '#' or ';' are comments; a "[pack]" line may stand above the keys. What the
// pack does not have comes from the game's own files. A pack and everything in it come
// from outside: its file names are plain names in the pack's own top folder (no path, no
// link), every file is bounded in size, and each is checked by the data checker before a
// game starts, its faults named by pack and file.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace boppler {

inline constexpr std::string_view kPackIni = "pack.ini";
inline constexpr std::size_t kLongestPackName = 32;

struct PackInfo {
    std::string name, author, version, description;
    std::vector<std::string> stages;    // the pack's own file names, stage 0 first
    std::vector<std::string> pictures;  // each the game's name of a picture file
};

struct Pack {
    PackInfo info;
    std::string where;  // the folder or archive, as found
    // The files the game reads from the pack, by the game's names ("level3.bpl", "dot.bpl").
    std::map<std::string, std::string, std::less<>> files;
    // The pack's own files by its own names, pack.ini first, then the stages and the
    // pictures as it lists them (each once): what `bopasset pack` archives.
    std::vector<std::pair<std::string, std::string>> own;
};

// A pack's name: 1 to kLongestPackName letters, digits, '.', '-' and '_', not starting
// with '.'. It names the pack's best score folder and the pack in a recording.
bool isPackName(std::string_view name);

// pack.ini's text. False with `error` naming the line.
bool readPackIni(std::string_view text, PackInfo& info, std::string& error);

// Called by the program for --pack and by `bopasset pack`: the pack at `path` (a folder,
// or a file taken as a zip archive), read and checked. False with `problems` holding
// every fault, each a whole line naming the pack and its file.
bool loadPack(const std::string& path, Pack& pack, std::vector<std::string>& problems);

// A pack in the packs folders, in order: FOLDER/NAME/, FOLDER/NAME.zip, else the first
// one whose pack.ini gives that name. Empty when none is.
std::string findPack(const std::vector<std::string>& packsFolders, std::string_view name);

// Every pack in the packs folders, the first of each name: its place, what pack.ini says,
// or why it cannot be read.
struct ListedPack {
    std::string where;
    PackInfo info;
    std::string error;
};
std::vector<ListedPack> listPacks(const std::vector<std::string>& packsFolders);

// "twin-rooms 1.0, by BOPPLER developers: Nine stages of two rooms each", as --packs
// lists it; a broken pack's line says why.
std::string packLine(const ListedPack& pack);

}  // namespace boppler
