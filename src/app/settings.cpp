// SPDX-License-Identifier: GPL-2.0-or-later
// Reading the settings file with inih, and the text of the file as first written.
//
// inih reports only the first line it could not read at all (no "=", an unclosed section),
// gives its handler no line numbers, and takes a line indented under a setting for more of
// its value. So each line is handed to inih on its own, as a whole file: every line gets
// its own verdict and its own number, in one pass over the file, and the section a line
// is in is kept here.
#include "app/settings.h"

#include <ini.h>

#include "platform/headless.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace boppler {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Built by appending: gcc 12 warns falsely (-Wrestrict) about "literal" + std::string&&.
std::string concat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts)
        out.append(p);
    return out;
}

// At most this many warnings are listed; the rest are counted.
constexpr std::size_t kListedWarnings = 20;

// inih reads its lines into a buffer of INI_MAX_LINE bytes, line end and NUL included.
constexpr std::size_t kLongestLine = INI_MAX_LINE - 2;

struct Reading {
    const std::string& fileName;
    Settings& settings;
    std::vector<std::string>& warnings;
    int line = 0;               // the line being read, from 1
    std::string section;        // the section it is in
    std::size_t unlisted = 0;   // warnings past kListedWarnings

    void warn(const std::string& what);
    void apply(std::string_view name, std::string_view value);
    void flag(bool& field, std::string_view name, std::string_view value);
    void number(int& field, std::string_view name, std::string_view value, int low, int high);
    void choice(std::string& field, std::string_view name, std::string_view value,
                std::initializer_list<std::string_view> choices);
    void binding(std::vector<Binding>& list, std::string_view name, std::string_view value, bool keys);
};

void Reading::warn(const std::string& what) {
    if (warnings.size() < kListedWarnings)
        warnings.push_back(fileName + ":" + std::to_string(line) + ": " + what);
    else
        ++unlisted;
}

// A value as a warning quotes it: made printable and cut short.
std::string quoted(std::string_view s) { return "'" + printableQuote(s, 40) + "'"; }


void Reading::flag(bool& field, std::string_view name, std::string_view value) {
    if (!parseBool(value, field))
        warn(std::string(name) + " is true or false, not " + quoted(value) + "; kept " +
                            (field ? "true" : "false"));
}

void Reading::number(int& field, std::string_view name, std::string_view value, int low, int high) {
    if (!parseWholeNumber(value, low, high, field))
        warn(std::string(name) + " is a whole number from " + std::to_string(low) + " to " +
                            std::to_string(high) + ", not " + quoted(value) + "; kept " + std::to_string(field));
}

void Reading::choice(std::string& field, std::string_view name, std::string_view value,
                     std::initializer_list<std::string_view> choices) {
    std::string list;
    for (std::string_view c : choices) {
        if (c == value) {
            field = std::string(value);
            return;
        }
        list += (list.empty() ? "" : ", ") + std::string(c);
    }
    warn(std::string(name) + " is one of " + list + ", not " + quoted(value) + "; kept " + field);
}

// A control nobody has is reported here, in its line's turn, for every device alike; the
// others on the line are still bound.
void Reading::binding(std::vector<Binding>& list, std::string_view name, std::string_view value, bool keys) {
    BindTarget target;
    if (!bindTargetByName(name, target)) {
        warn("no game key or action is called " + quoted(name) + "; ignored");
        return;
    }
    std::string known;
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        const std::string_view control = trim(value.substr(0, comma));
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
        if (control.empty())
            continue;
        if (keys ? keyNameKnown(control) : buttonNameKnown(control)) {
            known.append(known.empty() ? "" : ",").append(control);
            continue;
        }
        warn(concat({keys ? "no key is called " : "no gamepad button is called ", quoted(control), "; not bound"}));
    }
    rebind(list, name, known, fileName + ":" + std::to_string(line));
}

void Reading::apply(std::string_view name, std::string_view value) {
    if (section == "window") {
        if (name == "scale") return number(settings.scale, name, value, 1, 16);
        if (name == "fullscreen") return flag(settings.fullscreen, name, value);
        if (name == "aspect") return flag(settings.aspect, name, value);
        if (name == "integer-scale") return flag(settings.integerScale, name, value);
    } else if (section == "sound") {
        if (name == "volume") return number(settings.volume, name, value, 0, 100);
        if (name == "mute") return flag(settings.mute, name, value);
    } else if (section == "terminal") {
        if (name == "mode")
            return choice(settings.terminalMode, name, value, {"auto", "half", "quadrant", "small"});
        if (name == "colours")
            return choice(settings.terminalColours, name, value, {"auto", "256", "truecolor"});
    } else if (section == "play") {
        if (name == "freeze-when-away") return flag(settings.freezeWhenAway, name, value);
    } else if (section == "keys") {
        return binding(settings.bindings.keys, name, value, true);
    } else if (section == "gamepad") {
        if (name == "dead-zone") return number(settings.bindings.stickDeadZone, name, value, 0, 90);
        return binding(settings.bindings.buttons, name, value, false);
    } else {
        warn(concat({"there is no section [", section, "]; ", name, " ignored"}));
        return;
    }
    warn(concat({"[", section, "] has no setting ", quoted(name), "; ignored"}));
}

// inih's handler: the section is the one this reader keeps, which is inih's own.
int onSetting(void* user, const char*, const char* name, const char* value) {
    auto& reading = *static_cast<Reading*>(user);
    reading.apply(name, value);
    return 1;
}

// inih's reader: the one line, once.
struct OneLine {
    std::string_view text;
    bool given = false;
};

char* giveLine(char* out, int, void* stream) {
    auto& one = *static_cast<OneLine*>(stream);
    if (one.given)
        return nullptr;
    one.given = true;
    std::memcpy(out, one.text.data(), one.text.size());
    out[one.text.size()] = '\n';
    out[one.text.size() + 1] = '\0';
    return out;
}

// One line of the file through inih, as a file of its own: inih never sees more than the
// line, so every line costs the same however many came before or went wrong. True when
// inih took it (a setting, a section, a comment, a blank line).
bool readLine(Reading& reading, std::string_view line) {
    OneLine one{line};
    if (ini_parse_stream(giveLine, &one, onSetting, &reading) != 0)
        return false;
    // A [section] line inih took: its name runs to the first ']', as inih reads it.
    std::size_t start = line.find_first_not_of(" \t\r\f\v");
    if (start != std::string_view::npos && line[start] == '[') {
        const std::size_t close = line.find(']', start);
        reading.section = std::string(line.substr(start + 1, close - start - 1));
    }
    return true;
}

}  // namespace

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

void parseSettings(std::string_view text, const std::string& fileName, Settings& settings,
                   std::vector<std::string>& warnings) {
    Reading reading{fileName, settings, warnings, 0, "", 0};
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++reading.line;
        // Longer lines would reach inih in pieces; a NUL would end the line inside it.
        if (line.size() > kLongestLine)
            reading.warn("longer than " + std::to_string(kLongestLine) + " characters; ignored");
        else if (line.find('\0') != std::string_view::npos)
            reading.warn("holds a NUL byte; ignored");
        else if (!readLine(reading, line))
            reading.warn("not a setting (NAME = VALUE) nor a [section]; ignored");
    }
    if (reading.unlisted > 0)
        warnings.push_back(fileName + ": " + std::to_string(reading.unlisted) + " more line" +
                           (reading.unlisted == 1 ? "" : "s") + " that could not be used");
}

namespace {

// One line a game key; a game key bound to nothing is written commented out.
void bindingLines(std::string& t, const std::vector<Binding>& list) {
    for (std::string_view name : bindTargetNames()) {
        const std::string controls = controlsFor(list, name);
        t += (controls.empty() ? "; " : "") + std::string(name) + " = " + controls + "\n";
    }
}

}  // namespace

std::string defaultSettingsText() {
    const Settings d;
    auto yesNo = [](bool b) { return std::string(b ? "true" : "false"); };
    std::string t =
        "; BOPPLER's settings. Options given on the command line win over these.\n"
        "; A line that cannot be used is reported when the game starts and its default is kept.\n"
        "; Delete this file to have it written again with every default.\n"
        "\n"
        "[window]\n"
        "; Window size as a multiple of 320 x 240 (1 to 16).\n"
        "scale = " + std::to_string(d.scale) + "\n"
        "; Start in fullscreen (F11 or Alt+Enter switches while playing).\n"
        "fullscreen = " + yesNo(d.fullscreen) + "\n"
        "; true: the 4:3 picture of a monitor; false: square pixels.\n"
        "aspect = " + yesNo(d.aspect) + "\n"
        "; Scale by whole multiples only, with a wider border.\n"
        "integer-scale = " + yesNo(d.integerScale) + "\n"
        "\n"
        "[sound]\n"
        "; Loudness of the speaker, 0 to 100 (F8 softer, F9 louder, F10 mute while playing).\n"
        "volume = " + std::to_string(d.volume) + "\n"
        "; true: open no sound device at all. The game's timing is the same either way.\n"
        "mute = " + yesNo(d.mute) + "\n"
        "\n"
        "[terminal]\n"
        "; auto (the picture closest to a monitor's shape that fits), half, quadrant or small.\n"
        "mode = " + d.terminalMode + "\n"
        "; auto (24-bit colour where COLORTERM says truecolor, else 256 colours), 256 or truecolor.\n"
        "colours = " + d.terminalColours + "\n"
        "\n"
        "[play]\n"
        "; Hold the game, clock and all, while its window is in the background or minimised,\n"
        "; or its terminal is too small or suspended; it goes on where it stopped.\n"
        "freeze-when-away = " + yesNo(d.freezeWhenAway) + "\n"
        "\n"
        "[keys]\n"
        "; GAME KEY = KEYS, comma-separated, named as SDL names them: Up, Keypad 8, W, Space,\n"
        "; Return, Left Shift, F5 ... A key bound here types only its game key; a key bound\n"
        "; nowhere types what it always did. Game keys: up, down, left, right, space, pause\n"
        "; (lower-case p: starts and ends a pause), quit (Q), continue (C), faster (-),\n"
        "; slower (+), enter, escape. Keys for the window itself: fullscreen, screenshot,\n"
        "; volume-down, volume-up, mute. In the terminal, letters, digits and the arrows count.\n";
    bindingLines(t, d.bindings.keys);
    t += "\n"
         "[gamepad]\n"
         "; GAME KEY = BUTTONS, named as SDL's game controller names them: a, b, x, y, back,\n"
         "; start, guide, leftshoulder, rightshoulder, leftstick, rightstick, dpup, dpdown,\n"
         "; dpleft, dpright. The left stick always steers.\n";
    bindingLines(t, d.bindings.buttons);
    t += "; How far the stick must lean before it steers, in percent of its travel (0 to 90).\n"
         "dead-zone = " + std::to_string(d.bindings.stickDeadZone) + "\n";
    return t;
}

}  // namespace boppler
