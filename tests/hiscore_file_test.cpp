// SPDX-License-Identifier: GPL-2.0-or-later
// The high score file survives whatever stops its write: a read-only folder, a full disk,
// a kill -9, a failed flush; two games on one folder take turns and never lower what the
// other saved; and the file keeps its own form (a link stays, the mode is kept).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cfloat>
#include <csignal>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "gameruns.h"
#include "game/game.h"
#include "maze/datacheck.h"
#include "platform/font8x8.h"
#include "platform/headless.h"
#include "platform/quitsignals.h"
#include "platform/platform.h"


namespace boppler {
namespace {

using namespace gameruns;
using fixture::slurp;
using fixture::spit;

// --- The high score file survives a failed write --------------------------------------

// Space starts play, Q quits from it: the best score is written on the way out.
constexpr std::string_view kQuitKeys = "1 space\n2 Q\n";

// The old file is one the game would not write back byte for byte, so that a write that
// got through would show.
constexpr std::string_view kOldHiScore = "1234.0\r\n";

TEST(HiScoreSafety, AReadOnlyFolderKeepsTheOldFile) {
    ShippedCopy data;
    spit(data / "hiscore.bpl", std::string(kOldHiScore));
    ::chmod(data.path().c_str(), 0555);
    std::map<std::string, std::string> before = snapshot(data.path());
    Outcome o = unprivileged([&] {
        Outcome result;
        result.skipReason = nobodyCannotTell(data);
        result.skipped = !result.skipReason.empty();
        if (result.skipped) return result;
        std::string probe = (data / ".probe").string();
        int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.c_str());
            result.skipped = true;
            result.skipReason = "folder modes do not stop this process";
            return result;
        }
        InProcessRun run;
        play(run, data.path(), kQuitKeys, 10);
        return outcomeOf(run, "Permission denied", "openForOutput \"hiscore.bpl\"");
    });
    ::chmod(data.path().c_str(), 0755);
    if (o.skipped) GTEST_SKIP() << o.skipReason;
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.stderrText,
              "boppler: Permission denied (openForOutput \"hiscore.bpl\"; data folder " + data.path().string() + ")\n");
    EXPECT_GT(o.reportRow, 0);
    EXPECT_EQ(snapshot(data.path()), before);
}

// The child that plays on a full disk: on a tiny memory file system of its own when it may
// mount one (the real "Disk full"), else with a file-size limit of 0, which fails the same
// write in the same place with another message.
Outcome playOnFullDisk(const fs::path& folder, bool& realDisk) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        Outcome o;
        bool mounted = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        fs::path disk = folder / "disk";
        fs::create_directory(disk);
        mounted = mounted && ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=512k") == 0;
        fs::path data = mounted ? disk : folder;
        if (mounted) {
            for (const auto& entry : fs::directory_iterator(folder))
                if (entry.is_regular_file()) fs::copy(entry.path(), disk);
            // Fill what is left, to the last page.
            std::string block(4096, 'x');
            int fd = ::open((disk / ".filler").c_str(), O_WRONLY | O_CREAT, 0644);
            while (::write(fd, block.data(), block.size()) > 0) {
            }
            ::close(fd);
        } else {
            fs::remove(disk);
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit none{0, 0};
            ::setrlimit(RLIMIT_FSIZE, &none);
        }
        std::map<std::string, std::string> before = snapshot(data);
        InProcessRun run;
        play(run, data, kQuitKeys, 10);
        o = outcomeOf(run, mounted ? "Disk full" : "Path/File access error", "closeFile \"hiscore.bpl\"");
        o.skipReason = mounted ? "tmpfs" : "rlimit";
        o.folderChanged = snapshot(data) != before;
        std::string text = encode(o);
        if (::write(fds[1], text.data(), text.size()) < 0) _exit(3);
        _exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the full-disk child died");
    Outcome o = decode(text);
    realDisk = o.skipReason == "tmpfs";
    return o;
}

TEST(HiScoreSafety, AFullDiskKeepsTheOldFile) {
    ShippedCopy data;
    spit(data / "hiscore.bpl", std::string(kOldHiScore));
    bool realDisk = false;
    Outcome o = playOnFullDisk(data.path(), realDisk);
    RecordProperty("disk", realDisk ? "tmpfs" : "file-size limit");
    EXPECT_EQ(o.status, 1);
    std::string message = realDisk ? "Disk full" : "Path/File access error";
    std::string line = "boppler: " + message + " (closeFile \"hiscore.bpl\"; data folder /";
    EXPECT_EQ(o.stderrText.substr(0, line.size()), line);
    EXPECT_GT(o.reportRow, 0);
    EXPECT_EQ(o.skipReason, realDisk ? "tmpfs" : "rlimit");
    EXPECT_FALSE(o.folderChanged);
    EXPECT_EQ(slurp(data / "hiscore.bpl"), kOldHiScore);
}

// Every file, link and folder under `top`, by its path from there, with what it holds.
std::map<std::string, std::string> everythingUnder(const fs::path& top) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
        const std::string name = fs::relative(entry.path(), top).string();
        const fs::file_status status = entry.symlink_status();
        found[name] = fs::is_symlink(status)   ? "link to " + fs::read_symlink(entry.path()).string()
                      : fs::is_directory(status) ? "folder"
                                                 : slurp(entry.path());
    }
    return found;
}

// A data folder the best score cannot be saved in is found as the game starts, where it
// used to surface only at the first save, as "File not found" with advice to point the
// game at its files. The program says why in the system's words, and plays on with the
// best score kept only while it runs: the quit saves nothing, ends as quitting does, and
// leaves every folder as it was.
TEST(HiScoreSafety, AFolderThatCannotTakeTheScoreIsToldAtStartAndPlayGoesOn) {
    fixture::ScratchDir scratch("boppler-nosave");
    const fs::path root = scratch.path();
    ::chmod(root.c_str(), 0755);
    struct Case {
        const char* name;
        std::function<void(const fs::path& here)> make;
        bool withData;     // --data here/data, else the player's folder in here/xdg
        bool asNobody;
        std::string where; // the folder the reason is about, below `here`
        const char* why;
    } cases[] = {
        {"XDG_DATA_HOME is a file", [](const fs::path& here) { spit(here / "xdg", "a file\n"); }, false, false,
         "xdg/boppler", "Not a directory"},
        {"the best score is a link into a missing folder",
         [](const fs::path& here) {
             fs::create_directories(here / "xdg/boppler");
             fs::create_symlink("../../gone/best.bpl", here / "xdg/boppler/hiscore.bpl");
         },
         false, false, "gone", "No such file or directory"},
        {"a folder the player may not write",
         [](const fs::path& here) {
             fs::copy(fs::path(BOPPLER_SOURCE_DIR) / "data", here / "data");
             ::chmod((here / "data").c_str(), 0555);
         },
         true, true, "data", "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path here = root / c.name;
        fs::create_directories(here / "home");
        ::chmod(here.c_str(), 0755);
        c.make(here);
        std::map<std::string, std::string> before = everythingUnder(here);
        Outcome o = runBinary(c.withData ? here / "data" : fs::path(), kQuitKeys, 10, c.asNobody,
                              {"XDG_DATA_HOME=" + (here / "xdg").string(), "HOME=" + (here / "home").string()});
        if (c.withData) ::chmod((here / "data").c_str(), 0755);
        if (o.skipped) {
            RecordProperty(c.name, o.skipReason);
            continue;
        }
        EXPECT_EQ(o.status, 0) << o.stderrText;
        const std::string line = "boppler: the best score cannot be saved in " + (here / c.where).string() + ": " +
                                 c.why + "; playing on, but it will not be kept\n";
        EXPECT_EQ(o.stderrText, line);
        EXPECT_EQ(everythingUnder(here), before);
    }
}

// Digits and CR LF, nothing else: one score as the game writes it.
bool wholeScore(const std::string& text) {
    std::size_t digits = text.find_first_not_of("0123456789");
    return digits > 0 && digits != std::string::npos && text.substr(digits) == "\r\n";
}

// A process that writes the best score over and over, each one higher, killed at random
// moments: after every kill the file holds one whole score, never a lower one than seen
// before, and the game reads it.
TEST(HiScoreSafety, AKillDuringTheWriteLeavesAWholeFile) {
    ShippedCopy data;
    std::mt19937 random(20240611);
    long seen = 1234;
    int kills = 0;
    for (int round = 0; round < 150; ++round) {
        pid_t child = ::fork();
        if (child == 0) {
            HeadlessDevice device;
            PlatformOptions options;
            options.directory = data.path().string();
            options.maxSeconds = 1;  // a fatal report would wait for a key; this ends it
            Platform pf(device, options);
            Game g(pf);
            try {
                for (long score = seen + 1;; ++score) {
                    g.st.hiScore = static_cast<float>(score);
                    writeHiScore(g);
                }
            } catch (const ProgramEnd&) {
                _exit(2);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (WIFSIGNALED(status)) ++kills;
        ASSERT_FALSE(WIFEXITED(status)) << "the writer stopped by itself";

        std::string text = slurp(data / "hiscore.bpl");
        ASSERT_TRUE(wholeScore(text)) << "round " << round << ": '" << text << "'";
        long value = std::stol(text);
        ASSERT_GE(value, seen) << "round " << round;
        seen = value;
    }
    EXPECT_EQ(kills, 150);
    // The score the game reads is the last one seen.
    HeadlessDevice device;
    PlatformOptions options;
    options.directory = data.path().string();
    Platform pf(device, options);
    Game g(pf);
    readHiScore(g);
    EXPECT_EQ(g.st.hiScore, static_cast<float>(seen));
}

std::vector<fs::path> temporaries(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".hiscore.bpl.", 0) == 0 && entry.path().filename() != kHiScoreLock)
            found.push_back(entry.path());
    return found;
}

// Those kills leave the temporary files of their writes behind. The next write clears the
// ones nobody has touched for long, and leaves alone one that may be another program's
// write in progress.
TEST(HiScoreSafety, TheNextWriteClearsWhatKilledWritesLeft) {
    ShippedCopy data;
    for (int round = 0; round < 40; ++round) {
        pid_t child = ::fork();
        if (child == 0) {
            HeadlessDevice device;
            PlatformOptions options;
            options.directory = data.path().string();
            Platform pf(device, options);
            Game g(pf);
            for (;;) writeHiScore(g);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200 + round * 50));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    std::vector<fs::path> left = temporaries(data.path());
    RecordProperty("leftByKills", static_cast<int>(left.size()));
    // One more, in case no kill caught a write half-way on a fast disk.
    left.push_back(data / ".hiscore.bpl.Stale1");
    spit(left.back(), "12");
    fs::path inProgress = data / ".hiscore.bpl.Fresh1";
    spit(inProgress, "5");
    auto anHourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const fs::path& file : left) fs::last_write_time(file, anHourAgo);

    HeadlessDevice device;
    PlatformOptions options;
    options.directory = data.path().string();
    Platform pf(device, options);
    Game g(pf);
    g.st.hiScore = 1234567;
    writeHiScore(g);
    EXPECT_EQ(temporaries(data.path()), std::vector<fs::path>{inProgress});
    EXPECT_EQ(slurp(data / "hiscore.bpl"), "1234567\r\n");
}

// --- Two games on one folder ----------------------------------------------------------

// A game that saves after another game saved a better best score leaves the better one on
// file, and goes on showing its own.
TEST(HiScoreSharing, AGameNeverLowersWhatAnotherSaved) {
    ShippedCopy data;
    spit(data / "hiscore.bpl", "0\r\n");
    HeadlessDevice device;
    PlatformOptions options;
    options.directory = data.path().string();
    Platform pf(device, options);
    Game mine(pf);
    readHiScore(mine);
    ASSERT_EQ(mine.st.hiScore, 0);

    // Meanwhile another program plays a game on the folder and quits from its game-over screen.
    std::string keys = slurp(fs::path(BOPPLER_SOURCE_DIR) / "tests/golden/gameover-quit.keys");
    Outcome other = runBinary(data.path(), keys, 60, false);
    ASSERT_EQ(other.status, 0) << other.stderrText;
    std::string theirs = slurp(data / "hiscore.bpl");
    ASSERT_TRUE(wholeScore(theirs)) << theirs;
    long best = std::stol(theirs);
    ASSERT_GT(best, 1);

    mine.st.hiScore = static_cast<float>(best - 1);
    writeHiScore(mine);
    EXPECT_EQ(slurp(data / "hiscore.bpl"), theirs);
    EXPECT_EQ(mine.st.hiScore, best - 1) << "the counter shows this game's own best";
    mine.st.hiScore = static_cast<float>(best + 1);
    writeHiScore(mine);
    EXPECT_EQ(slurp(data / "hiscore.bpl"), std::to_string(best + 1) + "\r\n");
}

// Two programs saving over and over at the same time, each its own rising best: each save
// takes its turn, so the file never falls below a best already saved and ends with the
// higher of the two.
TEST(HiScoreSharing, SavesAtTheSameTimeTakeTurns) {
    ShippedCopy data;
    spit(data / "hiscore.bpl", "0\r\n");
    constexpr int kSaves = 100;
    auto saver = [&](int odd) {
        pid_t child = ::fork();
        if (child != 0) return child;
        HeadlessDevice device;
        PlatformOptions options;
        options.directory = data.path().string();
        options.maxSeconds = 1;  // a fatal report would wait for a key; this ends it
        Platform pf(device, options);
        Game g(pf);
        try {
            for (int i = 1; i <= kSaves; ++i) {
                g.st.hiScore = static_cast<float>(2 * i + odd);
                writeHiScore(g);
                std::optional<float> now = pf.numberOnFile("hiscore.bpl");
                if (!now || *now < g.st.hiScore) _exit(1);
            }
        } catch (const ProgramEnd&) {
            _exit(2);
        }
        _exit(0);
    };
    pid_t even = saver(0), odd = saver(1);
    for (pid_t child : {even, odd}) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status)) << "saver " << child;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the file fell below a saved best, 2: a save failed";
    }
    EXPECT_EQ(slurp(data / "hiscore.bpl"), std::to_string(2 * kSaves + 1) + "\r\n");
}

// Holds the lock that a save of hiscore.bpl in `folder` takes, as a game stopped in the
// middle of its save would, until it goes out of scope.
class LockHolder {
public:
    explicit LockHolder(const fs::path& folder)
        : fd_(::open((folder / std::string(kHiScoreLock)).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644)) {
        if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) throw std::runtime_error("cannot take the lock");
    }
    ~LockHolder() { ::close(fd_); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

private:
    int fd_;
};

// The headless device, keeping what the platform asks it to tell the player.
struct NoticeDevice final : HeadlessDevice {
    void outsideWait(std::string_view notice) override { notices.emplace_back(notice); }
    std::vector<std::string> notices;
};

// A save takes turns with another game's, but waits for it only a while: a game stopped in
// the middle of its save (or any other holder that is stuck) would hold the lock for ever.
// The player is told, on stderr and through the device, and the score is saved without the
// lock, still never below the best score on file.
TEST(HiScoreSharing, ALockHeldForEverIsWaitedForAWhileThenSavedWithout) {
    struct Case {
        const char* name;
        const char* onFile;
        float score;
        const char* after;
    } cases[] = {
        {"a new best", "1234\r\n", 5000, "5000\r\n"},
        {"a better one on file", "9000\r\n", 5000, "9000\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShippedCopy data;
        spit(data / "hiscore.bpl", c.onFile);
        LockHolder held(data.path());
        Outcome o = inChild([&] {
            ::alarm(60);  // a save that waits for ever fails here, not at the suite's timeout
            NoticeDevice device;
            std::ostringstream text;
            PlatformOptions options;
            options.directory = data.path().string();
            options.maxSeconds = 10;
            options.stderrStream = &text;
            options.lockWait = std::chrono::seconds(1);
            Platform pf(device, options);
            Game g(pf);
            g.st.hiScore = c.score;
            Outcome result;
            try {
                writeHiScore(g);
                result.status = 0;
            } catch (const ProgramEnd& end) {
                result.status = end.status;
            }
            result.stderrText = text.str();
            for (const std::string& n : device.notices) result.stderrText += "notice: " + n + "\n";
            return result;
        });
        EXPECT_EQ(o.status, 0) << o.stderrText;
        EXPECT_EQ(slurp(data / "hiscore.bpl"), c.after);
        EXPECT_TRUE(temporaries(data.path()).empty());
        EXPECT_NE(o.stderrText.find("waiting for it"), std::string::npos) << o.stderrText;
        EXPECT_NE(o.stderrText.find("saving without it"), std::string::npos) << o.stderrText;
        // Shown while the wait lasts, and taken away after it.
        EXPECT_NE(o.stderrText.find("notice: WAITING"), std::string::npos) << o.stderrText;
        EXPECT_NE(o.stderrText.find("notice: \n"), std::string::npos) << o.stderrText;
    }
}

// What a child process writes to a pipe, read until `wanted` is in it (empty: until the
// pipe's end) or `patience` is up.
std::string readUntil(int fd, std::string_view wanted, std::chrono::seconds patience) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + patience;
    while (wanted.empty() || text.find(wanted) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[512];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

// A logout sends SIGHUP and then SIGTERM; the first one has the game save and quit. The
// second, while the save waits for another game's lock, ends that wait (however long it
// may still be) but not the save, nor the process: the score is saved without the lock,
// and the program ends as quitting does, leaving no temporary file.
TEST(HiScoreSharing, QuitSignalsEndTheLockWaitButNeverTheSave) {
    for (int second : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(second);
        ShippedCopy data;
        spit(data / "hiscore.bpl", "1234\r\n");
        LockHolder held(data.path());
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(fds[1], 2);
            ::close(fds[0]);
            ::alarm(60);
            catchQuitSignals();
            std::raise(SIGHUP);  // the first: the game is on its way out, saving
            HeadlessDevice device;
            PlatformOptions options;
            options.directory = data.path().string();
            options.maxSeconds = 10;
            options.stderrStream = &std::cerr;
            options.lockWait = std::chrono::minutes(10);
            Platform pf(device, options);
            Game g(pf);
            g.st.hiScore = 5000;
            try {
                writeHiScore(g);
            } catch (const ProgramEnd&) {
                _exit(2);
            }
            _exit(0);
        }
        ::close(fds[1]);
        std::string text = readUntil(fds[0], "waiting for it", std::chrono::seconds(20));
        ::kill(child, second);
        text += readUntil(fds[0], "", std::chrono::seconds(30));
        ::close(fds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0) << text;
        EXPECT_EQ(slurp(data / "hiscore.bpl"), "5000\r\n");
        EXPECT_TRUE(temporaries(data.path()).empty());
        EXPECT_NE(text.find("saving without it"), std::string::npos) << text;
    }
}

// --- The high score file's own form ---------------------------------------------------

// One save of `score` into `folder`, as a game does it; a key answers a fatal report.
Outcome saveScore(const fs::path& folder, float score, const std::string& message = "", const std::string& where = "") {
    InProcessRun run;
    run.device = std::make_unique<HeadlessDevice>(fixture::script("1 x\n"));
    PlatformOptions options;
    options.directory = folder.string();
    options.maxSeconds = 10;
    options.stderrStream = &run.stderrText;
    run.pf = std::make_unique<Platform>(*run.device, options);
    run.g = std::make_unique<Game>(*run.pf);
    run.g->st.hiScore = score;
    try {
        writeHiScore(*run.g);
    } catch (const ProgramEnd& end) {
        run.end = end;
    }
    return outcomeOf(run, message, where);
}

unsigned modeOf(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// A high score file that is a symbolic link stays one: the file it leads to is replaced,
// atomically in its own folder, and keeps its mode.
TEST(HiScoreForm, ALinkStaysAndTheFileItLeadsToIsReplaced) {
    struct Case {
        const char* name;
        const char* link;      // what data/hiscore.bpl holds
        const char* via;       // a second link in elsewhere/, or none
        bool targetExists;
    } cases[] = {
        {"relative", "../elsewhere/best.bpl", nullptr, true},
        {"absolute", "", nullptr, true},
        {"two links", "../elsewhere/via.bpl", "best.bpl", true},
        {"to no file yet", "../elsewhere/best.bpl", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::ScratchDir root("boppler-link");
        fs::path data = root.path() / "data", elsewhere = root.path() / "elsewhere";
        fs::create_directories(data);
        fs::create_directories(elsewhere);
        fs::path target = elsewhere / "best.bpl";
        if (c.targetExists) {
            spit(target, "1234\r\n");
            ::chmod(target.c_str(), 0640);
        }
        std::string link = *c.link ? c.link : target.string();
        fs::create_symlink(link, data / "hiscore.bpl");
        if (c.via) fs::create_symlink(c.via, elsewhere / "via.bpl");

        Outcome o = saveScore(data, 5000);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.stderrText, "");
        EXPECT_TRUE(fs::is_symlink(data / "hiscore.bpl"));
        EXPECT_EQ(fs::read_symlink(data / "hiscore.bpl").string(), link);
        EXPECT_EQ(slurp(target), "5000\r\n");
        if (c.targetExists) {
            EXPECT_EQ(modeOf(target), 0640u);
        }
        std::set<std::string> there = {"best.bpl", ".best.bpl.lock"};
        if (c.via) there.insert("via.bpl");
        EXPECT_EQ(namesIn(elsewhere), there) << "the lock and nothing else beside the file";
        EXPECT_EQ(namesIn(data), std::set<std::string>{"hiscore.bpl"});
    }

    // A link to something that is no plain file is never replaced.
    fixture::ScratchDir root("boppler-link");
    fs::path pipe = root.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    fs::create_symlink("pipe", root.path() / "hiscore.bpl");
    PipeWatch watch(pipe);
    Outcome o = saveScore(root.path(), 5000, "Not a plain file", "openForOutput \"hiscore.bpl\"");
    EXPECT_FALSE(watch.waitedForAWriter()) << "reading the best score through the link waited for a writer";
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(reportedOnStderr(o.stderrText, "Not a plain file", "openForOutput \"hiscore.bpl\"")) << o.stderrText;
    EXPECT_GT(o.reportRow, 0);
    EXPECT_EQ(fs::status(pipe).type(), fs::file_type::fifo);
}

// A high score file the player made read-only is left alone even in a folder that could
// take a new one: "Permission denied", as opening it for output would be.
TEST(HiScoreForm, AReadOnlyFileIsPermissionDenied) {
    ShippedCopy data;
    fs::path file = data / "hiscore.bpl";
    spit(file, std::string(kOldHiScore));
    if (::geteuid() == 0) {  // the player's own folder and file
        ASSERT_EQ(::chown(data.path().c_str(), kNobody, kNoGroup), 0);
        ASSERT_EQ(::chown(file.c_str(), kNobody, kNoGroup), 0);
    }
    ::chmod(file.c_str(), 0444);
    std::map<std::string, std::string> before = snapshot(data.path());
    Outcome o = unprivileged([&] {
        Outcome result;
        result.skipReason = nobodyCannotTell(data);
        if (result.skipReason.empty() && ::access(file.c_str(), W_OK) == 0)
            result.skipReason = "file modes do not stop this process";
        if (result.skipReason.empty() && ::access(data.path().c_str(), W_OK) != 0)
            result.skipReason = "the folder is not writable here";
        result.skipped = !result.skipReason.empty();
        if (result.skipped) return result;
        return saveScore(data.path(), 5000, "Permission denied", "openForOutput \"hiscore.bpl\"");
    });
    if (o.skipped) GTEST_SKIP() << o.skipReason;
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(reportedOnStderr(o.stderrText, "Permission denied", "openForOutput \"hiscore.bpl\"")) << o.stderrText;
    EXPECT_GT(o.reportRow, 0);
    EXPECT_EQ(snapshot(data.path()), before);
    EXPECT_EQ(modeOf(file), 0444u);
}

// A save into a folder that is not there (gone since the game started, or the folder a
// link leads into) is "Path not found": "File not found" is for a file the game looks for,
// and the program's advice that goes with it, to point the game at its files, would mislead.
TEST(HiScoreForm, AMissingFolderIsPathNotFound) {
    fixture::ScratchDir root("boppler-gone");
    fs::create_directories(root.path() / "data");
    fs::create_symlink("../elsewhere/best.bpl", root.path() / "data/hiscore.bpl");
    for (const fs::path& folder : {root.path() / "gone", root.path() / "data"}) {
        SCOPED_TRACE(folder);
        Outcome o = saveScore(folder, 5000, "Path not found", "openForOutput \"hiscore.bpl\"");
        EXPECT_EQ(o.status, 1);
        EXPECT_TRUE(reportedOnStderr(o.stderrText, "Path not found", "openForOutput \"hiscore.bpl\"")) << o.stderrText;
        EXPECT_GT(o.reportRow, 0);
    }
    EXPECT_FALSE(fs::exists(root.path() / "gone"));
    EXPECT_FALSE(fs::exists(root.path() / "elsewhere"));
}

// From here on every one of `calls` fails in this process with `error`, as on a file system
// that cannot do it (fchmod where files have no modes, fsync on a disk that has gone bad).
bool refuseCalls(std::initializer_list<int> calls, int error) {
    const auto count = static_cast<unsigned char>(calls.size());
    std::vector<sock_filter> filter = {BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    unsigned char left = count;
    for (int call : calls) filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), left--, 0));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(error)));
    sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A save in a child process in which `calls` fail with `error`: what it reported.
Outcome saveRefusing(const fs::path& folder, float score, std::initializer_list<int> calls, int error,
                     const std::string& message, const std::string& where) {
    return inChild([&] {
        if (!refuseCalls(calls, error)) {
            Outcome skipped;
            skipped.skipped = true;
            skipped.skipReason = std::string("no seccomp filter: ") + std::strerror(errno);
            return skipped;
        }
        return saveScore(folder, score, message, where);
    });
}

// The new file keeps the old one's mode; a write that cannot give it that mode is a failed
// write, reported, and the old file stays.
TEST(HiScoreForm, TheNewFileKeepsTheOldModeOrTheWriteFails) {
    ShippedCopy data;
    fs::path file = data / "hiscore.bpl";
    ::chmod(file.c_str(), 0604);
    Outcome o = saveScore(data.path(), 5000);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(modeOf(file), 0604u);

    std::map<std::string, std::string> before = snapshot(data.path());
    o = saveRefusing(data.path(), 6000, {__NR_fchmod}, EPERM, "Permission denied", "openForOutput \"hiscore.bpl\"");
    if (o.skipped) GTEST_SKIP() << o.skipReason;
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(reportedOnStderr(o.stderrText, "Permission denied", "openForOutput \"hiscore.bpl\"")) << o.stderrText;
    EXPECT_GT(o.reportRow, 0);
    EXPECT_EQ(snapshot(data.path()), before);
    EXPECT_EQ(slurp(file), "5000\r\n");
    EXPECT_EQ(modeOf(file), 0604u);
}

// The new file reaches the disk before it replaces the old one: a save whose flush fails
// (a disk gone bad, a network file system gone away) is a failed write, reported, and the
// old file stays, with no temporary file left beside it.
TEST(HiScoreSafety, AFlushThatFailsKeepsTheOldFile) {
    ShippedCopy data;
    spit(data / "hiscore.bpl", std::string(kOldHiScore));
    std::map<std::string, std::string> before = snapshot(data.path());
    Outcome o = saveRefusing(data.path(), 6000, {__NR_fsync, __NR_fdatasync}, EIO, "Path/File access error",
                             "closeFile \"hiscore.bpl\"");
    if (o.skipped) GTEST_SKIP() << o.skipReason;
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(reportedOnStderr(o.stderrText, "Path/File access error", "closeFile \"hiscore.bpl\"")) << o.stderrText;
    EXPECT_GT(o.reportRow, 0);
    EXPECT_EQ(snapshot(data.path()), before);
}

}  // namespace
}  // namespace boppler
