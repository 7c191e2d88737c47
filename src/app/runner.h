// SPDX-License-Identifier: GPL-2.0-or-later
// The app layer: running one whole program on a device, the checks every frame must pass,
// and the reports a run leaves behind: the state dump, the screenshot and the tone log.
// The headless program, the tests, the fuzz targets and the tools all run the game here,
// through the one loop there is.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "game/game.h"
#include "platform/headless.h"
#include "app/runs.h"  // what a run says about itself; verifying and watching recordings

namespace boppler {

struct RunOptions {
    std::string dataDir;                 // searched first and written; empty: the current directory
    std::vector<std::string> readOnlyData;  // the installed game's folders, searched after it
    bool createDataDir = false;          // the player's folder: made when first written
    // Files read from memory over the folders: a stage pack's (maze/pack.h), by the game's
    // names. `pack` is its name, which the recording keeps.
    std::map<std::string, std::string, std::less<>> dataFiles;
    std::string pack;
    double clock = 43200.0;              // time of day at start, seconds
    std::optional<double> maxSeconds = 3600.0;
    std::vector<ScriptKey> keys;         // headless only
    // Headless: the device's quit request comes at this tick, or at this ask of the
    // platform (HeadlessDevice::quitAt): a replay of a session that was closed.
    std::optional<std::int64_t> quitAtTick;
    std::uint64_t quitAtAsk = 0;
    std::ostream* errorStream = nullptr; // the fatal report's copy (stderr in the program)
    // The recording: the keys one script line each, and the run's own lines (the rules
    // version, the data files, the checkpoints, the result) among them.
    std::ostream* recordStream = nullptr;
    std::ostream* eventStream = nullptr;  // --events: one JSON line per game event
    // The run's own account as it goes, for --verify: every data file the first time it is
    // read, and every checkpoint. Either may throw to stop the run.
    std::function<void(const DataDigest&)> onData;
    std::function<void(const Checkpoint&)> onCheck;
    // Every sound as it starts (the tone log), and whether RunResult::tones keeps them all.
    std::function<void(const ToneRecord&)> onTone;
    bool keepTones = false;
    // A replay: the high score file stays in memory and the data folder is never written;
    // `hiScoreText`, when given, is the file as the recorded session found it.
    bool replay = false;
    std::optional<std::string> hiScoreText;
    // The data folder cannot take the high score (whyNoSave): the game plays with its saves
    // kept in memory, as a replay's are.
    bool scoreInMemory = false;
    // Called once the game exists, before it starts: for tools that watch a game play.
    std::function<void(Game&)> onGameCreated;
    // Called after every pass of the main loop; it may throw to stop the run.
    std::function<void(Game&)> onFrame;
};

struct RunResult {
    int status = 0;
    ExitKind kind = ExitKind::Quit;
    GameState state;
    ScreenBuffer screen;
    std::vector<ToneRecord> tones;  // with keepTones
    std::string fatalMessage;       // the fatal report's message; empty: none
    int hiScoreWrites = 0;
    double clock = 0;    // last clockSeconds reading
    double seconds = 0;  // virtual seconds since program start
    RunOutcome outcome;  // how the run ended, as its recording's result line says
};

// The program: startProgram, then one mainLoopPass after another, `onFrame` (if any) after
// each. Never returns: it ends by throwing ProgramEnd.
[[noreturn]] void runProgram(Game& g, const std::function<void(Game&)>& onFrame = {});

// Runs the program from start-up until it ends (quit, limit or fatal error).
RunResult runGame(Device& device, const RunOptions& options);
RunResult runHeadless(const RunOptions& options);

// What every frame must leave behind, checked between frames (after a pass of the main
// loop, where play has finished its steps and any new stage is set up).
class FrameCheck {
public:
    // The first promise the frame just played broke, or "".
    std::string afterFrame(const Game& g);

private:
    float hiScore_ = 0;
    bool titleBefore_ = false;
};

std::string stateJson(const RunResult& result);
std::string toneLogText(const std::vector<ToneRecord>& tones);
std::string toneLogLine(const ToneRecord& tone);

}  // namespace boppler
