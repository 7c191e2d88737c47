// SPDX-License-Identifier: GPL-2.0-or-later
// The desktop device: the screen in an SDL2 window, the keyboard from its key events, the
// speaker through the sound card, and the virtual clock paced against real time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/keybind.h"

namespace boppler {

struct DesktopOptions {
    int scale = 3;              // window size in multiples of 320 x 240 (or 320 x 200)
    bool fullscreen = false;    // start in borderless desktop fullscreen
    bool noAspect = false;      // square pixels instead of the 4:3 picture of a monitor
    bool integerScale = false;  // whole multiples only, with a wider border
    bool mute = false;          // no sound device at all; timing is unchanged
    int volume = 80;            // 0 to 100
    bool freezeWhenAway = true; // hold the game while the window is in the background
    Bindings bindings = defaultBindings();
    std::vector<std::string> screenshotFolders;  // where F12 pictures go, best first
};

// Null, with a one-line reason in `error`, when no window can be opened. A missing sound
// device is not an error: one warning line goes to stderr and the game plays silently.
std::unique_ptr<Device> makeSdlDevice(const DesktopOptions& options, std::string& error);

}  // namespace boppler
