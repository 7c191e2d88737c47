// SPDX-License-Identifier: GPL-2.0-or-later
// The PC speaker as samples, apart from any sound device: the queue of sounds placed on the
// virtual clock, the sample clock that follows real time, and the square wave they make.
// A sound output (SDL audio, a PulseAudio stream) asks the core for samples from its own
// thread; the game thread changes the core only while holding that output's lock.
//
// Virtual time is played a fixed lead behind real time: the most samples an output asks
// for at once, and a margin. So a sound queued at the very moment it is due is always
// queued before its samples are made, and a run of short tones keeps its own rhythm rather
// than the output's.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "devices/speaker/synth.h"

namespace boppler {

class SpeakerCore {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kSampleRate = SquareSynth::kSampleRate;
    // An output may rest once this much silence has been made with nothing queued: a
    // second is longer than the gaps inside the game's tunes and between the sounds of
    // play, so that resting and waking happen at pauses, not between every two tones.
    static constexpr int kRestAfterSamples = kSampleRate;

    // The output's: the most samples it asks for in one go.
    void setLead(int blockSamples);

    // The game thread's, under the output's lock. `start` and `duration` in PIT units on
    // the virtual clock, which `origin` maps to real time.
    void setClockOrigin(Clock::time_point origin) { origin_ = origin; }
    void queue(std::int64_t start, int hertz, std::int64_t duration);
    void clear();

    // Any thread, at any moment; ramped, without a click.
    void setVolume(int percent) { volume_ = percent; }
    void setMuted(bool muted) { muted_ = muted; }

    // The output's, under its lock: `count` samples, the first of which is heard `ahead`
    // samples after `now` (what the device still holds before it).
    void fill(std::int16_t* out, int count, Clock::time_point now, int ahead = 0);
    // True when nothing sounds, nothing is queued and the silence has lasted: the output
    // may stop asking until the next sound is queued, and no sample it skips is heard.
    bool resting() const;
    // The output dropped the samples it held: the clock starts afresh on the next fill.
    void resync() { synced_ = false; }

private:
    struct Sound {
        std::int64_t start = 0;
        int hertz = 0;
        std::int64_t duration = 0;
    };

    bool silentBlock(std::int16_t* out, int count, double wanted);
    void render(std::int16_t* out, int count, double wanted);
    void syncSampleClock(double wanted);
    void nextSound(double t);

    // The platform never queues more than a few dozen sounds; a fixed ring keeps the
    // output's thread free of allocation.
    static constexpr int kQueueSize = 256;

    Clock::time_point origin_ = Clock::now();
    double leadPit_ = 0;  // how far the samples made run behind real time

    Sound queue_[kQueueSize];
    int head_ = 0;
    int count_ = 0;

    bool synced_ = false;
    double samplePit_ = 0;  // virtual time of the next sample
    bool sounding_ = false;
    double soundEnd_ = 0;   // virtual time at which the current sound ends
    double step_ = 0;       // phase advance per sample; 0 for a tone above hearing
    int quietSamples_ = 0;  // silence made since the last sound, up to kRestAfterSamples
    SquareSynth synth_;

    std::atomic<int> volume_{80};
    std::atomic<bool> muted_{false};
};

// A sound device that plays a SpeakerCore. The game thread holds its lock around every
// change to the core, as the device's thread does around every fill.
class SpeakerOutput {
public:
    virtual ~SpeakerOutput() = default;
    virtual void lock() = 0;
    virtual void unlock() = 0;
    // Under the lock, once a sound is queued: a resting output starts again.
    virtual void soundQueued() {}
};

}  // namespace boppler
