// SPDX-License-Identifier: GPL-2.0-or-later
// The band-limited square wave (synth.h).
#include "devices/speaker/synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace boppler {

namespace {

// Full volume: about a third of full scale, leaving room for the sound of other programs.
// The default of 80 is about the loudness the speaker always had.
constexpr double kFullAmplitude = 10000.0;
constexpr double kRampPerSample = 1.0 / 48.0;  // 1 ms from silence to full level

// The weight's pass band ends at 0.42 of the sample rate (20.2 kHz); the Kaiser window's
// beta of 9 puts its side lobes below -90 dB, reached by about 23 kHz.
constexpr double kCutoff = 0.42;
constexpr double kKaiserBeta = 9.0;
constexpr int kStepsPerSample = 512;  // resolution of the table below
constexpr int kTableSize = 2 * SquareSynth::kHalfWidth * kStepsPerSample + 1;

double besselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

double weight(double x) {
    const double w = SquareSynth::kHalfWidth;
    const double r = x / w;
    if (r <= -1 || r >= 1)
        return 0;
    const double window = besselI0(kKaiserBeta * std::sqrt(1 - r * r)) / besselI0(kKaiserBeta);
    const double a = 2 * kCutoff * std::numbers::pi * x;
    const double sinc = x == 0 ? 1 : std::sin(a) / a;
    return 2 * kCutoff * sinc * window;
}

// How much of the weight lies before x (samples from an edge, -kHalfWidth to kHalfWidth):
// the share of a sample at x that an edge has already reached. 0 at the left end, 1 at the
// right.
const std::vector<float>& stepTable() {
    static const std::vector<float> table = [] {
        std::vector<double> sum(kTableSize);
        double total = 0;
        const double dx = 1.0 / kStepsPerSample;
        for (int i = 0; i < kTableSize; ++i) {
            const double x = -SquareSynth::kHalfWidth + i * dx;
            if (i > 0)  // trapezoids
                total += (weight(x - dx) + weight(x)) * dx / 2;
            sum[static_cast<std::size_t>(i)] = total;
        }
        std::vector<float> t(kTableSize);
        for (int i = 0; i < kTableSize; ++i)
            t[static_cast<std::size_t>(i)] = static_cast<float>(sum[static_cast<std::size_t>(i)] / total);
        return t;
    }();
    return table;
}

double stepAt(const std::vector<float>& table, double x) {
    const double pos = (x + SquareSynth::kHalfWidth) * kStepsPerSample;
    if (pos <= 0)
        return 0;
    if (pos >= kTableSize - 1)
        return 1;
    const auto i = static_cast<std::size_t>(pos);
    const double f = pos - static_cast<double>(i);
    return table[i] + (table[i + 1] - table[i]) * f;
}

double volumeGain(int percent) {
    const double v = std::clamp(percent, 0, 100) / 100.0;
    return v * v;  // loudness is heard about as the square of the slider
}

}  // namespace

SquareSynth::SquareSynth() { stepTable(); }

void SquareSynth::setVolume(int percent) { gainWanted_ = volumeGain(percent); }

// A jump of `jump` at `at` (in samples, between sample_ and sample_ + 1). The samples
// before it have the wave's old value in naive_, those after it the new one; each gets the
// part of the jump that its weight has reached, less what it already holds.
void SquareSynth::addEdge(double at, double jump) {
    const std::vector<float>& table = stepTable();
    const auto first = static_cast<std::int64_t>(std::floor(at)) - kHalfWidth + 1;
    const auto last = static_cast<std::int64_t>(std::floor(at)) + kHalfWidth;
    for (std::int64_t j = first; j <= last; ++j) {
        const double x = static_cast<double>(j) - at;
        // The samples after this one already hold the new value (whatever rounding did to
        // `at`, the edge was found between the two).
        const double reached = stepAt(table, x) - (j > sample_ ? 1.0 : 0.0);
        correction_[j & (kRing - 1)] += jump * reached;
    }
}

std::int16_t SquareSynth::next(double step, bool on) {
    const bool sounding = on && step > 0;
    const double target = sounding ? 1.0 : 0.0;
    if (level_ < target)
        level_ = std::min(target, level_ + kRampPerSample);
    else if (level_ > target)
        level_ = std::max(target, level_ - kRampPerSample);
    if (gain_ < gainWanted_)
        gain_ = std::min(gainWanted_, gain_ + kRampPerSample);
    else if (gain_ > gainWanted_)
        gain_ = std::max(gainWanted_, gain_ - kRampPerSample);

    const double amplitude = level_ * gain_;
    quiet_ = level_ > 0 ? 0 : std::min(quiet_ + 1, 1 << 20);
    const double high = phase_ < 0.5 ? 1.0 : -1.0;
    naive_[sample_ & (kRing - 1)] = amplitude * high;
    if (level_ > 0) {
        // At most one edge a sample: tones stop below half the sample rate.
        const double before = phase_;
        phase_ += step;
        if (before < 0.5 && phase_ >= 0.5)
            addEdge(static_cast<double>(sample_) + (0.5 - before) / step, -2 * amplitude);
        if (phase_ >= 1.0) {
            phase_ -= 1.0;
            addEdge(static_cast<double>(sample_) + (1.0 - before) / step, 2 * amplitude);
        }
    } else {
        phase_ = 0;  // silent: no edge, and the next sound begins on a rising edge
    }

    const std::size_t out = static_cast<std::size_t>((sample_ - kHalfWidth) & (kRing - 1));
    const double value = naive_[out] + correction_[out];
    naive_[out] = 0;
    correction_[out] = 0;
    ++sample_;
    return static_cast<std::int16_t>(std::lround(std::clamp(value, -1.5, 1.5) * kFullAmplitude));
}

}  // namespace boppler
