// SPDX-License-Identifier: GPL-2.0-or-later
// The table of bindable targets and the default bindings.
#include "devices/kit/keybind.h"

#include <algorithm>

#include "platform/device.h"

namespace boppler {

namespace {

struct TargetEntry {
    std::string_view name;
    std::string_view key;
    DeviceAction action;
};

const TargetEntry kTargets[] = {
    {"up", kKeyUp, DeviceAction::None},
    {"down", kKeyDown, DeviceAction::None},
    {"left", kKeyLeft, DeviceAction::None},
    {"right", kKeyRight, DeviceAction::None},
    {"space", " ", DeviceAction::None},
    {"pause", "p", DeviceAction::None},
    {"quit", "Q", DeviceAction::None},
    {"continue", "C", DeviceAction::None},
    {"faster", "-", DeviceAction::None},
    {"slower", "+", DeviceAction::None},
    {"enter", "\r", DeviceAction::None},
    {"escape", "\x1b", DeviceAction::None},
    {"fullscreen", "", DeviceAction::Fullscreen},
    {"screenshot", "", DeviceAction::Screenshot},
    {"volume-down", "", DeviceAction::VolumeDown},
    {"volume-up", "", DeviceAction::VolumeUp},
    {"mute", "", DeviceAction::Mute},
};

// The keys as SDL names its scancodes, which is how the window finds them and how the
// player writes them; the terminal takes the ones a terminal reports.
const std::vector<std::string_view> kKeyNames = {
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S",
    "T", "U", "V", "W", "X", "Y", "Z", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "Return",
    "Escape", "Backspace", "Tab", "Space", "-", "=", "[", "]", "\\", "#", ";", "'", "`", ",", ".",
    "/", "CapsLock", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "PrintScreen", "ScrollLock", "Pause", "Insert", "Home", "PageUp", "Delete", "End", "PageDown",
    "Right", "Left", "Down", "Up", "Numlock", "Keypad /", "Keypad *", "Keypad -", "Keypad +",
    "Keypad Enter", "Keypad 1", "Keypad 2", "Keypad 3", "Keypad 4", "Keypad 5", "Keypad 6",
    "Keypad 7", "Keypad 8", "Keypad 9", "Keypad 0", "Keypad .", "Application", "Power", "Keypad =",
    "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24", "Execute",
    "Help", "Menu", "Select", "Stop", "Again", "Undo", "Cut", "Copy", "Paste", "Find", "Mute",
    "VolumeUp", "VolumeDown", "Keypad ,", "Keypad = (AS400)", "AltErase", "SysReq", "Cancel",
    "Clear", "Prior", "Separator", "Out", "Oper", "Clear / Again", "CrSel", "ExSel", "Keypad 00",
    "Keypad 000", "ThousandsSeparator", "DecimalSeparator", "CurrencyUnit", "CurrencySubUnit",
    "Keypad (", "Keypad )", "Keypad {", "Keypad }", "Keypad Tab", "Keypad Backspace", "Keypad A",
    "Keypad B", "Keypad C", "Keypad D", "Keypad E", "Keypad F", "Keypad XOR", "Keypad ^",
    "Keypad %", "Keypad <", "Keypad >", "Keypad &", "Keypad &&", "Keypad |", "Keypad ||",
    "Keypad :", "Keypad #", "Keypad Space", "Keypad @", "Keypad !", "Keypad MemStore",
    "Keypad MemRecall", "Keypad MemClear", "Keypad MemAdd", "Keypad MemSubtract",
    "Keypad MemMultiply", "Keypad MemDivide", "Keypad +/-", "Keypad Clear", "Keypad ClearEntry",
    "Keypad Binary", "Keypad Octal", "Keypad Decimal", "Keypad Hexadecimal", "Left Ctrl",
    "Left Shift", "Left Alt", "Left GUI", "Right Ctrl", "Right Shift", "Right Alt", "Right GUI",
    "ModeSwitch", "AudioNext", "AudioPrev", "AudioStop", "AudioPlay", "AudioMute", "MediaSelect",
    "WWW", "Mail", "Calculator", "Computer", "AC Search", "AC Home", "AC Back", "AC Forward",
    "AC Stop", "AC Refresh", "AC Bookmarks", "BrightnessDown", "BrightnessUp", "DisplaySwitch",
    "KBDIllumToggle", "KBDIllumDown", "KBDIllumUp", "Eject", "Sleep", "App1", "App2", "AudioRewind",
    "AudioFastForward", "SoftLeft", "SoftRight", "Call", "EndCall",
};

// The buttons of SDL's standard game controller.
const std::vector<std::string_view> kButtonNames = {
    "a", "b", "x", "y", "back", "guide", "start", "leftstick", "rightstick", "leftshoulder",
    "rightshoulder", "dpup", "dpdown", "dpleft", "dpright", "misc1", "paddle1", "paddle2",
    "paddle3", "paddle4", "touchpad",
};

bool listed(const std::vector<std::string_view>& names, std::string_view name) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return sameName(n, name); });
}

bool sameTarget(const BindTarget& a, const BindTarget& b) {
    return a.key == b.key && a.action == b.action;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

void add(std::vector<Binding>& list, std::string_view targetName, std::string_view controls) {
    rebind(list, targetName, controls, "");
}

}  // namespace

bool sameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

bool bindTargetByName(std::string_view name, BindTarget& target) {
    for (const TargetEntry& entry : kTargets) {
        if (entry.name == name) {
            target = BindTarget{std::string(entry.key), entry.action};
            return true;
        }
    }
    return false;
}

bool keyNameKnown(std::string_view name) { return listed(kKeyNames, name); }
bool buttonNameKnown(std::string_view name) { return listed(kButtonNames, name); }
const std::vector<std::string_view>& knownKeyNames() { return kKeyNames; }
const std::vector<std::string_view>& knownButtonNames() { return kButtonNames; }

const std::vector<std::string_view>& bindTargetNames() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> all;
        for (const TargetEntry& entry : kTargets)
            all.push_back(entry.name);
        return all;
    }();
    return names;
}

Bindings defaultBindings() {
    Bindings b;
    add(b.keys, "up", "Up, Keypad 8, W");
    add(b.keys, "down", "Down, Keypad 2, S");
    add(b.keys, "left", "Left, Keypad 4, A");
    add(b.keys, "right", "Right, Keypad 6, D");
    add(b.keys, "fullscreen", "F11");
    add(b.keys, "screenshot", "F12");
    add(b.keys, "volume-down", "F8");
    add(b.keys, "volume-up", "F9");
    add(b.keys, "mute", "F10");
    add(b.buttons, "up", "dpup");
    add(b.buttons, "down", "dpdown");
    add(b.buttons, "left", "dpleft");
    add(b.buttons, "right", "dpright");
    add(b.buttons, "space", "a");
    add(b.buttons, "pause", "start");
    add(b.buttons, "quit", "b, back");
    add(b.buttons, "continue", "x");
    return b;
}

std::string controlsFor(const std::vector<Binding>& list, std::string_view targetName) {
    BindTarget target;
    if (!bindTargetByName(targetName, target))
        return "";
    std::string text;
    for (const Binding& b : list) {
        if (!sameTarget(b.target, target))
            continue;
        if (!text.empty())
            text += ", ";
        text += b.control;
    }
    return text;
}

void rebind(std::vector<Binding>& list, std::string_view targetName, std::string_view controls,
            const std::string& origin) {
    BindTarget target;
    if (!bindTargetByName(targetName, target))
        return;
    std::erase_if(list, [&](const Binding& b) { return sameTarget(b.target, target); });
    while (!controls.empty()) {
        const std::size_t comma = controls.find(',');
        const std::string_view name = trimmed(controls.substr(0, comma));
        controls = comma == std::string_view::npos ? std::string_view() : controls.substr(comma + 1);
        if (name.empty())
            continue;
        std::erase_if(list, [&](const Binding& b) { return sameName(b.control, name); });
        list.push_back(Binding{std::string(name), target, origin});
    }
}

}  // namespace boppler
