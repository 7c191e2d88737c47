// SPDX-License-Identifier: GPL-2.0-or-later
// The real-time half of the device seam, shared by every real device (the window, the
// terminal, and any added later): the virtual clock paced against a monotonic clock, keys
// stamped at tick boundaries, and the quit request.
//
// A real device keeps only what is its own: drawing, reading its keys and making sound. It
// runs each wait through Pacer::wait, which says when to draw, sleep and read, and hands
// its keys to Pacer::keyArrived as they come; the pacer turns real time into ticks.
//
//   - Behind real time by a little (a slow present, a busy machine), the waits that follow
//     return at once until the game has caught up, tick by tick, so that no time is lost.
//   - Behind by more than kMaxLag (the process was stopped, the machine suspended), the
//     clock's origin moves instead, so that the chaser does not race through the lost time.
//   - A key that arrives while the game waits enters the keyboard buffer at the first tick
//     boundary after the moment it arrived at; one that arrives outside a wait enters at the
//     tick after the poll that finds it. The recording keeps that tick, so a session played
//     in real time replays exactly on the headless device.
//   - SIGINT, SIGTERM, SIGHUP and the window's close button all ask the game to stop; it
//     then ends as the quit key in play does, best score saved.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device.h"
#include "platform/quitsignals.h"

namespace boppler {

using RealClock = std::chrono::steady_clock;
using RealTime = RealClock::time_point;

// Behind real time by more than this, the clock's origin moves rather than the game racing.
inline constexpr std::chrono::milliseconds kMaxLag{250};

// Where real time comes from: the steady clock, or a test's fake one.
class RealTimeSource {
public:
    virtual ~RealTimeSource() = default;
    virtual RealTime now() const = 0;
};
const RealTimeSource& steadyTime();

// What a device does inside a wait, as the pacer asks for it.
class WaitSteps {
public:
    virtual ~WaitSteps() = default;
    // Take in what has happened (input, window events, resizes) without blocking, and show
    // the picture if it is due; `deadline` is when the wait ends.
    virtual void refresh(RealTime deadline) = 0;
    // The device's own reason to wake before `deadline` (a picture due, a key half-read).
    virtual RealTime wakeBy(RealTime deadline) { return deadline; }
    // Block until `until`, or sooner when input or a signal arrives.
    virtual void sleepUntil(RealTime until) = 0;
};

class Pacer {
public:
    explicit Pacer(const RealTimeSource& time = steadyTime());

    // Virtual time 0 is now: called once the device is ready to play.
    void start();
    RealTime origin() const { return origin_; }
    RealTime realAt(std::int64_t pit) const;
    std::int64_t pitAt(RealTime t) const;
    // The first tick boundary after `t`: the next moment a key can enter the buffer.
    RealTime nextTickAt(RealTime t) const;

    // Called with the distance the origin moved, after a stall: the sound's clock and any
    // timer of the device's own follow it.
    void onOriginMoved(std::function<void(RealClock::duration)> listener) { originMoved_ = std::move(listener); }

    // Device::waitUntil for a real device: waits until real time reaches `until`, taking
    // in keys all the while. A quit request cuts a wait short once, so that the game hears
    // of it at once; a wait after that (the way out may itself wait) runs its full length.
    void wait(std::int64_t now, std::int64_t until, WaitSteps& steps);
    // Moves the origin so that virtual time `now` is real time now, whatever the lag (the
    // process was stopped and continued).
    void resync(std::int64_t now);

    // A key the device read at real time `at`, and Device::pollKeys: the keys since the
    // last call, each with the tick it enters the buffer at.
    void keyArrived(std::string key, RealTime at);
    void keyArrived(std::string key) { keyArrived(std::move(key), time_.now()); }
    void handOver(std::int64_t nowTick, std::vector<TimedKey>& out);

    // The player is away (the window in the background or minimised, the terminal too
    // small or stopped): from `at` the game's clock stands still and keys typed do not
    // reach it, exactly as if the machine had been suspended; a wait does not end while
    // away. On return the clock goes on from the tick it stood at. A quit request ends
    // the holding.
    void setAway(bool away) { setAway(away, time_.now()); }
    void setAway(bool away, RealTime at);
    bool away() const { return away_; }

    // The window's close button, Ctrl+C typed in a raw terminal, a terminal gone away.
    void requestQuit() { quitAsked_ = true; }
    // Device::quitRequested: asked for here, or by a quit signal.
    bool quitRequested() const;

    const RealTimeSource& time() const { return time_; }

private:
    void catchUp(std::int64_t now);
    bool holding() const;
    void moveOrigin(RealClock::duration by);
    std::int64_t entryTick(RealTime at) const;

    const RealTimeSource& time_;
    RealTime origin_;
    std::function<void(RealClock::duration)> originMoved_;
    std::int64_t waitFrom_ = -1, waitTo_ = -1;  // the wait in progress, PIT units
    std::vector<TimedKey> keys_;                // tick -1: arrived outside a wait
    bool quitAsked_ = false;
    bool away_ = false;
    RealTime awaySince_;
};

// A held key repeats as a PC keyboard's does by default: again after half a second, then
// 30 times a second.
constexpr int kTypematicDelayMs = 500;
constexpr int kTypematicPerSecond = 30;

// Types, through `type(at)`, every repeat of a held key that has fallen due by `now`, each
// at its own moment, and moves `next` on. After a stall the key buffer is full anyway, so
// at most `limit` come at once and the rhythm starts again from now. Each device keeps
// time in its own units; this only needs them ordered and added to.
template <class Time, class Span, class Type>
void typeRepeatsDue(Time& next, Time now, Span period, int limit, Type&& type) {
    for (int added = 0; next <= now; ++added) {
        if (added == limit) {
            next = now + period;
            return;
        }
        type(next);
        next += period;
    }
}

}  // namespace boppler
