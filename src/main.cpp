// SPDX-License-Identifier: GPL-2.0-or-later
// boppler: the program's entry point. Parses the command line (frontend/command_line.h),
// reads the settings file under it, picks a device from the table of back ends (headless,
// the desktop window, the terminal), runs the game on it and writes the run's reports.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <new>
#include <sstream>
#include <string>

#include "app/runner.h"
#include "frontend/command_line.h"
#include "frontend/settings.h"
#include "packs/pack.h"
#include "devices/kit/pacer.h"
#include "devices/kit/png.h"
#include "platform/recording.h"
#include "platform/runlink.h"

#ifdef BOPPLER_HAVE_WINDOW
#include "devices/sdl/sdl_device.h"
#endif
#ifdef BOPPLER_HAVE_TERMINAL
#include "devices/terminal/terminal_device.h"
#endif

namespace {

using namespace boppler;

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
    if (h.pack && cl.pack.empty()) cl.pack = *h.pack;  // the pack it was played on, by its name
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

// The files the command line names for a headless run: the key script, and the
// recording a replay starts from.
void loadScripts(CommandLine& cl) {
    if (!cl.replayFile.empty()) {
        if (cl.keysFile.empty()) {
            cl.keysFile = cl.replayFile;
        } else {
            // Keys from elsewhere still replay into memory only, from the recording's start.
            std::string text, error;
            if (!readKeyScriptFile(cl.replayFile, text, error)) usageError("--replay: " + error);
            useHeader(cl, text);
        }
    }
    if (!cl.keysFile.empty()) loadKeys(cl);
}

// The settings file under the command line. A file named with --config must be there; the
// usual one is written with the defaults when it is not, so that there is one to edit.
// What the file could not use goes to stderr and, briefly, over the picture.
void applySettings(CommandLine& cl) {
    DeviceSettings& s = cl.devices;
    s = defaultSettings();
    const bool named = !cl.configFile.empty();
    const std::string path = named ? cl.configFile : defaultSettingsPath();
    if (!path.empty()) {
        std::vector<std::string> warnings;
        bool missing = false;
        std::string error;
        if (!loadSettings(path, s, warnings, missing, error)) {
            warnings.push_back(error + "; using the default settings");
        } else if (missing && named) {
            usageError("--config: there is no file '" + path + "'");
        } else if (missing && cl.watchRun.empty() && !writeDefaultSettings(path, error)) {  // watching writes nothing
            std::cerr << "boppler: " << error << "\n";
        }
        // Over the picture the file goes by its name alone: the line is short there.
        const std::string folder = path.substr(0, path.rfind('/') + 1);
        for (const std::string& w : warnings) {
            std::cerr << "boppler: " << w << "\n";
            s.notices.push_back(w.rfind(folder, 0) == 0 ? w.substr(folder.size()) : w);
        }
    }
    applySettingsGiven(cl, s);
}

// --- The back ends ---------------------------------------------------------------------------

std::unique_ptr<Device> openHeadless(CommandLine& cl, std::string&) {
    auto device = std::make_unique<HeadlessDevice>(std::move(cl.keys));
    if (cl.run.quitAtTick) device->quitAt(*cl.run.quitAtTick, cl.run.quitAtAsk);
    return device;
}

#ifdef BOPPLER_HAVE_WINDOW
std::unique_ptr<Device> openWindow(CommandLine& cl, std::string& error) {
    return makeSdlDevice(cl.devices, cl.screenshotFolders, error);
}
#endif

#ifdef BOPPLER_HAVE_TERMINAL
std::unique_ptr<Device> openTerminal(CommandLine& cl, std::string& error) {
    return makeTerminalDevice(cl.devices, error);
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
        std::exit(1);
    }
    if (cl.terminal) {
        std::cerr << "boppler: this build has no terminal device\n";
        std::exit(1);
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
    // Nothing was wrong with the command line: there is nowhere to play.
    std::cerr << "boppler: cannot open a window (" << firstError << "), and standard input and output are not a "
                 "terminal; to play in a terminal, start boppler in one\n";
    std::exit(1);
}

// Opens a report file named by `option`, or ends the program saying why it cannot.
void openReport(OutputFile& file, const std::string& path, const char* option) {
    if (path.empty()) return;
    if (!file.open(path)) usageError(std::string(option) + ": cannot write '" + path + "': " + file.reason());
}

// --record FILE: a plain file already there keeps what it holds, and a new one is not made,
// until a device has opened for the session; whether it could be written is known at once
// all the same. Anything else (a device, a pipe) has nothing to lose and is opened now.
void prepareRecording(RecordingWriter& record, const std::string& path) {
    if (path.empty()) return;
    std::string error;
    struct stat info {};
    const bool exists = ::stat(path.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
        if (!record.open(path, error)) usageError("--record: " + error);
        return;
    }
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (::faccessat(AT_FDCWD, exists ? path.c_str() : folder.c_str(), exists ? W_OK : W_OK | X_OK, AT_EACCESS) != 0)
        usageError("--record: cannot write '" + path + "': " + std::strerror(errno));
}

// Where the installed game's folder is, seen from the program's own folder.
#ifndef BOPPLER_INSTALLED_DATA
#define BOPPLER_INSTALLED_DATA "../share/boppler"
#endif

// --- Stage packs ---------------------------------------------------------------------------

// The packs folders: the player's own first, then the installed game's (in a build tree,
// the repository's packs/ through the link beside the program).
std::vector<std::string> packsFolders(const DataFolders& folders) {
    std::vector<std::string> out = {folders.player + "/packs"};
    const std::string program = runningProgram();
    if (inBuildTree(program))
        out.push_back(std::filesystem::path(program).parent_path().string() + "/boppler-packs");
    else
        for (const std::string& installed : folders.installed) out.push_back(installed + "/packs");
    return out;
}

std::string listOf(const std::vector<std::string>& folders) {
    std::string out;
    for (const std::string& f : folders) out.append(out.empty() ? "" : ", ").append(f);
    return out;
}

// A pack's first game starts from no best score: its file is made before the game looks
// for it, so that the main game's file behind it is never read in its place. Made as a
// temporary file linked into place, so that two first games at once cannot leave half of it.
std::string seedPackScore(const std::string& folder) {
    const std::string target = folder + "/" + hiScoreFile;
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0 || errno != ENOENT) return "";
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    std::string temporary = folder + "/." + hiScoreFile + ".XXXXXX";
    const int fd = made ? -1 : ::mkstemp(temporary.data());
    if (fd < 0) return "cannot make " + target + ": " + (made ? made.message() : std::strerror(errno));
    ::fchmod(fd, 0644);
    const std::string none = "0\r\n";
    int failure = ::write(fd, none.data(), none.size()) == static_cast<ssize_t>(none.size()) ? 0 : errno ? errno : ENOSPC;
    if (::close(fd) != 0 && !failure) failure = errno;
    if (!failure && ::link(temporary.c_str(), target.c_str()) != 0 && errno != EEXIST) failure = errno;
    ::unlink(temporary.c_str());
    return failure ? "cannot make " + target + ": " + std::strerror(failure) : "";
}

// --pack: the pack found, read and checked, its files handed to the game over the game's
// own, and its best score in a folder of its own. Empty, or what stands in the way; a
// pack with faults has them said on stderr, each naming the pack and the file.
std::string usePack(CommandLine& cl, const DataFolders& folders) {
    std::string path = cl.pack;
    const bool byName = isPackName(cl.pack) && !cl.pack.ends_with(".zip");
    if (byName) {
        const std::vector<std::string> searched = packsFolders(folders);
        path = findPack(searched, cl.pack);
        struct stat info {};
        if (path.empty() && ::stat(cl.pack.c_str(), &info) == 0) path = cl.pack;
        if (path.empty())
            return "there is no pack '" + cl.pack + "' in " + listOf(searched) + " (boppler --packs lists them)";
    }
    Pack pack;
    std::vector<std::string> problems;
    if (!loadPack(path, pack, problems)) {
        for (const std::string& p : problems) std::cerr << "boppler: " << p << "\n";
        return "the pack " + path + " cannot be played (" + std::to_string(problems.size()) +
               (problems.size() == 1 ? " fault)" : " faults)");
    }
    cl.run.pack = pack.info.name;
    cl.run.dataFiles = std::move(pack.files);
    // What the pack does not have comes from the player's folder and the game's.
    std::vector<std::string> behind = {folders.player};
    behind.insert(behind.end(), folders.installed.begin(), folders.installed.end());
    const std::string scores = folders.player + "/scores/" + pack.info.name;
    const bool replaying = !cl.replayFile.empty() || !cl.verifyRun.empty() || !cl.watchRun.empty();
    std::string why = replaying ? "" : whyNoSave(scores, hiScoreFile, true);
    const std::string warning = replaying || !why.empty() ? "" : seedPackScore(scores);
    if (!why.empty())
        std::cerr << "boppler: the pack's best score cannot be saved in " << why << "; playing on, but it will not be kept\n";
    if (!warning.empty()) std::cerr << "boppler: " << warning << "\n";
    struct stat info {};
    if (::stat((scores + "/" + hiScoreFile).c_str(), &info) != 0) cl.run.dataFiles[hiScoreFile] = "0\r\n";
    cl.run.scoreInMemory = !why.empty() || !warning.empty();
    cl.run.dataDir = scores;
    cl.run.readOnlyData = behind;
    cl.run.createDataDir = true;
    return "";
}

// --packs: one line each, the player's own packs first.
[[noreturn]] void printPacks(const DataFolders& folders) {
    const std::vector<std::string> searched = packsFolders(folders);
    std::string text;
    for (const ListedPack& pack : listPacks(searched)) text += packLine(pack) + "\n";
    if (text.empty()) text = "no stage packs in " + listOf(searched) + "\n";
    printAndExit(text, "list of packs");
}

void findFolders(CommandLine& cl) {
    DataFolders folders = findDataFolders(cl.run.dataDir, runningProgram(), BOPPLER_INSTALLED_DATA, processEnvironment);
    cl.screenshotFolders = screenshotFolders(processEnvironment, folders.player);
    if (cl.where) {
        const std::string settings = cl.configFile.empty() ? defaultSettingsPath() : cl.configFile;
        printAndExit(whereText(folders, cl.screenshotFolders) + "settings file: " +
                         (settings.empty() ? "none (neither XDG_CONFIG_HOME nor HOME is an absolute path)" : settings) +
                         "\nstage packs: " + listOf(packsFolders(folders)) + "\n",
                     "folders");
    }
    if (cl.listPacks) printPacks(folders);
    if (!cl.pack.empty()) {
        if (std::string problem = usePack(cl, folders); !problem.empty()) {
            if (!cl.verifyRun.empty()) {
                std::cout << "not verified: " << problem << std::endl;
                std::exit(1);
            }
            std::cerr << "boppler: --pack: " << problem << "\n";
            std::exit(1);
        }
        return;
    }
    // A replay leaves the player's folder as it finds it. A folder that cannot take the best
    // score is said at once, and the game plays on with it kept in memory, rather than end
    // in the fatal report at its first save.
    if (cl.replayFile.empty() && cl.verifyRun.empty() && cl.watchRun.empty()) {
        const std::string why = whyNoSave(folders.player, hiScoreFile, !folders.single);
        const std::string warning = why.empty() ? seedPlayerFolder(folders) : "";
        if (!why.empty())
            std::cerr << "boppler: the best score cannot be saved in " << why << "; playing on, but it will not be kept\n";
        if (!warning.empty()) std::cerr << "boppler: " << warning << "\n";
        cl.run.scoreInMemory = !why.empty();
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
    prepareRecording(record, cl.recordFile);
    std::string error;

    // The fatal report's copy waits until the device has given the terminal back.
    std::ostringstream errors;
    cl.run.errorStream = &errors;

    if (!cl.headless) applySettings(cl);
    std::unique_ptr<Device> device = openDevice(cl);
    if (!cl.recordFile.empty() && !record.stream() && !record.open(cl.recordFile, error)) {
        device->shutdown();
        usageError("--record: " + error);
    }
    if (!cl.headless) cl.run.clock = timeOfDayNow();
    record.start(cl.run.clock);
    cl.run.recordStream = record.stream();

    RunResult result = runGame(*device, cl.run);
    device->shutdown();
    device.reset();
    std::cerr << errors.str();
    if (result.fatalMessage == kFileNotFound)
        std::cerr << "boppler: to play, point the game at the folder that holds its files with --data DIR"
                  << (inBuildTree(runningProgram()) ? ", or start it with tools/play.sh" : "") << "\n";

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
    Recording recording = loadRun(cl.verifyRun, "--verify");
    if (recording.header.pack && cl.pack.empty()) cl.pack = *recording.header.pack;
    findFolders(cl);
    Verdict verdict = verifyRecording(recording, cl.run);
    std::cout << verdict.line << std::endl;
    return verdict.verified && std::cout ? 0 : 1;
}

// The window or the terminal, as for play, showing the recording; nothing is written.
int watch(CommandLine& cl) {
    Recording recording = loadRun(cl.watchRun, "--watch");
    if (recording.header.pack && cl.pack.empty()) cl.pack = *recording.header.pack;
    findFolders(cl);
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
    // A reader that went away (stderr piped into "head -1") must not end a game: writing to
    // it fails with EPIPE instead, which every writer here already copes with.
    std::signal(SIGPIPE, SIG_IGN);
    // Nothing may end the program without a word; the game's own failures end in its fatal
    // report long before anything reaches here.
    try {
        CommandLine cl;
        try {
            cl = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        } catch (const UsageError& e) {
            usageError(e.what());
        }
        if (!cl.show.empty()) printAndExit(cl.show, cl.showing.c_str());
        loadScripts(cl);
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
