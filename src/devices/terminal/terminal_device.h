// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal device: BOPPLER in a text terminal, locally or over SSH. The picture is
// drawn with coloured block characters, or in ASCII and as few colours as the terminal
// has (platform/termcodec.h), keys are read from the
// terminal in raw mode, and the speaker plays through whatever `openSpeaker` gives (the
// desktop's synthesiser, on the machine the program runs on, where SDL is built in). It
// needs no SDL of its own.
//
// Whatever way the program ends (shutdown, a signal, an unexpected abort, exit), the
// terminal is put back as it was found: echo, line mode, cursor, main screen, colours.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "devices/kit/device_settings.h"
#include "platform/device.h"
#include "devices/kit/pacer.h"

namespace boppler {

// Opens the speaker (null plus a warning line when there is none); unset: silent.
using SpeakerOpener = std::function<std::unique_ptr<Speaker>(bool mute, std::string& warning)>;

// Takes over the terminal on stdin/stdout. Null, with a one-line reason in `error`, when
// they are not a terminal, a name in the settings is unknown, or the terminal can show no
// picture (TERM=dumb). Only one can exist at a time. The
// terminal reads its own parts of `settings` (terminal, sound, play, bindings, notices).
std::unique_ptr<Device> makeTerminalDevice(const DeviceSettings& settings, const SpeakerOpener& openSpeaker,
                                           std::string& error);

// True when stdin and stdout are both terminals.
bool terminalAvailable();

}  // namespace boppler
