// SPDX-License-Identifier: GPL-2.0-or-later
// Where the game's files are found and written: the player's folder over the installed one,
// the single folder of --data, the first run, the pictures folder, and compressed pictures.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <sys/stat.h>

#include <csignal>

#include <cstdio>
#include <functional>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "fixture.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "devices/kit/png.h"

using namespace boppler;
namespace fs = std::filesystem;
using fixture::ScratchDir;
using fixture::slurp;
using fixture::spit;

namespace {

using Variables = std::map<std::string, std::string>;

Environment environment(const Variables& variables) {
    return [variables](const char* name) -> const char* {
        auto it = variables.find(name);
        return it == variables.end() ? nullptr : it->second.c_str();
    };
}

TEST(DataFolders, ChosenFromTheOptionTheEnvironmentAndTheProgramsPlace) {
    struct Case {
        const char* what;
        std::string option;
        Variables variables;
        std::string program;
        std::string player;
        std::vector<std::string> installed;
        bool single;
    } cases[] = {
        {"installed", "", {{"HOME", "/home/ann"}}, "/usr/games/boppler",
         "/home/ann/.local/share/boppler", {"/usr/share/boppler"}, false},
        {"moved install", "", {{"HOME", "/home/ann"}}, "/opt/b/games/boppler",
         "/home/ann/.local/share/boppler", {"/opt/b/share/boppler"}, false},
        {"XDG_DATA_HOME", "", {{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "/data/ann/"}}, "/usr/games/boppler",
         "/data/ann/boppler", {"/usr/share/boppler"}, false},
        {"a relative XDG_DATA_HOME counts as unset", "", {{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "rel"}},
         "/usr/games/boppler", "/home/ann/.local/share/boppler", {"/usr/share/boppler"}, false},
        {"BOPPLER_DATA", "", {{"HOME", "/home/ann"}, {"BOPPLER_DATA", "/srv/mod"}}, "/usr/games/boppler",
         "/srv/mod", {}, true},
        {"--data wins", "here", {{"HOME", "/home/ann"}, {"BOPPLER_DATA", "/srv/mod"}}, "/usr/games/boppler",
         "here", {}, true},
    };
    for (const Case& c : cases) {
        DataFolders f = findDataFolders(c.option, c.program, "../share/boppler", environment(c.variables));
        EXPECT_EQ(f.player, c.player) << c.what;
        EXPECT_EQ(f.installed, c.installed) << c.what;
        EXPECT_EQ(f.single, c.single) << c.what;
    }
}

TEST(DataFolders, AProgramInABuildTreeReadsTheRepositorysData) {
    ScratchDir scratch("boppler-folders");
    fs::create_directories(scratch.path() / "repo" / "data");
    fs::create_directories(scratch.path() / "repo" / "build");
    fs::create_directory_symlink("../data", scratch.path() / "repo" / "build" / "boppler-data");
    DataFolders f = findDataFolders("", (scratch.path() / "repo" / "build" / "boppler").string(), "../share/boppler",
                                    environment({{"HOME", "/home/ann"}}));
    ASSERT_EQ(f.installed.size(), 1u);
    EXPECT_EQ(fs::path(f.installed[0]), fs::canonical(scratch.path() / "repo" / "data"));
    EXPECT_EQ(f.player, "/home/ann/.local/share/boppler");
}

// The pictures folder as user-dirs.dirs gives it, checked against xdg-user-dir itself where
// it is installed.
TEST(PicturesFolder, ReadsUserDirsAsXdgUserDirDoes) {
    struct Case {
        const char* what;
        std::optional<std::string> file;  // user-dirs.dirs, none when unset
        std::string variable;             // XDG_PICTURES_DIR in the environment
        std::string expected;             // after "HOME" is put in for the home folder
    } cases[] = {
        {"under home", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "", "HOME/Bilder"},
        {"absolute, among others",
         "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"/srv/pics\"\n", "",
         "/srv/pics"},
        {"the last one counts", "XDG_PICTURES_DIR=\"$HOME/a\"\nXDG_PICTURES_DIR=\"$HOME/b\"\n", "", "HOME/b"},
        {"a commented line is no setting", "#XDG_PICTURES_DIR=\"$HOME/a\"\n", "", ""},
        {"switched off: the home folder", "XDG_PICTURES_DIR=\"$HOME/\"\n", "", ""},
        {"no file: the environment", std::nullopt, "/env/pics", "/env/pics"},
        {"the file wins over the environment", "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n", "/env/pics", "HOME/Fotos"},
        {"neither", std::nullopt, "", ""},
    };
    bool haveTool = std::system("command -v xdg-user-dir >/dev/null 2>&1") == 0;
    for (const Case& c : cases) {
        ScratchDir home("boppler-home");
        fs::create_directories(home.path() / ".config");
        if (c.file) spit(home.path() / ".config" / "user-dirs.dirs", *c.file);
        Variables variables{{"HOME", home.path().string()}};
        if (!c.variable.empty()) variables["XDG_PICTURES_DIR"] = c.variable;
        std::string expected = c.expected;
        if (expected.rfind("HOME", 0) == 0) expected = home.path().string() + expected.substr(4);
        EXPECT_EQ(picturesFolder(environment(variables)), expected) << c.what;
        if (!haveTool) continue;
        std::string command = "env -i HOME='" + home.path().string() + "'" +
                              (c.variable.empty() ? "" : " XDG_PICTURES_DIR='" + c.variable + "'") +
                              " xdg-user-dir PICTURES";
        std::string told;
        if (FILE* out = ::popen(command.c_str(), "r")) {
            char line[4096];
            while (std::fgets(line, sizeof line, out)) told += line;
            ::pclose(out);
        }
        while (!told.empty() && (told.back() == '\n' || told.back() == '/')) told.pop_back();
        EXPECT_EQ(told, expected.empty() ? home.path().string() : expected) << c.what << ": xdg-user-dir differs";
    }
}

TEST(ScreenshotFolders, PicturesThenTheUsualPicturesThenThePlayersFolder) {
    ScratchDir home("boppler-home");
    Variables variables{{"HOME", home.path().string()}};
    std::string h = home.path().string();
    EXPECT_EQ(screenshotFolders(environment(variables), "/data"), std::vector<std::string>{"/data"})
        << "no pictures folder: a ~/Pictures is not made up";
    fs::create_directory(home.path() / "Pictures");
    EXPECT_EQ(screenshotFolders(environment(variables), "/data"),
              (std::vector<std::string>{h + "/Pictures/boppler", "/data"}));
    variables["XDG_PICTURES_DIR"] = h + "/Fotos";
    EXPECT_EQ(screenshotFolders(environment(variables), "/data"),
              (std::vector<std::string>{h + "/Fotos/boppler", h + "/Pictures/boppler", "/data"}));
}

// Whatever stands in place of user-dirs.dirs, the game starts at once and takes no
// pictures folder from it: a FIFO no one writes to, endless devices, a folder, a file far
// larger than any such file is. Seen through --where, which every start shares.
TEST(PicturesFolder, AUserDirsFileThatIsNoSmallPlainFileGivesNone) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"a link to /dev/urandom", [](const fs::path& p) { fs::create_symlink("/dev/urandom", p); }},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"a huge file", [](const fs::path& p) {
             std::string text;
             while (text.size() < (std::size_t{2} << 20)) text += "# XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n";
             spit(p, text + "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
         }},
    };
    for (const Case& c : cases) {
        ScratchDir home("boppler-home");
        fs::create_directories(home.path() / ".config");
        fs::create_directories(home.path() / "Pictures");
        c.make(home.path() / ".config" / "user-dirs.dirs");
        const std::string command = "env -u XDG_CONFIG_HOME -u XDG_PICTURES_DIR HOME='" + home.path().string() +
                                    "' timeout 20 '" BOPPLER_BINARY "' --where --data '" + home.path().string() +
                                    "/data' </dev/null 2>&1";
        std::string told;
        int status = -1;
        if (FILE* out = ::popen(command.c_str(), "r")) {
            char line[4096];
            while (std::fgets(line, sizeof line, out)) told += line;
            status = ::pclose(out);
        }
        EXPECT_EQ(status, 0) << c.what << ": " << told;
        EXPECT_NE(told.find("screenshots (F12): " + home.path().string() + "/Pictures/boppler\n"), std::string::npos)
            << c.what << ": " << told;
    }
}

// The one bounded reader behind all of these: a limit met exactly is the whole file, one
// byte more is cut there; a link is refused only where its reader asks, and a pipe is read
// only where its reader asks (elsewhere it is refused at once, never waited on).
TEST(PlainFile, TakesWhatItsReaderAsksForAndSaysWhyNot) {
    ScratchDir dir("boppler-plain");
    spit(dir.path() / "ten", "0123456789");
    fs::create_symlink(dir.path() / "ten", dir.path() / "link");
    fs::create_directory(dir.path() / "folder");
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0644), 0);
    const PlainFileRules noLinks{.limit = 10, .followLink = false}, pipes{.pipesToo = true};
    struct Case {
        const char* name;
        PlainFileRules rules;
        PlainFileRead read;
        std::string text;
    } cases[] = {
        {"ten", {.limit = 10}, PlainFileRead::Whole, "0123456789"},
        {"ten", {.limit = 9}, PlainFileRead::Cut, "012345678"},
        {"ten", {}, PlainFileRead::Whole, "0123456789"},  // no limit at all
        {"link", {.limit = 10}, PlainFileRead::Whole, "0123456789"},
        {"link", noLinks, PlainFileRead::Link, ""},
        {"ten", noLinks, PlainFileRead::Whole, "0123456789"},
        {"folder", {}, PlainFileRead::NotPlain, ""},
        {"folder", pipes, PlainFileRead::NotPlain, ""},
        {"fifo", {}, PlainFileRead::NotPlain, ""},
        {"none", {}, PlainFileRead::Missing, ""},
    };
    for (const Case& c : cases) {
        std::string text = "left over";
        int error = -1;
        EXPECT_EQ(readFileBounded((dir.path() / c.name).string(), c.rules, text, error), c.read) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
        EXPECT_EQ(error, c.read == PlainFileRead::Missing ? ENOENT : 0) << c.name;
    }
    // Where pipes are taken, one is read to its end, its writer waited for.
    std::thread writer([&] { spit(dir.path() / "fifo", "keys"); });
    std::string text;
    int error = 0;
    EXPECT_EQ(readFileBounded((dir.path() / "fifo").string(), pipes, text, error), PlainFileRead::Whole);
    writer.join();
    EXPECT_EQ(text, "keys");
}

// --- The two layers in the file services ------------------------------------------------

struct Layers {
    ScratchDir scratch{"boppler-layers"};
    fs::path player = scratch.path() / "home" / "share" / "boppler";  // not there yet
    fs::path installed = scratch.path() / "installed";
    std::ostringstream err;
    HeadlessDevice device{fixture::script("0 x")};
    std::optional<Platform> pf;

    Layers() {
        fs::create_directories(installed);
        spit(installed / "level1.bpl", "1,2\r\n");
        spit(installed / "hiscore.bpl", "0\r\n");
        PlatformOptions o;
        o.directory = player.string();
        o.readOnlyDirectories = {installed.string()};
        o.createDirectory = true;
        o.stderrStream = &err;
        o.maxSeconds = 60;
        pf.emplace(device, o);
    }
    std::vector<float> read(const std::string& name, int count) {
        std::vector<float> numbers;
        pf->openForInput(name);
        for (int i = 0; i < count; ++i) numbers.push_back(pf->readNumber());
        pf->closeFile();
        return numbers;
    }
};

ProgramEnd ending(const std::function<void()>& body) {
    std::optional<ProgramEnd> end = fixture::endOf(body);
    if (!end) ADD_FAILURE() << "the program did not end";
    return end.value_or(ProgramEnd{});
}

TEST(Layers, ThePlayersFileWinsAndEveryWriteGoesToThePlayersFolder) {
    Layers l;
    EXPECT_EQ(l.read("level1.bpl", 2), (std::vector<float>{1, 2})) << "from the installed folder";
    l.pf->openForOutput("hiscore.bpl");
    l.pf->writeNumber(150);
    l.pf->closeFile();
    EXPECT_EQ(slurp(l.player / "hiscore.bpl"), "150\r\n") << "the folder is made at the first write";
    EXPECT_EQ(l.read("hiscore.bpl", 1), (std::vector<float>{150}));
    spit(l.player / "level1.bpl", "7,8\r\n");
    EXPECT_EQ(l.read("level1.bpl", 2), (std::vector<float>{7, 8})) << "a modded stage is read in its place";
    EXPECT_EQ(slurp(l.installed / "hiscore.bpl"), "0\r\n");
    EXPECT_EQ(slurp(l.installed / "level1.bpl"), "1,2\r\n");
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
}

// The screen keeps its three lines; stderr says where the file was looked for.
TEST(Layers, TheFatalReportNamesTheFoldersOnStderr) {
    struct Case {
        const char* what;
        std::function<void(Layers&)> fail;
        std::string line;
    } cases[] = {
        {"missing from both", [](Layers& l) { l.pf->openForInput("nothere.bpl"); },
         "boppler: File not found (openForInput \"nothere.bpl\"; searched {P}, {I})\n"},
        {"short in the installed folder", [](Layers& l) { l.read("level1.bpl", 3); },
         "boppler: Input past end of file (readNumber \"level1.bpl\"; read from {I})\n"},
        // A broken copy in the player's folder is reported, not passed over for the installed one.
        {"a folder in the player's place",
         [](Layers& l) {
             fs::create_directories(l.player / "level1.bpl");
             l.read("level1.bpl", 2);
         },
         "boppler: Not a plain file (openForInput \"level1.bpl\"; read from {P})\n"},
    };
    for (const Case& c : cases) {
        Layers l;
        EXPECT_EQ(ending([&] { c.fail(l); }).status, 1) << c.what;
        std::string line = c.line;
        replaceAll(line, "{P}", l.player.string());
        replaceAll(line, "{I}", l.installed.string());
        EXPECT_EQ(l.err.str(), line) << c.what;
    }
}

TEST(FirstRun, ThePlayersFolderGetsTheInstalledHighScoreOnce) {
    ScratchDir scratch("boppler-first-run");
    fs::path installed = scratch.path() / "installed", player = scratch.path() / "a" / "b" / "boppler";
    fs::create_directories(installed);
    spit(installed / "hiscore.bpl", "0\r\n");
    DataFolders folders{player.string(), {installed.string()}, false};
    EXPECT_EQ(seedPlayerFolder(folders), "");
    EXPECT_EQ(slurp(player / "hiscore.bpl"), "0\r\n");
    spit(player / "hiscore.bpl", "990\r\n");
    EXPECT_EQ(seedPlayerFolder(folders), "");
    EXPECT_EQ(slurp(player / "hiscore.bpl"), "990\r\n") << "a best score is never replaced";
    EXPECT_EQ(std::distance(fs::directory_iterator(player), fs::directory_iterator()), 1) << "no temporary left";

    DataFolders single{(scratch.path() / "single").string(), {}, true};
    EXPECT_EQ(seedPlayerFolder(single), "");
    EXPECT_FALSE(fs::exists(scratch.path() / "single")) << "--data names a folder as it is";

    spit(scratch.path() / "file", "");
    DataFolders blocked{(scratch.path() / "file" / "boppler").string(), {installed.string()}, false};
    EXPECT_NE(seedPlayerFolder(blocked).find("cannot make"), std::string::npos) << "a warning, not a failure";
}

// --- Compressed pictures ----------------------------------------------------------------

// The image data of a PNG, inflated.
std::string pixelsOf(const std::vector<std::uint8_t>& png) {
    std::string idat;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        std::size_t length = (std::size_t{png[at]} << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
        if (std::string(png.begin() + at + 4, png.begin() + at + 8) == "IDAT")
            idat.append(png.begin() + at + 8, png.begin() + at + 8 + length);
        at += length + 12;
    }
    std::string raw(1 << 20, '\0');
    uLongf size = raw.size();
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, reinterpret_cast<const Bytef*>(idat.data()),
                   idat.size()) != Z_OK)
        return "not inflatable";
    raw.resize(size);
    return raw;
}

TEST(Png, CompressedAndStoredHoldTheSamePixels) {
    ScreenBuffer screen;
    for (int i = 0; i < kScreenWidth * kScreenHeight; ++i) screen.pixels[i] = static_cast<Colour>((i / 97) % 7);
    for (int n = 0; n < 256; ++n)
        for (int c = 0; c < 3; ++c) screen.palette[n][c] = kDefaultPalette.rgb[n][c];
    std::vector<std::uint8_t> rgb = screenRgb(screen);
    auto compressed = encodePng(kScreenWidth, kScreenHeight, rgb);
    auto stored = encodePng(kScreenWidth, kScreenHeight, rgb, PngPacking::Stored);
    EXPECT_EQ(pixelsOf(compressed), pixelsOf(stored));
    EXPECT_EQ(pixelsOf(stored).size(), static_cast<std::size_t>(kScreenHeight * (kScreenWidth * 3 + 1)));
    EXPECT_LT(compressed.size() * 10, stored.size());
    EXPECT_EQ(stored, encodePng(kScreenWidth, kScreenHeight, rgb, PngPacking::Stored)) << "stored bytes are fixed";
}

// A picture is whole or not there: a write that fails half-way (a full pictures folder,
// here a file-size limit below the picture's size) leaves nothing in the folder, where each
// F12 used to leave an empty or cut-off .png behind; a later write there goes through.
TEST(Png, AFailedWriteLeavesNoFileBehind) {
    ScratchDir scratch("boppler-png");
    const fs::path folder = scratch.path();
    const std::vector<std::uint8_t> picture(64 * 1024, 0x5a);
    const std::string name = (folder / "boppler-20240101-120000.png").string();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit small{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &small);
        _exit(writeFileBytes(name, picture) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail";
    EXPECT_TRUE(fs::is_empty(folder)) << fs::directory_iterator(folder)->path();
    ASSERT_TRUE(writeFileBytes(name, picture));
    EXPECT_EQ(fs::file_size(name), picture.size());
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

}  // namespace
