// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal device. Two halves: the terminal's state, kept in file-level variables so
// that signal handlers and the exit hook can put it back with async-signal-safe calls
// alone; and the device proper, which reads keys and presents frames as cell diffs of
// the rows that changed, its waits run by the pacer (devices/kit/pacer.h) and slept in poll().
#include "devices/terminal/terminal_device.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>

#include "devices/kit/changed_rows.h"
#include "devices/kit/notice_lines.h"
#include "devices/kit/free_space.h"
#include "devices/kit/pacer.h"
#include "devices/terminal/keydecoder.h"
#include "devices/speaker/speaker.h"
#include "devices/terminal/termcodec.h"

namespace boppler {
namespace {

// --- The terminal's state ---------------------------------------------------------------
//
// Everything below the line may run inside a signal handler: only write, read, lseek,
// dup2, tcsetattr and plain stores of lock-free atomics.

// Alternate screen, cursor hidden, no autowrap (so that the bottom-right cell never
// scrolls the screen), colours reset, screen cleared.
constexpr char kEnterSequence[] = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J";
constexpr char kLeaveSequence[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

termios gOriginalModes;
termios gRawModes;
std::atomic<bool> gActive{false};     // the terminal is in the game's modes
std::atomic<bool> gSuspended{false};  // handed back for a job-control stop
std::atomic<bool> gResized{false};
std::atomic<bool> gContinued{false};
bool gInUse = false;
int gSavedStderr = -1;  // the real stderr while it is diverted into gCapture
int gCapture = -1;

static_assert(std::atomic<bool>::is_always_lock_free);

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // the terminal is gone; nothing more can be shown
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void enterGameModes() {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &gRawModes);
    writeAll(STDOUT_FILENO, kEnterSequence, sizeof kEnterSequence - 1);
    gActive = true;
}

// Puts the terminal back as it was found. Safe to call any number of times.
void leaveGameModes() {
    if (!gActive.exchange(false))
        return;
    writeAll(STDOUT_FILENO, kLeaveSequence, sizeof kLeaveSequence - 1);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &gOriginalModes);
}

// Gives stderr back and shows what was written to it while the picture was up.
void releaseStderr() {
    int saved = gSavedStderr;
    if (saved < 0)
        return;
    gSavedStderr = -1;
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    if (gCapture >= 0) {
        char buffer[4096];
        ::lseek(gCapture, 0, SEEK_SET);
        ssize_t n;
        while ((n = ::read(gCapture, buffer, sizeof buffer)) > 0)
            writeAll(STDERR_FILENO, buffer, static_cast<std::size_t>(n));
        ::close(gCapture);
        gCapture = -1;
    }
}

void restoreEverything() {
    leaveGameModes();
    releaseStderr();
}

// SIGINT, SIGTERM and SIGHUP are the pacer's; a second one gives the terminal back
// (restoreEverything) before it ends the process.

void onResize(int) {
    gResized = true;
    wakePacer();
}

// A job-control stop sent from outside (Ctrl+Z itself is an ordinary byte in raw mode):
// hand the terminal back while stopped, take it again on continuing.
void onStop(int) {
    if (gActive) {
        leaveGameModes();
        gSuspended = true;
    }
    ::raise(SIGSTOP);
}

void onContinue(int) {
    if (gSuspended.exchange(false) || gActive) {
        enterGameModes();
        gResized = true;  // whatever is on the screen now, draw it all again
        gContinued = true;
        wakePacer();
    }
}

struct sigaction gFaultActions[NSIG];

// A crash still leaves a usable terminal. The previous action (the default, or a
// sanitizer's report) then takes over: a fault that came from an instruction happens
// again on return, one that was sent is sent again.
void onFault(int sig, siginfo_t* info, void*) {
    restoreEverything();
    ::sigaction(sig, &gFaultActions[sig], nullptr);
    if (info == nullptr || info->si_code <= 0 || sig == SIGABRT)
        ::raise(sig);
}

// --- Set-up of the above (not in handlers) ------------------------------------------------

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

struct SavedActions {
    struct sigaction winch, tstp, cont;
};
SavedActions gSavedActions;

void setHandler(int sig, void (*handler)(int), struct sigaction* old) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(sig, &action, old);
}

void installHandlers() {
    catchQuitSignals(restoreEverything);
    setHandler(SIGWINCH, onResize, &gSavedActions.winch);
    setHandler(SIGTSTP, onStop, &gSavedActions.tstp);
    setHandler(SIGCONT, onContinue, &gSavedActions.cont);
    for (int sig : kFaultSignals) {
        struct sigaction action {};
        action.sa_sigaction = onFault;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO;
        ::sigaction(sig, &action, &gFaultActions[sig]);
    }
}

void removeHandlers() {
    releaseQuitSignals();
    ::sigaction(SIGWINCH, &gSavedActions.winch, nullptr);
    ::sigaction(SIGTSTP, &gSavedActions.tstp, nullptr);
    ::sigaction(SIGCONT, &gSavedActions.cont, nullptr);
    for (int sig : kFaultSignals)
        ::sigaction(sig, &gFaultActions[sig], nullptr);
}

// While the picture is up, anything written to stderr (a library's complaint, a warning)
// would land in the middle of it; it goes to a file instead and is shown afterwards.
void divertStderr() {
    if (!::isatty(STDERR_FILENO))
        return;
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/boppler-stderr-XXXXXX";
    int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return;
    ::unlink(pattern.c_str());
    int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved < 0 || ::dup2(fd, STDERR_FILENO) < 0) {
        if (saved >= 0)
            ::close(saved);
        ::close(fd);
        return;
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    gCapture = fd;
    gSavedStderr = saved;
}

termios rawModesFrom(const termios& original) {
    termios raw = original;
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    raw.c_cflag |= CS8;
    // Reads return at once with what is there: the device waits in poll(), never in read().
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    return raw;
}

void atExitRestore() { restoreEverything(); }

// --- The device -------------------------------------------------------------------------

using Clock = RealClock;

constexpr auto kPresentInterval = std::chrono::milliseconds(16);
constexpr auto kEscapeTimeout = std::chrono::milliseconds(kEscapeTimeoutMs);

// Frames are wrapped in a synchronized update, so that terminals that know it never show
// half a frame; the others ignore it.
constexpr char kBeginUpdate[] = "\x1b[?2026h";
constexpr char kEndUpdate[] = "\x1b[?2026l";

void windowSize(int& columns, int& rows, double& cellAspect) {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
        if (::ioctl(STDIN_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
            size = winsize{};
            size.ws_col = 80;
            size.ws_row = 24;
        }
    }
    columns = size.ws_col;
    rows = size.ws_row;
    // Terminals that say how large they are in pixels tell the shape of their cells; most
    // (and every multiplexer) say nothing, and the usual cell is twice as tall as wide.
    cellAspect = kCellAspect;
    if (size.ws_xpixel > 0 && size.ws_ypixel > 0)
        cellAspect = (static_cast<double>(size.ws_ypixel) / size.ws_row) /
                     (static_cast<double>(size.ws_xpixel) / size.ws_col);
}

// The bindings as a terminal can keep them: it knows characters and the arrows, not
// physical keys. A letter's binding covers both its cases; keys a terminal does not
// report on their own (the keypad, function keys, modifiers) are left out.
std::map<std::string, std::string> terminalBindings(const std::vector<Binding>& bindings) {
    static const std::pair<std::string_view, std::string_view> kNamed[] = {
        {"up", kKeyUp}, {"down", kKeyDown}, {"left", kKeyLeft}, {"right", kKeyRight},
        {"space", " "}, {"return", "\r"}, {"escape", "\x1b"}, {"tab", "\t"}, {"backspace", "\b"},
    };
    std::map<std::string, std::string> keys;
    for (const Binding& b : bindings) {
        std::string name;
        for (char c : b.control)
            name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        std::vector<std::string> typed;
        for (const auto& [known, key] : kNamed)
            if (name == known)
                typed.emplace_back(key);
        if (name.size() == 1 && name[0] > ' ' && name[0] < 0x7f) {
            typed.push_back(name);
            if (name[0] >= 'a' && name[0] <= 'z')
                typed.emplace_back(1, static_cast<char>(name[0] - 'a' + 'A'));
        }
        for (const std::string& t : typed)
            keys[t] = b.target.key;
    }
    return keys;
}

class TerminalDevice final : public Device, private WaitSteps {
public:
    TerminalDevice(TermMode wanted, TermOutput output, const DeviceSettings& settings,
                   std::unique_ptr<SpeakerAudio> audio, std::string warning)
        : wanted_(wanted), output_(output), freezeWhenAway_(settings.play.freezeWhenAway),
          boundKeys_(terminalBindings(settings.bindings.keys)), audio_(std::move(audio)),
          warning_(std::move(warning)), notices_(settings.notices) {
        const char* stats = std::getenv("BOPPLER_TERMINAL_STATS");
        if (stats && *stats)
            statsPath_ = stats;
        pacer_.start();
        lastPresent_ = pacer_.origin() - kPresentInterval;
        noticesUntil_ = pacer_.origin() + std::chrono::seconds(kNoticeSeconds);
        if (audio_)
            audio_->setClockOrigin(pacer_.origin());
        pacer_.onOriginMoved([this](Clock::duration by) {
            lastByte_ += by;
            if (audio_)
                audio_->setClockOrigin(pacer_.origin());
        });
        relayout();
    }

    ~TerminalDevice() override { shutdown(); }

    void waitUntil(std::int64_t now, std::int64_t until) override;
    void pollKeys(std::int64_t nowTick, std::vector<TimedKey>& out) override;

    void startSound(std::int64_t start, int hertz, std::int64_t duration) override {
        if (audio_)
            audio_->start(start, hertz, duration);
    }

    void stopSound() override {
        if (audio_)
            audio_->stop();
    }

    FreeSpaceFigures freeSpace() override { return measureFreeSpace(stackMark_); }

    bool quitRequested() override { return pacer_.quitRequested(); }

    void showStatus(std::string_view line) override {
        if (line == status_)
            return;
        status_ = std::string(line);
        statusChanged_ = true;
    }

    void shutdown() override;

private:
    void refresh(Clock::time_point deadline) override;
    Clock::time_point wakeBy(Clock::time_point deadline) override;
    void sleepUntil(Clock::time_point wakeAt) override;
    bool screenChanged() const;
    bool presentDue(Clock::time_point t) const { return t - lastPresent_ >= kPresentInterval; }
    bool noticesUp(Clock::time_point t) const;
    void stampNotices(CellGrid& grid, int first, int last) const;
    void present();
    void presentChangedRows(const ScreenBuffer& screen, std::string& bytes);
    void presentRows(const ScreenBuffer& screen, int first, int last, std::string& bytes);
    void paintStatus(CellGrid& grid) const;
    void relayout();
    void takeSignals();
    std::size_t readInput();  // bytes read
    void checkEscapeTimeout(Clock::time_point t);
    void arrived(std::string key);
    void send(const std::string& bytes);
    void writeStats();

    TermMode wanted_;
    TermOutput output_;
    bool freezeWhenAway_;
    std::map<std::string, std::string> boundKeys_;  // a typed key to the game's key; "": none
    TermLayout layout_;
    CellGrid shown_;
    CellGrid next_;
    FrameWriter writer_;
    QuadrantMemo quadrants_;
    // What the terminal shows, to find the rows that changed since.
    std::uint8_t shownPixels_[kScreenWidth * kScreenHeight] = {};
    std::uint8_t shownPalette_[256][3] = {};
    bool fullRedraw_ = true;
    std::uint64_t shownVersion_ = 0;
    bool everShown_ = false;
    std::string status_;  // the replay viewer's line, over the picture's bottom row
    bool statusChanged_ = false;

    KeyDecoder decoder_;
    std::vector<std::string> decoded_;
    Clock::time_point lastByte_;
    bool inputClosed_ = false;
    bool wakeReady_ = false;  // a signal's byte waits in the wake pipe

    Pacer pacer_;
    Clock::time_point lastPresent_;
    std::uintptr_t stackMark_ = stackMark();

    std::unique_ptr<SpeakerAudio> audio_;
    std::string warning_;
    bool shut_ = false;

    // The settings' notices, over the top-left corner of the picture until noticesUntil_.
    std::vector<std::string> notices_;
    Clock::time_point noticesUntil_;
    bool noticesShown_ = false;  // they are on the terminal now

    // BOPPLER_TERMINAL_STATS=FILE: bytes sent and CPU time, written there at the end.
    std::string statsPath_;
    long long bytesSent_ = 0;
    long long presents_ = 0;
};

void TerminalDevice::waitUntil(std::int64_t now, std::int64_t until) {
    // Stopped and continued: however short the stop, the time it took is not played.
    if (gContinued.exchange(false))
        pacer_.resync(now);
    pacer_.wait(now, until, *this);
}

void TerminalDevice::refresh(Clock::time_point) {
    takeSignals();
    readInput();
    const Clock::time_point t = Clock::now();
    checkEscapeTimeout(t);
    if (screenChanged() && presentDue(t))
        present();
}

Clock::time_point TerminalDevice::wakeBy(Clock::time_point deadline) {
    Clock::time_point wakeAt = deadline;
    if (screenChanged())
        wakeAt = std::min(wakeAt, lastPresent_ + kPresentInterval);
    if (noticesShown_)
        wakeAt = std::min(wakeAt, noticesUntil_);
    if (decoder_.waiting())
        wakeAt = std::min(wakeAt, lastByte_ + kEscapeTimeout);
    return wakeAt;
}

void TerminalDevice::pollKeys(std::int64_t nowTick, std::vector<TimedKey>& out) {
    takeSignals();
    readInput();
    Clock::time_point t = Clock::now();
    checkEscapeTimeout(t);
    pacer_.handOver(nowTick, out);
    // Drawing that runs for a while without waiting still shows, at the frame rate.
    if (screenChanged() && presentDue(t))
        present();
}

void TerminalDevice::shutdown() {
    if (shut_)
        return;
    shut_ = true;
    if (audio_) {
        audio_->stop();
        audio_.reset();
    }
    restoreEverything();
    removeHandlers();
    gInUse = false;
    if (!warning_.empty())
        std::fprintf(stderr, "%s\n", warning_.c_str());
    writeStats();
}

bool TerminalDevice::screenChanged() const {
    if (fullRedraw_ || !everShown_ || noticesUp(Clock::now()) != noticesShown_)
        return true;
    return layout_.mode != TermMode::TooSmall && ((screen_ && screen_->version != shownVersion_) || statusChanged_);
}

void TerminalDevice::present() {
    static const ScreenBuffer kBlank{};
    const ScreenBuffer& screen = screen_ ? *screen_ : kBlank;
    std::string bytes;
    // Notices that come or go change rows the screen did not: every row is looked at again.
    const bool notices = noticesUp(Clock::now());
    const bool noticesChanged = notices != noticesShown_;
    noticesShown_ = notices;
    if (fullRedraw_ || noticesChanged || std::memcmp(shownPalette_, screen.palette, sizeof shownPalette_) != 0) {
        renderCells(screen, layout_, next_);
        stampNotices(next_, 0, next_.height);
        paintStatus(next_);
        fitToTerminal(next_, layout_.mode, output_);
        if (fullRedraw_) {
            bytes = "\x1b[0m\x1b[2J";
            writer_.forget();
            shown_.reset(next_.width, next_.height, next_.left, next_.top);
            fullRedraw_ = false;
        }
        writer_.writeRows(shown_, next_, 0, next_.height, bytes);
        shown_ = next_;
    } else {
        presentChangedRows(screen, bytes);
    }
    if (!bytes.empty())
        bytes = kBeginUpdate + bytes + kEndUpdate;
    send(bytes);
    std::memcpy(shownPixels_, screen.pixels, sizeof shownPixels_);
    std::memcpy(shownPalette_, screen.palette, sizeof shownPalette_);
    shownVersion_ = screen.version;
    everShown_ = true;
    statusChanged_ = false;
    lastPresent_ = Clock::now();
    ++presents_;
}

// Only the picture rows over pixel rows that differ from what was shown are rendered
// again and compared; the rest of the grid already is what the terminal shows.
void TerminalDevice::presentChangedRows(const ScreenBuffer& screen, std::string& bytes) {
    for (const ChangedBand& band : changedBands(screen.pixels, shownPixels_, kScreenWidth, kScreenHeight)) {
        int first = 0, last = 0;
        pictureRowsOf(layout_, band.top, band.bottom, first, last);
        presentRows(screen, first, last, bytes);
    }
    if (statusChanged_)
        presentRows(screen, next_.height - 1, next_.height, bytes);
}

// Picture rows [first, last) rendered again, with the status line over them where it lies.
void TerminalDevice::presentRows(const ScreenBuffer& screen, int first, int last, std::string& bytes) {
    if (first >= last)
        return;
    renderCellRows(screen, layout_, next_, first, last, &quadrants_);
    stampNotices(next_, first, last);
    if (last == next_.height)
        paintStatus(next_);
    fitToTerminal(next_, layout_.mode, output_, first, last);
    writer_.writeRows(shown_, next_, first, last, bytes);
    const auto from = static_cast<std::ptrdiff_t>(first) * next_.width;
    const auto to = static_cast<std::ptrdiff_t>(last) * next_.width;
    std::copy(next_.cells.begin() + from, next_.cells.begin() + to, shown_.cells.begin() + from);
}

// The replay viewer's line, yellow on black from the bottom row's second cell, over the
// picture the grid holds; the game's screen never sees it.
void TerminalDevice::paintStatus(CellGrid& grid) const {
    if (status_.empty() || layout_.mode == TermMode::TooSmall || grid.height == 0)
        return;
    for (std::size_t i = 0; i < status_.size() && static_cast<int>(i) + 1 < grid.width; ++i) {
        Cell& cell = grid.at(static_cast<int>(i) + 1, grid.height - 1);
        cell.glyph = static_cast<unsigned char>(status_[i]);
        cell.fg = status_[i] == ' ' ? kDefaultColour : 0xFFFF55;
        cell.bg = 0x000000;
    }
}

bool TerminalDevice::noticesUp(Clock::time_point t) const {
    return !notices_.empty() && t < noticesUntil_ && layout_.mode != TermMode::TooSmall;
}

// The notices in yellow on black over the picture's rows [first, last), a cell in from its
// top-left corner, drawn into the cells and never into the game's screen.
void TerminalDevice::stampNotices(CellGrid& grid, int first, int last) const {
    if (!noticesShown_ || grid.width < 12 || grid.height < 3)
        return;
    const auto width = static_cast<std::size_t>(std::min(grid.width - 4, 78));
    const std::vector<std::string> lines = noticeLines(notices_, width, static_cast<std::size_t>(grid.height - 2));
    for (int n = 0; n < static_cast<int>(lines.size()); ++n) {
        const int y = 1 + n;
        if (y < first || y >= last)
            continue;
        const std::string text = " " + lines[static_cast<std::size_t>(n)] + " ";
        for (int x = 0; x < static_cast<int>(text.size()); ++x) {
            const auto c = static_cast<unsigned char>(text[static_cast<std::size_t>(x)]);
            grid.at(1 + x, y) = Cell{c >= 0x20 && c < 0x7f ? char32_t{c} : U'?', 0xFFFF55, 0x000000};
        }
    }
}

void TerminalDevice::relayout() {
    int columns = 0, rows = 0;
    double cellAspect = kCellAspect;
    windowSize(columns, rows, cellAspect);
    layout_ = chooseLayout(wanted_, columns, rows, cellAspect);
    fullRedraw_ = true;
    // A picture that cannot be shown cannot be played: the game waits for a larger window.
    if (freezeWhenAway_)
        pacer_.setAway(layout_.mode == TermMode::TooSmall);
}

void TerminalDevice::takeSignals() {
    if (gResized.exchange(false))
        relayout();
    if (wakeReady_) {
        wakeReady_ = false;
        drainWake();
    }
}

std::size_t TerminalDevice::readInput() {
    if (inputClosed_)
        return 0;
    std::size_t total = 0;
    char buffer[256];
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0) {
            decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), decoded_);
            lastByte_ = Clock::now();
            total += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            inputClosed_ = true;  // the terminal went away: nothing more can be played
            pacer_.requestQuit();
        }
        break;
    }
    for (std::string& key : decoded_) {
        if (key == "\x03") {
            pacer_.requestQuit();  // Ctrl+C
        } else if (key == "\x1a") {
            // Ctrl+Z: stopped as the shell would stop any program, the terminal handed back
            // meanwhile (onStop); the time stopped is not played.
            ::raise(SIGTSTP);
        } else {
            arrived(std::move(key));
        }
    }
    decoded_.clear();
    return total;
}

// A key bound to a game key types that instead; bound to a window action, nothing. While
// the window is too small to show the game, which then waits, Q is the way out: the game
// ends as it does on its quit key, best score saved.
void TerminalDevice::arrived(std::string key) {
    if (pacer_.away() && layout_.mode == TermMode::TooSmall && (key == "q" || key == "Q")) {
        pacer_.requestQuit();
        return;
    }
    const auto bound = boundKeys_.find(key);
    if (bound != boundKeys_.end()) {
        if (bound->second.empty())
            return;
        key = bound->second;
    }
    pacer_.keyArrived(std::move(key));
}

void TerminalDevice::checkEscapeTimeout(Clock::time_point t) {
    if (!decoder_.waiting() || t - lastByte_ < kEscapeTimeout)
        return;
    decoder_.timeout(decoded_);
    for (std::string& key : decoded_)
        arrived(std::move(key));
    decoded_.clear();
}

// Sleeps in ppoll() until `wakeAt`, a key, or a signal, whichever comes first.
void TerminalDevice::sleepUntil(Clock::time_point wakeAt) {
    Clock::duration left = wakeAt - Clock::now();
    if (left <= Clock::duration::zero())
        return;
    // To the nanosecond, so that one sleep ends the wait on time.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    const int wakeFd = quitWakeFd();
    pollfd fds[2];
    nfds_t count = 0;
    if (!inputClosed_)
        fds[count++] = {STDIN_FILENO, POLLIN, 0};
    if (wakeFd >= 0)
        fds[count++] = {wakeFd, POLLIN, 0};
    if (::ppoll(fds, count, &timeout, nullptr) <= 0)
        return;
    wakeReady_ = wakeFd >= 0 && (fds[count - 1].revents & POLLIN);
    if (inputClosed_)
        return;
    // A hang-up, or input that poll() calls readable while read() finds nothing: the
    // terminal is gone, and poll() would only return at once from now on.
    short events = fds[0].revents;
    bool hungUp = (events & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    if ((events & POLLIN) || hungUp) {
        if (readInput() == 0 || hungUp) {
            inputClosed_ = true;
            pacer_.requestQuit();
        }
    }
}

void TerminalDevice::send(const std::string& bytes) {
    if (bytes.empty() || !gActive)
        return;
    writeAll(STDOUT_FILENO, bytes.data(), bytes.size());
    bytesSent_ += static_cast<long long>(bytes.size());
}

void TerminalDevice::writeStats() {
    if (statsPath_.empty())
        return;
    std::FILE* f = std::fopen(statsPath_.c_str(), "w");
    if (!f)
        return;
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    double seconds = std::chrono::duration<double>(Clock::now() - pacer_.origin()).count();
    std::fprintf(f,
                 "mode %s\ncolours %s\ncharset %s\ncolumns %d\nrows %d\nseconds %.3f\nbytes %lld\npresents %lld\n"
                 "cpu_seconds %.3f\n",
                 termModeName(layout_.mode), termColoursName(output_.colours),
                 output_.charset == TermCharset::Utf8 ? "utf-8" : "ascii", layout_.columns, layout_.rows, seconds,
                 bytesSent_, presents_, cpu);
    std::fclose(f);
}

// What the environment says of the terminal (see TermEnvironment). The locale is set from
// the environment only to ask for its character set; the program's own is left as it was.
TermEnvironment terminalEnvironment() {
    TermEnvironment env;
    auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    };
    env.term = variable("TERM");
    env.colorterm = variable("COLORTERM");
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        env.localeName = variable(name);
        if (!env.localeName.empty())
            break;
    }
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = current ? current : "C";
    if (std::setlocale(LC_CTYPE, "")) {
        const char* codeset = nl_langinfo(CODESET);
        env.codeset = codeset ? codeset : "";
        std::setlocale(LC_CTYPE, saved.c_str());
    }
    return env;
}

}  // namespace

bool terminalAvailable() { return ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO); }

std::unique_ptr<Device> makeTerminalDevice(const DeviceSettings& settings, std::string& error) {
    const TerminalSettings& options = settings.terminal;
    TermMode wanted;
    if (!parseTermMode(options.mode, wanted)) {
        error = "unknown terminal mode \"" + options.mode + "\" (half, quadrant or small)";
        return nullptr;
    }
    const TermEnvironment environment = terminalEnvironment();
    TermOutput output;
    if (!chooseTermOutput(options.colours, options.charset, environment, output, error))
        return nullptr;
    if (!terminalAvailable()) {
        error = "standard input and output are not a terminal";
        return nullptr;
    }
    if (gActive || gInUse) {
        error = "the terminal is already in use";
        return nullptr;
    }
    if (::tcgetattr(STDIN_FILENO, &gOriginalModes) != 0) {
        error = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
        return nullptr;
    }
    gRawModes = rawModesFrom(gOriginalModes);
    gResized = false;
    gContinued = false;

    static bool hooked = false;
    if (!hooked) {
        std::atexit(atExitRestore);
        hooked = true;
    }
    divertStderr();
    // Opened before the picture goes up, and with stderr diverted: an audio library's
    // complaints wait until the end.
    std::string warning = termOutputNote(options.colours, options.charset, environment, output);
    std::string speakerWarning;
    std::unique_ptr<SpeakerAudio> audio =
        SpeakerAudio::open(settings.sound.mute, speakerWarning, settings.sound.volume);
    if (!speakerWarning.empty())
        warning += (warning.empty() ? "" : "\n") + speakerWarning;
    gInUse = true;
    installHandlers();
    enterGameModes();
    return std::make_unique<TerminalDevice>(wanted, output, settings, std::move(audio), std::move(warning));
}

}  // namespace boppler
