// SPDX-License-Identifier: GPL-2.0-or-later
// The desktop device: the window opened and closed, and the seam's calls answered. The
// pacer (devices/kit/pacer.h) runs its waits; the window sleeps on its X connection, or in
// SDL's event wait elsewhere, and reads key and window events (sdl_input.cpp) as it wakes.
// The picture is drawn and sent by sdl_picture.cpp, the lines over it by sdl_overlay.cpp.
#include "devices/sdl/sdl_device.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <poll.h>

#include "devices/kit/icon.h"
#include "devices/kit/notice_lines.h"
#include "devices/sdl/display.h"
#include "devices/sdl/window_device.h"
#include "platform/platform.h"

namespace boppler {

namespace {

using Clock = SdlDevice::Clock;

// Drawing that never waits is still shown, about once a display refresh.
constexpr auto kDrawingPresentGap = std::chrono::milliseconds(16);
// Events read this recently need not be read again by a key poll.
constexpr auto kFreshEvents = std::chrono::milliseconds(1);
// A present may block for a display refresh; shorter waits leave it to a later one, but
// not for longer than kLongestUnshown.
constexpr auto kPresentBudget = std::chrono::milliseconds(20);
constexpr auto kLongestUnshown = std::chrono::milliseconds(100);
// The notices' lines: at most 38 characters across the 320-pixel picture and as many
// lines as fit under the top margin.
constexpr std::size_t kOverlayColumns = 38;
constexpr std::size_t kOverlayLines = 18;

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

// --- Opening and closing ------------------------------------------------------------------

SdlDevice::SdlDevice(const DeviceSettings& settings, const std::vector<std::string>& screenshotFolders)
    : windowSettings_(settings.window), sound_(settings.sound), play_(settings.play),
      screenshotFolders_(screenshotFolders), fullscreen_(settings.window.fullscreen), stackMark_(stackMark()),
      lastPresent_(Clock::now()), keyTargets_(keyTargets(settings.bindings.keys)),
      padTargets_(padTargets(settings.bindings.buttons)),
      stickDeadZone_(std::clamp(settings.bindings.stickDeadZone, 0, 90) * 32767 / 100),
      volume_(std::clamp(settings.sound.volume, 0, 100)), notices_(settings.notices) {}

// Called by makeSdlDevice, once: false, with the reason in `error`, when there is no
// window to be had.
bool SdlDevice::open(std::string& error) {
    if (!startVideo(error) || !openWindow(error) || !makeTexture(error))
        return false;
    openPads();
    openSpeaker();
    startPlaying();
    return true;
}

// Called by open first: SDL's video started on a display someone can see.
bool SdlDevice::startVideo(std::string& error) {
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
    return true;
}

// Called by open once video has started: the window, its icon, and how its picture is
// shown (chooseOutput, sdl_picture.cpp).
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

// Called by open once the window shows: a missing sound device is one warning line, and
// the game plays silently.
void SdlDevice::openSpeaker() {
    std::string warning;
    audio_ = SpeakerAudio::open(sound_.mute, warning, sound_.volume);
    if (!warning.empty())
        std::fprintf(stderr, "%s\n", warning.c_str());
}

// Called by open last: the quit signals and the display watched, text input on, and the
// virtual clock started, with the speaker's clock on the same origin from now on.
void SdlDevice::startPlaying() {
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
}

// Called by the program as it ends, and by the destructor; once is enough.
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
    letGoOfWindow();
    if (signalsCaught_)
        releaseQuitSignals();
    if (sdlStarted_)
        SDL_Quit();
}

// Called by shutdown while the display still answers: the picture's output, then the window.
void SdlDevice::letGoOfWindow() {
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

// Called by the platform at each wait of the game; the pacer calls refresh and sleepUntil
// back until the virtual clock reaches `until`.
void SdlDevice::waitUntil(std::int64_t now, std::int64_t until) {
    pacer_.wait(now, until, *this);
    lastWaitEnd_ = Clock::now();
}

// Called by the pacer before each sleep of a wait: the events read, the picture shown if
// it is due.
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

// One sleep to the deadline, called by the pacer. On X11 it is one ppoll() to the
// nanosecond, which window events do not cut short while the game runs: a key enters the
// buffer only at a tick boundary anyway, so the sleep goes on to the next boundary (or the
// deadline, if sooner) and what came meanwhile is read then, each key dated inside the tick
// it came in. Only a quit signal wakes it early. While away, and off X11, the sleep ends at
// the first event, in SDL's own event wait (rounded up to its whole milliseconds) off X11.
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

// --- The game's other calls ---------------------------------------------------------------

// Called by the platform whenever the game looks at the keyboard.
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

// Called by the platform again and again while it waits on another game's save: the
// window stays alive, the notice over the picture, and the close button heard.
void SdlDevice::outsideWait(std::string_view notice) {
    if (notice.empty()) {
        overlay_.clear();
        mustPresent_ = true;
    } else if (overlay_.size() != 1 || overlay_.front() != notice || overlayExpired()) {
        showOverlay({std::string(notice)});
    }
    refresh(Clock::now());
}

// Called by the platform as the game starts and stops its tones.
void SdlDevice::startSound(std::int64_t start, int hertz, std::int64_t duration) {
    if (audio_)
        audio_->start(start, hertz, duration);
}

void SdlDevice::stopSound() {
    if (audio_)
        audio_->stop();
}

std::unique_ptr<Device> makeSdlDevice(const DeviceSettings& settings, const std::vector<std::string>& screenshotFolders,
                                      std::string& error) {
    auto device = std::make_unique<SdlDevice>(settings, screenshotFolders);
    if (!device->open(error))
        return nullptr;
    return device;
}

}  // namespace boppler
