#pragma once
// The render subsystem: once a frame (after LateUpdate) it sorts every registered
// drawable, records them into one reused DrawList and hands it to the back end.
//
//   auto& render = app.Get<RenderSystem>();          // null back end until told
//   render.UseBackend(RenderOptions::Window(540, 960));
//   render.SaveScreenshot("shot.png");               // any back end, output size
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/core/application.h"
#include "engine/render/draw.h"
#include "engine/render/frame_budget.h"

namespace engine {

enum class BackendKind { Window, Offscreen, Null };

/// Who draws a window: the GPU through SDL_Renderer, or the software back end.
/// Auto takes the GPU where there is a real one, software where OpenGL would run on a
/// software rasteriser (llvmpipe, softpipe, ...) or is missing.
enum class RendererChoice { Auto, Gpu, Software };

/// "auto", "gpu", "software"; false on anything else.
bool ParseRendererChoice(std::string_view text, RendererChoice& out);

/// What an OpenGL context on this display reports (GL_RENDERER); empty when none can
/// be made. Opens and closes a hidden window.
std::string ProbeOpenGLRenderer();
/// Whether a GL_RENDERER string names a software rasteriser.
bool IsSoftwareRasteriser(std::string_view glRenderer);

struct RenderOptions {
    BackendKind backend = BackendKind::Null;
    RendererChoice renderer = RendererChoice::Auto;
    int windowWidth = 540;
    int windowHeight = 960;
    bool vsync = true;
    std::string title = "FruitTank";

    static RenderOptions Window(int width = 540, int height = 960) {
        return {.backend = BackendKind::Window, .windowWidth = width, .windowHeight = height};
    }
    static RenderOptions Offscreen() { return {.backend = BackendKind::Offscreen}; }
    static RenderOptions Null() { return {}; }
    /// The executable's switches: headless -> null, else a window of windowSize
    /// ("WxH", empty for the default). False (options unchanged) on a bad size.
    static bool FromFlags(bool headless, std::string_view windowSize, RenderOptions& out);
};

/// A back end for the options; falls back to the null back end (with a log line)
/// when a window or surface cannot be made.
std::unique_ptr<RenderBackend> CreateBackend(const RenderOptions& options);

/// Registers the Sprite loader ("<path>.svg" / "<path>.png") and the
/// AnimatorController loader with Resources. Safe to call more than once.
void RegisterRenderLoaders();

class RenderSystem final : public Subsystem {
public:
    explicit RenderSystem(Application& app);
    ~RenderSystem() override;

    void SetBackend(std::unique_ptr<RenderBackend> backend);
    /// False if the wanted back end could not be made (the null one runs instead).
    bool UseBackend(const RenderOptions& options);
    RenderBackend& backend() { return *_backend; }
    BackendKind backendKind() const { return _kind; }
    /// "gpu", "software" or "none" (the null back end): what draws the frames.
    const char* rendererName() const;

    void OnInput() override {
        _frameStart = std::chrono::steady_clock::now();
        _changingAtStart = _sceneChanging;
    }
    void OnRender() override;
    /// With the null back end a frame is normally still built (tests read drawList());
    /// headless runs and benchmarks turn that off to measure the game alone.
    void SetBuildFramesWhenNull(bool build) { _buildWhenNull = build; }

    /// While a screen cover holds, compose what it hides ahead (a scene that shows as
    /// soon as the cover fades), within each frame's budget for work ahead.
    void SetComposeAhead(bool on) {
        _composeAhead = on;
        _aheadReady = false;
    }
    bool composeAhead() const { return _composeAhead; }
    /// What the cover hides is made ready and composed ahead (as of the last frame).
    bool aheadReady() const { return _aheadReady; }
    /// Wall-clock time a frame may spend on work ahead (tests on slow builds raise it,
    /// so what they check does not hang on the machine's speed).
    void SetAheadBudget(std::chrono::microseconds budget) { _aheadBudget = budget; }

    /// Work that makes a hidden screen ready before it first shows (text laid out,
    /// glyphs and art rasterised at their drawn size, uploads done), run after a
    /// frame is presented while the frame is still short of spareUntil. A job records
    /// what it made ready into list (the back end prepares it) and returns true once
    /// it is all done or its screen is gone; false once budget is spent, to go on next
    /// frame. Jobs take turns in the order queued, sharing the frame's one budget.
    using AheadJob = std::function<bool(DrawList& list, FrameBudget& budget)>;
    /// A job with a key (non-zero) takes the place of one queued under the same key
    /// (a screen made ready again after its texts changed): the queue holds one job a
    /// screen. Nothing is queued while no frames are built (headless runs): nothing
    /// would run it, and the queue would only grow.
    void QueueAhead(AheadJob job, uint64_t key = 0);
    /// Makes what list records ready for the back end now and empties it (a job's
    /// part, so that its uploads fall within its time); pictures too big to convert
    /// in a spare moment are left to the frame that draws them.
    void PrepareRecorded(DrawList& list);
    /// Queued jobs not yet finished.
    size_t aheadJobsLeft() const { return _jobs.size(); }
    /// How far into a frame (from its first phase) queued jobs may run: the rest of
    /// a 60 Hz frame stays free. Tests on slow builds raise it.
    void SetSpareUntil(std::chrono::microseconds sinceFrameStart) { _spareUntil = sinceFrameStart; }
    /// While a scene change shows (its panel up or fading), the frames are watched and
    /// held to what a busy play frame costs: queued jobs then get the ahead budget a
    /// frame, as a covered scene does, not the rest of the frame up to spareUntil.
    void SetSceneChanging(bool on) { _sceneChanging = on; }
    bool sceneChanging() const { return _sceneChanging; }

    /// Makes texture ready for the back end now (uploaded, converted), not on the
    /// first frame that draws it.
    void PrepareTexture(const Texture* texture);

    /// Sorts the drawables and records the current frame into list; the clear colour
    /// is the main camera's background (black without a camera, nothing drawn).
    void BuildFrame(DrawList& list, Color& clear);
    /// Renders the current state offscreen at the output size and writes a PNG,
    /// whatever back end runs. False (and a log line) on failure.
    bool SaveScreenshot(const std::string& path);

    /// The list presented last frame.
    const DrawList& drawList() const { return _list; }
    int framesRendered() const { return _frames; }

private:
    struct Entry {
        SortKey key;
        uint32_t order = 0;
        Renderable* renderable = nullptr;
    };
    std::unique_ptr<RenderBackend> _backend;
    BackendKind _kind = BackendKind::Null;
    DrawList _list;
    std::vector<Entry> _sorted;
    // What a screen-covering picture hides is made ready (rasters, text, uploads) a
    // little each frame, so that it shows without a hitch when the cover goes.
    /// True once everything covered is ready, within this frame's budget.
    bool PrepareCovered(size_t coveredCount, const Camera& camera, FrameBudget& budget);
    DrawList _prepareList;
    DrawList _aheadList;
    bool _composeAhead = false;
    bool _sceneChanging = false;
    bool _changingAtStart = false;  // the frame that ends a change is still one of it
    bool _aheadReady = false;
    std::chrono::microseconds _aheadBudget{1200};
    std::unordered_set<const Renderable*> _prepared;
    void RunAheadJobs();
    struct QueuedJob {
        AheadJob job;
        uint64_t key = 0;
    };
    std::deque<QueuedJob> _jobs;
    DrawList _jobList;
    std::chrono::steady_clock::time_point _frameStart = std::chrono::steady_clock::now();
    std::chrono::microseconds _spareUntil{12000};
    int _frames = 0;
    bool _buildWhenNull = true;
    bool _warnedNoCamera = false;
};

}  // namespace engine
