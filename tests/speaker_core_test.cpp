// SPDX-License-Identifier: GPL-2.0-or-later
// The speaker's core on a made-up clock: each sound is heard at its start time whatever
// the blocks an output asks for and however much it still holds, a sound queued at the
// moment it is due is still played whole in its place, one queued late is played whole
// from now, and the core rests only after a second of silence with nothing queued.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/device.h"
#include "devices/speaker/speaker_core.h"

namespace boppler {
namespace {

using Clock = SpeakerCore::Clock;
constexpr int kRate = SpeakerCore::kSampleRate;
constexpr int kTarget = 2048;  // the most any output here asks for at once

std::int64_t pitAt(double seconds) { return static_cast<std::int64_t>(seconds * kPitHz); }

// An output that asks for `block` samples at a time while holding `ahead` more, its fills
// timed so that sample i of the whole run is heard at i / kRate seconds of virtual time.
class Output {
public:
    Output(int block, int ahead) : block_(block), ahead_(ahead) {
        core.setLead(kTarget);
        core.setClockOrigin(origin_);
    }

    // Real time (since the clock's origin) of the next fill.
    double nextFill() const {
        return (made_ - ahead_) / static_cast<double>(kRate) + kTarget / static_cast<double>(kRate) + 0.003;
    }
    void fill() {
        const auto now = origin_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(nextFill()));
        samples.resize(made_ + block_);
        core.fill(samples.data() + made_, block_, now, ahead_);
        made_ += block_;
    }
    void fillUntil(double seconds) {
        while (made_ < seconds * kRate)
            fill();
    }
    // The first and the last sample that is not zero, or -1.
    std::pair<int, int> heard() const {
        int first = -1, last = -1;
        for (int i = 0; i < static_cast<int>(samples.size()); ++i)
            if (samples[i] != 0) {
                if (first < 0)
                    first = i;
                last = i;
            }
        return {first, last};
    }

    SpeakerCore core;
    std::vector<std::int16_t> samples;

private:
    Clock::time_point origin_ = Clock::time_point{} + std::chrono::hours(1);
    int block_;
    int ahead_;
    int made_ = 0;
};

struct Shape {
    const char* name;
    int block;
    int ahead;
};

// As SDL audio asks (whole blocks, nothing held), and as a stream topped up in halves.
const Shape kShapes[] = {{"blocks", 2048, 0}, {"halves", 1024, 1024}, {"small", 256, 1792}};

// The synthesiser's filter spreads an edge over 24 samples either side and its fade takes
// a millisecond: a sound's first and last samples are heard within this of its times.
constexpr int kSlack = 80;

TEST(SpeakerCore, EachSoundIsHeardAtItsTimeWhateverTheOutputAsksFor) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        Output out(shape.block, shape.ahead);
        out.core.queue(pitAt(0.100), 1000, pitAt(0.050));
        out.fillUntil(0.5);
        const auto [first, last] = out.heard();
        EXPECT_NEAR(first, 0.100 * kRate, kSlack);
        EXPECT_NEAR(last, 0.150 * kRate, kSlack);
    }
}

TEST(SpeakerCore, ASoundQueuedWhenDueIsPlayedWholeInItsPlace) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        Output out(shape.block, shape.ahead);
        out.fillUntil(0.3);
        // The game queues a sound at the virtual time it has reached, which is real time.
        const double due = out.nextFill();
        out.core.queue(pitAt(due), 2000, pitAt(0.020));
        out.fillUntil(due + 0.5);
        const auto [first, last] = out.heard();
        EXPECT_NEAR(first, due * kRate, kSlack);
        EXPECT_NEAR(last, (due + 0.020) * kRate, kSlack);
    }
}

// A sound the game queues after its start time (the machine was busy) is heard from now
// for its whole length, not cut short by the time it missed, even when it would have
// ended already.
TEST(SpeakerCore, ASoundQueuedLateIsHeardWholeFromNow) {
    for (const Shape& shape : kShapes) {
        for (const double late : {0.010, 0.040, 0.300}) {
            SCOPED_TRACE(testing::Message() << shape.name << ", " << late * 1000 << " ms late");
            Output out(shape.block, shape.ahead);
            out.fillUntil(0.3);
            const double now = static_cast<double>(out.samples.size()) / kRate;
            out.core.queue(pitAt(now - late), 1500, pitAt(0.030));
            out.fillUntil(now + 0.5);
            const auto [first, last] = out.heard();
            EXPECT_NEAR(first, now * kRate, kSlack);
            EXPECT_NEAR(last, (now + 0.030) * kRate, kSlack);
        }
    }
}

TEST(SpeakerCore, RestsAfterASecondOfSilenceWithNothingQueued) {
    Output out(1024, 1024);
    out.core.queue(pitAt(0.100), 500, pitAt(0.050));
    int restedAt = -1;
    for (int i = 0; restedAt < 0 && i < 200; ++i) {
        out.fill();
        if (out.core.resting())
            restedAt = static_cast<int>(out.samples.size());
    }
    EXPECT_GE(restedAt, 1.150 * kRate);
    EXPECT_LE(restedAt, 1.150 * kRate + 2 * 1024 + kSlack);

    // A sound queued for later keeps it awake through any silence; muted, it is still
    // taken in its time.
    out.core.queue(pitAt(4.0), 500, pitAt(0.050));
    EXPECT_FALSE(out.core.resting());
    out.core.setMuted(true);
    out.fillUntil(3.9);
    EXPECT_FALSE(out.core.resting());
    out.fillUntil(4.1);
    EXPECT_FALSE(out.core.resting());
    out.fillUntil(5.1);
    EXPECT_TRUE(out.core.resting());
    EXPECT_LT(out.heard().second, 0.2 * kRate) << "a muted sound was heard";

    // Cleared, nothing is left to wait for.
    out.core.queue(pitAt(9.0), 500, pitAt(0.050));
    EXPECT_FALSE(out.core.resting());
    out.core.clear();
    EXPECT_TRUE(out.core.resting());
}

}  // namespace
}  // namespace boppler
