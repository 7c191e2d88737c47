// SPDX-License-Identifier: GPL-2.0-or-later
// The window's picture. It is scaled here (devices/kit/scaling.h: 4:3 unless square pixels
// or whole multiples were asked for, letterboxed in colour 0) and only the bands that
// changed (devices/kit/changed_rows.h) are drawn and sent: into the window's own surface,
// into an X image shared with the server (x11_picture.h), or through a renderer's
// window-sized texture when there is a GPU to show it.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "devices/kit/changed_rows.h"
#include "devices/sdl/display.h"
#include "devices/sdl/window_device.h"

namespace boppler {

namespace {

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

// Four 8-bit channels in a 32-bit pixel, in any order: what the scaler writes.
bool eightBitChannels(const SDL_PixelFormat* format) {
    return format && format->BytesPerPixel == 4 && format->Rloss == 0 && format->Gloss == 0 &&
           format->Bloss == 0;
}

// The renderer's first texture format that the scaler can write, so that showing the
// texture is a plain copy; ARGB8888 when it names none.
std::uint32_t textureFormatOf(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0)
        return SDL_PIXELFORMAT_ARGB8888;
    for (Uint32 n = 0; n < info.num_texture_formats; ++n) {
        SDL_PixelFormat* format = SDL_AllocFormat(info.texture_formats[n]);
        const bool usable = eightBitChannels(format) && !SDL_ISPIXELFORMAT_FOURCC(info.texture_formats[n]);
        SDL_FreeFormat(format);
        if (usable)
            return info.texture_formats[n];
    }
    return SDL_PIXELFORMAT_ARGB8888;
}

SDL_Rect sdlRect(const PixelRect& r) {
    return SDL_Rect{r.x, r.y, r.width, r.height};
}

}  // namespace

// --- The output ---------------------------------------------------------------------------

// Called by openWindow once the window is there. The picture is scaled here in any case;
// what remains is getting it to the screen. With a GPU, a renderer shows a window-sized
// texture; without one, the window's own surface takes only the rectangles that changed,
// which costs least of all.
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
    textureFormat_ = textureFormatOf(renderer_);
    return makeTexture(error);
}

// The window-sized texture and its canvas, made again by open, at a new output size and
// when the renderer lost its device; nothing to make where the picture goes to a surface.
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

// Called by the fullscreen key and Alt+Enter.
void SdlDevice::toggleFullscreen() {
    fullscreen_ = !fullscreen_;
    SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
    mustPresent_ = true;
}

// --- Presenting ---------------------------------------------------------------------------

bool SdlDevice::screenChanged() const {
    return screen_ && screen_->version != presentedVersion_;
}

// Called by refresh and pollKeys when a picture is due: shows what changed since the last
// present, and nothing when nothing did (unless the window lost its picture).
void SdlDevice::present() {
    if (!screen_ || !window_ || !displayUsable())
        return;
    bool whole = false;
    if (!prepareOutput(whole))
        return;
    presentedVersion_ = screen_->version;
    std::vector<SDL_Rect> areas;
    if (whole) {
        drawWhole();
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

// Makes sure the output matches the window's size; `whole` becomes true when everything
// must be drawn again (a new size, a new surface, a first picture, a new palette).
bool SdlDevice::prepareOutput(bool& whole) {
    int width = 0, height = 0;
    if (surface_ ? !takeSurface(width, height) : !fitTexture(width, height))
        return false;
    fitPicture(width, height);
    mapColours();
    whole = !shownValid_;
    return true;
}

// The surface to draw in now, which a resize may have made anew.
bool SdlDevice::takeSurface(int& width, int& height) {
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
    return true;
}

// The texture made again when the renderer's output has another size than it.
bool SdlDevice::fitTexture(int& width, int& height) {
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
    return true;
}

// The picture laid out again in an output of a new size.
void SdlDevice::fitPicture(int width, int height) {
    if (width == scaler_.outputWidth() && height == scaler_.outputHeight())
        return;
    const PictureShape shape = windowSettings_.integerScale ? PictureShape::WholeMultiples
                               : !windowSettings_.aspect    ? PictureShape::SquarePixels
                                                             : PictureShape::FourThree;
    scaler_.layout(width, height, shape);
    shownValid_ = false;
}

// The palette in the output's pixel format, mapped again when it or the output changed.
void SdlDevice::mapColours() {
    if (shownValid_ && std::memcmp(shownPalette_, screen_->palette, sizeof shownPalette_) == 0)
        return;
    SDL_PixelFormat* own = nullptr;
    const SDL_PixelFormat* format = outputFormat(own);
    for (int n = 0; n < 256; ++n) {
        const std::uint8_t* rgb = screen_->palette[n];
        colours_[n] = SDL_MapRGB(format, expandChannel(rgb[0] & 63), expandChannel(rgb[1] & 63),
                                 expandChannel(rgb[2] & 63));
    }
    if (own)
        SDL_FreeFormat(own);
    shownValid_ = false;
}

const SDL_PixelFormat* SdlDevice::outputFormat(SDL_PixelFormat*& own) const {
    own = surface_ ? nullptr : SDL_AllocFormat(textureFormat_);
    return surface_ ? surface_->format : own;
}

DrawTarget SdlDevice::beginDrawing() {
    if (!surface_)
        return {reinterpret_cast<std::uint8_t*>(canvas_.data()), canvasWidth_ * 4, false};
    const bool locked = SDL_MUSTLOCK(surface_) && SDL_LockSurface(surface_) == 0;
    return {static_cast<std::uint8_t*>(surface_->pixels), surface_->pitch, locked};
}

void SdlDevice::endDrawing(const DrawTarget& target) {
    if (target.locked)
        SDL_UnlockSurface(surface_);
}

// The border in colour 0 and the whole picture inside it.
void SdlDevice::drawWhole() {
    const DrawTarget output = beginDrawing();
    scaler_.fillBorder(colours_[0], output.pixels, output.pitch);
    scaler_.draw(screen_->pixels, colours_, scaler_.picture(), output.pixels, output.pitch);
    endDrawing(output);
}

// The window rectangles over every band of logical rows that differ from what is shown,
// each as wide as the columns that changed in it, drawn.
void SdlDevice::changedAreas(std::vector<SDL_Rect>& areas) {
    for (const ChangedBand& band : changedBands(screen_->pixels, shownPixels_, kScreenWidth, kScreenHeight)) {
        const PixelRect area =
            scaler_.covering({band.left, band.top, band.right - band.left + 1, band.bottom - band.top});
        drawArea(area);
        areas.push_back(sdlRect(area));
    }
}

void SdlDevice::drawArea(const PixelRect& area) {
    const DrawTarget output = beginDrawing();
    scaler_.draw(screen_->pixels, colours_, area, output.pixels, output.pitch);
    endDrawing(output);
}

// What was drawn, sent to the window: all of it, or the areas that changed.
void SdlDevice::send(const std::vector<SDL_Rect>& areas, bool whole) {
    if (xPicture_) {
        const SDL_Rect all{0, 0, surface_->w, surface_->h};
        if (whole)
            xPicture_->show(&all, 1);
        else
            xPicture_->show(areas.data(), static_cast<int>(areas.size()));
    } else if (surface_) {
        if (whole)
            SDL_UpdateWindowSurface(window_);
        else if (!areas.empty())
            SDL_UpdateWindowSurfaceRects(window_, areas.data(), static_cast<int>(areas.size()));
    } else {
        sendTexture(areas, whole);
    }
}

void SdlDevice::sendTexture(const std::vector<SDL_Rect>& areas, bool whole) {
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

}  // namespace boppler
