// SPDX-License-Identifier: GPL-2.0-or-later
// Stage packs: the zip reader against archives that lie, pack.ini, a pack checked on
// load, and whole games through the real binary playing a pack from its folder, its
// archive and the player's packs folder, each with a best score of its own.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "fixture.h"
#include "maze/maze.h"
#include "packs/pack.h"
#include "packs/zip.h"

namespace fs = std::filesystem;
using namespace boppler;
using boppler::fixture::ScratchDir;
using boppler::fixture::slurp;
using boppler::fixture::spit;

namespace {

// --- The zip reader -----------------------------------------------------------------------

void put(std::string& bytes, std::size_t at, std::uint32_t v, int size) {
    for (int i = 0; i < size; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}

std::uint32_t get(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

// Where the central directory's first entry starts, from the end record.
std::size_t centralEntry(const std::string& zip) { return get(zip, zip.size() - 22 + 16, 4); }

const std::string kStageText(1300, '1');  // deflates well: a deflated member

TEST(Zip, ReadsWhatItWritesAndRefusesWhatLies) {
    const std::vector<ZipMember> members = {{"pack.ini", "name = x\n"}, {"level0.bpl", kStageText}, {"a/b.bpl", "12"}};
    const std::string plain = writeZip(members);
    std::vector<ZipMember> read;
    std::string error;
    ASSERT_TRUE(readZip(plain, read, error)) << error;
    EXPECT_EQ(read, members);
    EXPECT_EQ(writeZip(members), plain) << "the same members, the same bytes";
    ASSERT_EQ(get(plain, 8, 2), 0u) << "a short member is stored";
    ASSERT_EQ(get(plain, 30 + 8 + 9 + 8, 2), 8u) << "a long one deflated";

    const std::size_t central = centralEntry(plain);
    const std::size_t stored = 30 + 8;  // the first member's data
    struct Case {
        const char* what;
        std::function<void(std::string&)> change;
        ZipLimits limits;
        const char* says;
    } cases[] = {
        {"garbage", [](std::string& z) { z = "PK not really a zip at all, just words"; }, {}, "not a zip archive"},
        {"empty", [](std::string& z) { z.clear(); }, {}, "not a zip archive"},
        {"cut short", [](std::string& z) { z.pop_back(); }, {}, "not a zip archive"},
        {"a comment after it", [](std::string& z) { put(z, z.size() - 2, 3, 2), z += "abc"; }, {}, nullptr},
        {"a stored byte changed", [&](std::string& z) { z[stored] ^= 1; }, {}, "CRC does not match"},
        {"a deflated byte changed", [&](std::string& z) { z[stored + 9 + 30 + 10 + 3] ^= 0x55; }, {}, "member 'level0.bpl'"},
        {"a name that climbs out", [&](std::string& z) { z.replace(central + 46, 8, "../x.ini"); }, {}, "leaves the archive"},
        {"an absolute name", [&](std::string& z) { z.replace(central + 46, 8, "/etc/pwd"); }, {}, "absolute path"},
        {"a backslash", [&](std::string& z) { z.replace(central + 46, 8, "..\\a.ini"); }, {}, "backslash"},
        {"a drive", [&](std::string& z) { z.replace(central + 46, 8, "C:a.ini "); }, {}, "names a drive"},
        {"a link", [&](std::string& z) { put(z, central + 38, 0120777u << 16, 4); }, {}, "symbolic link"},
        {"encrypted", [&](std::string& z) { put(z, central + 8, 1, 2); }, {}, "encrypted"},
        {"another method", [&](std::string& z) { put(z, central + 10, 12, 2); }, {}, "method 12"},
        {"local header elsewhere", [&](std::string& z) { put(z, central + 42, 5, 4); }, {}, "local header"},
        {"local name differs", [&](std::string& z) { z[30] = 'q'; }, {}, "does not match the central directory"},
        {"stored size a lie", [&](std::string& z) { put(z, central + 24, 100000, 4), put(z, central + 20, 100000, 4); }, {},
         "runs past"},
        {"entries past the directory", [](std::string& z) { put(z, z.size() - 22 + 10, 9, 2), put(z, z.size() - 22 + 8, 9, 2); },
         {}, "central directory"},
        {"two disks", [](std::string& z) { put(z, z.size() - 22 + 4, 1, 2); }, {}, "more than one disk"},
        {"directory past the end", [](std::string& z) { put(z, z.size() - 22 + 16, 0xfffffff0u, 4); }, {}, "does not fit"},
        {"too many members", [](std::string&) {}, {16u << 20, 2, 4u << 20, 16u << 20}, "more than 2 members"},
        {"a member too large", [](std::string&) {}, {16u << 20, 256, 1000, 16u << 20}, "too large"},
        {"all too large together", [](std::string&) {}, {16u << 20, 256, 4u << 20, 1310}, "too large"},
        {"the archive too large", [](std::string&) {}, {100, 256, 4u << 20, 16u << 20}, "larger than"},
    };
    for (const Case& c : cases) {
        std::string zip = plain;
        c.change(zip);
        error.clear();
        const bool ok = readZip(zip, read, error, c.limits);
        if (!c.says) {
            EXPECT_TRUE(ok) << c.what << ": " << error;
            continue;
        }
        EXPECT_FALSE(ok) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    }
}

TEST(Zip, TakesNoMoreThanItsSizeSaysAndSkipsFolders) {
    // A member that would inflate far past the size its directory gives stops there.
    std::string bomb = writeZip({{"big.bpl", std::string(1 << 20, '0')}});
    const std::size_t central = centralEntry(bomb);
    for (std::size_t at : {std::size_t{22}, central + 24}) put(bomb, at, 4096, 4);
    std::vector<ZipMember> read;
    std::string error;
    EXPECT_FALSE(readZip(bomb, read, error));
    EXPECT_NE(error.find("not 4096 bytes long"), std::string::npos) << error;
    // The same two members twice could show a reader one and the checker the other.
    EXPECT_FALSE(readZip(writeZip({{"a", "1"}, {"a", "2"}}), read, error));
    EXPECT_NE(error.find("twice"), std::string::npos) << error;
    ASSERT_TRUE(readZip(writeZip({{"sub/", ""}, {"sub/a", "1"}}), read, error)) << error;
    EXPECT_EQ(read, (std::vector<ZipMember>{{"sub/a", "1"}}));
}

// --- pack.ini --------------------------------------------------------------------------------

const std::string kStages = "stages = s0.bpl s1.bpl s2.bpl s3.bpl s4.bpl s5.bpl s6.bpl s7.bpl s8.bpl\n";
const std::string kIni = "[pack]\nname = demo\nauthor = Someone\nversion = 2.1\ndescription = Nine test stages\n" + kStages;

TEST(PackIni, ReadsItsKeysAndSaysWhichLineIsWrong) {
    PackInfo info;
    std::string error;
    ASSERT_TRUE(readPackIni("# comment\n" + kIni + "pictures = dot.bpl, block.bpl\n", info, error)) << error;
    EXPECT_EQ(info.name, "demo");
    EXPECT_EQ(info.version, "2.1");
    EXPECT_EQ(info.stages.size(), 9u);
    EXPECT_EQ(info.stages[8], "s8.bpl");
    EXPECT_EQ(info.pictures, (std::vector<std::string>{"dot.bpl", "block.bpl"}));
    struct Case {
        std::string text, says;
    } cases[] = {
        {"name = ../up\n", "line 1: the name '../up'"},
        {"name = " + std::string(33, 'a') + "\n", "is not 1 to 32 letters"},
        {"name = .hidden\n", "not starting with '.'"},
        {kIni + "name = again\n", "line 7: name is given twice"},
        {kIni + "autor = typo\n", "unknown key 'autor'"},
        {kIni + "just words\n", "not 'key = value'"},
        {kIni + "pictures = ../../etc/passwd\n", "no plain file name"},
        {kIni + "pictures = level3.bpl\n", "none of the game's pictures"},
        {"stages = a b c\n", "stages names 3 files"},
        {"stages = " + std::string(201, 'a') + "\n", "longer than 200"},
        {"description = bell\a\n", "control character"},
        {"name = demo\nauthor = a\nversion = 1\n" + kStages, "no description line"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(readPackIni(c.text, info, error)) << c.text;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.text << " -> " << error;
    }
}

// --- A pack on disk ---------------------------------------------------------------------------

using fixture::StageRows;

std::string stageText(const StageRows& rows) { return fixture::numbersText(fixture::stageNumbers(rows), kMazeRows); }

// A pack whose every stage has a dot beside the player's start (and more, so that it does
// not clear at once); the title has none.
void writePack(const fs::path& folder, const std::string& ini = kIni) {
    fs::create_directories(folder);
    spit(folder / "pack.ini", ini);
    spit(folder / "s0.bpl", stageText(fixture::openStage()));
    for (int s = 1; s < 9; ++s)
        spit(folder / ("s" + std::to_string(s) + ".bpl"), stageText(fixture::withCell(fixture::dottedStage(), 3, 19, '.')));
}

std::vector<ZipMember> membersOf(const fs::path& folder) {
    std::vector<ZipMember> members;
    for (const auto& entry : fs::directory_iterator(folder)) members.push_back({entry.path().filename().string(), slurp(entry.path())});
    return members;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

TEST(Pack, LoadsFromAFolderOrAnArchiveAndNamesPackAndFileOfEachFault) {
    ScratchDir scratch("boppler-pack");
    const fs::path dir = scratch.path() / "demo";
    writePack(dir);
    Pack pack;
    std::vector<std::string> problems;
    ASSERT_TRUE(loadPack(dir.string(), pack, problems)) << joined(problems);
    EXPECT_EQ(pack.files.size(), 9u);
    EXPECT_EQ(pack.files["level3.bpl"], slurp(dir / "s3.bpl")) << "the pack's s3.bpl is the game's stage 3";
    EXPECT_EQ(pack.own.front().first, "pack.ini");

    const fs::path zip = scratch.path() / "demo.zip";
    spit(zip, writeZip(membersOf(dir)));
    ASSERT_TRUE(loadPack(zip.string(), pack, problems)) << joined(problems);
    EXPECT_EQ(pack.files["level3.bpl"], slurp(dir / "s3.bpl"));
    // An archive of the pack's folder, as zip -r makes it, is read from inside the folder.
    std::vector<ZipMember> inFolder = membersOf(dir);
    for (ZipMember& m : inFolder) m.name = "demo/" + m.name;
    spit(zip, writeZip(inFolder));
    ASSERT_TRUE(loadPack(zip.string(), pack, problems)) << joined(problems);

    fs::create_directories(scratch.path() / "elsewhere");
    spit(scratch.path() / "elsewhere/outside.bpl", slurp(dir / "s1.bpl"));
    const std::string label = "pack 'demo' (" + dir.string() + "): ";
    struct Case {
        const char* what;
        std::function<void()> change;
        std::string says;
    } cases[] = {
        {"a gap in a wall", [&] { spit(dir / "s3.bpl", stageText(fixture::withCell(fixture::dottedStage(), 1, 5, ' '))); },
         label + "s3.bpl: gap in the outer wall at column 1, row 5"},
        {"a dot under the title's start", [&] { spit(dir / "s0.bpl", stageText(fixture::withCell(fixture::openStage(), 2, 19, '.'))); },
         label + "s0.bpl: title maze holds a dot in the player's start cell"},
        {"a stage missing", [&] { fs::remove(dir / "s5.bpl"); }, label + "s5.bpl: missing"},
        {"a stage that is a link out", [&] {
             fs::remove(dir / "s5.bpl");
             fs::create_symlink(scratch.path() / "elsewhere/outside.bpl", dir / "s5.bpl");
         }, label + "s5.bpl: is a link"},
        {"a stage too large", [&] { spit(dir / "s2.bpl", std::string(2u << 20, '0')); }, label + "s2.bpl: larger than"},
        {"a picture of its own that is short", [&] { writePack(dir, kIni + "pictures = dot.bpl\n"), spit(dir / "dot.bpl", "1,2,3"); },
         label + "dot.bpl: holds 3 numbers"},
        {"no pack.ini", [&] { fs::remove(dir / "pack.ini"); }, "pack " + dir.string() + ": pack.ini: missing"},
        {"a pack.ini with a fault", [&] { spit(dir / "pack.ini", kIni + "colour = red\n"); },
         "pack " + dir.string() + ": pack.ini: line 7: unknown key 'colour'"},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir);
        writePack(dir);
        c.change();
        EXPECT_FALSE(loadPack(dir.string(), pack, problems)) << c.what;
        EXPECT_NE(joined(problems).find(c.says), std::string::npos) << c.what << ":\n" << joined(problems);
        // The same pack as an archive has the same faults, named by the archive.
        if (fs::is_symlink(dir / "s5.bpl") || c.says.rfind(label, 0) != 0) continue;
        spit(zip, writeZip(membersOf(dir)));
        EXPECT_FALSE(loadPack(zip.string(), pack, problems)) << c.what;
        std::string inZip = c.says;
        inZip.replace(0, label.size(), "pack 'demo' (" + zip.string() + "): ");
        EXPECT_NE(joined(problems).find(inZip), std::string::npos) << c.what << " (zip):\n" << joined(problems);
    }
    spit(zip, "PK\x05\x06 damaged");
    EXPECT_FALSE(loadPack(zip.string(), pack, problems));
    EXPECT_NE(joined(problems).find("pack " + zip.string() + ": cannot be read: not a zip archive"), std::string::npos)
        << joined(problems);
}

// The example packs are sound, and their stage files are what their sources build.
TEST(Pack, ExamplePacksAreSoundAndBuiltFromTheirSources) {
    ScratchDir scratch("boppler-pack");
    const fs::path packs = fs::path(BOPPLER_SOURCE_DIR) / "packs";
    std::vector<std::string> names;
    for (const ListedPack& listed : listPacks({packs.string()})) {
        names.push_back(listed.info.name);
        EXPECT_EQ(listed.error, "") << listed.where;
        Pack pack;
        std::vector<std::string> problems;
        EXPECT_TRUE(loadPack(listed.where, pack, problems)) << joined(problems);
        for (int s = 0; s < kStageFileCount; ++s) {
            const fs::path source = fs::path(listed.where) / ("level" + std::to_string(s) + ".txt");
            const fs::path built = scratch.path() / "stage.bpl";
            const std::string cmd = std::string(BOPPLER_TOOLS_DIR) + "/bopasset stage '" + source.string() + "' '" +
                                    built.string() + "'";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
            EXPECT_EQ(slurp(built), pack.files[stageFileName(s)]) << source;
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"long-halls", "twin-rooms"}));
}

// --- Whole games through the binary ---------------------------------------------------------

struct Ran {
    int status;
    std::string out, err;
};

Ran boppler(const fs::path& home, const std::string& args) {
    const fs::path out = home / "stdout", err = home / "stderr";
    const std::string cmd = "env HOME='" + home.string() + "' XDG_DATA_HOME='" + home.string() + "/data' " +
                            BOPPLER_BINARY + " " + args + " </dev/null >'" + out.string() + "' 2>'" + err.string() + "'";
    const int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

// Space on the title, a step right onto the dot beside the start, Q: the best score saved.
constexpr const char* kEatOneDot = "0.5 space\n1.5 right\n4 q\n";

int dumped(const std::string& json, const std::string& field) {
    const std::size_t at = json.find("\"" + field + "\": ");
    return at == std::string::npos ? -1 : std::atoi(json.c_str() + at + field.size() + 4);
}

TEST(Pack, PlaysFromAFolderAnArchiveAndThePacksFolderWithItsOwnBestScore) {
    ScratchDir scratch("boppler-pack");
    const fs::path& root = scratch.path();
    writePack(root / "demo");
    spit(root / "eat.keys", kEatOneDot);
    const std::string play = "--headless --keys '" + (root / "eat.keys").string() + "' --max-seconds 10 --dump-state '" +
                             (root / "dump.json").string() + "'";
    const fs::path archive = root / "demo-pack.zip";
    spit(archive, writeZip(membersOf(root / "demo")));
    struct Case {
        const char* what;
        std::function<std::string(const fs::path& home)> pack;  // the --pack value, in that home
    } cases[] = {
        {"a folder", [&](const fs::path&) { return (root / "demo").string(); }},
        {"an archive", [&](const fs::path&) { return archive.string(); }},
        {"the packs folder, by name", [&](const fs::path& home) {
             fs::create_directories(home / "data/boppler/packs");
             fs::copy_file(archive, home / "data/boppler/packs/mine.zip");
             return std::string("demo");
         }},
    };
    for (const Case& c : cases) {
        const fs::path home = root / "home";
        fs::remove_all(home);
        fs::create_directories(home);
        const std::string pack = " --pack '" + c.pack(home) + "'";
        Ran first = boppler(home, play + pack + " --record '" + (root / "run.keys").string() + "'");
        ASSERT_EQ(first.status, 0) << c.what << ": " << first.err;
        const std::string json = slurp(root / "dump.json");
        const int score = dumped(json, "score");
        EXPECT_GT(score, 0) << c.what << ": the pack's stage 1 was played\n" << json;
        EXPECT_EQ(slurp(home / "data/boppler/scores/demo/hiscore.bpl"), std::to_string(score) + "\r\n") << c.what;
        EXPECT_FALSE(fs::exists(home / "data/boppler/hiscore.bpl")) << c.what << ": the main game's best score is left alone";
        EXPECT_NE(slurp(root / "run.keys").find("\n# pack demo\n"), std::string::npos) << c.what;

        // The pack's best score is the pack's next game's; the main game's stays its own.
        Ran again = boppler(home, play + pack);
        ASSERT_EQ(again.status, 0) << c.what << ": " << again.err;
        EXPECT_EQ(dumped(slurp(root / "dump.json"), "hiScore"), score) << c.what;
        Ran plain = boppler(home, "--headless --max-seconds 2 --dump-state '" + (root / "dump.json").string() + "'");
        ASSERT_EQ(plain.status, 0) << plain.err;
        EXPECT_EQ(dumped(slurp(root / "dump.json"), "hiScore"), 0) << c.what;
    }
    // The recording names its pack, and --verify finds it by that name in the packs folder.
    Ran verified = boppler(root / "home", "--verify '" + (root / "run.keys").string() + "'");
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
    EXPECT_EQ(verified.out.rfind("verified: ", 0), 0u) << verified.out;
    fs::remove_all(root / "home/data/boppler/packs");
    Ran lost = boppler(root / "home", "--verify '" + (root / "run.keys").string() + "'");
    EXPECT_EQ(lost.status, 1);
    EXPECT_NE(lost.out.find("not verified: there is no pack 'demo'"), std::string::npos) << lost.out;
}

TEST(Pack, ABrokenPackIsAClearErrorAndThePacksAreListed) {
    ScratchDir scratch("boppler-pack");
    const fs::path& home = scratch.path();
    const fs::path packs = home / "data/boppler/packs";
    writePack(packs / "demo");
    spit(packs / "demo/s4.bpl", "1,1,1");
    Ran broken = boppler(home, "--headless --pack demo");
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.err.find("boppler: pack 'demo' (" + (packs / "demo").string() + "): s4.bpl: holds 3 numbers"),
              std::string::npos)
        << broken.err;
    EXPECT_NE(broken.err.find("cannot be played (1 fault)"), std::string::npos) << broken.err;
    Ran missing = boppler(home, "--headless --pack nothing-here");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("there is no pack 'nothing-here'"), std::string::npos) << missing.err;

    // The player's packs first, then the game's own (the repository's, from a build tree).
    writePack(packs / "other", "name = other\nauthor = Me\nversion = 0.1\ndescription = Mine\n" + kStages);
    spit(packs / "junk.zip", "not a zip");
    Ran listed = boppler(home, "--packs");
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "demo 2.1, by Someone: Nine test stages\n"
                          "junk.zip: cannot be played: cannot be read: not a zip archive (no end of its central directory) (" +
                              (packs / "junk.zip").string() + ")\n"
                              "other 0.1, by Me: Mine\n"
                              "long-halls 1.0, by BOPPLER developers: Halls across the whole maze with wandering gaps, some walls hidden\n"
                              "twin-rooms 1.0, by BOPPLER developers: Two rooms either side of a thick wall, their doors fewer at each stage\n");
    // An example pack plays by its name from the game's own packs folder.
    Ran example = boppler(home, "--headless --max-seconds 2 --pack twin-rooms");
    EXPECT_EQ(example.status, 0) << example.err;
}

TEST(Pack, BopassetPackChecksAndWritesTheSameArchiveEveryTime) {
    ScratchDir scratch("boppler-pack");
    const fs::path dir = scratch.path() / "demo";
    writePack(dir);
    const std::string cmd = std::string(BOPPLER_TOOLS_DIR) + "/bopasset pack '" + dir.string() + "/' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string first = slurp(scratch.path() / "demo.zip");
    fs::last_write_time(dir / "s1.bpl", fs::file_time_type::clock::now() - std::chrono::hours(50));
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(slurp(scratch.path() / "demo.zip"), first);
    std::vector<ZipMember> members;
    std::string error;
    ASSERT_TRUE(readZip(first, members, error)) << error;
    ASSERT_EQ(members.size(), 10u);
    EXPECT_EQ(members[0].name, "pack.ini");
    EXPECT_EQ(members[9].name, "s8.bpl");
    spit(dir / "s7.bpl", "");
    EXPECT_NE(std::system(cmd.c_str()), 0) << "a pack with a fault is not archived";
}

}  // namespace
