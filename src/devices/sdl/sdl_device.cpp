// SPDX-License-Identifier: GPL-2.0-or-later
// The desktop device. The picture is scaled here (devices/kit/scaling.h: 4:3 unless square
// pixels or whole multiples were asked for, letterboxed in colour 0) and only the parts
// that changed are drawn and sent: into the window's own surface, or through a renderer's
// window-sized texture when there is a GPU to show it. The pacer (devices/kit/pacer.h) runs
// its waits; the window sleeps in SDL's event wait, gathering key and window events.
#include "devices/sdl/sdl_device.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include <poll.h>

#include <SDL.h>

#include "devices/kit/notice_lines.h"
#include "platform/font8x8.h"
#include "platform/platform.h"
#include "devices/kit/png.h"
#include "devices/kit/free_space.h"
#include "devices/kit/icon.h"
#include "devices/kit/pacer.h"
#include "devices/kit/scaling.h"
#include "devices/speaker/speaker.h"
#include "devices/sdl/x11_picture.h"

namespace boppler {

// x11_connection.cpp: kept apart, since X11's headers define names such as None.
int x11ConnectionFd(SDL_Window* window);
bool x11ServerDrawsOnGpu(SDL_Window* window);
// Called once the window is open: the display going away, or refusing the window, is
// noted for the device rather than ending the process as Xlib would.
void watchX11Display(SDL_Window* window);
// Whether the connection to the display is lost; from then on nothing may call X.
bool x11ConnectionLost();
// What went wrong with the display, in the device's words; empty while nothing has.
std::string x11Trouble();

namespace {

using Clock = RealClock;

constexpr auto kTypematicDelay = std::chrono::milliseconds(kTypematicDelayMs);
constexpr auto kTypematicPeriod = std::chrono::microseconds(1000000 / kTypematicPerSecond);
// Drawing that never waits is still shown, about once a display refresh.
constexpr auto kDrawingPresentGap = std::chrono::milliseconds(16);
// Events read this recently need not be read again by a key poll.
constexpr auto kFreshEvents = std::chrono::milliseconds(1);
// A present may block for a display refresh; shorter waits leave it to a later one, but
// not for longer than kLongestUnshown.
constexpr auto kPresentBudget = std::chrono::milliseconds(20);
constexpr auto kLongestUnshown = std::chrono::milliseconds(100);

// --- Keys ---------------------------------------------------------------------------------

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

// What each physical key is bound to; a key bound to nothing types what it always did.
std::vector<BindTarget> keyTargets(const std::vector<Binding>& bindings) {
    std::vector<BindTarget> targets(SDL_NUM_SCANCODES);
    for (const Binding& b : bindings) {
        const SDL_Scancode code = SDL_GetScancodeFromName(b.control.c_str());
        if (code == SDL_SCANCODE_UNKNOWN) {
            std::fprintf(stderr, "boppler: %s%sno key is called '%s'; not bound\n", b.origin.c_str(),
                         b.origin.empty() ? "" : ": ", b.control.c_str());
            continue;
        }
        targets[code] = b.target;
    }
    return targets;
}

// What each game controller button is bound to.
std::vector<BindTarget> padTargets(const std::vector<Binding>& bindings) {
    std::vector<BindTarget> targets(SDL_CONTROLLER_BUTTON_MAX);
    for (const Binding& b : bindings) {
        const SDL_GameControllerButton button = SDL_GameControllerGetButtonFromString(b.control.c_str());
        if (button == SDL_CONTROLLER_BUTTON_INVALID) {
            std::fprintf(stderr, "boppler: %s%sno gamepad button is called '%s'; not bound\n", b.origin.c_str(),
                         b.origin.empty() ? "" : ": ", b.control.c_str());
            continue;
        }
        targets[button] = b.target;
    }
    return targets;
}

// Held pad buttons and the stick repeat as a held key does; these codes tell them apart
// from the keyboard's scancodes.
constexpr int kPadCode = 1000;
constexpr int kStickCode = 2000;

// The direction of a stick as an arrow key: the axis leaned on most, once past the dead
// zone; none within it.
std::string stickDirection(int x, int y, int deadZone) {
    if (std::max(std::abs(x), std::abs(y)) <= deadZone)
        return "";
    if (std::abs(x) >= std::abs(y))
        return std::string(x < 0 ? kKeyLeft : kKeyRight);
    return std::string(y < 0 ? kKeyUp : kKeyDown);
}

// --- The volume overlay -------------------------------------------------------------------

// A short line over the picture, drawn by the window and never into the game's screen.
constexpr auto kOverlayShown = std::chrono::milliseconds(1500);
constexpr int kVolumeStep = 10;
// The overlay's lines: 10 pixels apart, at most 38 characters across the 320-pixel picture
// and as many lines as fit under the top margin.
constexpr int kOverlayLinePitch = 10;
constexpr std::size_t kOverlayColumns = 38;
constexpr std::size_t kOverlayLines = 18;

// The lit pixels of `text` in the PC font, at (left, top) of a 320-wide picture.
std::vector<SDL_Rect> textPixels(const std::string& text, int left, int top) {
    std::vector<SDL_Rect> lit;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char* glyph = kFont8x8[static_cast<unsigned char>(text[i])];
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                if (glyph[y] & (0x80 >> x))
                    lit.push_back(SDL_Rect{left + static_cast<int>(i) * 8 + x, top + y, 1, 1});
    }
    return lit;
}

// --- Renderers ----------------------------------------------------------------------------

SDL_Renderer* makeRenderer(SDL_Window* window, int index) {
    SDL_Renderer* renderer = SDL_CreateRenderer(window, index, SDL_RENDERER_PRESENTVSYNC);
    return renderer ? renderer : SDL_CreateRenderer(window, index, 0);
}

int softwareRendererIndex() {
    for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) == 0 && std::strcmp(info.name, "software") == 0)
            return i;
    }
    return -1;
}

// Without a GPU's render node, any OpenGL there is can only be a software rasterizer;
// asking it would cost a GL context (dozens of threads and tens of megabytes) only to
// learn that. A display node alone (the firmware's frame buffer) draws nothing, nor do
// the kernel's virtual devices.
bool graphicsDevicePresent() {
    const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    if (software && *software && std::strcmp(software, "0") != 0)
        return false;
    std::error_code ignored;
    if (std::filesystem::exists("/dev/nvidia0", ignored))
        return true;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("renderD", 0) != 0)
            continue;
        const auto driver = std::filesystem::read_symlink("/sys/class/drm/" + name + "/device/driver", ignored);
        const std::string kernel = driver.filename().string();
        if (kernel != "vkms" && kernel != "vgem")
            return true;
    }
    return false;
}

// OpenGL without a GPU (Mesa's llvmpipe in a virtual machine or a remote desktop) costs
// several times the CPU of drawing into the window directly for the same picture.
bool drawsOnCpuThroughGl(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0)
        return false;
    using GetString = const unsigned char* (*)(unsigned int);
    void* address = SDL_GL_GetProcAddress("glGetString");
    if (!address)
        return false;
    GetString getString;
    std::memcpy(&getString, &address, sizeof getString);
    constexpr unsigned int kGlRenderer = 0x1F01;
    const unsigned char* name = getString(kGlRenderer);
    if (!name)
        return false;
    const std::string text(reinterpret_cast<const char*>(name));
    for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"})
        if (text.find(soft) != std::string::npos)
            return true;
    return false;
}

// Four 8-bit channels in a 32-bit pixel, in any order: what the scaler writes.
bool eightBitChannels(const SDL_PixelFormat* format) {
    return format && format->BytesPerPixel == 4 && format->Rloss == 0 && format->Gloss == 0 &&
           format->Bloss == 0;
}

// --- Screenshots --------------------------------------------------------------------------

std::string screenshotName(const std::string& folder) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = (folder.empty() ? "" : folder + "/") + "boppler-" + stamp;
    std::string name = base + ".png";
    std::error_code unknown;  // a folder that cannot be looked into: the write will say so
    for (int n = 1; std::filesystem::exists(name, unknown) && n < 1000; ++n)
        name = base + "-" + std::to_string(n) + ".png";
    return name;
}

// The first folder that takes the picture gets it; the next is tried when one cannot be
// made or written (a read-only pictures folder, a full disk).
void saveScreenshot(const ScreenBuffer& screen, const std::vector<std::string>& folders) {
    const std::vector<std::uint8_t> png = encodePng(kScreenWidth, kScreenHeight, screenRgb(screen));
    std::string failed;
    for (const std::string& folder : folders.empty() ? std::vector<std::string>{""} : folders) {
        std::error_code ignored;
        if (!folder.empty())
            std::filesystem::create_directories(folder, ignored);
        const std::string name = screenshotName(folder);
        if (writeFileBytes(name, png)) {
            const auto where = std::filesystem::absolute(name, ignored);
            std::fprintf(stderr, "boppler: screenshot saved to %s\n", where.c_str());
            return;
        }
        failed = name + ": " + std::strerror(errno);
    }
    std::fprintf(stderr, "boppler: cannot save screenshot %s\n", failed.c_str());
}

// --- The device ---------------------------------------------------------------------------

class SdlDevice final : public Device, private WaitSteps {
public:
    SdlDevice(const DeviceSettings& settings, const std::vector<std::string>& screenshotFolders);
    ~SdlDevice() override { shutdown(); }
    SdlDevice(const SdlDevice&) = delete;
    SdlDevice& operator=(const SdlDevice&) = delete;

    bool open(std::string& error);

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
    bool openWindow(std::string& error);
    int chooseDisplay();
    bool chooseOutput(std::string& error);
    bool useRenderer(int index, std::string& error);
    bool makeTexture(std::string& error);
    bool timeToPresent(Clock::time_point deadline) const;
    void refresh(Clock::time_point deadline) override;
    void sleepUntil(Clock::time_point until) override;
    void pollUntil(Clock::time_point until, int fd);

    bool displayUsable();
    void present();
    bool screenChanged() const;
    bool prepareOutput(bool& whole);
    void changedAreas(std::vector<SDL_Rect>& areas);
    void drawArea(const PixelRect& area);
    void send(const std::vector<SDL_Rect>& areas, bool whole);
    void drainEvents();
    void handleEvent(const SDL_Event& event);
    void onWindowEvent(const SDL_WindowEvent& event);
    void onKeyDown(const SDL_KeyboardEvent& event);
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
    void toggleFullscreen();
    void act(DeviceAction action);
    void changeVolume(int delta);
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

    // The held key or button: an SDL_Scancode, or kPadCode plus a button, or kStickCode.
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

SdlDevice::SdlDevice(const DeviceSettings& settings, const std::vector<std::string>& screenshotFolders)
    : windowSettings_(settings.window), sound_(settings.sound), play_(settings.play),
      screenshotFolders_(screenshotFolders), fullscreen_(settings.window.fullscreen), stackMark_(stackMark()),
      lastPresent_(Clock::now()), keyTargets_(keyTargets(settings.bindings.keys)),
      padTargets_(padTargets(settings.bindings.buttons)),
      stickDeadZone_(std::clamp(settings.bindings.stickDeadZone, 0, 90) * 32767 / 100),
      volume_(std::clamp(settings.sound.volume, 0, 100)), notices_(settings.notices) {}

bool SdlDevice::open(std::string& error) {
    // The game decides what a signal means; SDL would turn it into a window-close event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window's class is the application's id, as the desktop entry's StartupWMClass
    // says, so that a taskbar finds the entry, and its icon, for the window. SDL 2 reads
    // it from the environment only, when video starts; a class the user set wins.
    setenv("SDL_VIDEO_X11_WMCLASS", BOPPLER_APP_ID, 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", BOPPLER_APP_ID, 0);
    // When the software renderer draws (no GPU, or asked for), let it write to the window
    // directly: SDL would otherwise copy each frame once more through an OpenGL texture,
    // which without a GPU costs several times the drawing itself.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        error = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return false;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot start SDL video: ") + SDL_GetError();
        return false;
    }
    sdlStarted_ = true;
    // Without a display SDL may settle for a driver that shows nothing (offscreen, or the
    // console's); a window nobody can see is no window, unless it was asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!std::getenv("SDL_VIDEODRIVER") && driver &&
        std::string_view(driver) != "x11" && std::string_view(driver) != "wayland") {
        error = std::string("no display (SDL found only the '") + driver + "' video driver)";
        return false;
    }
    if (!openWindow(error) || !makeTexture(error))
        return false;
    openPads();

    std::string warning;
    audio_ = SpeakerAudio::open(sound_.mute, warning, sound_.volume);
    if (!warning.empty())
        std::fprintf(stderr, "%s\n", warning.c_str());

    catchQuitSignals();
    signalsCaught_ = true;
    watchX11Display(window_);
    displayFd_ = x11ConnectionFd(window_);
    SDL_StartTextInput();
    pacer_.start();
    if (!notices_.empty())
        showOverlay(noticeLines(notices_, kOverlayColumns, kOverlayLines), std::chrono::seconds(kNoticeSeconds));
    lastPresent_ = pacer_.origin();
    if (audio_)
        audio_->setClockOrigin(pacer_.origin());
    pacer_.onOriginMoved([this](Clock::duration) {
        if (audio_)
            audio_->setClockOrigin(pacer_.origin());
    });
    return true;
}

// Called by openWindow before the window is made: the monitor asked for, counted from 1,
// as SDL counts displays from 0. One that is not there is said so (on stderr and over the
// picture), and the window opens on the first.
int SdlDevice::chooseDisplay() {
    const int wanted = std::max(1, windowSettings_.monitor);
    const int displays = std::max(SDL_GetNumVideoDisplays(), 1);
    if (wanted <= displays)
        return wanted - 1;
    const std::string notice = "there is no monitor " + std::to_string(wanted) + " (" + std::to_string(displays) +
                               (displays == 1 ? " is" : " are") + " connected); the window opens on the first";
    std::fprintf(stderr, "boppler: %s\n", notice.c_str());
    notices_.push_back(notice);
    return 0;
}

namespace {

// The window's icon is the mascot as the desktop's icon files show it, drawn by the same
// code from the same picture: data/boppler2.bpl (20 x 20, as maze/sprites.cpp lists it),
// whose text the build puts here. Without it the window would show no icon of its own.
void setWindowIcon(SDL_Window* window) {
    constexpr std::string_view kFigure =
#include "devices/sdl/window_figure.inc"
        ;
    constexpr int kSize = 64;
    std::string error;
    std::vector<std::uint8_t> rgba = iconFromPicture(kFigure, 20, 20, kSize, error);
    if (rgba.empty()) return;
    SDL_Surface* icon =
        SDL_CreateRGBSurfaceWithFormatFrom(rgba.data(), kSize, kSize, 32, kSize * 4, SDL_PIXELFORMAT_RGBA32);
    if (!icon) return;
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

}  // namespace

bool SdlDevice::openWindow(std::string& error) {
    const int scale = std::max(1, windowSettings_.scale);
    const int logicalHeight = windowSettings_.aspect ? kScreenHeight * 6 / 5 : kScreenHeight;
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (fullscreen_)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    const int display = chooseDisplay();
    window_ = SDL_CreateWindow("BOPPLER", SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                               SDL_WINDOWPOS_CENTERED_DISPLAY(display), kScreenWidth * scale, logicalHeight * scale,
                               flags);
    if (!window_) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    SDL_SetWindowMinimumSize(window_, kScreenWidth, logicalHeight);
    setWindowIcon(window_);
    if (fullscreen_)
        SDL_ShowCursor(SDL_DISABLE);
    return chooseOutput(error);
}

// The picture is scaled here in any case; what remains is getting it to the screen. With
// a GPU, a renderer shows a window-sized texture; without one, the window's own surface
// takes only the rectangles that changed, which costs least of all.
bool SdlDevice::chooseOutput(std::string& error) {
    const char* driver = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    const bool software = driver ? std::strcmp(driver, "software") == 0
                                 : !graphicsDevicePresent() || !x11ServerDrawsOnGpu(window_);
    if (!software) {
        renderer_ = makeRenderer(window_, -1);
        if (renderer_ && !driver && drawsOnCpuThroughGl(renderer_)) {
            SDL_DestroyRenderer(renderer_);
            renderer_ = nullptr;
        } else if (renderer_) {
            return useRenderer(-1, error);
        }
    }
    xPicture_ = X11Picture::open(window_);
    surface_ = xPicture_ ? xPicture_->surface() : nullptr;
    if (surface_ && eightBitChannels(surface_->format))
        return true;
    xPicture_.reset();
    surface_ = SDL_GetWindowSurface(window_);
    if (surface_ && eightBitChannels(surface_->format))
        return true;
    // No surface of its own (Wayland) or an unusual one: SDL's software renderer then.
    surface_ = nullptr;
    renderer_ = makeRenderer(window_, softwareRendererIndex());
    return useRenderer(softwareRendererIndex(), error);
}

bool SdlDevice::useRenderer(int index, std::string& error) {
    if (!renderer_)
        renderer_ = makeRenderer(window_, index);
    if (!renderer_) {
        error = std::string("cannot draw in the window: ") + SDL_GetError();
        return false;
    }
    // The texture in the renderer's own first format, so that showing it is a plain copy.
    SDL_RendererInfo info;
    textureFormat_ = SDL_PIXELFORMAT_ARGB8888;
    if (SDL_GetRendererInfo(renderer_, &info) == 0) {
        for (Uint32 n = 0; n < info.num_texture_formats; ++n) {
            SDL_PixelFormat* format = SDL_AllocFormat(info.texture_formats[n]);
            const bool usable = eightBitChannels(format) && !SDL_ISPIXELFORMAT_FOURCC(info.texture_formats[n]);
            SDL_FreeFormat(format);
            if (usable) {
                textureFormat_ = info.texture_formats[n];
                break;
            }
        }
    }
    return makeTexture(error);
}

bool SdlDevice::makeTexture(std::string& error) {
    if (surface_)
        return true;
    if (texture_)
        SDL_DestroyTexture(texture_);
    texture_ = nullptr;
    int width = 0, height = 0;
    if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0 || width <= 0 || height <= 0)
        SDL_GetWindowSize(window_, &width, &height);
    texture_ = SDL_CreateTexture(renderer_, textureFormat_, SDL_TEXTUREACCESS_STREAMING,
                                 std::max(width, 1), std::max(height, 1));
    if (!texture_) {
        error = std::string("cannot make the screen texture: ") + SDL_GetError();
        return false;
    }
    SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);  // the picture is opaque
    canvasWidth_ = std::max(width, 1);
    canvasHeight_ = std::max(height, 1);
    canvas_.assign(static_cast<std::size_t>(canvasWidth_) * static_cast<std::size_t>(canvasHeight_), 0);
    shownValid_ = false;
    mustPresent_ = true;
    return true;
}

void SdlDevice::shutdown() {
    if (shutDown_)
        return;
    shutDown_ = true;
    audio_.reset();
    for (SDL_GameController* pad : pads_)
        SDL_GameControllerClose(pad);
    pads_.clear();
    if (displayLost_ || troubleTold_) {
        // Nothing of the window may be let go through a connection that is gone, nor
        // through one that refuses it: SDL's last look at that display would meet the
        // refusals with Xlib's own handler again, which ends the process. It is ending
        // anyway, and what it held goes with it.
        (void)xPicture_.release();
        if (signalsCaught_)
            releaseQuitSignals();
        return;
    }
    xPicture_.reset();
    surface_ = nullptr;
    if (texture_)
        SDL_DestroyTexture(texture_);
    if (renderer_)
        SDL_DestroyRenderer(renderer_);
    if (window_)
        SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    if (signalsCaught_)
        releaseQuitSignals();
    if (sdlStarted_)
        SDL_Quit();
}

// --- Time ---------------------------------------------------------------------------------

// A renderer's present can take a whole display refresh (vsync), so a wait too short for
// one, such as the few milliseconds between two dot tones, leaves the picture for the next
// wait rather than run late. A picture is never held back for long.
bool SdlDevice::timeToPresent(Clock::time_point deadline) const {
    if (surface_)
        return true;  // the window's own surface takes a picture at once, with no vsync
    const auto now = Clock::now();
    return deadline - now >= kPresentBudget || now - lastPresent_ >= kLongestUnshown;
}

void SdlDevice::waitUntil(std::int64_t now, std::int64_t until) {
    pacer_.wait(now, until, *this);
    lastWaitEnd_ = Clock::now();
}

void SdlDevice::refresh(Clock::time_point deadline) {
    if (Clock::now() - lastDrain_ >= kFreshEvents)
        drainEvents();
    if (!displayUsable())
        return;
    if (overlayExpired())
        mustPresent_ = true;
    if ((screenChanged() || mustPresent_ || statusChanged_) && timeToPresent(deadline))
        present();
}

// One sleep to the deadline. On X11 it is one ppoll() to the nanosecond, which window
// events do not cut short while the game runs: a key enters the buffer only at a tick
// boundary anyway, so the sleep goes on to the next boundary (or the deadline, if sooner)
// and what came meanwhile is read then, each key dated inside the tick it came in. Only a
// quit signal wakes it early. While away, and off X11, the sleep ends at the first event,
// in SDL's own event wait (rounded up to its whole milliseconds) off X11.
void SdlDevice::sleepUntil(Clock::time_point until) {
    const auto now = Clock::now();
    if (until <= now)
        return;
    if (!displayUsable()) {
        pollUntil(until, -1);
        return;
    }
    if (displayFd_ < 0) {
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, static_cast<int>(std::min<long long>(ms, 1000))))
            handleEvent(event);
        return;
    }
    if (pacer_.away()) {
        // Events that a present's round trip already read from the connection would not
        // make it readable again.
        SDL_PumpEvents();
        if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT))
            return;
        pollUntil(until, displayFd_);
        return;
    }
    const auto end = std::min(until, pacer_.nextTickAt(now));
    pollUntil(end, -1);
    heardBy_ = std::min(Clock::now(), end - std::chrono::nanoseconds(1));
}

// Sleeps in ppoll() until `until`, or until `fd` (if any) or the quit signal's pipe is
// readable.
void SdlDevice::pollUntil(Clock::time_point until, int fd) {
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero())
        return;
    pollfd fds[2];
    nfds_t count = 0;
    if (fd >= 0)
        fds[count++] = {fd, POLLIN, 0};
    const int wake = quitWakeFd();
    if (wake >= 0)
        fds[count++] = {wake, POLLIN, 0};
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    if (::ppoll(fds, count, &timeout, nullptr) > 0 && wake >= 0 && (fds[count - 1].revents & POLLIN))
        drainWake();
}

// --- Keyboard -----------------------------------------------------------------------------

void SdlDevice::pollKeys(std::int64_t nowTick, std::vector<TimedKey>& out) {
    // Right after a wait its last look at the events is only microseconds old (and a wait
    // begun right after a key poll has the poll's): a key that came since enters at the
    // same tick whether it is read now or at the next look.
    if (Clock::now() - lastDrain_ >= kFreshEvents)
        drainEvents();
    const auto now = Clock::now();
    addRepeats(now);
    pacer_.handOver(nowTick, out);
    // Right after a wait the next wait presents anyway, and soon; only drawing that goes
    // on for a while without waiting is shown from here.
    if ((screenChanged() || mustPresent_) && now - lastPresent_ > kDrawingPresentGap &&
        now - lastWaitEnd_ > kDrawingPresentGap)
        present();
}

// The window stays alive through the platform's wait on another game's save: the notice
// over the picture, and the close button heard.
void SdlDevice::outsideWait(std::string_view notice) {
    if (notice.empty()) {
        overlay_.clear();
        mustPresent_ = true;
    } else if (overlay_.size() != 1 || overlay_.front() != notice || overlayExpired()) {
        showOverlay({std::string(notice)});
    }
    refresh(Clock::now());
}

void SdlDevice::drainEvents() {
    SDL_Event event;
    while (displayUsable() && SDL_PollEvent(&event))
        handleEvent(event);
    heardBy_ = Clock::time_point::max();
    lastDrain_ = Clock::now();
}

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
    const BindTarget& bound = padTargets_[event.button];
    if (bound.action != DeviceAction::None) {
        act(bound.action);
    } else if (!bound.key.empty()) {
        type(bound.key, Clock::now());
        pressKey(code, bound.key);
    }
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

void SdlDevice::onKeyDown(const SDL_KeyboardEvent& event) {
    // Repeats keep their own clock here; the desktop's are ignored, text and all.
    addRepeats(Clock::now());
    if (event.repeat) {
        dropText_ = true;
        return;
    }
    const SDL_Keysym& key = event.keysym;
    if (isAltEnter(key)) {
        dropText_ = true;
        toggleFullscreen();
        return;
    }
    const BindTarget& bound = keyTargets_[key.scancode];
    if (bound.action != DeviceAction::None) {
        dropText_ = true;
        act(bound.action);
        return;
    }
    if (!bound.key.empty()) {
        // The key's own text, if it has any, is not the game's.
        dropText_ = true;
        type(bound.key, Clock::now());
        pressKey(key.scancode, bound.key);
        return;
    }
    if (isModifier(key.sym))
        return;
    const std::string special = specialKey(key.scancode);
    dropText_ = false;
    if (!special.empty())
        type(special, Clock::now());
    pressKey(key.scancode, special);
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

// --- Screen -------------------------------------------------------------------------------

bool SdlDevice::screenChanged() const {
    return screen_ && screen_->version != presentedVersion_;
}

// Makes sure the output matches the window's size; `whole` becomes true when everything
// must be drawn again (a new size, a new surface, a first picture, a new palette).
bool SdlDevice::prepareOutput(bool& whole) {
    int width = 0, height = 0;
    if (surface_) {
        SDL_Surface* surface = xPicture_ ? xPicture_->surface() : SDL_GetWindowSurface(window_);
        if (!surface && xPicture_) {
            // No shared memory at the new size: SDL's surface from now on.
            xPicture_.reset();
            surface = SDL_GetWindowSurface(window_);
        }
        if (!surface || !eightBitChannels(surface->format))
            return false;
        if (surface != surface_)
            shownValid_ = false;
        surface_ = surface;
        width = surface->w;
        height = surface->h;
    } else {
        if (!texture_)
            return false;
        if (SDL_GetRendererOutputSize(renderer_, &width, &height) == 0 &&
            (width != canvasWidth_ || height != canvasHeight_)) {
            std::string error;
            if (!makeTexture(error)) {
                std::fprintf(stderr, "boppler: %s\n", error.c_str());
                return false;
            }
        }
        width = canvasWidth_;
        height = canvasHeight_;
    }
    if (width != scaler_.outputWidth() || height != scaler_.outputHeight()) {
        const PictureShape shape = windowSettings_.integerScale ? PictureShape::WholeMultiples
                                   : !windowSettings_.aspect    ? PictureShape::SquarePixels
                                                                 : PictureShape::FourThree;
        scaler_.layout(width, height, shape);
        shownValid_ = false;
    }
    if (!shownValid_ || std::memcmp(shownPalette_, screen_->palette, sizeof shownPalette_) != 0) {
        const SDL_PixelFormat* format = surface_ ? surface_->format : nullptr;
        SDL_PixelFormat* own = format ? nullptr : SDL_AllocFormat(textureFormat_);
        for (int n = 0; n < 256; ++n) {
            const std::uint8_t* rgb = screen_->palette[n];
            colours_[n] = SDL_MapRGB(format ? format : own, expandChannel(rgb[0] & 63),
                                     expandChannel(rgb[1] & 63), expandChannel(rgb[2] & 63));
        }
        if (own)
            SDL_FreeFormat(own);
        shownValid_ = false;
    }
    whole = !shownValid_;
    return true;
}

// The window rectangles over every band of logical rows that differ from what is shown,
// each as wide as the columns that changed in it.
void SdlDevice::changedAreas(std::vector<SDL_Rect>& areas) {
    int bandTop = -1, bandLeft = kScreenWidth, bandRight = -1;
    auto closeBand = [&](int bottom) {
        if (bandTop < 0)
            return;
        const PixelRect area = scaler_.covering({bandLeft, bandTop, bandRight - bandLeft + 1, bottom - bandTop});
        drawArea(area);
        areas.push_back(SDL_Rect{area.x, area.y, area.width, area.height});
        bandTop = -1;
        bandLeft = kScreenWidth;
        bandRight = -1;
    };
    for (int y = 0; y < kScreenHeight; ++y) {
        const std::uint8_t* now = screen_->pixels + y * kScreenWidth;
        const std::uint8_t* was = shownPixels_ + y * kScreenWidth;
        if (std::memcmp(now, was, kScreenWidth) == 0) {
            closeBand(y);
            continue;
        }
        int left = 0, right = kScreenWidth - 1;
        while (now[left] == was[left])
            ++left;
        while (now[right] == was[right])
            --right;
        if (bandTop < 0)
            bandTop = y;
        bandLeft = std::min(bandLeft, left);
        bandRight = std::max(bandRight, right);
    }
    closeBand(kScreenHeight);
}

void SdlDevice::drawArea(const PixelRect& area) {
    if (surface_) {
        const bool locked = SDL_MUSTLOCK(surface_) && SDL_LockSurface(surface_) == 0;
        scaler_.draw(screen_->pixels, colours_, area, static_cast<std::uint8_t*>(surface_->pixels), surface_->pitch);
        if (locked)
            SDL_UnlockSurface(surface_);
    } else {
        scaler_.draw(screen_->pixels, colours_, area, reinterpret_cast<std::uint8_t*>(canvas_.data()),
                     canvasWidth_ * 4);
    }
}

void SdlDevice::send(const std::vector<SDL_Rect>& areas, bool whole) {
    if (xPicture_) {
        const SDL_Rect all{0, 0, surface_->w, surface_->h};
        if (whole)
            xPicture_->show(&all, 1);
        else
            xPicture_->show(areas.data(), static_cast<int>(areas.size()));
        return;
    }
    if (surface_) {
        if (whole)
            SDL_UpdateWindowSurface(window_);
        else if (!areas.empty())
            SDL_UpdateWindowSurfaceRects(window_, areas.data(), static_cast<int>(areas.size()));
        return;
    }
    const int pitch = canvasWidth_ * 4;
    if (whole) {
        SDL_UpdateTexture(texture_, nullptr, canvas_.data(), pitch);
    } else {
        for (const SDL_Rect& area : areas) {
            const std::uint32_t* first = canvas_.data() + static_cast<std::size_t>(area.y) * canvasWidth_ + area.x;
            SDL_UpdateTexture(texture_, &area, first, pitch);
        }
    }
    // The texture covers the window, so nothing needs clearing first.
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
}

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
        muted_ = !muted_;
        if (audio_)
            audio_->setMuted(muted_);
        showOverlay({!audio_ || !audio_->opened() ? "NO SOUND DEVICE" : muted_ ? "SOUND OFF" : "SOUND ON"});
        break;
    case DeviceAction::None:
        break;
    }
}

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

void SdlDevice::showOverlay(std::vector<std::string> lines, std::chrono::milliseconds shown) {
    overlay_ = std::move(lines);
    overlayUntil_ = Clock::now() + shown;
    mustPresent_ = true;
}

bool SdlDevice::overlayExpired() const {
    return !overlay_.empty() && Clock::now() >= overlayUntil_;
}

// The overlay's box, in the picture's logical pixels (320 x 200): the away line in the
// middle, anything else from the top-left corner.
PixelRect SdlDevice::overlayArea(std::vector<std::string>& lines) const {
    lines.clear();
    if (pacer_.away())
        lines = {"AWAY - CLICK HERE TO GO ON"};
    else if (!overlay_.empty() && !overlayExpired())
        lines = overlay_;
    if (lines.empty())
        return {};
    constexpr int kMargin = 3;
    std::size_t longest = 0;
    for (const std::string& line : lines)
        longest = std::max(longest, line.size());
    const int width = 8 * static_cast<int>(longest) + 2 * kMargin;
    const int height = kOverlayLinePitch * static_cast<int>(lines.size()) - (kOverlayLinePitch - 8) + 2 * kMargin;
    const int left = pacer_.away() ? (kScreenWidth - width) / 2 : 8 - kMargin;
    const int top = pacer_.away() ? 96 - kMargin : 8 - kMargin;
    return {left, top, width, height};
}

// The overlay lines are painted over the window's picture after the game's screen was
// drawn there, never into the game's screen; where one was, the screen is drawn again once
// it is gone. The replay viewer's line goes along the bottom, the others along the top
// (and the away line in the middle).
void SdlDevice::drawOverlay(std::vector<SDL_Rect>& areas) {
    if (overlayExpired())
        overlay_.clear();
    uncover(overlayShown_, areas);
    uncover(statusShown_, areas);
    std::vector<std::string> lines;
    const PixelRect box = overlayArea(lines);
    if (box.width > 0) {
        paintLines(lines, box, 3, areas);
        overlayShown_ = box;
    }
    // Over the maze's bottom wall, ten pixels high, clear of the creatures' cells.
    if (!status_.empty()) {
        const PixelRect line{7, kScreenHeight - 10, 8 * static_cast<int>(status_.size()) + 2, 10};
        paintLines({status_}, line, 1, areas);
        statusShown_ = line;
    }
    statusChanged_ = false;
}

// The game's screen again where an overlay line was.
void SdlDevice::uncover(PixelRect& shown, std::vector<SDL_Rect>& areas) {
    if (shown.width <= 0)
        return;
    const PixelRect under = scaler_.covering(shown);
    drawArea(under);
    areas.push_back(SDL_Rect{under.x, under.y, under.width, under.height});
    shown = {};
}

// Lines of yellow text on black in the PC font, `box` in logical pixels with `margin`
// round the text.
void SdlDevice::paintLines(const std::vector<std::string>& lines, const PixelRect& box, int margin,
                           std::vector<SDL_Rect>& areas) {
    const SDL_PixelFormat* format = surface_ ? surface_->format : nullptr;
    SDL_PixelFormat* own = format ? nullptr : SDL_AllocFormat(textureFormat_);
    const std::uint32_t black = SDL_MapRGB(format ? format : own, 0, 0, 0);
    const std::uint32_t yellow = SDL_MapRGB(format ? format : own, 255, 255, 85);
    if (own)
        SDL_FreeFormat(own);
    const bool locked = surface_ && SDL_MUSTLOCK(surface_) && SDL_LockSurface(surface_) == 0;
    std::uint8_t* out = surface_ ? static_cast<std::uint8_t*>(surface_->pixels)
                                 : reinterpret_cast<std::uint8_t*>(canvas_.data());
    const int pitch = surface_ ? surface_->pitch : canvasWidth_ * 4;
    auto fill = [&](const PixelRect& logical, std::uint32_t colour) {
        const PixelRect r = scaler_.covering(logical);
        for (int y = r.y; y < r.y + r.height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * pitch);
            std::fill(row + r.x, row + r.x + r.width, colour);
        }
    };
    fill(box, black);
    for (std::size_t n = 0; n < lines.size(); ++n)
        for (const SDL_Rect& lit : textPixels(lines[n], box.x + margin, box.y + margin + kOverlayLinePitch * static_cast<int>(n)))
            fill(PixelRect{lit.x, lit.y, 1, 1}, yellow);
    if (locked)
        SDL_UnlockSurface(surface_);
    const PixelRect shown = scaler_.covering(box);
    areas.push_back(SDL_Rect{shown.x, shown.y, shown.width, shown.height});
}

void SdlDevice::showStatus(std::string_view line) {
    if (line == status_)
        return;
    status_ = std::string(line);
    statusChanged_ = true;
}

// The display went away or refused the window: the game is asked to end as "Q" does, best
// score saved, and once the connection is lost nothing calls X again. Called before each
// step that would; false from then on.
bool SdlDevice::displayUsable() {
    if (!troubleTold_) {
        const std::string trouble = x11Trouble();
        if (!trouble.empty()) {
            troubleTold_ = true;
            std::fprintf(stderr, "boppler: %s; the game ends as Q does\n", trouble.c_str());
            pacer_.requestQuit();
        }
    }
    displayLost_ = displayLost_ || x11ConnectionLost();
    return !displayLost_;
}

// Shows what changed since the last present, and nothing when nothing did (unless the
// window lost its picture).
void SdlDevice::present() {
    if (!screen_ || !window_ || !displayUsable())
        return;
    bool whole = false;
    if (!prepareOutput(whole))
        return;
    presentedVersion_ = screen_->version;
    std::vector<SDL_Rect> areas;
    if (whole) {
        std::uint8_t* out = surface_ ? static_cast<std::uint8_t*>(surface_->pixels)
                                     : reinterpret_cast<std::uint8_t*>(canvas_.data());
        const int pitch = surface_ ? surface_->pitch : canvasWidth_ * 4;
        const bool locked = surface_ && SDL_MUSTLOCK(surface_) && SDL_LockSurface(surface_) == 0;
        scaler_.fillBorder(colours_[0], out, pitch);
        scaler_.draw(screen_->pixels, colours_, scaler_.picture(), out, pitch);
        if (locked)
            SDL_UnlockSurface(surface_);
    } else {
        changedAreas(areas);
        if (areas.empty() && !mustPresent_ && !statusChanged_)
            return;
    }
    drawOverlay(areas);
    if (!displayUsable())
        return;
    std::memcpy(shownPixels_, screen_->pixels, sizeof shownPixels_);
    std::memcpy(shownPalette_, screen_->palette, sizeof shownPalette_);
    shownValid_ = true;
    // A window that lost its picture gets all of it again; the drawing is still there.
    send(areas, whole || mustPresent_);
    mustPresent_ = false;
    lastPresent_ = Clock::now();
}

void SdlDevice::toggleFullscreen() {
    fullscreen_ = !fullscreen_;
    SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
    mustPresent_ = true;
}

// --- Sound --------------------------------------------------------------------------------

void SdlDevice::startSound(std::int64_t start, int hertz, std::int64_t duration) {
    if (audio_)
        audio_->start(start, hertz, duration);
}

void SdlDevice::stopSound() {
    if (audio_)
        audio_->stop();
}

}  // namespace

std::unique_ptr<Device> makeSdlDevice(const DeviceSettings& settings, const std::vector<std::string>& screenshotFolders,
                                      std::string& error) {
    auto device = std::make_unique<SdlDevice>(settings, screenshotFolders);
    if (!device->open(error))
        return nullptr;
    return device;
}

}  // namespace boppler
