// SPDX-License-Identifier: GPL-2.0-or-later
// Broken data folders end cleanly: every way a sprite file, a stage file or the high score
// file can be wrong ends either in the documented fatal report (message and file on the
// screen and on stderr, exit status 1, nothing in the folder touched) or, where the game
// reads the fault as a number after all, in an ordinary game; the data checker names the
// file in each case. (That the high score file survives whatever stops its write is
// hiscore_file_test.cpp's.)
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

// What `bopasset check` would say of the folder: true when it finds fault with `file`.
bool checkerNames(const fs::path& folder, std::string_view file) {
    for (const DataFault& fault : checkDataFolder(readDataFolder(folder.string())).faults)
        if (fault.file == file) return true;
    return false;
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

}  // namespace
}  // namespace boppler
