// The PC speaker, played through SDL audio: one square wave at a time, each sound placed
// on the virtual clock by its start time. Used by the desktop and the terminal devices.
//
// The game thread queues sounds with start(); the audio callback turns the queue into
// 48 kHz mono samples. The callback plays virtual time a fixed 46 ms (a block and a margin)
// behind real time, so that a sound queued at the very moment it is due still starts on its start
// time and a run of short tones keeps its own rhythm rather than the callback's.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/pacer.h"
#include "platform/synth.h"

namespace boppler {

class SpeakerAudio final : public Speaker {
public:
    // Opens the default audio device at 48 kHz; null plus a warning line when none can be
    // opened (the game then plays silently with identical timing). With `mute` nothing is
    // opened and every sound is ignored. `volume` from 0 to 100.
    static std::unique_ptr<SpeakerAudio> open(bool mute, std::string& warning, int volume = 80);
    ~SpeakerAudio() override;
    SpeakerAudio(const SpeakerAudio&) = delete;
    SpeakerAudio& operator=(const SpeakerAudio&) = delete;

    // `start` and `duration` in PIT units on the virtual clock; `startReal` maps virtual
    // time 0 to a steady_clock time point.
    void setClockOrigin(std::chrono::steady_clock::time_point startReal) override;
    void start(std::int64_t start, int hertz, std::int64_t duration) override;
    void stop() override;

    // While playing: the loudness (0 to 100), and silence that keeps every sound's time.
    // Either may be called at any moment; the change is ramped, without a click.
    void setVolume(int percent);
    void setMuted(bool muted);
    bool opened() const { return device_ != 0; }

private:
    struct Sound {
        std::int64_t start = 0;
        int hertz = 0;
        std::int64_t duration = 0;
    };

    SpeakerAudio() = default;

    static void callback(void* self, unsigned char* stream, int len);
    bool silentBlock(std::int16_t* out, int count);
    void render(std::int16_t* out, int count);
    void syncSampleClock();
    void nextSound(double t);

    // The platform never queues more than a few dozen sounds; a fixed ring keeps the
    // callback free of allocation.
    static constexpr int kQueueSize = 256;

    std::uint32_t device_ = 0;  // SDL_AudioDeviceID; 0 when muted
    std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();
    double leadPit_ = 0;  // how far the samples made run behind real time

    // Shared with the callback: touched only while holding the audio device lock.
    Sound queue_[kQueueSize];
    int head_ = 0;
    int count_ = 0;

    // The callback's own.
    bool synced_ = false;
    double samplePit_ = 0;  // virtual time of the next sample
    bool sounding_ = false;
    double soundEnd_ = 0;   // virtual time at which the current sound ends
    double step_ = 0;       // phase advance per sample; 0 for a tone above hearing
    SquareSynth synth_;

    // Set by the game thread, read by the callback once a block.
    std::atomic<int> volume_{80};
    std::atomic<bool> muted_{false};
};

}  // namespace boppler
