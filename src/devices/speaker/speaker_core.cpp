// SPDX-License-Identifier: GPL-2.0-or-later
// The PC-speaker synthesiser: a square wave per sound, scheduled on the virtual clock.
#include "devices/speaker/speaker_core.h"

#include <algorithm>
#include <cmath>

#include "platform/device.h"

namespace boppler {

namespace {

constexpr double kPitPerSample = static_cast<double>(kPitHz) / SpeakerCore::kSampleRate;
constexpr double kPitPerMs = kPitHz / 1000.0;

// The lead's margin beyond one request.
constexpr double kLeadMarginMs = 3.0;

// The sample clock follows real time gently (audio hardware and the disk and dummy drivers
// all run at their own pace), and jumps only after a stall.
constexpr double kResyncPit = 40.0 * kPitPerMs;
constexpr double kFollow = 1.0 / 8.0;

// A sound that comes more than this late no longer keeps its place; it is played whole
// from now. One that ended longer ago than kStalePit is dropped: the machine fell behind.
constexpr double kLatePit = 0.5 * kPitPerMs;
constexpr double kStalePit = 500.0 * kPitPerMs;

constexpr int kHighestAudible = 20000;

}  // namespace

void SpeakerCore::setLead(int blockSamples) {
    leadPit_ = (blockSamples * 1000.0 / kSampleRate + kLeadMarginMs) * kPitPerMs;
}

void SpeakerCore::queue(std::int64_t start, int hertz, std::int64_t duration) {
    if (count_ < kQueueSize) {
        queue_[(head_ + count_) % kQueueSize] = Sound{start, hertz, duration};
        ++count_;
    }
}

void SpeakerCore::clear() {
    head_ = 0;
    count_ = 0;
    sounding_ = false;
}

void SpeakerCore::fill(std::int16_t* out, int count, Clock::time_point now, int ahead) {
    const std::chrono::duration<double> elapsed = now - origin_;
    const double wanted = elapsed.count() * static_cast<double>(kPitHz) - leadPit_ + ahead * kPitPerSample;
    if (!silentBlock(out, count, wanted))
        render(out, count, wanted);
    quietSamples_ = sounding_ || !synth_.silent() ? 0 : std::min(quietSamples_ + count, kRestAfterSamples);
}

bool SpeakerCore::resting() const {
    return count_ == 0 && !sounding_ && synth_.silent() && quietSamples_ >= kRestAfterSamples;
}

// Most blocks are silence: nothing sounding, nothing due before the block ends. They are
// filled at once and the sample clock moves on, as render would have moved it.
bool SpeakerCore::silentBlock(std::int16_t* out, int count, double wanted) {
    if (sounding_ || !synth_.silent())
        return false;
    const double savedPit = samplePit_;
    const bool savedSynced = synced_;
    syncSampleClock(wanted);
    const double end = samplePit_ + count * kPitPerSample;
    if (count_ > 0 && static_cast<double>(queue_[head_].start) < end) {
        samplePit_ = savedPit;  // render syncs for itself
        synced_ = savedSynced;
        return false;
    }
    std::fill(out, out + count, std::int16_t{0});
    samplePit_ = end;
    return true;
}

void SpeakerCore::syncSampleClock(double wanted) {
    const double error = wanted - samplePit_;
    if (!synced_ || std::fabs(error) > kResyncPit) {
        samplePit_ = wanted;
        synced_ = true;
        return;
    }
    samplePit_ += error * kFollow;
}

// Takes the oldest sound whose start has come, if any.
void SpeakerCore::nextSound(double t) {
    while (count_ > 0) {
        const Sound sound = queue_[head_];
        if (static_cast<double>(sound.start) > t)
            return;
        head_ = (head_ + 1) % kQueueSize;
        --count_;

        double begin = static_cast<double>(sound.start);
        if (begin + static_cast<double>(sound.duration) < t - kStalePit)
            continue;
        if (t - begin > kLatePit)
            begin = t;
        const double end = begin + static_cast<double>(sound.duration);
        if (end <= t)
            continue;

        sounding_ = true;
        soundEnd_ = end;
        const bool audible = sound.hertz > 0 && sound.hertz <= kHighestAudible;
        step_ = audible ? static_cast<double>(sound.hertz) / kSampleRate : 0.0;
        return;
    }
}

void SpeakerCore::render(std::int16_t* out, int count, double wanted) {
    syncSampleClock(wanted);
    // Muted, the sounds are taken from the queue at their times as ever, only not heard.
    synth_.setVolume(muted_ ? 0 : volume_.load());
    for (int i = 0; i < count; ++i) {
        const double t = samplePit_;
        if (sounding_ && t >= soundEnd_)
            sounding_ = false;
        if (!sounding_)
            nextSound(t);
        out[i] = synth_.next(step_, sounding_);
        samplePit_ += kPitPerSample;
    }
}

}  // namespace boppler
