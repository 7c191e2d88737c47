// SPDX-License-Identifier: GPL-2.0-or-later
// The run log: what a run says about itself as it plays. The platform calls it at every
// wait, which is where the game's time moves: since the clock stands still between two
// waits, whatever changed since the last one happened at this wait's tick. The screens
// call it as they open and close.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/runs.h"

namespace boppler {
namespace {

// The digest's input, byte for byte the same on every machine: numbers little-endian.
class StateHash {
public:
    void add(std::uint64_t v, int bytes) {
        std::uint8_t out[8];
        for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
        hash_.add(out, static_cast<std::size_t>(bytes));
    }
    void add(float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        add(bits, 4);
    }
    void add(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        add(bits, 8);
    }
    void add(const std::string& s) {
        add(s.size(), 4);
        hash_.add(s);
    }
    std::string hex() { return hexDigest(hash_.finish(), 8); }

private:
    Sha256 hash_;
};

std::string number(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    return text;
}

}  // namespace

Checkpoint checkpointOf(const Game& g) {
    const GameState& st = g.st;
    Checkpoint c;
    c.tick = g.pf.now() / kPitPerTick;
    c.stage = st.stage;
    c.score = st.score;
    c.dots = st.dotsLeft;
    c.playerX = st.playerX;
    c.playerY = st.playerY;
    c.chaserX = st.chaserX;
    c.chaserY = st.chaserY;
    StateHash h;
    h.add(static_cast<std::uint64_t>(c.tick), 8);
#define BOPPLER_HASH_FIELD(name) h.add(st.name);
    BOPPLER_GAME_STATE_FIELDS(BOPPLER_HASH_FIELD)
#undef BOPPLER_HASH_FIELD
    for (int column = 1; column <= kMazeColumns; ++column)
        for (int row = 1; row <= kMazeRows; ++row) h.add(g.grid.at(column, row));
    h.add(g.pf.randomState(), 4);
    c.state = h.hex();
    return c;
}

std::string eventJson(const GameEvent& e) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(e.tick) * kPitPerTick / kPitHz);
    std::string line = std::string("{\"event\":\"") + e.name + "\",\"tick\":" + std::to_string(e.tick) +
                       ",\"seconds\":" + seconds + ",\"stage\":" + number(e.stage) + ",\"score\":" + number(e.score);
    if (std::strcmp(e.name, "stage-clear") == 0)
        line += ",\"timeBonus\":" + number(e.timeBonus) + ",\"clearBonus\":" + number(e.clearBonus);
    return line + "}\n";
}

// The high score file is the player's, changing from game to game; the recording keeps
// its number instead. Each other file is noted the first time it is read.
void RunLog::fileRead(std::string_view name, const Sha256Digest& digest) {
    if (name == hiScoreFile) return;
    for (const std::string& seen : filesSeen_)
        if (seen == name) return;
    filesSeen_.emplace_back(name);
    listeners_.data(DataDigest{std::string(name), hexDigest(digest)});
}

void RunLog::started(Game& g) {
    game_ = &g;
    g.onScreen = [this] { screenShown(); };
}

void RunLog::waited(std::int64_t now) {
    now_ = now;
    if (!game_) return;
    watchStage();
    if (listeners_.check && now >= nextCheck_) {
        listeners_.check(checkpointOf(*game_));
        nextCheck_ = (now / kCheckpointEvery + 1) * kCheckpointEvery;
    }
}

// The screens say as they open and close; a screen may come and go between two waits
// (a key typed ahead ends the title at once), and is a moment of the game all the same.
void RunLog::screenShown() {
    now_ = game_->pf.now();
    watchStage();
    const GameState& st = game_->st;
    const Screen before = screen_;
    screen_ = game_->screen;
    switch (screen_) {
    case Screen::Title: emit("title"); break;
    case Screen::StageClear: emit("stage-clear"); break;
    case Screen::GameOver:
        emit(st.timeUp == 1 ? "time-up" : "caught");
        emit("game-over");
        break;
    case Screen::Play:
        if (before == Screen::GameOver) emit("retry");
        break;
    case Screen::Loading: break;
    }
}

// A stage starts when the stage number moves on to one that is played. Only "-" and "+"
// change the speed in play; time only moves at a wait, so the waits see every change.
void RunLog::watchStage() {
    const GameState& st = game_->st;
    if (st.stage != stage_) {
        stage_ = st.stage;
        if (st.stage >= 1) emit("stage-start");
    }
    if (game_->screen == Screen::Play && st.frameDelay != defaultFrameDelay) speedKeys_ = true;
}

void RunLog::emit(const char* name) {
    if (!listeners_.event) return;
    const GameState& st = game_->st;
    GameEvent e;
    e.name = name;
    e.tick = now_ / kPitPerTick;
    e.stage = st.stage;
    e.score = st.score;
    if (std::strcmp(name, "stage-clear") == 0) {
        e.timeBonus = st.timeBonus;
        e.clearBonus = st.timeBonus * clearBonusPerSecond;
    }
    listeners_.event(e);
}

RunOutcome RunLog::finish(ExitKind kind) {
    if (!game_) return {};
    now_ = game_->pf.now();
    watchStage();
    const GameState& st = game_->st;
    RunOutcome o;
    o.stage = st.stage;
    o.score = st.score;
    o.best = st.hiScore;
    switch (kind) {
    case ExitKind::Quit: o.end = game_->pf.quitRequestHeard() ? RunEnd::Closed : RunEnd::Quit; break;
    case ExitKind::Limit: o.end = RunEnd::Limit; break;
    case ExitKind::Error: o.end = RunEnd::Error; break;
    }
    o.ticks = now_ / kPitPerTick;
    o.speedKeys = speedKeys_;
    if (o.end == RunEnd::Closed) o.heard = game_->pf.quitAsks();
    if (o.end == RunEnd::Quit || o.end == RunEnd::Closed) emit("quit");
    return o;
}

std::string rulesDifference(std::optional<int> recorded, bool& later) {
    later = recorded && *recorded > kRulesVersion;
    if (!recorded || *recorded == kRulesVersion) return "";
    const std::string played = "was played under rules " + std::to_string(*recorded);
    const std::string ours = std::to_string(kRulesVersion);
    if (later) return played + ", later than this program's (" + ours + ")";
    return played + "; this program plays rules " + ours + ", so the replay may go otherwise";
}

}  // namespace boppler
