// boppler: the program's entry point. Parses the command line, picks a device from the
// table of back ends (headless, the desktop window, the terminal), runs the game on it and
// writes the run's reports.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "app/runner.h"
#include "app/settings.h"
#include "platform/pacer.h"
#include "platform/png.h"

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
    "  --record FILE         write the keys of this session as a replayable key script\n"
    "  --replay FILE         headless: replay a recorded session (sets --keys and --clock)\n"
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

struct CommandLine {
    RunOptions run;
    bool headless = false;
    bool terminal = false;
    bool clockGiven = false;
    bool maxGiven = false;
    bool where = false;
    std::string keysFile, replayFile, dumpFile, screenshotFile, toneFile, recordFile;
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

double parseNumber(const std::string& option, const std::string& text) {
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v) || v < 0)
        usageError(option + " needs a number of seconds, not '" + text + "'");
    return v;
}

bool readWholeFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

std::vector<ScriptKey> loadKeys(const std::string& path, const std::string& option) {
    std::string text;
    if (!readWholeFile(path, text)) usageError(option + ": cannot read '" + path + "'");
    std::vector<ScriptKey> keys;
    std::string error;
    if (!parseKeyScript(text, keys, error)) usageError(path + ": " + error);
    return keys;
}

// A recording's header names the time of day it started at: "# clock SECONDS".
bool recordedClock(const std::string& text, double& clock) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("# clock ", 0) == 0) {
            clock = std::strtod(line.c_str() + 8, nullptr);
            return std::isfinite(clock);
        }
    }
    return false;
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
            std::cout << kUsage;
            std::exit(0);
        } else if (a == "--version") {
            std::cout << "boppler " << BOPPLER_VERSION << "\n";
            std::exit(0);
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
    if (!cl.replayFile.empty()) {
        std::string text;
        if (!readWholeFile(cl.replayFile, text)) usageError("--replay: cannot read '" + cl.replayFile + "'");
        double clock = 0;
        if (!cl.clockGiven && recordedClock(text, clock)) cl.run.clock = clock;
        if (cl.keysFile.empty()) cl.keysFile = cl.replayFile;
        cl.headless = true;
    }
    if (!cl.keysFile.empty()) {
        if (!cl.headless) usageError("--keys needs --headless");
        cl.run.keys = loadKeys(cl.keysFile, "--keys");
    }
    if (!cl.headless && !cl.maxGiven) cl.run.maxSeconds.reset();  // no limit on real play
    if (!cl.recordFile.empty() && cl.headless) usageError("--record is for the window or the terminal");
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
        else if (missing && !writeDefaultSettings(path, error))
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

std::unique_ptr<Device> openHeadless(const CommandLine& cl, std::string&) {
    return std::make_unique<HeadlessDevice>(cl.run.keys);
}

#ifdef BOPPLER_HAVE_WINDOW
std::unique_ptr<Device> openWindow(const CommandLine& cl, std::string& error) {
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
std::unique_ptr<Device> openTerminal(const CommandLine& cl, std::string& error) {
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
    std::unique_ptr<Device> (*open)(const CommandLine&, std::string& error);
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

std::unique_ptr<Device> openDevice(const CommandLine& cl) {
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

bool writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out.flush());
}

// Where the installed game's folder is, seen from the program's own folder.
#ifndef BOPPLER_INSTALLED_DATA
#define BOPPLER_INSTALLED_DATA "../share/boppler"
#endif

void findFolders(CommandLine& cl) {
    DataFolders folders = findDataFolders(cl.run.dataDir, runningProgram(), BOPPLER_INSTALLED_DATA, processEnvironment);
    cl.screenshotFolders = screenshotFolders(processEnvironment, folders.player);
    if (cl.where) {
        std::cout << whereText(folders, cl.screenshotFolders);
        std::exit(0);
    }
    // A replay leaves the player's folder as it finds it.
    if (cl.replayFile.empty()) {
        std::string warning = seedPlayerFolder(folders);
        if (!warning.empty()) std::cerr << "boppler: " << warning << "\n";
    }
    cl.run.dataDir = folders.player;
    cl.run.readOnlyData = folders.installed;
    cl.run.createDataDir = !folders.single;
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine cl = parse(argc, argv);
    findFolders(cl);
    // The fatal report's copy waits until the device has given the terminal back.
    std::ostringstream errors;
    cl.run.errorStream = &errors;

    if (!cl.headless) applySettings(cl);
    std::unique_ptr<Device> device = openDevice(cl);
    RecordingWriter record;
    if (!cl.headless) {
        cl.run.clock = timeOfDayNow();
        std::string error;
        if (!cl.recordFile.empty() && !record.open(cl.recordFile, cl.run.clock, error)) usageError("--record: " + error);
        cl.run.recordStream = record.stream();
    }

    RunResult result = runGame(*device, cl.run);
    device->shutdown();
    device.reset();
    std::cerr << errors.str();

    bool ok = true;
    if (!cl.dumpFile.empty()) ok = writeText(cl.dumpFile, stateJson(result)) && ok;
    if (!cl.toneFile.empty()) ok = writeText(cl.toneFile, toneLogText(result.tones)) && ok;
    if (!cl.screenshotFile.empty())
        ok = writeFileBytes(cl.screenshotFile, encodePng(kScreenWidth, kScreenHeight, screenRgb(result.screen), PngPacking::Stored)) && ok;
    if (!ok) {
        std::cerr << "boppler: could not write a report file\n";
        return 1;
    }
    return result.status;
}
