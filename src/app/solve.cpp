// SPDX-License-Identifier: GPL-2.0-or-later
// The par run: a search for a way through a stage that eats every dot before its clock
// runs out, and the session that plays it, recorded as --record would record it.
//
// The search is over the game's own state. Each line of play is a GameState and a maze,
// taken at the moment the game reads the player's key; one frame on from there is the
// play layer's own steps (the key, the player, the chaser, the dots) run on a Game of the
// search's own, on a headless platform whose clock says how long the frame took. So the
// search knows no rule of play that the game does not: it only chooses which arrow key is
// held in each frame. A beam of the most promising lines (fewest dots left, then the
// nearest dot closest) is kept from frame to frame, lines that reach the same place are
// kept once, and a line the chaser catches or the clock outruns is dropped.
//
// The session is then played for real, from the title: the space bar, and on each stage
// the keys of the way the search found for it, from that stage's own start; after the
// last stage asked for, the space bar on its stage-clear screen and Q as the next stage
// begins. Its recording has the data digests, checkpoints and result of any session, and
// is verified before it is handed back.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "app/runner.h"

namespace boppler {

namespace {

struct Arrow {
    int dx, dy;
    std::string_view key;  // as readKey gives it
};

constexpr std::array<Arrow, 4> kArrows = {{
    {-1, 0, kKeyLeft},
    {1, 0, kKeyRight},
    {0, -1, kKeyUp},
    {0, 1, kKeyDown},
}};

// One line of play, at the moment the game reads the player's key.
struct Line {
    GameState st;
    MazeGrid grid;
    std::int64_t elapsed = 0;  // PIT units since the stage began
    int parent = -1;           // in the frame before
    int arrow = -1;            // held in the frame that led here
    int rank = 0;              // lower is more promising
    std::uint64_t dots = 0;    // dotsKey
};

struct Trace {
    int parent;
    int arrow;
};

// Steps from the player to the nearest dot through open cells: 0 when none is left, a
// large number when none can be reached.
int nearestDot(const MazeGrid& grid, int column, int row) {
    std::array<std::array<int, kMazeRows + 2>, kMazeColumns + 2> seen{};
    std::vector<std::array<int, 3>> queue{{column, row, 0}};
    seen[column][row] = 1;
    for (std::size_t i = 0; i < queue.size(); ++i) {
        auto [c, r, d] = queue[i];
        if (grid.at(c, r) == cellDot) return d;
        for (const Arrow& a : kArrows) {
            int nc = c + a.dx, nr = r + a.dy;
            if (grid.at(nc, nr) == cellWall || seen[nc][nr]) continue;
            seen[nc][nr] = 1;
            queue.push_back({nc, nr, d + 1});
        }
    }
    for (int c = 1; c <= kMazeColumns; ++c)
        for (int r = 1; r <= kMazeRows; ++r)
            if (grid.at(c, r) == cellDot) return 1000;
    return 0;
}

// The dots a line has left, as one number: lines that have eaten the same dots are alike
// in what is left to do.
std::uint64_t dotsKey(const MazeGrid& grid) {
    std::uint64_t h = 1469598103934665603ull;
    for (int c = 1; c <= kMazeColumns; ++c)
        for (int r = 1; r <= kMazeRows; ++r)
            if (grid.at(c, r) == cellDot) h = (h ^ static_cast<std::uint64_t>(c * 32 + r)) * 1099511628211ull;
    return h;
}

// Where a line stands: two lines alike in this play alike from here on.
std::uint64_t placeKey(const Line& l, std::uint64_t dots) {
    std::uint64_t place = static_cast<std::uint64_t>(l.st.playerX) | static_cast<std::uint64_t>(l.st.playerY) << 8 |
                          static_cast<std::uint64_t>(l.st.chaserX) << 16 | static_cast<std::uint64_t>(l.st.chaserY) << 24 |
                          static_cast<std::uint64_t>(l.st.chaserTick) << 32 | static_cast<std::uint64_t>(l.arrow + 1) << 40;
    return (dots ^ place) * 1099511628211ull + place;
}
// The most promising lines, but no more than a few of those that have left the same dots:
// a beam of one plan played at many places dies whole where the chaser waits for it.
void keepBest(std::vector<Line>& lines, std::size_t width) {
    if (lines.size() <= width) return;
    std::vector<std::size_t> order(lines.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lines[a].rank < lines[b].rank; });
    constexpr int kAlike = 6;
    std::unordered_map<std::uint64_t, int> taken;
    std::vector<std::size_t> chosen, spare;
    chosen.reserve(width);
    for (std::size_t i : order) {
        if (chosen.size() >= width) break;
        if (++taken[lines[i].dots] <= kAlike) chosen.push_back(i);
        else if (spare.size() < width) spare.push_back(i);
    }
    for (std::size_t k = 0; chosen.size() < width && k < spare.size(); ++k) chosen.push_back(spare[k]);
    std::vector<Line> kept;
    kept.reserve(chosen.size());
    for (std::size_t i : chosen) kept.push_back(std::move(lines[i]));
    lines.swap(kept);
}

}  // namespace

namespace {

// Lower is more promising: fewest dots left, then the nearest dot closest, then the
// chaser not at the player's heels.
int rankOf(const Line& l) {
    const int px = static_cast<int>(l.st.playerX), py = static_cast<int>(l.st.playerY);
    const int gap = std::abs(px - static_cast<int>(l.st.chaserX)) + std::abs(py - static_cast<int>(l.st.chaserY));
    return static_cast<int>(l.st.dotsLeft) * 4096 + nearestDot(l.grid, px, py) * 8 + (gap < 3 ? 3 - gap : 0);
}

// The search from one game: a beam of lines of play, frame by frame, each played on the
// search's own Game, whose headless clock says how long the frame took.
class BeamSearch {
public:
    BeamSearch(const Game& game, const SolveOptions& options)
        : platform_(device_, PlatformOptions{}),
          g_(platform_),
          budget_(static_cast<std::int64_t>(options.stageSeconds * kPitHz)),
          width_(static_cast<std::size_t>(options.beamWidth)) {
        g_.bank = game.bank;
        beam_.resize(1);
        beam_[0].st = game.st;
        beam_[0].grid = game.grid;
        // The stage's clock may have run already (the search starts at any key read).
        beam_[0].elapsed = std::max<std::int64_t>(
            0, static_cast<std::int64_t>(std::llround((game.pf.lastClockReading() - game.st.stageStart) * kPitHz)));
    }

    bool over() const { return beam_.empty(); }

    // Every line of the beam one frame on with each arrow held; the best of what they
    // lead to is the next beam. True, with the way in `way`, when one clears the stage.
    bool frameOn(int frame, StageWay& way) {
        next_.clear();
        seen_.clear();
        ++way.frames;
        for (std::size_t i = 0; i < beam_.size(); ++i)
            for (int arrow = 0; arrow < 4; ++arrow) {
                const std::int64_t elapsed = play(beam_[i], arrow);
                ++way.framesPlayed;
                if (elapsed > budget_) continue;
                if (g_.st.dotsLeft == 0) {
                    // Cleared at the end of this frame, whatever the chaser did in it.
                    wayBack(frame, static_cast<int>(i), arrow, elapsed, way);
                    return true;
                }
                if (g_.st.caught == 1) continue;
                way.reached = std::max(way.reached, elapsed);
                keep(static_cast<int>(i), arrow, elapsed);
            }
        keepBest(next_, width_);
        std::vector<Trace> layer;
        layer.reserve(next_.size());
        for (const Line& l : next_) layer.push_back({l.parent, l.arrow});
        traces_.push_back(std::move(layer));
        beam_.swap(next_);
        return false;
    }

private:
    // One frame of play from `from` with `arrow` held, as far as the dots; the PIT units
    // since the stage began at its end.
    std::int64_t play(const Line& from, int arrow) {
        g_.st = from.st;
        g_.grid = from.grid;
        g_.st.heldKey = kArrows[static_cast<std::size_t>(arrow)].key;
        const std::int64_t t0 = platform_.now();
        playerCommand(g_);
        playerStep(g_);
        chaserStep(g_);
        return from.elapsed + (platform_.now() - t0);
    }

    // The frame just played, with its dots eaten, as a line of the next frame; once only
    // of lines that stand in the same place.
    void keep(int parent, int arrow, std::int64_t elapsed) {
        collectDots(g_);
        Line to;
        to.st = g_.st;
        to.grid = g_.grid;
        to.elapsed = elapsed;
        to.parent = parent;
        to.arrow = arrow;
        to.dots = dotsKey(to.grid);
        if (!seen_.insert(placeKey(to, to.dots)).second) return;
        to.rank = rankOf(to);
        next_.push_back(std::move(to));
    }

    // The arrows of the way that cleared in `frame` from line `index` of the beam: the
    // traces of each frame before name the line each came from.
    void wayBack(int frame, int index, int arrow, std::int64_t elapsed, StageWay& way) const {
        way.found = true;
        way.pit = elapsed;
        way.arrows.assign(static_cast<std::size_t>(frame) + 1, -1);
        way.arrows[static_cast<std::size_t>(frame)] = arrow;
        for (int f = frame - 1; f >= 0; --f) {
            const Trace& t = traces_[static_cast<std::size_t>(f)][static_cast<std::size_t>(index)];
            way.arrows[static_cast<std::size_t>(f)] = t.arrow;
            index = t.parent;
        }
    }

    HeadlessDevice device_;
    Platform platform_;
    Game g_;
    std::int64_t budget_;
    std::size_t width_;
    std::vector<Line> beam_, next_;
    std::vector<std::vector<Trace>> traces_;  // traces_[f]: the lines frame f led to
    std::unordered_set<std::uint64_t> seen_;
};

}  // namespace

StageWay searchStage(const Game& game, const SolveOptions& options) {
    const auto started = std::chrono::steady_clock::now();
    StageWay way;
    BeamSearch search(game, options);
    for (int frame = 0; !search.over(); ++frame)
        if (search.frameOn(frame, way)) break;
    way.searchSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return way;
}

namespace {

struct SolveFailure {
    std::string message;
};

// The keyboard of the par session: it looks at the game whenever the game reads a key.
class ParPilot : public HeadlessDevice {
public:
    ParPilot(int lastStage, const SolveOptions& options) : lastStage_(lastStage), options_(options) {}

    void watch(Game& game) { game_ = &game; }
    void frameDone() { ++passes_; }
    const std::vector<ParStage>& stages() const { return stages_; }

    void pollKeys(std::int64_t nowTick, std::vector<TimedKey>& out) override {
        if (!game_) return;
        const GameState& st = game_->st;
        bool inPlay = st.frameDelay != screenFrameDelay;
        if (!inPlay) {
            // The title, and each stage-clear screen: the space bar once.
            if (st.stage == 0 || st.dotsLeft == 0) {
                if (st.stage != 0 && st.stage == stage_ && !cleared_) clearedNow();
                if (spaceFor_ != st.stage) out.push_back({nowTick, " "}), spaceFor_ = st.stage;
                return;
            }
            throw SolveFailure{"the game ended on stage " + std::to_string(static_cast<int>(st.stage)) +
                               (st.caught == 1 ? ": the chaser caught the player" : ": the clock ran out")};
        }
        if (st.stage == 0) return;
        if (st.stage != stage_) {
            if (static_cast<int>(st.stage) > lastStage_) {
                if (!quit_) out.push_back({nowTick, "q"}), quit_ = true;
                return;
            }
            stage_ = st.stage;
            cleared_ = false;
            basePass_ = passes_;
            startPit_ = game_->pf.now();
            way_ = searchStage(*game_, options_);
            ParStage s;
            s.stage = static_cast<int>(stage_);
            s.searchSeconds = way_.searchSeconds;
            s.framesPlayed = way_.framesPlayed;
            s.reached = way_.reached;
            s.frames = way_.frames;
            stages_.push_back(s);
            if (!way_.found) throw SolveFailure{""};
        }
        std::size_t frame = static_cast<std::size_t>(passes_ - basePass_);
        if (frame >= way_.arrows.size()) throw SolveFailure{"the stage went on past the way found for it"};
        int arrow = way_.arrows[frame];
        if (arrow >= 0 && st.heldKey != kArrows[static_cast<std::size_t>(arrow)].key)
            out.push_back({nowTick, std::string(kArrows[static_cast<std::size_t>(arrow)].key)});
    }

private:
    void clearedNow() {
        cleared_ = true;
        stages_.back().pit = game_->pf.now() - startPit_;
        stages_.back().cleared = true;
    }

    int lastStage_;
    SolveOptions options_;
    Game* game_ = nullptr;
    std::int64_t passes_ = 0, basePass_ = 0, startPit_ = 0;
    float stage_ = 0;
    float spaceFor_ = -1;
    bool cleared_ = false, quit_ = false;
    StageWay way_;
    std::vector<ParStage> stages_;
};

}  // namespace

ParRun solveSession(int lastStage, const RunOptions& base, const SolveOptions& options) {
    ParRun par;
    ParPilot pilot(lastStage, options);
    RunOptions run = base;
    run.keys.clear();
    run.maxSeconds.reset();
    run.scoreInMemory = true;
    std::ostringstream record;
    record << "# boppler " << BOPPLER_VERSION << " session\n"
           << "# clock " << clockText(run.clock) << "\n"
           << "# replay: boppler --replay THIS_FILE (with --data DIR if it was played with one)\n";
    run.recordStream = &record;
    run.onGameCreated = [&pilot](Game& game) { pilot.watch(game); };
    FrameCheck check;
    run.onFrame = [&pilot, &check](Game& game) {
        std::string broken = check.afterFrame(game);
        if (!broken.empty()) throw SolveFailure{"a frame broke a promise: " + broken};
        pilot.frameDone();
    };
    try {
        RunResult result = runGame(pilot, run);
        par.stages = pilot.stages();
        if (result.outcome.end != RunEnd::Quit) {
            par.problem = "the session ended otherwise than by its Q: " + outcomeText(result.outcome);
            return par;
        }
    } catch (const SolveFailure& f) {
        par.stages = pilot.stages();
        par.problem = f.message;
        return par;
    }
    par.recording = record.str();
    Recording recording;
    std::string error;
    if (!readRecording(par.recording, recording, error)) {
        par.problem = "the par run's recording cannot be read back: " + error;
        return par;
    }
    RunOptions again = base;
    Verdict verdict = verifyRecording(recording, again);
    par.verdict = verdict.line;
    if (!verdict.verified) {
        par.problem = verdict.line;
        return par;
    }
    par.found = true;
    return par;
}

}  // namespace boppler
