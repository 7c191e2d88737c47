// SPDX-License-Identifier: GPL-2.0-or-later
// The window's picture in an X shared-memory image: drawn into by the device, sent with
// XShmPutImage, and known to be read by the server once a later event has come in.
#include "devices/sdl/x11_picture.h"

#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11) && defined(BOPPLER_HAVE_XSHM)
#define BOPPLER_XSHM 1
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#endif

namespace boppler {

#if defined(BOPPLER_XSHM)

struct X11Picture::State {
    SDL_Window* sdlWindow = nullptr;
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    Visual* visual = nullptr;
    int depth = 0;
    Uint32 format = SDL_PIXELFORMAT_UNKNOWN;
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
    SDL_Surface* surface = nullptr;
    bool failed = false;  // no shared memory to be had at this size
    // The last XShmPutImage's request number, while the server may still be reading it.
    unsigned long lastPut = 0;
    bool reading = false;
};

namespace {

// XShmAttach fails on the server's side, later, as an X error; Xlib's own handler would
// end the program.
bool attachFailed = false;
int noteAttachError(Display*, XErrorEvent*) {
    attachFailed = true;
    return 0;
}

Uint32 pixelFormat(const Visual* visual) {
    if (visual->red_mask == 0xff0000 && visual->green_mask == 0xff00 && visual->blue_mask == 0xff)
        return SDL_PIXELFORMAT_RGB888;
    if (visual->red_mask == 0xff && visual->green_mask == 0xff00 && visual->blue_mask == 0xff0000)
        return SDL_PIXELFORMAT_BGR888;
    return SDL_PIXELFORMAT_UNKNOWN;
}

// Waits for the server only if it may not have read the last picture yet: normally the
// completion event of that picture has come in with the other events since.
void awaitReading(X11Picture::State& s) {
    if (!s.reading)
        return;
    if (static_cast<long>(LastKnownRequestProcessed(s.display) - s.lastPut) < 0)
        XSync(s.display, False);
    s.reading = false;
}

bool makeImage(X11Picture::State& s, int width, int height) {
    s.image = XShmCreateImage(s.display, s.visual, static_cast<unsigned>(s.depth), ZPixmap, nullptr, &s.shm,
                              static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!s.image)
        return false;
    const int nativeOrder = SDL_BYTEORDER == SDL_LIL_ENDIAN ? LSBFirst : MSBFirst;
    if (s.image->bits_per_pixel != 32 || s.image->byte_order != nativeOrder)
        return false;
    const std::size_t bytes = static_cast<std::size_t>(s.image->bytes_per_line) * static_cast<std::size_t>(height);
    s.shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (s.shm.shmid < 0)
        return false;
    void* memory = shmat(s.shm.shmid, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        shmctl(s.shm.shmid, IPC_RMID, nullptr);
        s.shm.shmid = -1;
        return false;
    }
    s.shm.shmaddr = s.image->data = static_cast<char*>(memory);
    s.shm.readOnly = False;
    XSync(s.display, False);
    attachFailed = false;
    auto* previous = XSetErrorHandler(noteAttachError);
    const bool attached = XShmAttach(s.display, &s.shm) && (XSync(s.display, False), !attachFailed);
    XSetErrorHandler(previous);
    // Gone once both sides have let go of it, however the program ends.
    shmctl(s.shm.shmid, IPC_RMID, nullptr);
    if (!attached) {
        shmdt(s.shm.shmaddr);
        s.shm.shmaddr = s.image->data = nullptr;
        s.shm.shmid = -1;
        return false;
    }
    s.surface = SDL_CreateRGBSurfaceWithFormatFrom(s.image->data, width, height, 32, s.image->bytes_per_line, s.format);
    return s.surface != nullptr;
}

void dropImage(X11Picture::State& s) {
    awaitReading(s);
    if (s.surface)
        SDL_FreeSurface(s.surface);
    s.surface = nullptr;
    if (s.image) {
        if (s.shm.shmaddr) {
            XShmDetach(s.display, &s.shm);
            XSync(s.display, False);
            shmdt(s.shm.shmaddr);
        }
        s.image->data = nullptr;  // not Xlib's to free
        XDestroyImage(s.image);
    }
    s.image = nullptr;
    s.shm = XShmSegmentInfo{};
}

}  // namespace

std::unique_ptr<X11Picture> X11Picture::open(SDL_Window* window) {
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (!SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11)
        return nullptr;
    auto s = std::make_unique<State>();
    s->sdlWindow = window;
    s->display = wm.info.x11.display;
    s->window = wm.info.x11.window;
    // Shared memory is shared only with a server on this machine. A remote server could
    // even attach a segment of its own machine's that has the same number.
    if (!localDisplayName(XDisplayString(s->display)) || !XShmQueryExtension(s->display))
        return nullptr;
    XWindowAttributes attributes;
    // SDL picks a DirectColor visual where there is one (for gamma ramps); its pixels are
    // written the same way.
    if (!XGetWindowAttributes(s->display, s->window, &attributes) ||
        (attributes.visual->c_class != TrueColor && attributes.visual->c_class != DirectColor))
        return nullptr;
    s->visual = attributes.visual;
    s->depth = attributes.depth;
    s->format = pixelFormat(s->visual);
    if (s->format == SDL_PIXELFORMAT_UNKNOWN)
        return nullptr;
    s->gc = XCreateGC(s->display, s->window, 0, nullptr);
    if (!s->gc)
        return nullptr;
    return std::unique_ptr<X11Picture>(new X11Picture(std::move(s)));
}

X11Picture::X11Picture(std::unique_ptr<State> state) : s_(std::move(state)) {}

X11Picture::~X11Picture() { release(); }

void X11Picture::release() {
    dropImage(*s_);
    if (s_->gc)
        XFreeGC(s_->display, s_->gc);
    s_->gc = nullptr;
}

SDL_Surface* X11Picture::surface() {
    int width = 0, height = 0;
    SDL_GetWindowSize(s_->sdlWindow, &width, &height);
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (s_->surface && s_->surface->w == width && s_->surface->h == height) {
        awaitReading(*s_);
        return s_->surface;
    }
    dropImage(*s_);
    if (s_->failed || !makeImage(*s_, width, height)) {
        dropImage(*s_);
        s_->failed = true;
        return nullptr;
    }
    return s_->surface;
}

void X11Picture::show(const SDL_Rect* rects, int count) {
    if (!s_->surface)
        return;
    for (int n = 0; n < count; ++n) {
        const int x = std::max(rects[n].x, 0), y = std::max(rects[n].y, 0);
        const int right = std::min(rects[n].x + rects[n].w, s_->surface->w);
        const int bottom = std::min(rects[n].y + rects[n].h, s_->surface->h);
        if (right <= x || bottom <= y)
            continue;
        XShmPutImage(s_->display, s_->window, s_->gc, s_->image, x, y, x, y, static_cast<unsigned>(right - x),
                     static_cast<unsigned>(bottom - y), True);
        s_->lastPut = NextRequest(s_->display) - 1;
        s_->reading = true;
    }
    XFlush(s_->display);
}

#else  // no X11 in this SDL, or no shared-memory extension to build with

struct X11Picture::State {};
std::unique_ptr<X11Picture> X11Picture::open(SDL_Window*) { return nullptr; }
X11Picture::X11Picture(std::unique_ptr<State> state) : s_(std::move(state)) {}
X11Picture::~X11Picture() = default;
void X11Picture::release() {}
SDL_Surface* X11Picture::surface() { return nullptr; }
void X11Picture::show(const SDL_Rect*, int) {}

#endif

}  // namespace boppler
