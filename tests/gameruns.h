// SPDX-License-Identifier: GPL-2.0-or-later
// The whole game run on a scratch copy of the shipped data, for the tests of broken data
// files (baddata_test.cpp) and of the high score file's safety (hiscore_file_test.cpp):
// in this process, in a child process, as "nobody", or as the real program, and what each
// run leaves behind.
//
// Tests run as root in CI, where file modes stop nobody; the cases that need a refusal run
// in a child process that has given up root for the "nobody" user.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fixture.h"
#include "game/game.h"
#include "platform/headless.h"
#include "platform/platform.h"

namespace boppler::gameruns {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// A copy of the shipped data in a scratch folder that "nobody" may read, best score 1234.
class ShippedCopy {
public:
    ShippedCopy() : scratch_("boppler-baddata") {
        fs::copy(fs::path(BOPPLER_SOURCE_DIR) / "data", path());
        fixture::spit(path() / "hiscore.bpl", "1234\r\n");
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

// One whole program in this process; the game is kept for the caller to look at.
struct InProcessRun {
    std::ostringstream stderrText;
    std::unique_ptr<HeadlessDevice> device;
    std::unique_ptr<Platform> pf;
    std::unique_ptr<Game> g;
    ProgramEnd end;
};

// Every file of a folder with its bytes, hidden ones included: two equal snapshots mean
// nothing was written, left behind or removed. An empty lock file holds nothing.
std::map<std::string, std::string> snapshot(const fs::path& folder);

// The row (1 to 25) where `text` stands from column 1 in any colour, 0 if nowhere.
int rowShowing(const ScreenBuffer& screen, std::string_view text);

// An outcome as text for a pipe, and back.
std::string encode(const Outcome& o);
Outcome decode(const std::string& text);

// The whole program on the headless device in this process, on `folder` with `keys`, for
// at most `maxSeconds` of game time; how it ended is kept in run.end.
void play(InProcessRun& run, const fs::path& folder, std::string_view keys, double maxSeconds);

// The three lines of the fatal report, one under the other; 0 unless all three stand there.
int reportRow(const ScreenBuffer& screen, const std::string& message, const std::string& where);

// What an in-process run left; with a message, where its fatal report stands on screen.
Outcome outcomeOf(InProcessRun& run, const std::string& message = "", const std::string& where = "");

// Runs `f` in a child process and hands back what it found.
Outcome inChild(const std::function<Outcome()>& f);

// Runs `f` in a child process that is no longer root, so that file modes count. Without
// root there is nothing to give up and `f` runs here.
Outcome unprivileged(const std::function<Outcome()>& f);

// Why an unprivileged child could not tell a refusal from a folder it cannot reach at all
// (a scratch folder under a private one), or nothing when it can.
std::string nobodyCannotTell(const ShippedCopy& data);

// The real program as a separate process, run as nobody when `asNobody` and root: its
// exit status (-1 for a death by signal) and its stderr. `folder` is its --data (none when
// empty); `environment` holds NAME=VALUE settings it runs with.
Outcome runBinary(const fs::path& folder, std::string_view keys, double maxSeconds, bool asNobody,
                  const std::vector<std::string>& environment = {});

// The stderr of a fatal report: one line, which names the message and the place first.
// The place may be followed by the folder it concerns ("; data folder DIR").
bool reportedOnStderr(const std::string& text, const std::string& message, const std::string& where);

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

}  // namespace boppler::gameruns
