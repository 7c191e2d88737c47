// SPDX-License-Identifier: GPL-2.0-or-later
// What the device asks of a window's X display (display.h): its connection, to sleep on,
// whether its OpenGL can draw on the GPU, and what went wrong with it.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include <SDL.h>
#include <SDL_syswm.h>

#include "devices/sdl/display.h"
#include "devices/sdl/x11_picture.h"

namespace boppler {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// Xlib's own handlers end the process when the server goes away or refuses a request; here
// they only note it, for the device to end the game as "Q" does. Xlib calls them on the
// game's thread, in the middle of an X call.
std::atomic<bool> gConnectionLost{false};
std::atomic<bool> gRefused{false};
char gDisplayName[128] = "";
char gRefusal[160] = "";  // written once, before gRefused is set

#if defined(BOPPLER_HAVE_X11_EXIT_HANDLER)
int noteConnectionLost(Display*) {
    gConnectionLost.store(true);
    return 0;
}

// Called by Xlib after the handler above, in place of exit(): the connection is then
// dead, and every X call after it returns at once without doing anything. (An Xlib older
// than 1.7 has no such call, and its own handler still ends the process.)
void goOnWithoutTheConnection(Display*, void*) {}
#endif

int noteRefusal(Display* display, XErrorEvent* error) {
    if (!gRefused.load()) {
        XGetErrorText(display, error->error_code, gRefusal, sizeof gRefusal);
        gRefused.store(true);
    }
    return 0;
}

}  // namespace
#endif

void watchX11Display(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (!SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11)
        return;
    gConnectionLost.store(false);
    gRefused.store(false);
    std::snprintf(gDisplayName, sizeof gDisplayName, "%s", XDisplayString(wm.info.x11.display));
#if defined(BOPPLER_HAVE_X11_EXIT_HANDLER)
    XSetIOErrorHandler(noteConnectionLost);
    XSetIOErrorExitHandler(wm.info.x11.display, goOnWithoutTheConnection, nullptr);
#endif
    XSetErrorHandler(noteRefusal);
#else
    (void)window;
#endif
}

bool x11ConnectionLost() {
#if defined(SDL_VIDEO_DRIVER_X11)
    return gConnectionLost.load();
#else
    return false;
#endif
}

std::string x11Trouble() {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (gConnectionLost.load())
        return std::string("lost the connection to the X display ") + gDisplayName;
    if (gRefused.load())
        return std::string("the X display ") + gDisplayName + " refused the window's requests (" + gRefusal + ")";
#endif
    return "";
}

// -1 when the window is not on X11.
int x11ConnectionFd(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (SDL_GetWindowWMInfo(window, &wm) && wm.subsystem == SDL_SYSWM_X11)
        return ConnectionNumber(wm.info.x11.display);
#else
    (void)window;
#endif
    return -1;
}

bool localDisplayName(const char* name) {
    return name && (name[0] == ':' || std::strncmp(name, "unix:", 5) == 0 || name[0] == '/');
}

// Whether the window's X server lets OpenGL draw on this machine's GPU: Mesa's drivers need
// DRI3 or DRI2 for that, NVIDIA's its own extension, and a server on another machine
// draws with that machine's OpenGL, over the network, slower than sending it the picture.
// Without them (Xvnc, Xvfb, most remote desktops) OpenGL rasterizes in software, whatever
// GPU the machine has. True when the window is not on X11: the question is X11's.
bool x11ServerDrawsOnGpu(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (!SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11)
        return true;
    if (!localDisplayName(XDisplayString(wm.info.x11.display)))
        return false;
    for (const char* name : {"DRI3", "DRI2", "NV-GLX"}) {
        int opcode = 0, event = 0, error = 0;
        if (XQueryExtension(wm.info.x11.display, name, &opcode, &event, &error))
            return true;
    }
    return false;
#else
    (void)window;
    return true;
#endif
}

}  // namespace boppler
