// SPDX-License-Identifier: GPL-2.0-or-later
// The speaker: the choice between its outputs, and the core fed through whichever it has.
#include "devices/speaker/speaker.h"

#include <cstdlib>
#include <string_view>

#include "devices/kit/keybind.h"
#include "devices/speaker/outputs.h"

namespace boppler {

namespace {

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

std::unique_ptr<SpeakerAudio> SpeakerAudio::open(bool mute, [[maybe_unused]] std::string& warning, int volume) {
    std::unique_ptr<SpeakerAudio> audio(new SpeakerAudio());
    audio->core_.setVolume(volume);
    if (mute)
        return audio;
#ifdef BOPPLER_HAVE_PULSE
    if (soundServerFirst())
        audio->output_ = openPulseOutput(audio->core_);
#endif
#ifdef BOPPLER_HAVE_SDL_OUTPUT
    if (!audio->output_)
        audio->output_ = openSdlOutput(audio->core_, warning);
    if (!audio->output_)
        return nullptr;
#endif
    // With no output built in (a build without SDL), the speaker is silent, as a muted one.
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
