// SPDX-License-Identifier: GPL-2.0-or-later
// The table of bindable targets and the default bindings.
#include "platform/keybind.h"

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
