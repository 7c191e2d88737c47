// SPDX-License-Identifier: GPL-2.0-or-later
// boppler: the program's entry point. Parses the command line, picks a device from the
// table of back ends (headless, the desktop window, the terminal), runs the game on it and
// writes the run's reports.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <new>
#include <sstream>
#include <string>

#include "app/runner.h"
#include "platform/pacer.h"
#include "platform/png.h"
#include "platform/recording.h"
#include "platform/runlink.h"

#ifdef BOPPLER_HAVE_WINDOW
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_device.h"
#endif
#ifdef BOPPLER_HAVE_TERMINAL
#include "platform/terminal/terminal_device.h"
#endif

namespace {

using namespace boppler;

const char* kUsage =
    "usage: boppler [options]\n"
    "\n"
    "Play BOPPLER. Arrow keys move, - and + change the speed, P pauses (p resumes),\n"
    "Q quits, F12 saves a screenshot.\n"
    "\n"
    "Where the files are (boppler --where shows the folders in use):\n"
    "  the game's files   the player's folder, $XDG_DATA_HOME/boppler (default\n"
    "                     ~/.local/share/boppler), where a file is there (a modded stage\n"
    "                     or picture); else the installed folder, share/boppler under\n"
    "                     the prefix the program is installed in (found from the\n"
    "                     program's own folder; in a build tree: the repository's data/)\n"
    "  the high score     hiscore.bpl in the player's folder, first copied there from\n"
    "                     the installed one\n"
    "  screenshots        $XDG_PICTURES_DIR/boppler (as xdg-user-dir PICTURES says), else\n"
    "                     ~/Pictures/boppler, else the player's folder\n"
    "  --data DIR or $BOPPLER_DATA name one folder that is read and written instead.\n"
    "\n"
    "  --data DIR            find the game's files (and keep the high score) in DIR only\n"
    "  --where               print the folders in use and stop\n"
    "  --headless            no window, no sound, virtual time (for tests)\n"
    "  --keys FILE           headless: key script, one 'SECONDS KEY' a line\n"
    "  --clock SECONDS       headless: time of day at start (default 43200)\n"
    "  --max-seconds S       end the run after S seconds (headless default 3600)\n"
    "  --dump-state FILE     at the end, write the game state as JSON\n"
    "  --screenshot FILE     at the end, write the screen as a PNG\n"
    "  --tone-log FILE       write every sound started, one a line\n"
    "  --record FILE         write this session as a recording: its keys, and what it\n"
    "                        played on, where it stood and how it ended (headless too)\n"
    "  --events FILE         write one JSON line per game event (title, stage start,\n"
    "                        stage clear, caught, time up, game over, retry, quit)\n"
    "  --replay FILE         headless: replay a recorded session (sets --keys and --clock;\n"
    "                        with --keys, that script's keys from the recording's start)\n"
    "  --verify FILE|LINK    replay a recording headless and check its data files,\n"
    "                        checkpoints and result: one line says whether it holds\n"
    "                        (status 0 only when it does)\n"
    "  --watch FILE|LINK     play a recording in the window or the terminal: space\n"
    "                        pauses, right and left arrows double and halve the speed,\n"
    "                        , and . jump 10 s back and on, Q stops\n"
    "  --link FILE           print a link that holds the whole recording, for the page\n"
    "  --page URL            the browser page --link is for (default\n"
    "                        http://127.0.0.1:8080/, the one tools/web.sh serves)\n"
    "  --terminal            play in the terminal\n"
    "  --terminal-mode MODE  half, quadrant or small (default: the closest to 4:3 that fits)\n"
    "  --terminal-colours C  256 or truecolor (default: truecolor if COLORTERM says so)\n"
    "  --scale N             window size as a multiple of 320 x 240 (default 3)\n"
    "  --fullscreen          start in fullscreen (Alt+Enter or F11 toggles)\n"
    "  --windowed            start in a window\n"
    "  --no-aspect           square pixels instead of the 4:3 monitor picture\n"
    "  --aspect              the 4:3 monitor picture\n"
    "  --integer-scale       sharp pixels: scale by whole multiples only\n"
    "  --no-integer-scale    fill the window\n"
    "  --volume N            loudness 0 to 100 (F8/F9 change it, F10 mutes)\n"
    "  --mute                no sound (timing unchanged)\n"
    "  --no-mute             sound, even if the settings file says mute\n"
    "  --no-freeze           play on while the window or terminal is away\n"
    "  --config FILE         read settings from FILE (default:\n"
    "                        $XDG_CONFIG_HOME/boppler/boppler.conf, written on first play)\n"
    "  --help                this text\n"
    "  --version             the program's version\n";

// The largest --max-seconds: the run limit in PIT units stays far inside the range where a
// double holds every whole number (2^53), so the limit is exact to the unit.
constexpr double kMaxRunSeconds = 1e9;
constexpr double kSecondsPerDay = 86400;

struct CommandLine {
    RunOptions run;
    KeyScript keys;
    bool headless = false;
    bool terminal = false;
    bool clockGiven = false;
    bool maxGiven = false;
    bool where = false;
    std::string keysFile, replayFile, dumpFile, screenshotFile, toneFile, recordFile;
    std::string verifyRun, watchRun, linkRun, linkPage, eventsFile;  // a recording: a file or a link
    // Given on the command line; the rest comes from the settings file.
    std::optional<std::string> terminalMode, terminalColours;
    std::optional<int> scale, volume;
    std::optional<bool> fullscreen, aspect, integerScale, mute, freeze;
    std::string configFile;
    Settings settings;  // the file's settings with the command line's on top
    std::vector<std::string> screenshotFolders;
};

[[noreturn]] void usageError(const std::string& message) {
    std::cerr << "boppler: " << message << "\n(see boppler --help)\n";
    std::exit(2);
}

// --help and --version: a text that cannot be written (a full disk, a closed pipe) is a
// failure, not silence and success.
[[noreturn]] void printAndExit(const std::string& text, const char* what) {
    errno = 0;
    bool ok = std::fputs(text.c_str(), stdout) >= 0;
    ok = std::fflush(stdout) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "boppler: cannot write the %s: %s\n", what,
                     errno ? std::strerror(errno) : "output error");
        std::exit(1);
    }
    std::exit(0);
}

bool inRange(double v, double low, double below) { return v >= low && v < below; }

double parseNumber(const std::string& option, const std::string& text) {
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    bool ok = !text.empty() && *end == '\0' && std::isfinite(v);
    if (option == "--clock") {
        if (!ok || !inRange(v, 0, kSecondsPerDay))
            usageError("--clock needs a time of day in seconds, at least 0 and below 86400, not '" + text + "'");
    } else if (!ok || !(v >= 0 && v <= kMaxRunSeconds)) {
        usageError(option + " needs a number of seconds from 0 to 1e9, not '" + text + "'");
    }
    return v;
}

// A replay's header: a recording from a later version may mean something else, and its
// clock must be a time of day; either is a clear error rather than a different game.
// A recording that names its rules version is judged by it rather than by the program's.
void useHeader(CommandLine& cl, const std::string& text) {
    const std::string& file = cl.replayFile;
    RecordingHeader h = readRecordingHeader(text);
    ReplayStart start;
    std::string error;
    if (!replayStart(h, start, error)) usageError("--replay: '" + file + "': " + error);
    if (!start.rules && !h.version.empty() && laterVersion(h.version))
        usageError("--replay: '" + file + "' was recorded by boppler " + printableQuote(h.version) +
                   ", a later version than this one (" BOPPLER_VERSION ")");
    bool later = false;
    std::string differs = rulesDifference(start.rules, later);
    if (later) usageError("--replay: '" + file + "' " + differs);
    if (!differs.empty()) std::cerr << "boppler: --replay: '" << file << "' " << differs << "\n";
    if (start.clock && !cl.clockGiven) cl.run.clock = *start.clock;
    if (start.hiScoreText) cl.run.hiScoreText = start.hiScoreText;
    // The recording's own keys stop where its run did.
    if (cl.keysFile == cl.replayFile) {
        if (!cl.maxGiven && start.runLimit()) cl.run.maxSeconds = start.runLimit();
        cl.run.quitAtTick = start.quitAtTick();
        cl.run.quitAtAsk = start.heard;
    }
}

void loadKeys(CommandLine& cl) {
    const std::string& path = cl.keysFile;
    const char* option = cl.keysFile == cl.replayFile ? "--replay" : "--keys";
    std::string text, error;
    if (!readKeyScriptFile(path, text, error)) usageError(std::string(option) + ": " + error);
    if (!cl.replayFile.empty() && cl.replayFile == cl.keysFile) useHeader(cl, text);
    if (!loadKeyScript(text, cl.keys, error)) usageError(path + ": " + error);
}

// --verify, --watch and --link each take a recording of their own and play no game.
void checkRunOptions(const CommandLine& cl) {
    if (!cl.linkPage.empty() && cl.linkRun.empty()) usageError("--page goes with --link");
    const int runs = !cl.verifyRun.empty() + !cl.watchRun.empty() + !cl.linkRun.empty();
    if (runs == 0) return;
    if (runs + !cl.replayFile.empty() > 1)
        usageError("--verify, --watch, --link and --replay each take a recording: give one of them");
    if (!cl.keysFile.empty() || cl.headless || !cl.recordFile.empty() || !cl.eventsFile.empty())
        usageError("--verify, --watch and --link take no --keys, --headless, --record or --events");
}

CommandLine parse(int argc, char** argv) {
    CommandLine cl;
    auto value = [&](int& i) -> std::string {
        if (i + 1 >= argc) usageError(std::string(argv[i]) + " needs a value");
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            printAndExit(kUsage, "help text");
        } else if (a == "--version") {
            printAndExit("boppler " BOPPLER_VERSION "\n", "version");
        } else if (a == "--data") {
            cl.run.dataDir = value(i);
            if (cl.run.dataDir.empty()) cl.run.dataDir.push_back('.');  // as ever, the current folder
        } else if (a == "--where") cl.where = true;
        else if (a == "--headless") cl.headless = true;
        else if (a == "--keys") cl.keysFile = value(i);
        else if (a == "--clock") { cl.run.clock = parseNumber(a, value(i)); cl.clockGiven = true; }
        else if (a == "--max-seconds") { cl.run.maxSeconds = parseNumber(a, value(i)); cl.maxGiven = true; }
        else if (a == "--dump-state") cl.dumpFile = value(i);
        else if (a == "--screenshot") cl.screenshotFile = value(i);
        else if (a == "--tone-log") cl.toneFile = value(i);
        else if (a == "--record") cl.recordFile = value(i);
        else if (a == "--replay") cl.replayFile = value(i);
        else if (a == "--verify") cl.verifyRun = value(i);
        else if (a == "--watch") cl.watchRun = value(i);
        else if (a == "--link") cl.linkRun = value(i);
        else if (a == "--page") cl.linkPage = value(i);
        else if (a == "--events") cl.eventsFile = value(i);
        else if (a == "--terminal") cl.terminal = true;
        else if (a == "--terminal-mode") {
            cl.terminalMode = value(i);
            if (cl.terminalMode != "half" && cl.terminalMode != "quadrant" && cl.terminalMode != "small")
                usageError("--terminal-mode is half, quadrant or small");
            cl.terminal = true;
        } else if (a == "--terminal-colours" || a == "--terminal-colors") {
            cl.terminalColours = value(i);
            if (cl.terminalColours != "256" && cl.terminalColours != "truecolor")
                usageError(a + " is 256 or truecolor");
        } else if (a == "--scale") {
            int n = 0;
            if (!parseWholeNumber(value(i), 1, 16, n)) usageError("--scale needs a whole number from 1 to 16");
            cl.scale = n;
        } else if (a == "--volume") {
            int n = 0;
            if (!parseWholeNumber(value(i), 0, 100, n)) usageError("--volume needs a whole number from 0 to 100");
            cl.volume = n;
        } else if (a == "--config") cl.configFile = value(i);
        else if (a == "--fullscreen") cl.fullscreen = true;
        else if (a == "--windowed") cl.fullscreen = false;
        else if (a == "--no-aspect") cl.aspect = false;
        else if (a == "--aspect") cl.aspect = true;
        else if (a == "--integer-scale") cl.integerScale = true;
        else if (a == "--no-integer-scale") cl.integerScale = false;
        else if (a == "--mute") cl.mute = true;
        else if (a == "--no-mute") cl.mute = false;
        else if (a == "--no-freeze") cl.freeze = false;
        else usageError("unknown option '" + a + "'");
    }
    checkRunOptions(cl);
    if (!cl.replayFile.empty()) {
        if (cl.keysFile.empty()) {
            cl.keysFile = cl.replayFile;
        } else {
            // Keys from elsewhere still replay into memory only, from the recording's start.
            std::string text, error;
            if (!readKeyScriptFile(cl.replayFile, text, error)) usageError("--replay: " + error);
            useHeader(cl, text);
        }
        cl.run.replay = true;
        cl.headless = true;
    }
    if (!cl.keysFile.empty()) {
        if (!cl.headless) usageError("--keys needs --headless");
        loadKeys(cl);
    }
    if (!cl.headless && !cl.maxGiven) cl.run.maxSeconds.reset();  // no limit on real play
    return cl;
}

// The settings file under the command line. A file named with --config must be there; the
// usual one is written with the defaults when it is not, so that there is one to edit.
void applySettings(CommandLine& cl) {
    Settings& s = cl.settings;
    const bool named = !cl.configFile.empty();
    const std::string path = named ? cl.configFile : defaultSettingsPath();
    if (!path.empty()) {
        std::vector<std::string> warnings;
        bool missing = false;
        std::string error;
        if (!loadSettings(path, s, warnings, missing, error))
            std::cerr << "boppler: " << error << "; using the default settings\n";
        else if (missing && named)
            usageError("--config: there is no file '" + path + "'");
        else if (missing && cl.watchRun.empty() && !writeDefaultSettings(path, error))  // watching writes nothing
            std::cerr << "boppler: " << error << "\n";
        for (const std::string& w : warnings) std::cerr << "boppler: " << w << "\n";
    }
    if (cl.terminalMode) s.terminalMode = *cl.terminalMode;
    if (cl.terminalColours) s.terminalColours = *cl.terminalColours;
    if (cl.scale) s.scale = *cl.scale;
    if (cl.volume) s.volume = *cl.volume;
    if (cl.fullscreen) s.fullscreen = *cl.fullscreen;
    if (cl.aspect) s.aspect = *cl.aspect;
    if (cl.integerScale) s.integerScale = *cl.integerScale;
    if (cl.mute) s.mute = *cl.mute;
    if (cl.freeze) s.freezeWhenAway = *cl.freeze;
}

// --- The back ends ---------------------------------------------------------------------------

std::unique_ptr<Device> openHeadless(CommandLine& cl, std::string&) {
    auto device = std::make_unique<HeadlessDevice>(std::move(cl.keys));
    if (cl.run.quitAtTick) device->quitAt(*cl.run.quitAtTick, cl.run.quitAtAsk);
    return device;
}

#ifdef BOPPLER_HAVE_WINDOW
std::unique_ptr<Device> openWindow(CommandLine& cl, std::string& error) {
    const Settings& s = cl.settings;
    DesktopOptions d;
    d.scale = s.scale;
    d.fullscreen = s.fullscreen;
    d.noAspect = !s.aspect;
    d.integerScale = s.integerScale;
    d.mute = s.mute;
    d.volume = s.volume;
    d.freezeWhenAway = s.freezeWhenAway;
    d.bindings = s.bindings;
    d.screenshotFolders = cl.screenshotFolders;
    return makeSdlDevice(d, error);
}
#endif

#ifdef BOPPLER_HAVE_TERMINAL
std::unique_ptr<Device> openTerminal(CommandLine& cl, std::string& error) {
    const Settings& s = cl.settings;
    TerminalOptions to;
    to.mode = s.terminalMode == "auto" ? "" : s.terminalMode;
    to.colours = s.terminalColours;
    to.mute = s.mute;
    to.volume = s.volume;
    to.freezeWhenAway = s.freezeWhenAway;
    to.bindings = s.bindings;
#ifdef BOPPLER_HAVE_WINDOW
    to.openSpeaker = [volume = s.volume](bool mute, std::string& warning) -> std::unique_ptr<Speaker> {
        return SpeakerAudio::open(mute, warning, volume);
    };
#endif
    return makeTerminalDevice(to, error);
}
#endif

struct Backend {
    const char* name;
    bool (*asked)(const CommandLine&);  // an option asks for this one
    bool tried;                         // tried in turn when none is asked for
    std::unique_ptr<Device> (*open)(CommandLine&, std::string& error);
    const char* cannot;                 // the message when it was asked for and failed
};

// Tried in this order when no option names a device; a failure there says why the first
// one could not open, the window's being the one a player most likely expected.
const Backend kBackends[] = {
    {"headless", [](const CommandLine& cl) { return cl.headless; }, false, openHeadless, "cannot run headless"},
#ifdef BOPPLER_HAVE_WINDOW
    {"window", [](const CommandLine&) { return false; }, true, openWindow, "cannot open a window"},
#endif
#ifdef BOPPLER_HAVE_TERMINAL
    {"terminal", [](const CommandLine& cl) { return cl.terminal; }, true, openTerminal,
     "cannot play in this terminal"},
#endif
};

std::unique_ptr<Device> openDevice(CommandLine& cl) {
    std::string error;
    for (const Backend& backend : kBackends) {
        if (!backend.asked(cl)) continue;
        if (auto device = backend.open(cl, error)) return device;
        std::cerr << "boppler: " << backend.cannot << ": " << error << "\n";
        std::exit(2);
    }
    if (cl.terminal) {
        std::cerr << "boppler: this build has no terminal device\n";
        std::exit(2);
    }
    std::string firstError;
    for (const Backend& backend : kBackends) {
        if (!backend.tried) continue;
        error.clear();
        if (auto device = backend.open(cl, error)) return device;
        if (firstError.empty()) firstError = error;
    }
#ifndef BOPPLER_HAVE_WINDOW
    firstError = "this build has no desktop window";
#endif
    std::cerr << "boppler: cannot open a window (" << firstError << "); try --terminal, or --headless for tests\n";
    std::exit(2);
}

// Opens a report file named by `option`, or ends the program saying why it cannot.
void openReport(OutputFile& file, const std::string& path, const char* option) {
    if (path.empty()) return;
    if (!file.open(path)) usageError(std::string(option) + ": cannot write '" + path + "': " + file.reason());
}

// Where the installed game's folder is, seen from the program's own folder.
#ifndef BOPPLER_INSTALLED_DATA
#define BOPPLER_INSTALLED_DATA "../share/boppler"
#endif

void findFolders(CommandLine& cl) {
    DataFolders folders = findDataFolders(cl.run.dataDir, runningProgram(), BOPPLER_INSTALLED_DATA, processEnvironment);
    cl.screenshotFolders = screenshotFolders(processEnvironment, folders.player);
    if (cl.where) {
        printAndExit(whereText(folders, cl.screenshotFolders), "folders");
    }
    // A replay leaves the player's folder as it finds it.
    if (cl.replayFile.empty() && cl.verifyRun.empty() && cl.watchRun.empty()) {
        std::string warning = seedPlayerFolder(folders);
        if (!warning.empty()) std::cerr << "boppler: " << warning << "\n";
    }
    cl.run.dataDir = folders.player;
    cl.run.readOnlyData = folders.installed;
    cl.run.createDataDir = !folders.single;
}

int play(CommandLine& cl) {
    findFolders(cl);
    // Every file the run writes is opened before the game starts.
    OutputFile dump, tones, screenshot;
    openReport(dump, cl.dumpFile, "--dump-state");
    openReport(tones, cl.toneFile, "--tone-log");
    openReport(screenshot, cl.screenshotFile, "--screenshot");
    if (tones.isOpen()) cl.run.onTone = [&tones](const ToneRecord& t) { tones.write(toneLogLine(t)); };
    OutputFile events;
    openReport(events, cl.eventsFile, "--events");
    if (events.isOpen()) cl.run.eventStream = &events.stream();
    RecordingWriter record;
    std::string error;
    if (!cl.recordFile.empty() && !record.open(cl.recordFile, error)) usageError("--record: " + error);

    // The fatal report's copy waits until the device has given the terminal back.
    std::ostringstream errors;
    cl.run.errorStream = &errors;

    if (!cl.headless) applySettings(cl);
    std::unique_ptr<Device> device = openDevice(cl);
    if (!cl.headless) cl.run.clock = timeOfDayNow();
    record.start(cl.run.clock);
    cl.run.recordStream = record.stream();

    RunResult result = runGame(*device, cl.run);
    device->shutdown();
    device.reset();
    std::cerr << errors.str();
    if (result.fatalMessage == kFileNotFound)
        std::cerr << "boppler: to play, point the game at the folder that holds its files with --data DIR,"
                     " or start it with tools/play.sh\n";

    if (dump.isOpen()) dump.write(stateJson(result));
    if (screenshot.isOpen()) {
        std::vector<std::uint8_t> png = encodePng(kScreenWidth, kScreenHeight, screenRgb(result.screen), PngPacking::Stored);
        screenshot.write(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
    }
    bool ok = true;
    for (OutputFile* file : {&dump, &tones, &screenshot, &events}) {
        if (file->finish()) continue;
        std::cerr << "boppler: could not write a report file '" << file->path() << "': " << file->reason() << "\n";
        ok = false;
    }
    if (!record.finish(error)) {
        std::cerr << "boppler: " << error << "\n";
        ok = false;
    }
    return ok ? result.status : 1;
}

// --- Runs: --verify, --watch, --link ------------------------------------------------------

// A recording from a file or a link. One that cannot be read is not verified either, and
// a usage error to the others.
Recording loadRun(const std::string& source, const char* option) {
    Recording recording;
    std::string error;
    if (loadRecording(source, recording, error)) return recording;
    if (std::string_view(option) != "--verify") usageError(std::string(option) + ": " + error);
    std::cout << "not verified: " << error << std::endl;
    std::exit(1);
}

// One line on stdout for scripts; status 0 only when the run holds.
int verify(CommandLine& cl) {
    findFolders(cl);
    Verdict verdict = verifyRecording(loadRun(cl.verifyRun, "--verify"), cl.run);
    std::cout << verdict.line << std::endl;
    return verdict.verified && std::cout ? 0 : 1;
}

// The window or the terminal, as for play, showing the recording; nothing is written.
int watch(CommandLine& cl) {
    findFolders(cl);
    Recording recording = loadRun(cl.watchRun, "--watch");
    bool later = false;
    std::string differs = rulesDifference(recording.rules, later);
    if (later) usageError("--watch: the recording " + differs);
    if (!differs.empty()) std::cerr << "boppler: --watch: the recording " << differs << "\n";
    applySettings(cl);
    std::unique_ptr<Device> device = openDevice(cl);
    std::ostringstream errors;
    cl.run.errorStream = &errors;
    std::string problem = watchRecording(*device, recording, cl.run);
    device->shutdown();
    std::cerr << errors.str();
    if (problem.empty()) return 0;
    std::cerr << "boppler: --watch: " << problem << "\n";
    return 1;
}

int link(const CommandLine& cl) {
    Recording recording = loadRun(cl.linkRun, "--link");
    std::string link, error;
    if (!linkTo(cl.linkPage.empty() ? kDefaultLinkPage : std::string_view(cl.linkPage), recording, link, error))
        usageError("--link: " + error);
    std::cout << link << std::endl;
    return std::cout ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Nothing may end the program without a word; the game's own failures end in its fatal
    // report long before anything reaches here.
    try {
        CommandLine cl = parse(argc, argv);
        if (!cl.verifyRun.empty()) return verify(cl);
        if (!cl.watchRun.empty()) return watch(cl);
        if (!cl.linkRun.empty()) return link(cl);
        return play(cl);
    } catch (const std::bad_alloc&) {
        std::cerr << "boppler: out of memory\n";
    } catch (const std::exception& e) {
        std::cerr << "boppler: " << e.what() << "\n";
    }
    return 1;
}
