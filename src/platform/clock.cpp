// SPDX-License-Identifier: GPL-2.0-or-later
// The virtual clock. It moves only when the game waits, and its readings move in whole
// timer ticks. The game waits by polling, so the clock treats a repeated poll as a wait:
// a clock read that finds the same tick as the read before it (with no drawing, sound or
// file work in between) sleeps to the next tick. One read alone never waits, which keeps
// a frame of play exactly four ticks long at the default speed.
//
// Readings count from midnight of the day the program started and never wrap, so frame
// waits, the stage clock and pauses stay exact across midnight and over days of running.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/platform.h"

namespace boppler {

double Platform::readingAt(std::int64_t tick) const {
    return options_.startClock + static_cast<double>(tick) * (static_cast<double>(kPitPerTick) / kPitHz);
}

void Platform::advanceTo(std::int64_t target) {
    if (target <= now_) return;
    if (options_.onWait) options_.onWait(now_);
    if (options_.maxSeconds) {
        auto limit = static_cast<std::int64_t>(std::llround(*options_.maxSeconds * kPitHz));
        if (target > limit) {
            if (limit > now_) device_.waitUntil(now_, limit);
            now_ = std::max(now_, limit);
            device_.stopSound();
            throw ProgramEnd{inFatal_ ? 1 : 0, inFatal_ ? ExitKind::Error : ExitKind::Limit};
        }
    }
    device_.waitUntil(now_, target);
    now_ = target;
    checkQuitRequest();
}

void Platform::checkQuitRequest() {
    ++quitAsks_;
    if (!device_.quitRequested()) return;
    if (inFatal_) {  // already ending badly: no key will come to answer the report
        device_.stopSound();
        throw ProgramEnd{1, ExitKind::Error};
    }
    if (quitting_) return;
    quitting_ = true;
    if (quitHandler_) quitHandler_();
    endProgram();
}

double Platform::clockSeconds() {
    std::int64_t tick = currentTick();
    if (waitRule_.clockReadWaits(tick)) {
        advanceTo((tick + 1) * kPitPerTick);
        tick = currentTick();
    }
    waitRule_.clockRead(tick);
    lastReading_ = readingAt(tick);
    return lastReading_;
}

// --- Random numbers ------------------------------------------------------------------------
// A 24-bit linear congruential sequence: every value is a multiple of 2^-24.

float Platform::randomUnit() {
    randomState_ = (randomState_ * 16598013u + 12820163u) & 0xFFFFFFu;
    return static_cast<float>(randomState_) / 16777216.0f;
}

void Platform::seedRandom(double seed) {
    // Fold every bit of the seed in, so that nearby clock readings give unrelated games.
    std::uint64_t bits;
    static_assert(sizeof bits == sizeof seed);
    std::memcpy(&bits, &seed, sizeof bits);
    bits ^= bits >> 29;
    bits *= 0xBF58476D1CE4E5B9ull;
    bits ^= bits >> 32;
    randomState_ = static_cast<std::uint32_t>(bits) & 0xFFFFFFu;
}

}  // namespace boppler
