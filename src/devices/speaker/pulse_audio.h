// SPDX-License-Identifier: GPL-2.0-or-later
// The speaker through a PulseAudio stream of its own (a PipeWire desktop's server speaks
// the same protocol), so that sound costs nothing while silent: after a second with nothing
// sounding or queued the stream is corked, and neither the server nor a thread here wakes
// until the next sound is queued.
#pragma once

#include <memory>

#include "devices/speaker/speaker_core.h"

namespace boppler {

// Connects to the running sound server (never starting one) and opens a stream that
// `core` feeds; null when no server answers.
std::unique_ptr<SpeakerOutput> openPulseOutput(SpeakerCore& core);

}  // namespace boppler
