// SPDX-License-Identifier: GPL-2.0-or-later
// The device seam: what a screen, keyboard, speaker and clock back end must do.
//
// The platform services (platform.h) own all game-visible state: the framebuffer, the
// palette, the keyboard buffer, the sound queue and the virtual clock. A device only shows
// that state, paces the virtual clock against real time (or not at all, headless), turns
// real key presses into timed keys, and makes the speaker's tones audible.
//
// Time is counted in PIT units: 1,193,182 per second, 65,536 to a timer tick, measured
// from program start. Every device shares this one clock model, which is what makes a
// session recorded on a real device replay exactly on the headless one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace boppler {

constexpr std::int64_t kPitHz = 1193182;
constexpr std::int64_t kPitPerTick = 65536;

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;

// What a device shows: 320 x 200 colour numbers and a 256-entry palette of 6-bit
// channels. `version` rises with every change, so a device can tell whether there is
// anything new to present.
struct ScreenBuffer {
    std::uint8_t pixels[kScreenWidth * kScreenHeight] = {};
    std::uint8_t palette[256][3] = {};
    std::uint64_t version = 0;
};

// The arrow keys as readKey hands them to the game: NUL and the key's scan code.
inline constexpr std::string_view kKeyLeft{"\0K", 2};
inline constexpr std::string_view kKeyRight{"\0M", 2};
inline constexpr std::string_view kKeyUp{"\0H", 2};
inline constexpr std::string_view kKeyDown{"\0P", 2};

// A 6-bit palette channel as 8 bits, the top bits repeated into the bottom.
constexpr std::uint8_t expandChannel(std::uint8_t v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); }

// A key on its way into the keyboard buffer. `key` is what readKey hands the game: one
// character, or NUL followed by a scan-code character. The key enters the buffer when the
// virtual clock reaches the start of `tick`.
struct TimedKey {
    std::int64_t tick = 0;
    std::string key;
};

// Free-space figures shown on the loading screen, in bytes.
struct FreeSpaceFigures {
    long long memory = 0;
    long long stack = 0;
    long long array = 0;
};

class Device {
public:
    virtual ~Device() = default;

    // The framebuffer and palette the device shows; set once by the platform.
    void attach(const ScreenBuffer* screen) { screen_ = screen; }

    // Called when the game waits: the virtual clock is about to jump from `now` to `until`
    // (PIT units since start). Real devices present the screen if it changed and sleep
    // until real time catches up, gathering input meanwhile; the headless device returns
    // at once.
    virtual void waitUntil(std::int64_t now, std::int64_t until) = 0;

    // Appends keys that have arrived since the last call. `nowTick` is the current tick; a
    // real device stamps a new key with the next tick boundary (nowTick + 1).
    virtual void pollKeys(std::int64_t nowTick, std::vector<TimedKey>& out) = 0;

    // A sound that starts at `start` (PIT units since start) and sounds for `duration`.
    virtual void startSound(std::int64_t start, int hertz, std::int64_t duration) = 0;

    // Silences everything queued or sounding (program end).
    virtual void stopSound() = 0;

    virtual FreeSpaceFigures freeSpace() = 0;

    // True once the player closed the window or the process was asked to stop; the
    // platform then ends the program as the quit key in play does.
    virtual bool quitRequested() { return false; }

    // Called by the platform every few tens of milliseconds while it waits in real time on
    // something outside the game (another program holding the high score file's lock), and
    // once with an empty `notice` when the wait is over: show the notice over the picture
    // if the device can, and take in input (the close button) without blocking. The virtual
    // clock stands still meanwhile.
    virtual void outsideWait(std::string_view notice) { (void)notice; }

    // The lock on the best score's file, a descriptor on the ".NAME.lock" file beside it:
    // taken without waiting by the platform's lockFile as a save begins (false, with errno
    // set, while another program holds it; asked again while the save waits), and let go by
    // unlockFile once the save has ended. Here the file's own lock (flock); the browser's
    // pages share one stored folder and take the browser's lock instead.
    virtual bool takeFileLock(int fd);
    virtual void releaseFileLock(int fd);

    // A line over the picture, never in the game's screen; empty: none. Called by the
    // replay viewer (--watch) whenever its line ("REPLAY  2X  1:23.4") changes.
    virtual void showStatus(std::string_view line) { (void)line; }

    // Called once as the program ends, before the process exits: restore the terminal,
    // close the window.
    virtual void shutdown() {}

protected:
    const ScreenBuffer* screen_ = nullptr;
};

}  // namespace boppler
