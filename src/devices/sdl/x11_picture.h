// SPDX-License-Identifier: GPL-2.0-or-later
// The window's picture shown through the X server's shared memory, without waiting for the
// server after each picture. SDL's own window surface does the same drawing but then waits
// for a reply from the server every time, which costs the game a wake-up a tick; here the
// server says when it is done with a picture by an event, read with the other events.
#pragma once

#include <memory>

#include <SDL.h>

namespace boppler {

// Whether an X display name (DISPLAY's form) is a server on this machine: ":0", "unix:0"
// or a socket's path. Kept with x11_connection.cpp's questions about the display.
bool localDisplayName(const char* name);

class X11Picture {
public:
    // Null when the window is not on a local X server with shared memory, or its visual
    // is not 8 bits to a channel in 32-bit pixels; the window's SDL surface then serves.
    static std::unique_ptr<X11Picture> open(SDL_Window* window);
    ~X11Picture();
    X11Picture(const X11Picture&) = delete;
    X11Picture& operator=(const X11Picture&) = delete;

    // A surface of the window's size to draw into, made again when the size changed; its
    // pixels are free to change once this returns (the server has read the last picture).
    // Null when no shared memory can be had.
    SDL_Surface* surface();
    // Sends these rectangles of the surface to the window and returns at once.
    void show(const SDL_Rect* rects, int count);

    struct State;  // what X11 has of it, kept out of this header

private:
    explicit X11Picture(std::unique_ptr<State> state);
    void release();
    std::unique_ptr<State> s_;
};

}  // namespace boppler
