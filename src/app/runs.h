// SPDX-License-Identifier: GPL-2.0-or-later
// Runs anyone can watch, check and share. A run says about itself, as it plays, which data
// files it read, where it stood every few seconds (its checkpoints), the events a timer
// wants, and how it ended (app/runlog.cpp); a recording keeps all of it beside its keys.
// From a recording alone --verify replays and checks a run (app/verify.cpp) and --watch
// plays it again in real time on a real device (app/watch.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "game/game.h"
#include "platform/recording.h"

namespace boppler {

struct RunOptions;

// --- The run log ------------------------------------------------------------------------

// A checkpoint at the first wait at or after every five seconds of game time (and one at
// the first wait of all).
inline constexpr std::int64_t kCheckpointEvery = 5 * kPitHz;

// Where the game stands now: its record, the maze and the random sequence, as one digest,
// with the readable fields that make a drift plain.
Checkpoint checkpointOf(const Game& g);

// A moment a timer or an autosplitter wants, seen as the game reached it.
struct GameEvent {
    const char* name = "";  // title, stage-start, stage-clear, caught, time-up, game-over, retry, quit
    std::int64_t tick = 0;
    float stage = 0, score = 0;
    float timeBonus = 0, clearBonus = 0;  // stage-clear: the seconds carried on, and the points
};

// One JSON line (with its line end).
std::string eventJson(const GameEvent& event);

// What the run log tells as it goes; a listener left unset costs nothing.
struct RunListeners {
    std::function<void(const DataDigest&)> data;  // a data file, the first time it is read
    std::function<void(const Checkpoint&)> check;
    std::function<void(const GameEvent&)> event;
};

// Follows one game from the platform's hooks: runGame makes one for every run. The
// platform's wait hook calls `waited`, its file hook `fileRead`; `finish` gives the result.
class RunLog {
public:
    explicit RunLog(RunListeners listeners) : listeners_(std::move(listeners)) {}
    bool wantsFiles() const { return static_cast<bool>(listeners_.data); }

    void started(Game& g);
    void fileRead(std::string_view name, const Sha256Digest& digest);
    // Called when the game waits, before the clock moves on from `now`.
    void waited(std::int64_t now);
    // How the run ended; `kind` is how the program did.
    RunOutcome finish(ExitKind kind);

private:
    void emit(const char* name);
    void screenShown();
    void watchStage();

    RunListeners listeners_;
    const Game* game_ = nullptr;
    std::vector<std::string> filesSeen_;
    std::int64_t nextCheck_ = 0;
    std::int64_t now_ = 0;
    Screen screen_ = Screen::Loading;
    float stage_ = 0;
    bool speedKeys_ = false;
};

// What this program's rules make of a recording's: "" when they are the same (or the
// recording names none), else the words that say how they differ ("was played under
// rules 1; ..."); `later` when the recording's rules are newer than this program's.
std::string rulesDifference(std::optional<int> recorded, bool& later);

// --- Verifying --------------------------------------------------------------------------

// The longest run --verify replays: a day of game time takes a few seconds.
inline constexpr std::int64_t kLongestVerifiedTicks = 86400 * kPitHz / kPitPerTick;

struct Verdict {
    bool verified = false;
    std::string line;  // "verified: stage 4, ..." or "not verified: ..."
};

// Replays `recording` headless on the data folders of `base` (its keys, clock and best
// score from the recording; nothing is written) and checks its data files, checkpoints and
// result. `longest` bounds the replay, in ticks.
Verdict verifyRecording(const Recording& recording, const RunOptions& base,
                        std::int64_t longest = kLongestVerifiedTicks);

// The run's end as the verdict line says it: "stage 4, score 1234, best 1234, quit, 83.2 s".
std::string outcomeText(const RunOutcome& outcome);

// --- Watching ---------------------------------------------------------------------------

// The viewer's speeds: from an eighth of real time to sixteen times it, in doublings.
inline constexpr int kSlowestSpeed = -3, kFastestSpeed = 4;
// How far "," and "." jump: ten seconds of game time in whole ticks, so that in play, where
// the game waits every tick, a jump on and one back come to the very same moment.
inline constexpr std::int64_t kWatchJump = 182 * kPitPerTick;

// Plays `recording` on `screen`, a real device (the window, the terminal), in real time
// and with the pictures and sounds it had when it was played; the data folders are those
// of `base`, and nothing is written. The viewer's keys: space pauses and goes on, the
// right arrow doubles the speed and the left arrow halves it, "," and "." jump back and
// forward ten seconds, Q (or the close button) stops. At the run's end the last picture
// stays until the viewer stops, goes back, or starts again with space. Returns "", or why
// the recording cannot be watched.
// What a replay of a recording that starts at `start` runs with: the folders and files of
// `base` (where the viewer keeps the data), the recording's clock and best score. Used by
// --verify and --watch before each adds its own limit and listeners.
RunOptions replayOptions(const RunOptions& base, const ReplayStart& start);

std::string watchRecording(Device& screen, const Recording& recording, const RunOptions& base);

// The viewer's line: "REPLAY  2X  1:23.4", "REPLAY  PAUSED  1:23.4", "REPLAY  END  5:32.1".
std::string watchLine(int speed, bool paused, bool ended, std::int64_t pit);

// --- Par runs (app/solve.cpp) ------------------------------------------------------------

// How hard the search for a way through a stage tries: the most lines of play it keeps
// from one frame to the next, and the time a clear must come within (the stage's own
// 200 seconds, whatever bonus a session carries into it).
struct SolveOptions {
    int beamWidth = 400;
    double stageSeconds = baseTime;
};

// A way through one stage from where the game stands, as the search found it: the arrow
// held in each frame (an index into left, right, up, down; -1 keeps what is held) and the
// game time it clears the stage at; or none, after `frames` frames of search.
struct StageWay {
    bool found = false;
    std::vector<int> arrows;
    std::int64_t pit = 0;   // PIT units from the stage's start to its clear
    int frames = 0;         // frames searched
    long long framesPlayed = 0;
    std::int64_t reached = 0;  // the furthest any line of play got uncaught, PIT units
    double searchSeconds = 0;  // real time the search took
};

// Searches from the game as it stands at a key read of play (bopasset solve, through
// solveSession). The game is only read: the search plays on copies of its state.
StageWay searchStage(const Game& game, const SolveOptions& options);

// One stage of a par session: its par time (the session's own, from its start to its
// clear) and the search's figures.
struct ParStage {
    int stage = 0;
    bool cleared = false;
    std::int64_t pit = 0;
    int frames = 0;
    long long framesPlayed = 0;
    std::int64_t reached = 0;
    double searchSeconds = 0;
};

// A par run: a whole session from the title that clears stages 1 to `lastStage`, each by
// the way the search finds for it, and quits as the next one begins; its recording (as
// --record writes it) has been verified. When a stage has no way, `problem` is empty and
// the last of `stages` is the one without; any other failure says what in `problem`.
struct ParRun {
    bool found = false;
    std::string recording;
    std::string verdict;  // --verify's line for it
    std::vector<ParStage> stages;
    std::string problem;
};
ParRun solveSession(int lastStage, const RunOptions& base, const SolveOptions& options);

// What the search says of one stage of a par run (bopasset solve after "stage N (NAME): ",
// the stage editor's "Can it be cleared?"): "cleared in 23.4 s of its 200 s; search ..." or
// "none found within 200 s of play (the chaser caught ...); search ...". `searchFigures`
// false leaves out the "; search ..." figures of the search itself.
std::string parStageWords(const ParStage& stage, const SolveOptions& options, bool searchFigures = true);

}  // namespace boppler
