// The file descriptor of a window's X display connection, for the device to sleep on.
#include <SDL.h>
#include <SDL_syswm.h>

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

}  // namespace boppler
