// SPDX-License-Identifier: GPL-2.0-or-later
// --verify: a recording replayed headless, its data files, checkpoints and result held to
// what the replay gives. The first thing that differs is the verdict's reason, so that a
// run played on other data names the file, and a drift the first checkpoint it shows at.
#include <algorithm>
#include <sstream>

#include "app/runner.h"

namespace boppler {
namespace {

// Thrown from the run log's listeners: the replay need go no further.
struct Differs {
    std::string reason;
};

std::string number(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    return text;
}

std::string place(float x, float y) { return number(x) + "," + number(y); }

// "drift at 83.2 s (tick 1517): score 120, recorded 140"
std::string drift(const Checkpoint& got, const Checkpoint& want) {
    const std::int64_t tick = std::min(got.tick, want.tick);
    std::string at = "drift at " + secondsText(tick) + " (tick " + std::to_string(tick) + "): ";
    if (got.tick != want.tick)
        return at + "the checkpoint fell at tick " + std::to_string(got.tick) + ", recorded at tick " +
               std::to_string(want.tick);
    struct Field {
        const char* name;
        std::string got, want;
    } fields[] = {
        {"stage", number(got.stage), number(want.stage)},
        {"score", number(got.score), number(want.score)},
        {"dots", number(got.dots), number(want.dots)},
        {"player at", place(got.playerX, got.playerY), place(want.playerX, want.playerY)},
        {"chaser at", place(got.chaserX, got.chaserY), place(want.chaserX, want.chaserY)},
    };
    for (const Field& f : fields)
        if (f.got != f.want) return at + f.name + " " + f.got + ", recorded " + f.want;
    return at + "the game state differs (digest " + got.state + ", recorded " + want.state + ")";
}

// Checks the replay against the recording as the run log tells it.
class Judge {
public:
    explicit Judge(const Recording& r) : r_(r) {}

    void data(const DataDigest& d) {
        read_.push_back(d);
        for (const DataDigest& want : r_.data)
            if (want.name == d.name && want.sha256 != d.sha256) throw Differs{d.name + " differs"};
    }

    void check(const Checkpoint& c) {
        if (r_.checks.empty()) return;  // a link, say: the result alone says whether it holds
        if (next_ == r_.checks.size()) {
            if (!r_.result) return;  // a recording cut short
            throw Differs{"drift at " + secondsText(c.tick) + " (tick " + std::to_string(c.tick) +
                          "): the replay goes on past the recording's last checkpoint"};
        }
        const Checkpoint& want = r_.checks[next_++];
        if (!(c == want)) throw Differs{drift(c, want)};
    }

    // The data the replay read, as the recording's one digest of its whole set.
    std::string dataSetProblem() const {
        if (!r_.dataSet || dataSetDigest(read_) == *r_.dataSet) return "";
        return "the data differ from the run's (the digest of the whole data set is not its own)";
    }

    std::size_t checksLeft() const { return r_.checks.size() - next_; }
    std::size_t checksHeld() const { return next_; }

private:
    const Recording& r_;
    std::vector<DataDigest> read_;
    std::size_t next_ = 0;
};

// The first line of the fatal report's copy, without the program's name.
std::string fatalLine(const std::string& errors) {
    std::string line = errors.substr(0, errors.find('\n'));
    const std::string name = "boppler: ";
    if (line.rfind(name, 0) == 0) line.erase(0, name.size());
    return line;
}

Verdict refuse(const std::string& reason) { return {false, "not verified: " + reason}; }

}  // namespace

std::string outcomeText(const RunOutcome& o) {
    return "stage " + number(o.stage) + ", score " + number(o.score) + ", best " + number(o.best) + ", " +
           runEndName(o.end) + ", " + secondsText(o.ticks) + (o.speedKeys ? ", speed keys used" : "");
}

RunOptions replayOptions(const RunOptions& base, const ReplayStart& start) {
    RunOptions o;
    o.dataDir = base.dataDir;
    o.readOnlyData = base.readOnlyData;
    o.dataFiles = base.dataFiles;
    o.pack = base.pack;
    o.replay = true;
    o.clock = start.clock.value_or(43200.0);
    o.hiScoreText = start.hiScoreText;
    return o;
}

Verdict verifyRecording(const Recording& r, const RunOptions& base, std::int64_t longest) {
    if (r.rules && *r.rules != kRulesVersion)
        return refuse("the run was played under rules " + std::to_string(*r.rules) + "; this program plays rules " +
                      std::to_string(kRulesVersion));
    ReplayStart start;
    std::string error;
    if (!replayStart(r.header, start, error)) return refuse(error);
    if (r.result && r.result->ticks > longest)
        return refuse("the run lasts " + secondsText(r.result->ticks) + ", longer than --verify replays (" +
                      secondsText(longest) + ")");

    RunOptions o = replayOptions(base, start);
    const double cap = static_cast<double>(longest + 1) * kPitPerTick / static_cast<double>(kPitHz);
    o.maxSeconds = std::min(start.runLimit().value_or(3600.0), cap);
    std::ostringstream errors;
    o.errorStream = &errors;
    Judge judge(r);
    o.onData = [&judge](const DataDigest& d) { judge.data(d); };
    o.onCheck = [&judge](const Checkpoint& c) { judge.check(c); };

    HeadlessDevice device(r.keys);
    if (auto tick = start.quitAtTick()) device.quitAt(*tick, start.heard);
    RunResult result;
    try {
        result = runGame(device, o);
    } catch (const Differs& d) {
        return refuse(d.reason);
    }
    if (std::string problem = judge.dataSetProblem(); !problem.empty()) return refuse(problem);
    const bool recordedError = r.result && r.result->end == RunEnd::Error;
    if (result.kind == ExitKind::Error && !recordedError)
        return refuse("the replay ended in a fatal report: " + fatalLine(errors.str()));
    std::string replayed = outcomeText(result.outcome);
    if (!r.result)
        return refuse("the recording has no result line (an older recording, or one cut short); it replays to " +
                      replayed + (judge.checksHeld() ? " and its checkpoints hold" : ""));
    if (!(result.outcome == *r.result)) {
        std::string recorded = outcomeText(*r.result);
        // Alike to a tenth of a second: the ticks tell them apart.
        auto exactly = [](const RunOutcome& o) {
            return " (tick " + std::to_string(o.ticks) + (o.heard ? ", look " + std::to_string(o.heard) : "") + ")";
        };
        if (recorded == replayed) {
            replayed += exactly(result.outcome);
            recorded += exactly(*r.result);
        }
        return refuse("the replay ends at " + replayed + "; the recording says " + recorded);
    }
    if (judge.checksLeft() > 0) return refuse("the replay ended before the recording's last checkpoints");
    if (r.data.empty() && !r.dataSet && r.checks.empty())
        return {true, "verified (the result alone: the recording names no data files and has no checkpoints): " +
                          replayed};
    return {true, "verified: " + replayed};
}

}  // namespace boppler
