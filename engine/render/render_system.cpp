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

namespace engine {

bool RenderOptions::FromFlags(bool headless, std::string_view windowSize, RenderOptions& out) {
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
        if (a.ec != std::errc{} || a.ptr != windowSize.data() + x || b.ec != std::errc{} ||
            b.ptr != windowSize.data() + windowSize.size() || w <= 0 || h <= 0 || w > 16384 || h > 16384)
            return false;
        o.windowWidth = w;
        o.windowHeight = h;
    }
    out = o;
    return true;
}

std::unique_ptr<RenderBackend> CreateBackend(const RenderOptions& options) {
    switch (options.backend) {
        case BackendKind::Window:
            if (auto b = WindowBackend::Create(options.windowWidth, options.windowHeight, options.title, options.vsync))
                return b;
            break;
        case BackendKind::Offscreen:
            if (auto b = OffscreenBackend::Create()) return b;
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
}

RenderSystem::~RenderSystem() = default;

void RenderSystem::SetBackend(std::unique_ptr<RenderBackend> backend) {
    _backend = backend ? std::move(backend) : std::make_unique<NullBackend>();
    if (dynamic_cast<WindowBackend*>(_backend.get())) _kind = BackendKind::Window;
    else if (dynamic_cast<OffscreenBackend*>(_backend.get())) _kind = BackendKind::Offscreen;
    else _kind = BackendKind::Null;
}

bool RenderSystem::UseBackend(const RenderOptions& options) {
    SetBackend(CreateBackend(options));
    return _kind == options.backend;
}

void RenderSystem::BuildFrame(DrawList& list, Color& clear) {
    list.Clear();
    const Camera* camera = Camera::main();
    if (!camera) {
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
    std::sort(_sorted.begin(), _sorted.end(), [](const Entry& a, const Entry& b) {
        if (a.key.pass != b.key.pass) return a.key.pass < b.key.pass;
        if (a.key.sortingLayer != b.key.sortingLayer) return a.key.sortingLayer < b.key.sortingLayer;
        if (a.key.sortingOrder != b.key.sortingOrder) return a.key.sortingOrder < b.key.sortingOrder;
        if (a.key.depth != b.key.depth) return a.key.depth > b.key.depth;  // farther first
        return a.order < b.order;
    });
    size_t first = 0;
    for (size_t i = _sorted.size(); i-- > 0;)
        if (_sorted[i].renderable->CoversScreen()) {
            first = i;
            break;
        }
    if (first == 0) _prepared.clear();
    else if (&list == &_list) PrepareCovered(first, *camera);
    for (size_t i = first; i < _sorted.size(); ++i) _sorted[i].renderable->Render(list, *camera);
}

void RenderSystem::PrepareCovered(size_t coveredCount, const Camera& camera) {
    constexpr double kBudgetMs = 2.0;  // per frame; at least one renderable goes
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < coveredCount; ++i) {
        const Renderable* r = _sorted[i].renderable;
        if (_prepared.count(r)) continue;
        _prepareList.Clear();
        _sorted[i].renderable->Render(_prepareList, camera);
        _backend->Prepare(_prepareList);
        _prepared.insert(r);
        if (std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() > kBudgetMs) break;
    }
}

void RenderSystem::OnRender() {
    if (_kind == BackendKind::Null && !_buildWhenNull) {
        ++_frames;
        return;
    }
    Color clear;
    BuildFrame(_list, clear);
    _backend->Present(_list, clear);
    VectorImage::ReleaseRetiredRasters();
    ++_frames;
}

bool RenderSystem::SaveScreenshot(const std::string& path) {
    auto offscreen = OffscreenBackend::Create(Screen::width(), Screen::height());
    if (!offscreen) return false;
    // A separate list: the one presented last frame stays as it was.
    DrawList list;
    Color clear;
    BuildFrame(list, clear);
    offscreen->Present(list, clear);
    VectorImage::ReleaseRetiredRasters();
    const int ow = Screen::outputWidth(), oh = Screen::outputHeight();
    if (ow == Screen::width() && oh == Screen::height()) return offscreen->SavePNG(path);
    // Drawn at the logical size (whole pixels, as laid out), then filtered to the
    // output's size (the window's, or --window's when headless).
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, ow, oh, 32, SDL_PIXELFORMAT_RGBA32);
    bool ok = out && SDL_SoftStretchLinear(offscreen->surface(), nullptr, out, nullptr) == 0;
    if (ok && IMG_SavePNG(out, path.c_str()) != 0) ok = false;
    if (!ok) Log::Error("RENDER: cannot write %s: %s", path.c_str(), SDL_GetError());
    if (out) SDL_FreeSurface(out);
    return ok;
}

}  // namespace engine
