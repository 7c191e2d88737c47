// SPDX-License-Identifier: GPL-2.0-or-later
// The browser device. The page's JavaScript half (pre.js) queues key events with their
// performance.now() stamps, puts RGBA pictures on the canvas and schedules the speaker's
// tones in Web Audio; this half decides what each of those means for the game. The clock
// is paced by the shared pacer (devices/kit/pacer.h) on performance.now()'s time line.
#include "devices/web/web_device.h"

#include <emscripten.h>
#include <emscripten/stack.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

#include "platform/font8x8.h"
#include "devices/kit/keybind.h"
#include "devices/kit/pacer.h"
#include "platform/platform.h"

// --- The page's side ----------------------------------------------------------------------

extern "C" {
// Sleeps for `ms` milliseconds, letting the browser run; the page may end it early.
void boppler_sleep(double ms);
// Takes the site's lock on the file that the lock file `fd` guards, shared by all its
// pages, and brings in the stored copy of that file if another page saved it since; and
// lets the lock go (library.js).
void boppler_refresh_for_lock(int fd);
void boppler_release_lock(int fd);
}

EM_JS(double, web_now, (), { return performance.now(); });

// The oldest queued input event: 0 none, 1 key down, 2 key up, 3 every key let go (the
// page lost the focus). A key down writes what it types (0 to 2 bytes) and its length.
EM_JS(int, web_next_event, (char* key, int* length, int* id, double* at), {
    return Module.boppler.nextEvent(key, length, id, at);
});

// Puts the rectangle (x, y, width, height) of the RGBA picture on the canvas.
EM_JS(void, web_present, (const std::uint8_t* rgba, int x, int y, int width, int height, int border), {
    Module.boppler.present(rgba, x, y, width, height, border);
});

EM_JS(void, web_sound, (double startMs, int hertz, double seconds), {
    Module.boppler.speaker.play(startMs, hertz, seconds);
});

EM_JS(void, web_stop_sound, (), { Module.boppler.speaker.stop(); });

EM_JS(int, web_quit_requested, (), { return Module.boppler.quitRequested ? 1 : 0; });

// Whether the player is away (the page hidden, frozen or kept for Back; without the focus,
// when the page holds the game then too), and the moment that last changed.
EM_JS(int, web_away, (double* since), {
    const away = Module.boppler.away;
    HEAPF64[since >> 3] = away.since;
    return away.now ? 1 : 0;
});

// The screen the game shows, for the page's touch buttons; the clock, for the test hook.
EM_JS(void, web_screen, (int screen), { Module.boppler.setScreen(screen); });
EM_JS(void, web_clock, (double pit), { Module.boppler.clockPit = pit; });
// The replay viewer's line, shown by the page over the picture; empty: none.
EM_JS(void, web_status, (const char* line, int length), {
    Module.boppler.setStatus(UTF8ToString(line, length));
});
// Whether the game is in one of its long sleeps through a still picture, which a key ends.
EM_JS(void, web_resting, (int resting), { Module.boppler.idle = resting !== 0; });

// The first gamepad's buttons (bit n: the standard layout's button n held) and its left
// stick (-1 to 1 on each axis); -1 while the page has seen no gamepad.
EM_JS(int, web_pad, (double* x, double* y), { return Module.boppler.readPad(x, y); });

namespace boppler {

namespace {

constexpr double kTypematicPeriodMs = 1000.0 / kTypematicPerSecond;
// Drawing that never waits is still shown, about once a display refresh.
constexpr double kDrawingPresentGapMs = 16.0;

// The line over the picture while the game waits for the player, as the window shows it.
constexpr const char* kAwayLine = "AWAY - CLICK HERE TO GO ON";

// Held pad buttons and the stick repeat as a held key does; these ids tell them apart from
// the page's key ids, which count up from 1.
constexpr int kPadId = 1000;
constexpr int kStickId = 2000;
constexpr int kPadButtons = 17;

// A picture this long unchanged, with nothing sounding, lets a sleep run this long.
constexpr double kStillBeforeRestMs = 1000.0;
constexpr double kRestingSleepMs = 500.0;

// The standard gamepad layout's button numbers, by the names the bindings use.
int padButtonNumber(std::string_view name) {
    static constexpr std::string_view kNames[kPadButtons] = {
        "a", "b", "x", "y", "leftshoulder", "rightshoulder", "lefttrigger", "righttrigger", "back",
        "start", "leftstick", "rightstick", "dpup", "dpdown", "dpleft", "dpright", "guide"};
    for (int n = 0; n < kPadButtons; ++n)
        if (sameName(kNames[n], name)) return n;
    return -1;
}

// The game key each pad button types, by the window's default bindings.
std::vector<std::string> padKeys() {
    std::vector<std::string> keys(kPadButtons);
    for (const Binding& b : defaultBindings().buttons) {
        const int n = padButtonNumber(b.control);
        if (n >= 0 && !b.target.key.empty()) keys[static_cast<std::size_t>(n)] = b.target.key;
    }
    return keys;
}

// The stick as an arrow: the axis leaned on most, once past the dead zone (a fraction of
// full travel).
std::string stickDirection(double x, double y, double deadZone) {
    if (std::max(std::abs(x), std::abs(y)) <= deadZone) return "";
    if (std::abs(x) >= std::abs(y)) return std::string(x < 0 ? kKeyLeft : kKeyRight);
    return std::string(y < 0 ? kKeyUp : kKeyDown);
}

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The smallest rectangle holding every pixel that differs between two screens; empty
// (width 0) when none does.
PixelRect changedArea(const std::uint8_t* before, const std::uint8_t* now) {
    int top = -1, bottom = -1, left = kScreenWidth, right = -1;
    for (int y = 0; y < kScreenHeight; ++y) {
        const std::uint8_t* a = before + y * kScreenWidth;
        const std::uint8_t* b = now + y * kScreenWidth;
        if (std::memcmp(a, b, kScreenWidth) == 0) continue;
        if (top < 0) top = y;
        bottom = y;
        int l = 0, r = kScreenWidth - 1;
        while (a[l] == b[l]) ++l;
        while (a[r] == b[r]) --r;
        left = std::min(left, l);
        right = std::max(right, r);
    }
    if (top < 0) return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

// Paints `text` in the PC font, yellow on a black box, centred over an RGBA picture.
void paintLine(std::uint8_t* rgba, std::string_view text) {
    constexpr int kMargin = 3;
    const int width = 8 * static_cast<int>(text.size()) + 2 * kMargin, height = 8 + 2 * kMargin;
    const int left = (kScreenWidth - width) / 2, top = 96 - kMargin;
    static constexpr std::uint8_t kBlack[4] = {0, 0, 0, 255}, kYellow[4] = {255, 255, 85, 255};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int cx = x - kMargin, cy = y - kMargin;
            bool lit = false;
            if (cx >= 0 && cy >= 0 && cy < 8 && cx < 8 * static_cast<int>(text.size())) {
                const unsigned char* glyph = kFont8x8[static_cast<unsigned char>(text[static_cast<std::size_t>(cx / 8)])];
                lit = (glyph[cy] & (0x80 >> (cx % 8))) != 0;
            }
            std::memcpy(rgba + ((top + y) * kScreenWidth + left + x) * 4, lit ? kYellow : kBlack, 4);
        }
    }
}

// The page's clock: performance.now(), the time line its events are stamped on.
RealTime realTimeOfMs(double ms) {
    return RealTime(std::chrono::duration_cast<RealClock::duration>(std::chrono::duration<double, std::milli>(ms)));
}
double msOfRealTime(RealTime t) { return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count(); }

class PageTime final : public RealTimeSource {
public:
    RealTime now() const override { return realTimeOfMs(web_now()); }
};

const PageTime kPageTime;

}  // namespace

struct WebDevice::State final : WaitSteps {
    explicit State(WebDevice& d) : device(d) {}

    WebDevice& device;
    Pacer pacer{kPageTime};
    std::vector<TimedKey> script;
    bool scriptGiven = false;
    bool keepToneLog = false;
    std::vector<ToneRecord> tones;

    int heldId = -1;
    std::string heldKey;
    double nextRepeat = 0;

    std::function<WebScreen()> screenShown;
    WebScreen screenTold{};
    const std::vector<std::string> padKeys = boppler::padKeys();
    const double stickDeadZone = defaultBindings().stickDeadZone / 100.0;
    unsigned padHeld = 0;
    std::string stickKey;

    std::uint64_t presentedVersion = ~std::uint64_t{0};
    bool mustPresent = false;  // the away line came or went
    double lastPresent = 0;
    double lastWaitEnd = 0;
    double soundsUntil = 0;  // when the last tone started ends, page time
    std::vector<std::uint8_t> rgba = std::vector<std::uint8_t>(kScreenWidth * kScreenHeight * 4);
    // The screen as the canvas shows it, to find what the next picture changes.
    std::vector<std::uint8_t> shownPixels = std::vector<std::uint8_t>(kScreenWidth * kScreenHeight);
    std::uint8_t shownPalette[256][3] = {};
    bool shownValid = false;
    bool shownAway = false;
    bool shutDown = false;

    void type(const std::string& key, double at) { pacer.keyArrived(key, realTimeOfMs(at)); }

    void addRepeats(double now) {
        if (heldId < 0 || heldKey.empty()) return;
        typeRepeatsDue(nextRepeat, now, kTypematicPeriodMs, kKeyBufferSize,
                       [this](double at) { type(heldKey, at); });
    }

    // A key (or pad button) goes down: the newest one pressed is the one that repeats; one
    // that types nothing still ends the repeat of the one before.
    void press(int id, const std::string& text, double at) {
        if (!text.empty()) type(text, at);
        heldId = id;
        heldKey = text;
        nextRepeat = at + kTypematicDelayMs;
    }
    void letGo(int id) {
        if (id == heldId) heldId = -1;
    }

    // The page says when the player left and came back; the pacer holds the clock from
    // that moment, and nothing held repeats across it.
    void followAway() {
        double since = 0;
        const bool away = web_away(&since) != 0;
        if (away == pacer.away()) return;
        pacer.setAway(away, realTimeOfMs(since));
        heldId = -1;
        stickKey.clear();
        mustPresent = true;
        if (away) web_stop_sound();
    }

    // Pad buttons and the stick as they are now, against how they were.
    void readPad() {
        double x = 0, y = 0;
        const int buttons = web_pad(&x, &y);
        if (buttons < 0) return;
        const double now = web_now();
        addRepeats(now);
        const unsigned held = static_cast<unsigned>(buttons);
        for (int n = 0; n < kPadButtons; ++n) {
            const unsigned bit = 1u << n;
            if ((held & bit) == (padHeld & bit)) continue;
            if (held & bit) press(kPadId + n, padKeys[static_cast<std::size_t>(n)], now);
            else letGo(kPadId + n);
        }
        padHeld = held;
        const std::string direction = stickDirection(x, y, stickDeadZone);
        if (direction == stickKey) return;
        stickKey = direction;
        if (direction.empty()) letGo(kStickId);
        else press(kStickId, direction, now);
    }

    // Called by waitUntil, once a wait.
    void tellScreen() {
        const WebScreen screen = screenShown ? screenShown() : WebScreen::Play;
        if (screen == screenTold) return;
        screenTold = screen;
        web_screen(static_cast<int>(screen));
    }

    // Takes in the page's events, each at the moment the page stamped it.
    void drainEvents() {
        char key[2];
        int length = 0, id = 0;
        double at = 0;
        for (;;) {
            const int kind = web_next_event(key, &length, &id, &at);
            if (kind == 0) break;
            // The repeats due before this event come first.
            addRepeats(at);
            if (kind == 1) press(id, std::string(key, static_cast<std::size_t>(std::clamp(length, 0, 2))), at);
            else if (kind == 2) letGo(id);
            else heldId = -1;
        }
        readPad();
        followAway();
        if (web_quit_requested()) pacer.requestQuit();
    }

    bool screenChanged() const {
        return mustPresent || (device.screen_ && device.screen_->version != presentedVersion);
    }

    // --- WaitSteps ---
    void refresh(RealTime) override {
        drainEvents();
        if (screenChanged()) device.presentNow();
    }
    // Keys carry the page's own stamps and a closing page wakes the game itself, so a
    // wait sleeps in one piece. While the picture has stood still for a while and nothing
    // sounds (the pause, a report waiting for a key), a sleep runs on past its moment: the
    // pacer forgives the lag as after any stall, so the clock of a still screen runs slow
    // and the page wakes twice a second instead of every tick. A key, or the player's
    // return, wakes it at once, and every key still enters at a tick of its own.
    void sleepUntil(RealTime until) override {
        const double now = web_now();
        double left = msOfRealTime(until) - now;
        if (left <= 0) return;
        const bool rest = now - lastPresent > kStillBeforeRestMs && now > soundsUntil;
        if (rest) left = std::max(left, kRestingSleepMs);
        web_resting(rest ? 1 : 0);
        boppler_sleep(left);
        web_resting(0);
    }
};

WebDevice::WebDevice(WebOptions options) : s_(std::make_unique<State>(*this)) {
    for (ScriptKey& k : options.scriptKeys) s_->script.push_back({keyEntryTick(k.seconds), std::move(k.key)});
    s_->keepToneLog = options.keepToneLog;
    s_->screenShown = std::move(options.screenShown);
    s_->pacer.start();
    s_->lastPresent = web_now();
}

WebDevice::~WebDevice() { shutdown(); }

void WebDevice::shutdown() {
    if (s_->shutDown) return;
    s_->shutDown = true;
    web_stop_sound();
}

bool WebDevice::quitRequested() {
    if (web_quit_requested()) s_->pacer.requestQuit();
    return s_->pacer.quitRequested();
}

FreeSpaceFigures WebDevice::freeSpace() {
    const struct mallinfo arena = mallinfo();
    FreeSpaceFigures f;
    f.memory = static_cast<long long>(arena.fordblks);
    f.stack = static_cast<long long>(emscripten_stack_get_free());
    f.array = static_cast<long long>(arena.fordblks + arena.keepcost);
    return f;
}

// Only what changed since the last picture is converted and put on the canvas (a frame of
// play moves two creatures), so the page redraws a few cells rather than the whole screen.
void WebDevice::presentNow() {
    if (!screen_) return;
    State& s = *s_;
    s.presentedVersion = screen_->version;
    s.mustPresent = false;
    s.lastPresent = web_now();
    const bool away = s.pacer.away();
    PixelRect dirty{0, 0, kScreenWidth, kScreenHeight};
    const bool whole = !s.shownValid || away != s.shownAway ||
                       std::memcmp(s.shownPalette, screen_->palette, sizeof s.shownPalette) != 0;
    if (!whole) {
        dirty = changedArea(s.shownPixels.data(), screen_->pixels);
        if (dirty.width == 0) return;
    }
    std::uint8_t colours[256][4];
    for (int n = 0; n < 256; ++n) {
        for (int c = 0; c < 3; ++c) colours[n][c] = expandChannel(screen_->palette[n][c] & 63);
        colours[n][3] = 255;
    }
    for (int y = dirty.y; y < dirty.y + dirty.height; ++y) {
        const std::uint8_t* in = screen_->pixels + y * kScreenWidth + dirty.x;
        std::uint8_t* out = s.rgba.data() + (y * kScreenWidth + dirty.x) * 4;
        for (int x = 0; x < dirty.width; ++x, out += 4) std::memcpy(out, colours[in[x]], 4);
    }
    // The away line goes over the picture shown, never into the game's screen.
    if (away) paintLine(s.rgba.data(), kAwayLine);
    std::memcpy(s.shownPixels.data(), screen_->pixels, s.shownPixels.size());
    std::memcpy(s.shownPalette, screen_->palette, sizeof s.shownPalette);
    s.shownValid = true;
    s.shownAway = away;
    const int border = colours[0][0] << 16 | colours[0][1] << 8 | colours[0][2];
    web_present(s.rgba.data(), dirty.x, dirty.y, dirty.width, dirty.height, border);
}

void WebDevice::waitUntil(std::int64_t now, std::int64_t until) {
    web_clock(static_cast<double>(now));
    // Once a wait: the pause tells itself by a count that moves from one wait to the next.
    s_->tellScreen();
    s_->pacer.wait(now, until, *s_);
    s_->lastWaitEnd = web_now();
}

void WebDevice::pollKeys(std::int64_t nowTick, std::vector<TimedKey>& out) {
    State& s = *s_;
    if (!s.scriptGiven) {
        // The platform holds each key until its tick; the whole script goes over at once.
        s.scriptGiven = true;
        for (TimedKey& k : s.script) out.push_back(std::move(k));
        s.script.clear();
    }
    s.drainEvents();
    const double now = web_now();
    s.addRepeats(now);
    s.pacer.handOver(nowTick, out);
    // Right after a wait the next wait presents anyway, and soon: only drawing that goes on
    // for a while without waiting is shown from here.
    if (s.screenChanged() && now - s.lastPresent > kDrawingPresentGapMs && now - s.lastWaitEnd > kDrawingPresentGapMs)
        presentNow();
}

const std::vector<ToneRecord>& WebDevice::tonesStarted() const { return s_->tones; }

void WebDevice::startSound(std::int64_t start, int hertz, std::int64_t duration) {
    if (s_->keepToneLog) s_->tones.push_back({start, hertz, duration});
    const double startMs = msOfRealTime(s_->pacer.realAt(start)), seconds = static_cast<double>(duration) / static_cast<double>(kPitHz);
    s_->soundsUntil = std::max(s_->soundsUntil, startMs + seconds * 1000.0);
    web_sound(startMs, hertz, seconds);
}

void WebDevice::stopSound() { web_stop_sound(); }

void WebDevice::showStatus(std::string_view line) { web_status(line.data(), static_cast<int>(line.size())); }

// The file service locks a file before it merges into it (the best score), so that two
// games on one folder never lower each other's. The pages of one site share only the
// stored save folder: the lock is the browser's, held from before a page reads the file
// until its new copy is stored, and taking it is where a page must see what the others
// stored. (Emscripten's own flock does nothing: each page is one thread.)
bool WebDevice::takeFileLock(int fd) {
    boppler_refresh_for_lock(fd);
    return true;
}

void WebDevice::releaseFileLock(int fd) { boppler_release_lock(fd); }

}  // namespace boppler
