// SPDX-License-Identifier: GPL-2.0-or-later
// One playback stream, s16 mono at 48 kHz, on a threaded main loop: the write callback
// fills what the server asks for, and corks the stream once the core rests.
#include "devices/speaker/outputs.h"

#include <pulse/pulseaudio.h>

#include <cstdint>

#include "devices/kit/pacer.h"

namespace boppler {

namespace {

constexpr std::uint32_t kBytesPerSample = 2;
// About 43 ms kept at the server, as with SDL's 2048-sample blocks, and topped up in
// halves. The lead is the whole target: after an uncork or an underrun the server asks
// for all of it at once.
constexpr std::uint32_t kTargetSamples = 2048;
constexpr std::uint32_t kRequestSamples = kTargetSamples / 2;
constexpr std::uint32_t kServerDefault = static_cast<std::uint32_t>(-1);

void unref(pa_operation* operation) {
    if (operation != nullptr)
        pa_operation_unref(operation);
}

class PulseOutput final : public SpeakerOutput {
public:
    explicit PulseOutput(SpeakerCore& core) : core_(core) {}
    ~PulseOutput() override;
    PulseOutput(const PulseOutput&) = delete;
    PulseOutput& operator=(const PulseOutput&) = delete;

    bool connect();
    void lock() override { pa_threaded_mainloop_lock(loop_); }
    void unlock() override { pa_threaded_mainloop_unlock(loop_); }
    void soundQueued() override;

private:
    static void onState(pa_context*, void* self) { static_cast<PulseOutput*>(self)->signal(); }
    static void onStreamState(pa_stream*, void* self) { static_cast<PulseOutput*>(self)->signal(); }
    static void onWrite(pa_stream*, std::size_t bytes, void* self);
    void signal() { pa_threaded_mainloop_signal(loop_, 0); }
    bool openStream();
    void feed(std::size_t bytes);

    SpeakerCore& core_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::size_t target_ = 0;  // bytes the server keeps queued
    bool corked_ = true;      // and what it held flushed
};

PulseOutput::~PulseOutput() {
    if (loop_ != nullptr)
        pa_threaded_mainloop_stop(loop_);
    if (stream_ != nullptr) {
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }
    if (context_ != nullptr) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loop_ != nullptr)
        pa_threaded_mainloop_free(loop_);
}

bool PulseOutput::connect() {
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr)
        return false;
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "org.boppler.Boppler");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "org.boppler.Boppler");
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "game");
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "BOPPLER", properties);
    pa_proplist_free(properties);
    if (context_ == nullptr)
        return false;
    pa_context_set_state_callback(context_, onState, this);
    {
        QuitSignalsBlocked blocked;
        if (pa_threaded_mainloop_start(loop_) < 0)
            return false;
    }
    lock();
    bool ready = pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    while (ready) {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY)
            break;
        ready = PA_CONTEXT_IS_GOOD(state);
        if (ready)
            pa_threaded_mainloop_wait(loop_);
    }
    ready = ready && openStream();
    unlock();
    return ready;
}

// Under the lock.
bool PulseOutput::openStream() {
    const pa_sample_spec spec{PA_SAMPLE_S16NE, static_cast<std::uint32_t>(SpeakerCore::kSampleRate), 1};
    stream_ = pa_stream_new(context_, "PC speaker", &spec, nullptr);
    if (stream_ == nullptr)
        return false;
    pa_stream_set_state_callback(stream_, onStreamState, this);
    pa_stream_set_write_callback(stream_, onWrite, this);
    pa_buffer_attr wanted;
    wanted.maxlength = kServerDefault;
    wanted.tlength = kTargetSamples * kBytesPerSample;
    wanted.prebuf = kServerDefault;  // all of tlength: playing starts on a full buffer
    wanted.minreq = kRequestSamples * kBytesPerSample;
    wanted.fragsize = kServerDefault;
    // Corked until the first sound; the latency asked for is the whole way to the speaker.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
    if (pa_stream_connect_playback(stream_, nullptr, &wanted, flags, nullptr, nullptr) < 0)
        return false;
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(stream_);
        if (state == PA_STREAM_READY)
            break;
        if (!PA_STREAM_IS_GOOD(state))
            return false;
        pa_threaded_mainloop_wait(loop_);
    }
    const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream_);
    target_ = granted != nullptr ? granted->tlength : wanted.tlength;
    core_.setLead(static_cast<int>(target_ / kBytesPerSample));
    return true;
}

void PulseOutput::onWrite(pa_stream*, std::size_t bytes, void* self) {
    auto* output = static_cast<PulseOutput*>(self);
    // Corked, the server asks again for what the flush dropped; that waits for a sound.
    if (output->corked_)
        return;
    output->feed(bytes);
    if (!output->core_.resting())
        return;
    // A second of silence is playing and nothing is queued: what the server holds is
    // silence too, so dropping it clicks no more than stopping does.
    unref(pa_stream_cork(output->stream_, 1, nullptr, nullptr));
    unref(pa_stream_flush(output->stream_, nullptr, nullptr));
    output->corked_ = true;
    output->core_.resync();
}

// Under the lock. Each piece's first sample is heard after what the server still holds.
void PulseOutput::feed(std::size_t bytes) {
    while (bytes >= kBytesPerSample) {
        void* data = nullptr;
        std::size_t size = bytes;
        if (pa_stream_begin_write(stream_, &data, &size) < 0 || data == nullptr)
            return;
        if (size > bytes)
            size = bytes;
        size -= size % kBytesPerSample;
        if (size == 0) {
            pa_stream_cancel_write(stream_);
            return;
        }
        const std::size_t writable = pa_stream_writable_size(stream_);
        const std::size_t held = writable < target_ ? target_ - writable : 0;
        core_.fill(static_cast<std::int16_t*>(data), static_cast<int>(size / kBytesPerSample),
                   SpeakerCore::Clock::now(), static_cast<int>(held / kBytesPerSample));
        if (pa_stream_write(stream_, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        bytes -= size;
    }
}

void PulseOutput::soundQueued() {
    if (!corked_ || pa_stream_get_state(stream_) != PA_STREAM_READY)
        return;
    corked_ = false;
    unref(pa_stream_cork(stream_, 0, nullptr, nullptr));
    // The server asked for a full buffer while corked; it is filled now, with the sound
    // in its place, and playing starts once it is there.
    const std::size_t writable = pa_stream_writable_size(stream_);
    if (writable != static_cast<std::size_t>(-1))
        feed(writable);
}

}  // namespace

std::unique_ptr<SpeakerOutput> openPulseOutput(SpeakerCore& core) {
    auto output = std::make_unique<PulseOutput>(core);
    if (!output->connect())
        return nullptr;
    return output;
}

}  // namespace boppler
