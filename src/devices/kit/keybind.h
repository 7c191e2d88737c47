// SPDX-License-Identifier: GPL-2.0-or-later
// Which physical key or gamepad button gives which of the game's keys, and which ones are
// the device's own (fullscreen, screenshot, volume) and never reach the game.
//
// The game sees exactly the keys it always did ("\0H" for up, "p", "Q" and so on); a binding
// only chooses which physical control types them, so a recording and its replay are the same
// whatever the bindings were. Controls are named as the player writes them in the settings
// file: SDL's key names ("Up", "Keypad 8", "W", "F11") and SDL's game controller button
// names ("a", "start", "dpup"). The devices resolve the names; nothing here knows SDL.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace boppler {

// What a control does that is not a key for the game.
enum class DeviceAction { None, Fullscreen, Screenshot, VolumeDown, VolumeUp, Mute };

// A target of a binding: a game key (`key` non-empty) or a device action.
struct BindTarget {
    std::string key;  // as readKey gives it to the game
    DeviceAction action = DeviceAction::None;
};

// "up", "down", "left", "right", "space", "pause" (lower-case p: starts and ends a pause),
// "quit" (Q), "continue" (C), "faster" (-), "slower" (+), "enter", "escape"; and the device
// actions "fullscreen", "screenshot", "volume-down", "volume-up", "mute". False for
// anything else.
bool bindTargetByName(std::string_view name, BindTarget& target);
// Names as the settings and the environment give them: equal but for the case of letters.
bool sameName(std::string_view a, std::string_view b);

// Whether a key ("Up", "Keypad 8", "w", "F5") or a gamepad button ("a", "dpup") has that
// name, in any case; and all the names, as the window's library spells them.
bool keyNameKnown(std::string_view name);
bool buttonNameKnown(std::string_view name);
const std::vector<std::string_view>& knownKeyNames();
const std::vector<std::string_view>& knownButtonNames();

// The names above in the order the settings file lists them.
const std::vector<std::string_view>& bindTargetNames();

struct Binding {
    std::string control;  // the physical key or the button, by name
    BindTarget target;
    std::string origin;   // "FILE:LINE" where the binding was made; empty for a default
};

struct Bindings {
    std::vector<Binding> keys;     // keyboard
    std::vector<Binding> buttons;  // gamepad
    // Stick travel, in percent of full, that counts as no direction at all.
    int stickDeadZone = 30;
};

// Arrows, keypad arrows and WASD steer; F11 fullscreen, F12 screenshot, F8/F9/F10 volume
// down, up and mute. Pad: d-pad steers, A space, Start pause, B and Back quit, X continue.
Bindings defaultBindings();

// The controls bound to `targetName` in `list`, comma-separated, as the settings file
// writes them ("Up, Keypad 8, W").
std::string controlsFor(const std::vector<Binding>& list, std::string_view targetName);

// Replaces every binding of the target named `targetName` in `list` by `controls`
// (comma-separated names); a control bound elsewhere before moves to this target.
void rebind(std::vector<Binding>& list, std::string_view targetName, std::string_view controls,
            const std::string& origin);

}  // namespace boppler
