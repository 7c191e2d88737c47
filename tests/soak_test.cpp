// SPDX-License-Identifier: GPL-2.0-or-later
// The soak: many whole games on the shipped data, one after another in the same data
// folder, with keys chosen at random as the game runs (arrows, some of them steering for
// the nearest dot, and "-", "+", "P" with its "p", space and "C"; "Q" only at the end).
// After every frame the maze and the counters must agree with each other; after every
// game the high score file must hold the best score exactly, and the best score must
// never fall from one game to the next.
//
// BOPPLER_SOAK_GAMES sets the number of games (a handful by default, for CI), and
// BOPPLER_SOAK_SEED the first game's seed; tools/soak.sh runs a large soak. A failing
// game leaves its keys as a recording that `boppler --replay` plays back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/runner.h"
#include "fixture.h"
#include "game/game.h"
#include "platform/headless.h"
#include "platform/platform.h"

namespace boppler {
namespace {

namespace fs = std::filesystem;

long envNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtol(text, nullptr, 10) : fallback;
}

using fixture::slurp;
using fixture::spit;

// The shipped data in a scratch folder, best score 0.
class SoakData {
public:
    SoakData() : scratch_("boppler-soak") {
        fs::copy(fs::path(BOPPLER_SOURCE_DIR) / "data", path());
        spit(path() / "hiscore.bpl", "0\r\n");
    }
    const fs::path& path() const { return scratch_.path(); }

private:
    fixture::ScratchDir scratch_;
};

// How one game is played: drawn from its seed.
struct Style {
    double seconds;       // of random keys before the end, whole
    bool endByQuit;       // then "Q" (with "p" and space to reach play), or just the limit
    double keyChance;     // that a random key is pressed in a given tick
    double steerChance;   // that a frame turns the player towards the nearest dot
    double commandChance; // that a random key is a command rather than an arrow
    double startClock;
};

Style styleFor(std::mt19937& random) {
    auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    Style s;
    s.seconds = std::floor(uniform(20, 900));
    s.endByQuit = uniform(0, 1) < 0.75;
    if (uniform(0, 1) < 0.4) {
        // A player who means it: heads for the dots, away from the chaser, rarely anything
        // else, and may play long enough to see the stages after the last stage file.
        s.seconds = std::floor(uniform(20, 3000));
        s.keyChance = uniform(0.002, 0.02);
        s.steerChance = 0.98;
        s.commandChance = uniform(0.05, 0.3);
    } else {
        s.keyChance = uniform(0.03, 0.5);
        s.steerChance = uniform(0, 0.5);
        s.commandChance = uniform(0.01, 0.15);
    }
    s.startClock = std::floor(uniform(0, 86400));
    return s;
}

const std::string kLeft(kKeyLeft), kRight(kKeyRight), kUp(kKeyUp), kDown(kKeyDown);

// A keyboard that presses keys as the game runs, stamped at the next tick boundary as a
// real device does. It may look at the game to steer; it never changes it.
class SoakKeyboard : public Device {
public:
    SoakKeyboard(unsigned seed, const Style& style) : random_(seed), style_(style) {}
    void watch(const Game* game) { game_ = game; }

    void waitUntil(std::int64_t, std::int64_t) override {}
    void startSound(std::int64_t, int, std::int64_t) override {}
    void stopSound() override {}
    FreeSpaceFigures freeSpace() override { return {327680, 16384, 262144}; }

    void pollKeys(std::int64_t nowTick, std::vector<TimedKey>& out) override {
        std::string sent;
        for (; tick_ < nowTick; ++tick_) {
            std::string key = keyFor(tick_);
            if (key.empty()) continue;
            out.push_back({nowTick + 1, key});
            sent = key;
        }
        // Steering looks once per poll: the game reads one key a frame.
        if (tick_ < static_cast<std::int64_t>(style_.seconds * kPitHz / kPitPerTick) && chance() < style_.steerChance) {
            std::string steer = steering();
            if (!steer.empty()) {
                out.push_back({nowTick + 1, steer});
                sent = steer;
            }
        }
        lastSent_ = sent;
    }

private:
    double chance() { return std::uniform_real_distribution<double>(0, 1)(random_); }

    std::string keyFor(std::int64_t tick) {
        if (!later_.empty() && later_.front().first <= tick) {
            std::string key = later_.front().second;
            later_.pop_front();
            return key;
        }
        double seconds = static_cast<double>(tick) * kPitPerTick / kPitHz;
        if (seconds >= style_.seconds) {
            // The way out: from a pause, the title, a stage clear or play alike.
            static const char* const ending[] = {"p", " ", "Q"};
            return style_.endByQuit && tick % 3 == 0 ? ending[(tick / 3) % 3] : "";
        }
        if (chance() >= style_.keyChance) return "";
        if (chance() < style_.commandChance) return command(tick);
        static const std::string* const arrows[] = {&kLeft, &kRight, &kUp, &kDown};
        return *arrows[random_() % 4];
    }

    static int stepX(const std::string& key) { return key == kLeft ? -1 : key == kRight ? 1 : 0; }
    static int stepY(const std::string& key) { return key == kUp ? -1 : key == kDown ? 1 : 0; }

    // The key sent at the last poll is read in this frame, before the player moves; a key
    // sent now is read in the next frame, from the cell this frame's move leads to.
    std::string steering() const {
        if (!game_ || game_->st.stage < 1) return "";
        const std::string& held = lastSent_.empty() ? game_->st.heldKey : lastSent_;
        int x = static_cast<int>(game_->st.playerX), y = static_cast<int>(game_->st.playerY);
        if (game_->grid.at(x + stepX(held), y + stepY(held)) != cellWall) {
            x += stepX(held);
            y += stepY(held);
        }
        std::string steer = towardsDot(x, y);
        return steer == held ? "" : steer;
    }

    std::string command(std::int64_t tick) {
        switch (random_() % 5) {
        case 0: return "-";
        case 1: return "+";
        case 2: later_.emplace_back(tick + 1 + static_cast<std::int64_t>(random_() % 60), "p"); return "P";
        case 3: return " ";
        default: return "C";
        }
    }

    // The first step of a shortest way to the nearest dot, through cells that are not walls
    // and keeping clear of the chaser where there is such a way; with none, away from it.
    std::string towardsDot(int x, int y) const {
        for (int margin : {2, 1}) {
            std::string safe = towardsDot(x, y, margin);
            if (!safe.empty()) return safe;
        }
        return awayFromChaser(x, y);
    }

    bool nearChaser(int x, int y, int margin) const {
        return std::abs(x - static_cast<int>(game_->st.chaserX)) + std::abs(y - static_cast<int>(game_->st.chaserY)) <= margin;
    }

    // The open neighbour farthest from the chaser, as the crow flies.
    std::string awayFromChaser(int x, int y) const {
        static const std::string* const keys[] = {&kLeft, &kRight, &kUp, &kDown};
        std::string best;
        int bestDistance = -1;
        for (const std::string* key : keys) {
            int nx = x + stepX(*key), ny = y + stepY(*key);
            if (game_->grid.at(nx, ny) == cellWall) continue;
            int d = std::abs(nx - static_cast<int>(game_->st.chaserX)) + std::abs(ny - static_cast<int>(game_->st.chaserY));
            if (d > bestDistance) {
                bestDistance = d;
                best = *key;
            }
        }
        return best;
    }

    std::string towardsDot(int sx, int sy, int margin) const {
        const MazeGrid& grid = game_->grid;
        if (!MazeGrid::inside(sx, sy)) return "";
        struct Step { int dx, dy; const std::string* key; };
        static const Step steps[] = {{-1, 0, &kLeft}, {1, 0, &kRight}, {0, -1, &kUp}, {0, 1, &kDown}};
        int first[kMazeColumns + 2][kMazeRows + 2];
        for (auto& column : first)
            for (int& cell : column) cell = -1;
        std::deque<std::pair<int, int>> queue;
        first[sx][sy] = 4;
        queue.emplace_back(sx, sy);
        while (!queue.empty()) {
            auto [x, y] = queue.front();
            queue.pop_front();
            if ((x != sx || y != sy) && grid.at(x, y) == cellDot) return *steps[first[x][y]].key;
            for (int s = 0; s < 4; ++s) {
                int nx = x + steps[s].dx, ny = y + steps[s].dy;
                if (!MazeGrid::inside(nx, ny) || first[nx][ny] != -1 || grid.at(nx, ny) == cellWall) continue;
                if (nearChaser(nx, ny, margin)) continue;
                first[nx][ny] = first[x][y] == 4 ? s : first[x][y];
                queue.emplace_back(nx, ny);
            }
        }
        return "";
    }

    std::mt19937 random_;
    Style style_;
    const Game* game_ = nullptr;
    std::int64_t tick_ = 0;
    std::string lastSent_;
    std::deque<std::pair<std::int64_t, std::string>> later_;
};

// What every frame must leave behind, and what the soak counts.
struct Tally {
    long games = 0, frames = 0, quits = 0, limits = 0, clears = 0, gameOvers = 0, writes = 0;
    float bestStage = 0, bestScore = 0;
    double seconds = 0;
};

struct Broken {
    std::string what;
};

// The soak's count of one frame, and the frame checks every whole-game driver shares.
class FrameWatch {
public:
    explicit FrameWatch(Tally& tally) : tally_(tally) {}
    void afterFrame(const Game& g) {
        ++tally_.frames;
        if (stage_ >= 1 && g.st.stage > stage_) ++tally_.clears;
        if (g.hiScoreWrites > writes_) ++tally_.gameOvers;
        tally_.bestStage = std::max(tally_.bestStage, g.st.stage);
        tally_.bestScore = std::max(tally_.bestScore, g.st.score);
        stage_ = g.st.stage;
        writes_ = g.hiScoreWrites;
        std::string broken = check_.afterFrame(g);
        if (!broken.empty()) throw Broken{broken};
    }

private:
    Tally& tally_;
    FrameCheck check_;
    float stage_ = 1;  // the first frame starts on the stage start-up set up
    int writes_ = 0;
};

std::string fileBytes(float hiScore) {
    std::string text = numberText(hiScore);
    if (text[0] == ' ') text.erase(0, 1);
    return text + "\r\n";
}

struct GameRecord {
    RunResult result;  // as the runner would report it
    std::string keys;  // the recording
    std::string failure;
};

GameRecord playOneGame(const fs::path& data, unsigned seed, Tally& tally) {
    std::mt19937 random(seed);
    Style style = styleFor(random);
    SoakKeyboard keyboard(seed, style);
    RunOptions options;
    options.dataDir = data.string();
    options.clock = style.startClock;
    options.maxSeconds = style.seconds + 120;
    std::ostringstream keys;
    options.recordStream = &keys;
    FrameWatch watch(tally);
    options.onGameCreated = [&](Game& g) { keyboard.watch(&g); };
    options.onFrame = [&](Game& g) { watch.afterFrame(g); };

    GameRecord record;
    try {
        record.result = runGame(keyboard, options);
    } catch (const Broken& broken) {
        record.failure = broken.what;
    }
    char clock[32];
    std::snprintf(clock, sizeof clock, "%.4f", style.startClock);
    record.keys = "# boppler soak game, seed " + std::to_string(seed) + "\n# clock " + clock +
                  "\n# replay: boppler --replay THIS_FILE --data DATA_DIR --max-seconds " +
                  std::to_string(static_cast<long>(options.maxSeconds.value())) + "\n" + keys.str();
    ++tally.games;
    tally.writes += record.result.hiScoreWrites;
    tally.seconds += record.result.seconds;
    (record.result.kind == ExitKind::Quit ? tally.quits : tally.limits) += record.failure.empty();
    return record;
}

// Leaves the keys of a failed game where its message says, for `boppler --replay`.
std::string keepRecording(const GameRecord& record, unsigned seed) {
    fs::path file = fs::temp_directory_path() / ("boppler-soak-" + std::to_string(seed) + ".keys");
    spit(file, record.keys);
    return file.string();
}

TEST(Soak, RandomWholeGamesKeepEveryPromise) {
    const long games = envNumber("BOPPLER_SOAK_GAMES", 40);
    const auto firstSeed = static_cast<unsigned>(envNumber("BOPPLER_SOAK_SEED", 1));
    SoakData data;
    Tally tally;
    std::string saved = slurp(data.path() / "hiscore.bpl");
    float savedValue = 0;
    for (long n = 0; n < games; ++n) {
        unsigned seed = firstSeed + static_cast<unsigned>(n);
        std::string before = saved;
        GameRecord record = playOneGame(data.path(), seed, tally);
        const GameState& st = record.result.state;
        std::string replay = "seed " + std::to_string(seed) + ", keys in ";
        ASSERT_EQ(record.failure, "") << replay << keepRecording(record, seed);
        ASSERT_NE(record.result.kind, ExitKind::Error) << replay << keepRecording(record, seed);

        saved = slurp(data.path() / "hiscore.bpl");
        if (record.result.kind == ExitKind::Quit) {
            // Quitting saves the best score, in exactly the bytes the game writes.
            ASSERT_EQ(saved, fileBytes(st.hiScore)) << replay << keepRecording(record, seed);
        } else {
            // The run limit saves nothing: the file is the last score saved, if any.
            ASSERT_TRUE(record.result.hiScoreWrites > 0 || saved == before) << replay << keepRecording(record, seed);
        }
        NumberReader reader(saved);
        float value = 0;
        ASSERT_TRUE(reader.next(value));
        ASSERT_EQ(saved, fileBytes(value)) << "the file is not one whole score: " << saved;
        ASSERT_GE(value, savedValue) << "the saved best score fell, " << replay << keepRecording(record, seed);
        ASSERT_LE(value, st.hiScore);
        savedValue = value;

        if (n == 0) {
            // The game's own recording, replayed by the runner from the same best score,
            // ends in the same state: the soak's loop is the real program.
            fs::path again = data.path() / "replay";
            fs::create_directory(again);
            for (const auto& entry : fs::directory_iterator(data.path()))
                if (entry.is_regular_file()) fs::copy(entry.path(), again / entry.path().filename());
            spit(again / "hiscore.bpl", before);
            RunOptions options;
            options.dataDir = again.string();
            std::mt19937 random(seed);
            Style style = styleFor(random);
            options.clock = style.startClock;
            options.maxSeconds = style.seconds + 120;
            options.keys = fixture::script(record.keys);
            RunResult real = runHeadless(options);
            EXPECT_EQ(stateJson(real), stateJson(record.result));
            EXPECT_EQ(slurp(again / "hiscore.bpl"), saved);
            fs::remove_all(again);
        }
    }
    std::cout << "soak: " << tally.games << " games, " << tally.frames << " frames, "
              << static_cast<long>(tally.seconds) << " virtual seconds; " << tally.quits << " quit, " << tally.limits
              << " at the limit; " << tally.clears << " stages cleared, " << tally.gameOvers
              << " game-over saves of " << tally.writes << " writes; best stage " << tally.bestStage
              << ", best score " << tally.bestScore << "\n";
    RecordProperty("games", static_cast<int>(tally.games));
    RecordProperty("frames", static_cast<int>(tally.frames));
    EXPECT_EQ(tally.quits + tally.limits, games);
}

}  // namespace
}  // namespace boppler
