// SPDX-License-Identifier: GPL-2.0-or-later
// The table of settings, and what a value of each kind may be.
//
// A new setting is one row here and its field in devices/kit/device_settings.h: the
// settings file's reader and first text, the command line and --help all come from the
// row.
#include <algorithm>
#include <charconv>

#include "frontend/settings.h"
#include "platform/headless.h"

namespace boppler {

namespace {

// The field `Member` of the part `Part` of the devices' record.
template <auto Part, auto Member>
decltype(auto) at(DeviceSettings& s) {
    return ((s.*Part).*Member);
}

const std::vector<Setting>& rows() {
    static const std::vector<Setting> table = {
        // [window]
        {.section = "window", .key = "scale", .field = &at<&DeviceSettings::window, &WindowSettings::scale>,
         .low = 1, .high = 16, .byDefault = "3",
         .help = "Window size as a multiple of 320 x 240",
         .flags = {{.name = "--scale", .help = "window size, times 320 x 240"}}},
        {.section = "window", .key = "fullscreen", .field = &at<&DeviceSettings::window, &WindowSettings::fullscreen>,
         .byDefault = "false",
         .help = "Start in fullscreen (F11 or Alt+Enter switches while playing)",
         .flags = {{.name = "--fullscreen", .sets = "true", .help = "start in fullscreen (Alt+Enter or F11 toggles)"},
                   {.name = "--windowed", .sets = "false", .help = "start in a window"}}},
        {.section = "window", .key = "aspect", .field = &at<&DeviceSettings::window, &WindowSettings::aspect>,
         .byDefault = "true",
         .help = "true: the 4:3 picture of a monitor; false: square pixels",
         .flags = {{.name = "--aspect", .sets = "true", .help = "the 4:3 monitor picture"},
                   {.name = "--no-aspect", .sets = "false", .help = "square pixels instead of the 4:3 monitor picture"}}},
        {.section = "window", .key = "integer-scale",
         .field = &at<&DeviceSettings::window, &WindowSettings::integerScale>, .byDefault = "false",
         .help = "Scale by whole multiples only: sharp pixels, with a wider border",
         .flags = {{.name = "--integer-scale", .sets = "true", .help = "sharp pixels: scale by whole multiples only"},
                   {.name = "--no-integer-scale", .sets = "false", .help = "fill the window"}}},
        {.section = "window", .key = "monitor", .field = &at<&DeviceSettings::window, &WindowSettings::monitor>,
         .low = 1, .high = 16, .byDefault = "1",
         .help = "The monitor the window opens on, counted from 1; the first when there are fewer",
         .flags = {{.name = "--monitor", .help = "the monitor the window opens on"}}},
        // [sound]
        {.section = "sound", .key = "volume", .field = &at<&DeviceSettings::sound, &SoundSettings::volume>,
         .low = 0, .high = 100, .byDefault = "80",
         .help = "Loudness of the speaker (F8 softer, F9 louder, F10 mute while playing)",
         .flags = {{.name = "--volume", .help = "loudness (F8, F9, F10 change it)"}}},
        {.section = "sound", .key = "mute", .field = &at<&DeviceSettings::sound, &SoundSettings::mute>,
         .byDefault = "false",
         .help = "true: open no sound device at all. The game's timing is the same either way",
         .flags = {{.name = "--mute", .sets = "true", .help = "no sound (timing unchanged)"},
                   {.name = "--no-mute", .sets = "false", .help = "sound, even if the settings file says mute"}}},
        // [terminal]
        {.section = "terminal", .key = "mode", .field = &at<&DeviceSettings::terminal, &TerminalSettings::mode>,
         .choices = {"auto", "half", "quadrant", "small"}, .byDefault = "auto",
         .help = "The picture in the terminal: auto (the one closest to a monitor's shape that fits), or the "
                 "one named, which waits for a large enough window",
         .flags = {{.name = "--terminal-mode",
                    .help = "play in the terminal, in the picture closest to 4:3 that fits, or the one named",
                    .implies = "--terminal"}}},
        {.section = "terminal", .key = "colours", .field = &at<&DeviceSettings::terminal, &TerminalSettings::colours>,
         .choices = {"auto", "mono", "16", "256", "truecolor"}, .byDefault = "auto",
         .help = "The terminal's colours: auto (24-bit where COLORTERM says truecolor or 24bit, else as "
                 "many as TERM says the terminal shows), mono (light and dark only), or the number of "
                 "colours named",
         .flags = {{.name = "--terminal-colours", .help = "colours by COLORTERM and TERM, or as many as named"},
                   {.name = "--terminal-colors", .alias = true}}},
        {.section = "terminal", .key = "charset", .field = &at<&DeviceSettings::terminal, &TerminalSettings::charset>,
         .choices = {"auto", "utf-8", "ascii"}, .byDefault = "auto",
         .help = "The characters the picture is drawn with: auto (by the locale), the block characters of "
                 "UTF-8, or plain ASCII",
         .flags = {{.name = "--terminal-charset", .help = "characters: by the locale, UTF-8 blocks or plain ASCII"}}},
        // [play]
        {.section = "play", .key = "freeze-when-away",
         .field = &at<&DeviceSettings::play, &PlaySettings::freezeWhenAway>, .byDefault = "true",
         .help = "Hold the game, clock and all, while its window is in the background or minimised, or "
                 "its terminal is too small or stopped; it goes on where it stopped",
         .flags = {{.name = "--freeze", .sets = "true", .help = "wait while the window or terminal is away"},
                   {.name = "--no-freeze", .sets = "false", .help = "play on while the window or terminal is away"}}},
        // [keys]
        {.section = "keys", .field = &at<&DeviceSettings::bindings, &Bindings::keys>,
         .help = "GAME KEY = KEYS, comma-separated, named as SDL names them: Up, Keypad 8, W, Space, Return, "
                 "Left Shift, F5 ... A key bound here types only its game key; a key bound nowhere types "
                 "what it always did. In the terminal, letters, digits and the arrows count",
         .known = keyNameKnown, .unknown = "no key is called"},
        // [gamepad]
        {.section = "gamepad", .field = &at<&DeviceSettings::bindings, &Bindings::buttons>,
         .help = "GAME KEY = BUTTONS, named as SDL's game controller names them. The left stick always steers",
         .known = buttonNameKnown, .unknown = "no gamepad button is called"},
        {.section = "gamepad", .key = "dead-zone",
         .field = &at<&DeviceSettings::bindings, &Bindings::stickDeadZone>, .low = 0, .high = 90,
         .byDefault = "30", .help = "How far the stick must lean before it steers, in percent of its travel"},
    };
    return table;
}

bool parseBool(std::string_view text, bool& value) {
    for (std::string_view yes : {"true", "yes", "on", "1"}) {
        if (text == yes) {
            value = true;
            return true;
        }
    }
    for (std::string_view no : {"false", "no", "off", "0"}) {
        if (text == no) {
            value = false;
            return true;
        }
    }
    return false;
}

bool parseWholeNumber(std::string_view text, int low, int high, int& value) {
    int n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || n < low || n > high)
        return false;
    value = n;
    return true;
}

// "auto, half, quadrant or small"
std::string choiceList(const std::vector<std::string_view>& choices) {
    std::string list;
    for (std::size_t i = 0; i < choices.size(); ++i)
        list.append(i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ").append(choices[i]);
    return list;
}

// Applies one kind of field; "" or what is wrong.
struct Setter {
    const Setting& setting;
    std::string_view text;
    DeviceSettings& settings;

    std::string operator()(WholeField field) const {
        if (parseWholeNumber(text, setting.low, setting.high, field(settings)))
            return "";
        return "a whole number from " + std::to_string(setting.low) + " to " + std::to_string(setting.high) +
               ", not " + quoted(text);
    }
    std::string operator()(FlagField field) const {
        return parseBool(text, field(settings)) ? "" : "true or false, not " + quoted(text);
    }
    std::string operator()(ChoiceField field) const {
        if (std::find(setting.choices.begin(), setting.choices.end(), text) == setting.choices.end())
            return (setting.choices.size() > 2 ? "one of " : "") + choiceList(setting.choices) + ", not " +
                   quoted(text);
        field(settings) = std::string(text);
        return "";
    }
    std::string operator()(BindingsField) const { return "a list of controls"; }  // read by the file alone
};

struct Shower {
    DeviceSettings& settings;
    std::string operator()(WholeField field) const { return std::to_string(field(settings)); }
    std::string operator()(FlagField field) const { return field(settings) ? "true" : "false"; }
    std::string operator()(ChoiceField field) const { return field(settings); }
    std::string operator()(BindingsField) const { return ""; }
};

}  // namespace

// Built by appending: gcc 12's Release optimiser warns falsely (-Wrestrict) about
// "literal" + std::string.
std::string concat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts)
        out.append(p);
    return out;
}

// Appended piece by piece: gcc 12's optimiser warns falsely about "'" + std::string.
std::string quoted(std::string_view text) {
    std::string out = "'";
    out.append(printableQuote(text, 40)).append("'");
    return out;
}

const std::vector<Setting>& settingsTable() { return rows(); }

DeviceSettings defaultSettings() {
    DeviceSettings s;
    s.bindings = defaultBindings();
    for (const Setting& setting : rows())
        if (!std::holds_alternative<BindingsField>(setting.field))
            setSetting(setting, setting.byDefault, s);
    return s;
}

std::string setSetting(const Setting& setting, std::string_view text, DeviceSettings& settings) {
    return std::visit(Setter{setting, text, settings}, setting.field);
}

std::string settingText(const Setting& setting, DeviceSettings& settings) {
    return std::visit(Shower{settings}, setting.field);
}

}  // namespace boppler
