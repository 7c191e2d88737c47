// SPDX-License-Identifier: GPL-2.0-or-later
// Broken data folders end cleanly: every way a sprite file, a stage file or the high score
// file can be wrong ends either in the documented fatal report (message and file on the
// screen and on stderr, exit status 1, nothing in the folder touched) or, where the game
// reads the fault as a number after all, in an ordinary game; the data checker names the
// file in each case. And the high score file survives whatever stops its write: a
// read-only folder, a full disk, a kill -9.
//
// Tests run as root in CI, where file modes stop nobody; the cases that need a refusal run
// in a child process that has given up root for the "nobody" user.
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
#include "game/game.h"
#include "maze/datacheck.h"
#include "platform/font8x8.h"
#include "platform/headless.h"
#include "platform/quitsignals.h"
#include "platform/platform.h"

namespace boppler {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

using fixture::slurp;
using fixture::spit;

// A copy of the shipped data in a scratch folder that "nobody" may read, best score 1234.
class ShippedCopy {
public:
    ShippedCopy() : scratch_("boppler-baddata") {
        fs::copy(fs::path(BOPPLER_SOURCE_DIR) / "data", path());
        spit(path() / "hiscore.bpl", "1234\r\n");
        ::chmod(path().c_str(), 0755);
        for (const auto& entry : fs::directory_iterator(path())) ::chmod(entry.path().c_str(), 0644);
    }
    ~ShippedCopy() { ::chmod(path().c_str(), 0755); }  // so that it can be removed
    const fs::path& path() const { return scratch_.path(); }
    fs::path operator/(const std::string& name) const { return path() / name; }

private:
    fixture::ScratchDir scratch_;
};

// The empty lock file that a save leaves beside the high score file, for the next save.
constexpr std::string_view kHiScoreLock = ".hiscore.bpl.lock";

// Every file of a folder with its bytes, hidden ones included: two equal snapshots mean
// nothing was written, left behind or removed. An empty lock file holds nothing.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name == kHiScoreLock && fs::file_size(entry.path()) == 0) continue;
        fs::file_status status = entry.symlink_status();
        if (fs::is_symlink(status))
            files[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (!fs::is_regular_file(status))
            files[name] = "not a plain file";  // reading a pipe would wait for ever
        else
            files[name] = slurp(entry.path());
    }
    return files;
}

// The row (1 to 25) where `text` stands from column 1 in any colour, 0 if nowhere.
int rowShowing(const ScreenBuffer& screen, std::string_view text) {
    for (int row = 1; row <= kTextRows; ++row) {
        bool all = true;
        for (std::size_t i = 0; i < text.size() && all; ++i)
            for (int y = 0; y < 8 && all; ++y)
                for (int x = 0; x < 8 && all; ++x) {
                    bool ink = kFont8x8[static_cast<unsigned char>(text[i])][y] & (0x80 >> x);
                    int px = 8 * static_cast<int>(i) + x, py = 8 * (row - 1) + y;
                    all = ink == (screen.pixels[py * kScreenWidth + px] != 0);
                }
        if (all) return row;
    }
    return 0;
}

// --- Running the game -----------------------------------------------------------------

// What a run leaves, in the form a child process can hand back through a pipe.
struct Outcome {
    int status = -1;
    std::string stderrText;
    int reportRow = 0;  // where the report's first line stands on screen, 0 if nowhere
    bool skipped = false;
    std::string skipReason;
    bool folderChanged = false;  // as the child saw its folder
    bool checkerNamesIt = false; // the data checker names the broken file
    long peakKilobytes = 0;      // the program's peak resident memory (runBinary only)
};

std::string encode(const Outcome& o) {
    return std::to_string(o.status) + "\n" + std::to_string(o.reportRow) + "\n" + (o.skipped ? "1" : "0") + "\n" +
           o.skipReason + "\n" + (o.folderChanged ? "1" : "0") + (o.checkerNamesIt ? "1" : "0") + "\n" + o.stderrText;
}

Outcome decode(const std::string& text) {
    std::istringstream in(text);
    Outcome o;
    std::string line;
    std::getline(in, line);
    o.status = std::stoi(line);
    std::getline(in, line);
    o.reportRow = std::stoi(line);
    std::getline(in, line);
    o.skipped = line == "1";
    std::getline(in, o.skipReason);
    std::getline(in, line);
    o.folderChanged = line.size() == 2 && line[0] == '1';
    o.checkerNamesIt = line.size() == 2 && line[1] == '1';
    std::ostringstream rest;
    rest << in.rdbuf();
    o.stderrText = rest.str();
    return o;
}

// One whole program in this process; the game is kept for the caller to look at.
struct InProcessRun {
    std::ostringstream stderrText;
    std::unique_ptr<HeadlessDevice> device;
    std::unique_ptr<Platform> pf;
    std::unique_ptr<Game> g;
    ProgramEnd end;
};

void play(InProcessRun& run, const fs::path& folder, std::string_view keys, double maxSeconds) {
    run.device = std::make_unique<HeadlessDevice>(fixture::script(keys));
    PlatformOptions options;
    options.directory = folder.string();
    options.maxSeconds = maxSeconds;
    options.stderrStream = &run.stderrText;
    run.pf = std::make_unique<Platform>(*run.device, options);
    run.g = std::make_unique<Game>(*run.pf);
    try {
        runProgram(*run.g);
    } catch (const ProgramEnd& end) {
        run.end = end;
    }
}

// The three lines of the fatal report, one under the other; 0 unless all three stand there.
int reportRow(const ScreenBuffer& screen, const std::string& message, const std::string& where) {
    int row = rowShowing(screen, message);
    bool whole = row > 0 && rowShowing(screen, "in " + where) == row + 1 &&
                 rowShowing(screen, "Hit any key to return to system") == row + 2;
    return whole ? row : 0;
}

Outcome outcomeOf(InProcessRun& run, const std::string& message = "", const std::string& where = "") {
    Outcome o;
    o.status = run.end.status;
    o.stderrText = run.stderrText.str();
    if (!message.empty()) o.reportRow = reportRow(run.pf->screen(), message, where);
    return o;
}

// Runs `f` in a child process and hands back what it found.
Outcome inChild(const std::function<Outcome()>& f) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::string text = encode(f());
        if (::write(fds[1], text.data(), text.size()) < 0) _exit(3);
        _exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty())
        throw std::runtime_error("the child process died");
    return decode(text);
}

// Runs `f` in a child process that is no longer root, so that file modes count. Without
// root there is nothing to give up and `f` runs here.
Outcome unprivileged(const std::function<Outcome()>& f) {
    if (::geteuid() != 0) return f();
    return inChild([&] {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNoGroup, kNoGroup, kNoGroup) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0) {
            Outcome o;
            o.skipped = true;
            o.skipReason = std::string("cannot become nobody: ") + std::strerror(errno);
            return o;
        }
        return f();
    });
}

// Why an unprivileged child could not tell a refusal from a folder it cannot reach at all
// (a scratch folder under a private one), or nothing when it can.
std::string nobodyCannotTell(const ShippedCopy& data) {
    return ::access((data / "boppler.bpl").c_str(), R_OK) == 0 ? "" : "the scratch folder is out of nobody's reach";
}

// The real program as a separate process, run as nobody when `asNobody` and root: its
// exit status (-1 for a death by signal) and its stderr. `folder` is its --data (none when
// empty); `environment` holds NAME=VALUE settings it runs with.
Outcome runBinary(const fs::path& folder, std::string_view keys, double maxSeconds, bool asNobody,
                  const std::vector<std::string>& environment = {}) {
    fs::path keyFile = fs::temp_directory_path() / ("boppler-baddata-keys-" + std::to_string(::getpid()));
    spit(keyFile, std::string(keys));
    ::chmod(keyFile.c_str(), 0644);
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    std::string seconds = std::to_string(maxSeconds), data = folder.string(), keyPath = keyFile.string();
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(fds[1], 2);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(fds[0]);
        ::alarm(120);  // a program stuck on a file is killed rather than holding up the suite
        if (asNobody && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(kNoGroup, kNoGroup, kNoGroup) != 0 ||
             ::setresuid(kNobody, kNobody, kNobody) != 0))
            _exit(77);
        for (const std::string& setting : environment) ::putenv(const_cast<char*>(setting.c_str()));
        std::vector<const char*> argv = {BOPPLER_BINARY, "--headless", "--keys", keyPath.c_str(),
                                         "--max-seconds", seconds.c_str()};
        if (!folder.empty()) argv.insert(argv.end(), {"--data", data.c_str()});
        argv.push_back(nullptr);
        ::execv(BOPPLER_BINARY, const_cast<char* const*>(argv.data()));
        _exit(77);  // a build folder "nobody" cannot reach
    }
    ::close(fds[1]);
    Outcome o;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        o.stderrText.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    rusage usage {};
    ::wait4(child, &status, 0, &usage);
    fs::remove(keyFile);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.peakKilobytes = usage.ru_maxrss;
    if (o.status == 77) {
        o.skipped = true;
        o.skipReason = "cannot run the program as nobody";
    }
    return o;
}

// What `bopasset check` would say of the folder: true when it finds fault with `file`.
bool checkerNames(const fs::path& folder, std::string_view file) {
    for (const DataFault& fault : checkDataFolder(readDataFolder(folder.string())).faults)
        if (fault.file == file) return true;
    return false;
}

// The stderr of a fatal report: one line, which names the message and the place first.
// The place may be followed by the folder it concerns ("; data folder DIR").
bool reportedOnStderr(const std::string& text, const std::string& message, const std::string& where) {
    std::string start = "boppler: " + message + " (" + where;
    return text.rfind(start, 0) == 0 && text.size() > start.size() && (text[start.size()] == ')' || text[start.size()] == ';') &&
           text.find('\n') == text.size() - 1;
}

// --- Breaking a file ------------------------------------------------------------------

// Start and length of number field `k` (from 0) of a data file.
std::pair<std::size_t, std::size_t> fieldAt(const std::string& text, std::size_t k) {
    std::size_t start = 0;
    for (std::size_t n = 0;; ++n) {
        std::size_t end = text.find_first_of(",\r", start);
        if (end == std::string::npos) end = text.size();
        if (n == k) return {start, end - start};
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        if (start >= text.size()) throw std::out_of_range("no such field");
    }
}

std::string withField(std::string text, std::size_t k, const std::string& value) {
    auto [start, length] = fieldAt(text, k);
    return text.replace(start, length, value);
}

std::size_t numbersIn(const std::string& text);

// The file without its last number (and the comma before it), still ending in CR LF.
std::string withoutLastNumber(const std::string& text) {
    std::string kept = text.substr(0, fieldAt(text, numbersIn(text) - 1).first);
    if (!kept.empty() && kept.back() == ',') kept.replace(kept.size() - 1, 1, "\r\n");
    return kept;
}

std::size_t numbersIn(const std::string& text) {
    NumberReader reader(text);
    std::size_t count = 0;
    for (float v = 0; reader.next(v);) ++count;
    return count;
}

// --- The table of broken files --------------------------------------------------------

enum class Fault { Missing, Empty, ShortByOne, NonNumeric, OutOfRange, Unreadable };

const char* faultName(Fault f) {
    switch (f) {
    case Fault::Missing: return "Missing";
    case Fault::Empty: return "Empty";
    case Fault::ShortByOne: return "ShortByOne";
    case Fault::NonNumeric: return "NonNumeric";
    case Fault::OutOfRange: return "OutOfRange";
    case Fault::Unreadable: return "Unreadable";
    }
    return "?";
}

// One file of each kind, each read at a different moment: a picture while the loading
// screen is up, the stage-1 maze after the title screen, the best score before the title.
// Each has one number whose effect a run can show: picture column 3, row 3 of the clock;
// the outer wall cell left of the player's start (column 1, row 19); the best score.
struct FileKind {
    const char* name;
    std::size_t field;      // the number that is broken in place
    const char* outOfRange; // a number beyond what the field can mean
};

const FileKind kClockPicture{"clock.bpl", 3 * 8 + 3, "300"};
const FileKind kStageOne{"level1.bpl", 0 * 20 + 18, "1e39"};
const FileKind kHiScore{"hiscore.bpl", 0, "1e39"};

// Space leaves the title screen, left walks the player into the wall cell of level 1.
constexpr std::string_view kKeys = "1 space\n2 left\n";
constexpr double kSeconds = 5;

void breakFile(const ShippedCopy& data, const FileKind& kind, Fault fault) {
    fs::path file = data / kind.name;
    std::string text = slurp(file);
    switch (fault) {
    case Fault::Missing: fs::remove(file); break;
    case Fault::Empty: spit(file, ""); break;
    case Fault::ShortByOne: {
        std::size_t before = numbersIn(text);
        spit(file, withoutLastNumber(text));
        ASSERT_EQ(numbersIn(slurp(file)), before - 1);
        break;
    }
    case Fault::NonNumeric: spit(file, withField(text, kind.field, "x")); break;
    case Fault::OutOfRange: spit(file, withField(text, kind.field, kind.outOfRange)); break;
    case Fault::Unreadable: ::chmod(file.c_str(), 0); break;
    }
}

struct FatalReport {
    std::string message;
    std::string where;
};

std::optional<FatalReport> expectedReport(const FileKind& kind, Fault fault) {
    std::string name = std::string("\"") + kind.name + "\"";
    switch (fault) {
    case Fault::Missing: return FatalReport{"File not found", "openForInput " + name};
    case Fault::Empty:
    case Fault::ShortByOne: return FatalReport{"Input past end of file", "readNumber " + name};
    case Fault::Unreadable: return FatalReport{"Permission denied", "openForInput " + name};
    case Fault::NonNumeric:
    case Fault::OutOfRange: return std::nullopt;
    }
    return std::nullopt;
}

// A number the game does not fail on: what it was read as, seen in the finished game.
void expectReadAsNumber(const InProcessRun& run, const FileKind& kind, Fault fault) {
    const Game& g = *run.g;
    std::string_view name = kind.name;
    if (name == kClockPicture.name) {
        const SpriteImage& clock = g.bank[sprClock];
        // Not a number reads as 0; 300 keeps its low byte, 44.
        EXPECT_EQ(clock.pixels[3 * clock.width + 3], fault == Fault::NonNumeric ? 0 : 44);
    } else if (name == kStageOne.name) {
        // Either way the wall cell became open floor, and the player walked into it.
        EXPECT_EQ(g.st.stage, 1);
        EXPECT_EQ(g.grid.at(1, 19), fault == Fault::NonNumeric ? 0.0f : FLT_MAX);
        EXPECT_EQ(g.st.playerX, 1);
    } else {
        EXPECT_EQ(g.st.hiScore, fault == Fault::NonNumeric ? 0.0f : FLT_MAX);
    }
}

class BrokenDataFile : public ::testing::TestWithParam<std::tuple<FileKind, Fault>> {};

TEST_P(BrokenDataFile, EndsInTheDocumentedWayAndTouchesNothing) {
    // Named, not bound: clang before 16 cannot capture a structured binding in a lambda.
    const FileKind& kind = std::get<0>(GetParam());
    const Fault fault = std::get<1>(GetParam());
    ShippedCopy data;
    breakFile(data, kind, fault);
    // The player's own folder and files, which only the broken file's mode keeps from them.
    if (fault == Fault::Unreadable && ::geteuid() == 0) {
        ASSERT_EQ(::chown(data.path().c_str(), kNobody, kNoGroup), 0);
        for (const auto& entry : fs::directory_iterator(data.path()))
            ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNoGroup), 0);
    }
    std::map<std::string, std::string> before = snapshot(data.path());
    std::optional<FatalReport> report = expectedReport(kind, fault);

    InProcessRun run;
    Outcome here;
    if (fault == Fault::Unreadable) {
        here = unprivileged([&] {
            Outcome o;
            o.skipReason = nobodyCannotTell(data);
            if (o.skipReason.empty() && ::access((data / kind.name).c_str(), R_OK) == 0)
                o.skipReason = "file modes do not stop this process";
            o.skipped = !o.skipReason.empty();
            if (o.skipped) return o;
            play(run, data.path(), kKeys, kSeconds);
            Outcome result = outcomeOf(run, report->message, report->where);
            result.checkerNamesIt = checkerNames(data.path(), kind.name);
            return result;
        });
        if (here.skipped) GTEST_SKIP() << here.skipReason;
    } else {
        play(run, data.path(), kKeys, kSeconds);
        here = report ? outcomeOf(run, report->message, report->where) : outcomeOf(run);
        here.checkerNamesIt = checkerNames(data.path(), kind.name);
    }
    // The checker warns of every one of these before the game meets it, but a best score
    // beyond the single range, which is still a number.
    EXPECT_EQ(here.checkerNamesIt, !(kind.name == std::string_view(kHiScore.name) && fault == Fault::OutOfRange));
    Outcome process = runBinary(data.path(), kKeys, kSeconds, fault == Fault::Unreadable);
    // Only the unprivileged program can be out of reach; its in-process twin has run.
    ASSERT_TRUE(!process.skipped || fault == Fault::Unreadable) << process.skipReason;
    if (process.skipped) RecordProperty("program", process.skipReason);

    if (report) {
        // Only stderr says which folder was searched, or which one the file was read from, and
        // the program adds how to point the game at the right one.
        std::string folder = (fault == Fault::Missing ? "; searched " : "; read from ") + data.path().string();
        std::string line = "boppler: " + report->message + " (" + report->where + folder + ")\n";
        EXPECT_EQ(here.status, 1);
        EXPECT_EQ(here.stderrText, line);
        EXPECT_GT(here.reportRow, 0) << "the report is not on the screen";
        if (!process.skipped) {
            EXPECT_EQ(process.status, 1);
            if (report->message == "File not found") {
                EXPECT_EQ(process.stderrText.substr(0, line.size()), line);
                EXPECT_NE(process.stderrText.find("--data DIR, or start it with tools/play.sh\n", line.size()),
                          std::string::npos) << process.stderrText;
            } else {
                EXPECT_EQ(process.stderrText, line);
            }
        }
    } else {
        EXPECT_EQ(here.status, 0);
        EXPECT_EQ(run.end.kind, ExitKind::Limit);
        EXPECT_EQ(here.stderrText, "");
        expectReadAsNumber(run, kind, fault);
        EXPECT_EQ(process.status, 0);
        EXPECT_EQ(process.stderrText, "");
    }
    EXPECT_EQ(snapshot(data.path()), before);
}

const FileKind kKinds[] = {kClockPicture, kStageOne, kHiScore};

std::string caseName(const ::testing::TestParamInfo<std::tuple<FileKind, Fault>>& info) {
    std::string file = std::get<0>(info.param).name;
    file = file.substr(0, file.find('.'));
    return file + "_" + faultName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(EveryKindEveryFault, BrokenDataFile,
                         ::testing::Combine(::testing::ValuesIn(kKinds),
                                            ::testing::Values(Fault::Missing, Fault::Empty, Fault::ShortByOne,
                                                              Fault::NonNumeric, Fault::OutOfRange,
                                                              Fault::Unreadable)),
                         caseName);

// --- Files that are not plain files ---------------------------------------------------

// A pipe, a device or a folder under a data file's name is refused before anything is read
// from it: the fatal report at once, where the game used to wait on a pipe for ever or
// read a device until memory ran out.
struct NotPlain {
    const char* name;
    const char* file;
    std::function<void(const fs::path&)> make;
};

void linkTo(const fs::path& file, const char* target) {
    fs::remove(file);
    fs::create_symlink(target, file);
}

// A pipe a test offers the game where a file should be. Opening it must not wait for a
// writer; a game that did would hang the suite until its timeout, so once the test has
// taken far longer than it should, the watch opens the writing end itself, which lets such
// an open go on, and the test fails on waitedForAWriter() within seconds.
class PipeWatch {
public:
    explicit PipeWatch(fs::path pipe) : pipe_(std::move(pipe)), thread_([this] { watch(); }) {}
    ~PipeWatch() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            stop_ = true;
        }
        woken_.notify_all();
        thread_.join();
    }
    PipeWatch(const PipeWatch&) = delete;
    PipeWatch& operator=(const PipeWatch&) = delete;
    bool waitedForAWriter() const { return waited_; }

private:
    static constexpr std::chrono::seconds kPatience{20};

    void watch() {
        std::unique_lock<std::mutex> hold(mutex_);
        if (woken_.wait_for(hold, kPatience, [this] { return stop_; })) return;
        while (!stop_) {
            // Without a reader this fails at once (ENXIO); a reader stuck in its open is one.
            int fd = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                waited_ = true;
                ::close(fd);
            }
            woken_.wait_for(hold, std::chrono::milliseconds(100), [this] { return stop_; });
        }
    }

    fs::path pipe_;
    std::mutex mutex_;
    std::condition_variable woken_;
    bool stop_ = false;
    std::atomic<bool> waited_{false};
    std::thread thread_;
};

const NotPlain kNotPlain[] = {
    {"PipeAsPicture", "clock.bpl", [](const fs::path& f) { fs::remove(f); ASSERT_EQ(::mkfifo(f.c_str(), 0644), 0); }},
    {"ZeroDeviceAsStage", "level1.bpl", [](const fs::path& f) { linkTo(f, "/dev/zero"); }},
    {"RandomDeviceAsHighScore", "hiscore.bpl", [](const fs::path& f) { linkTo(f, "/dev/urandom"); }},
    {"FolderAsPicture", "clock.bpl", [](const fs::path& f) { fs::remove(f); fs::create_directory(f); }},
};

class NotAPlainFile : public ::testing::TestWithParam<NotPlain> {};

TEST_P(NotAPlainFile, EndsInTheFatalReportAtOnce) {
    const NotPlain& c = GetParam();
    ShippedCopy data;
    c.make(data / c.file);
    std::optional<PipeWatch> watch;
    if (fs::is_fifo(data / c.file)) watch.emplace(data / c.file);
    std::map<std::string, std::string> before = snapshot(data.path());
    std::string where = std::string("openForInput \"") + c.file + "\"";

    InProcessRun run;
    play(run, data.path(), kKeys, kSeconds);
    Outcome here = outcomeOf(run, "Not a plain file", where);
    EXPECT_EQ(here.status, 1);
    // On stderr the place also names the folder the file was found in.
    std::string whereFound = where + "; read from " + data.path().string();
    EXPECT_TRUE(reportedOnStderr(here.stderrText, "Not a plain file", whereFound)) << here.stderrText;
    EXPECT_GT(here.reportRow, 0) << "the report is not on the screen";
    EXPECT_TRUE(checkerNames(data.path(), c.file));

    Outcome process = runBinary(data.path(), kKeys, kSeconds, false);
    EXPECT_EQ(process.status, 1);
    EXPECT_TRUE(reportedOnStderr(process.stderrText, "Not a plain file", whereFound)) << process.stderrText;
    EXPECT_EQ(snapshot(data.path()), before);
    EXPECT_FALSE(watch && watch->waitedForAWriter()) << "opening the pipe waited for a writer";
}

INSTANTIATE_TEST_SUITE_P(PipesDevicesFolders, NotAPlainFile, ::testing::ValuesIn(kNotPlain),
                         [](const ::testing::TestParamInfo<NotPlain>& info) { return std::string(info.param.name); });

// A data file of any size is read only as far as the game needs it, in the same small
// memory: a picture followed by a gigabyte (sparse, so it takes no disk) plays as usual.
TEST(HugeDataFile, IsReadAsFarAsNeededInSmallMemory) {
    ShippedCopy data;
    fs::resize_file(data / "clock.bpl", std::uintmax_t{1} << 30);
    Outcome o = runBinary(data.path(), kKeys, kSeconds, false);
    RecordProperty("peakKilobytes", static_cast<int>(o.peakKilobytes));
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.stderrText, "");
    EXPECT_LT(o.peakKilobytes, 256 * 1024) << "the file's size showed in the program's memory";
}

// --- Numbers at the edges -------------------------------------------------------------

// Every kind of number text a file can hold, read by the game into a picture and into the
// maze: each gives a defined colour and is kept as a cell code, and only the exact codes
// mean anything. Run under the sanitizers, a float-to-integer overflow here is a failure.
struct EdgeNumber {
    std::string text;
    float value;   // as the reader gives it
    Colour colour; // the pixel it draws
};

std::vector<EdgeNumber> edgeNumbers() {
    return {
        {"NaN", 0, 0},
        {"inf", 0, 0},
        {"-Infinity", 0, 0},
        {"1e39", FLT_MAX, 0},
        {"-1e39", -FLT_MAX, 0},
        {"3.4028236e38", FLT_MAX, 0},
        {"1e99999999999999999999", FLT_MAX, 0},
        {"-0", -0.0f, 0},
        {"1e-400", 0, 0},
        {"1e-45", 1e-45f, 0},
        {std::string(300, '9'), FLT_MAX, 0},
        {"0." + std::string(299, '0') + "1", 0, 0},
        {"1" + std::string(30, '0'), 1e30f, 0},
        {"255.5", 255.5f, 0},
        {"254.5", 254.5f, 254},
        {"-0.5", -0.5f, 0},
        {"-1", -1, 255},
        {"300", 300, 44},
        {"16777217", 16777216, 0},
        {"1d2", 100, 100},
        {"2.5e", 2.5f, 2},
        {"+7", 7, 7},
        {"1.0000001", 1.0000001f, 1},
    };
}

TEST(EdgeNumbers, EveryNumberTextGivesADefinedColourAndCellCode) {
    fixture::DataDir data;
    fixture::StageRows rows = fixture::openStage();
    std::vector<EdgeNumber> numbers = edgeNumbers();
    for (const EdgeNumber& n : numbers) {
        SCOPED_TRACE(n.text);
        // The whole picture of one number, and the cell right of the player's start.
        std::string picture;
        for (int i = 0; i < 100; ++i) picture += n.text + (i % 10 == 9 ? "\r\n" : ",");
        data.write("alien.bpl", picture);
        std::string stage = fixture::numbersText(fixture::stageNumbers(rows), kMazeRows);
        data.write("level1.bpl", withField(stage, 2 * 20 + 18, n.text));

        fixture::TestGame t(data);
        fixture::startStage(t, 1);
        float read = 0;
        NumberReader(n.text).next(read);
        EXPECT_EQ(read, n.value);
        EXPECT_EQ(std::signbit(read), std::signbit(n.value));
        EXPECT_EQ(t.g.bank[sprAlien1].pixels[55], n.colour);
        // Kept as read, and none of them is a wall or a dot: open floor.
        float cell = t.g.grid.at(3, 19);
        EXPECT_EQ(cell, n.value);
        EXPECT_EQ(std::signbit(cell), std::signbit(n.value));
        EXPECT_EQ(t.g.st.dotsLeft, 0);
    }
}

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
