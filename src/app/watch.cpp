// SPDX-License-Identifier: GPL-2.0-or-later
// --watch: a recording replayed on a real device at the viewer's speed.
//
// The game runs on a device of the viewer's own (WatchDevice) that stands between it and
// the real one. The game's keys come from the recording, the real device's keys are the
// viewer's, and each wait of the game becomes a wait of the real device on a timeline of
// its own, scaled by the speed: the real device's pacer goes on pacing in real time as
// ever, never knowing it is shown a replay. The real device shows the viewer's own copy
// of the game's screen, which is what lets a jump back throw the game away: a new one is
// replayed headless-fast from the start to the moment wanted (a minute of game takes a
// few milliseconds), and the picture on the real device never goes blank meanwhile.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "app/runner.h"

namespace boppler {
namespace {

// What the viewer asks for that ends the game being watched, thrown out of its wait: a
// replay from the start to another moment, or the end of watching.
struct JumpTo {
    std::int64_t pit;
};
struct StopWatching {};

class WatchDevice final : public Device {
public:
    explicit WatchDevice(Device& out) : out_(out) { out_.attach(&shown_); }

    // A new replay from the start, played as fast as headless up to `fastUntil`.
    void begin(const KeyScript& keys, const ReplayStart& start, std::int64_t fastUntil) {
        keys_.emplace(keys);
        if (auto tick = start.quitAtTick()) keys_->quitAt(*tick, start.heard);
        fastUntil_ = fastUntil;
        gameNow_ = 0;
    }

    void waitUntil(std::int64_t now, std::int64_t until) override;
    void pollKeys(std::int64_t nowTick, std::vector<TimedKey>& out) override { keys_->pollKeys(nowTick, out); }
    void startSound(std::int64_t start, int hertz, std::int64_t duration) override {
        if (!seeking(gameNow_)) out_.startSound(timeline_ + scaled(start - gameNow_), hertz, scaled(duration));
    }
    void stopSound() override { out_.stopSound(); }
    FreeSpaceFigures freeSpace() override { return keys_->freeSpace(); }
    bool quitRequested() override { return keys_->quitRequested(); }

    // The run is over: its last picture (the game's screen as it ended; the game itself
    // is gone) stays until the viewer jumps back or stops.
    [[noreturn]] void holdEnd(const RunResult& result);

private:
    // Short of the place a jump goes to, the game runs as fast as headless: a jump lands on
    // the first wait at or after it.
    bool seeking(std::int64_t pit) const { return pit < fastUntil_; }
    std::int64_t scaled(std::int64_t pit) const { return speed_ >= 0 ? pit >> speed_ : pit << -speed_; }
    void show();
    void copy(const ScreenBuffer& screen);
    void pace(std::int64_t span);
    void afterJump();
    void viewerKeys(bool ended);
    void status(bool ended);

    Device& out_;
    ScreenBuffer shown_;  // what the real device shows: the game's screen, copied at its waits
    const ScreenBuffer* copiedFrom_ = nullptr;
    std::uint64_t copiedVersion_ = 0;
    std::optional<HeadlessDevice> keys_;  // the recording's keys, and a closed session's end
    std::int64_t fastUntil_ = 0;
    std::int64_t gameNow_ = 0;
    std::int64_t timeline_ = 0;  // the real device's clock, PIT units
    std::int64_t carry_ = 0;     // game time not yet turned into the real device's
    int speed_ = 0;              // a doubling count: 2^speed times real time
    bool paused_ = false;
    bool jumped_ = true;         // the next wait first makes up for the real time a jump took
    std::chrono::steady_clock::time_point lastWait_ = std::chrono::steady_clock::now();
    std::string line_;
    std::vector<TimedKey> viewer_;
};

// A pause holds the game at the start of a wait, its picture and its moment together; a
// pause asked for during a wait holds at the next one.
void WatchDevice::waitUntil(std::int64_t now, std::int64_t until) {
    keys_->waitUntil(now, until);
    gameNow_ = now;
    if (seeking(now)) {
        gameNow_ = until;
        return;
    }
    if (jumped_) afterJump();
    show();
    while (paused_) {
        pace(kPitPerTick);
        status(false);
        viewerKeys(false);
        if (seeking(gameNow_)) {  // "." while paused: the game runs on to the place
            gameNow_ = until;
            return;
        }
    }
    const std::int64_t total = until - now + carry_;
    const std::int64_t span = scaled(total);
    carry_ = total - (speed_ >= 0 ? span << speed_ : span >> -speed_);
    pace(span);
    gameNow_ = until;
    status(false);
    viewerKeys(false);
}

// One wait of the real device, `span` long on its own clock.
void WatchDevice::pace(std::int64_t span) {
    out_.waitUntil(timeline_, timeline_ + span);
    timeline_ += span;
    lastWait_ = std::chrono::steady_clock::now();
}

// A jump's replay took real time that no wait of the real device saw: its clock moves on
// by as much, so that it does not race to catch up.
void WatchDevice::afterJump() {
    jumped_ = false;
    const auto took = std::chrono::steady_clock::now() - lastWait_;
    timeline_ += static_cast<std::int64_t>(std::chrono::duration<double>(took).count() * static_cast<double>(kPitHz));
    copiedFrom_ = nullptr;
}

// The game's screen, when it changed since the last copy.
void WatchDevice::show() {
    if (!screen_ || (screen_ == copiedFrom_ && screen_->version == copiedVersion_)) return;
    copy(*screen_);
    copiedFrom_ = screen_;
    copiedVersion_ = screen_->version;
}

void WatchDevice::copy(const ScreenBuffer& screen) {
    std::memcpy(shown_.pixels, screen.pixels, sizeof shown_.pixels);
    std::memcpy(shown_.palette, screen.palette, sizeof shown_.palette);
    ++shown_.version;
}

void WatchDevice::status(bool ended) {
    std::string line = watchLine(speed_, paused_, ended, gameNow_);
    if (line == line_) return;
    line_ = line;
    out_.showStatus(line_);
}

// The viewer's keys since the last look. A jump back throws the game away, a stop ends
// it; a jump on only moves where fast play ends, and at the end there is nothing ahead.
void WatchDevice::viewerKeys(bool ended) {
    if (out_.quitRequested()) throw StopWatching{};
    viewer_.clear();
    out_.pollKeys(timeline_ / kPitPerTick, viewer_);
    for (const TimedKey& k : viewer_) {
        if (k.key == "q" || k.key == "Q" || k.key == "\x1b") throw StopWatching{};
        if (k.key == ",") throw JumpTo{std::max<std::int64_t>(0, gameNow_ - kWatchJump)};
        if (k.key == " ") {
            if (ended) throw JumpTo{0};
            paused_ = !paused_;
        }
        if (k.key == kKeyRight) speed_ = std::min(speed_ + 1, kFastestSpeed);
        if (k.key == kKeyLeft) speed_ = std::max(speed_ - 1, kSlowestSpeed);
        if (k.key == "." && !ended) {
            fastUntil_ = gameNow_ + kWatchJump;
            jumped_ = true;
        }
    }
}

void WatchDevice::holdEnd(const RunResult& result) {
    copy(result.screen);
    copiedFrom_ = nullptr;
    gameNow_ = static_cast<std::int64_t>(result.seconds * static_cast<double>(kPitHz) + 0.5);
    for (;;) {
        status(true);
        pace(kPitPerTick);
        viewerKeys(true);
    }
}

}  // namespace

std::string watchLine(int speed, bool paused, bool ended, std::int64_t pit) {
    const std::int64_t tenths = pit * 10 / kPitHz;
    char time[32];
    std::snprintf(time, sizeof time, "%lld:%02lld.%lld", static_cast<long long>(tenths / 600),
                  static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10));
    std::string how = ended ? "END" : paused ? "PAUSED" : speed >= 0 ? std::to_string(1 << speed) + "X"
                                                                     : "1/" + std::to_string(1 << -speed) + "X";
    return "REPLAY  " + how + "  " + time;
}

std::string watchRecording(Device& screen, const Recording& recording, const RunOptions& base) {
    ReplayStart start;
    std::string error;
    if (!replayStart(recording.header, start, error)) return error;
    RunOptions o = replayOptions(base, start);
    o.maxSeconds = start.runLimit().value_or(3600.0);
    o.errorStream = base.errorStream;

    WatchDevice watch(screen);
    std::int64_t from = 0;
    for (;;) {
        watch.begin(recording.keys, start, from);
        try {
            RunResult result = runGame(watch, o);
            watch.holdEnd(result);
        } catch (const JumpTo& jump) {
            from = jump.pit;
        } catch (const StopWatching&) {
            return "";
        }
        screen.stopSound();
    }
}

}  // namespace boppler
