// SPDX-License-Identifier: GPL-2.0-or-later
// The real-time pacer shared by the real devices.
#include "devices/kit/pacer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>

namespace boppler {

namespace {

class SteadyTime final : public RealTimeSource {
public:
    RealTime now() const override { return RealClock::now(); }
};

}  // namespace

const RealTimeSource& steadyTime() {
    static const SteadyTime time;
    return time;
}

// --- Time ---------------------------------------------------------------------------------

Pacer::Pacer(const RealTimeSource& time) : time_(time), origin_(time.now()) {}

void Pacer::start() { origin_ = time_.now(); }

RealTime Pacer::realAt(std::int64_t pit) const {
    const auto whole = std::chrono::seconds(pit / kPitHz);
    const auto rest = std::chrono::nanoseconds((pit % kPitHz) * 1000000000LL / kPitHz);
    return origin_ + std::chrono::duration_cast<RealClock::duration>(whole + rest);
}

std::int64_t Pacer::pitAt(RealTime t) const {
    const double seconds = std::chrono::duration<double>(t - origin_).count();
    return static_cast<std::int64_t>(seconds * static_cast<double>(kPitHz));
}

RealTime Pacer::nextTickAt(RealTime t) const {
    std::int64_t tick = std::max<std::int64_t>(pitAt(t), 0) / kPitPerTick + 1;
    while (realAt(tick * kPitPerTick) <= t) ++tick;  // pitAt rounds
    return realAt(tick * kPitPerTick);
}

void Pacer::moveOrigin(RealClock::duration by) {
    origin_ += by;
    if (originMoved_) originMoved_(by);
}

// A small lag is made up by the waits that follow returning at once; a stall is forgiven.
void Pacer::catchUp(std::int64_t now) {
    if (away_) return;  // the return from away moves the origin by all of it
    const auto lag = time_.now() - realAt(now);
    if (lag > kMaxLag) moveOrigin(lag);
}

void Pacer::resync(std::int64_t now) {
    const auto lag = time_.now() - realAt(now);
    if (lag > RealClock::duration::zero()) moveOrigin(lag);
}

void Pacer::wait(std::int64_t now, std::int64_t until, WaitSteps& steps) {
    catchUp(now);
    waitFrom_ = now;
    waitTo_ = until;
    struct WaitEnds {
        Pacer* p;
        ~WaitEnds() { p->waitFrom_ = p->waitTo_ = -1; }
    } ends{this};
    const bool quitAlready = quitRequested();
    // While away the wait has no end of its own; it looks again this often, as the device
    // sleeps no longer than until its next event anyway.
    constexpr auto kAwayLook = std::chrono::milliseconds(250);
    auto deadline = [&] { return holding() ? time_.now() + kAwayLook : realAt(until); };
    for (;;) {
        steps.refresh(deadline());
        if (!quitAlready && quitRequested()) return;
        const RealTime end = deadline();  // the origin moves on return from away
        if (!holding() && time_.now() >= end) return;
        steps.sleepUntil(std::min(end, steps.wakeBy(end)));
    }
}

void Pacer::setAway(bool away, RealTime at) {
    if (away == away_) return;
    away_ = away;
    if (away) {
        awaySince_ = at;
        return;
    }
    if (at > awaySince_) moveOrigin(at - awaySince_);
}

// --- Keys -----------------------------------------------------------------------------------

std::int64_t Pacer::entryTick(RealTime at) const {
    if (waitFrom_ < 0) return -1;
    return std::clamp(pitAt(at), waitFrom_, waitTo_) / kPitPerTick + 1;
}

void Pacer::keyArrived(std::string key, RealTime at) {
    if (away_) return;  // a suspended machine hears no keys
    keys_.push_back(TimedKey{entryTick(at), std::move(key)});
}

void Pacer::handOver(std::int64_t nowTick, std::vector<TimedKey>& out) {
    for (TimedKey& key : keys_) out.push_back(TimedKey{key.tick < 0 ? nowTick + 1 : key.tick, std::move(key.key)});
    keys_.clear();
}

bool Pacer::quitRequested() const { return quitAsked_ || quitSignalled(); }

bool Pacer::holding() const { return away_ && !quitRequested(); }
}  // namespace boppler
