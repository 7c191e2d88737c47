// SPDX-License-Identifier: GPL-2.0-or-later
// The headless runner's command line, exit statuses and reports, through the real binary.
#include <gtest/gtest.h>

#include "fixture.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kData = fs::path(BOPPLER_SOURCE_DIR) / "data";

struct Outcome {
    int status;
    std::string err;
};

using boppler::fixture::ScratchDir;
using boppler::fixture::slurp;

// `env`: what env(1) changes of the environment first, as in "-u DISPLAY HOME=/x".
Outcome runBoppler(const std::string& args, const fs::path& dir, const std::string& env = "") {
    std::string cmd = (env.empty() ? "" : "env " + env + " ") + std::string(BOPPLER_BINARY) + " " + args +
                      " </dev/null 2>" + (dir / "stderr").string();
    int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir / "stderr")};
}

// A copy of the shipped data, so that high score writes stay out of the repository.
fs::path dataCopy(const fs::path& dir) {
    fs::copy(kData, dir / "data");
    return dir / "data";
}

}  // namespace

TEST(Runner, UsageErrorsExitWith2AndSayWhy) {
    ScratchDir scratch("boppler-runner");
    const fs::path& dir = scratch.path();
    auto file = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    };
    const std::string d = dir.string();
    const std::string session = "# boppler 1.0.0 session\n# clock 43200\n0.5 space\n";
    struct Case {
        std::string args, says;
    } cases[] = {
        {"--bogus", "unknown option"},
        {"--headless --clock", "needs a value"},
        {"--headless --clock noon", "--clock"},
        {"--headless --keys " + file("bad.keys", "0 space\nsoon left\n"), "line 2"},
        {"--headless --keys " + d + "/missing.keys", "cannot read"},
        // Each number has its range: a time of day, and a limit the tick count holds.
        {"--headless --clock 86400", "below 86400"},
        {"--headless --clock -1", "below 86400"},
        {"--headless --clock 1e15", "below 86400"},
        {"--headless --max-seconds 1000000001", "from 0 to 1e9"},
        {"--headless --max-seconds 7.7e12", "from 0 to 1e9"},
        {"--headless --max-seconds inf", "from 0 to 1e9"},
        // A folder is not a key script.
        {"--headless --keys " + d, "is a folder"},
        {"--replay " + d, "is a folder"},
        // A recording this version cannot vouch for, or whose clock is no time of day.
        {"--replay " + file("future.keys", "# boppler 1.10.0 session\n0.5 space\n"), "a later version"},
        {"--replay " + file("clock1.keys", "# clock 1e15\n0.5 space\n"), "is not a time of day"},
        {"--replay " + file("clock2.keys", "# clock nan\n0.5 space\n"), "is not a time of day"},
        {"--replay " + file("clock3.keys", "# clock -0.5\n0.5 space\n"), "is not a time of day"},
        {"--replay " + file("clock4.keys", "# clock 86400\n0.5 space\n"), "is not a time of day"},
        {"--replay " + file("score.keys", session + "# best score lots\n"), "does not hold a number"},
        // Report files that cannot be written are known before the game starts.
        {"--headless --dump-state " + d + "/no/such/folder/d.json", "--dump-state: cannot write '" + d +
                                                                        "/no/such/folder/d.json': No such file"},
        {"--headless --tone-log " + d, "--tone-log: cannot write '" + d + "': Is a directory"},
        {"--headless --screenshot " + d + "/no/s.png", "--screenshot: cannot write"},
        {"--record /dev/full", "--record: cannot write '/dev/full': No space left on device"},
        // An empty name would quietly mean the usual settings file.
        {"--headless --config ''", "--config needs a file name"},
    };
    for (const Case& c : cases) {
        Outcome r = runBoppler(c.args, dir);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    }
}

// The ends of each range are in it.
TEST(Runner, OptionsTakeTheEndsOfTheirRanges) {
    ScratchDir scratch("boppler-runner");
    const fs::path& dir = scratch.path();
    fs::path data = dataCopy(dir);
    for (const char* option : {"--volume 0", "--volume 100", "--scale 1", "--scale 16", "--clock 0",
                               "--max-seconds 0"}) {
        Outcome r = runBoppler("--headless --max-seconds 0 --data " + data.string() + " " + option, dir);
        EXPECT_EQ(r.status, 0) << option << ": " << r.err;
    }
}

TEST(Runner, OutputThatCannotBeWrittenIsAFailureThatSaysWhere) {
    ScratchDir scratch("boppler-runner");
    const fs::path& dir = scratch.path();
    fs::path data = dataCopy(dir);
    struct Case {
        std::string args, says;
    } cases[] = {
        {"--help >/dev/full", "cannot write the help text: No space left on device"},
        {"--version >/dev/full", "cannot write the version: No space left on device"},
        {"--headless --max-seconds 1 --data " + data.string() + " --dump-state /dev/full",
         "could not write a report file '/dev/full': No space left on device"},
        {"--headless --max-seconds 1 --data " + data.string() + " --screenshot /dev/full",
         "could not write a report file '/dev/full': No space left on device"},
    };
    for (const Case& c : cases) {
        Outcome r = runBoppler(c.args, dir);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    }
}

TEST(Runner, AFatalErrorExitsWith1AndTheLimitWith0) {
    ScratchDir scratch("boppler-runner");
    const fs::path& dir = scratch.path();
    fs::create_directories(dir / "empty");
    Outcome missing = runBoppler("--headless --max-seconds 5 --data " + (dir / "empty").string() + " --dump-state " +
                              (dir / "d.json").string(),
                          dir);
    EXPECT_EQ(missing.status, 1);
    // What is missing, where it was looked for, and how to point the game at its files.
    EXPECT_NE(missing.err.find("File not found (openForInput \"boppler.bpl\"; searched " + (dir / "empty").string() + ")"),
              std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("--data DIR, or start it with tools/play.sh"), std::string::npos) << missing.err;
    EXPECT_NE(slurp(dir / "d.json").find("\"exit\": \"error\""), std::string::npos);

    fs::path data = dataCopy(dir);
    Outcome limit = runBoppler("--headless --max-seconds 3 --data " + data.string() + " --dump-state " +
                            (dir / "d.json").string(),
                        dir);
    EXPECT_EQ(limit.status, 0) << limit.err;
    EXPECT_NE(slurp(dir / "d.json").find("\"exit\": \"limit\""), std::string::npos);
}

// An installed game has no tools/play.sh beside it: the hint names only what it has.
TEST(Runner, TheFatalHintOfAnInstalledGameNamesNoBuildTreeScript) {
    ScratchDir scratch("boppler-runner");
    const fs::path& dir = scratch.path();
    fs::create_directories(dir / "games");
    fs::create_directories(dir / "empty");
    fs::copy_file(BOPPLER_BINARY, dir / "games" / "boppler");
    const std::string cmd = "'" + (dir / "games" / "boppler").string() + "' --headless --max-seconds 5 --data '" +
                            (dir / "empty").string() + "' </dev/null >/dev/null 2>'" + (dir / "stderr").string() + "'";
    const int raw = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
    const std::string err = slurp(dir / "stderr");
    EXPECT_NE(err.find("with --data DIR"), std::string::npos) << err;
    EXPECT_EQ(err.find("tools/play.sh"), std::string::npos) << err;
}

// Nowhere to play is no usage error: status 1, and how to play in a terminal.
TEST(Runner, WithNoDisplayAndNoTerminalTheGameSaysHowToPlay) {
    ScratchDir scratch("boppler-runner");
    const fs::path& dir = scratch.path();
    fs::path data = dataCopy(dir);
    const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER HOME='" + dir.string() +
                            "' XDG_CONFIG_HOME='" + (dir / "config").string() + "' '" BOPPLER_BINARY "' --data '" +
                            data.string() + "' </dev/null >/dev/null 2>'" + (dir / "stderr").string() + "'";
    const int raw = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
    const std::string err = slurp(dir / "stderr");
    EXPECT_NE(err.find("no display"), std::string::npos) << err;
    EXPECT_NE(err.find("to play in a terminal, start boppler in one"), std::string::npos) << err;
}

// --where names the settings file too: the usual one, or the one --config names.
TEST(Runner, WhereNamesTheSettingsFile) {
    ScratchDir scratch("boppler-runner");
    const fs::path& dir = scratch.path();
    auto where = [&](const std::string& args) {
        const std::string cmd = "env HOME='" + dir.string() + "' XDG_CONFIG_HOME='" + (dir / "config").string() +
                                "' '" BOPPLER_BINARY "' --where --data '" + dir.string() + "' " + args +
                                " </dev/null >'" + (dir / "out").string() + "' 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << args;
        return slurp(dir / "out");
    };
    EXPECT_NE(where("").find("settings file: " + (dir / "config" / "boppler" / "boppler.conf").string() + "\n"),
              std::string::npos) << where("");
    EXPECT_NE(where("--config /srv/b.conf").find("settings file: /srv/b.conf\n"), std::string::npos);
}

TEST(Runner, IdenticalRunsGiveIdenticalReports) {
    ScratchDir scratch("boppler-runner");
    const fs::path& dir = scratch.path();
    std::ofstream(dir / "play.keys") << "0.5 space\n2 left\n4 up\n6 right\n9 down\n12 -\n13 left\n20 P\n21 p\n25 q\n";
    std::string outputs[2][3];
    for (int i = 0; i < 2; ++i) {
        fs::path run = dir / ("run" + std::to_string(i));
        fs::create_directories(run);
        fs::path data = dataCopy(run);
        Outcome r = runBoppler("--headless --data " + data.string() + " --keys " + (dir / "play.keys").string() +
                            " --dump-state " + (run / "d.json").string() + " --screenshot " + (run / "s.png").string() +
                            " --tone-log " + (run / "t.log").string(),
                        run);
        ASSERT_EQ(r.status, 0) << r.err;
        outputs[i][0] = slurp(run / "d.json");
        outputs[i][1] = slurp(run / "s.png");
        outputs[i][2] = slurp(run / "t.log");
    }
    EXPECT_NE(outputs[0][0].find("\"exit\": \"quit\""), std::string::npos) << outputs[0][0];
    EXPECT_NE(outputs[0][0].find("\"hiScoreWrites\": 1"), std::string::npos) << "quitting in play saves the best score";
    for (int k = 0; k < 3; ++k) EXPECT_EQ(outputs[0][k], outputs[1][k]) << "report " << k;
    EXPECT_EQ(outputs[0][1].substr(1, 3), "PNG");
}

namespace {

// Every file of a folder with its bytes: what a run must leave exactly as it was.
std::map<std::string, std::string> contents(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out[entry.path().filename().string()] = slurp(entry.path());
    return out;
}

}  // namespace

TEST(Runner, AReplayEndsAlikeWhateverTheFolderSaysAndWritesNothing) {
    ScratchDir scratch("boppler-runner");
    const fs::path& dir = scratch.path();
    // Quitting in play saves the best score: a replay that wrote files would write here.
    const std::string keys = "0.5 space\n2 right\n3 up\n5 down\n8 q\n";
    struct Case {
        std::string name, header;
        bool sameEnd;  // without a recorded best score, the folder's is the one shown
    } cases[] = {
        {"recorded", "# boppler 1.0.0 session\n# clock 43210.5000\n# best score 4321\n", true},
        {"unrecorded", "# boppler 1.0.0 session\n# clock 43210.5000\n", false},
    };
    for (const Case& c : cases) {
        std::ofstream(dir / (c.name + ".keys")) << c.header << keys;
        std::string ends[2][2];
        for (int i = 0; i < 2; ++i) {
            fs::path run = dir / (c.name + std::to_string(i));
            fs::create_directories(run);
            fs::path data = dataCopy(run);
            std::ofstream(data / "hiscore.bpl", std::ios::binary) << (i == 0 ? "0\r\n" : "99999\r\n");
            auto before = contents(data);
            Outcome r = runBoppler("--replay " + (dir / (c.name + ".keys")).string() + " --data " + data.string() +
                                       " --dump-state " + (run / "d.json").string() + " --screenshot " +
                                       (run / "s.png").string(),
                                   run);
            ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
            EXPECT_EQ(contents(data), before) << c.name << ": the replay wrote into its data folder";
            ends[i][0] = slurp(run / "d.json");
            ends[i][1] = slurp(run / "s.png");
            EXPECT_NE(ends[i][0].find("\"hiScoreWrites\": 1"), std::string::npos) << ends[i][0];
        }
        EXPECT_EQ(ends[0][0] == ends[1][0], c.sameEnd) << c.name << "\n" << ends[0][0] << ends[1][0];
        EXPECT_EQ(ends[0][1] == ends[1][1], c.sameEnd) << c.name << ": the screens";
        if (c.sameEnd) {
            EXPECT_NE(ends[0][0].find("\"hiScore\": 4321"), std::string::npos) << ends[0][0];
        }
    }
}

// Without --data a replay reads the player's folder over the installed one, as play does,
// and still writes nothing: not the folder's high score file, nor the folder itself, which
// play would have made at its first save.
TEST(Runner, AReplayWithoutDataLeavesThePlayersFolderAsItFindsIt) {
    ScratchDir scratch("boppler-runner");
    const fs::path& dir = scratch.path();
    const std::string keys = "0.5 space\n2 right\n5 q\n";
    for (std::string header : {"# clock 43210.5000\n# best score 4321\n", "# clock 43210.5000\n"}) {
        SCOPED_TRACE(header);
        fs::path xdg = dir / "xdg", home = dir / "home";
        fs::remove_all(xdg);
        fs::create_directories(xdg);
        fs::create_directories(home);
        std::ofstream(dir / "session.keys") << "# boppler 1.0.0 session\n" << header << keys;
        Outcome r = runBoppler("--replay " + (dir / "session.keys").string() + " --dump-state " +
                                   (dir / "d.json").string(),
                               dir, "XDG_DATA_HOME=" + xdg.string() + " HOME=" + home.string());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(slurp(dir / "d.json").find("\"hiScoreWrites\": 1"), std::string::npos) << "no save was replayed";
        EXPECT_TRUE(fs::is_empty(xdg)) << "the replay wrote into XDG_DATA_HOME";
        EXPECT_TRUE(fs::is_empty(home)) << "the replay wrote into the home folder";
    }
}

// --record names the file the session is written to; until there is a session (a window or
// a terminal to play in) a file already there keeps what it holds, and none is made.
TEST(Runner, ARecordingFileIsLeftAloneWhenNoDeviceOpens) {
    ScratchDir scratch("boppler-runner");
    const fs::path& dir = scratch.path();
    const std::string before = "# boppler 1.0.0 session\n# clock 43200.0000\n0.5 space\n";
    std::ofstream(dir / "kept.keys") << before;
    for (const char* name : {"kept.keys", "new.keys"}) {
        SCOPED_TRACE(name);
        Outcome r = runBoppler("--record " + (dir / name).string() + " >/dev/null", dir,
                               "-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER HOME=" + dir.string());
        EXPECT_EQ(r.status, 1) << r.err;  // no device is a failure, not a usage error
        EXPECT_NE(r.err.find("cannot open a window"), std::string::npos) << r.err;
    }
    EXPECT_EQ(slurp(dir / "kept.keys"), before);
    EXPECT_FALSE(fs::exists(dir / "new.keys"));
}

// Memory must not grow with playing time: a long run that plays (and so sounds) all the
// way, a retry every 25 seconds, peaks where a short one does, tone log or not.
TEST(Runner, MemoryStaysFlatOverALongRun) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's own memory hides the program's";
#endif
    ScratchDir scratch("boppler-runner");
    const fs::path& dir = scratch.path();
    // Every retry saves the best score; a folder in memory, where there is one, saves the
    // run a disk write each time.
    std::string shm = "/dev/shm/boppler-runner-XXXXXX";
    bool inMemory = ::access("/dev/shm", W_OK) == 0 && ::mkdtemp(shm.data());
    struct Remove {
        std::string path;
        ~Remove() {
            std::error_code ignored;
            if (!path.empty()) fs::remove_all(path, ignored);
        }
    } removeShm{inMemory ? shm : ""};
    fs::path data = dataCopy(inMemory ? fs::path(shm) : dir);
    constexpr int kSeconds = 20000;
    {
        std::ofstream keys(dir / "retry.keys");
        keys << "0.5 space\n";
        for (int t = 25; t < kSeconds; t += 25) keys << t << " c\n";
    }
    struct Case {
        std::string name;
        bool toneLog;
    } cases[] = {{"no tone log", false}, {"tone log", true}};
    for (const Case& c : cases) {
        std::vector<std::string> args = {BOPPLER_BINARY, "--headless", "--data", data.string(), "--keys",
                                         (dir / "retry.keys").string(), "--max-seconds", std::to_string(kSeconds)};
        if (c.toneLog) {
            args.push_back("--tone-log");
            args.push_back((dir / "tones").string());
        }
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
        long peakKb = usage.ru_maxrss;
        RecordProperty(c.name == "tone log" ? "peak_kb_tone_log" : "peak_kb", std::to_string(peakKb));
        EXPECT_LT(peakKb, 20 * 1024) << c.name << ": " << peakKb << " kB at the peak";
    }
    // The run really played: about fifteen tones a second went into the log.
    std::ifstream log(dir / "tones");
    long lines = std::count(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>(), '\n');
    EXPECT_GT(lines, 10L * kSeconds);
}

// The best score a recording notes must come back as the very same number the game read,
// however many digits it has (seven-digit printing would turn 12345678 into 12345680).
TEST(Runner, ARecordedBestScoreReadsBackExactly) {
    for (float score : {0.0f, 6413.0f, 12345678.0f, 16777215.0f, 0.1f, -5.5f, 3.4028235e38f, 1.17549435e-38f}) {
        std::string line = boppler::bestScoreLine(score);
        ASSERT_EQ(line.rfind("# best score ", 0), 0u) << line;
        std::string file = boppler::hiScoreFileText(line.substr(13));
        boppler::NumberReader reader(file);
        float back = 0;
        ASSERT_TRUE(reader.next(back)) << line;
        EXPECT_EQ(back, score) << line;
    }
}
