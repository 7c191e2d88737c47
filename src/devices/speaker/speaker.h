// SPDX-License-Identifier: GPL-2.0-or-later
// The PC speaker of the window and the terminal devices, a library of its own: the
// synthesiser (SpeakerCore) played through a PulseAudio stream of its own where a sound
// server answers, which rests while nothing sounds, else through SDL audio (outputs.h).
// A device opens it once as it opens, hands it every tone the game starts and the stop at
// the end (Device::startSound, stopSound), and gives it the pacer's origin at the start
// and after every stall, so that each tone sounds at its moment in real time.
//
// Which output: with SDL_AUDIODRIVER unset, or naming pulseaudio or pipewire, the game
// first connects to the sound server itself (without starting one); when none answers, or
// when SDL_AUDIODRIVER names any other driver (dummy, disk, alsa...), SDL audio plays it
// with the driver SDL picks or is told.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "devices/speaker/speaker_core.h"

namespace boppler {

class SpeakerAudio final {
public:
    // Opens an output at 48 kHz; null plus a warning line when none can be opened (the
    // game then plays silently with identical timing). With `mute` nothing is opened and
    // every sound is ignored, as in a build with no output at all (no SDL). `volume` from
    // 0 to 100. Called by the window and the terminal as they open.
    static std::unique_ptr<SpeakerAudio> open(bool mute, std::string& warning, int volume = 80);
    ~SpeakerAudio();
    SpeakerAudio(const SpeakerAudio&) = delete;
    SpeakerAudio& operator=(const SpeakerAudio&) = delete;

    // `start` and `duration` in PIT units on the virtual clock; `startReal` maps virtual
    // time 0 to a steady_clock time point.
    void setClockOrigin(std::chrono::steady_clock::time_point startReal);
    void start(std::int64_t start, int hertz, std::int64_t duration);
    void stop();

    // While playing: the loudness (0 to 100), and silence that keeps every sound's time.
    // Either may be called at any moment; the change is ramped, without a click.
    void setVolume(int percent) { core_.setVolume(percent); }
    void setMuted(bool muted) { core_.setMuted(muted); }
    bool opened() const { return output_ != nullptr; }

private:
    SpeakerAudio() = default;

    SpeakerCore core_;
    std::unique_ptr<SpeakerOutput> output_;  // null when muted; goes before the core
};

}  // namespace boppler
