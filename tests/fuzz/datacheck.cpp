// SPDX-License-Identifier: GPL-2.0-or-later
// The data checker over a folder held in memory: a plain, sound data set in which one
// file is replaced by the input, checked alone (and with the whole folder when removed). The first byte picks the file (or, past the last name,
// removes it); the rest is its content. The checker never crashes, names only files of
// the folder, passes the plain set untouched, and never passes a file the game would stop
// on: too short, or missing.
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "maze/datacheck.h"

using namespace boppler;

namespace {

const DataFolder& plainFolder() {
    static const DataFolder folder = [] {
        DataFolder f;
        for (const SpriteFileInfo& info : kSpriteFiles)
            f.files[std::string(info.fileName)] = fuzz::plainNumbers(static_cast<int>(info.slot) + 100, info.width * info.height, info.height);
        for (int stage = 0; stage < kStageFileCount; ++stage) f.files[stageFileName(stage)] = fuzz::plainStage();
        f.files["hiscore.bpl"] = "0\r\n";
        if (!checkDataFolder(f).faults.empty()) fuzz::broken("the plain data set has faults");
        return f;
    }();
    return folder;
}

std::size_t numbersNeeded(const std::string& name) {
    for (const SpriteFileInfo& info : kSpriteFiles)
        if (info.fileName == name) return static_cast<std::size_t>(info.width * info.height);
    return name == "hiscore.bpl" ? 1 : static_cast<std::size_t>(kMazeColumns * kMazeRows);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const std::vector<std::string> names = dataFileNames();
    DataFolder folder = plainFolder();
    std::size_t pick = data[0] % (names.size() * 2);
    const std::string& name = names[pick % names.size()];
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    bool removed = pick >= names.size() && size == 1;
    if (removed)
        folder.files.erase(name);
    else
        folder.files[name] = std::string(text);

    // The whole folder is slow to check; a removed file is where the two checks must agree.
    DataReport report = checkDataFile(folder, name);
    if (report.pictures + report.stages != (name == "hiscore.bpl" ? 0 : 1)) fuzz::broken("the checker skipped the file");
    if (removed) {
        DataReport whole = checkDataFolder(folder);
        if (whole.pictures != static_cast<int>(kSpriteFiles.size()) || whole.stages != kStageFileCount)
            fuzz::broken("the checker skipped a file");
        if (whole.faults.size() != report.faults.size()) fuzz::broken("the folder and file checks disagree");
    }
    bool faultHere = false;
    for (const DataFault& f : report.faults) {
        if (f.file != name) fuzz::broken("a fault is laid on a file that did not change");
        if (f.problem.empty()) fuzz::broken("a fault without a problem");
        faultHere = true;
    }
    std::size_t count = 0;
    float v = 0;
    NumberReader reader(text);
    while (count < numbersNeeded(name) && reader.next(v)) ++count;
    bool gameStops = removed || count < numbersNeeded(name);
    if (gameStops && !faultHere) fuzz::broken("the checker passed a file the game stops on");
    return 0;
}
