// SPDX-License-Identifier: GPL-2.0-or-later
// The desktop device: the screen in an SDL2 window, the keyboard from its key events, the
// speaker through the sound card, and the virtual clock paced against real time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "devices/kit/device_settings.h"
#include "platform/device.h"

namespace boppler {

// Null, with a one-line reason in `error`, when no window can be opened. A missing sound
// device is not an error: one warning line goes to stderr and the game plays silently.
// The window reads its own parts of `settings` (window, sound, play, bindings, notices);
// F12 pictures go to the first of `screenshotFolders` that takes them.
std::unique_ptr<Device> makeSdlDevice(const DeviceSettings& settings, const std::vector<std::string>& screenshotFolders,
                                      std::string& error);

}  // namespace boppler
