// SPDX-License-Identifier: GPL-2.0-or-later
// autopilot: plays BOPPLER on a data folder and prints the keys it pressed as a key script,
// for golden replays and anything else that needs a whole game played well.
//
//   autopilot [--data DIR] [--clock SECONDS] [--max-seconds S] [--out FILE] STEP...
//
// The steps run in order, each from where the one before it ended:
//
//   --wait S        let S seconds pass
//   --key KEY       press KEY (a key-script name: space, left, q, P, ...)
//   --play S        play for S seconds: eat the nearest dot, keep away from the chaser
//   --stages N      play until N stages are cleared and the next one begins (the space
//                   bar on each stage-clear screen is pressed a second after it shows)
//   --get-caught    walk into the chaser; ends on the game-over screen
//   --hide          stand where the chaser cannot get at the player until the stage clock
//                   runs out; ends on the game-over screen
//
// The pilot sits in the keyboard: it is the device of one real headless game, and every
// time the game reads a key it looks at the game's state and maze and may type one. A key
// typed while the game is reading enters the buffer at the current tick, which is exactly
// where the script puts it, so the script replays the same game. The pilot checks that: it
// replays its script in-process on a fresh copy of the data and compares the state dump,
// screen and tones with its own game's. Exit status: 0 done, 1 a step failed (for example
// the player was caught while clearing a stage), 2 bad use.
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/runner.h"
#include "game/game.h"
#include "play/play.h"
#include "platform/headless.h"

namespace fs = std::filesystem;

namespace {

using namespace boppler;

constexpr double kTicksPerSecond = static_cast<double>(kPitHz) / kPitPerTick;

// --- The maze as the pilot sees it ------------------------------------------------------

struct Cell {
    int column = 0;
    int row = 0;
    bool operator==(const Cell&) const = default;
};

struct Direction {
    int dx, dy;
    std::string_view key;   // as readKey gives it
    std::string_view name;  // as a key script names it
};

constexpr std::array<Direction, 4> kDirections = {{
    {-1, 0, kKeyLeft, "left"},
    {1, 0, kKeyRight, "right"},
    {0, -1, kKeyUp, "up"},
    {0, 1, kKeyDown, "down"},
}};

bool open(const MazeGrid& grid, Cell c) { return grid.at(c.column, c.row) != cellWall; }
bool dotAt(const MazeGrid& grid, Cell c) { return grid.at(c.column, c.row) == cellDot; }

Cell step(Cell c, const Direction& d) { return {c.column + d.dx, c.row + d.dy}; }

// Where a creature ends up trying to go one cell in `d`: walls stop it.
Cell moveOrStay(const MazeGrid& grid, Cell c, const Direction& d) {
    Cell next = step(c, d);
    return open(grid, next) ? next : c;
}

// Steps through open cells from `from`, -1 where none lead.
class Distances {
public:
    Distances(const MazeGrid& grid, Cell from) {
        for (auto& column : d_) column.fill(-1);
        std::vector<Cell> queue{from};
        at(from) = 0;
        for (std::size_t i = 0; i < queue.size(); ++i) {
            for (const Direction& dir : kDirections) {
                Cell n = step(queue[i], dir);
                if (!open(grid, n) || at(n) >= 0) continue;
                at(n) = at(queue[i]) + 1;
                queue.push_back(n);
            }
        }
    }
    int operator[](Cell c) const { return d_[c.column][c.row]; }

private:
    int& at(Cell c) { return d_[c.column][c.row]; }
    std::array<std::array<int, kMazeRows + 2>, kMazeColumns + 2> d_{};
};

// A shortest way to a cell: its first step and the cell it leads to.
struct Way {
    Direction first;
    Cell end;
};

// The shortest way from `from` to the nearest cell that `wanted` accepts, passing only
// cells that `allowed` accepts (the start cell is always allowed).
std::optional<Way> shortestWay(const MazeGrid& grid, Cell from, const std::function<bool(Cell)>& wanted,
                               const std::function<bool(Cell)>& allowed) {
    struct Visit {
        Cell cell;
        int first;  // index into kDirections of the first step taken
    };
    std::array<std::array<bool, kMazeRows + 2>, kMazeColumns + 2> seen{};
    seen[from.column][from.row] = true;
    std::vector<Visit> queue;
    for (int k = 0; k < 4; ++k) queue.push_back({step(from, kDirections[k]), k});
    for (std::size_t i = 0; i < queue.size(); ++i) {
        auto [cell, first] = queue[i];
        if (!open(grid, cell) || seen[cell.column][cell.row] || !allowed(cell)) continue;
        seen[cell.column][cell.row] = true;
        if (wanted(cell)) return Way{kDirections[first], cell};
        for (const Direction& d : kDirections) queue.push_back({step(cell, d), first});
    }
    return std::nullopt;
}

// --- The chaser, as the game moves it -------------------------------------------------------

// The game's own greedy step, in the pilot's whole cells.
Cell chaserMove(const MazeGrid& grid, Cell chaser, Cell player) {
    const CellPlace to = chaserGreedyStep(grid, {static_cast<float>(chaser.column), static_cast<float>(chaser.row)},
                                          {static_cast<float>(player.column), static_cast<float>(player.row)});
    return {static_cast<int>(to.x), static_cast<int>(to.y)};
}

// Every greedy step brings the chaser closer, so it comes to rest after a few; a player
// standing still at `player` is safe for good when that rest is somewhere else.
bool chaserStuckAwayFrom(const MazeGrid& grid, Cell chaser, Cell player) {
    for (;;) {
        if (chaser == player) return false;
        Cell next = chaserMove(grid, chaser, player);
        if (next == chaser) return true;
        chaser = next;
    }
}

// --- One frame's decision --------------------------------------------------------------

// The game as it stands when the player's key is read, before this frame's moves.
struct View {
    const MazeGrid& grid;
    Cell player;
    Cell chaser;
    bool chaserMovesNow;  // its one step in three falls in this frame

    // Caught at the end of this frame if the player goes `d`?
    bool caughtGoing(const Direction& d) const {
        Cell p = moveOrStay(grid, player, d);
        Cell c = chaserMovesNow ? chaserMove(grid, chaser, p) : chaser;
        return p == c;
    }
};

// Away from the chaser: the step that leaves the most cells between the two.
Direction flee(const View& v) {
    Distances fromChaser(v.grid, v.chaser);
    const Direction* best = &kDirections[0];
    int bestGap = -2;
    for (const Direction& d : kDirections) {
        if (v.caughtGoing(d)) continue;
        int gap = fromChaser[moveOrStay(v.grid, v.player, d)];
        if (gap > bestGap) best = &d, bestGap = gap;
    }
    return *best;
}

// The nearest dot by a way that keeps clear of the chaser, first with a wider berth, then
// a narrower one; when every dot lies behind the chaser, away from it. The dot aimed at is
// kept while a way to it stays clear: choosing afresh every frame lets the chaser, as it
// shifts, flip the choice back and forth for ever.
Direction eatDots(const View& v, std::optional<Cell>& aim) {
    Distances fromChaser(v.grid, v.chaser);
    if (aim && !dotAt(v.grid, *aim)) aim.reset();
    auto isDot = [&](Cell c) { return dotAt(v.grid, c); };
    for (int berth : {2, 1}) {
        auto clear = [&](Cell c) { return fromChaser[c] > berth; };
        std::optional<Way> way;
        if (aim) way = shortestWay(v.grid, v.player, [&](Cell c) { return c == *aim; }, clear);
        if (!way) way = shortestWay(v.grid, v.player, isDot, clear);
        if (way && !v.caughtGoing(way->first)) {
            aim = way->end;
            return way->first;
        }
    }
    aim.reset();
    return flee(v);
}

std::optional<Direction> wallBeside(const MazeGrid& grid, Cell c) {
    for (const Direction& d : kDirections)
        if (!open(grid, step(c, d))) return d;
    return std::nullopt;
}

// Standing still means pushing against a wall; the spot must be one the chaser cannot
// reach by its greedy steps.
Direction hide(const View& v) {
    auto safeSpot = [&](Cell c) {
        return wallBeside(v.grid, c) && chaserStuckAwayFrom(v.grid, v.chaser, c);
    };
    if (safeSpot(v.player)) {
        Direction d = *wallBeside(v.grid, v.player);
        if (!v.caughtGoing(d)) return d;
    }
    Distances fromChaser(v.grid, v.chaser);
    auto clear = [&](Cell c) { return fromChaser[c] > 1; };
    std::optional<Way> way = shortestWay(v.grid, v.player, safeSpot, clear);
    if (way && !v.caughtGoing(way->first)) return way->first;
    return flee(v);
}

Direction meetChaser(const View& v) {
    auto isChaser = [&](Cell c) { return c == v.chaser; };
    auto any = [](Cell) { return true; };
    std::optional<Way> way = shortestWay(v.grid, v.player, isChaser, any);
    return way ? way->first : kDirections[0];
}

// --- Steps ----------------------------------------------------------------------------------

enum class StepKind { Wait, Key, Play, Stages, GetCaught, Hide };

struct Step {
    StepKind kind;
    double seconds = 0;
    std::string key;  // as readKey gives it
    int stages = 0;

    static Step timed(StepKind kind, double seconds) { return {kind, seconds, "", 0}; }
    static Step plain(StepKind kind) { return {kind, 0, "", 0}; }
};

// Which of the game's key-reading places the game is at. Pauses count as play.
enum class Scene { Play, Title, StageClear, GameOver };

Scene sceneOf(const GameState& st) {
    if (st.frameDelay != screenFrameDelay) return Scene::Play;
    if (st.stage == 0) return Scene::Title;
    if (st.dotsLeft == 0) return Scene::StageClear;
    return Scene::GameOver;
}

struct PilotFailure {
    std::string message;
};

struct PressedKey {
    std::int64_t tick;
    std::string key;
};

// The keyboard of one game, typing as the steps direct.
class Pilot : public HeadlessDevice {
public:
    explicit Pilot(std::vector<Step> steps) : steps_(std::move(steps)) {}

    void watch(const Game& game) { game_ = &game; }
    const std::vector<PressedKey>& pressed() const { return pressed_; }
    bool finished() const { return next_ >= steps_.size(); }

    void pollKeys(std::int64_t nowTick, std::vector<TimedKey>& out) override {
        if (!game_) return;
        now_ = nowTick;
        out_ = &out;
        while (next_ < steps_.size()) {
            if (!stepStart_) stepStart_ = now_;
            Outcome o = run(steps_[next_]);
            if (o == Outcome::Busy) break;
            ++next_;
            stepStart_.reset();
            targetStage_.reset();
            stageClearSpace_ = false;
            if (o == Outcome::DoneLetItAct) break;
        }
        out_ = nullptr;
    }

private:
    enum class Outcome { Busy, Done, DoneLetItAct };

    double secondsInStep() const { return static_cast<double>(now_ - *stepStart_) / kTicksPerSecond; }

    void press(std::string_view key, std::int64_t tick) {
        out_->push_back({tick, std::string(key)});
        pressed_.push_back({tick, std::string(key)});
    }

    [[noreturn]] void fail(const std::string& what) const {
        char when[32];
        std::snprintf(when, sizeof when, "%.2f", static_cast<double>(now_) / kTicksPerSecond);
        throw PilotFailure{what + " at " + when + " s (stage " + std::to_string(static_cast<int>(game_->st.stage)) +
                           ", " + std::to_string(static_cast<int>(game_->st.dotsLeft)) + " dots left)"};
    }

    View view() const {
        const GameState& st = game_->st;
        return {game_->grid,
                {static_cast<int>(st.playerX), static_cast<int>(st.playerY)},
                {static_cast<int>(st.chaserX), static_cast<int>(st.chaserY)},
                st.chaserTick + 1 > 3};
    }

    // Holds `d` from this frame on; the key already held needs no pressing.
    void steer(const Direction& d) {
        if (game_->st.heldKey != d.key) press(d.key, now_);
    }

    // The stage-0 pass after a restart reads a key too, but there is nothing to steer.
    bool inPlay() const { return sceneOf(game_->st) == Scene::Play && game_->st.stage != 0; }

    Outcome run(const Step& s) {
        const GameState& st = game_->st;
        switch (s.kind) {
        case StepKind::Wait:
            return secondsInStep() >= s.seconds ? Outcome::Done : Outcome::Busy;
        case StepKind::Key:
            press(s.key, now_);
            return Outcome::DoneLetItAct;
        case StepKind::Play:
            if (secondsInStep() >= s.seconds) return Outcome::Done;
            if (sceneOf(st) == Scene::GameOver) fail("caught during --play");
            if (sceneOf(st) == Scene::StageClear) fail("stage cleared during --play");
            if (inPlay()) steer(eatDots(view(), aim_));
            return Outcome::Busy;
        case StepKind::Stages:
            return clearStages(s.stages);
        case StepKind::GetCaught:
            if (sceneOf(st) == Scene::GameOver) {
                if (st.caught != 1) fail("the clock ran out before the chaser came");
                return Outcome::Done;
            }
            if (inPlay()) steer(meetChaser(view()));
            return Outcome::Busy;
        case StepKind::Hide:
            if (sceneOf(st) == Scene::GameOver) {
                if (st.caught == 1) fail("caught while hiding");
                return Outcome::Done;
            }
            if (sceneOf(st) == Scene::StageClear) fail("stage cleared while hiding");
            if (inPlay()) steer(hide(view()));
            return Outcome::Busy;
        }
        return Outcome::Done;
    }

    Outcome clearStages(int count) {
        const GameState& st = game_->st;
        if (!targetStage_) targetStage_ = st.stage + static_cast<float>(count);
        switch (sceneOf(st)) {
        case Scene::Play:
            stageClearSpace_ = false;
            if (st.stage == *targetStage_) return Outcome::Done;
            if (st.stage != 0) steer(eatDots(view(), aim_));
            return Outcome::Busy;
        case Scene::StageClear:
            // Let the screen show a while: a second, then the space bar.
            if (!stageClearSpace_) press(" ", now_ + static_cast<std::int64_t>(std::ceil(kTicksPerSecond)));
            stageClearSpace_ = true;
            return Outcome::Busy;
        case Scene::GameOver:
            fail(st.caught == 1 ? "caught while clearing a stage" : "out of time while clearing a stage");
        case Scene::Title:
            fail("--stages on the title screen (press space first)");
        }
        return Outcome::Busy;
    }

    std::vector<Step> steps_;
    std::size_t next_ = 0;
    std::optional<std::int64_t> stepStart_;
    std::optional<float> targetStage_;
    std::optional<Cell> aim_;  // the dot being made for
    bool stageClearSpace_ = false;
    const Game* game_ = nullptr;
    std::int64_t now_ = 0;
    std::vector<TimedKey>* out_ = nullptr;
    std::vector<PressedKey> pressed_;
};

// --- Runs -------------------------------------------------------------------------------------

// A fresh copy of the data folder for every run: the game writes its high score there.
class ScratchData {
public:
    explicit ScratchData(const fs::path& from) {
        static int n = 0;
        std::error_code ec;
        fs::path temp = fs::temp_directory_path(ec);
        if (ec) temp = "/tmp";
        path_ = temp / ("boppler-autopilot-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        fs::remove_all(path_, ec);
        fs::copy(from, path_, fs::copy_options::recursive, ec);
        if (ec) {
            std::fprintf(stderr, "autopilot: cannot copy '%s' to '%s': %s\n", from.c_str(), path_.c_str(),
                         ec.message().c_str());
            std::exit(1);
        }
    }
    ~ScratchData() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchData(const ScratchData&) = delete;
    ScratchData& operator=(const ScratchData&) = delete;
    std::string path() const { return path_.string(); }

private:
    fs::path path_;
};

// Every frame of the pilot's game must pass the frame check the soak and the fuzz target
// use; a broken one fails the run like a failed step.
RunResult flyGame(Pilot& pilot, const RunOptions& options) {
    RunOptions watched = options;
    watched.onGameCreated = [&pilot](Game& game) { pilot.watch(game); };
    FrameCheck check;
    watched.onFrame = [&check](Game& game) {
        std::string broken = check.afterFrame(game);
        if (!broken.empty()) throw PilotFailure{"a frame broke a promise: " + broken};
    };
    return runGame(pilot, watched);
}

std::string scriptLines(const std::vector<PressedKey>& keys) {
    std::string text;
    char line[64];
    for (const PressedKey& k : keys) {
        double seconds = static_cast<double>(k.tick) / kTicksPerSecond;
        std::snprintf(line, sizeof line, "%.6f %s\n", seconds, keyScriptName(k.key).c_str());
        text += line;
    }
    return text;
}

bool sameRun(const RunResult& a, const RunResult& b) {
    return stateJson(a) == stateJson(b) && toneLogText(a.tones) == toneLogText(b.tones) &&
           std::memcmp(a.screen.pixels, b.screen.pixels, sizeof a.screen.pixels) == 0;
}

// --- Command line ---------------------------------------------------------------------------

struct Options {
    std::string dataDir = "data";
    double clock = 43200.0;
    bool clockGiven = false;
    double maxSeconds = 3600.0;
    std::string outFile;
    std::vector<Step> steps;
    std::string commandLine;
};

[[noreturn]] void usage(const std::string& message) {
    std::fprintf(stderr,
                 "autopilot: %s\nusage: autopilot [--data DIR] [--clock S] [--max-seconds S] [--out FILE] STEP...\n"
                 "steps: --wait S, --key KEY, --play S, --stages N, --get-caught, --hide\n",
                 message.c_str());
    std::exit(2);
}

double seconds(const std::string& option, const std::string& text) {
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v) || v < 0) usage(option + " needs seconds, not '" + text + "'");
    return v;
}

// The clock as the script's header will give it back, so that the game flown and the
// game replayed start at the same time of day.
std::string secondsText(double clock) {
    char text[48];
    std::snprintf(text, sizeof text, "%.6f", clock);
    return text;
}

double clockSeconds(const std::string& text) {
    return std::strtod(secondsText(seconds("--clock", text)).c_str(), nullptr);
}

std::string scriptKey(const std::string& name) {
    std::vector<ScriptKey> keys;
    std::string error;
    if (!parseKeyScript("0 " + name, keys, error) || keys.size() != 1) usage("--key: unknown key '" + name + "'");
    return keys[0].key;
}

Options parse(int argc, char** argv) {
    Options o;
    o.commandLine = "autopilot";
    for (int i = 1; i < argc; ++i) o.commandLine += std::string(" ") + argv[i];
    auto value = [&](int& i) -> std::string {
        if (i + 1 >= argc) usage(std::string(argv[i]) + " needs a value");
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--data") o.dataDir = value(i);
        else if (a == "--clock") o.clock = clockSeconds(value(i)), o.clockGiven = true;
        else if (a == "--max-seconds") o.maxSeconds = seconds(a, value(i));
        else if (a == "--out") o.outFile = value(i);
        else if (a == "--wait") o.steps.push_back(Step::timed(StepKind::Wait, seconds(a, value(i))));
        else if (a == "--key") o.steps.push_back({StepKind::Key, 0, scriptKey(value(i)), 0});
        else if (a == "--play") o.steps.push_back(Step::timed(StepKind::Play, seconds(a, value(i))));
        else if (a == "--stages") {
            std::string v = value(i);
            int n = std::atoi(v.c_str());
            if (n < 1 || std::to_string(n) != v) usage("--stages needs a whole number from 1");
            o.steps.push_back({StepKind::Stages, 0, "", n});
        } else if (a == "--get-caught") o.steps.push_back(Step::plain(StepKind::GetCaught));
        else if (a == "--hide") o.steps.push_back(Step::plain(StepKind::Hide));
        else usage("unknown option '" + a + "'");
    }
    if (o.steps.empty()) usage("no steps given");
    std::error_code unknown;
    if (!fs::is_directory(o.dataDir, unknown)) usage("no data folder '" + o.dataDir + "'");
    return o;
}

std::string summary(const RunResult& r) {
    const char* exits[] = {"quit", "limit", "error"};
    char text[160];
    std::snprintf(text, sizeof text, "stage %g, score %g, hi score %g, %g dots left, exit %s, %d high score writes",
                  static_cast<double>(r.state.stage), static_cast<double>(r.state.score),
                  static_cast<double>(r.state.hiScore), static_cast<double>(r.state.dotsLeft),
                  exits[static_cast<int>(r.kind)], r.hiScoreWrites);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    Options o = parse(argc, argv);

    RunOptions run;
    run.clock = o.clock;
    run.maxSeconds = o.maxSeconds;
    run.keepTones = true;  // the replay is compared tone for tone

    Pilot pilot(o.steps);
    RunResult flown;
    {
        ScratchData data(o.dataDir);
        run.dataDir = data.path();
        try {
            flown = flyGame(pilot, run);
        } catch (const PilotFailure& f) {
            std::fprintf(stderr, "autopilot: %s\n", f.message.c_str());
            return 1;
        }
    }
    if (!pilot.finished()) std::fprintf(stderr, "autopilot: the game ended before the last step\n");

    std::string script = "# " + o.commandLine + "\n";
    if (o.clockGiven) script += "# clock " + secondsText(o.clock) + "\n";
    script += scriptLines(pilot.pressed());

    // The script must stand on its own: replay it as any test would and compare.
    std::string error;
    if (!parseKeyScript(script, run.keys, error)) {
        std::fprintf(stderr, "autopilot: made a bad script: %s\n", error.c_str());
        return 1;
    }
    ScratchData data(o.dataDir);
    run.dataDir = data.path();
    RunResult replayed = runHeadless(run);
    if (!sameRun(flown, replayed)) {
        std::fprintf(stderr, "autopilot: the script does not replay the game it was made from\n");
        return 1;
    }

    if (o.outFile.empty()) {
        std::cout << script;
    } else {
        std::ofstream out(o.outFile, std::ios::binary);
        out << script;
        if (!out.flush()) {
            std::fprintf(stderr, "autopilot: cannot write '%s'\n", o.outFile.c_str());
            return 1;
        }
    }
    std::fprintf(stderr, "autopilot: %s; replays the same\n", summary(replayed).c_str());
    return pilot.finished() ? 0 : 1;
}
