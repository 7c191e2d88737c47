// SPDX-License-Identifier: GPL-2.0-or-later
// The speaker's outputs, each feeding a SpeakerCore from a sound library's thread; the
// speaker (speaker.cpp) opens one as it opens, the first that answers.
#pragma once

#include <memory>
#include <string>

#include "devices/speaker/speaker_core.h"

namespace boppler {

// A PulseAudio stream of the speaker's own (a PipeWire desktop's server speaks the same
// protocol), so that sound costs nothing while silent: after a second with nothing
// sounding or queued the stream is corked, and neither the server nor a thread here wakes
// until the next sound is queued. Connects to the running sound server (never starting
// one); null when no server answers. Built where libpulse is found.
std::unique_ptr<SpeakerOutput> openPulseOutput(SpeakerCore& core);

// SDL audio, with the driver SDL picks or SDL_AUDIODRIVER names; null plus a warning line
// when it cannot be had. Built with the window device.
std::unique_ptr<SpeakerOutput> openSdlOutput(SpeakerCore& core, std::string& warning);

}  // namespace boppler
