// SPDX-License-Identifier: GPL-2.0-or-later
// The player's settings: one table that declares each setting once (its section and key in
// the settings file, its kind, its range or choices, its default, its command-line flags
// and a line of help), and everything made from it: the settings file's reader, the text
// of the file as first written, the command line's settings flags with their --help lines,
// and the check of a value, which the file and the command line share, so that both take
// exactly the same values and say the same of the others.
//
// The file is by default $XDG_CONFIG_HOME/boppler/boppler.conf (~/.config/boppler/
// boppler.conf), written with the defaults the first time the game opens a window or a
// terminal. Only the window and the terminal read it: a headless run (tests, replays,
// tools) neither reads nor writes it, so that its results depend on its command line alone.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "devices/kit/device_settings.h"

namespace boppler {

// Where a setting's value lives in the devices' record, by its kind: a whole number, a
// flag (true or false), one of a few words, or a section of bindings.
using WholeField = int& (*)(DeviceSettings&);
using FlagField = bool& (*)(DeviceSettings&);
using ChoiceField = std::string& (*)(DeviceSettings&);
using BindingsField = std::vector<Binding>& (*)(DeviceSettings&);
using SettingField = std::variant<WholeField, FlagField, ChoiceField, BindingsField>;

// A command-line flag of a setting: "--scale N" takes its value after it; "--fullscreen"
// sets the value it names. A flag without help is an alias that --help does not list.
struct SettingFlag {
    std::string_view name{};
    std::string_view sets{};     // the value it gives; empty: the value follows the flag
    std::string_view help{};     // for --help; empty: the setting's own help
    std::string_view implies{};  // another option it gives as well ("--terminal"), or empty
    bool alias = false;          // another spelling, not listed by --help
};

struct Setting {
    std::string_view section{};   // [window]
    std::string_view key{};       // scale; empty for a section of bindings
    SettingField field{};
    int low = 0;                  // a whole number's range
    int high = 0;
    std::vector<std::string_view> choices{};
    std::string_view byDefault{}; // as the file writes it; bindings: the platform's defaults
    std::string_view help{};      // the file's comment on it, a sentence
    std::vector<SettingFlag> flags{};
    // A section of bindings: which controls exist, and what an unknown one is reported as.
    bool (*known)(std::string_view name) = nullptr;
    std::string_view unknown{};   // "no key is called"
};

// The pieces as one text; for the warnings and the manual page made from the table.
std::string concat(std::initializer_list<std::string_view> parts);

// A value as a warning shows it: in single quotes, control characters and bytes beyond
// ASCII escaped, cut to 40 characters. Called by the value checks and the settings file's reader.
std::string quoted(std::string_view text);

// Every setting, in the order the file lists them.
const std::vector<Setting>& settingsTable();

// Every setting at its default.
DeviceSettings defaultSettings();

// Sets the setting from `text` as the file and the command line give it. "" when it took
// the value; else what is wrong, the same wherever the value came from: "a whole number
// from 1 to 16, not '0'". The value is then left as it was.
std::string setSetting(const Setting& setting, std::string_view text, DeviceSettings& settings);

// The value as the file writes it ("3", "true", "auto").
std::string settingText(const Setting& setting, DeviceSettings& settings);

// Reads `text` (the contents of the file named `fileName`) over `settings`. Every line
// that cannot be used leaves the value it names as it was and adds one warning,
// "FILE:LINE: what is wrong", at most 20 of them and then a count of the rest.
void parseSettings(std::string_view text, const std::string& fileName, DeviceSettings& settings,
                   std::vector<std::string>& warnings);

// The file as first written: every setting at its default, each with a comment.
std::string defaultSettingsText();

// $XDG_CONFIG_HOME/boppler/boppler.conf when XDG_CONFIG_HOME is an absolute path, else
// $HOME/.config/boppler/boppler.conf; empty when neither is known.
std::string defaultSettingsPath();

// What the settings file at `path` says, over `settings`: false (and `error`) when the file
// exists but cannot be read. A missing file is no error: `missing` is set and the values
// stay. At most the first 1 MiB is read, whole lines only, with a warning that says so.
bool loadSettings(const std::string& path, DeviceSettings& settings, std::vector<std::string>& warnings,
                  bool& missing, std::string& error);

// Writes the default file at `path`, making its folders; never replaces a file that is
// there already (another copy of the game may have written it meanwhile).
bool writeDefaultSettings(const std::string& path, std::string& error);

}  // namespace boppler
