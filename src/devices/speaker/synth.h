// SPDX-License-Identifier: GPL-2.0-or-later
// The speaker's wave as samples: a square wave at the tone's frequency, band-limited so
// that high tones do not fold back as audible whistles below them.
//
// A square wave sampled point by point puts every harmonic above half the sample rate back
// into the audible band. Here each output sample is instead the weighted average of the
// ideal wave around the sample's moment: the average taken with a windowed-sinc weight
// (Kaiser window, 24 samples either side), which keeps what lies below about 20 kHz and
// removes what lies above 23 kHz. The plain average over the sample's own interval would
// be the same idea with a box for a weight; it leaves fold-backs at about -27 dB for a
// 1976 Hz tone, where this one leaves none above -60 dB. The ideal wave jumps only at its
// edges, so each edge adds its share of the weight to the samples around it, and the
// output runs 24 samples (half a millisecond) behind the wave.
//
// Used by the speaker's core only, on its output's thread; plain computation, no locking,
// no allocation after construction.
#pragma once

#include <cstdint>

namespace boppler {

class SquareSynth {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kHalfWidth = 24;  // samples of weight either side of a sample

    SquareSynth();

    // 0 to 100; the change is ramped over a millisecond so that it does not click.
    void setVolume(int percent);

    // The next sample. `step` is the wave's advance per sample (frequency / sample rate,
    // 0 for no tone), `on` whether a sound is playing. A sound fades in and out over a
    // millisecond; the next one after a silence begins on a rising edge.
    std::int16_t next(double step, bool on);

    // True once the sound has faded out and the last of it has left the output: every
    // sample from here on is 0 until a sound starts, so a caller may skip calling next().
    bool silent() const { return level_ == 0 && quiet_ > 2 * kHalfWidth + 1; }

private:
    static constexpr int kRing = 64;  // > 2 * kHalfWidth + 2, a power of two
    void addEdge(double at, double jump);

    double level_ = 0;      // 0 to 1: the sound's fade
    double gain_ = 0;       // the volume's factor, ramped towards gainWanted_
    double gainWanted_ = 0;
    double phase_ = 0;      // 0 to 1 within one period; high for the first half
    std::int64_t sample_ = 0;        // index of the wave's current sample
    int quiet_ = 1 << 20;            // samples made at level 0 in a row
    double naive_[kRing] = {};        // the wave's value at each sample
    double correction_[kRing] = {};   // what the edges around each sample add to it
};

}  // namespace boppler
