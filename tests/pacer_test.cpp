// SPDX-License-Identifier: GPL-2.0-or-later
// The real-time pacer against a fake clock: waits, lag and stalls, key stamping, the quit
// request (signals included).
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "devices/kit/pacer.h"

namespace boppler {
namespace {

using namespace std::chrono_literals;

class FakeTime final : public RealTimeSource {
public:
    RealTime now() const override { return t; }
    RealTime t = RealTime{} + 1000s;
};

// A device that sleeps by moving the fake clock, unless a test does something else then.
struct FakeSteps final : WaitSteps {
    explicit FakeSteps(FakeTime& time) : time(time) {}
    void refresh(RealTime) override { ++refreshes; }
    void sleepUntil(RealTime until) override {
        sleeps.push_back(until);
        if (onSleep) onSleep(until);
        else time.t = until;
    }
    FakeTime& time;
    int refreshes = 0;
    std::vector<RealTime> sleeps;
    std::function<void(RealTime)> onSleep;
};

constexpr std::int64_t tickPit(std::int64_t tick) { return tick * kPitPerTick; }

TEST(Pacer, WaitSleepsUntilRealTimeReachesTheVirtualClock) {
    FakeTime time;
    Pacer pacer(time);
    FakeSteps steps(time);
    pacer.wait(0, tickPit(1), steps);
    ASSERT_EQ(steps.sleeps.size(), 1u);
    EXPECT_EQ(steps.sleeps[0], pacer.realAt(tickPit(1)));
    EXPECT_EQ(time.t, pacer.realAt(tickPit(1)));
    EXPECT_GE(steps.refreshes, 1);
    // One tick is 65536 / 1193182 s.
    EXPECT_NEAR(std::chrono::duration<double>(pacer.realAt(tickPit(1)) - pacer.origin()).count(), 0.0549254, 1e-6);
}

TEST(Pacer, ASmallLagIsMadeUpTickByTickAndAStallMovesTheOrigin) {
    struct Case {
        std::chrono::milliseconds late;  // real time past the wait's start
        int waitsAtOnce;                 // waits of one tick that return without sleeping
        std::chrono::milliseconds moved; // how far the origin moved
    };
    const Case cases[] = {{0ms, 0, 0ms}, {120ms, 2, 0ms}, {250ms, 4, 0ms}, {400ms, 0, 400ms}, {5000ms, 0, 5000ms}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.late.count());
        FakeTime time;
        Pacer pacer(time);
        const RealTime start = pacer.origin();
        RealClock::duration moved{};
        pacer.onOriginMoved([&](RealClock::duration by) { moved += by; });
        time.t += c.late;
        FakeSteps steps(time);
        std::int64_t tick = 0;
        while (steps.sleeps.empty()) {
            pacer.wait(tickPit(tick), tickPit(tick + 1), steps);
            ++tick;
            ASSERT_LT(tick, 100);
        }
        EXPECT_EQ(tick - 1, c.waitsAtOnce);
        EXPECT_EQ(moved, RealClock::duration(c.moved));
        EXPECT_EQ(pacer.origin() - start, RealClock::duration(c.moved));
        // Once caught up, every wait lasts its tick again.
        EXPECT_EQ(time.t, pacer.realAt(tickPit(tick)));
    }
}

TEST(Pacer, AwayTheClockStandsAndKeysAreNotHeardAndPlayGoesOnFromTheSameTick) {
    FakeTime time;
    Pacer pacer(time);
    FakeSteps steps(time);
    const std::int64_t from = tickPit(10), until = tickPit(12);
    // Half-way through the wait the player leaves for a minute, typing meanwhile, then
    // comes back and types once more.
    const RealTime halfWay = pacer.realAt(tickPit(11)) + 10ms;
    int sleep = 0;
    steps.onSleep = [&](RealTime until) {
        ++sleep;
        if (sleep == 1) {
            time.t = halfWay;
            pacer.setAway(true);
        } else if (time.t < halfWay + 60s) {
            EXPECT_LE(until - time.t, 1s) << "an away wait must look again soon";
            time.t = std::min(until, halfWay + 60s);
            pacer.keyArrived("x");
            if (time.t == halfWay + 60s) {
                pacer.setAway(false);
                pacer.keyArrived("y");
            }
        } else {
            time.t = until;
        }
    };
    pacer.wait(from, until, steps);
    EXPECT_FALSE(pacer.away());
    // The wait's second tick came after the return, in full.
    EXPECT_EQ(time.t, halfWay + 60s + (pacer.realAt(until) - pacer.realAt(tickPit(11)) - 10ms));
    std::vector<TimedKey> out;
    pacer.handOver(12, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].key, "y");
    EXPECT_EQ(out[0].tick, 12);  // as if typed at tick 11: the clock stood still

    // A quit request ends the holding: the game must be able to leave.
    pacer.setAway(true);
    pacer.requestQuit();
    steps.onSleep = nullptr;
    pacer.wait(tickPit(12), tickPit(13), steps);
    EXPECT_TRUE(pacer.away());
}

TEST(Pacer, ResyncForgetsAnyLagAndNeverRunsAhead) {
    FakeTime time;
    Pacer pacer(time);
    time.t += 100ms;
    pacer.resync(0);
    EXPECT_EQ(pacer.realAt(0), time.t);
    time.t -= 50ms;  // real time behind the virtual clock: nothing to forget
    pacer.resync(0);
    EXPECT_EQ(pacer.realAt(0), time.t + 50ms);
}

TEST(Pacer, KeysEnterAtTheTickBoundaryAfterTheyArrive) {
    FakeTime time;
    Pacer pacer(time);
    FakeSteps steps(time);
    const std::int64_t from = tickPit(10), until = tickPit(14);
    // Each sleep of the wait, one key typed part-way through it.
    const double arrivals[] = {10.0, 10.5, 11.999, 13.01};
    int n = 0;
    steps.onSleep = [&](RealTime deadline) {
        if (n < 4) {
            const double ticks = arrivals[n++];
            time.t = pacer.realAt(static_cast<std::int64_t>(ticks * kPitPerTick));
            pacer.keyArrived(std::string(1, static_cast<char>('a' + n - 1)));
        } else {
            time.t = deadline;
        }
    };
    pacer.wait(from, until, steps);
    pacer.keyArrived("z");  // outside a wait: at the tick after the poll that finds it
    std::vector<TimedKey> out;
    pacer.handOver(14, out);
    ASSERT_EQ(out.size(), 5u);
    const std::int64_t expected[] = {11, 11, 12, 14, 15};
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].tick, expected[i]) << out[i].key;
    out.clear();
    pacer.handOver(20, out);
    EXPECT_TRUE(out.empty());
}

// The window sleeps to the next tick boundary and dates what it then reads just before it;
// a boundary that is not after the moment, or one tick too far, would shift keys a tick.
TEST(Pacer, NextTickBoundaryIsTheFirstOneAfterTheMoment) {
    FakeTime time;
    Pacer pacer(time);
    const RealTime origin = pacer.origin();
    for (const std::int64_t pit : {std::int64_t{0}, std::int64_t{1}, kPitPerTick - 1, kPitPerTick, 5 * kPitPerTick,
                                   5 * kPitPerTick + 1, std::int64_t{123456789}}) {
        const RealTime at = pacer.realAt(pit);
        const RealTime next = pacer.nextTickAt(at);
        const std::int64_t tick = pacer.pitAt(next + 1us) / kPitPerTick;
        EXPECT_GT(next, at) << pit;
        EXPECT_EQ(next, pacer.realAt(tick * kPitPerTick)) << pit;
        EXPECT_LE(pacer.realAt((tick - 1) * kPitPerTick), at) << pit;
    }
    EXPECT_EQ(pacer.nextTickAt(origin - 1s), pacer.realAt(kPitPerTick));
}

TEST(Pacer, QuitRequestCutsOneWaitShortAndTheWaysOutWaitInFull) {
    FakeTime time;
    Pacer pacer(time);
    FakeSteps steps(time);
    steps.onSleep = [&](RealTime) {
        time.t += 10ms;
        pacer.requestQuit();  // the window's close button
    };
    pacer.wait(0, tickPit(5), steps);
    EXPECT_TRUE(pacer.quitRequested());
    EXPECT_LT(time.t, pacer.realAt(tickPit(5)));
    steps.onSleep = nullptr;
    pacer.wait(tickPit(5), tickPit(6), steps);
    EXPECT_EQ(time.t, pacer.realAt(tickPit(6)));
}

TEST(Pacer, EachQuitSignalDuringAWaitEndsItAndWakesThePoll) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        catchQuitSignals();
        FakeTime time;
        Pacer pacer(time);
        FakeSteps steps(time);
        bool woken = false;
        steps.onSleep = [&](RealTime) {
            time.t += 5ms;
            std::raise(sig);
            pollfd fd{quitWakeFd(), POLLIN, 0};
            woken = ::poll(&fd, 1, 0) == 1;
        };
        EXPECT_FALSE(pacer.quitRequested());
        pacer.wait(0, tickPit(3), steps);
        EXPECT_TRUE(pacer.quitRequested());
        EXPECT_TRUE(woken);
        EXPECT_EQ(steps.sleeps.size(), 1u);
        drainWake();
        pollfd fd{quitWakeFd(), POLLIN, 0};
        EXPECT_EQ(::poll(&fd, 1, 0), 0);
        releaseQuitSignals();
        EXPECT_EQ(quitWakeFd(), -1);
    }
}

// How a child process that runs `steps` ends: 0 when it gets to the end of them, else the
// signal that ended it (or -1 for another end).
int signalThatEnds(const std::function<void()>& steps) {
    pid_t child = ::fork();
    if (child == 0) {
        steps();
        _exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

// The first quit signal asks the game to stop; a second one is the way out of a game that
// does not: it ends the process, but only once the game has had its moment to get out, and
// never while it saves the best score. Quit signals come in twos (a logout's SIGHUP and
// SIGTERM, systemd's SIGTERM and SIGHUP) with no time between them.
TEST(QuitSignals, ASecondOneEndsAStuckGameButNeverASave) {
    const auto stuck = kQuitEscapeGrace + 300ms;
    EXPECT_EQ(signalThatEnds([&] {
                  catchQuitSignals();
                  std::raise(SIGHUP);
                  std::this_thread::sleep_for(stuck);
                  std::raise(SIGTERM);
              }),
              SIGTERM)
        << "a game that does not get out can still be ended";
    EXPECT_EQ(signalThatEnds([] {
                  catchQuitSignals();
                  std::raise(SIGHUP);
                  std::raise(SIGTERM);
                  std::raise(SIGHUP);
                  if (quitSignalCount() != 3) _exit(1);
              }),
              0)
        << "signals right after the first are the same request";
    EXPECT_EQ(signalThatEnds([&] {
                  catchQuitSignals();
                  std::raise(SIGHUP);
                  std::this_thread::sleep_for(stuck);
                  setSaving(true);
                  std::raise(SIGTERM);
                  std::raise(SIGINT);
                  setSaving(false);
                  if (quitSignalCount() != 3 || !quitSignalled()) _exit(1);
              }),
              0)
        << "a save is never cut short";
}

// The window and the page run a held key's repeats through one loop, each device in its
// own units (the page in milliseconds as doubles, the window in clock time). Polled at
// any moments, a key held from `press` repeats first at press + 500 ms, never before,
// then every thirtieth of a second, each repeat only once it is due; after a stall at
// most a buffer's worth come at once and the rhythm starts again from then.
template <class Time, class Span>
void checkTypematic(Time press, Span ms) {
    const Span period = ms * 1000 / kTypematicPerSecond;
    const Span delay = ms * kTypematicDelayMs;
    Time next = press + delay;
    std::vector<Time> repeats;
    auto poll = [&](Span after) {
        const Time now = press + after;
        typeRepeatsDue(next, now, period, 15, [&](Time at) {
            EXPECT_LE(at, now) << "a repeat typed before it was due";
            repeats.push_back(at);
        });
    };
    for (int tenths : {0, 10, 2500, 4990, 4999})
        poll(ms * tenths / 10);
    EXPECT_TRUE(repeats.empty()) << "a repeat before the delay";
    poll(delay);
    poll(delay + period * 5 / 2);
    ASSERT_EQ(repeats.size(), 3u);
    auto near = [&](Time a, Time b) { return a - b < ms / 1000 && b - a < ms / 1000; };
    for (std::size_t i = 0; i < repeats.size(); ++i)
        EXPECT_TRUE(near(repeats[i], press + delay + period * static_cast<int>(i))) << "repeat " << i;

    // A stall of ten seconds: fifteen at once, then one a period from the end of the stall.
    repeats.clear();
    const Span stall = ms * 10000;
    poll(stall);
    EXPECT_EQ(repeats.size(), 15u);
    repeats.clear();
    poll(stall + period - ms / 10);
    EXPECT_TRUE(repeats.empty());
    poll(stall + period);
    ASSERT_EQ(repeats.size(), 1u);
    EXPECT_TRUE(near(repeats[0], press + stall + period));
}

TEST(Typematic, AHeldKeyRepeatsFirstAfterTheDelayThenAtItsRateInTheWindowAndThePage) {
    {
        SCOPED_TRACE("the page: milliseconds");
        checkTypematic(12345.0, 1.0);
    }
    {
        SCOPED_TRACE("the window: clock time");
        checkTypematic(std::chrono::steady_clock::time_point{} + 77s,
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(1ms));
    }
}

}  // namespace
}  // namespace boppler
