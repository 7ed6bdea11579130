#pragma once
// The software back end: a DrawList composed on the CPU with pixman, for machines
// without a real GPU (OpenGL on llvmpipe is slower than this).
//
// - One pixel format end to end: textures are converted once, at upload, into the
//   output's own premultiplied channel order; the frame is composed straight into the
//   window's surface (or an offscreen buffer) and SDL only presents it.
// - Rotated and scaled sprites are sampled bilinearly (smooth edges at any angle).
// - The frame is split into horizontal bands, one per core, composed in parallel.
// - The unchanged start of the frame (backdrop, tank) is kept composed in a retained
//   layer and drawn as one opaque copy; a scene hidden under a cover can be composed
//   into it ahead, a few rows a step (ComposeAhead); rotated sprites keep their
//   rotated raster until their angle or size changes visibly.
// - Only the parts of the output where a draw differs from the last frame's are composed
//   again (an animation under a still popup costs its own box, not the screen).
// - Nothing is allocated per frame once the caches are warm.
//
//   auto b = SoftwareBackend::CreateOffscreen(1080, 1920);
//   b->Present(list, clear);            // b->stats() tells what the frame cost
#include <SDL2/SDL.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/draw.h"

namespace engine {

struct SoftwareFrameStats {
    int ops = 0;              // draws composed this frame
    int retainedOps = 0;      // of them, drawn from the retained layer
    int layerRebuilds = 0;    // times the retained layer was composed again (total)
    int layerWholeRebuilds = 0;  // of them, composed from the clear colour up (total)
    int layerOpsComposed = 0;    // draws composed into the layer this frame
    int rotatedCacheHits = 0; // rotated sprites drawn from a kept raster this frame
    int rotatedCacheMisses = 0;
    int64_t composedPixels = 0;  // output pixels composed this frame (the rest held still)
    int rotatedDirect = 0;    // rotated sprites that moved since last frame, drawn directly
    int groupsDrawn = 0;      // groups drawn as one kept picture this frame
    int64_t groupPixelsComposed = 0;  // pixels of groups' pictures composed this frame
    int64_t underPixels = 0;  // pixels of the scene under a changing cover composed this frame
    int64_t keptRasterBytes = 0;  // held by kept rasters now
    int64_t evictions = 0;        // converted textures and kept rasters let go (total)
    int64_t texturesConverted = 0;  // textures converted into the back end's pixels (total)
};

class SoftwareBackend final : public RenderBackend {
public:
    /// Draws into window's surface; the window stays the caller's. Null (and a log
    /// line) when the window has no surface. threads 0: one band per available core.
    static std::unique_ptr<SoftwareBackend> CreateForWindow(SDL_Window* window, int threads = 0);
    /// Draws into a buffer of its own (screenshots, benchmarks).
    static std::unique_ptr<SoftwareBackend> CreateOffscreen(int width, int height, int threads = 0);
    ~SoftwareBackend() override;

    void Present(const DrawList& list, Color clear) override;
    /// Converts the textures list would draw ahead of their first frame.
    void Prepare(const DrawList& list) override;
    std::shared_ptr<Texture> CaptureFrame() override;
    bool ComposeAhead(const DrawList& list, Color clear, std::chrono::steady_clock::time_point until) override;
    bool ReadPixels(std::vector<uint8_t>& rgba, int& width, int& height) override;
    bool SavePNG(const std::string& path) const;

    int threads() const;
    int outputWidth() const;
    int outputHeight() const;
    /// Turn the retained layer and the rotated-raster cache off (the benchmark's
    /// "every sprite every frame" figure, and a check that both draw the same).
    void SetCaching(bool on);
    /// Bounds what converted textures and kept rasters hold (a phone's share by default):
    /// past a budget the least recently drawn go, textures only once idleFrames passed
    /// without a draw of theirs. What goes is made again when drawn: the same pixels.
    void SetMemoryBudget(size_t textureBytes, size_t keptRasterBytes, int idleFrames);
    const SoftwareFrameStats& stats() const;
    /// The parts of the output the last frame changed (all of it when composed whole;
    /// none when nothing changed), for presenting only those.
    const std::vector<SDL_Rect>& changedRects() const;
    /// The output no longer holds the last frame (a window's surface made anew): the
    /// next frame is composed whole.
    void ForgetOutput();
    /// An offscreen output of a new size, as a window's resize makes one (kept
    /// pictures of the old size are dropped). False for a window's output.
    bool ResizeOutput(int width, int height) override;

    /// Checking mode: every frame is also drawn from scratch (no kept pictures) into
    /// an output of its own and compared; a frame whose kept pictures show something
    /// else than drawing it whole (more than resampling explains) is counted and
    /// logged. Off: normal frames carry none of its cost. With picturesAt, the first
    /// differing frame is written as picturesAt + "kept.png" and + "whole.png".
    void SetCheckDrawing(bool on, const std::string& picturesAt = {});
    bool checkDrawing() const { return _reference != nullptr; }
    /// Frames compared, and of them the ones that differed, since checking started.
    int framesChecked() const { return _framesChecked; }
    int drawingMismatches() const { return _mismatches; }
    /// Where the last differing frame differed (output pixels), and its frame number.
    SDL_Rect lastMismatch() const { return _lastMismatch; }
    /// The last frame drawn from scratch, as a PNG (what checking compared against).
    bool SaveReferencePNG(const std::string& path) const;

    /// The CPUs this process may run on (its affinity mask), at least 1.
    static int AvailableCores();

    struct Impl;

private:
    SoftwareBackend() = default;
    static std::unique_ptr<SoftwareBackend> Make(SDL_Window* window, SDL_Surface* surface, bool ownSurface, int threads);
    void CheckFrame(const DrawList& list, Color clear);
    std::unique_ptr<Impl> _impl;
    // Checking mode: the same frames drawn whole, with this one's converted textures.
    std::unique_ptr<SoftwareBackend> _reference;
    int _framesChecked = 0;
    int _mismatches = 0;
    SDL_Rect _lastMismatch{0, 0, 0, 0};
    uint64_t _checkFrame = 0;
    std::string _picturesAt;
};

/// A window presented by the software back end.
class SoftwareWindowBackend final : public RenderBackend {
public:
    static std::unique_ptr<SoftwareWindowBackend> Create(int width, int height, const std::string& title);
    ~SoftwareWindowBackend() override;
    void Present(const DrawList& list, Color clear) override;
    void Prepare(const DrawList& list) override;
    std::shared_ptr<Texture> CaptureFrame() override;
    bool ComposeAhead(const DrawList& list, Color clear, std::chrono::steady_clock::time_point until) override;
    SDL_Window* window() const { return _window; }
    SoftwareBackend& canvas() { return *_canvas; }

private:
    SoftwareWindowBackend() = default;
    static int WatchWindow(void* self, SDL_Event* e);
    SDL_Window* _window = nullptr;
    std::atomic<bool> _showWhole{true};
    std::unique_ptr<SoftwareBackend> _canvas;
};

}  // namespace engine
