// SPDX-License-Identifier: GPL-2.0-or-later
// Reading the settings file with inih, and the text of the file as first written.
//
// inih reports only the first line it could not read at all (no "=", an unclosed section)
// and gives its handler no line numbers. The file is therefore fed to it through a reader
// that counts the lines it hands out, so that every warning can name its line; after a line
// that inih rejects, parsing starts again on the next line, in the section that line was in.
#include "app/settings.h"

#include <ini.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <set>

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

// Feeds inih one line at a time and keeps the count.
struct LineFeed {
    std::string_view text;
    std::size_t pos = 0;
    int line = 0;                 // the line last handed out, from 1
    std::string resumeSection;    // handed out once, before the next line, when not empty
    std::vector<int> served;      // the file's line number of each line inih read; 0: none
    std::vector<std::size_t> lineEnds;   // for each line: where the next one starts
    std::vector<std::string> sections;   // for each line: the section it is in
    std::set<int> tooLong;
    std::set<int> withNul;
};

// inih's line buffer is short (200 bytes); a longer line is kept out of its way entirely
// and reported by the handler's owner, instead of reaching inih in pieces.
char* feedLine(char* out, int size, void* stream) {
    auto& feed = *static_cast<LineFeed*>(stream);
    if (!feed.resumeSection.empty()) {
        const std::string header = concat({"[", feed.resumeSection, "]\n"});
        feed.resumeSection.clear();
        std::snprintf(out, static_cast<std::size_t>(size), "%s", header.c_str());
        feed.served.push_back(0);
        return out;
    }
    if (feed.pos >= feed.text.size())
        return nullptr;
    std::size_t end = feed.text.find('\n', feed.pos);
    if (end == std::string_view::npos)
        end = feed.text.size();
    std::string_view line = feed.text.substr(feed.pos, end - feed.pos);
    feed.pos = end + 1;
    ++feed.line;
    feed.served.push_back(feed.line);

    feed.lineEnds.push_back(feed.pos);
    std::string section = feed.sections.empty() ? std::string() : feed.sections.back();
    const std::string_view bare = trim(line);
    if (bare.size() > 1 && bare.front() == '[') {
        const std::size_t close = bare.find(']');
        if (close != std::string_view::npos)
            section = std::string(trim(bare.substr(1, close - 1)));
    }
    feed.sections.push_back(std::move(section));
    // A NUL would end the line early inside inih; such a line is no setting.
    const bool tooLong = line.size() + 2 > static_cast<std::size_t>(size);
    const bool nul = line.find('\0') != std::string_view::npos;
    if (tooLong || nul) {
        (nul ? feed.withNul : feed.tooLong).insert(feed.line);
        line = ";";
    }
    std::memcpy(out, line.data(), line.size());
    out[line.size()] = '\n';
    out[line.size() + 1] = '\0';
    return out;
}

struct Reading {
    const std::string& fileName;
    Settings& settings;
    std::vector<std::pair<int, std::string>>& found;  // warnings by line
    LineFeed& feed;
    std::set<int> handled;

    void warn(int line, const std::string& what) { found.emplace_back(line, what); }
    void apply(std::string_view section, std::string_view name, std::string_view value);
    void flag(bool& field, std::string_view name, std::string_view value);
    void number(int& field, std::string_view name, std::string_view value, int low, int high);
    void choice(std::string& field, std::string_view name, std::string_view value,
                std::initializer_list<std::string_view> choices);
    void binding(std::vector<Binding>& list, std::string_view name, std::string_view value, bool keys);
};

std::string quoted(std::string_view s) {
    std::string q(1, '\'');
    q.append(s);
    q += '\'';
    return q;
}


void Reading::flag(bool& field, std::string_view name, std::string_view value) {
    if (!parseBool(value, field))
        warn(feed.line, std::string(name) + " is true or false, not " + quoted(value) + "; kept " +
                            (field ? "true" : "false"));
}

void Reading::number(int& field, std::string_view name, std::string_view value, int low, int high) {
    if (!parseWholeNumber(value, low, high, field))
        warn(feed.line, std::string(name) + " is a whole number from " + std::to_string(low) + " to " +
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
    warn(feed.line, std::string(name) + " is one of " + list + ", not " + quoted(value) + "; kept " + field);
}

// A control nobody has is reported here, in its line's turn, for every device alike; the
// others on the line are still bound.
void Reading::binding(std::vector<Binding>& list, std::string_view name, std::string_view value, bool keys) {
    BindTarget target;
    if (!bindTargetByName(name, target)) {
        warn(feed.line, "no game key or action is called " + quoted(name) + "; ignored");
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
        warn(feed.line, concat({keys ? "no key is called " : "no gamepad button is called ", quoted(control),
                                "; not bound"}));
    }
    rebind(list, name, known, fileName + ":" + std::to_string(feed.line));
}

void Reading::apply(std::string_view section, std::string_view name, std::string_view value) {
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
        warn(feed.line, concat({"there is no section [", section, "]; ", name, " ignored"}));
        return;
    }
    warn(feed.line, concat({"[", section, "] has no setting ", quoted(name), "; ignored"}));
}

int onSetting(void* user, const char* section, const char* name, const char* value) {
    auto& reading = *static_cast<Reading*>(user);
    if (reading.handled.insert(reading.feed.line).second)
        reading.apply(section, name, value);
    return 1;  // keep going: every bad line gets its own warning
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
    LineFeed feed;
    feed.text = text;
    std::vector<std::pair<int, std::string>> found;
    Reading reading{fileName, settings, found, feed, {}};
    for (;;) {
        feed.served.clear();
        const int failed = ini_parse_stream(feedLine, &feed, onSetting, &reading);
        if (failed <= 0 || static_cast<std::size_t>(failed) > feed.served.size())
            break;
        const int line = feed.served[static_cast<std::size_t>(failed) - 1];
        if (line == 0)
            break;  // cannot happen: the section header handed out is well formed
        reading.warn(line, "not a setting (NAME = VALUE) nor a [section]; ignored");
        // Start again after that line, in the section it was in.
        feed.pos = feed.lineEnds[static_cast<std::size_t>(line) - 1];
        feed.line = line;
        feed.lineEnds.resize(static_cast<std::size_t>(line));
        feed.sections.resize(static_cast<std::size_t>(line));
        feed.resumeSection = feed.sections.back();
    }
    for (int line : feed.tooLong)
        reading.warn(line, "longer than " + std::to_string(INI_MAX_LINE - 2) + " characters; ignored");
    for (int line : feed.withNul)
        reading.warn(line, "holds a NUL byte; ignored");
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [line, what] : found)
        warnings.push_back(fileName + ":" + std::to_string(line) + ": " + what);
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
