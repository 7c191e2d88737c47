// SPDX-License-Identifier: GPL-2.0-or-later
// Whether the window's picture can be drawn on a GPU: the machine's devices, and the
// OpenGL driver a renderer got. The X server's part of the question is x11_connection.cpp's.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "devices/sdl/display.h"

namespace boppler {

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

}  // namespace boppler
