// SPDX-License-Identifier: GPL-2.0-or-later
// What the player chose for the devices, one plain record per subsystem: the window, the
// sound, the terminal, play while away, and the bindings. The front end fills them from
// the settings file and the command line (frontend/settings_table.cpp declares every
// field once, with its default, its range and its flag); each device takes the whole
// record by reference and reads the parts that are its own.
//
// The fields start at zero: the defaults are the table's, given by defaultSettings().
#pragma once

#include <string>
#include <vector>

#include "devices/kit/keybind.h"

namespace boppler {

struct WindowSettings {
    int scale{};             // window size in multiples of 320 x 240 (or 320 x 200)
    bool fullscreen{};       // start in borderless desktop fullscreen
    bool aspect{};           // the 4:3 picture of a monitor; false: square pixels
    bool integerScale{};     // whole multiples only, with a wider border
    int monitor{};           // the monitor the window opens on, counted from 1
};

struct SoundSettings {
    int volume{};            // 0 to 100
    bool mute{};             // no sound device at all; timing is unchanged
};

struct TerminalSettings {
    std::string mode;        // "auto" (the closest to 4:3 the window allows), "half", "quadrant", "small"
    std::string colours;     // "auto" (by COLORTERM), "16", "256", "truecolor"
    std::string charset;     // "auto" (by the locale), "utf-8", "ascii"
};

struct PlaySettings {
    bool freezeWhenAway{};   // hold the game while its window or terminal is away
};

struct DeviceSettings {
    WindowSettings window;
    SoundSettings sound;
    TerminalSettings terminal;
    PlaySettings play;
    Bindings bindings;
    // What the player should hear of these settings (lines the settings file could not
    // use): shown for a moment over the picture, for a player who started the game from
    // a menu and never sees its standard error.
    std::vector<std::string> notices;
};

}  // namespace boppler
