// SPDX-License-Identifier: GPL-2.0-or-later
// The speaker through SDL audio, whose thread and device keep running, silence or not: the
// output of any SDL_AUDIODRIVER, and of a desktop without a PulseAudio server.
#include <fcntl.h>
#include <unistd.h>

#include <SDL.h>

#include "devices/kit/pacer.h"
#include "devices/speaker/outputs.h"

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
    explicit SdlOutput(SDL_AudioDeviceID device) : device_(device) {}
    ~SdlOutput() override {
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    SdlOutput(const SdlOutput&) = delete;
    SdlOutput& operator=(const SdlOutput&) = delete;

    void lock() override { SDL_LockAudioDevice(device_); }
    void unlock() override { SDL_UnlockAudioDevice(device_); }

    // SDL's audio thread asks for the next `len` bytes.
    static void callback(void* self, unsigned char* stream, int len) {
        auto* core = static_cast<SpeakerCore*>(self);
        core->fill(reinterpret_cast<std::int16_t*>(stream), len / 2, SpeakerCore::Clock::now());
    }

private:
    SDL_AudioDeviceID device_;
};

}  // namespace

std::unique_ptr<SpeakerOutput> openSdlOutput(SpeakerCore& core, std::string& warning) {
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
    want.callback = SdlOutput::callback;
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
    return std::make_unique<SdlOutput>(device);
}

}  // namespace boppler
