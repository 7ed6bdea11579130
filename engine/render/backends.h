#pragma once
// The three presenters of a DrawList: an SDL window, an offscreen RGBA surface (tests,
// screenshots) and nothing at all. The window and offscreen back ends share one
// drawing path over SDL_Renderer, so a screenshot shows what the window shows.
#include <SDL2/SDL.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/render/draw.h"

namespace engine {

/// Draws nothing; counts frames (fast headless tests).
class NullBackend final : public RenderBackend {
public:
    void Present(const DrawList&, Color) override { ++_frames; }
    int framesPresented() const { return _frames; }

private:
    int _frames = 0;
};

/// Shared SDL_Renderer drawing: lazy texture upload, clip rects, alpha blending, the
/// logical screen letterboxed into the output.
class SdlBackend : public RenderBackend {
public:
    ~SdlBackend() override;
    void Present(const DrawList& list, Color clear) override;
    void Prepare(const DrawList& list) override;
    SDL_Renderer* renderer() const { return _renderer; }

protected:
    SdlBackend() = default;
    /// Called by derived constructors once the renderer exists.
    void Attach(SDL_Renderer* renderer);
    /// After drawing: show (window) or keep (offscreen).
    virtual void Finish() {}
    /// Whether this output's size tells vector art how finely to rasterise.
    virtual bool drivesOutputScale() const { return false; }
    void DestroyRenderer();

private:
    struct Slot;  // one uploaded texture, owned by this back end
    SDL_Texture* Upload(const Texture* texture);
    SDL_Texture* Create(const Texture* texture);
    void ReleaseAll();

    SDL_Renderer* _renderer = nullptr;
    std::vector<Slot*> _slots;
    // Textures whose cache slot another back end holds (a screenshot taken while the
    // window runs): uploaded for one frame only.
    std::vector<SDL_Texture*> _transient;
    std::unordered_map<const Texture*, SDL_Texture*> _transientByTexture;
    std::vector<SDL_Vertex> _vertices;
    int _logicalW = 0, _logicalH = 0;
};

class WindowBackend final : public SdlBackend {
public:
    /// Opens a resizable window of the given size; null (and a log line) on failure.
    static std::unique_ptr<WindowBackend> Create(int width = 540, int height = 960, const std::string& title = "FruitTank",
                                                 bool vsync = true);
    ~WindowBackend() override;
    SDL_Window* window() const { return _window; }
    bool vsync() const override;

protected:
    void Finish() override;
    bool drivesOutputScale() const override { return true; }

private:
    WindowBackend() = default;
    SDL_Window* _window = nullptr;
};

class OffscreenBackend final : public SdlBackend {
public:
    /// A software renderer on an RGBA surface; the logical screen size by default.
    static std::unique_ptr<OffscreenBackend> Create(int width = 0, int height = 0);
    ~OffscreenBackend() override;
    bool ReadPixels(std::vector<uint8_t>& rgba, int& width, int& height) override;
    /// A new surface and renderer of this size; the textures are uploaded again.
    bool ResizeOutput(int width, int height) override;
    /// Writes the last frame as a PNG. False (and a log line) on failure.
    bool SavePNG(const std::string& path) const;
    SDL_Surface* surface() const { return _surface; }

private:
    OffscreenBackend() = default;
    SDL_Surface* _surface = nullptr;
};

}  // namespace engine
