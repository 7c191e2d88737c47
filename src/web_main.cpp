// SPDX-License-Identifier: GPL-2.0-or-later
// boppler in the browser: the page's program (built by cmake/web.cmake, beside main.cpp's
// desktop one). Gets the save folder ready, runs the game on the browser device and tells
// the page how it ended, with the run's recording and its packed bytes for a link. A page
// opened with a link (or given a recording file) watches that run instead, as --watch
// does, once it is known to play on the page's own data; after a game or a watch the page
// may hand over more runs to watch.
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
//
// A stage pack the player opened in the page is kept in /save/packs (web/packs.js puts it
// there); a page opened to play one (?pack=FILE) reads and checks it as the desktop's
// --pack does, with the same reader and the same words for its faults, and plays it with
// its best score in /save/scores/NAME, apart from the game's own.
#include <emscripten.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/runner.h"
#include "devices/kit/pacer.h"
#include "devices/web/web_device.h"
#include "maze/maze.h"
#include "packs/pack.h"
#include "platform/runlink.h"

namespace {

using namespace boppler;

constexpr const char* kPackFolder = "/pack";
constexpr const char* kSaveFolder = "/save";
constexpr const char* kStageFolder = "/stage";
constexpr const char* kPacksFolder = "/save/packs";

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

// The kept pack's file this page plays (in /save/packs), or "" for the game's own stages.
EM_JS(char*, web_pack_chosen, (), {
    const text = String(Module.boppler.packFile || "");
    const size = lengthBytesUTF8(text) + 1;
    const buffer = _malloc(size);
    stringToUTF8(text, buffer, size);
    return buffer;
});

// How the chosen pack was taken: played (its file, now kept by its own name, and its
// --packs line) or refused (every fault, a line each, naming the pack and its file).
EM_JS(void, web_pack_told, (int played, const char* file, const char* text), {
    Module.boppler.packTold(played !== 0, UTF8ToString(file), UTF8ToString(text));
});

// `keys` is the run's recording; `packed` its bytes as a link holds them (none: size 0).
EM_JS(void, web_ended, (int status, const char* tones, const char* errors, const char* keys,
                        const std::uint8_t* packed, int packedSize), {
    Module.boppler.ended(status, UTF8ToString(tones), UTF8ToString(errors), UTF8ToString(keys),
                         HEAPU8.slice(packed, packed + packedSize));
});

// The next run the page wants watched (web/runs.js): kind 1 a recording's text, 2 a link's
// packed bytes, in a buffer of `size` bytes for the caller to free. The first ask, as the
// page opens, answers kind 0 when there is none (the page then plays); later asks wait for
// the viewer to give one.
EM_ASYNC_JS(char*, web_next_run, (int first, int* kind, int* size), {
    const run = await Module.boppler.nextRun(first !== 0);
    const bytes = run ? run.bytes : new Uint8Array(0);
    const buffer = _malloc(bytes.length + 1);
    HEAPU8.set(bytes, buffer);
    HEAP32[kind >> 2] = run ? run.kind : 0;
    HEAP32[size >> 2] = bytes.length;
    return buffer;
});

// What became of a run given to watch: 1 refused (it cannot be read), 2 its verdict on the
// page's data, 3 watching, 4 watched to the viewer's stop; `text` says why or the verdict.
EM_JS(void, web_watch_told, (int state, int verified, const char* text), {
    Module.boppler.watchTold(state, verified !== 0, UTF8ToString(text));
});
// Whether the viewer watches a run that did not verify all the same; resolves when asked.
EM_ASYNC_JS(int, web_watch_anyway, (), { return await Module.boppler.watchAnyway() ? 1 : 0; });

namespace {

// The pack kept as `file`, read and checked, handed to `run` as --pack does on the
// desktop: its files over the game's, and its best score in a folder of its own, started
// from none so that the game's own is never read or written in its place. Empty, or every
// fault, a line each, naming the pack and its file. `line` is its --packs line.
std::string applyPack(const std::string& file, RunOptions& run, Pack& pack, std::string& line) {
    std::vector<std::string> problems;
    if (!loadPack(std::string(kPacksFolder) + "/" + file, pack, problems)) {
        std::string text;
        for (const std::string& p : problems) text.append(p).append("\n");
        return text;
    }
    const std::string scores = std::string(kSaveFolder) + "/scores/" + pack.info.name;
    ::mkdir((std::string(kSaveFolder) + "/scores").c_str(), 0755);
    ::mkdir(scores.c_str(), 0755);
    struct stat info {};
    run.pack = pack.info.name;
    run.dataFiles = pack.files;
    if (::stat((scores + "/" + hiScoreFile).c_str(), &info) != 0) run.dataFiles[hiScoreFile] = "0\r\n";
    run.dataDir = scores;
    run.readOnlyData = {kPackFolder};
    line = packLine(ListedPack{pack.where, pack.info, ""});
    return "";
}

// The page's chosen pack for a game; the page is told how it went. A pack that plays is
// renamed to its own name, so that opening a pack again replaces the one kept.
bool usePack(const std::string& file, RunOptions& run) {
    Pack pack;
    std::string line;
    // Only a file of the packs folder itself: the name comes from the page's address.
    if (file.find('/') != std::string::npos || file.front() == '.') {
        web_pack_told(0, file.c_str(), "this page keeps no stage pack by that name\n");
        return false;
    }
    if (const std::string problems = applyPack(file, run, pack, line); !problems.empty()) {
        web_pack_told(0, file.c_str(), problems.c_str());
        return false;
    }
    std::string kept = file;
    if (const std::string own = pack.info.name + ".zip"; own != file &&
        std::rename((std::string(kPacksFolder) + "/" + file).c_str(), (std::string(kPacksFolder) + "/" + own).c_str()) == 0)
        kept = own;
    web_pack_told(1, kept.c_str(), line.c_str());
    return true;
}

// The page's run to watch: read, held to the page's own data, then played on a browser
// device of its own (the game's, if one played, is gone) through the replay viewer.
void watchRun(int kind, const std::string& bytes, const RunOptions& base) {
    enum Told { Refused = 1, Judged, Watching, Stopped };
    std::string text = bytes, error;
    Recording recording;
    if ((kind == 2 && !unpackRecording(bytes, text, error)) || !readRecording(text, recording, error)) {
        web_watch_told(Refused, 0, error.c_str());
        return;
    }
    // A pack's run plays on that pack, which the page must keep.
    RunOptions on = base;
    if (recording.header.pack) {
        Pack pack;
        std::string line;
        const std::string& name = *recording.header.pack;
        struct stat info {};
        const std::string file = name + ".zip";
        if (!isPackName(name) || ::stat((std::string(kPacksFolder) + "/" + file).c_str(), &info) != 0) {
            web_watch_told(Refused, 0, ("it was played on the stage pack '" + name + "', which this page does not keep: open that pack first").c_str());
            return;
        }
        if (const std::string problems = applyPack(file, on, pack, line); !problems.empty()) {
            web_watch_told(Refused, 0, ("the stage pack '" + name + "' cannot be played: " + problems.substr(0, problems.find('\n'))).c_str());
            return;
        }
    }
    // A run on other data would play a different game: the verdict says so first, and the
    // viewer decides.
    const Verdict verdict = verifyRecording(recording, on);
    web_watch_told(Judged, verdict.verified ? 1 : 0, verdict.line.c_str());
    if (!verdict.verified && !web_watch_anyway()) return;
    WebOptions wo;
    wo.screenShown = [] { return WebScreen::Watching; };
    WebDevice device(std::move(wo));
    web_watch_told(Watching, verdict.verified ? 1 : 0, "");
    const std::string why = watchRecording(device, recording, on);
    device.shutdown();
    web_watch_told(why.empty() ? Stopped : Refused, 0, why.c_str());
}

// One game on the browser device, recorded as --record would, its recording handed to the
// page at the end for watching, sharing and saving.
void play(RunOptions run, bool test) {
    char* chosen = web_pack_chosen();
    const std::string packFile = chosen;
    std::free(chosen);
    if (!packFile.empty() && !usePack(packFile, run)) return;
    WebOptions wo;
    auto screens = std::make_shared<ScreenWatch>();
    wo.screenShown = [screens] { return (*screens)(); };
    run.onGameCreated = [screens](Game& game) { screens->watch(game); };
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
    // The keys as they entered the buffer, with the run's own lines: a recording that
    // replays the session exactly and verifies on the desktop.
    run.recordStream = &recording;
    WebDevice device(std::move(wo));
    RunResult result = runGame(device, run);
    // The game's screen went with it; the page keeps showing the last picture.
    device.attach(&result.screen);
    device.presentNow();
    device.shutdown();
    const std::string text = recording.str();
    Recording read;
    std::string packed, error;
    if (!readRecording(text, read, error) || !packRecording(read, packed, error)) {
        std::fprintf(stderr, "boppler: this run cannot be put in a link: %s\n", error.c_str());
        packed.clear();
    }
    web_ended(result.status, toneLogText(device.tonesStarted()).c_str(), errors.str().c_str(), text.c_str(),
              reinterpret_cast<const std::uint8_t*>(packed.data()), static_cast<int>(packed.size()));
}

}  // namespace

int main() {
    // Emscripten starts with every permission masked (0777), which would save the best
    // score as a file nobody may read after a reload; files get the usual 0644.
    ::umask(022);
    const bool test = web_wait_for_start() != 0;

    RunOptions base;
    base.dataDir = kSaveFolder;
    base.readOnlyData = {kPackFolder};
    for (bool first = true;; first = false) {
        int kind = 0, size = 0;
        char* given = web_next_run(first ? 1 : 0, &kind, &size);
        const std::string bytes(given, static_cast<std::size_t>(size));
        std::free(given);
        if (kind == 0) {
            play(base, test);
        } else {
            watchRun(kind, bytes, base);
        }
    }
}
