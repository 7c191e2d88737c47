// SPDX-License-Identifier: GPL-2.0-or-later
// The window device's class, private to devices/sdl: sdl_device.cpp opens and closes it
// and answers the seam's calls, sdl_input.cpp reads its keys, gamepads and window events,
// sdl_picture.cpp draws and sends its picture, and sdl_overlay.cpp the lines over it.
// The rest of the program sees only makeSdlDevice (sdl_device.h).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <SDL.h>

#include "devices/kit/device_settings.h"
#include "devices/kit/free_space.h"
#include "devices/kit/keybind.h"
#include "devices/kit/pacer.h"
#include "devices/kit/scaling.h"
#include "devices/sdl/x11_picture.h"
#include "devices/speaker/speaker.h"
#include "platform/device.h"

namespace boppler {

// How long a line over the picture stays, unless it says otherwise.
inline constexpr auto kOverlayShown = std::chrono::milliseconds(1500);

// Where the window's drawing goes: the window's surface (locked while it is drawn in, when
// it must be) or the texture's canvas; 32-bit pixels, `pitch` bytes a row.
struct DrawTarget {
    std::uint8_t* pixels;
    int pitch;
    bool locked;
};

class SdlDevice final : public Device, private WaitSteps {
public:
    using Clock = RealClock;

    SdlDevice(const DeviceSettings& settings, const std::vector<std::string>& screenshotFolders);
    ~SdlDevice() override { shutdown(); }
    SdlDevice(const SdlDevice&) = delete;
    SdlDevice& operator=(const SdlDevice&) = delete;

    bool open(std::string& error);

    // The seam (platform/device.h), in sdl_device.cpp but for showStatus (sdl_overlay.cpp).
    void waitUntil(std::int64_t now, std::int64_t until) override;
    void pollKeys(std::int64_t nowTick, std::vector<TimedKey>& out) override;
    void startSound(std::int64_t start, int hertz, std::int64_t duration) override;
    void stopSound() override;
    FreeSpaceFigures freeSpace() override { return measureFreeSpace(stackMark_); }
    bool quitRequested() override { return pacer_.quitRequested(); }
    void outsideWait(std::string_view notice) override;
    void showStatus(std::string_view line) override;
    void shutdown() override;

private:
    // --- sdl_device.cpp: opening, closing, waiting
    bool startVideo(std::string& error);
    bool openWindow(std::string& error);
    int chooseDisplay();
    void openSpeaker();
    void startPlaying();
    void letGoOfWindow();
    bool timeToPresent(Clock::time_point deadline) const;
    void refresh(Clock::time_point deadline) override;
    void sleepUntil(Clock::time_point until) override;
    void pollUntil(Clock::time_point until, int fd);
    bool displayUsable();

    // --- sdl_picture.cpp: the output, and the picture drawn and sent to it
    bool chooseOutput(std::string& error);
    bool useRenderer(int index, std::string& error);
    bool makeTexture(std::string& error);
    void present();
    bool screenChanged() const;
    bool prepareOutput(bool& whole);
    bool takeSurface(int& width, int& height);
    bool fitTexture(int& width, int& height);
    void fitPicture(int width, int height);
    void mapColours();
    void drawWhole();
    void changedAreas(std::vector<SDL_Rect>& areas);
    void drawArea(const PixelRect& area);
    void send(const std::vector<SDL_Rect>& areas, bool whole);
    void sendTexture(const std::vector<SDL_Rect>& areas, bool whole);
    void toggleFullscreen();
    DrawTarget beginDrawing();
    void endDrawing(const DrawTarget& target);
    // The pixel format drawn in: the surface's, or the texture's (made for the caller).
    const SDL_PixelFormat* outputFormat(SDL_PixelFormat*& own) const;

    // --- sdl_input.cpp: keys, gamepads, window events and the window's actions
    void drainEvents();
    void handleEvent(const SDL_Event& event);
    void onPadEvent(const SDL_Event& event);
    void onWindowEvent(const SDL_WindowEvent& event);
    void onKeyDown(const SDL_KeyboardEvent& event);
    bool onBoundKey(const SDL_Keysym& key);
    bool followBinding(const BindTarget& bound, int code);
    void onKeyUp(const SDL_KeyboardEvent& event);
    void onText(const char* text);
    void pressKey(int code, const std::string& key);
    void releaseHeldKey() { heldCode_ = SDL_SCANCODE_UNKNOWN; }
    void goAway();
    void comeBack();
    void openPads();
    void onPadAdded(int index);
    void onPadRemoved(SDL_JoystickID id);
    void onPadButton(const SDL_ControllerButtonEvent& event, bool down);
    void onPadStick(const SDL_ControllerAxisEvent& event);
    void addRepeats(Clock::time_point now);
    void type(const std::string& key, Clock::time_point at) { pacer_.keyArrived(key, heardAt(at)); }
    // When an event read at `now` came: no later than the sleep it came in.
    Clock::time_point heardAt(Clock::time_point now) const { return std::min(now, heardBy_); }
    void act(DeviceAction action);
    void changeVolume(int delta);
    void toggleMute();

    // --- sdl_overlay.cpp: the lines over the picture
    void showOverlay(std::vector<std::string> lines, std::chrono::milliseconds shown = kOverlayShown);
    void drawOverlay(std::vector<SDL_Rect>& areas);
    void paintLines(const std::vector<std::string>& lines, const PixelRect& box, int margin,
                    std::vector<SDL_Rect>& areas);
    void uncover(PixelRect& shown, std::vector<SDL_Rect>& areas);
    PixelRect overlayArea(std::vector<std::string>& lines) const;
    bool overlayExpired() const;

    const WindowSettings windowSettings_;
    const SoundSettings sound_;
    const PlaySettings play_;
    const std::vector<std::string> screenshotFolders_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;  // window-sized, when a renderer shows the picture
    // Without a renderer the picture is drawn straight into the window's own surface, or
    // on X11 into an image the device shows itself (xPicture_'s surface).
    SDL_Surface* surface_ = nullptr;
    std::unique_ptr<X11Picture> xPicture_;
    std::vector<std::uint32_t> canvas_;  // the window's picture, for the texture
    int canvasWidth_ = 0, canvasHeight_ = 0;
    std::uint32_t textureFormat_ = SDL_PIXELFORMAT_UNKNOWN;
    PictureScaler scaler_;
    std::uint32_t colours_[256] = {};  // the palette in the output's pixel format
    // What the window shows, to find what changed since.
    std::uint8_t shownPixels_[kScreenWidth * kScreenHeight] = {};
    std::uint8_t shownPalette_[256][3] = {};
    bool shownValid_ = false;
    std::unique_ptr<SpeakerAudio> audio_;
    bool sdlStarted_ = false;
    bool signalsCaught_ = false;
    int displayFd_ = -1;  // the X display's connection, to sleep on; -1 elsewhere
    bool displayLost_ = false;   // the connection is gone: no X call any more
    bool troubleTold_ = false;
    bool shutDown_ = false;
    bool fullscreen_ = false;
    std::uintptr_t stackMark_ = 0;

    Pacer pacer_;
    std::uint64_t presentedVersion_ = ~std::uint64_t{0};
    bool mustPresent_ = true;  // the window lost its picture or has none yet
    Clock::time_point lastPresent_;
    Clock::time_point lastWaitEnd_;
    // Events read before this were waiting since a sleep that ended then, or earlier.
    Clock::time_point heardBy_ = Clock::time_point::max();
    Clock::time_point lastDrain_;

    // The held key or button: an SDL_Scancode, or kPadCode plus a button, or kStickCode
    // (sdl_input.cpp).
    int heldCode_ = SDL_SCANCODE_UNKNOWN;
    std::string heldKey_;  // what the held key types; empty until its text arrives
    Clock::time_point nextRepeat_;
    bool dropText_ = false;  // the next text belongs to a key already handled
    std::vector<BindTarget> keyTargets_;  // by SDL_Scancode
    std::vector<BindTarget> padTargets_;  // by SDL_GameControllerButton
    std::vector<SDL_GameController*> pads_;
    int stickDeadZone_ = 0;               // axis travel, of 32767
    std::string stickKey_;                // the direction the left stick gives now

    int volume_ = 80;
    bool muted_ = false;
    std::vector<std::string> notices_;  // the settings' notices, and the window's own
    std::vector<std::string> overlay_;  // lines shown over the picture until overlayUntil_
    Clock::time_point overlayUntil_;
    PixelRect overlayShown_;  // where the overlay is on the window now, logical pixels
    std::string status_;      // the replay viewer's line, along the bottom while it is set
    bool statusChanged_ = false;
    PixelRect statusShown_;
};

// What each physical key and each gamepad button is bound to (sdl_input.cpp), for the
// constructor.
std::vector<BindTarget> keyTargets(const std::vector<Binding>& bindings);
std::vector<BindTarget> padTargets(const std::vector<Binding>& bindings);

}  // namespace boppler
