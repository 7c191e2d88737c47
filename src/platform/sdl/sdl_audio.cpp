// The PC-speaker synthesiser: a square wave per sound, scheduled on the virtual clock.
#include "platform/sdl/sdl_audio.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>

#include <SDL.h>
#include <pthread.h>

#include "platform/device.h"

namespace boppler {

namespace {

constexpr int kSampleRate = 48000;
// 42.7 ms a callback. Every block wakes the sound server and two threads here, silence or
// not, so blocks are as long as the latency below allows.
constexpr int kBlockSamples = 2048;
constexpr double kPitPerSample = static_cast<double>(kPitHz) / kSampleRate;
constexpr double kPitPerMs = kPitHz / 1000.0;

// Virtual time is played this far behind real time: one callback block and a margin, so
// that a sound queued when due is always queued before its samples are made.
constexpr double kLeadMarginMs = 3.0;
double leadPit(int blockSamples) {
    return (blockSamples * 1000.0 / kSampleRate + kLeadMarginMs) * kPitPerMs;
}

// The sample clock follows real time gently (audio hardware and the disk and dummy drivers
// all run at their own pace), and jumps only after a stall.
constexpr double kResyncPit = 40.0 * kPitPerMs;
constexpr double kFollow = 1.0 / 8.0;

// A sound that comes more than this late no longer keeps its place; it is played whole
// from now. One that ended longer ago than kStalePit is dropped: the machine fell behind.
constexpr double kLatePit = 0.5 * kPitPerMs;
constexpr double kStalePit = 500.0 * kPitPerMs;

constexpr int kHighestAudible = 20000;
static_assert(kSampleRate == SquareSynth::kSampleRate);

double pitSince(std::chrono::steady_clock::time_point origin) {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - origin;
    return elapsed.count() * static_cast<double>(kPitHz);
}

// SDL's audio thread is created with the signal mask of its creator; keeping SIGINT and
// SIGTERM blocked there makes them land on the game thread, whose wait they cut short.
class SignalsBlocked {
public:
    SignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set, &saved_);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t saved_;
};

// Sends stderr to /dev/null for as long as it lives.
class QuietStderr {
public:
    QuietStderr() : saved_(::dup(2)) {
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, 2);
            ::close(null);
        }
    }
    ~QuietStderr() {
        if (saved_ >= 0) {
            ::dup2(saved_, 2);
            ::close(saved_);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_;
};

}  // namespace

std::unique_ptr<SpeakerAudio> SpeakerAudio::open(bool mute, std::string& warning, int volume) {
    std::unique_ptr<SpeakerAudio> audio(new SpeakerAudio());
    audio->volume_ = volume;
    if (mute)
        return audio;

    int started;
    {
        QuietStderr quiet;
        started = SDL_InitSubSystem(SDL_INIT_AUDIO);
    }
    if (started != 0) {
        warning = std::string("boppler: no sound: ") + SDL_GetError();
        return nullptr;
    }

    SDL_AudioSpec want{};
    want.freq = kSampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = kBlockSamples;
    want.callback = callback;
    want.userdata = audio.get();
    SDL_AudioSpec have{};
    {
        SignalsBlocked blocked;
        // The sound libraries beneath SDL print their own complaints when no device can
        // be had; the one warning line below says all the player needs to know.
        QuietStderr quiet;
        audio->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    }
    if (audio->device_ == 0) {
        warning = std::string("boppler: no sound: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    audio->leadPit_ = leadPit(have.samples > 0 ? have.samples : kBlockSamples);
    SDL_PauseAudioDevice(audio->device_, 0);
    return audio;
}

SpeakerAudio::~SpeakerAudio() {
    if (device_ == 0)
        return;
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SpeakerAudio::setClockOrigin(std::chrono::steady_clock::time_point startReal) {
    if (device_ == 0)
        return;
    SDL_LockAudioDevice(device_);
    origin_ = startReal;
    SDL_UnlockAudioDevice(device_);
}

void SpeakerAudio::start(std::int64_t start, int hertz, std::int64_t duration) {
    if (device_ == 0 || duration <= 0)
        return;
    SDL_LockAudioDevice(device_);
    if (count_ < kQueueSize) {
        queue_[(head_ + count_) % kQueueSize] = Sound{start, hertz, duration};
        ++count_;
    }
    SDL_UnlockAudioDevice(device_);
}

void SpeakerAudio::stop() {
    if (device_ == 0)
        return;
    SDL_LockAudioDevice(device_);
    head_ = 0;
    count_ = 0;
    sounding_ = false;
    SDL_UnlockAudioDevice(device_);
}

void SpeakerAudio::callback(void* self, unsigned char* stream, int len) {
    auto* audio = static_cast<SpeakerAudio*>(self);
    auto* out = reinterpret_cast<std::int16_t*>(stream);
    if (!audio->silentBlock(out, len / 2))
        audio->render(out, len / 2);
}

// Most blocks are silence: nothing sounding, nothing due before the block ends. They are
// filled at once and the sample clock moves on, as render would have moved it.
bool SpeakerAudio::silentBlock(std::int16_t* out, int count) {
    if (sounding_ || !synth_.silent())
        return false;
    const double savedPit = samplePit_;
    const bool savedSynced = synced_;
    syncSampleClock();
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

void SpeakerAudio::syncSampleClock() {
    const double wanted = pitSince(origin_) - leadPit_;
    const double error = wanted - samplePit_;
    if (!synced_ || std::fabs(error) > kResyncPit) {
        samplePit_ = wanted;
        synced_ = true;
        return;
    }
    samplePit_ += error * kFollow;
}

// Takes the oldest sound whose start has come, if any.
void SpeakerAudio::nextSound(double t) {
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

void SpeakerAudio::setVolume(int percent) { volume_ = percent; }

void SpeakerAudio::setMuted(bool muted) { muted_ = muted; }

void SpeakerAudio::render(std::int16_t* out, int count) {
    syncSampleClock();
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
