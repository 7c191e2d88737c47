// SPDX-License-Identifier: GPL-2.0-or-later
// Runs one whole program and turns what it left behind into the runner's reports.
#include "app/runner.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <sstream>

#include "platform/numbertext.h"

namespace boppler {

[[noreturn]] void runProgram(Game& g, const std::function<void(Game&)>& onFrame) {
    startProgram(g);
    for (;;) {
        mainLoopPass(g);
        if (onFrame) onFrame(g);
    }
}

namespace {

// The run log's listeners for these options: the recording's lines, the event file and
// the verifier's own.
RunListeners listenersFor(const RunOptions& options) {
    RunListeners l;
    std::ostream* record = options.recordStream;
    if (record || options.onData)
        l.data = [record, onData = options.onData](const DataDigest& d) {
            if (record) *record << dataLine(d) << '\n' << std::flush;
            if (onData) onData(d);
        };
    if (record || options.onCheck)
        l.check = [record, onCheck = options.onCheck](const Checkpoint& c) {
            if (record) *record << checkLine(c) << '\n' << std::flush;
            if (onCheck) onCheck(c);
        };
    if (std::ostream* events = options.eventStream)
        l.event = [events](const GameEvent& e) { *events << eventJson(e) << std::flush; };
    return l;
}

}  // namespace

RunResult runGame(Device& device, const RunOptions& options) {
    RunLog log(listenersFor(options));
    PlatformOptions po;
    po.directory = options.dataDir;
    po.readOnlyDirectories = options.readOnlyData;
    po.createDirectory = options.createDataDir;
    po.startClock = options.clock;
    po.maxSeconds = options.maxSeconds;
    po.stderrStream = options.errorStream;
    po.keepTones = options.keepTones;
    po.onTone = options.onTone;
    po.filesInMemory = options.replay || options.scoreInMemory;
    po.memoryFiles = options.dataFiles;
    if (options.replay && options.hiScoreText) po.memoryFiles[hiScoreFile] = *options.hiScoreText;
    if (std::ostream* record = options.recordStream) {
        // A replay must start from the same best score, whatever the file says by then.
        po.onNumberRead = [record, noted = false](std::string_view name, float value) mutable {
            if (noted || name != hiScoreFile) return;
            noted = true;  // the first number is the one the game starts from
            *record << bestScoreLine(value) << '\n' << std::flush;
        };
    }
    if (log.wantsFiles())
        po.onFileRead = [&log](std::string_view name, const Sha256Digest& digest) { log.fileRead(name, digest); };
    po.onWait = [&log](std::int64_t now) { log.waited(now); };
    Platform platform(device, po);
    platform.setKeyRecorder(options.recordStream);
    auto game = std::make_unique<Game>(platform);
    log.started(*game);
    if (std::ostream* record = options.recordStream) {
        *record << rulesLine(kRulesVersion) << '\n';
        if (!options.pack.empty()) *record << packLine(options.pack) << '\n';
        if (options.maxSeconds) *record << limitLine(*options.maxSeconds) << '\n';
        *record << std::flush;
    }
    if (options.onGameCreated) options.onGameCreated(*game);

    RunResult result;
    try {
        runProgram(*game, options.onFrame);
    } catch (const ProgramEnd& end) {
        result.status = end.status;
        result.kind = end.kind;
    }
    result.state = game->st;
    result.screen = platform.screen();
    result.tones = platform.toneLog();
    result.fatalMessage = platform.fatalMessage();
    result.hiScoreWrites = game->hiScoreWrites;
    result.clock = platform.lastClockReading();
    result.seconds = static_cast<double>(platform.now()) / kPitHz;
    result.outcome = log.finish(result.kind);
    if (std::ostream* record = options.recordStream) *record << resultLine(result.outcome) << '\n' << std::flush;
    return result;
}

RunResult runHeadless(const RunOptions& options) {
    HeadlessDevice device(options.keys);
    if (options.quitAtTick) device.quitAt(*options.quitAtTick, options.quitAtAsk);
    return runGame(device, options);
}

namespace {

template <typename T>
std::string shortest(T v) {
    if (v != v) return "null";  // JSON has no NaN
    if (v == std::numeric_limits<T>::infinity() || v == -std::numeric_limits<T>::infinity())
        return v < 0 ? "-3.4028235e+38" : "3.4028235e+38";
    return shortestText(v);
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string jsonValue(float v) { return shortest(v); }
std::string jsonValue(double v) { return shortest(v); }
std::string jsonValue(const std::string& v) { return jsonString(v); }

const char* exitName(ExitKind kind) {
    switch (kind) {
    case ExitKind::Quit: return "quit";
    case ExitKind::Limit: return "limit";
    case ExitKind::Error: return "error";
    }
    return "error";
}

}  // namespace

namespace {

int dotsInGrid(const MazeGrid& grid) {
    int dots = 0;
    for (int c = 1; c <= kMazeColumns; ++c)
        for (int r = 1; r <= kMazeRows; ++r) dots += grid.at(c, r) == cellDot;
    return dots;
}

bool hiddenCodesLeft(const MazeGrid& grid) {
    for (int c = 1; c <= kMazeColumns; ++c)
        for (int r = 1; r <= kMazeRows; ++r)
            if (grid.at(c, r) == cellHiddenWall || grid.at(c, r) == cellHiddenDot) return true;
    return false;
}

std::string brokenPromise(const Game& g, float hiScoreBefore, bool titleBefore) {
    const GameState& st = g.st;
    if (!MazeGrid::inside(st.playerX, st.playerY)) return "the player is outside the maze";
    if (!MazeGrid::inside(st.chaserX, st.chaserY)) return "the chaser is outside the maze";
    // A stage file may wall in a start cell; a creature put there may stand on that wall.
    const bool walledStart =
        g.grid.at(playerStartX, playerStartY) == cellWall || g.grid.at(chaserStartX, chaserStartY) == cellWall;
    if (!walledStart && g.grid.at(st.playerX, st.playerY) == cellWall) return "the player stands on a wall";
    if (!walledStart && g.grid.at(st.chaserX, st.chaserY) == cellWall) return "the chaser stands on a wall";
    if (hiddenCodesLeft(g.grid)) return "hidden walls or dots left in play";
    // The stage-0 pass after a restart plays on the title maze with its count cleared.
    if (st.stage != 0 && st.dotsLeft != static_cast<float>(dotsInGrid(g.grid)))
        return "dotsLeft " + numberText(st.dotsLeft) + " but the grid holds " + std::to_string(dotsInGrid(g.grid));
    if (st.hiScore < hiScoreBefore) return "the best score fell";
    if (st.score < 0 || st.score != std::floor(st.score)) return "the score is not a whole number of 0 or more";
    if (st.caught != 0 || st.timeUp != 0) return "a capture or time-out outlived its frame";
    if (st.stage < 0 || st.stage != std::floor(st.stage)) return "the stage is not a whole number";
    // After a restart one frame plays on the title maze; the next is stage 1.
    if (titleBefore && st.stage == 0) return "play stays on the title maze";
    return "";
}

}  // namespace

std::string FrameCheck::afterFrame(const Game& g) {
    std::string broken = brokenPromise(g, hiScore_, titleBefore_);
    hiScore_ = g.st.hiScore;
    titleBefore_ = g.st.stage == 0;
    return broken;
}

std::string stateJson(const RunResult& result) {
    std::ostringstream out;
    out << "{\n";
#define BOPPLER_DUMP_FIELD(name) out << "  \"" #name "\": " << jsonValue(result.state.name) << ",\n";
    BOPPLER_GAME_STATE_FIELDS(BOPPLER_DUMP_FIELD)
#undef BOPPLER_DUMP_FIELD
    out << "  \"exit\": \"" << exitName(result.kind) << "\",\n";
    out << "  \"clock\": " << shortest(result.clock) << ",\n";
    out << "  \"hiScoreWrites\": " << result.hiScoreWrites << "\n";
    out << "}\n";
    return out.str();
}

std::string toneLogLine(const ToneRecord& t) {
    char line[96];
    std::snprintf(line, sizeof line, "%.4f\t%d\t%.4f\n", static_cast<double>(t.start) / kPitHz, t.hertz,
                  static_cast<double>(t.duration) / kPitHz);
    return line;
}

std::string toneLogText(const std::vector<ToneRecord>& tones) {
    std::string out;
    for (const ToneRecord& t : tones) out += toneLogLine(t);
    return out;
}

}  // namespace boppler
