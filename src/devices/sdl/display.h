// SPDX-License-Identifier: GPL-2.0-or-later
// What the window device asks of the display it opens on, apart from SDL's answers:
// x11_connection.cpp has the X server's questions (kept apart, since X11's headers define
// names such as None), gpu_probe.cpp whether the machine can draw on a GPU at all.
#pragma once

#include <string>

#include <SDL.h>

namespace boppler {

// The X display's connection, for the device to sleep on; -1 when the window is not on X11.
int x11ConnectionFd(SDL_Window* window);
// Whether the window's X server lets OpenGL draw on this machine's GPU; true off X11.
// Asked by the device as it chooses how to show the picture.
bool x11ServerDrawsOnGpu(SDL_Window* window);
// Called once the window is open: the display going away, or refusing the window, is
// noted for the device rather than ending the process as Xlib would.
void watchX11Display(SDL_Window* window);
// Whether the connection to the display is lost; from then on nothing may call X.
bool x11ConnectionLost();
// What went wrong with the display, in the device's words; empty while nothing has.
std::string x11Trouble();

// Whether this machine has a GPU that OpenGL could draw on (a render node of a real
// driver), unless LIBGL_ALWAYS_SOFTWARE says not to use it. Asked as the output is chosen.
bool graphicsDevicePresent();
// Whether `renderer` is OpenGL drawn by a software rasterizer (llvmpipe and the like).
// Asked of the renderer the device made, before it keeps it.
bool drawsOnCpuThroughGl(SDL_Renderer* renderer);

}  // namespace boppler
