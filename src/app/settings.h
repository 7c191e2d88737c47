// SPDX-License-Identifier: GPL-2.0-or-later
// The player's settings file: a commented INI file, by default
// $XDG_CONFIG_HOME/boppler/boppler.conf (~/.config/boppler/boppler.conf), written with the
// defaults the first time the game opens a window or a terminal. Options on the command
// line override what it says.
//
// Only the window and the terminal read it. A headless run (tests, replays, tools) neither
// reads nor writes it, so that its results depend on its command line alone and a test can
// never touch a player's home folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/keybind.h"

namespace boppler {

struct Settings {
    // [window]
    int scale = 3;
    bool fullscreen = false;
    bool aspect = true;          // the 4:3 picture of a monitor; false: square pixels
    bool integerScale = false;
    // [sound]
    int volume = 80;             // 0 to 100
    bool mute = false;
    // [terminal]
    std::string terminalMode = "auto";     // auto, half, quadrant, small
    std::string terminalColours = "auto";  // auto, 256, truecolor
    // [play]
    bool freezeWhenAway = true;  // hold the game while its window or terminal is away
    // [keys], [gamepad]
    Bindings bindings = defaultBindings();
};

// Reads `text` (the contents of the file named `fileName`) over `settings`. Every line
// that cannot be used leaves the value it names as it was and adds one warning,
// "FILE:LINE: what is wrong".
void parseSettings(std::string_view text, const std::string& fileName, Settings& settings,
                   std::vector<std::string>& warnings);

// The file as first written: every setting at its default, each with a comment.
std::string defaultSettingsText();

// $XDG_CONFIG_HOME/boppler/boppler.conf when XDG_CONFIG_HOME is an absolute path, else
// $HOME/.config/boppler/boppler.conf; empty when neither is known.
std::string defaultSettingsPath();

// What the settings file said, read from `path`: false (and `error`) when the file exists
// but cannot be read. A missing file is no error: `missing` is set and the defaults stay.
bool loadSettings(const std::string& path, Settings& settings, std::vector<std::string>& warnings,
                  bool& missing, std::string& error);

// Writes the default file at `path`, making its folders; never replaces a file that is
// there already (another copy of the game may have written it meanwhile).
bool writeDefaultSettings(const std::string& path, std::string& error);

// Option values as the settings file and the command line share them.
bool parseBool(std::string_view text, bool& value);
bool parseWholeNumber(std::string_view text, int low, int high, int& value);

}  // namespace boppler
