// The real play frame — themed backdrop, a tank of 80 fruits of mixed levels with
// their faces, the HUD, floating scores and a combo — drawn offscreen by our software
// back end and by plain SDL at the same filtering quality (linear), at 1080 x 1920 and
// 540 x 960, on all cores and pinned to two.
//
// The frames are recorded once from the running game (real merges make the scores
// and the combo), then the same recorded frames are replayed through each side, in
// order, block by block, alternating which side goes first so machine noise hits both.
//   ours:   SoftwareBackend (pixman, bands over the cores, retained layer, kept
//           rotated rasters)
//   plain:  SDL's software renderer, textures uploaded once with linear scaling;
//           axis-aligned quads by SDL_RenderCopyF, rotated ones by SDL_RenderCopyExF,
//           meshes by SDL_RenderGeometry
//   worst:  ours with the caches off: every sprite resampled every frame
//   spin:   ours while every fruit turns every frame (no kept raster can be reused)
//   shake:  ours while the tank rocks (the shake booster): the tank's art, its lid and
//           every fruit turn every frame, the pile rolling inside
//   popup:  ours while the end popup grows in over the pile and its dim fades in, its
//           content drawn as one picture (as the game does) and as pieces (as before)
//   equal:  a moving game, the game's own bot playing a seeded game (drops, falls,
//           merges, floating scores), every frame replayed in order through ours with
//           the caches off on one thread and through plain SDL (one thread too): both
//           draw every sprite of every frame, so the ratio compares the draw paths
//           alone (ours with its caches, on 2 cores, is printed beside)
// Allocations are counted at the C level (malloc, calloc, realloc, free interposed in
// this binary) over whole drawn frames, all threads.
//
// Writes for the eye (FT_BENCH_OUT, default $TMPDIR/fruittank_bench_render): each side's
// frame, ours with the tank shaken, and a zoom of a rotated fruit's edge from ours,
// plain SDL and the old SDL geometry path side by side.
//
// Last lines:
//   render_shake_p99_ms X       ours, p99 frame while the tank rocks, 1080 x 1920, 2 cores
//   render_frame_ratio X        ours / plain, median frame, 1080 x 1920, 2 cores (goal <= 0.5)
//   render_full_tank_p99_ms X   ours, p99 frame, 1080 x 1920, 2 cores (goal <= 8)
//   render_equal_work_ratio X   ours with caches off, one thread / plain, median frame of
//                               the moving game, 1080 x 1920 (goal <= 0.5)
//   render_allocs_per_frame N   ours, warm (goal 0)
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <execinfo.h>
#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_smoke.h"
#include "engine/core/core.h"
#include "engine/physics/physics.h"
#include "engine/platform/prefs.h"
#include "engine/render/backends.h"
#include "engine/render/camera.h"
#include "engine/render/render_system.h"
#include "engine/render/software_backend.h"
#include "engine/ui/canvas.h"
#include "game/gameplay/autoplay_bot.h"
#include "game/gameplay/end_game_popup.h"
#include "game/gameplay/game_play_manager.h"
#include "game/gameplay/object_controller.h"
#include "game/gameplay/spawn_system.h"
#include "game/scenes/game_setup.h"

// --- C-level allocation counting ---------------------------------------------------
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}
namespace {
std::atomic<long long> g_allocs{0};
// FT_TRACE=1: stacks of the first allocations in our timed frames (each size and cores).
std::atomic<bool> g_tracing{false};
std::atomic<int> g_traceBudget{0};
thread_local bool t_inTrace = false;
[[maybe_unused]] void Trace() {
    if (!g_tracing.load(std::memory_order_relaxed) || t_inTrace) return;
    if (g_traceBudget.fetch_sub(1) <= 0) return;
    t_inTrace = true;
    void* frames[14];
    backtrace_symbols_fd(frames, backtrace(frames, 14), 2);
    std::fputs("----\n", stderr);
    t_inTrace = false;
}
}  // namespace
// The sanitizers own malloc: there the allocations are not counted.
#ifndef FT_SANITIZE
constexpr bool kCountsAllocations = true;
extern "C" void* malloc(size_t n) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    Trace();
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t s) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    Trace();
    return __libc_calloc(n, s);
}
extern "C" void* realloc(void* p, size_t n) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    Trace();
    return __libc_realloc(p, n);
}
extern "C" void free(void* p) { __libc_free(p); }
#else
constexpr bool kCountsAllocations = false;
#endif

using namespace engine;
using Clock = std::chrono::steady_clock;

namespace {

constexpr float kDt = 1.f / 60.f;
constexpr int kFruits = 80;
constexpr int kRecorded = 120;
constexpr int kBlock = 20;

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t rank = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size())));
    return v[std::min(v.size() - 1, rank == 0 ? 0 : rank - 1)];
}

// --- plain SDL at linear quality ---------------------------------------------------

class PlainSdl {
public:
    PlainSdl(int w, int h) {
        _surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
        _renderer = SDL_CreateSoftwareRenderer(_surface);
        SDL_RenderSetLogicalSize(_renderer, Screen::width(), Screen::height());
    }
    ~PlainSdl() {
        for (auto& [t, sdl] : _textures) SDL_DestroyTexture(sdl);
        SDL_DestroyRenderer(_renderer);
        SDL_FreeSurface(_surface);
    }
    SDL_Texture* Get(const Texture* t) {
        auto it = _textures.find(t);
        if (it != _textures.end()) return it->second;
        SDL_Texture* sdl = SDL_CreateTextureFromSurface(_renderer, t->surface());
        SDL_SetTextureBlendMode(sdl, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(sdl, SDL_ScaleModeLinear);
        _textures[t] = sdl;
        return sdl;
    }
    void Draw(const DrawList& list, Color clear) {
        SDL_SetRenderDrawColor(_renderer, Uint8(clear.r * 255), Uint8(clear.g * 255), Uint8(clear.b * 255), 255);
        SDL_RenderClear(_renderer);
        const auto& v = list.vertices();
        const auto& idx = list.indices();
        for (const DrawCommand& cmd : list.commands()) {
            if (cmd.clipped) {
                const SDL_Rect r{int(cmd.clip.x), int(cmd.clip.y), int(std::ceil(cmd.clip.width)),
                                 int(std::ceil(cmd.clip.height))};
                if (r.w <= 0 || r.h <= 0) continue;
                SDL_RenderSetClipRect(_renderer, &r);
            } else {
                SDL_RenderSetClipRect(_renderer, nullptr);
            }
            SDL_Texture* tex = Get(cmd.texture);
            const float tw = float(cmd.texture->width()), th = float(cmd.texture->height());
            uint32_t i = cmd.firstIndex;
            const uint32_t end = cmd.firstIndex + cmd.indexCount;
            while (i < end) {
                const uint32_t b = idx[i];
                const bool quad = i + 6 <= end && idx[i + 1] == b + 1 && idx[i + 2] == b + 2 && idx[i + 3] == b &&
                                  idx[i + 4] == b + 2 && idx[i + 5] == b + 3;
                if (!quad) {
                    // Meshes (radial fills): SDL's geometry path, one triangle at a time.
                    SDL_Vertex tri[3];
                    for (int k = 0; k < 3; ++k) {
                        const Vertex& s = v[idx[i + k]];
                        tri[k].position = {s.position.x, s.position.y};
                        tri[k].tex_coord = {s.uv.x, s.uv.y};
                        tri[k].color = {Uint8(s.color.r * 255), Uint8(s.color.g * 255), Uint8(s.color.b * 255),
                                        Uint8(s.color.a * 255)};
                    }
                    SDL_RenderGeometry(_renderer, tex, tri, 3, nullptr, 0);
                    i += 3;
                    continue;
                }
                const Vertex* q = &v[b];
                const Vec2 e1 = q[1].position - q[0].position, e2 = q[3].position - q[0].position;
                const float w = e1.Length(), h = e2.Length();
                const Vec2 c = (q[0].position + q[2].position) * 0.5f;
                const float angle = std::atan2(e1.y, e1.x) * 57.29578f;
                const float u0 = std::min(q[0].uv.x, q[2].uv.x), u1 = std::max(q[0].uv.x, q[2].uv.x);
                const float v0 = std::min(q[0].uv.y, q[2].uv.y), v1 = std::max(q[0].uv.y, q[2].uv.y);
                const SDL_Rect src{int(std::lround(u0 * tw)), int(std::lround(v0 * th)),
                                   std::max(1, int(std::lround((u1 - u0) * tw))), std::max(1, int(std::lround((v1 - v0) * th)))};
                const SDL_FRect dst{c.x - w * 0.5f, c.y - h * 0.5f, w, h};
                const Color col = q[0].color;
                SDL_SetTextureColorMod(tex, Uint8(col.r * 255), Uint8(col.g * 255), Uint8(col.b * 255));
                SDL_SetTextureAlphaMod(tex, Uint8(col.a * 255));
                const int flip = (q[1].uv.x < q[0].uv.x ? SDL_FLIP_HORIZONTAL : 0) | (q[3].uv.y < q[0].uv.y ? SDL_FLIP_VERTICAL : 0);
                if (std::fabs(angle) < 0.01f && !flip) SDL_RenderCopyF(_renderer, tex, &src, &dst);
                else SDL_RenderCopyExF(_renderer, tex, &src, &dst, angle, nullptr, SDL_RendererFlip(flip));
                i += 6;
            }
        }
        SDL_RenderPresent(_renderer);
    }
    SDL_Surface* surface() const { return _surface; }

private:
    SDL_Surface* _surface = nullptr;
    SDL_Renderer* _renderer = nullptr;
    std::unordered_map<const Texture*, SDL_Texture*> _textures;
};

// --- recording the real play frame ---------------------------------------------------

struct Recording {
    std::vector<DrawList> frames;
    std::vector<DrawList> spinning;  // every fruit turning
    std::vector<DrawList> shaken;    // the tank shaken: it and all it holds turning
    std::vector<DrawList> popupShown, popupPieces;  // the end popup growing in, as one picture / as pieces
    Color clear;
    Vec2 edge;  // a rotated fruit's rim, logical pixels
    int fruits = 0;
};

ObjectController* Place(GamePlayManager* gm, int level, Vec2 at) {
    ObjectController* f = gm->spawnSystem->Spawn(level, {at.x, at.y, 0}, gm->objectContainer.Get(), 0);
    f->col->SetEnabled(true);
    f->rigid->WakeUp();
    return f;
}

int InTank(GamePlayManager* gm) {
    int n = 0;
    for (ObjectController* f : gm->spawnSystem->spawned())
        if (!f->IsAnchoring()) ++n;
    return n;
}

void Record(Application& app, FrameDriver& driver, Recording& rec) {
    GamePlayManager* gm = GamePlayManager::Instance();
    gm->thresholdDuration = 1e9f;  // the full tank must not end the game
    // 80 fruits of mixed levels, held from merging while they pile up.
    std::vector<ObjectController*> held;
    for (int round = 0; round < 4000 && InTank(gm) < kFruits; ++round) {
        const int level = round % 10 == 9 ? 5 + round % 3 : 1 + round % 4;  // mostly small, some large
        ObjectController* f = Place(gm, level, {Random::Range(-3.6f, 3.6f), 2.6f});
        f->SetEnabled(false);
        held.push_back(f);
        driver.Step(5);
    }
    driver.Step(90);
    rec.fruits = InTank(gm);
    // The pile stays held (it collides but does not merge); pairs dropped on top merge:
    // floating scores and a combo while we record.
    auto& render = app.Get<RenderSystem>();
    for (int i = 0; i < kRecorded; ++i) {
        if (i % 15 == 0) {
            const float x = Random::Range(-3.f, 3.f);
            Place(gm, 1, {x, 3.0f});
            Place(gm, 1, {x + 0.45f, 3.0f});
        }
        driver.Step();
        DrawList list;
        render.BuildFrame(list, rec.clear);
        rec.frames.push_back(list);
    }
    // The same pile with every fruit turned a little more each frame.
    for (int i = 0; i < kRecorded / 2; ++i) {
        for (ObjectController* f : gm->spawnSystem->spawned())
            f->transform().SetLocalRotation(f->transform().localRotation() + 1.7f);
        DrawList list;
        render.BuildFrame(list, rec.clear);
        rec.spinning.push_back(list);
    }
    // The shake booster: the tank rocks back and forth, the pile rolling inside it.
    if (Scene* scene = app.scenes().activeScene())
        if (GameObject* tank = scene->Find("Tank")) {
            for (int i = 0; i < kRecorded / 2; ++i) {
                tank->transform().SetLocalRotation(8.f * std::sin(i * 0.12f));
                driver.Step();
                DrawList list;
                render.BuildFrame(list, rec.clear);
                rec.shaken.push_back(list);
            }
            tank->transform().SetLocalRotation(0);
        }
    // The end popup grows in over the pile, twice: as the game draws it (one picture)
    // and with its content drawn piece by piece every frame.
    if (EndGamePopup* end = gm->endGamePopup.Get())
        for (auto* out : {&rec.popupShown, &rec.popupPieces}) {
            driver.Step(240);  // the pile comes to rest, as at the end of a game
            end->OnShow();
            for (int i = 0; i < 30; ++i) {  // the show and a few frames after
                driver.Step();
                if (out == &rec.popupPieces)
                    if (CanvasGroup* g = end->contentCanvasGroup.Get()) g->drawAsOne = false;
                DrawList list;
                render.BuildFrame(list, rec.clear);
                out->push_back(list);
            }
            end->OnClose();
            driver.Step(30);
        }
    // A big tilted fruit's rim for the zoom.
    const Camera* cam = Camera::main();
    ObjectController* best = nullptr;
    for (ObjectController* f : gm->spawnSystem->spawned())
        if (!f->IsAnchoring() && std::fabs(std::fmod(f->transform().rotation(), 90.f)) > 20 &&
            (!best || f->Level() > best->Level()))
            best = f;
    if (best && cam) {
        const Vec3 p = best->transform().position();
        const float r = best->GetTopY() - p.y;
        rec.edge = cam->WorldToScreenPoint({p.x + r * 0.7071f, p.y + r * 0.7071f});
    } else {
        rec.edge = {540, 1500};
    }
}

// --- a moving game ---------------------------------------------------------------

struct Side {
    std::vector<double> ms;
};


constexpr int kMovingFruits = 12;    // the bot's first drops, until this many are in the tank
constexpr int kMovingFrames = 600;   // then ten seconds of play, every frame kept

struct MovingGame {
    std::vector<DrawList> frames;
    Color clear;
    int64_t drops = 0, merges = 0;  // while recording
    int fruits = 0;                 // in the tank at the end
};

// The game's own bot plays from the start of a seeded game; once a few fruits are in,
// every frame is recorded as the game drew it.
void RecordMovingGame(Application& app, FrameDriver& driver, MovingGame& game) {
    auto& render = app.Get<RenderSystem>();
    const AutoplayStats& stats = AutoplayStats::Get();
    for (int i = 0; i < 3600; ++i) {
        GamePlayManager* gm = GamePlayManager::Instance();
        if (gm && InTank(gm) >= kMovingFruits) break;
        driver.Step();
    }
    const int64_t drops = stats.finishedMoves + stats.currentMoves, merges = stats.merges;
    for (int i = 0; i < kMovingFrames; ++i) {
        driver.Step();
        DrawList list;
        render.BuildFrame(list, game.clear);
        game.frames.push_back(list);
    }
    game.drops = stats.finishedMoves + stats.currentMoves - drops;
    game.merges = stats.merges - merges;
    if (GamePlayManager* gm = GamePlayManager::Instance()) game.fruits = InTank(gm);
}

struct EqualWork {
    double oursMedian = 0, oursP99 = 0, plainMedian = 0, plainP99 = 0, cachedMedian = 0;
};

// The moving game's frames in order, block by block, alternating which side goes first.
// A texture keeps one software back end's copy: the cached side is measured after the
// uncached one is gone, with copies of its own (not a fresh conversion every frame).
EqualWork MeasureEqualWork(const MovingGame& game, int w, int h, int rounds, bool smoke) {
    const size_t count = smoke ? std::min<size_t>(game.frames.size(), 2 * kBlock) : game.frames.size();
    EqualWork r;
    Side o, p, c;
    {
        auto ours = SoftwareBackend::CreateOffscreen(w, h, 1);
        ours->SetCaching(false);
        PlainSdl plain(w, h);
        for (size_t i = 0; i < count; ++i) {  // every texture uploaded on both sides
            ours->Present(game.frames[i], game.clear);
            plain.Draw(game.frames[i], game.clear);
        }
        int block = 0;
        for (int round = 0; round < rounds; ++round)
            for (size_t at = 0; at < count; at += kBlock, ++block) {
                const size_t end = std::min(count, at + kBlock);
                auto runOurs = [&] {
                    for (size_t i = at; i < end; ++i) {
                        const auto t0 = Clock::now();
                        ours->Present(game.frames[i], game.clear);
                        o.ms.push_back(Millis(Clock::now() - t0));
                    }
                };
                auto runPlain = [&] {
                    for (size_t i = at; i < end; ++i) {
                        const auto t0 = Clock::now();
                        plain.Draw(game.frames[i], game.clear);
                        p.ms.push_back(Millis(Clock::now() - t0));
                    }
                };
                if (block % 2) {
                    runPlain();
                    runOurs();
                } else {
                    runOurs();
                    runPlain();
                }
            }
    }
    // Ours as the game runs it, the same frames in order.
    auto cached = SoftwareBackend::CreateOffscreen(w, h);
    for (size_t i = 0; i < count; ++i) cached->Present(game.frames[i], game.clear);
    for (int round = 0; round < rounds; ++round)
        for (size_t i = 0; i < count; ++i) {
            const auto t0 = Clock::now();
            cached->Present(game.frames[i], game.clear);
            c.ms.push_back(Millis(Clock::now() - t0));
        }
    if (o.ms.empty() || p.ms.empty()) return r;
    r.oursMedian = Percentile(o.ms, 0.5);
    r.oursP99 = Percentile(o.ms, 0.99);
    r.plainMedian = Percentile(p.ms, 0.5);
    r.plainP99 = Percentile(p.ms, 0.99);
    r.cachedMedian = Percentile(c.ms, 0.5);
    return r;
}

// The moving game's last frame from both sides, for the eye.
void WriteMovingPictures(const MovingGame& game, const std::filesystem::path& dir) {
    if (game.frames.empty()) return;
    const int w = Screen::width(), h = Screen::height();
    auto ours = SoftwareBackend::CreateOffscreen(w, h, 1);
    ours->SetCaching(false);
    ours->Present(game.frames.back(), game.clear);
    ours->SavePNG((dir / "moving_ours.png").string());
    PlainSdl plain(w, h);
    plain.Draw(game.frames.back(), game.clear);
    IMG_SavePNG(plain.surface(), (dir / "moving_plain_sdl.png").string().c_str());
}

// --- measuring ---------------------------------------------------------------------

void Pin(int cores) {
    cpu_set_t all;
    CPU_ZERO(&all);
    sched_getaffinity(0, sizeof(all), &all);
    if (cores <= 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    int taken = 0;
    for (int c = 0; c < CPU_SETSIZE && taken < cores; ++c)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &set);
            ++taken;
        }
    sched_setaffinity(0, sizeof(set), &set);
}

struct Result {
    double oursMedian = 0, oursP99 = 0, plainMedian = 0, worstMedian = 0, spinMedian = 0, spinP99 = 0;
    double shakeMedian = 0, shakeP99 = 0;
    double allocsPerFrame = 0;
    int threads = 0;
};

Result Measure(const Recording& rec, int w, int h, int blocks) {
    Result r;
    auto ours = SoftwareBackend::CreateOffscreen(w, h);
    PlainSdl plain(w, h);
    r.threads = ours->threads();
    // Warm: every texture uploaded on every side; ours plays the recording twice more,
    // as the game would have played a few seconds before (its kept rasters grow until
    // they hold what the busiest frame needs, then stop).
    for (const DrawList& f : rec.frames) {
        ours->Present(f, rec.clear);
        plain.Draw(f, rec.clear);
    }
    for (int pass = 0; pass < 2; ++pass)
        for (const DrawList& f : rec.frames) ours->Present(f, rec.clear);
    Side o, p, x;
    long long allocs = 0, counted = 0;
    static bool traced = false;
    if (getenv("FT_TRACE") && !traced) {
        traced = true;
        // backtrace() loads its unwinder on first use; do that outside the count.
        void* warm[2];
        backtrace(warm, 2);
    }
    g_traceBudget = 12;
    size_t at = 0;
    for (int b = 0; b < blocks; ++b) {
        auto runOurs = [&] {
            for (int i = 0; i < kBlock; ++i) {
                const DrawList& f = rec.frames[(at + i) % rec.frames.size()];
                const long long a0 = g_allocs.load();
                g_tracing = getenv("FT_TRACE") != nullptr;
                const auto t0 = Clock::now();
                ours->Present(f, rec.clear);
                const auto t1 = Clock::now();
                g_tracing = false;
                allocs += g_allocs.load() - a0;  // before the bench's own bookkeeping
                o.ms.push_back(Millis(t1 - t0));
                ++counted;
            }
        };
        auto runPlain = [&] {
            for (int i = 0; i < kBlock; ++i) {
                const auto t0 = Clock::now();
                plain.Draw(rec.frames[(at + i) % rec.frames.size()], rec.clear);
                p.ms.push_back(Millis(Clock::now() - t0));
            }
        };
        if (b % 2) {
            runPlain();
            runOurs();
        } else {
            runOurs();
            runPlain();
        }
        at += kBlock;
    }
    // Recorded sequences replayed in order, a quarter as many rounds as blocks.
    auto replay = [&](const std::vector<DrawList>& frames) {
        Side side;
        for (int round = 0; round < std::max(1, blocks / 4); ++round)
            for (const DrawList& f : frames) {
                const auto t0 = Clock::now();
                ours->Present(f, rec.clear);
                side.ms.push_back(Millis(Clock::now() - t0));
            }
        return side;
    };
    const Side s = replay(rec.spinning);
    const Side k = replay(rec.shaken);
    // The caches off, once ours is gone: a texture keeps one software back end's copy,
    // and a second back end beside the first would convert every texture every frame.
    ours.reset();
    auto worst = SoftwareBackend::CreateOffscreen(w, h);
    worst->SetCaching(false);
    for (const DrawList& f : rec.frames) worst->Present(f, rec.clear);
    for (int b = 0; b < blocks; ++b)
        for (int i = 0; i < kBlock / 4; ++i) {
            const auto t0 = Clock::now();
            worst->Present(rec.frames[(static_cast<size_t>(b) * kBlock + i) % rec.frames.size()], rec.clear);
            x.ms.push_back(Millis(Clock::now() - t0));
        }
    r.shakeMedian = k.ms.empty() ? 0 : Percentile(k.ms, 0.5);
    r.shakeP99 = k.ms.empty() ? 0 : Percentile(k.ms, 0.99);
    r.oursMedian = Percentile(o.ms, 0.5);
    r.oursP99 = Percentile(o.ms, 0.99);
    r.plainMedian = Percentile(p.ms, 0.5);
    r.worstMedian = Percentile(x.ms, 0.5);
    r.spinMedian = Percentile(s.ms, 0.5);
    r.spinP99 = Percentile(s.ms, 0.99);
    r.allocsPerFrame = counted ? double(allocs) / counted : 0;
    return r;
}

// The popup's show replayed through a fresh back end each time, as it is first shown:
// one picture and pieces alternating.
struct PopupResult {
    double shownMedian = 0, shownP99 = 0, piecesMedian = 0, piecesP99 = 0;
};

PopupResult MeasurePopup(const Recording& rec, int w, int h, int rounds) {
    PopupResult r;
    auto ours = SoftwareBackend::CreateOffscreen(w, h);
    // Warm: uploads, the pile's rasters and each sequence once.
    for (const DrawList& f : rec.frames) ours->Present(f, rec.clear);
    for (const auto* frames : {&rec.popupShown, &rec.popupPieces})
        for (const DrawList& f : *frames) ours->Present(f, rec.clear);
    Side shown, pieces;
    for (int round = 0; round < rounds; ++round)
        for (int which = 0; which < 2; ++which) {
            const bool first = (round + which) % 2 == 0;
            const auto& frames = first ? rec.popupShown : rec.popupPieces;
            Side& side = first ? shown : pieces;
            for (int i = 0; i < 20; ++i) ours->Present(rec.frames[static_cast<size_t>(i)], rec.clear);  // play before it
            for (const DrawList& f : frames) {
                const auto t0 = Clock::now();
                ours->Present(f, rec.clear);
                side.ms.push_back(Millis(Clock::now() - t0));
            }
        }
    if (shown.ms.empty() || pieces.ms.empty()) return r;
    r.shownMedian = Percentile(shown.ms, 0.5);
    r.shownP99 = Percentile(shown.ms, 0.99);
    r.piecesMedian = Percentile(pieces.ms, 0.5);
    r.piecesP99 = Percentile(pieces.ms, 0.99);
    return r;
}

// --- pictures for the eye ------------------------------------------------------------

SDL_Surface* Crop(SDL_Surface* src, SDL_Rect r, int zoom) {
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, r.w * zoom, r.h * zoom, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
    SDL_Rect dst{0, 0, r.w * zoom, r.h * zoom};
    SDL_BlitScaled(src, &r, out, &dst);  // nearest: each pixel a square
    return out;
}

void WritePictures(const Recording& rec, const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    const int w = Screen::width(), h = Screen::height();
    const DrawList& f = rec.frames.back();
    auto ours = SoftwareBackend::CreateOffscreen(w, h);
    for (int i = 0; i < 3; ++i) ours->Present(f, rec.clear);
    ours->SavePNG((dir / "ours.png").string());
    if (!rec.shaken.empty()) {
        // The tank turned furthest, as the shake draws it (everything turning).
        auto shaken = SoftwareBackend::CreateOffscreen(w, h);
        for (size_t i = 0; i < rec.shaken.size() && i < 14; ++i) shaken->Present(rec.shaken[i], rec.clear);
        shaken->SavePNG((dir / "ours_shaken.png").string());
    }
    PlainSdl plain(w, h);
    plain.Draw(f, rec.clear);
    IMG_SavePNG(plain.surface(), (dir / "plain_sdl.png").string().c_str());
    auto old = OffscreenBackend::Create(w, h);
    old->Present(f, rec.clear);
    old->SavePNG((dir / "old_sdl_geometry.png").string());

    // A rotated fruit's rim, 48 px square, 8x: old | plain SDL linear | ours.
    std::vector<uint8_t> px;
    int ow = 0, oh = 0;
    ours->ReadPixels(px, ow, oh);
    SDL_Surface* oursSurface = SDL_CreateRGBSurfaceWithFormatFrom(px.data(), ow, oh, 32, ow * 4, SDL_PIXELFORMAT_RGBA32);
    const SDL_Rect r{std::clamp(int(rec.edge.x) - 24, 0, w - 48), std::clamp(int(rec.edge.y) - 24, 0, h - 48), 48, 48};
    SDL_Surface* parts[3] = {Crop(old->surface(), r, 8), Crop(plain.surface(), r, 8), Crop(oursSurface, r, 8)};
    SDL_Surface* side = SDL_CreateRGBSurfaceWithFormat(0, 3 * 48 * 8 + 2 * 8, 48 * 8, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(side, nullptr, 0xff000000u);
    for (int i = 0; i < 3; ++i) {
        SDL_Rect d{i * (48 * 8 + 8), 0, 48 * 8, 48 * 8};
        SDL_BlitSurface(parts[i], nullptr, side, &d);
        SDL_FreeSurface(parts[i]);
    }
    IMG_SavePNG(side, (dir / "edge_old_plain_ours.png").string().c_str());
    SDL_FreeSurface(side);
    SDL_FreeSurface(oursSurface);
    std::printf("pictures %s (ours.png, ours_shaken.png, plain_sdl.png, old_sdl_geometry.png, edge_old_plain_ours.png)\n",
                dir.string().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // --smoke (make test): two blocks, the figures' own size and cores only.
    const bool smoke = bench::SmokeMode(argc, argv);
    Log::SetEnabled(false);
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    std::string templ = (std::filesystem::temp_directory_path() / "ft_bench_XXXXXX").string();
    const std::filesystem::path dir = mkdtemp(templ.data());
    Prefs::Open(dir);
    Random::InitState(7);
    const int blocks = smoke ? 2 : getenv("FT_BENCH_BLOCKS") ? std::max(2, atoi(getenv("FT_BENCH_BLOCKS"))) : 12;
    bool idle = false;
    const std::filesystem::path out = getenv("FT_BENCH_OUT")
                                          ? std::filesystem::path(getenv("FT_BENCH_OUT"))
                                          : std::filesystem::temp_directory_path() / "fruittank_bench_render";
    Result at1080x2{}, any;
    {
        Application app;
        SetupGame(app);
        app.scenes().LoadScene("Play");
        FrameDriver driver(app, kDt);
        driver.Step();
        Recording rec;
        Record(app, driver, rec);
        if (bench::NoWork(rec.frames.empty() || rec.fruits == 0, "recording the play frames")) return 1;
        std::printf("recorded %zu frames of play, %d fruits in the tank, %zu draws a frame\n", rec.frames.size(),
                    rec.fruits, rec.frames.back().commands().size());
        WritePictures(rec, out);
        const int available = SoftwareBackend::AvailableCores();
        std::printf("%-10s %-5s %7s | %9s %9s | %9s | %9s %9s | %9s %9s | %9s | %s\n", "size", "cores", "threads",
                    "ours_med", "ours_p99", "plain_med", "spin_med", "spin_p99", "shake_med", "shake_p99", "nocache",
                    "ratio");
        for (int cores : {available, 2}) {
            if (smoke && cores != 2) continue;
            Pin(cores == available ? 0 : cores);
            for (auto [w, h] : {std::pair{1080, 1920}, std::pair{540, 960}}) {
                if (smoke && w != 1080) continue;
                const Result r = Measure(rec, w, h, blocks);
                idle = bench::NoWork(r.oursMedian <= 0 || r.plainMedian <= 0 || r.shakeMedian <= 0, "a replay") || idle;
                std::printf("%4dx%-5d %-5d %7d | %9.3f %9.3f | %9.3f | %9.3f %9.3f | %9.3f %9.3f | %9.3f | %.3f\n", w,
                            h, cores, r.threads, r.oursMedian, r.oursP99, r.plainMedian, r.spinMedian, r.spinP99,
                            r.shakeMedian, r.shakeP99, r.worstMedian, r.plainMedian > 0 ? r.oursMedian / r.plainMedian : 0);
                if (cores == 2 && w == 1080) at1080x2 = r;
                any = r;
            }
        }
        (void)any;
        // Still pinned to 2 cores.
        const PopupResult pr = MeasurePopup(rec, 1080, 1920, std::max(2, blocks / 2));
        std::printf("popup show 1080x1920, 2 cores: one picture med %.3f p99 %.3f | pieces med %.3f p99 %.3f\n",
                    pr.shownMedian, pr.shownP99, pr.piecesMedian, pr.piecesP99);
    }
    // A moving game in an application of its own: the bot plays from a seeded start.
    EqualWork equal;
    {
        Random::InitState(11);
        Application app;
        GameSetupOptions setup;
        setup.autoplay = true;
        setup.ads.fillRate = 0;  // no ad takes the screen while recording
        Prefs::SetInt("autoOpenChangeName", 1);  // a returning player: no nickname popup first
        SetupGame(app, setup);
        app.scenes().LoadScene("Play");
        FrameDriver driver(app, kDt);
        driver.Step();
        MovingGame game;
        RecordMovingGame(app, driver, game);
        idle = bench::NoWork(game.frames.empty() || game.drops == 0 || game.merges == 0, "recording the moving game") ||
               idle;
        std::printf("moving game: %zu frames, %lld drops and %lld merges while recorded, %d fruits in the tank at the end\n",
                    game.frames.size(), static_cast<long long>(game.drops), static_cast<long long>(game.merges),
                    game.fruits);
        WriteMovingPictures(game, out);
        equal = MeasureEqualWork(game, 1080, 1920, smoke ? 1 : std::max(1, blocks / 4), smoke);
        idle = bench::NoWork(equal.oursMedian <= 0 || equal.plainMedian <= 0, "the equal-work replay") || idle;
        std::printf("moving game 1080x1920: ours caches off, 1 thread med %.3f p99 %.3f | plain SDL med %.3f p99 %.3f | "
                    "ours cached, 2 cores med %.3f\n",
                    equal.oursMedian, equal.oursP99, equal.plainMedian, equal.plainP99, equal.cachedMedian);
    }
    Prefs::CloseWithoutSaving();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::printf("render_shake_p99_ms %.3f\n", at1080x2.shakeP99);
    std::printf("render_frame_ratio %.3f\n", at1080x2.plainMedian > 0 ? at1080x2.oursMedian / at1080x2.plainMedian : 0);
    std::printf("render_full_tank_p99_ms %.3f\n", at1080x2.oursP99);
    std::printf("render_equal_work_ratio %.3f\n", equal.plainMedian > 0 ? equal.oursMedian / equal.plainMedian : 0);
    if (kCountsAllocations)
        std::printf("render_allocs_per_frame %.2f\n", at1080x2.allocsPerFrame);
    else
        std::printf("render_allocs_per_frame -1 (not counted in a sanitizer build)\n");
    return idle ? 1 : 0;
}
