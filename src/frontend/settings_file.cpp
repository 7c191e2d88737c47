// SPDX-License-Identifier: GPL-2.0-or-later
// Reading the settings file with inih, and the text of the file as first written, both
// from the table of settings.
//
// inih reports only the first line it could not read at all (no "=", an unclosed section),
// gives its handler no line numbers, and takes a line indented under a setting for more of
// its value. So each line is handed to inih on its own, as a whole file: every line gets
// its own verdict and its own number, in one pass over the file, and the section a line
// is in is kept here.
#include <ini.h>

#include <cstring>

#include "frontend/settings.h"
#include "platform/headless.h"

namespace boppler {

namespace {

// At most this many warnings are listed; the rest are counted.
constexpr std::size_t kListedWarnings = 20;

// inih reads its lines into a buffer of INI_MAX_LINE bytes, line end and NUL included.
constexpr std::size_t kLongestLine = INI_MAX_LINE - 2;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

struct Reading {
    const std::string& fileName;
    DeviceSettings& settings;
    std::vector<std::string>& warnings;
    int line = 0;               // the line being read, from 1
    std::string section;        // the section it is in
    std::size_t unlisted = 0;   // warnings past kListedWarnings

    void warn(const std::string& what);
    void apply(std::string_view name, std::string_view value);
    void bind(const Setting& setting, std::string_view name, std::string_view value);
};

void Reading::warn(const std::string& what) {
    if (warnings.size() < kListedWarnings)
        warnings.push_back(fileName + ":" + std::to_string(line) + ": " + what);
    else
        ++unlisted;
}

// A control nobody has is reported here, in its line's turn, for every device alike; the
// others on the line are still bound.
void Reading::bind(const Setting& setting, std::string_view name, std::string_view value) {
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
        if (setting.known(control))
            known.append(known.empty() ? "" : ",").append(control);
        else
            warn(concat({setting.unknown, " ", quoted(control), "; not bound"}));
    }
    rebind(std::get<BindingsField>(setting.field)(settings), name, known, fileName + ":" + std::to_string(line));
}

// The row for `name` in the section, else the section's bindings, else a warning.
void Reading::apply(std::string_view name, std::string_view value) {
    const Setting* bindings = nullptr;
    bool sectionKnown = false;
    for (const Setting& setting : settingsTable()) {
        if (setting.section != section)
            continue;
        sectionKnown = true;
        if (std::holds_alternative<BindingsField>(setting.field)) {
            bindings = &setting;
        } else if (setting.key == name) {
            const std::string kept = settingText(setting, settings);
            const std::string wrong = setSetting(setting, value, settings);
            if (!wrong.empty())
                warn(concat({name, " is ", wrong, "; kept ", kept}));
            return;
        }
    }
    if (bindings)
        bind(*bindings, name, value);
    else if (!sectionKnown)
        warn(concat({"there is no section [", section, "]; ", name, " ignored"}));
    else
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

// --- The file as first written ---------------------------------------------------------

// `text` as comment lines of at most 88 characters.
void comment(std::string& out, std::string_view text) {
    std::size_t lineStart = out.size();
    out.append(";");
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        const std::size_t width = out.size() - lineStart;
        if (width > 1 && width + 1 + word.size() > 88) {
            out.append("\n");
            lineStart = out.size();
            out.append(";");
        }
        out.append(" ").append(word);
    }
    out.append("\n");
}

std::string joined(const std::vector<std::string_view>& names, std::string_view between = ", ") {
    std::string out;
    for (std::string_view name : names)
        out.append(out.empty() ? "" : between).append(name);
    return out;
}

// What a value may be, and how the command line gives it.
std::string valuesAndFlags(const Setting& setting) {
    std::string text;
    if (std::holds_alternative<WholeField>(setting.field))
        text = "A whole number from " + std::to_string(setting.low) + " to " + std::to_string(setting.high) + ".";
    else if (std::holds_alternative<FlagField>(setting.field))
        text = "true or false.";
    else
        text = "One of " + joined(setting.choices) + ".";
    std::vector<std::string_view> flags;
    for (const SettingFlag& flag : setting.flags)
        if (!flag.alias)
            flags.push_back(flag.name);
    if (!flags.empty())
        text += " On the command line: " + joined(flags) +
                (!setting.flags[0].sets.empty()                       ? "."
                 : std::holds_alternative<WholeField>(setting.field) ? " N."
                                                                     : " VALUE.");
    return text;
}

// The game keys a binding may name, and the key each one types where it is a character.
std::string bindTargetList() {
    std::vector<std::string> keys, actions;
    for (std::string_view name : bindTargetNames()) {
        BindTarget target;
        bindTargetByName(name, target);
        std::string entry(name);
        if (target.key.size() == 1 && target.key[0] > ' ' && target.key[0] < 0x7f)
            entry += " (" + target.key + ")";
        (target.action == DeviceAction::None ? keys : actions).push_back(entry);
    }
    auto list = [](const std::vector<std::string>& names) {
        std::string out;
        for (const std::string& n : names)
            out.append(out.empty() ? "" : ", ").append(n);
        return out;
    };
    return "Game keys: " + list(keys) + ". Keys for the window itself: " + list(actions) + ".";
}

// One line a game key; a game key bound to nothing is written commented out.
void bindingLines(std::string& out, const std::vector<Binding>& list) {
    for (std::string_view name : bindTargetNames()) {
        const std::string controls = controlsFor(list, name);
        out += (controls.empty() ? "; " : "") + std::string(name) + " = " + controls + "\n";
    }
}

}  // namespace

void parseSettings(std::string_view text, const std::string& fileName, DeviceSettings& settings,
                   std::vector<std::string>& warnings) {
    Reading reading{fileName, settings, warnings, 0, "", 0};
    // A byte-order mark before the first line, which some editors write, is no part of it.
    if (text.substr(0, 3) == "\xef\xbb\xbf")
        text.remove_prefix(3);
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

std::string defaultSettingsText() {
    DeviceSettings d = defaultSettings();
    std::string t =
        "; BOPPLER's settings. Options given on the command line win over these.\n"
        "; A line that cannot be used is reported when the game starts and its default is kept.\n"
        "; Delete this file to have it written again with every default.\n";
    std::string_view section;
    for (const Setting& setting : settingsTable()) {
        if (setting.section != section) {
            section = setting.section;
            t += "\n[" + std::string(section) + "]\n";
        }
        if (const auto* bindings = std::get_if<BindingsField>(&setting.field)) {
            const bool keys = setting.known == keyNameKnown;
            comment(t, std::string(setting.help) + ". " +
                           (keys ? bindTargetList() : "Buttons: " + joined(knownButtonNames()) + "."));
            bindingLines(t, (*bindings)(d));
            continue;
        }
        comment(t, std::string(setting.help) + ". " + valuesAndFlags(setting));
        t += std::string(setting.key) + " = " + settingText(setting, d) + "\n";
    }
    return t;
}

}  // namespace boppler
