/*
 * Picks the back end that draws, turns the registered drawables into a sorted DrawList each frame,
 * and spends spare frame time on work that would otherwise hold up a later frame. OnRender is the
 * main path: BuildFrame records, the back end presents, then RunAheadJobs gives queued jobs what
 * time is left. Under a screen-wide cover, BuildFrame skips the drawables it hides and makes them
 * ready instead, within a FrameBudget. PrepareCovered, PrepareTexture and PrepareRecorded share
 * _prepareList as scratch, so each clears it before recording. The background raster switch in
 * Images is global state that follows the kind of back end, except while a screenshot is recorded.
 */
#include "engine/render/render_system.h"

#include <SDL2/SDL_image.h>

#include <algorithm>
#include <charconv>
#include <chrono>

#include "engine/core/log.h"
#include "engine/platform/resources.h"
#include "engine/render/animator.h"
#include "engine/render/backends.h"
#include "engine/render/camera.h"
#include "engine/render/image.h"
#include "engine/render/software_backend.h"

namespace engine {

bool RenderOptions::FromFlags(bool headless, std::string_view windowSize, RenderOptions& out) {
    // Filled in as a copy and assigned only on success, so a refused size leaves out as it was.
    RenderOptions o = out;
    if (headless) {
        o.backend = BackendKind::Null;
        out = o;
        return true;
    }
    o.backend = BackendKind::Window;
    if (!windowSize.empty()) {
        const size_t x = windowSize.find_first_of("xX");
        if (x == std::string_view::npos) return false;
        int w = 0, h = 0;
        const auto a = std::from_chars(windowSize.data(), windowSize.data() + x, w);
        const auto b = std::from_chars(windowSize.data() + x + 1, windowSize.data() + windowSize.size(), h);
        // Comparing the end pointers makes each number fill its whole side: "540x960" passes,
        // while "540x960px" stops early at the "p", "540x" has no second number, and "0x960" fails
        // the range check.
        if (a.ec != std::errc{} || a.ptr != windowSize.data() + x || b.ec != std::errc{} ||
            b.ptr != windowSize.data() + windowSize.size() || w <= 0 || h <= 0 || w > 16384 || h > 16384)
            return false;
        o.windowWidth = w;
        o.windowHeight = h;
    }
    out = o;
    return true;
}

bool ParseRendererChoice(std::string_view text, RendererChoice& out) {
    if (text == "auto") out = RendererChoice::Auto;
    else if (text == "gpu") out = RendererChoice::Gpu;
    else if (text == "software") out = RendererChoice::Software;
    else return false;
    return true;
}

bool IsSoftwareRasteriser(std::string_view glRenderer) {
    std::string lower(glRenderer);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char may hold.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    static constexpr const char* kSoftware[] = {"llvmpipe", "softpipe", "swrast", "software rasterizer",
                                                "swiftshader", "lavapipe", "basic render"};
    // Matched as a substring, since the reported name may carry more text around it. New entries
    // in the table must be lower case, or they can never match.
    for (const char* name : kSoftware)
        if (lower.find(name) != std::string::npos) return true;
    return false;
}

std::string ProbeOpenGLRenderer() {
    // SDL counts subsystem starts, so the matching quit below leaves video running if something
    // else had already started it.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return {};
    std::string name;
    SDL_Window* w = SDL_CreateWindow("probe", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (w) {
        if (SDL_GLContext ctx = SDL_GL_CreateContext(w)) {
            using GetString = const unsigned char* (*)(unsigned);
            constexpr unsigned kGlRenderer = 0x1F01;
            // The function is looked up at run time, so nothing here links against OpenGL. It
            // needs the context just created, which SDL has made current, and the text is copied
            // into name before that context is deleted.
            if (auto fn = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString")))
                if (const unsigned char* r = fn(kGlRenderer)) name = reinterpret_cast<const char*>(r);
            SDL_GL_DeleteContext(ctx);
        }
        SDL_DestroyWindow(w);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return name;
}

namespace {

// Phones and tablets always have a GPU worth using; elsewhere ask OpenGL who it is.
bool WantGpu(RendererChoice choice) {
    // An explicit choice is settled here, so the probe and its hidden window are paid for only
    // with Auto.
    if (choice != RendererChoice::Auto) return choice == RendererChoice::Gpu;
    const std::string platform = SDL_GetPlatform();
    if (platform == "Android" || platform == "iOS") return true;
    const std::string gl = ProbeOpenGLRenderer();
    if (gl.empty()) {
        Log::Info("RENDER: no OpenGL here; drawing in software");
        return false;
    }
    if (IsSoftwareRasteriser(gl)) {
        Log::Info("RENDER: OpenGL runs on %s, a software rasteriser; drawing in software", gl.c_str());
        return false;
    }
    Log::Info("RENDER: drawing on the GPU (%s)", gl.c_str());
    return true;
}

}  // namespace

std::unique_ptr<RenderBackend> CreateBackend(const RenderOptions& options) {
    switch (options.backend) {
        case BackendKind::Window: {
            // The order of attempts depends on this. With gpu, WindowBackend comes first and the
            // software window second; without it, the software window comes first and
            // WindowBackend is the last resort. Neither is tried twice, and if both fail control
            // drops to the null back end at the end.
            const bool gpu = WantGpu(options.renderer);
            if (gpu) {
                if (auto b = WindowBackend::Create(options.windowWidth, options.windowHeight, options.title, options.vsync))
                    return b;
            }
            if (auto b = SoftwareWindowBackend::Create(options.windowWidth, options.windowHeight, options.title))
                return b;
            // The software window failed where SDL's renderer may still work.
            if (!gpu)
                if (auto b = WindowBackend::Create(options.windowWidth, options.windowHeight, options.title, options.vsync))
                    return b;
            break;
        }
        case BackendKind::Offscreen:
            if (auto b = SoftwareBackend::CreateOffscreen(0, 0)) return b;
            break;
        case BackendKind::Null:
            return std::make_unique<NullBackend>();
    }
    Log::Warn("RENDER: falling back to drawing nothing");
    return std::make_unique<NullBackend>();
}

void RegisterRenderLoaders() {
    Resources::RegisterLoader<Sprite>([](const std::string& path) { return Images::LoadSprite(path); });
    Resources::RegisterLoader<AnimatorController>(
        [](const std::string& path) { return AnimatorController::LoadFromResources(path); });
}

RenderSystem::RenderSystem(Application& app) : Subsystem(app), _backend(std::make_unique<NullBackend>()) {
    RegisterRenderLoaders();
    Images::SetRastersInBackground(false);
}

RenderSystem::~RenderSystem() { Images::SetRastersInBackground(false); }

void RenderSystem::SetBackend(std::unique_ptr<RenderBackend> backend) {
    // A null argument becomes a NullBackend, so _backend is never null and the other methods use
    // it without checking.
    _backend = backend ? std::move(backend) : std::make_unique<NullBackend>();
    // The kind comes from the object's real type, not from what was asked for. A back end type not
    // listed here counts as Null, and PrepareTexture and QueueAhead act on that.
    if (dynamic_cast<WindowBackend*>(_backend.get()) || dynamic_cast<SoftwareWindowBackend*>(_backend.get()))
        _kind = BackendKind::Window;
    else if (dynamic_cast<OffscreenBackend*>(_backend.get()) || dynamic_cast<SoftwareBackend*>(_backend.get()))
        _kind = BackendKind::Offscreen;
    else _kind = BackendKind::Null;
    // A window's frames never wait for a rasteriser; elsewhere (screenshots, tests,
    // benchmarks) every frame is drawn from the rasters it asks for.
    Images::SetRastersInBackground(_kind == BackendKind::Window);
}

const char* RenderSystem::rendererName() const {
    if (dynamic_cast<WindowBackend*>(_backend.get())) return "gpu";
    if (dynamic_cast<OffscreenBackend*>(_backend.get())) return "sdl-offscreen";
    if (dynamic_cast<SoftwareWindowBackend*>(_backend.get()) || dynamic_cast<SoftwareBackend*>(_backend.get()))
        return "software";
    return "none";
}

bool RenderSystem::UseBackend(const RenderOptions& options) {
    SetBackend(CreateBackend(options));
    // After a fallback _kind is Null, which differs from the wanted Window or Offscreen; asking
    // for Null itself gives true.
    return _kind == options.backend;
}

void RenderSystem::BuildFrame(DrawList& list, Color& clear) {
    list.Clear();
    const Camera* camera = Camera::main();
    if (!camera) {
        // Warns once for each spell without a camera, not every frame; the flag is reset as soon
        // as one is back.
        if (!_warnedNoCamera) Log::Warn("RENDER: no camera, nothing drawn");
        _warnedNoCamera = true;
        clear = Color::Black();
        return;
    }
    _warnedNoCamera = false;
    clear = camera->backgroundColor;
    const auto& all = RegisteredRenderables();
    _sorted.clear();
    for (size_t i = 0; i < all.size(); ++i) _sorted.push_back({all[i]->sortKey(), static_cast<uint32_t>(i), all[i]});
    // std::sort does not keep equal elements in place, so the registration index settles ties;
    // without it, drawables with equal keys could swap from frame to frame and flicker.
    std::sort(_sorted.begin(), _sorted.end(), [](const Entry& a, const Entry& b) {
        if (a.key.pass != b.key.pass) return a.key.pass < b.key.pass;
        if (a.key.sortingLayer != b.key.sortingLayer) return a.key.sortingLayer < b.key.sortingLayer;
        if (a.key.sortingOrder != b.key.sortingOrder) return a.key.sortingOrder < b.key.sortingOrder;
        if (a.key.depth != b.key.depth) return a.key.depth > b.key.depth;  // farther first
        return a.order < b.order;
    });
    size_t first = 0;
    bool covered = false;
    // A quick look at the screens alone decides whether the sorted list needs searching. The
    // search runs from the top down, so first is the topmost cover: with six entries and covers at
    // 1 and 4, first is 4, entries 0 to 3 are skipped, and 4 and 5 are drawn.
    for (const auto& [drawn, screen] : RegisteredScreens()) covered = covered || screen->CoversScreen();
    if (covered)
        for (size_t i = _sorted.size(); i-- > 0;)
            if (const ScreenDrawable* screen = ScreenOf(_sorted[i].renderable); screen && screen->CoversScreen()) {
                first = i;
                break;
            }
    // With nothing hidden, the record of what is ready is dropped, so the next cover starts
    // afresh. Work ahead is done only for the system's own list; a screenshot's separate list
    // spends no time on it.
    if (first == 0) _prepared.clear();
    else if (&list == &_list) {
        // Per frame, for what the cover hides; a part that runs over goes on next frame.
        FrameBudget budget = FrameBudget::Until(std::chrono::steady_clock::now() + _aheadBudget);
        // Composing waits until everything hidden is ready, and gets only what is left of the same
        // budget.
        if (PrepareCovered(first, *camera, budget) && _composeAhead && !budget.Spent()) {
            _aheadList.Clear();
            for (size_t i = 0; i < first; ++i) _sorted[i].renderable->Render(_aheadList, *camera);
            _aheadReady = _backend->ComposeAhead(_aheadList, clear, budget.deadline());
            _aheadList.MarkPresented();
        }
    }
    for (size_t i = first; i < _sorted.size(); ++i) _sorted[i].renderable->Render(list, *camera);
}

// Each call walks from the start and skips what _prepared holds, so work carries on where the last
// frame stopped. The budget is checked after an item, not before, so even a very short one moves
// forward by a part each frame. If time runs out on the very last item the answer is still false,
// and true comes next frame.
bool RenderSystem::PrepareCovered(size_t coveredCount, const Camera& camera, FrameBudget& budget) {
    for (size_t i = 0; i < coveredCount; ++i) {
        Renderable* r = _sorted[i].renderable;
        if (_prepared.count(r)) continue;
        _prepareList.Clear();
        // A screen records a part at a time; any other drawable is small and goes whole.
        bool whole = true;
        if (ScreenDrawable* screen = ScreenOf(r)) whole = screen->RenderAhead(_prepareList, camera, budget);
        else r->Render(_prepareList, camera);
        _backend->Prepare(_prepareList);
        if (whole) _prepared.insert(r);
        if (budget.Spent()) return false;
    }
    return true;
}

void RenderSystem::PrepareTexture(const Texture* texture) {
    if (!texture || _kind == BackendKind::Null) return;
    _prepareList.Clear();
    // Prepare takes a DrawList, so the texture is wrapped in a single quad just to carry it there.
    const Vec2 corners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    _prepareList.AddQuad(texture, corners, {0, 0}, {1, 1}, Color::White());
    _backend->Prepare(_prepareList);
    _prepareList.Clear();
}

void RenderSystem::QueueAhead(AheadJob job, uint64_t key) {
    // An empty std::function would throw when called, so it is turned away before it reaches the
    // queue.
    if (!job || (_kind == BackendKind::Null && !_buildWhenNull)) return;
    if (key != 0)
        for (QueuedJob& queued : _jobs)
            if (queued.key == key) {
                // Replaced where it stands, so the new job keeps the old one's turn. Jobs with key
                // 0 skip this search and are always added.
                queued.job = std::move(job);
                return;
            }
    _jobs.push_back({std::move(job), key});
}

void RenderSystem::PrepareRecorded(DrawList& list) {
    // A picture this big converts for tens of milliseconds in one piece: more than a
    // spare moment holds, so it is left to the frame that first draws it.
    constexpr int64_t kLargestAhead = 1024 * 1024;
    _prepareList.Clear();
    const Vec2 corners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Only the textures matter here, so each command is cut down to one quad. The area is worked
    // out in 64 bits so that large sides cannot overflow: 1024x1024 is just within the limit,
    // 2048x1024 is left out.
    for (const DrawCommand& c : list.commands())
        if (c.texture && int64_t{c.texture->width()} * c.texture->height() <= kLargestAhead)
            _prepareList.AddQuad(c.texture, corners, {0, 0}, {1, 1}, Color::White());
    _backend->Prepare(_prepareList);
    _prepareList.Clear();
    list.Clear();
}

void RenderSystem::RunAheadJobs() {
    // A scene composed ahead under a cover must find its art as it was composed there:
    // work that may make shared art anew (a popup's panel at its drawn size) waits until
    // the change is over.
    if (_composeAhead) return;
    // With the default times, a frame presented 9 ms after its start leaves jobs until 12 ms, but
    // only until 10.2 ms during a scene change. One presented after 14 ms leaves nothing, and no
    // job runs.
    auto until = _frameStart + _spareUntil;
    if (_sceneChanging || _changingAtStart) until = std::min(until, std::chrono::steady_clock::now() + _aheadBudget);
    FrameBudget budget = FrameBudget::Until(until);
    // Round the queue: a job that waits (for a raster, or for more time) lets the
    // others have the next turn.
    while (!_jobs.empty() && !budget.Spent()) {
        // Taken off the queue before it is called, so a job that queues new work under its own key
        // cannot overwrite the function that is running.
        QueuedJob queued = std::move(_jobs.front());
        _jobs.pop_front();
        _jobList.Clear();
        const bool done = queued.job(_jobList, budget);
        // Done for unfinished jobs too, and before the budget is checked again, so that uploads
        // count against this frame's time.
        PrepareRecorded(_jobList);
        if (done) continue;
        // Stopping here keeps a waiting job from being called over and over until the time is
        // gone. With A, B and C queued and A unfinished, the next frame starts with B.
        _jobs.push_back(std::move(queued));
        break;
    }
}

void RenderSystem::OnRender() {
    if (_kind == BackendKind::Null && !_buildWhenNull) {
        // Counted even though nothing is built, so framesRendered() follows frames run rather than
        // frames drawn.
        ++_frames;
        return;
    }
    Color clear;
    BuildFrame(_list, clear);
    _backend->Present(_list, clear);
    _list.MarkPresented();
    ++_frames;
    RunAheadJobs();
}

bool RenderSystem::SaveScreenshot(const std::string& path) {
    // The software back end: what a GPU-less window shows, on any machine.
    auto offscreen = SoftwareBackend::CreateOffscreen(Screen::width(), Screen::height());
    if (!offscreen) return false;
    // A separate list: the one presented last frame stays as it was. Drawn from the
    // rasters it needs, whatever the window is still waiting for.
    const bool background = Images::rastersInBackground();
    // Rasters already on their way are finished first; then the switch goes off, so any larger one
    // the recording needs is made at once. The old setting returns straight after BuildFrame,
    // before the slower drawing and saving.
    Images::FinishBackgroundRasters();
    Images::SetRastersInBackground(false);
    DrawList list;
    Color clear;
    BuildFrame(list, clear);
    Images::SetRastersInBackground(background);
    offscreen->Present(list, clear);
    list.MarkPresented();
    const int ow = Screen::outputWidth(), oh = Screen::outputHeight();
    if (ow == Screen::width() && oh == Screen::height()) return offscreen->SavePNG(path);
    // Drawn at the logical size (whole pixels, as laid out), then filtered to the
    // output's size (the window's, or --window's when headless).
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    if (!offscreen->ReadPixels(rgba, w, h)) return false;
    // This surface borrows the pixels instead of copying them, so rgba must stay alive and
    // unchanged until src is freed. A row is w * 4 bytes, one for each of R, G, B and A.
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(rgba.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, ow, oh, 32, SDL_PIXELFORMAT_RGBA32);
    // Both surfaces share one 32-bit format, which the stretch requires. The checks run left to
    // right, so a surface that could not be made is never stretched or saved.
    bool ok = src && out && SDL_SoftStretchLinear(src, nullptr, out, nullptr) == 0;
    if (ok && IMG_SavePNG(out, path.c_str()) != 0) ok = false;
    if (!ok) Log::Error("RENDER: cannot write %s: %s", path.c_str(), SDL_GetError());
    if (out) SDL_FreeSurface(out);
    if (src) SDL_FreeSurface(src);
    return ok;
}

}  // namespace engine
