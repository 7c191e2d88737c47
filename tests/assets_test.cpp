// SPDX-License-Identifier: GPL-2.0-or-later
// The asset tool against the shipped data: data/ is exactly what the sources build, the
// checker passes it and names the fault in a broken copy, the shipped art keeps its walls
// quiet and its dots small, and extract undoes build.
#include <gtest/gtest.h>

#include "fixture.h"
#include "maze/datacheck.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSource = BOPPLER_SOURCE_DIR;
const fs::path kTool = fs::path(BOPPLER_TOOLS_DIR) / "bopasset";

using TempDir = boppler::fixture::ScratchDir;
using boppler::fixture::slurp;
using boppler::fixture::spit;

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

ToolRun runTool(const std::string& arguments, const TempDir& scratch) {
    fs::path out = scratch.path() / "tool.out", err = scratch.path() / "tool.err";
    std::string command = "'" + kTool.string() + "' " + arguments + " >'" + out.string() + "' 2>'" + err.string() + "'";
    int raw = std::system(command.c_str());
    ToolRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = slurp(out);
    run.err = slurp(err);
    return run;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

std::map<std::string, std::string> folderFiles(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file()) files[entry.path().filename().string()] = slurp(entry.path());
    return files;
}

void expectSameFiles(const fs::path& expected, const fs::path& actual) {
    std::map<std::string, std::string> want = folderFiles(expected), got = folderFiles(actual);
    for (const auto& [name, bytes] : want) {
        auto it = got.find(name);
        ASSERT_NE(it, got.end()) << name << " was not written";
        EXPECT_TRUE(it->second == bytes) << name << " differs from " << (expected / name).string();
    }
    for (const auto& [name, bytes] : got) EXPECT_TRUE(want.count(name)) << name << " is not in " << expected.string();
}

// A data file's numbers as text, and back: comma-separated, CR LF lines.
std::vector<std::string> fields(const std::string& text) {
    std::vector<std::string> out;
    std::string field;
    for (char c : text) {
        if (c == ',' || c == '\r') {
            out.push_back(field);
            field.clear();
        } else if (c != '\n') {
            field += c;
        }
    }
    return out;
}

std::string joined(const std::vector<std::string>& numbers, std::size_t perLine) {
    std::string out;
    for (std::size_t i = 0; i < numbers.size(); ++i)
        out += numbers[i] + ((i + 1) % perLine == 0 || i + 1 == numbers.size() ? "\r\n" : ",");
    return out;
}

// Sets cells of a stage file in place; (column, row) from 1, codes as text.
void setCells(const fs::path& file, const std::vector<std::tuple<int, int, std::string>>& cells) {
    std::vector<std::string> numbers = fields(slurp(file));
    for (const auto& [column, row, code] : cells) numbers[static_cast<std::size_t>((column - 1) * 20 + row - 1)] = code;
    spit(file, joined(numbers, 20));
}

TEST(AssetTool, HelpAndVersionAreAnswersNotErrors) {
    TempDir scratch;
    ToolRun help = runTool("--help", scratch);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: bopasset build ASSETS_DIR DATA_DIR\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    ToolRun version = runTool("--version", scratch);
    EXPECT_EQ(version.status, 0);
    // The version, and in a git checkout the commit it was built from.
    EXPECT_EQ(version.out.rfind("bopasset " BOPPLER_VERSION, 0), 0u) << version.out;
    EXPECT_EQ(version.out.back(), '\n') << version.out;
    ToolRun wrong = runTool("--bogus", scratch);
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("usage: bopasset"), std::string::npos);
}

TEST(AssetTool, BuildGivesTheShippedDataByteForByte) {
    TempDir scratch;
    fs::path built = scratch.path() / "data";
    ToolRun run = runTool("build " + quoted(kSource / "assets") + " " + quoted(built), scratch);
    ASSERT_EQ(run.status, 0) << run.err;
    expectSameFiles(kSource / "data", built);
    EXPECT_EQ(slurp(built / "hiscore.bpl"), "0\r\n");
    for (const auto& [name, bytes] : folderFiles(built))
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] == '\n') {
                ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << name << ": a line ends in LF alone";
            }
}

TEST(AssetTool, CheckPassesTheShippedDataWithOneLine) {
    TempDir scratch;
    ToolRun run = runTool("check " + quoted(kSource / "data"), scratch);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
}

struct BrokenCopy {
    const char* what;
    std::function<void(const fs::path&)> breakIt;
    const char* message;  // what the report must say
};

// `bopasset COMMAND` on a copy of data/ broken as each case says fails and names the fault.
void expectEachNamed(const std::string& command, const std::vector<BrokenCopy>& cases) {
    for (const BrokenCopy& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir scratch;
        fs::path copy = scratch.path() / "data";
        fs::copy(kSource / "data", copy);
        c.breakIt(copy);
        ToolRun run = runTool(command + " " + quoted(copy), scratch);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

TEST(AssetTool, CheckNamesTheFaultInABrokenCopy) {
    const std::vector<BrokenCopy> cases = {
        {"a missing file", [](const fs::path& d) { fs::remove(d / "dot3.bpl"); }, "dot3.bpl: missing"},
        {"a short stage file",
         [](const fs::path& d) {
             std::vector<std::string> n = fields(slurp(d / "level4.bpl"));
             n.pop_back();
             spit(d / "level4.bpl", joined(n, 20));
         },
         "level4.bpl: holds 639 numbers"},
        {"LF-only line ends, which run numbers together",
         [](const fs::path& d) {
             std::string text = slurp(d / "alien.bpl"), lf;
             for (char c : text)
                 if (c != '\r') lf += c;
             spit(d / "alien.bpl", lf);
         },
         "alien.bpl: holds"},
        {"a colour 300",
         [](const fs::path& d) {
             std::vector<std::string> n = fields(slurp(d / "enemy2.bpl"));
             n[11] = "300";
             spit(d / "enemy2.bpl", joined(n, 10));
         },
         "enemy2.bpl: number 12 (picture column 2, row 2) is 300, not a colour 0-255"},
        {"a dot walled in",
         [](const fs::path& d) {
             setCells(d / "level2.bpl", {{16, 10, "2"}, {15, 10, "1"}, {17, 10, "1"}, {16, 9, "3"}, {16, 11, "1"}});
         },
         "level2.bpl: dot at column 16, row 10 cannot be reached from the player's start"},
        {"a gap in the outer wall", [](const fs::path& d) { setCells(d / "level5.bpl", {{1, 10, "0"}}); },
         "level5.bpl: gap in the outer wall at column 1, row 10"},
        {"a walled-in start", [](const fs::path& d) { setCells(d / "level7.bpl", {{31, 19, "3"}}); },
         "level7.bpl: the chaser's start (column 31, row 19) is a wall"},
        {"a dot in a start cell of the title maze", [](const fs::path& d) { setCells(d / "level0.bpl", {{2, 19, "2"}}); },
         "level0.bpl: title maze holds a dot in the player's start cell"},
        {"a wall under the title text", [](const fs::path& d) { setCells(d / "level0.bpl", {{12, 18, "1"}}); },
         "level0.bpl: wall at column 12, row 18 lies under the title's notice text"},
    };
    expectEachNamed("check", cases);
}

// What the game plays through but a stage's maker would hardly want: each is a warning
// that names the file, and the folder is still sound.
TEST(AssetTool, CheckWarnsOfAStageHardlyMeantAndStillPasses) {
    const std::vector<BrokenCopy> cases = {
        {"a stage with no dot",
         [](const fs::path& d) {
             std::vector<std::string> n = fields(slurp(d / "level3.bpl"));
             for (std::string& code : n)
                 if (code == "2" || code == "4") code = "0";
             spit(d / "level3.bpl", joined(n, 20));
         },
         "level3.bpl: warning: holds no dot"},
        {"a dot in the chaser's start cell", [](const fs::path& d) { setCells(d / "level6.bpl", {{31, 19, "2"}}); },
         "level6.bpl: warning: a dot in the chaser's start cell (column 31, row 19) is eaten by the chaser"},
        {"a chaser walled in on the sides it steps to",
         [](const fs::path& d) { setCells(d / "level4.bpl", {{30, 19, "1"}, {31, 18, "3"}}); },
         "level4.bpl: warning: the chaser can never move"},
    };
    for (const BrokenCopy& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir scratch;
        fs::path copy = scratch.path() / "data";
        fs::copy(kSource / "data", copy);
        c.breakIt(copy);
        ToolRun run = runTool("check " + quoted(copy), scratch);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.out.find("is sound"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("; 1 warning"), std::string::npos) << run.out;
    }
}

// One stage's text, as an editor hands it over: checked as a title maze under the title's
// name and as a stage of play under any other.
TEST(DataCheck, OneStageTextIsCheckedAsItsNameSays) {
    using boppler::fixture::numbersText;
    using boppler::fixture::openStage;
    using boppler::fixture::stageNumbers;
    using boppler::fixture::withCell;
    auto text = [](const boppler::fixture::StageRows& rows) { return numbersText(stageNumbers(rows), 20); };
    auto said = [](const boppler::DataReport& r) {
        std::string all;
        for (const boppler::DataFault& f : r.faults) all += "fault " + f.file + ": " + f.problem + "\n";
        for (const boppler::DataFault& w : r.warnings) all += "warning " + w.file + ": " + w.problem + "\n";
        return all;
    };
    const std::string empty = text(openStage());
    const std::string startDot = text(withCell(withCell(openStage(), 2, 19, '.'), 10, 10, '.'));
    auto walledDot = [](bool closed) {
        boppler::fixture::StageRows rows = withCell(withCell(withCell(openStage(), 10, 10, '.'), 9, 10, '#'), 11, 10, '#');
        rows = withCell(rows, 10, 9, '#');
        return closed ? withCell(rows, 10, 11, 'h') : rows;
    };
    struct Case {
        const char* name;
        std::string contents;
        const char* expected;
    };
    const Case cases[] = {
        {"level0.bpl", empty, ""},
        {"mine.bpl", empty, "warning mine.bpl: holds no dot (the stage is cleared at its first frame)\n"},
        {"level0.bpl", startDot,
         "fault level0.bpl: title maze holds a dot in the player's start cell (column 2, row 19)\n"
         "fault level0.bpl: dot at column 2, row 19 lies under the title's notice text (text rows 22-23)\n"},
        {"level3.bpl", startDot, ""},
        {"mine.bpl", text(walledDot(false)), ""},
        {"mine.bpl", text(walledDot(true)), "fault mine.bpl: dot at column 10, row 10 cannot be reached from the player's start\n"},
        {"mine.bpl", empty.substr(0, 10), "fault mine.bpl: holds 5 numbers, a stage needs 640 (the game stops with \"Input past end of file\")\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.expected);
        EXPECT_EQ(said(boppler::checkStageText(c.name, c.contents)), c.expected);
    }
}

// The art's promises to the player: walls stay quieter than what moves and what is eaten,
// and every dot keeps black round itself in the middle of its cell.
TEST(AssetTool, MeasureFindsTheShippedArtCalm) {
    TempDir scratch;
    ToolRun run = runTool("measure " + quoted(kSource / "data"), scratch);
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char* name : {"block ", "block10", "alien2", "enemy2", "dot5"})
        EXPECT_NE(run.out.find(name), std::string::npos) << name << " not measured:\n" << run.out;
}

// Pixels of a 10 x 10 picture file set in place; (x, y) from 0, colours as text.
void setPixels(const fs::path& file, const std::vector<std::tuple<int, int, std::string>>& pixels) {
    std::vector<std::string> numbers = fields(slurp(file));
    for (const auto& [x, y, colour] : pixels) numbers[static_cast<std::size_t>(x * 10 + y)] = colour;
    spit(file, joined(numbers, 10));
}

TEST(AssetTool, MeasureNamesALoudWallOrACrowdedDot) {
    auto paintAll = [](const fs::path& file, const std::string& colour) {
        std::vector<std::tuple<int, int, std::string>> all;
        for (int x = 0; x < 10; ++x)
            for (int y = 0; y < 10; ++y) all.emplace_back(x, y, colour);
        setPixels(file, all);
    };
    const std::vector<BrokenCopy> cases = {
        {"a white wall", [&](const fs::path& d) { paintAll(d / "block7.bpl", "15"); },
         "block7 is as bright as a creature or a dot"},
        {"a dim but strong red wall", [&](const fs::path& d) { paintAll(d / "block3.bpl", "112"); },
         "block3 is as saturated as a creature or a dot"},
        {"a dot touching its cell's edge", [](const fs::path& d) { setPixels(d / "dot3.bpl", {{9, 5, "15"}}); },
         "dot3 comes closer than two pixels to the edge of its cell"},
        {"a dot in a corner",
         [](const fs::path& d) {
             std::vector<std::tuple<int, int, std::string>> moved;
             for (int x = 0; x < 10; ++x)
                 for (int y = 0; y < 10; ++y) moved.emplace_back(x, y, x >= 2 && x <= 3 && y >= 2 && y <= 3 ? "52" : "0");
             setPixels(d / "dot.bpl", moved);
         },
         "dot is not centred in its cell"},
    };
    expectEachNamed("measure", cases);
}

TEST(AssetTool, BuildNamesTheLineOfABadSource) {
    TempDir scratch;
    fs::path assets = scratch.path() / "assets";
    fs::copy(kSource / "assets", assets, fs::copy_options::recursive);
    std::string heart = slurp(assets / "sprites" / "heart.txt");
    heart.replace(heart.find(".rr..rr."), 8, ".rr..rQ.");
    spit(assets / "sprites" / "heart.txt", heart);
    ToolRun run = runTool("build " + quoted(assets) + " " + quoted(scratch.path() / "data"), scratch);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("heart.txt line 4: 'Q' is not in the legend"), std::string::npos) << run.err;
}

TEST(AssetTool, ExtractThenBuildGivesTheDataBack) {
    TempDir scratch;
    fs::path assets = scratch.path() / "assets", rebuilt = scratch.path() / "data";
    ToolRun extract = runTool("extract " + quoted(kSource / "data") + " " + quoted(assets), scratch);
    ASSERT_EQ(extract.status, 0) << extract.err;
    ToolRun build = runTool("build " + quoted(assets) + " " + quoted(rebuilt), scratch);
    ASSERT_EQ(build.status, 0) << build.err;
    expectSameFiles(kSource / "data", rebuilt);
}

}  // namespace
