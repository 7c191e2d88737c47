// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal device: BOPPLER in a text terminal, locally or over SSH. The picture is
// drawn with coloured block characters, or in ASCII and as few colours as the terminal
// has (devices/terminal/termcodec.h), keys are read from the terminal in raw mode
// (devices/terminal/keydecoder.h), and the speaker (devices/speaker/speaker.h) plays on
// the machine the program runs on. It needs no SDL of its own: the speaker's SDL output
// is there only where the window is built too.
//
// Whatever way the program ends (shutdown, a signal, an unexpected abort, exit), the
// terminal is put back as it was found: echo, line mode, cursor, main screen, colours.
#pragma once

#include <memory>
#include <string>

#include "devices/kit/device_settings.h"
#include "platform/device.h"

namespace boppler {

// Takes over the terminal on stdin/stdout. Null, with a one-line reason in `error`, when
// they are not a terminal, a name in the settings is unknown, or the terminal can show no
// picture (TERM=dumb). Only one can exist at a time. The
// terminal reads its own parts of `settings` (terminal, sound, play, bindings, notices).
std::unique_ptr<Device> makeTerminalDevice(const DeviceSettings& settings, std::string& error);

// True when stdin and stdout are both terminals.
bool terminalAvailable();

}  // namespace boppler
