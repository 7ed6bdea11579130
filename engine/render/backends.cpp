/*
 * Draws a DrawList through an SDL renderer, into a window or into a surface in memory. Present
 * uploads each command's texture when it is needed, copies the vertices into SDL's layout, issues
 * the triangles command by command and ends with Finish. The first back end to upload a texture
 * keeps its copy in a slot tied to that texture; a second back end makes copies that last one
 * frame. A renderer must be attached before drawing, and it has to be destroyed before the window
 * or surface it draws to.
 */
#include "engine/render/backends.h"

#include <SDL2/SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/log.h"

namespace engine {

// Ties a texture to its SDL copy and is reachable from both ends: the texture's backendHandle and
// the owner's _slots. Whichever side goes first must clear the other's pointer, which ReleaseAll
// and the releaseBackend callback each do.
struct SdlBackend::Slot {
    SdlBackend* owner = nullptr;
    Texture* texture = nullptr;
    SDL_Texture* sdl = nullptr;
};

namespace {
// Clamping comes first because a value past the range would wrap in the byte: 1.2 gives 255, and
// 0.5 gives 127.5, rounded to 128.
uint8_t ToByte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); }
SDL_Color ToSdl(Color c) { return {ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a)}; }
}  // namespace

SdlBackend::~SdlBackend() { DestroyRenderer(); }

// Takes ownership: DestroyRenderer destroys what is passed here. An earlier renderer is not
// released, so call DestroyRenderer first, as ResizeOutput does.
void SdlBackend::Attach(SDL_Renderer* renderer) {
    _renderer = renderer;
    // A new renderer knows no logical size yet.
    _logicalW = _logicalH = 0;
    SDL_SetRenderDrawBlendMode(_renderer, SDL_BLENDMODE_BLEND);
}

void SdlBackend::DestroyRenderer() {
    if (!_renderer) return;
    // Must come before the renderer goes, since SDL frees a renderer's textures with it and the
    // slots would then hold dead pointers.
    ReleaseAll();
    SDL_DestroyRenderer(_renderer);
    _renderer = nullptr;
}

void SdlBackend::ReleaseAll() {
    // Slots are freed directly rather than through releaseBackend, which erases from _slots and
    // would upset this loop. Clearing the texture's fields lets it outlive the renderer and be
    // uploaded again later.
    for (Slot* slot : _slots) {
        SDL_DestroyTexture(slot->sdl);
        slot->texture->backendHandle = nullptr;
        slot->texture->backendVersion = 0;
        slot->texture->releaseBackend = nullptr;
        delete slot;
    }
    _slots.clear();
    for (SDL_Texture* t : _transient) SDL_DestroyTexture(t);
    _transient.clear();
    _transientByTexture.clear();
}

SDL_Texture* SdlBackend::Create(const Texture* texture) {
    SDL_Texture* t = SDL_CreateTextureFromSurface(_renderer, texture->surface());
    if (!t) {
        Log::Error("RENDER: cannot upload %s: %s", texture->debugName().c_str(), SDL_GetError());
        return nullptr;
    }
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
    return t;
}

void SdlBackend::Prepare(const DrawList& list) {
    for (const DrawCommand& c : list.commands()) Upload(c.texture);
}

// Returns the SDL copy to draw with, or null when there is no surface or the upload fails. The
// copy stays the back end's. A texture uploaded at version 3 and now at 4 is uploaded afresh; one
// whose slot belongs to another back end gets a transient copy, and that slot is left alone.
SDL_Texture* SdlBackend::Upload(const Texture* constTexture) {
    if (!constTexture || !constTexture->surface()) return nullptr;
    // The cache fields are the back end's to write, even on a const texture.
    Texture* texture = const_cast<Texture*>(constTexture);
    if (texture->backendHandle) {
        Slot* slot = static_cast<Slot*>(texture->backendHandle);
        if (slot->owner == this) {
            if (texture->backendVersion != texture->version()) {
                if (SDL_Texture* fresh = Create(texture)) {
                    SDL_DestroyTexture(slot->sdl);
                    slot->sdl = fresh;
                }
                // Marked current even when the upload failed: the old picture stays in use, and no
                // new attempt is made until the version changes again.
                texture->backendVersion = texture->version();
            }
            return slot->sdl;
        }
        if (auto it = _transientByTexture.find(texture); it != _transientByTexture.end()) return it->second;
        SDL_Texture* t = Create(texture);
        if (t) {
            _transient.push_back(t);
            _transientByTexture[texture] = t;
        }
        return t;
    }
    SDL_Texture* t = Create(texture);
    if (!t) return nullptr;
    auto* slot = new Slot{this, texture, t};
    _slots.push_back(slot);
    texture->backendHandle = slot;
    texture->backendVersion = texture->version();
    // Lets the texture drop its copy using the handle alone, as the slot knows its owner. Erasing
    // it from _slots keeps ReleaseAll from freeing it a second time.
    texture->releaseBackend = [](void* handle) {
        auto* s = static_cast<Slot*>(handle);
        SDL_DestroyTexture(s->sdl);
        std::erase(s->owner->_slots, s);
        delete s;
    };
    return t;
}

void SdlBackend::Present(const DrawList& list, Color clear) {
    if (!_renderer) return;
    const int lw = Screen::width(), lh = Screen::height();
    if (lw != _logicalW || lh != _logicalH) {
        SDL_RenderSetLogicalSize(_renderer, lw, lh);
        _logicalW = lw;
        _logicalH = lh;
    }
    int ow = 0, oh = 0;
    // The smaller ratio counts: an output of 1920x1080 over a logical 1280x720 gives 1.5.
    if (SDL_GetRendererOutputSize(_renderer, &ow, &oh) == 0 && ow > 0 && oh > 0 && drivesOutputScale())
        Screen::SetOutputScale(std::min(static_cast<float>(ow) / lw, static_cast<float>(oh) / lh));

    // The logical screen has the output's shape (Screen::FitToOutput); clearing the
    // whole target also covers the rounding pixel a fractional scale leaves at an edge.
    SDL_RenderSetClipRect(_renderer, nullptr);
    SDL_SetRenderDrawBlendMode(_renderer, SDL_BLENDMODE_NONE);
    const SDL_Color c = ToSdl(clear);
    SDL_SetRenderDrawColor(_renderer, c.r, c.g, c.b, c.a);
    SDL_RenderClear(_renderer);
    SDL_SetRenderDrawBlendMode(_renderer, SDL_BLENDMODE_BLEND);

    const auto& verts = list.vertices();
    // Indices count from the start of the whole list, so every draw passes the full vertex array
    // and only its own range of indices.
    _vertices.resize(verts.size());
    for (size_t i = 0; i < verts.size(); ++i) {
        _vertices[i].position = {verts[i].position.x, verts[i].position.y};
        _vertices[i].tex_coord = {verts[i].uv.x, verts[i].uv.y};
        _vertices[i].color = ToSdl(verts[i].color);
    }
    const auto& indices = list.indices();
    bool clipOn = false;
    for (const DrawCommand& cmd : list.commands()) {
        if (cmd.indexCount == 0) continue;
        if (cmd.clipped) {
            // SDL reads an empty clip rect as "no clipping"; an empty clip draws nothing.
            const int x0 = static_cast<int>(std::floor(cmd.clip.x)), y0 = static_cast<int>(std::floor(cmd.clip.y));
            // Edges round outward so partly covered pixels are kept: x 10.4 with width 5.2 ends at
            // 15.6, giving pixels 10 to 16, a width of 6.
            const int x1 = static_cast<int>(std::ceil(cmd.clip.x + cmd.clip.width));
            const int y1 = static_cast<int>(std::ceil(cmd.clip.y + cmd.clip.height));
            if (cmd.clip.width <= 0 || cmd.clip.height <= 0 || x1 <= x0 || y1 <= y0) continue;
            const SDL_Rect r{x0, y0, x1 - x0, y1 - y0};
            SDL_RenderSetClipRect(_renderer, &r);
            clipOn = true;
        } else if (clipOn) {
            SDL_RenderSetClipRect(_renderer, nullptr);
            clipOn = false;
        }
        // Null here still draws: SDL then fills the triangles with the vertex colours alone.
        SDL_Texture* tex = Upload(cmd.texture);
        // SDL's software triangles read the texel at u or v = 1 from past the end of
        // the texture (a crash for large ones): keep sampling inside by half a texel.
        int tw = 0, th = 0;
        if (tex && SDL_QueryTexture(tex, nullptr, nullptr, &tw, &th) == 0 && tw > 0 && th > 0) {
            // For a texture 64 texels wide the margin is 1/128, so u = 1 becomes 0.9921875. A
            // single texel gives 0.5 for both bounds, still a valid clamp. The change is made in
            // place in _vertices, and repeating it for a vertex shared by several triangles alters
            // nothing.
            const float mu = 0.5f / static_cast<float>(tw), mv = 0.5f / static_cast<float>(th);
            for (uint32_t k = 0; k < cmd.indexCount; ++k) {
                SDL_FPoint& uv = _vertices[indices[cmd.firstIndex + k]].tex_coord;
                uv.x = std::clamp(uv.x, mu, 1.f - mu);
                uv.y = std::clamp(uv.y, mv, 1.f - mv);
            }
        }
        static_assert(sizeof(int) == sizeof(uint32_t));
        if (SDL_RenderGeometry(_renderer, tex, _vertices.data(), static_cast<int>(_vertices.size()),
                               reinterpret_cast<const int*>(indices.data() + cmd.firstIndex),
                               static_cast<int>(cmd.indexCount)) != 0) {
            static bool logged = false;
            if (!logged) Log::Error("RENDER: draw failed: %s", SDL_GetError());
            logged = true;
        }
    }
    SDL_RenderSetClipRect(_renderer, nullptr);
    Finish();
    // The slot's owner is another back end, so nothing would tell this one when such a texture is
    // released; its copies therefore end with the frame.
    for (SDL_Texture* t : _transient) SDL_DestroyTexture(t);
    _transient.clear();
    _transientByTexture.clear();
}

// --- Window ------------------------------------------------------------------------

std::unique_ptr<WindowBackend> WindowBackend::Create(int width, int height, const std::string& title, bool vsync) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        Log::Error("RENDER: no video: %s", SDL_GetError());
        return nullptr;
    }
    std::unique_ptr<WindowBackend> b(new WindowBackend());
    b->_window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, std::max(1, width),
                                  std::max(1, height), SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!b->_window) {
        Log::Error("RENDER: cannot open a window: %s", SDL_GetError());
        // The destructor quits the video subsystem only when there is a window, so this path has
        // to balance the init itself.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    // Tries an accelerated renderer, then whatever SDL offers with the same vsync wish, then
    // software without vsync.
    Uint32 flags = SDL_RENDERER_ACCELERATED | (vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    SDL_Renderer* r = SDL_CreateRenderer(b->_window, -1, flags);
    if (!r) r = SDL_CreateRenderer(b->_window, -1, vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    if (!r) r = SDL_CreateRenderer(b->_window, -1, SDL_RENDERER_SOFTWARE);
    if (!r) {
        Log::Error("RENDER: no renderer for the window: %s", SDL_GetError());
        return nullptr;  // the destructor closes the window
    }
    b->Attach(r);
    return b;
}

WindowBackend::~WindowBackend() {
    // The base destructor would run only after the window is gone, so the renderer is destroyed
    // here; the later call then finds null and does nothing.
    DestroyRenderer();
    if (_window) {
        SDL_DestroyWindow(_window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

void WindowBackend::Finish() { SDL_RenderPresent(renderer()); }

// Asks the renderer instead of recalling the request, because Create may have fallen back to one
// without vsync.
bool WindowBackend::vsync() const {
    SDL_RendererInfo info;
    return renderer() && SDL_GetRendererInfo(renderer(), &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC);
}

// --- Offscreen -----------------------------------------------------------------------

std::unique_ptr<OffscreenBackend> OffscreenBackend::Create(int width, int height) {
    // One bad dimension replaces both: 800x0 takes the Screen size, not a width of 800.
    if (width <= 0 || height <= 0) {
        width = Screen::width();
        height = Screen::height();
    }
    std::unique_ptr<OffscreenBackend> b(new OffscreenBackend());
    b->_surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    if (!b->_surface) {
        Log::Error("RENDER: no offscreen surface: %s", SDL_GetError());
        return nullptr;
    }
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(b->_surface);
    if (!r) {
        Log::Error("RENDER: no software renderer: %s", SDL_GetError());
        return nullptr;
    }
    b->Attach(r);
    return b;
}

// Builds the new surface and renderer before touching the old ones, so a failure leaves the
// current output usable. An unchanged size succeeds at once and keeps the uploaded textures.
bool OffscreenBackend::ResizeOutput(int width, int height) {
    if (width <= 0 || height <= 0) return false;
    if (_surface && _surface->w == width && _surface->h == height) return true;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* r = s ? SDL_CreateSoftwareRenderer(s) : nullptr;
    if (!r) {
        Log::Error("RENDER: no offscreen output of %dx%d: %s", width, height, SDL_GetError());
        if (s) SDL_FreeSurface(s);
        return false;
    }
    // The old renderer's textures go with it; they are uploaded again on first use.
    DestroyRenderer();
    if (_surface) SDL_FreeSurface(_surface);
    _surface = s;
    Attach(r);
    return true;
}

OffscreenBackend::~OffscreenBackend() {
    // The software renderer draws into _surface, so it has to go first.
    DestroyRenderer();
    if (_surface) SDL_FreeSurface(_surface);
}

// Fills rgba with tightly packed rows, top first, four bytes a pixel in R, G, B, A order. Without
// a surface it returns false and leaves the arguments untouched.
bool OffscreenBackend::ReadPixels(std::vector<uint8_t>& rgba, int& width, int& height) {
    if (!_surface) return false;
    width = _surface->w;
    height = _surface->h;
    rgba.resize(static_cast<size_t>(width) * height * 4);
    if (SDL_MUSTLOCK(_surface)) SDL_LockSurface(_surface);
    const auto* src = static_cast<const uint8_t*>(_surface->pixels);
    // Copied row by row because the surface's pitch may be larger than width * 4, and that padding
    // must not reach the result.
    for (int y = 0; y < height; ++y)
        std::memcpy(rgba.data() + static_cast<size_t>(y) * width * 4, src + static_cast<size_t>(y) * _surface->pitch,
                    static_cast<size_t>(width) * 4);
    if (SDL_MUSTLOCK(_surface)) SDL_UnlockSurface(_surface);
    return true;
}

bool OffscreenBackend::SavePNG(const std::string& path) const {
    if (!_surface) return false;
    if (IMG_SavePNG(_surface, path.c_str()) != 0) {
        Log::Error("RENDER: cannot write %s: %s", path.c_str(), IMG_GetError());
        return false;
    }
    return true;
}

}  // namespace engine
