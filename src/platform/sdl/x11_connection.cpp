// SPDX-License-Identifier: GPL-2.0-or-later
// What the device asks of a window's X display: its connection, to sleep on, and whether
// its OpenGL can draw on the GPU.
#include <cstring>
#include <initializer_list>

#include <SDL.h>
#include <SDL_syswm.h>

#include "platform/sdl/x11_picture.h"

namespace boppler {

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
