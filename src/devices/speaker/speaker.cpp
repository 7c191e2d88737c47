// SPDX-License-Identifier: GPL-2.0-or-later
// The speaker's outputs, and the choice between them.
#include "devices/speaker/speaker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include <SDL.h>

#include "devices/kit/keybind.h"

#ifdef BOPPLER_HAVE_PULSE
#include "devices/speaker/pulse_audio.h"
#endif

namespace boppler {

namespace {

// 42.7 ms a callback. Every block wakes the sound server and two threads here, silence or
// not, so blocks are as long as the latency allows.
constexpr int kBlockSamples = 2048;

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

// SDL audio keeps its thread and the device running, silence or not.
class SdlOutput final : public SpeakerOutput {
public:
    static std::unique_ptr<SdlOutput> open(SpeakerCore& core, std::string& warning);
    ~SdlOutput() override {
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    SdlOutput(const SdlOutput&) = delete;
    SdlOutput& operator=(const SdlOutput&) = delete;

    void lock() override { SDL_LockAudioDevice(device_); }
    void unlock() override { SDL_UnlockAudioDevice(device_); }

private:
    explicit SdlOutput(SDL_AudioDeviceID device) : device_(device) {}
    static void callback(void* self, unsigned char* stream, int len) {
        auto* core = static_cast<SpeakerCore*>(self);
        core->fill(reinterpret_cast<std::int16_t*>(stream), len / 2, SpeakerCore::Clock::now());
    }

    SDL_AudioDeviceID device_;
};

std::unique_ptr<SdlOutput> SdlOutput::open(SpeakerCore& core, std::string& warning) {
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
    want.freq = SpeakerCore::kSampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = kBlockSamples;
    want.callback = callback;
    want.userdata = &core;
    SDL_AudioSpec have{};
    SDL_AudioDeviceID device;
    {
        QuitSignalsBlocked blocked;
        // The sound libraries beneath SDL print their own complaints when no device can
        // be had; the one warning line below says all the player needs to know.
        QuietStderr quiet;
        device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    }
    if (device == 0) {
        warning = std::string("boppler: no sound: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    // The callback only starts once the device is unpaused, after the lead is known.
    core.setLead(have.samples > 0 ? have.samples : kBlockSamples);
    SDL_PauseAudioDevice(device, 0);
    return std::unique_ptr<SdlOutput>(new SdlOutput(device));
}

// The sound server is tried first unless SDL_AUDIODRIVER names another driver than SDL's
// own PulseAudio or PipeWire ones (the server of a PipeWire desktop speaks PulseAudio too):
// tests and benchmarks choose SDL's dummy and disk drivers, or none at all, by name.
[[maybe_unused]] bool soundServerFirst() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    if (driver == nullptr || *driver == '\0')
        return true;
    std::string_view first(driver);
    first = first.substr(0, first.find(','));
    return sameName(first, "pulseaudio") || sameName(first, "pipewire");
}

}  // namespace

std::unique_ptr<SpeakerAudio> SpeakerAudio::open(bool mute, std::string& warning, int volume) {
    std::unique_ptr<SpeakerAudio> audio(new SpeakerAudio());
    audio->core_.setVolume(volume);
    if (mute)
        return audio;
#ifdef BOPPLER_HAVE_PULSE
    if (soundServerFirst())
        audio->output_ = openPulseOutput(audio->core_);
#endif
    if (!audio->output_)
        audio->output_ = SdlOutput::open(audio->core_, warning);
    if (!audio->output_)
        return nullptr;
    return audio;
}

SpeakerAudio::~SpeakerAudio() = default;

void SpeakerAudio::setClockOrigin(std::chrono::steady_clock::time_point startReal) {
    if (!output_)
        return;
    output_->lock();
    core_.setClockOrigin(startReal);
    output_->unlock();
}

void SpeakerAudio::start(std::int64_t start, int hertz, std::int64_t duration) {
    if (!output_ || duration <= 0)
        return;
    output_->lock();
    core_.queue(start, hertz, duration);
    output_->soundQueued();
    output_->unlock();
}

void SpeakerAudio::stop() {
    if (!output_)
        return;
    output_->lock();
    core_.clear();
    output_->unlock();
}

}  // namespace boppler
