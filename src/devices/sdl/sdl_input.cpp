// SPDX-License-Identifier: GPL-2.0-or-later
// The window's input: SDL's events read and handed on (keys and text, gamepad buttons and
// the left stick, the window's focus and size), the bindings that turn a key or button
// into a game key or one of the window's own actions, and the typematic repeat of the key
// held. The game's keys go to the pacer, dated when they came.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "devices/kit/screenshot.h"
#include "devices/sdl/window_device.h"
#include "platform/platform.h"

namespace boppler {

namespace {

using Clock = SdlDevice::Clock;

constexpr auto kTypematicDelay = std::chrono::milliseconds(kTypematicDelayMs);
constexpr auto kTypematicPeriod = std::chrono::microseconds(1000000 / kTypematicPerSecond);
constexpr int kVolumeStep = 10;

// Held pad buttons and the stick repeat as a held key does; these codes tell them apart
// from the keyboard's scancodes.
constexpr int kPadCode = 1000;
constexpr int kStickCode = 2000;

// The keys that have no text of their own, as readKey gives them. The arrows are bound
// (keybind.h), by default with the keypad's, which then steer whether NumLock is on or off.
std::string specialKey(SDL_Scancode code) {
    switch (code) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
        return "\r";
    case SDL_SCANCODE_ESCAPE:
        return "\x1b";
    case SDL_SCANCODE_BACKSPACE:
        return "\b";
    case SDL_SCANCODE_TAB:
        return "\t";
    default:
        return "";
    }
}

bool isModifier(SDL_Keycode key) {
    switch (key) {
    case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL:
    case SDLK_LALT: case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI:
    case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR: case SDLK_SCROLLLOCK: case SDLK_MODE:
        return true;
    default:
        return false;
    }
}

// Alt+Enter switches fullscreen whatever the bindings say, as in every other game.
bool isAltEnter(const SDL_Keysym& key) {
    const bool enter = key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER;
    return enter && (key.mod & KMOD_ALT);
}

// The controls of one kind (keys, gamepad buttons) as SDL names them: how many there are,
// the code of a name, the code that names none, and what the kind is called in a warning.
template <typename Code>
struct ControlNames {
    int count;
    Code (*lookUp)(const char* name);
    Code unknown;
    const char* called;
};

constexpr ControlNames<SDL_Scancode> kKeyNames{SDL_NUM_SCANCODES, SDL_GetScancodeFromName, SDL_SCANCODE_UNKNOWN,
                                               "key"};
constexpr ControlNames<SDL_GameControllerButton> kPadNames{
    SDL_CONTROLLER_BUTTON_MAX, SDL_GameControllerGetButtonFromString, SDL_CONTROLLER_BUTTON_INVALID, "gamepad button"};

// What each control is bound to, by its code; a name SDL does not know is said and left
// out, and a control bound to nothing does what it always did.
template <typename Code>
std::vector<BindTarget> boundTargets(const std::vector<Binding>& bindings, const ControlNames<Code>& names) {
    std::vector<BindTarget> targets(static_cast<std::size_t>(names.count));
    for (const Binding& b : bindings) {
        const Code code = names.lookUp(b.control.c_str());
        if (code == names.unknown) {
            std::fprintf(stderr, "boppler: %s%sno %s is called '%s'; not bound\n", b.origin.c_str(),
                         b.origin.empty() ? "" : ": ", names.called, b.control.c_str());
            continue;
        }
        targets[static_cast<std::size_t>(code)] = b.target;
    }
    return targets;
}

// The direction of a stick as an arrow key: the axis leaned on most, once past the dead
// zone; none within it.
std::string stickDirection(int x, int y, int deadZone) {
    if (std::max(std::abs(x), std::abs(y)) <= deadZone)
        return "";
    if (std::abs(x) >= std::abs(y))
        return std::string(x < 0 ? kKeyLeft : kKeyRight);
    return std::string(y < 0 ? kKeyUp : kKeyDown);
}

}  // namespace

std::vector<BindTarget> keyTargets(const std::vector<Binding>& bindings) {
    return boundTargets(bindings, kKeyNames);
}

std::vector<BindTarget> padTargets(const std::vector<Binding>& bindings) {
    return boundTargets(bindings, kPadNames);
}

// --- Events -------------------------------------------------------------------------------

// Every event that waits, handed on; called by refresh and pollKeys unless they were read
// a moment ago.
void SdlDevice::drainEvents() {
    SDL_Event event;
    while (displayUsable() && SDL_PollEvent(&event))
        handleEvent(event);
    heardBy_ = Clock::time_point::max();
    lastDrain_ = Clock::now();
}

// Called for each event drainEvents reads, and for the one an event wait off X11 brings.
void SdlDevice::handleEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT:
        pacer_.requestQuit();
        break;
    case SDL_WINDOWEVENT:
        onWindowEvent(event.window);
        break;
    case SDL_KEYDOWN:
        onKeyDown(event.key);
        break;
    case SDL_KEYUP:
        onKeyUp(event.key);
        break;
    case SDL_TEXTINPUT:
        onText(event.text.text);
        break;
    case SDL_RENDER_TARGETS_RESET:
        mustPresent_ = true;
        break;
    case SDL_RENDER_DEVICE_RESET: {
        std::string error;
        if (!makeTexture(error))
            std::fprintf(stderr, "boppler: %s\n", error.c_str());
        break;
    }
    default:
        onPadEvent(event);
        break;
    }
}

// The gamepads' events, as handleEvent meets them.
void SdlDevice::onPadEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED:
        onPadAdded(event.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        onPadRemoved(event.cdevice.which);
        break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        onPadButton(event.cbutton, event.type == SDL_CONTROLLERBUTTONDOWN);
        break;
    case SDL_CONTROLLERAXISMOTION:
        onPadStick(event.caxis);
        break;
    default:
        break;
    }
}

void SdlDevice::onWindowEvent(const SDL_WindowEvent& event) {
    switch (event.event) {
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
        mustPresent_ = true;
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
    case SDL_WINDOWEVENT_MINIMIZED:
        // The key-up will go to another window; stop the repeat now.
        releaseHeldKey();
        goAway();
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        comeBack();
        break;
    default:
        break;
    }
}

// The game is held while its window is in the background or minimised, as if the machine
// had been suspended, and goes on from the same tick when the window has the keyboard again.
void SdlDevice::goAway() {
    if (!play_.freezeWhenAway || pacer_.away())
        return;
    pacer_.setAway(true, heardAt(Clock::now()));
    mustPresent_ = true;
}

void SdlDevice::comeBack() {
    if (!pacer_.away())
        return;
    pacer_.setAway(false);
    releaseHeldKey();
    mustPresent_ = true;
}

// --- Gamepads -----------------------------------------------------------------------------

// Called by open, once the window is there.
void SdlDevice::openPads() {
    // A pad plugged in later, or already there, arrives as an added device.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        std::fprintf(stderr, "boppler: no gamepads: %s\n", SDL_GetError());
}

void SdlDevice::onPadAdded(int index) {
    if (SDL_GameController* pad = SDL_GameControllerOpen(index))
        pads_.push_back(pad);
}

void SdlDevice::onPadRemoved(SDL_JoystickID id) {
    for (auto it = pads_.begin(); it != pads_.end(); ++it) {
        if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(*it)) == id) {
            SDL_GameControllerClose(*it);
            pads_.erase(it);
            if (heldCode_ >= kPadCode)
                releaseHeldKey();
            stickKey_.clear();
            return;
        }
    }
}

void SdlDevice::onPadButton(const SDL_ControllerButtonEvent& event, bool down) {
    if (event.button >= padTargets_.size())
        return;
    const int code = kPadCode + event.button;
    if (!down) {
        if (heldCode_ == code)
            releaseHeldKey();
        return;
    }
    followBinding(padTargets_[event.button], code);
}

void SdlDevice::onPadStick(const SDL_ControllerAxisEvent& event) {
    if (event.axis != SDL_CONTROLLER_AXIS_LEFTX && event.axis != SDL_CONTROLLER_AXIS_LEFTY)
        return;
    SDL_GameController* pad = SDL_GameControllerFromInstanceID(event.which);
    if (!pad)
        return;
    const std::string direction = stickDirection(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX),
                                                 SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY),
                                                 stickDeadZone_);
    if (direction == stickKey_)
        return;
    stickKey_ = direction;
    if (direction.empty()) {
        if (heldCode_ == kStickCode)
            releaseHeldKey();
        return;
    }
    type(direction, Clock::now());
    pressKey(kStickCode, direction);
}

// --- Keyboard -----------------------------------------------------------------------------

void SdlDevice::onKeyDown(const SDL_KeyboardEvent& event) {
    // Repeats keep their own clock here; the desktop's are ignored, text and all.
    addRepeats(Clock::now());
    if (event.repeat) {
        dropText_ = true;
        return;
    }
    const SDL_Keysym& key = event.keysym;
    if (onBoundKey(key) || isModifier(key.sym))
        return;
    const std::string special = specialKey(key.scancode);
    dropText_ = false;
    if (!special.empty())
        type(special, Clock::now());
    pressKey(key.scancode, special);
}

// Alt+Enter and the bound keys, as onKeyDown meets them: true when `key` was one.
bool SdlDevice::onBoundKey(const SDL_Keysym& key) {
    if (isAltEnter(key)) {
        dropText_ = true;
        toggleFullscreen();
        return true;
    }
    if (!followBinding(keyTargets_[key.scancode], key.scancode))
        return false;
    // The key's own text, if it has any, is not the game's.
    dropText_ = true;
    return true;
}

// A key or button going down that is bound to an action or a game key (held as `code`
// for its repeat): true when it was bound to either.
bool SdlDevice::followBinding(const BindTarget& bound, int code) {
    if (bound.action != DeviceAction::None) {
        act(bound.action);
        return true;
    }
    if (bound.key.empty())
        return false;
    type(bound.key, Clock::now());
    pressKey(code, bound.key);
    return true;
}

void SdlDevice::onKeyUp(const SDL_KeyboardEvent& event) {
    addRepeats(Clock::now());
    if (event.keysym.scancode == heldCode_)
        releaseHeldKey();
}

void SdlDevice::onText(const char* text) {
    if (dropText_) {
        dropText_ = false;
        return;
    }
    for (const char* c = text; *c; ++c) {
        const unsigned char ch = static_cast<unsigned char>(*c);
        if (ch < 0x20 || ch > 0x7e)
            continue;  // the game knows only the printable ASCII characters
        const std::string key(1, static_cast<char>(ch));
        type(key, Clock::now());
        if (heldCode_ != SDL_SCANCODE_UNKNOWN && heldKey_.empty())
            heldKey_ = key;
    }
}

// The newest key pressed is the one that repeats, as on a PC keyboard; a key that types
// nothing still ends the repeat of the one before.
void SdlDevice::pressKey(int code, const std::string& key) {
    heldCode_ = code;
    heldKey_ = key;
    nextRepeat_ = heardAt(Clock::now()) + kTypematicDelay;
}

void SdlDevice::addRepeats(Clock::time_point now) {
    if (heldCode_ == SDL_SCANCODE_UNKNOWN || heldKey_.empty())
        return;
    typeRepeatsDue(nextRepeat_, now, kTypematicPeriod, kKeyBufferSize,
                   [this](Clock::time_point at) { type(heldKey_, at); });
}

// --- The window's own actions -------------------------------------------------------------

// What a key or button bound to one of the window's actions does, as it goes down.
void SdlDevice::act(DeviceAction action) {
    switch (action) {
    case DeviceAction::Fullscreen:
        toggleFullscreen();
        break;
    case DeviceAction::Screenshot:
        if (screen_)
            saveScreenshot(*screen_, screenshotFolders_);
        break;
    case DeviceAction::VolumeDown:
        changeVolume(-kVolumeStep);
        break;
    case DeviceAction::VolumeUp:
        changeVolume(kVolumeStep);
        break;
    case DeviceAction::Mute:
        toggleMute();
        break;
    case DeviceAction::None:
        break;
    }
}

void SdlDevice::toggleMute() {
    muted_ = !muted_;
    if (audio_)
        audio_->setMuted(muted_);
    showOverlay({!audio_ || !audio_->opened() ? "NO SOUND DEVICE" : muted_ ? "SOUND OFF" : "SOUND ON"});
}

// The volume in steps of ten, shown as a bar over the picture; any change ends a mute.
void SdlDevice::changeVolume(int delta) {
    volume_ = std::clamp((volume_ + delta) / kVolumeStep * kVolumeStep, 0, 100);
    muted_ = false;
    if (audio_) {
        audio_->setVolume(volume_);
        audio_->setMuted(false);
    }
    if (!audio_ || !audio_->opened()) {
        showOverlay({"NO SOUND DEVICE"});
        return;
    }
    std::string bar = "VOLUME ";
    for (int n = 0; n < 100; n += kVolumeStep)
        bar += n < volume_ ? '\xdb' : '\xb0';  // the PC's full and light shade blocks
    showOverlay({bar + " " + std::to_string(volume_)});
}

}  // namespace boppler
