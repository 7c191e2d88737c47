// boppler: the program's entry point. Parses the command line, picks a device (the desktop
// window, the terminal, or headless), runs the game on it and writes the run's reports.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <new>
#include <sstream>
#include <streambuf>
#include <string>

#include "app/runner.h"
#include "platform/png.h"

#if defined(BOPPLER_HAVE_DESKTOP) && __has_include("platform/sdl/sdl_device.h")
#include "platform/sdl/sdl_device.h"
#define BOPPLER_WITH_SDL 1
#endif
#if defined(BOPPLER_HAVE_DESKTOP) && __has_include("platform/terminal/terminal_device.h")
#include "platform/terminal/terminal_device.h"
#define BOPPLER_WITH_TERMINAL 1
#endif

namespace {

using namespace boppler;

const char* kUsage =
    "usage: boppler [options]\n"
    "\n"
    "Play BOPPLER. Arrow keys move, - and + change the speed, P pauses (p resumes),\n"
    "Q quits. The game's files are read from the data folder (default: the current one).\n"
    "\n"
    "  --data DIR            find the game's files (and keep the high score) in DIR\n"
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
    "  --terminal-mode MODE  half, quadrant or small (default: the sharpest that fits)\n"
    "  --scale N             window size as a multiple of 320 x 240 (default 3)\n"
    "  --fullscreen          start in fullscreen (Alt+Enter or F11 toggles)\n"
    "  --no-aspect           square pixels instead of the 4:3 monitor picture\n"
    "  --integer-scale       sharp pixels: scale by whole multiples only\n"
    "  --mute                no sound (timing unchanged)\n"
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
    std::string keysFile, replayFile, dumpFile, screenshotFile, toneFile, recordFile;
    std::string terminalMode;
    int scale = 3;
    bool fullscreen = false, noAspect = false, integerScale = false, mute = false;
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

// What a recording's header says: "# boppler VERSION session", "# clock SECONDS" (the
// time of day it started at) and "# best score N" (the high score file's number then).
struct RecordingHeader {
    std::string version;
    std::optional<std::string> clock;
    std::optional<std::string> bestScore;
};

RecordingHeader readHeader(std::string_view text) {
    RecordingHeader h;
    while (!text.empty()) {
        std::size_t end = text.find_first_of("\r\n");
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() != '#') continue;
        auto after = [&](std::string_view prefix) -> std::optional<std::string> {
            if (line.substr(0, prefix.size()) != prefix) return std::nullopt;
            std::string_view rest = line.substr(prefix.size());
            while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
            return std::string(rest);
        };
        if (auto v = after("# boppler "); v && h.version.empty()) {
            std::size_t space = v->find(' ');
            h.version = v->substr(0, space);
        } else if (auto c = after("# clock "); c && !h.clock) {
            h.clock = c;
        } else if (auto b = after("# best score "); b && !h.bestScore) {
            h.bestScore = b;
        }
    }
    return h;
}

// True when `version` (dotted numbers) is later than this program's.
bool laterVersion(const std::string& version) {
    auto parts = [](std::string_view v) {
        std::vector<long> out;
        while (!v.empty()) {
            long n = 0;
            std::size_t i = 0;
            for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) n = std::min(n * 10 + (v[i] - '0'), 1000000000L);
            out.push_back(n);
            if (i >= v.size() || v[i] != '.') break;
            v.remove_prefix(i + 1);
        }
        return out;
    };
    std::vector<long> theirs = parts(version), ours = parts(BOPPLER_VERSION);
    std::size_t n = std::max(theirs.size(), ours.size());
    theirs.resize(n);
    ours.resize(n);
    return theirs > ours;
}

// A replay's header: a recording from a later version may mean something else, and its
// clock must be a time of day; either is a clear error rather than a different game.
void useHeader(CommandLine& cl, const std::string& text) {
    const std::string& file = cl.replayFile;
    RecordingHeader h = readHeader(text);
    if (!h.version.empty() && laterVersion(h.version))
        usageError("--replay: '" + file + "' was recorded by boppler " + printableQuote(h.version) +
                   ", a later version than this one (" BOPPLER_VERSION ")");
    if (h.clock) {
        char* end = nullptr;
        double clock = std::strtod(h.clock->c_str(), &end);
        if (h.clock->empty() || *end != '\0' || !std::isfinite(clock) || !inRange(clock, 0, kSecondsPerDay))
            usageError("--replay: '" + file + "': the clock line '# clock " + printableQuote(*h.clock) +
                       "' is not a time of day (at least 0 and below 86400 seconds)");
        if (!cl.clockGiven) cl.run.clock = clock;
    }
    if (h.bestScore) {
        char* end = nullptr;
        double score = std::strtod(h.bestScore->c_str(), &end);
        if (h.bestScore->empty() || *end != '\0' || !std::isfinite(score))
            usageError("--replay: '" + file + "': the line '# best score " + printableQuote(*h.bestScore) +
                       "' does not hold a number");
        cl.run.hiScoreText = hiScoreFileText(*h.bestScore);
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
        } else if (a == "--data") cl.run.dataDir = value(i);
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
        } else if (a == "--scale") {
            std::string v = value(i);
            char* end = nullptr;
            long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || n < 1 || n > 16) usageError("--scale needs a whole number from 1 to 16");
            cl.scale = static_cast<int>(n);
        } else if (a == "--fullscreen") cl.fullscreen = true;
        else if (a == "--no-aspect") cl.noAspect = true;
        else if (a == "--integer-scale") cl.integerScale = true;
        else if (a == "--mute") cl.mute = true;
        else usageError("unknown option '" + a + "'");
    }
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
    if (!cl.recordFile.empty() && cl.headless) usageError("--record is for the window or the terminal");
    return cl;
}

// The time of day a real session starts at, as the recording keeps it (a leap second is
// folded into the last moment of the day, which is still a time of day).
std::string clockText(double clock) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", std::min(clock, kSecondsPerDay - 0.0001));
    return text;
}

// The time of day now, as the text a recording keeps and the number replay reads back.
double timeOfDayNow() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    double frac = std::chrono::duration<double>(now.time_since_epoch()).count();
    frac -= std::floor(frac);
    return std::strtod(clockText(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec + frac).c_str(), nullptr);
}

std::unique_ptr<Device> openRealDevice(const CommandLine& cl) {
    std::string error;
#ifdef BOPPLER_WITH_TERMINAL
    TerminalOptions to;
    to.mode = cl.terminalMode;
    to.mute = cl.mute;
    if (cl.terminal) {
        auto device = makeTerminalDevice(to, error);
        if (!device) {
            std::cerr << "boppler: cannot play in this terminal: " << error << "\n";
            std::exit(2);
        }
        return device;
    }
#else
    if (cl.terminal) {
        std::cerr << "boppler: this build has no terminal device\n";
        std::exit(2);
    }
#endif
#ifdef BOPPLER_WITH_SDL
    DesktopOptions d;
    d.scale = cl.scale;
    d.fullscreen = cl.fullscreen;
    d.noAspect = cl.noAspect;
    d.integerScale = cl.integerScale;
    d.mute = cl.mute;
    if (auto device = makeSdlDevice(d, error)) return device;
#else
    error = "this build has no desktop window";
#endif
#ifdef BOPPLER_WITH_TERMINAL
    if (terminalAvailable()) {
        std::string terminalError;
        if (auto device = makeTerminalDevice(to, terminalError)) return device;
    }
#endif
    std::cerr << "boppler: cannot open a window (" << error << "); try --terminal, or --headless for tests\n";
    std::exit(2);
}

// A file the run writes: a report, the tone log or the recording. It is opened before the
// game starts, so that a path that cannot be written fails at once and not after a game
// has been played; the first failure is kept, with its reason, for the message.
class OutputFile : public std::streambuf {
public:
    OutputFile() : stream_(this) {}
    ~OutputFile() override { finish(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool open(const std::string& path) {
        path_ = path;
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) error_ = errno;
        return fd_ >= 0;
    }
    bool isOpen() const { return fd_ >= 0; }
    std::ostream& stream() { return stream_; }
    void write(std::string_view bytes) { stream_.write(bytes.data(), static_cast<std::streamsize>(bytes.size())); }
    // Writes out what is buffered and closes the file; false if anything was lost.
    bool finish() {
        if (fd_ < 0) return error_ == 0;
        sync();
        if (::close(fd_) != 0 && error_ == 0) error_ = errno;
        fd_ = -1;
        return error_ == 0;
    }
    bool failed() const { return error_ != 0; }
    std::string reason() const { return std::strerror(error_); }
    const std::string& path() const { return path_; }

protected:
    int overflow(int c) override {
        if (c != traits_type::eof()) buffer_ += static_cast<char>(c);
        if (buffer_.size() >= kBufferSize) sync();
        return error_ ? traits_type::eof() : traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        buffer_.append(s, static_cast<std::size_t>(n));
        if (buffer_.size() >= kBufferSize) sync();
        return error_ ? 0 : n;
    }
    int sync() override {
        std::size_t done = 0;
        while (done < buffer_.size() && error_ == 0 && fd_ >= 0) {
            ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) error_ = errno;
            else if (n == 0) error_ = ENOSPC;
            else done += static_cast<std::size_t>(n);
        }
        buffer_.clear();
        return error_ ? -1 : 0;
    }

private:
    static constexpr std::size_t kBufferSize = 1 << 16;
    std::ostream stream_;
    std::string path_;
    std::string buffer_;
    int fd_ = -1;
    int error_ = 0;
};

// Opens a report file named by `option`, or ends the program saying why it cannot.
void openReport(OutputFile& file, const std::string& path, const char* option) {
    if (path.empty()) return;
    if (!file.open(path)) usageError(std::string(option) + ": cannot write '" + path + "': " + file.reason());
}

int play(CommandLine& cl) {
    OutputFile dump, tones, screenshot, record;
    openReport(dump, cl.dumpFile, "--dump-state");
    openReport(tones, cl.toneFile, "--tone-log");
    openReport(screenshot, cl.screenshotFile, "--screenshot");
    if (tones.isOpen()) cl.run.onTone = [&tones](const ToneRecord& t) { tones.write(toneLogLine(t)); };
    if (!cl.recordFile.empty()) {
        // Written through at once, so that a file that takes nothing (a full disk) is known
        // before the session rather than found empty after it.
        openReport(record, cl.recordFile, "--record");
        record.stream() << "# boppler " << BOPPLER_VERSION << " session\n" << std::flush;
        if (record.failed()) usageError("--record: cannot write '" + cl.recordFile + "': " + record.reason());
    }

    // The fatal report's copy waits until the device has given the terminal back.
    std::ostringstream errors;
    cl.run.errorStream = &errors;

    std::unique_ptr<Device> device;
    if (cl.headless) {
        device = std::make_unique<HeadlessDevice>(std::move(cl.keys));
    } else {
        device = openRealDevice(cl);
        cl.run.clock = timeOfDayNow();
        if (record.isOpen()) {
            record.stream() << "# clock " << clockText(cl.run.clock) << "\n"
                            << "# replay: boppler --replay THIS_FILE --data DATA_DIR\n" << std::flush;
            cl.run.recordStream = &record.stream();
        }
    }

    RunResult result = runGame(*device, cl.run);
    device->shutdown();
    device.reset();
    std::cerr << errors.str();
    if (result.fatalMessage == kFileNotFound)
        std::cerr << "boppler: to play, point the game at the folder that holds its files with --data DIR,"
                     " or start it with tools/play.sh\n";

    if (dump.isOpen()) dump.write(stateJson(result));
    if (screenshot.isOpen()) {
        std::vector<std::uint8_t> png = encodePng(kScreenWidth, kScreenHeight, screenRgb(result.screen));
        screenshot.write(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
    }
    bool ok = true;
    for (OutputFile* file : {&dump, &tones, &screenshot, &record}) {
        if (file->finish()) continue;
        std::cerr << "boppler: could not write " << (file == &record ? "the recording" : "a report file") << " '"
                  << file->path() << "': " << file->reason() << "\n";
        ok = false;
    }
    return ok ? result.status : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Nothing may end the program without a word; the game's own failures end in its fatal
    // report long before anything reaches here.
    try {
        CommandLine cl = parse(argc, argv);
        return play(cl);
    } catch (const std::bad_alloc&) {
        std::cerr << "boppler: out of memory\n";
    } catch (const std::exception& e) {
        std::cerr << "boppler: " << e.what() << "\n";
    }
    return 1;
}
