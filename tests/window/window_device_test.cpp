// SPDX-License-Identifier: GPL-2.0-or-later
// The window device on a real (virtual) X display, driven as the game drives it: a gamepad
// made with SDL's virtual joysticks, plugged in and out, and the window losing and gaining
// the keyboard. What is checked is what reaches the game: the keys pollKeys hands over,
// which are what enters the keyboard buffer and the recording, and the wait's real length;
// and what reaches the player: the window's pixels, read back from the X server.
//
// Run by tests/window-device.sh under Xvfb; skipped without a display. The device's own
// ending when the X display goes away altogether is tested by tests/desktop.sh, which has
// a server of its own to lose.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "frontend/settings.h"
#include "platform/device.h"
#include "devices/kit/keybind.h"
#include "platform/platform.h"
#include "devices/sdl/sdl_device.h"
#include "window/x11_readback.h"

// Last: X11's headers define names such as None.
#include <SDL_syswm.h>

namespace boppler {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kUp("\0H", 2), kDown("\0P", 2), kLeft("\0K", 2), kRight("\0M", 2);

// Plays the game's part: frame waits of one tick each, a key poll after each.
class Driver {
public:
    explicit Driver(const DeviceSettings& settings) {
        std::string error;
        // A display busy with the tests beside this one may refuse a connection for a moment.
        for (int attempt = 0; attempt < 5 && !device; ++attempt) {
            if (attempt > 0)
                std::this_thread::sleep_for(500ms);
            device = makeSdlDevice(settings, {}, error);
        }
        if (device)
            device->attach(&screen);
        else
            std::fprintf(stderr, "no window: %s\n", error.c_str());
    }
    ~Driver() {
        if (device)
            device->shutdown();
    }
    // `ticks` ticks of play; the keys that reached the game meanwhile.
    std::vector<std::string> play(int ticks) {
        std::vector<std::string> keys;
        for (int i = 0; i < ticks; ++i) {
            device->waitUntil(tick * kPitPerTick, (tick + 1) * kPitPerTick);
            ++tick;
            std::vector<TimedKey> out;
            device->pollKeys(tick, out);
            for (TimedKey& key : out)
                keys.push_back(key.key);
        }
        return keys;
    }

    ScreenBuffer screen;
    std::unique_ptr<Device> device;
    std::int64_t tick = 0;
};

DeviceSettings quietOptions() {
    DeviceSettings settings = defaultSettings();
    settings.sound.mute = true;
    settings.window.scale = 1;
    return settings;
}

bool haveDisplay() { return std::getenv("DISPLAY") != nullptr; }

// A virtual pad with the standard controller's buttons and axes, in SDL's order.
struct VirtualPad {
    VirtualPad() {
        index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                          SDL_CONTROLLER_BUTTON_MAX, 0);
        if (index >= 0)
            joystick = SDL_JoystickOpen(index);
    }
    ~VirtualPad() { unplug(); }
    void unplug() {
        if (joystick)
            SDL_JoystickClose(joystick);
        joystick = nullptr;
        if (index >= 0)
            SDL_JoystickDetachVirtual(index);
        index = -1;
    }
    void button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(joystick, b, down ? 1 : 0); }
    void axis(SDL_GameControllerAxis a, int value) {
        SDL_JoystickSetVirtualAxis(joystick, a, static_cast<Sint16>(value));
    }
    int index = -1;
    SDL_Joystick* joystick = nullptr;
};

// The settings file is checked against the game's own list of names; each of them must be
// one the window finds. First of all the tests: the window looks its names up before it
// starts SDL's video, whose X11 driver renames a key for good (Application as Menu).
TEST(WindowKeys, EveryNameTheSettingsTakeIsAKeyOrButtonOfTheWindow) {
    for (std::string_view name : knownKeyNames())
        EXPECT_NE(SDL_GetScancodeFromName(std::string(name).c_str()), SDL_SCANCODE_UNKNOWN) << name;
    for (std::string_view name : knownButtonNames())
        EXPECT_NE(SDL_GameControllerGetButtonFromString(std::string(name).c_str()), SDL_CONTROLLER_BUTTON_INVALID)
            << name;
    EXPECT_FALSE(keyNameKnown("Wobble"));
    EXPECT_TRUE(keyNameKnown("keypad 8"));
}

TEST(WindowPad, ButtonsDpadAndStickGiveTheGamesKeysAndAPlugInIsSeen) {
    if (!haveDisplay())
        GTEST_SKIP() << "no display";
    Driver game(quietOptions());
    ASSERT_TRUE(game.device);
    auto pad = std::make_unique<VirtualPad>();
    ASSERT_GE(pad->index, 0) << SDL_GetError();
    ASSERT_TRUE(SDL_IsGameController(pad->index)) << "SDL does not map the virtual pad";
    game.play(2);

    struct Press {
        SDL_GameControllerButton button;
        std::string key;
    };
    const Press presses[] = {
        {SDL_CONTROLLER_BUTTON_A, " "},         {SDL_CONTROLLER_BUTTON_START, "p"},
        {SDL_CONTROLLER_BUTTON_B, "Q"},         {SDL_CONTROLLER_BUTTON_BACK, "Q"},
        {SDL_CONTROLLER_BUTTON_X, "C"},         {SDL_CONTROLLER_BUTTON_DPAD_UP, kUp},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kDown}, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kRight},
        {SDL_CONTROLLER_BUTTON_Y, ""},
    };
    for (const Press& p : presses) {
        pad->button(p.button, true);
        std::vector<std::string> keys = game.play(2);
        pad->button(p.button, false);
        for (const std::string& k : game.play(2))
            keys.push_back(k);
        const std::vector<std::string> expected = p.key.empty() ? std::vector<std::string>{}
                                                                : std::vector<std::string>{p.key};
        EXPECT_EQ(keys, expected) << SDL_GameControllerGetStringForButton(p.button);
    }

    // Held, the d-pad repeats as a held key does: after half a second, 30 a second.
    pad->button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    const auto held = Clock::now();
    std::vector<std::string> keys = game.play(20);
    const double seconds = std::chrono::duration<double>(Clock::now() - held).count();
    pad->button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
    for (const std::string& k : game.play(3))
        keys.push_back(k);
    const double expected = 1 + (seconds - 0.5) * 30;
    EXPECT_NEAR(static_cast<double>(keys.size()), expected, 4) << seconds << " s held";
    for (const std::string& k : keys)
        EXPECT_EQ(k, kLeft);

    // The left stick: nothing within the dead zone, the axis leaned on most beyond it.
    pad->axis(SDL_CONTROLLER_AXIS_LEFTX, 6000);
    EXPECT_TRUE(game.play(3).empty());
    pad->axis(SDL_CONTROLLER_AXIS_LEFTX, -32000);
    pad->axis(SDL_CONTROLLER_AXIS_LEFTY, 12000);
    EXPECT_EQ(game.play(3), std::vector<std::string>{kLeft});
    pad->axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    EXPECT_EQ(game.play(3), std::vector<std::string>{kDown});
    pad->axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
    EXPECT_TRUE(game.play(3).empty());

    // Unplugged and plugged in again, it is seen again.
    pad->unplug();
    game.play(2);
    pad = std::make_unique<VirtualPad>();
    game.play(2);
    pad->button(SDL_CONTROLLER_BUTTON_A, true);
    keys = game.play(2);
    pad->button(SDL_CONTROLLER_BUTTON_A, false);
    game.play(1);
    EXPECT_EQ(keys, std::vector<std::string>{" "});
}

SDL_Window* theWindow() {
    for (Uint32 id = 1; id < 16; ++id)
        if (SDL_Window* w = SDL_GetWindowFromID(id))
            return w;
    return nullptr;
}

void pushWindowEvent(SDL_Window* window, SDL_WindowEventID what) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = SDL_GetWindowID(window);
    event.window.event = static_cast<Uint8>(what);
    SDL_PushEvent(&event);
}

void pushKey(SDL_Window* window, SDL_Scancode code) {
    for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event event{};
        event.type = type;
        event.key.windowID = SDL_GetWindowID(window);
        event.key.keysym.scancode = code;
        event.key.keysym.sym = SDL_GetKeyFromScancode(code);
        SDL_PushEvent(&event);
    }
}

// One tick's wait begun just as the window loses the keyboard, which comes back a second
// later; a key typed meanwhile. Returns the wait's real length and the keys that reached
// the game.
double awayForASecond(Driver& game, std::vector<std::string>& keys) {
    SDL_Window* window = theWindow();
    pushWindowEvent(window, SDL_WINDOWEVENT_FOCUS_LOST);
    std::thread elsewhere([window] {
        std::this_thread::sleep_for(500ms);
        pushKey(window, SDL_SCANCODE_W);
        std::this_thread::sleep_for(500ms);
        pushWindowEvent(window, SDL_WINDOWEVENT_FOCUS_GAINED);
    });
    const auto start = Clock::now();
    keys = game.play(1);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    elsewhere.join();
    for (const std::string& k : game.play(2))
        keys.push_back(k);
    return seconds;
}

// The window reads its events only at tick boundaries while the game runs; a key typed
// part-way through a tick must still enter the buffer at the end of that tick, as it would
// had the window woken for it, not a tick later.
TEST(WindowKeys, AKeyTypedDuringATickEntersAtItsEnd) {
    if (!haveDisplay())
        GTEST_SKIP() << "no display";
    Driver game(quietOptions());
    ASSERT_TRUE(game.device);
    game.play(2);
    SDL_Window* window = theWindow();
    for (const auto into : {5ms, 25ms}) {
        std::thread typist([window, into] {
            std::this_thread::sleep_for(into);
            pushKey(window, SDL_SCANCODE_W);
        });
        const std::int64_t tick = game.tick;
        game.device->waitUntil(tick * kPitPerTick, (tick + 3) * kPitPerTick);
        typist.join();
        std::vector<TimedKey> out;
        game.device->pollKeys(tick + 3, out);
        game.tick = tick + 3;
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].key, kUp);
        EXPECT_EQ(out[0].tick, tick + 1) << "typed " << into.count() << " ms into tick " << tick;
    }
}

TEST(WindowAway, TheGameWaitsWhileTheWindowHasNotTheKeyboardUnlessToldNotTo) {
    if (!haveDisplay())
        GTEST_SKIP() << "no display";
    {
        Driver game(quietOptions());
        ASSERT_TRUE(game.device);
        game.play(2);
        std::vector<std::string> keys;
        const double seconds = awayForASecond(game, keys);
        // The tick began before the window went away and ends a tick after its return.
        EXPECT_GE(seconds, 1.0);
        EXPECT_LT(seconds, 1.5);
        EXPECT_TRUE(keys.empty()) << "a key typed while away reached the game";
        pushKey(theWindow(), SDL_SCANCODE_W);
        EXPECT_EQ(game.play(2), std::vector<std::string>{kUp});
    }
    {
        DeviceSettings options = quietOptions();
        options.play.freezeWhenAway = false;
        Driver game(options);
        ASSERT_TRUE(game.device);
        game.play(2);
        std::vector<std::string> keys;
        const double seconds = awayForASecond(game, keys);
        EXPECT_LT(seconds, 0.5);
    }
}

#ifdef BOPPLER_TEST_X11
// Resized over what it showed (wider, then taller, then smaller), the window shows the
// picture at 4:3 and every pixel around it in colour 0, on whichever sides the margins
// fall. Colour 0 is red here, so that a part of the margin left undrawn shows, whatever
// the window's new pixels start as.
TEST(WindowPicture, AfterAResizeEveryPixelOutsideThePictureIsColourZero) {
    if (!haveDisplay())
        GTEST_SKIP() << "no display";
    Driver game(quietOptions());
    ASSERT_TRUE(game.device);
    std::memcpy(game.screen.palette, kDefaultPalette.rgb, sizeof game.screen.palette);
    game.screen.palette[0][0] = 63;
    game.screen.palette[0][1] = game.screen.palette[0][2] = 0;
    std::memset(game.screen.pixels, 15, sizeof game.screen.pixels);  // white, all of it
    ++game.screen.version;
    constexpr std::uint32_t kColourZero = 0xFF0000, kWhite = 0xFFFFFF;
    game.play(3);
    SDL_Window* window = theWindow();
    // In the corner, so that every size here lies on the screen, where X can read it back.
    SDL_SetWindowPosition(window, 0, 0);
    const int sizes[][2] = {{900, 300}, {400, 700}, {500, 500}, {333, 251}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
        SDL_SetWindowSize(window, size[0], size[1]);
        int width = 0, height = 0;
        std::vector<std::uint32_t> pixels;
        for (int attempt = 0; attempt < 40 && (width != size[0] || height != size[1]); ++attempt) {
            game.play(2);
            pixels = windowPixels(window, width, height);
        }
        game.play(4);
        pixels = windowPixels(window, width, height);
        ASSERT_EQ(width, size[0]);
        ASSERT_EQ(height, size[1]);
        // The picture: the largest 4:3 rectangle that fits, centred; within a pixel at its
        // blended edges.
        const bool wide = width * 3 > height * 4;
        const int pw = wide ? (height * 4 + 1) / 3 : width, ph = wide ? height : (width * 3 + 2) / 4;
        const int px = (width - pw) / 2, py = (height - ph) / 2;
        int wrong = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const bool outside = x < px - 1 || x > px + pw || y < py - 1 || y > py + ph;
                const bool inside = x > px && x < px + pw - 1 && y > py && y < py + ph - 1;
                const std::uint32_t p = pixels[static_cast<std::size_t>(y * width + x)];
                if ((outside && p != kColourZero) || (inside && p != kWhite)) {
                    if (++wrong <= 5)
                        ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << p << std::dec
                                      << (outside ? " outside" : " inside") << " the picture at " << px << ","
                                      << py << " " << pw << "x" << ph;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}
#endif

// Another client destroys the game's window (a session tearing down its windows): the
// requests the device then makes of it are refused, and the device asks the game to quit,
// as the close button does, so that it ends as "Q" does and saves; where Xlib's own error
// handler ended the whole process on the spot.
TEST(WindowGone, AWindowDestroyedByAnotherClientAsksTheGameToQuit) {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(BOPPLER_TEST_X11)
    if (!haveDisplay())
        GTEST_SKIP() << "no display";
    Driver game(quietOptions());
    ASSERT_TRUE(game.device);
    game.play(2);
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(theWindow(), &wm));
    if (wm.subsystem != SDL_SYSWM_X11)
        GTEST_SKIP() << "the window is not on X11";
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    XDestroyWindow(other, wm.info.x11.window);
    XSync(other, False);
    XCloseDisplay(other);
    testing::internal::CaptureStderr();
    for (int frame = 0; frame < 10 && !game.device->quitRequested(); ++frame) {
        ++game.screen.version;  // a picture to send to the window
        game.play(1);
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(game.device->quitRequested());
    EXPECT_NE(said.find("boppler: "), std::string::npos) << said;
    EXPECT_NE(said.find("display"), std::string::npos) << said;
#else
    GTEST_SKIP() << "no X11 here";
#endif
}

}  // namespace
}  // namespace boppler
