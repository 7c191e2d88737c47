// SPDX-License-Identifier: GPL-2.0-or-later
// boppler in the browser: the page's program (built by cmake/web.cmake, beside main.cpp's
// desktop one). Gets the save folder ready, runs the game on the browser device and tells
// the page how it ended.
//
// The data files come packed read-only in /pack, the installed game's folder. The game
// writes to /save, which the page keeps in IndexedDB and which is searched first: the
// best score saved there survives reloads and new versions of the page, whose data files
// come from the pack.
//
// A stage handed over by the stage editor (the page's Play, Module.boppler.playStage) is
// played at once: it becomes every stage file in /stage, searched before the pack, the
// title is passed with the space bar at the first look at the keys, and the best score is
// kept in memory only, so that trying a stage never touches the game's own.
#include <emscripten.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/runner.h"
#include "maze/maze.h"
#include "platform/pacer.h"
#include "platform/web/web_device.h"

namespace {

using namespace boppler;

constexpr const char* kPackFolder = "/pack";
constexpr const char* kSaveFolder = "/save";
constexpr const char* kStageFolder = "/stage";

// The stage to try as every stage file of a folder of its own; false if it cannot be.
bool placeTriedStage(const std::string& text) {
    if (::mkdir(kStageFolder, 0755) != 0) return false;
    for (int stage = 0; stage < kStageFileCount; ++stage) {
        std::ofstream out(std::string(kStageFolder) + "/" + stageFileName(stage), std::ios::binary);
        out << text;
        if (!out) return false;
    }
    return true;
}

// Which screen the game is on, told from its record alone: the figure screens slow the
// frames, the title plays stage 0 and a cleared stage has no dots left; the pause counts
// its time at every look at the keyboard, so a count that moved since the last wait means
// the pause is up. The page's touch buttons follow it.
class ScreenWatch {
public:
    void watch(const Game& game) { game_ = &game; }
    WebScreen operator()() {
        if (!game_) return WebScreen::Title;
        const GameState& st = game_->st;
        const bool paused = st.pausedFor != pausedFor_;
        pausedFor_ = st.pausedFor;
        if (st.frameDelay == screenFrameDelay) {
            if (st.stage == 0) return WebScreen::Title;
            return st.dotsLeft == 0 ? WebScreen::StageClear : WebScreen::GameOver;
        }
        return paused ? WebScreen::Paused : WebScreen::Play;
    }

private:
    const Game* game_ = nullptr;
    float pausedFor_ = 0;
};

}  // namespace

// Resolves once the page may start the game: at once, or when the test hook says so.
EM_ASYNC_JS(int, web_wait_for_start, (), { return await Module.boppler.whenStarted(); });

// The test hook's settings; the numbers are negative when not given.
EM_JS(double, web_test_clock, (), { return Module.boppler.testOption('clock', -1); });
EM_JS(double, web_test_max_seconds, (), { return Module.boppler.testOption('maxSeconds', -1); });
EM_JS(char*, web_test_keys, (), {
    const text = String(Module.boppler.testOption('keys', ""));
    const size = lengthBytesUTF8(text) + 1;
    const buffer = _malloc(size);
    stringToUTF8(text, buffer, size);
    return buffer;
});

// The stage file the editor handed over for Play, or "" for the game as it is.
EM_JS(char*, web_play_stage, (), {
    const text = String(Module.boppler.playStage || "");
    const size = lengthBytesUTF8(text) + 1;
    const buffer = _malloc(size);
    stringToUTF8(text, buffer, size);
    return buffer;
});

EM_JS(void, web_ended, (int status, const char* tones, const char* errors, const char* keys), {
    Module.boppler.ended(status, UTF8ToString(tones), UTF8ToString(errors), UTF8ToString(keys));
});

int main() {
    // Emscripten starts with every permission masked (0777), which would save the best
    // score as a file nobody may read after a reload; files get the usual 0644.
    ::umask(022);
    const bool test = web_wait_for_start() != 0;

    WebOptions wo;
    RunOptions run;
    auto screens = std::make_shared<ScreenWatch>();
    wo.screenShown = [screens] { return (*screens)(); };
    run.onGameCreated = [screens](Game& game) { screens->watch(game); };
    run.dataDir = kSaveFolder;
    run.readOnlyData = {kPackFolder};
    run.clock = timeOfDayNow();
    run.maxSeconds.reset();
    if (test) {
        if (const double clock = web_test_clock(); clock >= 0) run.clock = clock;
        if (const double limit = web_test_max_seconds(); limit >= 0) run.maxSeconds = limit;
        char* keys = web_test_keys();
        std::string error;
        if (!parseKeyScript(keys, wo.scriptKeys, error)) std::fprintf(stderr, "boppler: test keys: %s\n", error.c_str());
        std::free(keys);
        wo.keepToneLog = true;
    }

    char* tried = web_play_stage();
    if (*tried && placeTriedStage(tried)) {
        run.readOnlyData.insert(run.readOnlyData.begin(), kStageFolder);
        run.scoreInMemory = true;
        wo.scriptKeys.insert(wo.scriptKeys.begin(), ScriptKey{0, " "});
    }
    std::free(tried);

    std::ostringstream errors, recording;
    run.errorStream = &errors;
    // Under test, the keys as they entered the buffer: a key script that must replay the
    // session exactly on the headless runner.
    if (test) run.recordStream = &recording;
    WebDevice device(std::move(wo));
    RunResult result = runGame(device, run);
    // The game's screen went with it; the page keeps showing the last picture.
    device.attach(&result.screen);
    device.presentNow();
    device.shutdown();
    web_ended(result.status, toneLogText(device.tonesStarted()).c_str(), errors.str().c_str(), recording.str().c_str());
    return result.status;
}
