// SPDX-License-Identifier: GPL-2.0-or-later
// The real-time pacer shared by the real devices, and the quit signals.
#include "platform/pacer.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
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

// --- Quit signals ---------------------------------------------------------------------------
// Everything a handler touches is a sig_atomic_t, a descriptor or a function pointer set
// before the handlers go in.

namespace {

constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Shared with handlers that may run on any thread, so atomics that need no lock.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<std::int64_t>::is_always_lock_free);
volatile std::sig_atomic_t gQuitSignal = 0;
std::atomic<int> gQuitSignals{0};
std::atomic<std::int64_t> gFirstQuitAt{0};  // CLOCK_MONOTONIC nanoseconds
std::atomic<bool> gSaving{false};
void (*gLastWords)() = nullptr;
int gWakeRead = -1;
int gWakeWrite = -1;
bool gCaught = false;
struct sigaction gSavedActions[std::size(kQuitSignals)];

std::int64_t monotonicNanoseconds() {
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);  // async-signal-safe
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The game had its moment to get out after the first signal, and is not saving.
bool gameIsStuck() {
    if (gSaving.load()) return false;
    const auto grace = std::chrono::duration_cast<std::chrono::nanoseconds>(kQuitEscapeGrace).count();
    return monotonicNanoseconds() - gFirstQuitAt.load() >= grace;
}

extern "C" void onQuitSignal(int sig) {
    gQuitSignals.fetch_add(1);
    if (gQuitSignal && gameIsStuck()) {
        if (gLastWords) gLastWords();
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    if (!gQuitSignal) gFirstQuitAt.store(monotonicNanoseconds());
    gQuitSignal = 1;
    wakePacer();
}

void closeWakePipe() {
    for (int* fd : {&gWakeRead, &gWakeWrite}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

}  // namespace

void catchQuitSignals(void (*lastWords)()) {
    if (gCaught) releaseQuitSignals();
    int fds[2];
    if (::pipe(fds) == 0) {
        for (int fd : fds) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        gWakeRead = fds[0];
        gWakeWrite = fds[1];
    }
    gQuitSignal = 0;
    gQuitSignals.store(0);
    gLastWords = lastWords;
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // Waits are cut short by the wake pipe or by their own short slices, so calls the
    // signal lands in may as well carry on.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kQuitSignals); ++i) ::sigaction(kQuitSignals[i], &action, &gSavedActions[i]);
    gCaught = true;
}

void releaseQuitSignals() {
    if (!gCaught) return;
    for (std::size_t i = 0; i < std::size(kQuitSignals); ++i) ::sigaction(kQuitSignals[i], &gSavedActions[i], nullptr);
    gCaught = false;
    gLastWords = nullptr;
    gQuitSignal = 0;
    gQuitSignals.store(0);
    closeWakePipe();
}

bool quitSignalled() { return gQuitSignal != 0; }

int quitSignalCount() { return gQuitSignals.load(); }

void setSaving(bool saving) { gSaving.store(saving); }

QuitSignalsBlocked::QuitSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int quit : kQuitSignals) sigaddset(&set, quit);
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

QuitSignalsBlocked::~QuitSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

int quitWakeFd() { return gWakeRead; }

void wakePacer() {
    if (gWakeWrite < 0) return;
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(gWakeWrite, &byte, 1);
    errno = saved;
}

void drainWake() {
    if (gWakeRead < 0) return;
    char drain[64];
    while (::read(gWakeRead, drain, sizeof drain) > 0) {
    }
}

}  // namespace boppler
