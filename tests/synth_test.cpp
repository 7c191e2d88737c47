// SPDX-License-Identifier: GPL-2.0-or-later
// The speaker's synthesiser: a high tone has no fold-back above -60 dB anywhere in the
// band, the volume scales the wave, and a change of volume or a sound's start does not
// jump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "devices/speaker/synth.h"

namespace boppler {
namespace {

std::vector<double> render(int hertz, int volume, int count) {
    SquareSynth synth;
    synth.setVolume(volume);
    std::vector<double> out;
    const double step = static_cast<double>(hertz) / SquareSynth::kSampleRate;
    for (int i = 0; i < count; ++i)
        out.push_back(synth.next(step, true));
    return out;
}

// Power spectrum in dB of `n` samples (a power of two), Blackman-Harris window.
std::vector<double> spectrumDb(const std::vector<double>& samples) {
    const std::size_t n = samples.size();
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
        const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        a[i] = samples[i] * w;
    }
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * std::numbers::pi / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> t = 1;
            for (std::size_t k = 0; k < len / 2; ++k, t *= w) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * t;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    std::vector<double> db(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k)
        db[k] = 10 * std::log10(std::norm(a[k]) + 1e-30);
    return db;
}

TEST(Synth, AHighToneFoldsNothingBackAboveMinus60Db) {
    constexpr int kHertz = 1976;
    constexpr std::size_t kCount = 1 << 15;
    std::vector<double> all = render(kHertz, 100, static_cast<int>(kCount) + 1000);
    std::vector<double> steady(all.begin() + 1000, all.end());  // past the fade-in
    const std::vector<double> db = spectrumDb(steady);
    const double binHz = static_cast<double>(SquareSynth::kSampleRate) / kCount;

    auto nearHarmonic = [&](std::size_t k) {
        const double f = static_cast<double>(k) * binHz;
        for (int n = 1; n * kHertz < SquareSynth::kSampleRate / 2; n += 2)
            if (std::fabs(f - n * kHertz) < 12 * binHz)
                return true;
        return false;
    };
    const std::size_t fundamental = static_cast<std::size_t>(std::lround(kHertz / binHz));
    const double peak = *std::max_element(db.begin() + static_cast<long>(fundamental) - 4,
                                          db.begin() + static_cast<long>(fundamental) + 5);
    double worst = -300;
    double worstHz = 0;
    for (std::size_t k = 20; k < db.size(); ++k) {
        if (!nearHarmonic(k) && db[k] - peak > worst) {
            worst = db[k] - peak;
            worstHz = static_cast<double>(k) * binHz;
        }
    }
    EXPECT_LT(worst, -60.0) << "fold-back at " << worstHz << " Hz";
    // The square wave's own harmonics are still there: the third at a third of the first.
    const std::size_t third = static_cast<std::size_t>(std::lround(3 * kHertz / binHz));
    const double thirdPeak = *std::max_element(db.begin() + static_cast<long>(third) - 4,
                                               db.begin() + static_cast<long>(third) + 5);
    EXPECT_NEAR(thirdPeak - peak, 20 * std::log10(1.0 / 3), 0.5);
}

TEST(Synth, VolumeScalesTheWaveAndNothingJumps) {
    const std::vector<double> full = render(440, 100, 4000);
    const std::vector<double> half = render(440, 50, 4000);
    const std::vector<double> none = render(440, 0, 4000);
    auto peak = [](const std::vector<double>& v) {
        double p = 0;
        for (double x : v) p = std::max(p, std::fabs(x));
        return p;
    };
    EXPECT_GT(peak(full), 8000);
    EXPECT_NEAR(peak(half) / peak(full), 0.25, 0.01);
    EXPECT_EQ(peak(none), 0);

    // From silence into a sound, through a volume change, into silence again: no step
    // between neighbouring samples larger than the wave's own edges.
    SquareSynth synth;
    synth.setVolume(100);
    const double step = 440.0 / SquareSynth::kSampleRate;
    std::vector<double> out;
    for (int i = 0; i < 3000; ++i) {
        if (i == 1500)
            synth.setVolume(20);
        out.push_back(synth.next(step, i >= 100 && i < 2500));
    }
    double largest = 0;
    for (std::size_t i = 1; i < out.size(); ++i)
        largest = std::max(largest, std::fabs(out[i] - out[i - 1]));
    EXPECT_LT(largest, 2 * peak(full) * 0.7);
    EXPECT_EQ(out.back(), 0);
}

// A volume change while a tone sounds is ramped over about a millisecond, down or up: on
// the flat top of a low tone, far from its edges, the level glides to the new one in small
// steps.
TEST(Synth, AVolumeChangeMidToneGlidesOverAMillisecond) {
    const int changes[][2] = {{100, 20}, {20, 100}};
    for (const auto& change : changes) {
        SCOPED_TRACE(testing::Message() << change[0] << " to " << change[1]);
        SquareSynth synth;
        synth.setVolume(change[0]);
        const double step = 20.0 / SquareSynth::kSampleRate;  // 1200 samples of each level
        std::vector<double> out;
        for (int i = 0; i < 1000; ++i) {
            if (i == 400)
                synth.setVolume(change[1]);
            out.push_back(synth.next(step, true));
        }
        const double before = out[399], after = out[999];
        ASSERT_GT(std::max(before, after), 8000);
        ASSERT_NEAR(std::min(before, after), std::max(before, after) * 0.04, 50);
        // Where the level leaves the old one and where it reaches the new one.
        int left = -1, arrived = -1;
        double largest = 0;
        for (int i = 400; i < 1000; ++i) {
            largest = std::max(largest, std::fabs(out[i] - out[i - 1]));
            if (left < 0 && std::fabs(out[i] - before) > 1)
                left = i;
            if (arrived < 0 && std::fabs(out[i] - after) <= 1)
                arrived = i;
        }
        ASSERT_GE(left, 0);
        EXPECT_LT(largest, std::fabs(before - after) / 30) << "the volume stepped";
        EXPECT_GE(arrived - left, 40) << "faster than a millisecond";
        EXPECT_LE(arrived - left, 60) << "slower than a millisecond";
    }
}

}  // namespace
}  // namespace boppler
