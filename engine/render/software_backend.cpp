#include "engine/render/software_backend.h"

#include <SDL2/SDL_image.h>
#include <pixman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <span>
#include <thread>
#include <unordered_map>

#include "engine/core/log.h"
#include "engine/platform/cores.h"
#include "engine/render/detail/affine_bilinear.h"
#include "engine/render/detail/frame_plan.h"

namespace engine {
namespace {

constexpr int kMaxThreads = 8;
constexpr uint32_t kNoTint = 0xffffffffu;

struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    Box intersect(const Box& o) const {
        return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    }
};

// dest -> source texel mapping: s = A * d + b.
struct Affine {
    float a = 1, b = 0, c = 0, d = 1;  // [a b; c d]
    float tx = 0, ty = 0;
    Vec2 Apply(Vec2 p) const { return {a * p.x + b * p.y + tx, c * p.x + d * p.y + ty}; }
};

pixman_transform_t ToPixman(const Affine& m) {
    pixman_transform_t t;
    t.matrix[0][0] = pixman_double_to_fixed(m.a);
    t.matrix[0][1] = pixman_double_to_fixed(m.b);
    t.matrix[0][2] = pixman_double_to_fixed(m.tx);
    t.matrix[1][0] = pixman_double_to_fixed(m.c);
    t.matrix[1][1] = pixman_double_to_fixed(m.d);
    t.matrix[1][2] = pixman_double_to_fixed(m.ty);
    t.matrix[2][0] = 0;
    t.matrix[2][1] = 0;
    t.matrix[2][2] = pixman_fixed_1;
    return t;
}

uint8_t Byte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); }

struct OutFormat {
    pixman_format_code_t pixman = PIXMAN_a8r8g8b8;
    bool bgr = false;  // a8b8g8r8: red in the low byte (SDL's RGBA32 on little endian)
    uint32_t Pack(uint8_t r, uint8_t g, uint8_t b, uint8_t a) const {
        return bgr ? (uint32_t{a} << 24) | (uint32_t{b} << 16) | (uint32_t{g} << 8) | r
                   : (uint32_t{a} << 24) | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
    }
    void Unpack(uint32_t p, uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& a) const {
        a = static_cast<uint8_t>(p >> 24);
        g = static_cast<uint8_t>(p >> 8);
        r = static_cast<uint8_t>(bgr ? p : p >> 16);
        b = static_cast<uint8_t>(bgr ? p >> 16 : p);
    }
};

// A buffer of pixels with one pixman view per thread (views are not shared across
// threads: pixman images carry per-draw state such as the transform).
struct Raster {
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    std::array<pixman_image_t*, kMaxThreads> view{};
    int views = 0;

    Raster() = default;
    Raster(const Raster&) = delete;  // views point into px
    Raster& operator=(const Raster&) = delete;

    void Reset(pixman_format_code_t format, int width, int height, int threads, bool clear = true) {
        Release();
        w = width;
        h = height;
        if (px.size() < static_cast<size_t>(w) * h) px.resize(static_cast<size_t>(w) * h);
        if (clear) std::fill(px.begin(), px.begin() + static_cast<ptrdiff_t>(w) * h, 0u);
        views = threads;
        for (int i = 0; i < threads; ++i) view[i] = pixman_image_create_bits(format, w, h, px.data(), w * 4);
    }
    // Released, it holds no picture of any size: a later size check makes it anew.
    void Release() {
        for (int i = 0; i < views; ++i)
            if (view[i]) pixman_image_unref(view[i]);
        view.fill(nullptr);
        views = 0;
        w = h = 0;
    }
    /// Whether it has a view per thread on width x height pixels.
    bool Holds(int width, int height, int threads) const { return views == threads && w == width && h == height; }
    void Swap(Raster& o) {
        std::swap(px, o.px);
        std::swap(w, o.w);
        std::swap(h, o.h);
        std::swap(view, o.view);
        std::swap(views, o.views);
    }
    // Released with its pixels: the memory goes back, not only the picture.
    void Free() {
        Release();
        std::vector<uint32_t>().swap(px);
    }
    size_t bytes() const { return px.capacity() * sizeof(uint32_t); }
    ~Raster() { Release(); }
};

// A picture kept from earlier frames (the retained layer and its base and steady part,
// the scene under a cover, a scene composed ahead, a group's or a label's composite):
// its raster, the picture's size in it, and what it shows, the first `ops` draws of a
// frame (their hashes) over `clear`, while `valid`. Released, it shows nothing and
// holds no pixels; the next use makes it anew at whatever size that needs.
struct KeptPicture {
    Raster raster;
    int w = 0, h = 0;  // of the picture, in a raster at least as big
    bool valid = false;
    size_t ops = 0;
    uint32_t clear = 0;
    std::vector<uint64_t> hashes;

    void Release() {
        raster.Free();
        w = h = 0;
        valid = false;
        ops = 0;
        hashes.clear();
    }
    // Whether a frame whose draws start with `frame` starts with what it shows.
    template <class Ops>
    bool StartsOf(const Ops& frame) const {
        if (ops > frame.size()) return false;
        for (size_t i = 0; i < ops; ++i)
            if (frame[i].hash != hashes[i]) return false;
        return true;
    }
};

enum class OpKind : uint8_t {
    Direct,    // one composite of the texture (scaled, or rotated with its own edges)
    Covered,   // through a coverage mask of its triangles (meshes, stretched rotations)
    Rotated,   // a rotated sprite drawn from a kept rotated raster
    Kept,      // draws composed earlier into a kept raster, drawn as one plain copy
    Folded,    // part of the Kept draw before it
    Group,     // a group's draws composed once at rest, drawn scaled and faded
};

struct Slot;

struct Op {
    OpKind kind = OpKind::Direct;
    bool transformed = false;  // false: an integer offset, no resampling
    bool padEdges = false;     // clamp at the texture's edge instead of fading out
    uint32_t tint = 0;         // premultiplied, output order
    bool tinted = false;
    bool colourTint = false;   // tint is not a grey level
    Slot* slot = nullptr;
    Affine m;
    int offsetX = 0, offsetY = 0;  // untransformed: source = dest + offset
    Box box;
    uint32_t firstTri = 0, triCount = 0;
    int triShiftX = 0, triShiftY = 0;  // the triangles' output pixel of dest pixel (0, 0)
    bool rotatable = false;  // a rotated sprite the rotated cache may keep
    int rotated = -1;        // entry in the rotated cache
    Box clip;
    uint64_t hash = 0;
    uint32_t group = 0;  // the draw command it came from
};

struct Tri {
    Vec2 p[3];
};

struct Slot {
    Raster raster;
    // White art with alpha (glyph atlases): its alpha alone, so a tint draws in one
    // pass as a solid colour through it.
    bool alphaOnly = false;
    std::vector<uint32_t> alphaPx;
    // Views that never carry a transform, for plain copies: pixman frees and allocates
    // an image's transform whenever it switches between identity and not, so a view
    // keeps one kind of use.
    std::array<pixman_image_t*, kMaxThreads> plain{}, alphaPlain{};
    static void Unref(std::array<pixman_image_t*, kMaxThreads>& views) {
        for (auto*& v : views)
            if (v) {
                pixman_image_unref(v);
                v = nullptr;
            }
    }
    void ReleaseViews() {
        Unref(plain);
        Unref(alphaPlain);
    }
    ~Slot() { ReleaseViews(); }
    Texture* texture = nullptr;
    void* owner = nullptr;
    uint32_t version = 0;
    bool transient = false;  // another back end caches the texture; gone after the frame
    bool opaque = false;     // x8 pixels: the top byte is no alpha (pixman draws these)
    // Every texel the same (a white or coloured square stretched into a panel or a dim
    // layer): drawn as a solid colour. Measured on the main thread for this version.
    bool uniform = false;
    uint32_t uniformPx = 0;
    uint32_t uniformOf = ~0u;
    void MeasureUniform() {
        if (uniformOf == version) return;
        uniformOf = version;
        // Plain-colour art is a few texels stretched; big pictures are not worth a scan.
        const size_t n = static_cast<size_t>(raster.w) * raster.h;
        uniform = n > 0 && n <= 4096 && std::all_of(raster.px.begin(), raster.px.begin() + static_cast<ptrdiff_t>(n),
                                       [&](uint32_t p) { return p == raster.px[0]; });
        uniformPx = n > 0 ? raster.px[0] : 0;
    }
    // Rotated art: texels beyond contentRadius from the centre are clear (round art),
    // and the flat cells hold one value each (a frame's empty middle, the wood of its
    // rim, the glass's tint): sampling skips the first and fills the second.
    // Measured on the main thread for this version.
    float contentRadius = -1;
    detail::FlatCells flatCells;
    uint32_t contentOf = ~0u;  // the version they were measured for
    void MeasureContent() {
        if (contentOf == version) return;
        contentOf = version;
        const detail::PixelRows rows{raster.px.data(), raster.w, raster.h, raster.w};
        contentRadius = detail::ContentRadius(rows);
        flatCells.any = false;
        // Small art has no cell worth skipping.
        if (raster.w >= 128 && raster.h >= 128) detail::FindFlatCells(rows, flatCells);
    }
};

// A kept raster of one sprite turned, or a composite of draws; w x h of it is used.
struct RotatedEntry : KeptPicture {
    Slot* slot = nullptr;
    uint32_t version = 0;
    int64_t key[8] = {};
    uint64_t lastUsed = 0;
    int builtBy = -1;  // thread that builds it this frame, -1 when ready
    Affine m;          // raster pixel -> texel, as built
    bool composite = false;  // holds draws composed at the raster's origin (FindKept)
    bool shared = false;     // composite built by every thread, a slice of rows each
    // Shared composites are composed a band of rows a frame: rows [0, rowsReady) are
    // done, [buildRow0, buildRow1) are composed this frame.
    int rowsReady = 0, buildRow0 = 0, buildRow1 = 0;
    uint64_t digest = 0;     // of its key, for the index
    size_t buildFirst = 0, buildCount = 0;  // composite: its draws in buildOps, this frame
    int originX = 0, originY = 0;           // composite: output pixel of raster pixel (0, 0)
};

struct Worker {
    Box band;       // equal rows: the work composed ahead over several frames
    Box frameBand;  // this frame's rows, of equal estimated cost
    pixman_image_t* dest = nullptr;
    pixman_image_t* layer = nullptr;
    pixman_image_t* solid = nullptr;    // 1x1 repeat: a tint as alpha
    pixman_image_t* solidCA = nullptr;  // 1x1 repeat: a tint per channel
    uint32_t solidPx = 0, solidCAPx = 0;
    Raster cov;    // a8 coverage
    Raster covCA;  // tint x coverage, component alpha
    int covW = 0, covH = 0;
};

uint64_t Mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h;
}
uint64_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

}  // namespace

struct SoftwareBackend::Impl {
    detail::KeepSettings settings;

    // Output.
    SDL_Window* window = nullptr;
    SDL_Surface* surface = nullptr;  // window's, or ours for offscreen
    void* surfacePixels = nullptr;
    int outW = 0, outH = 0;
    int pitchWords = 0;
    OutFormat format;
    bool ownSurface = false;

    // Threads.
    int threadCount = 1;
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable wake, done;
    uint64_t jobGeneration = 0;
    int pending = 0;
    bool quit = false;
    void (*job)(Impl&, int) = nullptr;
    std::array<Worker, kMaxThreads> workers;

    // Textures.
    // Checking mode's reference: draws with the checked back end's converted textures
    // (the two never draw at the same time).
    Impl* peer = nullptr;
    std::vector<Slot*> slots;
    std::vector<std::unique_ptr<Slot>> transient;
    std::unordered_map<const Texture*, Slot*> transientByTexture;

    // The frame.
    std::vector<Op> ops;
    std::vector<Tri> tris;
    std::vector<uint64_t> prevHashes;
    std::vector<uint64_t> prevSorted;  // last frame's draws, sorted for lookup
    // What changed since the frame the output holds: last frame's draws as drawn (their
    // boxes, and (hash, index) sorted for lookup); this frame's draws that match them in
    // order draw the same pixels, so only the boxes of the others are composed again.
    bool outputHolds = false;  // the output holds the last composed frame, untouched
    uint32_t outputClear = 0;
    Box outputLogical;  // the black bars around the logical screen are no draw's
    std::vector<Box> prevBoxes;
    std::vector<std::pair<uint64_t, uint32_t>> prevIndex;
    std::vector<uint8_t> dirtyTiles;
    int tilesX = 0, tilesY = 0;
    std::vector<Box> regions;  // the parts of the output composed this frame
    std::vector<SDL_Rect> changed;
    int64_t prevComposed = 0;  // pixels the last frame composed
    std::vector<float> rowCost;        // per output row, for BalanceBands
    std::vector<Op> buildOps;          // draws kept composites are built from this frame
    uint32_t group = 0;                // the draw command being turned into ops
    uint32_t groupBase = 0;            // group before this frame's first command
    float scale = 1, offX = 0, offY = 0;
    Box logical;  // the logical screen inside the output
    uint32_t clearPx = 0;
    uint64_t frame = 0;

    // Retained layer: ops [0, layer.ops) composed once over the clear colour.
    bool caching = true;
    KeptPicture layer;
    detail::PlanWindow planWindow;  // the frames the layer's plan looks back on
    bool rebuildLayer = false;
    // How this frame's rebuild starts: over the clear colour, on the layer as it is,
    // or from a copy of the base or the steady part; what it starts from holds ops
    // [0, layerFrom), and ops [layerFrom, layer.ops) are composed over it.
    using LayerStart = detail::LayerStart;
    LayerStart layerStart = LayerStart::Clear;
    size_t layerFrom = 0;
    size_t firstOp = 0;  // first op drawn into the frame itself
    // The base: the layer as last composed from the clear colour (the screen's backdrop,
    // before it grew over what then held still). When the grown layer stops fitting,
    // the frame and the next layer start from a copy of it instead of from nothing.
    KeptPicture base;
    bool fromBase = false;  // this frame starts from the base, not the layer
    bool layerFromOutput = false;  // the layer is copied from this frame once composed
    // The steady part: the layer as last composed again after it stopped fitting (what
    // held still through the change). Something that changes now and then near the end
    // of a long layer (a blinking badge over a popup) then costs only what follows it,
    // not everything above the backdrop, each time it changes.
    KeptPicture steady;
    bool fromSteady = false;  // this frame starts from the steady part
    bool keepSteady = false;  // this frame's rebuilt layer becomes the steady part

    // Under a changing cover (a popup's dim fading in over a scene that still moves a
    // little): ops [0, under.ops) composed into `under`, kept up to date part by part
    // against what it holds, so a frame whose cover changes costs one copy of it and the
    // draws above, not the whole scene below again.
    KeptPicture under;
    bool useUnder = false;  // this frame composes through it
    Box underLogical;
    std::vector<Box> underBoxes;  // the draws it holds, as for the output
    std::vector<std::pair<uint64_t, uint32_t>> underIndex;
    std::vector<Box> underRegions;  // the parts of it composed this frame

    // Composed ahead: a scene hidden under a cover, ops [0, ahead.ops) over ahead.clear,
    // a few rows of every band per step; a frame whose start matches takes it as its
    // retained layer, so the first frame after the cover costs what a normal one does.
    KeptPicture ahead;
    std::vector<uint64_t> aheadSeen;    // the hidden ops of the last call
    int aheadRow = 0;  // rows [0, aheadRow) of every band are done; valid once all are

    // Rotated rasters.
    std::vector<std::unique_ptr<RotatedEntry>> rotated;  // entries never move: views point into them
    size_t rotatedBytes = 0;
    std::array<int64_t, kMaxThreads> buildLoad{};  // pixels each thread rebuilds this frame
    std::vector<std::pair<uint64_t, int>> entryIndex;  // digest -> entry, valid ones, sorted
    std::vector<int> takenThisFrame;                    // entries given a new key this frame
    // The rotated sprites' placements (digests) this frame and last frame, sorted: a
    // sprite that moved since last frame is likely still moving, and drawn directly.
    std::vector<uint64_t> rotatedSeen, rotatedSeenBefore;
    // Groups' pictures (digests) this frame and last: one is composed once it held still.
    std::vector<uint64_t> groupsSeen, groupsSeenBefore;
    std::vector<Op> restOps;  // a group's draws at rest, while it is looked at
    std::vector<uint32_t> groupsAsOne;  // this frame's groups drawn as one picture, in order

    SoftwareFrameStats stats;

    ~Impl() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            quit = true;
        }
        wake.notify_all();
        for (auto& t : threads) t.join();
        for (Slot* s : slots) {
            s->texture->backendHandle = nullptr;
            s->texture->backendVersion = 0;
            s->texture->releaseBackend = nullptr;
            delete s;
        }
        for (Worker& w : workers) ReleaseWorkerTargets(w, true);
        if (ownSurface && surface) SDL_FreeSurface(surface);
    }

    static void ReleaseWorkerTargets(Worker& w, bool all) {
        if (w.dest) pixman_image_unref(w.dest);
        if (w.layer) pixman_image_unref(w.layer);
        w.dest = w.layer = nullptr;
        if (!all) return;
        if (w.solid) pixman_image_unref(w.solid);
        if (w.solidCA) pixman_image_unref(w.solidCA);
        w.solid = w.solidCA = nullptr;
    }

    // --- threads ---------------------------------------------------------------

    void StartThreads(int wanted) {
        threadCount = std::clamp(wanted > 0 ? wanted : AvailableCores(), 1, kMaxThreads);
        for (int i = 0; i < threadCount; ++i) {
            Worker& w = workers[i];
            w.solid = pixman_image_create_bits(format.pixman, 1, 1, &w.solidPx, 4);
            w.solidCA = pixman_image_create_bits(format.pixman, 1, 1, &w.solidCAPx, 4);
            pixman_image_set_repeat(w.solid, PIXMAN_REPEAT_NORMAL);
            pixman_image_set_repeat(w.solidCA, PIXMAN_REPEAT_NORMAL);
            pixman_image_set_component_alpha(w.solidCA, 1);
        }
        for (int i = 1; i < threadCount; ++i) threads.emplace_back([this, i] { WorkerLoop(i); });
    }

    void WorkerLoop(int index) {
        uint64_t seen = 0;
        for (;;) {
            void (*fn)(Impl&, int) = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return quit || jobGeneration != seen; });
                if (quit) return;
                seen = jobGeneration;
                fn = job;
            }
            fn(*this, index);
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (--pending == 0) done.notify_one();
            }
        }
    }

    /// Runs fn(band) on every thread (this one takes band 0) and waits for all.
    void Run(void (*fn)(Impl&, int)) {
        if (threadCount > 1) {
            std::lock_guard<std::mutex> lock(mutex);
            job = fn;
            pending = threadCount - 1;
            ++jobGeneration;
        }
        if (threadCount > 1) wake.notify_all();
        fn(*this, 0);
        if (threadCount > 1) {
            std::unique_lock<std::mutex> lock(mutex);
            done.wait(lock, [&] { return pending == 0; });
        }
    }

    // --- output ----------------------------------------------------------------

    bool BindSurface(SDL_Surface* s) {
        if (!s) return false;
        if (s == surface && s->pixels == surfacePixels && s->w == outW && s->h == outH) return true;
        surface = s;
        surfacePixels = s->pixels;
        outW = s->w;
        outH = s->h;
        pitchWords = s->pitch / 4;
        const int rows = std::max(1, (outH + threadCount - 1) / threadCount);
        for (int i = 0; i < threadCount; ++i) {
            Worker& w = workers[i];
            ReleaseWorkerTargets(w, false);
            w.band = {0, std::min(outH, i * rows), outW, std::min(outH, (i + 1) * rows)};
            w.dest = pixman_image_create_bits(format.pixman, outW, outH, static_cast<uint32_t*>(s->pixels), s->pitch);
        }
        rowCost.assign(static_cast<size_t>(outH) + 1, 0.f);
        // A new size rebuilds the retained layer.
        layer.raster.Reset(format.pixman, outW, outH, threadCount, false);
        for (int i = 0; i < threadCount; ++i) {
            workers[i].layer = layer.raster.view[i];
            pixman_image_ref(workers[i].layer);
        }
        layer.valid = false;
        outputHolds = false;
        tilesX = (outW + settings.tile - 1) / settings.tile;
        tilesY = (outH + settings.tile - 1) / settings.tile;
        dirtyTiles.assign(static_cast<size_t>(tilesX) * tilesY, 0);
        // At most one region per tile: the lists never grow while drawing.
        regions.reserve(dirtyTiles.size());
        changed.reserve(dirtyTiles.size());
        base.raster.Reset(format.pixman, outW, outH, threadCount, false);
        base.valid = false;
        under.raster.Release();
        under.valid = false;
        underRegions.reserve(dirtyTiles.size());
        steady.raster.Reset(format.pixman, outW, outH, threadCount, false);
        steady.valid = false;
        prevHashes.clear();
        prevBoxes.clear();
        prevIndex.clear();
        planWindow = {};
        ahead.raster.Release();
        ahead.ops = 0;
        ahead.valid = false;
        aheadSeen.clear();
        // Groups' pictures sit at output pixels of the old size.
        for (auto& e : rotated)
            if (e->composite) e->valid = false;
        groupsSeenBefore.clear();
        return true;
    }

    // --- textures --------------------------------------------------------------

    void Convert(const Texture* texture, Slot& slot) {
        SDL_Surface* s = texture->surface();
        if (s->format->format == SDL_PIXELFORMAT_RGB888) return ConvertOpaque(texture, slot);
        slot.opaque = false;
        slot.raster.Reset(format.pixman, s->w, s->h, threadCount, false);
        if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
        for (int y = 0; y < s->h; ++y) {
            const auto* src = static_cast<const uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch;
            uint32_t* dst = slot.raster.px.data() + static_cast<size_t>(y) * s->w;
            for (int x = 0; x < s->w; ++x, src += 4) {
                const uint32_t a = src[3];
                // Most of a picture is solid or empty: no arithmetic there.
                if (a == 255) {
                    dst[x] = format.Pack(src[0], src[1], src[2], 255);
                    continue;
                }
                if (a == 0) {
                    dst[x] = 0;
                    continue;
                }
                auto pre = [a](uint32_t c) { return static_cast<uint8_t>((c * a + 127) / 255); };
                dst[x] = format.Pack(pre(src[0]), pre(src[1]), pre(src[2]), static_cast<uint8_t>(a));
            }
        }
        bool white = true;
        for (int y = 0; y < s->h && white; ++y) {
            const auto* src = static_cast<const uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch;
            for (int x = 0; x < s->w && white; ++x, src += 4)
                white = src[3] == 0 || (src[0] == 255 && src[1] == 255 && src[2] == 255);
        }
        slot.ReleaseViews();
        for (int i = 0; i < threadCount; ++i)
            slot.plain[i] = pixman_image_create_bits(format.pixman, s->w, s->h, slot.raster.px.data(), s->w * 4);
        slot.alphaOnly = white && s->w * s->h > 64;
        if (slot.alphaOnly) {
            const int stride = (s->w + 3) / 4;
            slot.alphaPx.assign(static_cast<size_t>(stride) * s->h, 0);
            auto* bytes = reinterpret_cast<uint8_t*>(slot.alphaPx.data());
            for (int y = 0; y < s->h; ++y) {
                const auto* src = static_cast<const uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch;
                for (int x = 0; x < s->w; ++x) bytes[static_cast<size_t>(y) * stride * 4 + x] = src[x * 4 + 3];
            }
            for (int i = 0; i < threadCount; ++i)
                slot.alphaPlain[i] = pixman_image_create_bits(PIXMAN_a8, s->w, s->h, slot.alphaPx.data(), stride * 4);
        }
        if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
        for (int i = 0; i < threadCount; ++i) pixman_image_set_filter(slot.raster.view[i], PIXMAN_FILTER_BILINEAR, nullptr, 0);
        slot.version = texture->version();
    }

    // A picture without alpha (Texture::FromOpaqueSurface, x8r8g8b8 words): kept as
    // x8 so pixman blends it as opaque, at a constant alpha in one fast pass.
    void ConvertOpaque(const Texture* texture, Slot& slot) {
        SDL_Surface* s = texture->surface();
        const pixman_format_code_t opaque = format.bgr ? PIXMAN_x8b8g8r8 : PIXMAN_x8r8g8b8;
        slot.raster.Reset(opaque, s->w, s->h, threadCount, false);
        slot.opaque = true;
        if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
        for (int y = 0; y < s->h; ++y) {
            const auto* src = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch);
            uint32_t* dst = slot.raster.px.data() + static_cast<size_t>(y) * s->w;
            if (!format.bgr) {
                std::memcpy(dst, src, static_cast<size_t>(s->w) * 4);
                continue;
            }
            for (int x = 0; x < s->w; ++x) {
                const uint32_t p = src[x];
                dst[x] = format.Pack(static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p), 255);
            }
        }
        if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
        slot.ReleaseViews();
        slot.alphaOnly = false;
        for (int i = 0; i < threadCount; ++i) {
            slot.plain[i] = pixman_image_create_bits(opaque, s->w, s->h, slot.raster.px.data(), s->w * 4);
            pixman_image_set_filter(slot.raster.view[i], PIXMAN_FILTER_BILINEAR, nullptr, 0);
        }
        slot.version = texture->version();
    }

    static void ReleaseSlot(void* handle) {
        auto* s = static_cast<Slot*>(handle);
        static_cast<Impl*>(s->owner)->Forget(s);
        delete s;
    }

    // Whether the texture's cached copy is a Slot (another back end's handle is not).
    static bool HeldBySoftware(const Texture* texture) {
        auto* release = texture->releaseBackend.target<void (*)(void*)>();
        return release && *release == &ReleaseSlot;
    }

    Slot* Upload(const Texture* constTexture) {
        if (!constTexture || !constTexture->surface() || constTexture->width() <= 0) return nullptr;
        Texture* texture = const_cast<Texture*>(constTexture);  // the cache fields are ours
        if (texture->backendHandle) {
            Slot* slot = HeldBySoftware(texture) ? static_cast<Slot*>(texture->backendHandle) : nullptr;
            if (slot && (slot->owner == this || (peer && slot->owner == peer))) {
                if (slot->version != texture->version()) Convert(texture, *slot);
                return slot;
            }
            // Another back end caches this texture: a copy for this frame only.
            if (auto it = transientByTexture.find(texture); it != transientByTexture.end()) return it->second;
            auto copy = std::make_unique<Slot>();
            copy->texture = texture;
            copy->owner = this;
            copy->transient = true;
            Convert(texture, *copy);
            transientByTexture[texture] = copy.get();
            transient.push_back(std::move(copy));
            return transient.back().get();
        }
        auto* slot = new Slot();
        slot->texture = texture;
        slot->owner = this;
        Convert(texture, *slot);
        return Own(texture, slot);
    }

    // The texture's cached copy is slot from now on, freed with it.
    Slot* Own(Texture* texture, Slot* slot) {
        slots.push_back(slot);
        texture->backendHandle = slot;
        texture->backendVersion = texture->version();
        texture->releaseBackend = &ReleaseSlot;
        return slot;
    }

    // The last composed frame as an opaque texture, its copy for us taken straight
    // from the output (no conversion); the RGBA surface serves any other back end.
    std::shared_ptr<Texture> CaptureFrame() {
        if (outW <= 0 || frame == 0 || !surface) return nullptr;
        if (window && SDL_GetWindowSurface(window) != surface) return nullptr;  // resized since
        if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
        SDL_Surface* rgba = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
        auto texture = Texture::FromSurface(rgba, "frame@capture");
        if (!texture) {
            if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
            return nullptr;
        }
        auto* slot = new Slot();
        slot->texture = texture.get();
        slot->owner = this;
        // x8: pixman knows the copy is opaque and blends it as a plain copy.
        const pixman_format_code_t opaque = format.bgr ? PIXMAN_x8b8g8r8 : PIXMAN_x8r8g8b8;
        slot->raster.Reset(opaque, outW, outH, threadCount, false);
        slot->opaque = true;
        for (int y = 0; y < outH; ++y)
            std::memcpy(slot->raster.px.data() + static_cast<size_t>(y) * outW,
                        static_cast<const uint8_t*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch,
                        static_cast<size_t>(outW) * 4);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        for (int i = 0; i < threadCount; ++i) {
            slot->plain[i] = pixman_image_create_bits(opaque, outW, outH, slot->raster.px.data(), outW * 4);
            pixman_image_set_filter(slot->raster.view[i], PIXMAN_FILTER_BILINEAR, nullptr, 0);
        }
        slot->version = texture->version();
        Own(texture.get(), slot);
        return texture;
    }

    void Forget(Slot* s) {
        std::erase(slots, s);
        for (auto& e : rotated)
            if (e->slot == s || e->shared) {  // a group's picture may hold any texture
                e->slot = nullptr;
                e->valid = false;
            }
        // Its pointer and version may come back as another texture's: nothing composed
        // with it is taken for that one.
        layer.valid = false;
        under.valid = false;
        base.valid = false;
        outputHolds = false;
        steady.valid = false;
        ahead.ops = 0;
        ahead.valid = false;
        aheadSeen.clear();
    }

    // --- building the frame ----------------------------------------------------

    Vec2 Out(Vec2 p) const { return {p.x * scale + offX, p.y * scale + offY}; }

    Box ClipBox(const DrawCommand& cmd) const {
        Box b = logical;
        if (!cmd.clipped) return b;
        const Vec2 a = Out({cmd.clip.x, cmd.clip.y});
        const Vec2 z = Out({cmd.clip.x + cmd.clip.width, cmd.clip.y + cmd.clip.height});
        const Box c{static_cast<int>(std::floor(a.x)), static_cast<int>(std::floor(a.y)),
                    static_cast<int>(std::ceil(z.x)), static_cast<int>(std::ceil(z.y))};
        return b.intersect(c);
    }

    void SetTint(Op& op, const Color& c) {
        const uint8_t a = Byte(c.a);
        op.tinted = a < 255 || c.r < 0.999f || c.g < 0.999f || c.b < 0.999f;
        op.colourTint = c.r < 0.999f || c.g < 0.999f || c.b < 0.999f;
        op.tint = format.Pack(Byte(c.r * c.a), Byte(c.g * c.a), Byte(c.b * c.a), a);
    }

    // Maps three output points to their texel points; false when degenerate.
    static bool Solve(const Vec2 p[3], const Vec2 s[3], Affine& m) {
        const float e1x = p[1].x - p[0].x, e1y = p[1].y - p[0].y;
        const float e2x = p[2].x - p[0].x, e2y = p[2].y - p[0].y;
        const float det = e1x * e2y - e2x * e1y;
        if (std::fabs(det) < 1e-6f) return false;
        const float f1x = s[1].x - s[0].x, f1y = s[1].y - s[0].y;
        const float f2x = s[2].x - s[0].x, f2y = s[2].y - s[0].y;
        // [f1 f2] * inverse([e1 e2])
        const float i00 = e2y / det, i01 = -e2x / det, i10 = -e1y / det, i11 = e1x / det;
        m.a = f1x * i00 + f2x * i10;
        m.b = f1x * i01 + f2x * i11;
        m.c = f1y * i00 + f2y * i10;
        m.d = f1y * i01 + f2y * i11;
        m.tx = s[0].x - (m.a * p[0].x + m.b * p[0].y);
        m.ty = s[0].y - (m.c * p[0].x + m.d * p[0].y);
        return true;
    }

    static Box Bounds(const Vec2* p, int n) {
        float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
        for (int i = 1; i < n; ++i) {
            x0 = std::min(x0, p[i].x);
            x1 = std::max(x1, p[i].x);
            y0 = std::min(y0, p[i].y);
            y1 = std::max(y1, p[i].y);
        }
        return {static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)), static_cast<int>(std::ceil(x1)),
                static_cast<int>(std::ceil(y1))};
    }

    void AddQuad(Slot* slot, const Vertex* v, const Box& clip) {
        Vec2 p[4], s[4];
        for (int i = 0; i < 4; ++i) {
            p[i] = Out(v[i].position);
            s[i] = {v[i].uv.x * slot->raster.w, v[i].uv.y * slot->raster.h};
        }
        const Vec2 pp[3] = {p[0], p[1], p[3]}, ss[3] = {s[0], s[1], s[3]};
        Affine m;
        if (!Solve(pp, ss, m)) return;
        // A parallelogram with one mapping: the usual quad. Anything else is a mesh.
        const Vec2 p2{p[1].x + p[3].x - p[0].x, p[1].y + p[3].y - p[0].y};
        const Vec2 s2 = m.Apply(p[2]);
        const bool parallelogram = std::fabs(p2.x - p[2].x) < 0.01f && std::fabs(p2.y - p[2].y) < 0.01f &&
                                   std::fabs(s2.x - s[2].x) < 0.05f && std::fabs(s2.y - s[2].y) < 0.05f;
        auto asMesh = [&] {
            const uint32_t first = static_cast<uint32_t>(tris.size());
            tris.push_back({{p[0], p[1], p[2]}});
            tris.push_back({{p[0], p[2], p[3]}});
            AddMesh(slot, m, v[0].color, first, 2, clip);
        };
        if (!parallelogram) return asMesh();
        Op op;
        op.slot = slot;
        op.m = m;
        op.clip = clip;
        SetTint(op, v[0].color);
        const bool axisAligned = std::fabs(m.b) < 1e-5f && std::fabs(m.c) < 1e-5f;
        if (axisAligned) {
            // Pixels whose centres lie inside the quad, clamped at the texture's edge.
            const float x0 = std::min({p[0].x, p[1].x, p[2].x}), x1 = std::max({p[0].x, p[1].x, p[2].x});
            const float y0 = std::min({p[0].y, p[1].y, p[2].y}), y1 = std::max({p[0].y, p[1].y, p[2].y});
            op.box = Box{static_cast<int>(std::ceil(x0 - 0.5f)), static_cast<int>(std::ceil(y0 - 0.5f)),
                         static_cast<int>(std::ceil(x1 - 0.5f)), static_cast<int>(std::ceil(y1 - 0.5f))}
                         .intersect(clip);
            if (op.box.empty()) return;
            op.padEdges = true;
            slot->MeasureUniform();
            const bool unit = std::fabs(m.a - 1) < 1e-4f && std::fabs(m.d - 1) < 1e-4f;
            const float rx = std::round(m.tx), ry = std::round(m.ty);
            if (unit && std::fabs(m.tx - rx) < 1e-3f && std::fabs(m.ty - ry) < 1e-3f) {
                op.offsetX = static_cast<int>(rx);
                op.offsetY = static_cast<int>(ry);
            } else {
                op.transformed = true;
            }
            Push(op);
            return;
        }
        // Rotated. With the whole texture on a raster near its drawn size, the texture's
        // own transparent margin gives smooth edges; otherwise cover the quad exactly.
        const float texelsPerPixel = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
        const bool wholeTexture = std::fabs(s[0].x) < 0.01f && std::fabs(s[0].y) < 0.01f &&
                                  std::fabs(s[2].x - slot->raster.w) < 0.01f &&
                                  std::fabs(s[2].y - slot->raster.h) < 0.01f;
        if (!wholeTexture || texelsPerPixel < 0.66f) return asMesh();
        Box full = Bounds(p, 4);
        op.box = Box{full.x0 - 1, full.y0 - 1, full.x1 + 1, full.y1 + 1}.intersect(clip);
        if (op.box.empty()) return;
        op.transformed = true;
        op.rotatable = !slot->transient && !slot->opaque;
        if (op.rotatable) slot->MeasureContent();
        Push(op);
    }

    void AddMesh(Slot* slot, const Affine& m, const Color& color, uint32_t firstTri, uint32_t count, const Box& clip) {
        Op op;
        op.slot = slot;
        op.kind = OpKind::Covered;
        op.transformed = true;
        op.padEdges = true;
        op.m = m;
        op.clip = clip;
        SetTint(op, color);
        op.firstTri = firstTri;
        op.triCount = count;
        Box b = Bounds(tris[firstTri].p, 3);
        for (uint32_t i = 1; i < count; ++i) {
            const Box o = Bounds(tris[firstTri + i].p, 3);
            b = {std::min(b.x0, o.x0), std::min(b.y0, o.y0), std::max(b.x1, o.x1), std::max(b.y1, o.y1)};
        }
        op.box = b.intersect(clip);
        if (op.box.empty()) return;
        Push(op);
    }

    void Push(Op& op) {
        uint64_t h = Mix(reinterpret_cast<uintptr_t>(op.slot), op.slot->version);
        h = Mix(h, static_cast<uint64_t>(op.kind));
        h = Mix(h, Bits(op.m.a));
        h = Mix(h, Bits(op.m.b));
        h = Mix(h, Bits(op.m.c));
        h = Mix(h, Bits(op.m.d));
        h = Mix(h, Bits(op.m.tx));
        h = Mix(h, Bits(op.m.ty));
        h = Mix(h, (static_cast<uint64_t>(op.box.x0) << 32) ^ static_cast<uint32_t>(op.box.y0));
        h = Mix(h, (static_cast<uint64_t>(op.box.x1) << 32) ^ static_cast<uint32_t>(op.box.y1));
        h = Mix(h, op.tint);
        for (uint32_t i = 0; i < op.triCount; ++i)
            for (const Vec2& p : tris[op.firstTri + i].p) h = Mix(Mix(h, Bits(p.x)), Bits(p.y));
        op.hash = h;
        op.group = group;
        ops.push_back(op);
    }

    static bool IsQuadAt(const std::vector<uint32_t>& idx, uint32_t i, uint32_t end) {
        if (i + 6 > end) return false;
        const uint32_t b = idx[i];
        return idx[i + 1] == b + 1 && idx[i + 2] == b + 2 && idx[i + 3] == b && idx[i + 4] == b + 2 &&
               idx[i + 5] == b + 3;
    }

    void BuildOps(const DrawList& list) {
        ops.clear();
        tris.clear();
        groupBase = group;
        BuildCommands(list.vertices(), list.indices(), list.commands().data(), list.commands().size());
    }

    void BuildCommands(const std::vector<Vertex>& verts, const std::vector<uint32_t>& idx, const DrawCommand* commands,
                       size_t count) {
        for (const DrawCommand& cmd : std::span(commands, count)) {
            ++group;
            if (cmd.indexCount == 0) continue;
            const Box clip = ClipBox(cmd);
            if (clip.empty()) continue;
            Slot* slot = Upload(cmd.texture);
            if (!slot) continue;
            uint32_t i = cmd.firstIndex;
            const uint32_t end = std::min<uint32_t>(cmd.firstIndex + cmd.indexCount, static_cast<uint32_t>(idx.size()));
            while (i + 3 <= end) {
                if (IsQuadAt(idx, i, end) && idx[i] + 3 < verts.size()) {
                    AddQuad(slot, &verts[idx[i]], clip);
                    i += 6;
                    continue;
                }
                MeshRun(slot, verts, idx, i, end, clip);
            }
        }
    }

    // A run of triangles sharing one mapping becomes one covered draw, so their shared
    // edges add up to full coverage.
    void MeshRun(Slot* slot, const std::vector<Vertex>& verts, const std::vector<uint32_t>& idx, uint32_t& i,
                 uint32_t end, const Box& clip) {
        Affine m;
        bool have = false;
        const uint32_t first = static_cast<uint32_t>(tris.size());
        Color color;
        while (i + 3 <= end) {
            if (have && IsQuadAt(idx, i, end)) break;
            const uint32_t a = idx[i], b = idx[i + 1], c = idx[i + 2];
            if (a >= verts.size() || b >= verts.size() || c >= verts.size()) {
                i += 3;
                continue;
            }
            Vec2 p[3], s[3];
            const Vertex* v[3] = {&verts[a], &verts[b], &verts[c]};
            for (int k = 0; k < 3; ++k) {
                p[k] = Out(v[k]->position);
                s[k] = {v[k]->uv.x * slot->raster.w, v[k]->uv.y * slot->raster.h};
            }
            Affine t;
            if (!Solve(p, s, t)) {
                i += 3;
                continue;
            }
            if (have && (std::fabs(t.a - m.a) > 1e-3f || std::fabs(t.b - m.b) > 1e-3f || std::fabs(t.c - m.c) > 1e-3f ||
                         std::fabs(t.d - m.d) > 1e-3f || std::fabs(t.tx - m.tx) > 0.05f ||
                         std::fabs(t.ty - m.ty) > 0.05f))
                break;
            if (!have) {
                m = t;
                color = v[0]->color;
                have = true;
            }
            tris.push_back({{p[0], p[1], p[2]}});
            i += 3;
        }
        const uint32_t count = static_cast<uint32_t>(tris.size()) - first;
        if (have && count > 0) AddMesh(slot, m, color, first, count, clip);
    }

    // --- groups ---------------------------------------------------------------

    // A group whose draws held still at rest since last frame (a popup growing in) is
    // composed once into a kept raster, then drawn as that raster scaled and faded,
    // instead of every piece resampled every frame. Draws that change every frame (an
    // animation inside) stay pieces.
    void ComposeGroups(const DrawList& list) {
        // Checking's reference draws as one the groups the checked frame drew as one,
        // composed anew: the same pictures, none of them kept.
        const std::vector<uint32_t>* asPeer = peer ? &peer->groupsAsOne : nullptr;
        if (asPeer)
            for (auto& e : rotated) e->valid = false;
        for (size_t gi = 0; gi < list.groups().size(); ++gi) {
            const DrawGroup& g = list.groups()[gi];
            if (asPeer && !std::binary_search(asPeer->begin(), asPeer->end(), static_cast<uint32_t>(gi))) continue;
            if (g.firstRestCommand + g.commandCount > list.restCommands().size()) continue;
            const uint32_t lo = groupBase + g.firstCommand + 1, hi = groupBase + g.firstCommand + g.commandCount;
            size_t first = 0;
            while (first < ops.size() && ops[first].group < lo) ++first;
            size_t end = first;
            while (end < ops.size() && ops[end].group <= hi) ++end;
            if (first == end) continue;
            restOps.clear();
            std::swap(ops, restOps);
            BuildCommands(list.restVertices(), list.indices(), list.restCommands().data() + g.firstRestCommand,
                          g.commandCount);
            std::swap(ops, restOps);
            if (restOps.empty()) continue;
            Box b = restOps[0].box;
            uint64_t digest = 0;
            for (const Op& op : restOps) {
                b = {std::min(b.x0, op.box.x0), std::min(b.y0, op.box.y0), std::max(b.x1, op.box.x1),
                     std::max(b.y1, op.box.y1)};
                digest = Mix(digest, op.hash);
            }
            const int w = b.x1 - b.x0, h = b.y1 - b.y0;
            Slot* slot = restOps[0].slot;
            const int64_t key[8] = {static_cast<int64_t>(digest), static_cast<int64_t>(restOps.size()), 0, 0, 0, 0, 2, 0};
            const uint64_t keyDigest = Digest(key, slot, w, h);
            groupsSeen.push_back(keyDigest);
            bool fresh = false;
            int index = Find(key, slot, w, h, keyDigest);
            if (index < 0) {
                if (!asPeer && !std::binary_search(groupsSeenBefore.begin(), groupsSeenBefore.end(), keyDigest)) continue;
                index = Acquire(key, slot, w, h, fresh);
                if (index < 0) continue;  // no room: pieces
            }
            RotatedEntry& e = *rotated[static_cast<size_t>(index)];
            if (fresh) {
                e.composite = true;
                e.shared = true;
                e.rowsReady = 0;
                e.originX = b.x0;
                e.originY = b.y0;
            }
            if (e.rowsReady < e.h) {
                // The next band of its rows, from this frame's draws (the same as before).
                const int rows =
                    asPeer ? e.h : static_cast<int>(std::max<int64_t>(16, settings.groupPixelsPerFrame / std::max(1, w)));
                e.buildFirst = buildOps.size();
                e.buildCount = restOps.size();
                buildOps.insert(buildOps.end(), restOps.begin(), restOps.end());
                e.buildRow0 = e.rowsReady;
                e.buildRow1 = std::min(e.h, e.rowsReady + rows);
                e.rowsReady = e.buildRow1;
                e.builtBy = 0;  // every thread builds a part of the band
                stats.groupPixelsComposed += int64_t{w} * (e.buildRow1 - e.buildRow0);
                if (e.rowsReady < e.h) continue;  // pieces until it is whole
            }
            ops[first] = GroupOp(g, index, digest, slot, lo);
            ops.erase(ops.begin() + static_cast<ptrdiff_t>(first) + 1, ops.begin() + static_cast<ptrdiff_t>(end));
            ++stats.groupsDrawn;
            groupsAsOne.push_back(static_cast<uint32_t>(gi));
        }
    }

    // The group's kept picture (entry index), shown at its scale and alpha.
    Op GroupOp(const DrawGroup& g, int index, uint64_t digest, Slot* slot, uint32_t id) const {
        const RotatedEntry& e = *rotated[static_cast<size_t>(index)];
        const Vec2 p = Out(g.pivot);
        const float s = g.scale, k = 1 / s;
        Op op;
        op.kind = OpKind::Group;
        op.transformed = true;
        op.slot = slot;
        op.rotated = index;
        op.group = id;
        // Output pixel -> picture pixel: back about the pivot to rest, then to the origin.
        op.m = Affine{k, 0, 0, k, p.x - p.x * k - static_cast<float>(e.originX), p.y - p.y * k - static_cast<float>(e.originY)};
        const float x0 = p.x + (static_cast<float>(e.originX) - p.x) * s, y0 = p.y + (static_cast<float>(e.originY) - p.y) * s;
        const float x1 = p.x + (static_cast<float>(e.originX + e.w) - p.x) * s,
                    y1 = p.y + (static_cast<float>(e.originY + e.h) - p.y) * s;
        op.box = Box{static_cast<int>(std::floor(x0)) - 1, static_cast<int>(std::floor(y0)) - 1,
                     static_cast<int>(std::ceil(x1)) + 1, static_cast<int>(std::ceil(y1)) + 1}
                     .intersect(logical);
        op.clip = logical;
        const uint8_t a = Byte(g.alpha);
        op.tinted = a < 255;
        op.tint = format.Pack(a, a, a, a);
        uint64_t h = Mix(Mix(digest, 0x67726f7570ull), Bits(s));
        h = Mix(Mix(h, Bits(p.x)), Bits(p.y));
        op.hash = Mix(h, op.tint);
        return op;
    }

    // --- rotated rasters -------------------------------------------------------

    // The kept raster for key (w x h pixels), found or taken over; fresh when it has to
    // be built this frame (by the thread with the fewest pixels to build so far). -1:
    // no room, draw directly.
    static uint64_t Digest(const int64_t (&key)[8], const Slot* slot, int w, int h) {
        uint64_t digest = Mix(Mix(reinterpret_cast<uintptr_t>(slot), slot->version), (uint64_t(uint32_t(w)) << 32) | uint32_t(h));
        for (int64_t k : key) digest = Mix(digest, static_cast<uint64_t>(k));
        return digest;
    }

    // The entry kept for key, or -1; a hit is counted and marks the entry drawn.
    int Find(const int64_t (&key)[8], Slot* slot, int w, int h, uint64_t digest) {
        auto same = [&](const RotatedEntry& e) {
            return e.valid && e.digest == digest && e.slot == slot && e.version == slot->version && e.w == w &&
                   e.h == h && std::equal(key, key + 8, e.key);
        };
        // Entries valid at the start of the frame are looked up in the sorted index,
        // the ones taken over since then one by one.
        int hitIndex = -1;
        const auto range = std::equal_range(entryIndex.begin(), entryIndex.end(), std::pair{digest, -1},
                                            [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto it = range.first; it != range.second && hitIndex < 0; ++it)
            if (same(*rotated[static_cast<size_t>(it->second)])) hitIndex = it->second;
        for (size_t i = 0; i < takenThisFrame.size() && hitIndex < 0; ++i)
            if (same(*rotated[static_cast<size_t>(takenThisFrame[i])])) hitIndex = takenThisFrame[i];
        if (hitIndex >= 0) {
            ++stats.rotatedCacheHits;
            rotated[static_cast<size_t>(hitIndex)]->lastUsed = frame;
        }
        return hitIndex;
    }

    int Acquire(const int64_t (&key)[8], Slot* slot, int w, int h, bool& fresh) {
        const uint64_t digest = Digest(key, slot, w, h);
        const int hitIndex = Find(key, slot, w, h, digest);
        fresh = hitIndex < 0;
        if (!fresh) return hitIndex;
        RotatedEntry* spare = nullptr;
        int spareIndex = -1;
        // Rasters are allocated in steps of 64 pixels a side and reused for any
        // sprite that fits, so turning sprites allocate nothing once warm.
        const int cw = (w + 63) & ~63, ch = (h + 63) & ~63;
        const size_t need = static_cast<size_t>(cw) * ch;
        auto fits = [&](const RotatedEntry* e) { return e && e->raster.w >= w && e->raster.h >= h; };
        // The smallest entry that fits, the least recently drawn of those (entries drawn
        // this frame stay): big rasters stay free for big sprites, so the cache stops
        // growing once it holds what the busiest frame needs.
        auto area = [](const RotatedEntry& e) { return static_cast<size_t>(e.raster.w) * e.raster.h; };
        for (size_t i = 0; i < rotated.size(); ++i) {
            RotatedEntry& e = *rotated[i];
            if (e.lastUsed >= frame || !fits(&e)) continue;
            if (!spare || area(e) < area(*spare) || (area(e) == area(*spare) && e.lastUsed < spare->lastUsed)) {
                spare = &e;
                spareIndex = static_cast<int>(i);
            }
        }
        if (!spare) {
            if (static_cast<int>(rotated.size()) < settings.rotatedEntries && rotatedBytes + need * 4 <= settings.keptRasterBytes) {
                rotated.push_back(std::make_unique<RotatedEntry>());
                spare = rotated.back().get();
                spareIndex = static_cast<int>(rotated.size()) - 1;
            }
        }
        if (!spare) return -1;
        if (!fits(spare)) {
            const size_t before = spare->raster.px.size();
            spare->raster.Reset(format.pixman, std::max(cw, spare->raster.w), std::max(ch, spare->raster.h),
                                threadCount, false);
            rotatedBytes += (spare->raster.px.size() - before) * 4;
        }
        spare->slot = slot;
        spare->version = slot->version;
        spare->digest = digest;
        takenThisFrame.push_back(spareIndex);
        std::copy(key, key + 8, spare->key);
        spare->w = w;
        spare->h = h;
        spare->composite = false;
        spare->shared = false;
        spare->builtBy = static_cast<int>(std::min_element(buildLoad.begin(), buildLoad.begin() + threadCount) -
                                          buildLoad.begin());
        buildLoad[static_cast<size_t>(spare->builtBy)] += int64_t{w} * h;
        spare->valid = true;
        spare->lastUsed = frame;
        ++stats.rotatedCacheMisses;
        return spareIndex;
    }

    // Scaled or colour-tinted sprites that hold still (the same draws as last frame:
    // HUD panels, the tank's front, labels) are composed once, tint and all, into a
    // kept raster and then drawn as plain copies: even our resampler costs a few times
    // a plain copy. The run [first, end) of one draw command (a label's glyphs) shares
    // one raster.
    void FindKept(size_t first, size_t end) {
        Box b = ops[first].box;
        uint64_t digest = 0;
        for (size_t i = first; i < end; ++i) {
            const Box& o = ops[i].box;
            b = {std::min(b.x0, o.x0), std::min(b.y0, o.y0), std::max(b.x1, o.x1), std::max(b.y1, o.y1)};
            digest = Mix(digest, ops[i].hash);
        }
        const int w = b.x1 - b.x0, h = b.y1 - b.y0;
        if (static_cast<int64_t>(w) * h < settings.keptMinPixels) return;
        const int64_t key[8] = {static_cast<int64_t>(digest), static_cast<int64_t>(end - first), 0, 0, 0, 0, 1, 0};
        bool fresh = false;
        const int index = Acquire(key, ops[first].slot, w, h, fresh);
        if (index < 0) return;
        RotatedEntry& e = *rotated[static_cast<size_t>(index)];
        if (fresh) {
            e.composite = true;
            e.buildFirst = buildOps.size();
            e.buildCount = end - first;
            e.originX = b.x0;
            e.originY = b.y0;
            buildOps.insert(buildOps.end(), ops.begin() + static_cast<ptrdiff_t>(first),
                            ops.begin() + static_cast<ptrdiff_t>(end));
        }
        Op& kept = ops[first];
        kept.kind = OpKind::Kept;
        kept.rotated = index;
        kept.box = b;
        kept.offsetX = b.x0;
        kept.offsetY = b.y0;
        for (size_t i = first + 1; i < end; ++i) ops[i].kind = OpKind::Folded;
    }

    static bool SolidFill(const Op& op) {
        return op.kind == OpKind::Direct && op.padEdges && !op.slot->opaque && op.slot->uniform &&
               op.slot->uniformOf == op.slot->version;
    }

    // Worth keeping: a draw that costs more than a plain copy, drawn the same last frame.
    bool Keepable(const Op& op) const {
        if (op.kind != OpKind::Direct || op.rotatable || !(op.transformed || op.colourTint) || op.slot->transient ||
            SolidFill(op))
            return false;
        return std::binary_search(prevSorted.begin(), prevSorted.end(), op.hash);
    }

    // Rotated, scaled and tinted sprites drawn into the frame itself (not the layer)
    // may come from kept rasters.
    void FindKeptRasters() {
        for (size_t i = firstOp; i < ops.size(); ++i) {
            if (ops[i].rotatable) {
                FindRotated(ops[i]);
                continue;
            }
            if (!Keepable(ops[i])) continue;
            size_t end = i + 1;
            while (end < ops.size() && ops[end].group == ops[i].group && Keepable(ops[end])) ++end;
            FindKept(i, end);
            i = end - 1;
        }
    }

    void FindRotated(Op& op) {
        // The sprite's forward mapping (texel -> output), in steps that move its rim
        // less than settings.visiblePixels: within one step the kept raster is as good.
        const Affine& m = op.m;
        const float det = m.a * m.d - m.b * m.c;
        if (std::fabs(det) < 1e-9f) return;
        const float fa = m.d / det, fb = -m.b / det, fc = -m.c / det, fd = m.a / det;
        const float tw = static_cast<float>(op.slot->raster.w), th = static_cast<float>(op.slot->raster.h);
        const float step = settings.visiblePixels;
        auto q = [step](float v) { return static_cast<int64_t>(std::lround(v / step)); };
        // Where the texture's centre lands; the raster is built for its position to a
        // quarter pixel, so a sprite at rest is drawn exactly where it is.
        const float cx = tw * 0.5f - m.tx, cy = th * 0.5f - m.ty;
        const Vec2 centre{fa * cx + fb * cy, fc * cx + fd * cy};
        // The raster's size follows from the mapping alone, not from where it is drawn.
        const int w = static_cast<int>(std::ceil(std::fabs(fa) * tw + std::fabs(fb) * th)) + 3;
        const int h = static_cast<int>(std::ceil(std::fabs(fc) * tw + std::fabs(fd) * th)) + 3;
        const float originX = std::floor(centre.x - w * 0.5f), originY = std::floor(centre.y - h * 0.5f);
        const float fracX = std::round((centre.x - w * 0.5f - originX) * 4) / 4;
        const float fracY = std::round((centre.y - h * 0.5f - originY) * 4) / 4;
        const int64_t key[8] = {q(fa * tw * 0.5f), q(fb * th * 0.5f), q(fc * tw * 0.5f), q(fd * th * 0.5f),
                                static_cast<int64_t>(fracX * 4), static_cast<int64_t>(fracY * 4), 0, 0};
        const uint64_t digest = Digest(key, op.slot, w, h);
        rotatedSeen.push_back(digest);
        bool fresh = false;
        int index = Find(key, op.slot, w, h, digest);
        if (index < 0) {
            // Moved since last frame: rasterising it for keeping and then copying it
            // costs more than drawing it once, split over the bands, and it is likely
            // still moving. Kept once it has held still for a frame.
            if (!std::binary_search(rotatedSeenBefore.begin(), rotatedSeenBefore.end(), digest)) {
                ++stats.rotatedDirect;
                return;
            }
            index = Acquire(key, op.slot, w, h, fresh);
        }
        if (index < 0) return;  // no room: drawn directly this time
        RotatedEntry* hit = rotated[static_cast<size_t>(index)].get();
        if (fresh) {
            // Raster pixel -> texel, the texture's centre at (w/2, h/2) + the fraction.
            hit->m = m;
            const float rx = w * 0.5f + fracX, ry = h * 0.5f + fracY;
            hit->m.tx = tw * 0.5f - (m.a * rx + m.b * ry);
            hit->m.ty = th * 0.5f - (m.c * rx + m.d * ry);
        }
        op.kind = OpKind::Rotated;
        op.rotated = index;
        op.offsetX = static_cast<int>(originX);
        op.offsetY = static_cast<int>(originY);
        op.box = Box{op.offsetX, op.offsetY, op.offsetX + w, op.offsetY + h}.intersect(op.clip);
    }

    static void BuildRotated(Impl& self, int thread) {
        for (auto& entry : self.rotated) {
            RotatedEntry& e = *entry;
            if (!e.valid || e.builtBy < 0 || (e.builtBy != thread && !e.shared)) continue;
            if (e.composite) {
                // A shared one: this thread's part of this frame's band of its rows.
                const int n = e.shared ? self.threadCount : 1, part = e.shared ? thread : 0;
                const int r0 = e.shared ? e.buildRow0 : 0, r1 = e.shared ? e.buildRow1 : e.h;
                const Box rows{0, r0 + (r1 - r0) * part / n, e.w, r0 + (r1 - r0) * (part + 1) / n};
                for (int y = rows.y0; y < rows.y1; ++y)
                    std::fill_n(e.raster.px.data() + static_cast<size_t>(y) * e.raster.w, e.w, 0u);
                for (size_t k = e.buildFirst; k < e.buildFirst + e.buildCount; ++k) {
                    // The same draw, moved to the raster's origin.
                    Op op = self.buildOps[k];
                    op.box = {op.box.x0 - e.originX, op.box.y0 - e.originY, op.box.x1 - e.originX, op.box.y1 - e.originY};
                    if (op.transformed) {
                        op.m.tx += op.m.a * e.originX + op.m.b * e.originY;
                        op.m.ty += op.m.c * e.originX + op.m.d * e.originY;
                    } else {
                        op.offsetX += e.originX;
                        op.offsetY += e.originY;
                    }
                    op.triShiftX += e.originX;
                    op.triShiftY += e.originY;
                    self.Draw(op, thread, e.raster.view[thread], rows);
                }
                continue;
            }
            // Our own resampler: pixman's rotated bilinear has no fast path (and none at
            // all for the a8b8g8r8 order), and it writes the whole raster, corners zeroed.
            Raster& from = e.slot->raster;
            detail::ResampleBilinear({from.px.data(), from.w, from.h, from.w}, {e.raster.px.data(), e.w, e.h, e.raster.w},
                                     {e.m.a, e.m.b, e.m.c, e.m.d, e.m.tx, e.m.ty},
                                     {.contentRadius = e.slot->contentRadius, .flatCells = &e.slot->flatCells});
        }
    }

    // --- composing -------------------------------------------------------------

    static void Fill(pixman_image_t* img, const OutFormat& f, uint32_t px, const Box& b) {
        if (b.empty()) return;
        uint8_t r, g, bl, a;
        f.Unpack(px, r, g, bl, a);
        const pixman_color_t c{static_cast<uint16_t>(r * 257), static_cast<uint16_t>(g * 257),
                               static_cast<uint16_t>(bl * 257), static_cast<uint16_t>(a * 257)};
        const pixman_box32_t box{b.x0, b.y0, b.x1, b.y1};
        pixman_image_fill_boxes(PIXMAN_OP_SRC, img, &c, 1, &box);
    }

    void Background(pixman_image_t* img, const Box& band) const {
        // Bars outside the logical screen are black; the screen gets the clear colour.
        const uint32_t black = format.Pack(0, 0, 0, 255);
        const Box l = logical.intersect(band);
        if (l.empty()) {
            Fill(img, format, black, band);
            return;
        }
        Fill(img, format, black, {band.x0, band.y0, band.x1, l.y0});
        Fill(img, format, black, {band.x0, l.y1, band.x1, band.y1});
        Fill(img, format, black, {band.x0, l.y0, l.x0, l.y1});
        Fill(img, format, black, {l.x1, l.y0, band.x1, l.y1});
        Fill(img, format, clearPx, l);
    }

    static void TriangleTraps(const Tri& t, int ox, int oy, pixman_image_t* mask) {
        Vec2 v[3] = {{t.p[0].x - ox, t.p[0].y - oy}, {t.p[1].x - ox, t.p[1].y - oy}, {t.p[2].x - ox, t.p[2].y - oy}};
        std::sort(v, v + 3, [](const Vec2& a, const Vec2& b) { return a.y < b.y; });
        auto fx = [](float f) { return pixman_double_to_fixed(f); };
        auto line = [&](Vec2 a, Vec2 b) {
            pixman_line_fixed_t l;
            l.p1 = {fx(a.x), fx(a.y)};
            l.p2 = {fx(b.x), fx(b.y)};
            return l;
        };
        const Vec2 a = v[0], b = v[1], c = v[2];
        if (c.y - a.y < 1e-4f) return;
        // Is b left of the long edge a -> c?
        const float cross = (c.x - a.x) * (b.y - a.y) - (c.y - a.y) * (b.x - a.x);
        const bool bLeft = cross > 0;
        const pixman_line_fixed_t ac = line(a, c);
        // The halves above and below b: the short edge on b's side, the long one opposite.
        auto half = [&](Vec2 from, Vec2 to) {
            if (to.y - from.y <= 1e-4f) return;
            pixman_trapezoid_t trap;
            trap.top = fx(from.y);
            trap.bottom = fx(to.y);
            trap.left = bLeft ? line(from, to) : ac;
            trap.right = bLeft ? ac : line(from, to);
            pixman_rasterize_trapezoid(mask, &trap, 0, 0);
        };
        half(a, b);
        half(b, c);
    }

    void EnsureCoverage(Worker& w, int width, int height) {
        if (w.covW >= width && w.covH >= height) return;
        w.covW = std::max(w.covW, width);
        w.covH = std::max(w.covH, height);
        // a8 rows are padded to 4 bytes by pixman's stride rule.
        const int stride = (w.covW + 3) / 4;
        w.cov.Release();
        w.cov.px.assign(static_cast<size_t>(stride) * w.covH, 0);
        w.cov.w = w.covW;
        w.cov.h = w.covH;
        w.cov.view[0] = pixman_image_create_bits(PIXMAN_a8, w.covW, w.covH, w.cov.px.data(), stride * 4);
        w.cov.views = 1;
        w.covCA.Reset(format.pixman, w.covW, w.covH, 1, false);
        pixman_image_set_component_alpha(w.covCA.view[0], 1);
    }

    // src OVER dest, src's colours times the op's tint. A colour tint is two passes:
    // dest fades by the tinted alpha (OUT_REVERSE), then the tinted colour adds on
    // (component-alpha ADD); one OVER with a component-alpha mask would blend each
    // channel by its own tint instead of by alpha.
    static void Over(Worker& w, const Op& op, pixman_image_t* src, pixman_image_t* coverage, pixman_image_t* dest,
                     int sx, int sy, const Box& b) {
        const int bw = b.x1 - b.x0, bh = b.y1 - b.y0;
        if (!op.colourTint) {
            pixman_image_t* mask = coverage;
            if (!coverage && op.tinted) {
                w.solidPx = op.tint;
                mask = w.solid;
            }
            pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dest, sx, sy, 0, 0, b.x0, b.y0, bw, bh);
            return;
        }
        pixman_image_t* fade = coverage;
        pixman_image_t* add = coverage;
        if (!coverage) {
            w.solidPx = op.tint;
            w.solidCAPx = op.tint;
            fade = w.solid;
            add = w.solidCA;
        }
        if (coverage) pixman_image_set_component_alpha(coverage, 0);
        pixman_image_composite32(PIXMAN_OP_OUT_REVERSE, src, fade, dest, sx, sy, 0, 0, b.x0, b.y0, bw, bh);
        if (coverage) pixman_image_set_component_alpha(coverage, 1);
        pixman_image_composite32(PIXMAN_OP_ADD, src, add, dest, sx, sy, 0, 0, b.x0, b.y0, bw, bh);
    }

    // src sampled through m (output pixel -> texel) over box b, times the tint, blended
    // straight over dest's pixels: one pass, where a raster in between and its copy
    // cost as much again for the big turned pictures.
    static void Resampled(const detail::PixelRows& src, const Affine& m, bool clampEdges, uint32_t tint,
                          pixman_image_t* dest, const Box& b, const Slot* content = nullptr) {
        const int bw = b.x1 - b.x0, bh = b.y1 - b.y0;
        const int stride = pixman_image_get_stride(dest) / 4;
        uint32_t* at = pixman_image_get_data(dest) + static_cast<ptrdiff_t>(b.y0) * stride + b.x0;
        // Pixel (0, 0) of the rows is output pixel b.x0, b.y0.
        const detail::ResampleMap map{m.a, m.b, m.c, m.d, m.tx + m.a * b.x0 + m.b * b.y0, m.ty + m.c * b.x0 + m.d * b.y0};
        detail::ResampleOptions options{.clampEdges = clampEdges, .tint = tint, .over = true};
        if (content) {
            options.contentRadius = content->contentRadius;
            options.flatCells = &content->flatCells;
        }
        detail::ResampleBilinear(src, {at, bw, bh, stride}, map, options);
    }

    void Draw(const Op& op, int thread, pixman_image_t* dest, const Box& band) {
        if (op.kind == OpKind::Folded) return;
        Worker& w = workers[thread];
        const Box b = op.box.intersect(band);
        if (b.empty()) return;
        const int bw = b.x1 - b.x0, bh = b.y1 - b.y0;
        if (op.kind == OpKind::Kept) {
            // Tint and all are in the raster already.
            pixman_image_composite32(PIXMAN_OP_OVER, rotated[static_cast<size_t>(op.rotated)]->raster.view[thread],
                                     nullptr, dest, b.x0 - op.offsetX, b.y0 - op.offsetY, 0, 0, b.x0, b.y0, bw, bh);
            return;
        }
        if (op.kind == OpKind::Group) {
            const RotatedEntry& e = *rotated[static_cast<size_t>(op.rotated)];
            Resampled({const_cast<uint32_t*>(e.raster.px.data()), e.w, e.h, e.raster.w}, op.m, false,
                      op.tinted ? op.tint : kNoTint, dest, b);
            return;
        }
        if (op.kind == OpKind::Rotated) {
            RotatedEntry& e = *rotated[static_cast<size_t>(op.rotated)];
            if (op.colourTint) {
                const Affine shift{.tx = static_cast<float>(-op.offsetX), .ty = static_cast<float>(-op.offsetY)};
                Resampled({e.raster.px.data(), e.w, e.h, e.raster.w}, shift, false, op.tint, dest, b);
            } else {
                Over(w, op, e.raster.view[thread], nullptr, dest, b.x0 - op.offsetX, b.y0 - op.offsetY, b);
            }
            return;
        }
        if (SolidFill(op)) {
            // A stretched plain colour (a dim layer, a panel): one solid fill.
            w.solidPx = op.tinted ? detail::MultiplyChannels(op.slot->uniformPx, op.tint) : op.slot->uniformPx;
            pixman_image_composite32(PIXMAN_OP_OVER, w.solid, nullptr, dest, 0, 0, 0, 0, b.x0, b.y0, bw, bh);
            return;
        }
        if (op.kind == OpKind::Direct && !op.slot->opaque && (op.transformed || (op.colourTint && !op.slot->alphaOnly))) {
            // pixman's general paths (scaled or turned bilinear, colour tints) cost several
            // times ours; white art samples as its own alpha, so the tint gives its colour.
            const Affine m = op.transformed ? op.m
                                            : Affine{.tx = static_cast<float>(op.offsetX), .ty = static_cast<float>(op.offsetY)};
            const Raster& r = op.slot->raster;
            // A rotated sprite drawn directly skips its clear texels as a kept one does.
            Resampled({const_cast<uint32_t*>(r.px.data()), r.w, r.h, r.w}, m, op.padEdges,
                      op.tinted ? op.tint : kNoTint, dest, b, op.rotatable ? op.slot : nullptr);
            return;
        }
        if (op.kind == OpKind::Direct && op.slot->alphaOnly) {
            // Tint (white when untinted) through the art's alpha: one pass.
            pixman_image_t* alpha = op.slot->alphaPlain[thread];
            pixman_image_set_repeat(alpha, PIXMAN_REPEAT_PAD);
            w.solidPx = op.tinted ? op.tint : format.Pack(255, 255, 255, 255);
            pixman_image_composite32(PIXMAN_OP_OVER, w.solid, alpha, dest, 0, 0, b.x0 + op.offsetX, b.y0 + op.offsetY,
                                     b.x0, b.y0, bw, bh);
            return;
        }
        pixman_image_t* src = op.slot->raster.view[thread];
        pixman_image_set_repeat(src, op.padEdges ? PIXMAN_REPEAT_PAD : PIXMAN_REPEAT_NONE);
        if (op.kind == OpKind::Direct) {
            if (!op.transformed) {
                pixman_image_t* plain = op.slot->plain[thread];
                pixman_image_set_repeat(plain, PIXMAN_REPEAT_PAD);
                Over(w, op, plain, nullptr, dest, b.x0 + op.offsetX, b.y0 + op.offsetY, b);
            } else {
                const pixman_transform_t t = ToPixman(op.m);
                pixman_image_set_transform(src, &t);
                Over(w, op, src, nullptr, dest, b.x0, b.y0, b);
            }
            return;
        }
        // Covered: coverage of the triangles, times the tint, masks the texture.
        EnsureCoverage(w, bw, bh);
        pixman_image_t* cov = w.cov.view[0];
        const pixman_color_t zero{0, 0, 0, 0};
        const pixman_box32_t all{0, 0, bw, bh};
        pixman_image_fill_boxes(PIXMAN_OP_SRC, cov, &zero, 1, &all);
        for (uint32_t i = 0; i < op.triCount; ++i)
            TriangleTraps(tris[op.firstTri + i], b.x0 + op.triShiftX, b.y0 + op.triShiftY, cov);
        pixman_image_t* covMask = cov;
        if (op.tinted && op.colourTint) {
            w.solidPx = op.tint;
            pixman_image_composite32(PIXMAN_OP_SRC, w.solid, cov, w.covCA.view[0], 0, 0, 0, 0, 0, 0, bw, bh);
            covMask = w.covCA.view[0];
        } else if (op.tinted) {
            w.solidPx = op.tint;
            pixman_image_composite32(PIXMAN_OP_IN, w.solid, nullptr, cov, 0, 0, 0, 0, 0, 0, bw, bh);
        }
        const pixman_transform_t t = ToPixman(op.m);
        pixman_image_set_transform(src, &t);
        Over(w, op, src, op.colourTint ? covMask : cov, dest, b.x0, b.y0, b);
    }

    static void CopyRows(pixman_image_t* from, pixman_image_t* to, const Box& b) {
        pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, to, b.x0, b.y0, 0, 0, b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
    }

    static void PhaseRasters(Impl& self, int thread) { BuildRotated(self, thread); }

    // After PhaseRasters on every thread: the layer may draw a group's picture whose
    // rows the other bands made this frame (read while they made them, the layer
    // kept the half-made picture for as long as it held).
    static void PhaseLayer(Impl& self, int thread) {
        Worker& w = self.workers[thread];
        if (w.frameBand.empty()) return;
        if (self.layerStart == LayerStart::Base) CopyRows(self.base.raster.view[thread], w.layer, w.frameBand);
        else if (self.layerStart == LayerStart::Steady) CopyRows(self.steady.raster.view[thread], w.layer, w.frameBand);
        else if (self.layerStart == LayerStart::Clear) self.Background(w.layer, w.frameBand);
        for (size_t i = self.layerFrom; i < self.layer.ops; ++i) self.Draw(self.ops[i], thread, w.layer, w.frameBand);
        // Composed from nothing: this is the screen's base from now on.
        if (self.layerStart == LayerStart::Clear) CopyRows(w.layer, self.base.raster.view[thread], w.frameBand);
        // Composed again after a change: what held still through it.
        if (self.keepSteady) CopyRows(w.layer, self.steady.raster.view[thread], w.frameBand);
    }

    static void PhaseCompose(Impl& self, int thread) {
        Worker& w = self.workers[thread];
        if (w.frameBand.empty()) return;
        // Under a changing cover: its changed parts first (this band's rows of it are
        // only this thread's), then the frame from it.
        const size_t end = self.useUnder ? self.under.ops : self.ops.size();
        pixman_image_t* target = self.useUnder ? self.under.raster.view[thread] : w.dest;
        for (const Box& region : self.useUnder ? self.underRegions : self.regions) {
            const Box b = region.intersect(w.frameBand);
            if (b.empty()) continue;
            if (self.firstOp > 0) {
                // The retained layer (or its base): one opaque copy of everything below
                // the first change.
                CopyRows(self.fromSteady ? self.steady.raster.view[thread] : self.fromBase ? self.base.raster.view[thread] : w.layer,
                         target, b);
            } else {
                self.Background(target, b);
            }
            for (size_t i = self.firstOp; i < end; ++i) self.Draw(self.ops[i], thread, target, b);
        }
        if (!self.useUnder) return;
        for (const Box& region : self.regions) {
            const Box b = region.intersect(w.frameBand);
            if (b.empty()) continue;
            CopyRows(self.under.raster.view[thread], w.dest, b);
            for (size_t i = self.under.ops; i < self.ops.size(); ++i) self.Draw(self.ops[i], thread, w.dest, b);
        }
    }

    void MarkChanged(const Box& box) {
        const Box b = box.intersect({0, 0, outW, outH});
        if (b.empty()) return;
        for (int ty = b.y0 / settings.tile; ty <= (b.y1 - 1) / settings.tile; ++ty)
            std::fill_n(dirtyTiles.begin() + static_cast<ptrdiff_t>(ty) * tilesX + b.x0 / settings.tile,
                        (b.x1 - 1) / settings.tile - b.x0 / settings.tile + 1, uint8_t{1});
    }

    // The parts of the output this frame must compose: where a draw of this frame or
    // of the last one has no counterpart in the other, matched in order (a pixel no
    // such draw touches is covered by the same draws in the same order as before).
    // The whole output when the output does not hold the last frame or most changed.
    void FindChanges() {
        regions.clear();
        const Box whole{0, 0, outW, outH};
        const bool sameBars = logical.x0 == outputLogical.x0 && logical.y0 == outputLogical.y0 &&
                              logical.x1 == outputLogical.x1 && logical.y1 == outputLogical.y1;
        if (!caching || !outputHolds || clearPx != outputClear || !sameBars || !transient.empty()) {
            regions.push_back(whole);
            return;
        }
        std::fill(dirtyTiles.begin(), dirtyTiles.end(), uint8_t{0});
        MarkChangedDraws(0, ops.size(), prevIndex, prevBoxes);
        TileRegions(regions);
    }

    // Marks the boxes of draws [from, to) of this frame that have no counterpart among
    // the draws a picture holds (index: (hash, position) sorted; boxes by position),
    // matched in order, and of the held draws left unmatched.
    void MarkChangedDraws(size_t from, size_t to, const std::vector<std::pair<uint64_t, uint32_t>>& index,
                          const std::vector<Box>& boxes) {
        uint32_t next = 0;  // held draws before this one are matched or changed
        for (size_t i = from; i < to; ++i) {
            const Op& op = ops[i];
            // A sprite drawn directly while it moved sits exactly, its kept raster (made on
            // the first frame it holds still) to a quarter pixel: that frame composes its
            // box again, so no neighbour's change cuts a seam through it later.
            if (op.kind == OpKind::Rotated && rotated[static_cast<size_t>(op.rotated)]->builtBy >= 0) MarkChanged(op.box);
            const auto it = std::lower_bound(index.begin(), index.end(), std::pair{op.hash, next});
            if (it == index.end() || it->first != op.hash) {
                MarkChanged(op.box);
                continue;
            }
            for (uint32_t k = next; k < it->second; ++k) MarkChanged(boxes[k]);
            next = it->second + 1;
        }
        for (size_t k = next; k < boxes.size(); ++k) MarkChanged(boxes[k]);
    }

    // The marked tiles as regions: runs in a row, stacked onto the run above when they
    // line up; the whole output when most of it is marked.
    void TileRegions(std::vector<Box>& out) {
        out.clear();
        const Box whole{0, 0, outW, outH};
        int64_t area = 0;
        for (int ty = 0; ty < tilesY; ++ty) {
            const uint8_t* row = dirtyTiles.data() + static_cast<size_t>(ty) * tilesX;
            for (int tx = 0; tx < tilesX;) {
                if (!row[tx]) {
                    ++tx;
                    continue;
                }
                const int from = tx;
                while (tx < tilesX && row[tx]) ++tx;
                const Box run = Box{from * settings.tile, ty * settings.tile, tx * settings.tile, (ty + 1) * settings.tile}.intersect(whole);
                area += int64_t{run.x1 - run.x0} * (run.y1 - run.y0);
                auto above = std::find_if(out.begin(), out.end(), [&](const Box& r) {
                    return r.x0 == run.x0 && r.x1 == run.x1 && r.y1 == run.y0;
                });
                if (above != out.end()) above->y1 = run.y1;
                else out.push_back(run);
            }
        }
        if (static_cast<float>(area) > settings.mostOfTheScreen * static_cast<float>(outW) * static_cast<float>(outH)) {
            out.clear();
            out.push_back(whole);
        }
    }

    // When most of the frame changes because a cover over the scene changes (a dim
    // fading), the scene under it comes from `under`, brought up to date where its own
    // draws changed.
    void PlanUnder() {
        useUnder = false;
        if (!caching || !transient.empty() || regions.size() != 1 || regions[0].x1 - regions[0].x0 < outW ||
            regions[0].y1 - regions[0].y0 < outH)
            return;
        // The last draw over nearly the whole screen in one plain colour, past the layer.
        const int64_t screen = int64_t{logical.x1 - logical.x0} * (logical.y1 - logical.y0);
        size_t cover = 0;
        for (size_t i = ops.size(); i-- > firstOp + 1;) {
            const Box b = ops[i].box.intersect(logical);
            if (SolidFill(ops[i]) && !b.empty() &&
                int64_t{b.x1 - b.x0} * (b.y1 - b.y0) * 10 >= screen * settings.coverTenths) {
                cover = i;
                break;
            }
        }
        if (cover == 0) return;
        useUnder = true;
        under.ops = cover;
        const Box whole{0, 0, outW, outH};
        const bool sameBars = logical.x0 == underLogical.x0 && logical.y0 == underLogical.y0 &&
                              logical.x1 == underLogical.x1 && logical.y1 == underLogical.y1;
        if (!under.raster.Holds(outW, outH, threadCount)) {
            under.raster.Reset(format.pixman, outW, outH, threadCount, false);
            under.valid = false;
        }
        if (!under.valid || under.clear != clearPx || !sameBars) {
            underRegions.clear();
            underRegions.push_back(whole);
        } else {
            std::fill(dirtyTiles.begin(), dirtyTiles.end(), uint8_t{0});
            MarkChangedDraws(0, under.ops, underIndex, underBoxes);
            TileRegions(underRegions);
        }
        under.valid = true;
        under.clear = clearPx;
        underLogical = logical;
        underBoxes.clear();
        underIndex.clear();
        for (size_t i = 0; i < under.ops; ++i) {
            underBoxes.push_back(ops[i].box);
            underIndex.emplace_back(ops[i].hash, static_cast<uint32_t>(i));
        }
        std::sort(underIndex.begin(), underIndex.end());
        for (const Box& r : underRegions) stats.underPixels += int64_t{r.x1 - r.x0} * (r.y1 - r.y0);
    }

    // After composing: what the output holds, for the next frame's FindChanges.
    void RememberOutput() {
        // Another back end's textures are copied for one frame only: their draws
        // could match a different texture next frame.
        outputHolds = caching && transient.empty();
        outputClear = clearPx;
        outputLogical = logical;
        prevBoxes.clear();
        prevIndex.clear();
        for (size_t i = 0; i < ops.size(); ++i) {
            prevBoxes.push_back(ops[i].box);
            prevIndex.emplace_back(ops[i].hash, static_cast<uint32_t>(i));
        }
        std::sort(prevIndex.begin(), prevIndex.end());
        changed.clear();
        for (const Box& r : regions) changed.push_back({r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0});
        int64_t pixels = 0;
        for (const Box& r : regions) pixels += int64_t{r.x1 - r.x0} * (r.y1 - r.y0);
        stats.composedPixels = pixels;
        prevComposed = pixels;
    }

    static void PhaseLayerFromOutput(Impl& self, int thread) {
        const Worker& w = self.workers[thread];
        if (!w.frameBand.empty()) CopyRows(w.dest, w.layer, w.frameBand);
    }

    // The still frame just composed is the retained layer from now on.
    void LayerFromOutput() {
        Run(&PhaseLayerFromOutput);
        layer.ops = ops.size();
        layer.hashes.clear();
        for (const Op& op : ops) layer.hashes.push_back(op.hash);
        layer.clear = clearPx;
        layer.valid = true;
    }

    // Bands of equal estimated cost rather than equal height: the tank and its fruits
    // sit low on the screen, the HUD's text high. Costs are rough nanoseconds per pixel.
    void BalanceBands() {
        for (int t = 0; t < threadCount; ++t) workers[t].frameBand = workers[t].band;
        if (threadCount == 1 || outH <= 0) return;
        std::fill(rowCost.begin(), rowCost.end(), 0.f);
        auto add = [&](const Box& b, float perRow) {
            rowCost[static_cast<size_t>(b.y0)] += perRow;
            rowCost[static_cast<size_t>(b.y1)] -= perRow;
        };
        auto draws = [&](size_t from, size_t to, const Box& region) {
            for (size_t i = from; i < to; ++i) {
                const Op& op = ops[i];
                const Box b = op.box.intersect(region);
                if (b.empty() || op.kind == OpKind::Folded) continue;
                float perPixel = 0.6f;
                if (op.kind == OpKind::Covered) perPixel = 30.f;
                else if (SolidFill(op)) perPixel = 0.3f;
                else if ((op.kind == OpKind::Direct && (op.transformed || op.colourTint)) || op.kind == OpKind::Group)
                    perPixel = 2.5f;
                else if (op.kind == OpKind::Rotated && op.colourTint) perPixel = 2.5f;
                // Each draw's own overhead, about a third of a microsecond, spread over its rows.
                add(b, perPixel * static_cast<float>(b.x1 - b.x0) + 300.f / static_cast<float>(b.y1 - b.y0));
            }
        };
        for (const Box& region : useUnder ? underRegions : regions) {
            add(region, 0.25f * static_cast<float>(region.x1 - region.x0));  // the layer's copy or the clear
            draws(firstOp, useUnder ? under.ops : ops.size(), region);
        }
        if (useUnder)
            for (const Box& region : regions) {
                add(region, 0.25f * static_cast<float>(region.x1 - region.x0));  // the copy of what is under
                draws(under.ops, ops.size(), region);
            }
        // The same bands compose the layer again, over the whole screen.
        if (rebuildLayer) draws(layerFrom, layer.ops, {0, 0, outW, outH});
        float running = 0, total = 0;
        for (int y = 0; y < outH; ++y) {
            running += rowCost[static_cast<size_t>(y)];
            total += running;
        }
        running = 0;
        float done = 0;
        int y = 0;
        for (int t = 0; t < threadCount; ++t) {
            const int from = y;
            const float until = total * static_cast<float>(t + 1) / static_cast<float>(threadCount);
            while (y < outH && (t == threadCount - 1 || done < until)) {
                running += rowCost[static_cast<size_t>(y)];
                done += running;
                ++y;
            }
            workers[t].frameBand = {0, from, outW, y};
        }
    }

    static void PhaseAhead(Impl& self, int thread) {
        const Worker& w = self.workers[thread];
        const Box b{w.band.x0, w.band.y0 + self.aheadRow, w.band.x1,
                    std::min(w.band.y1, w.band.y0 + self.aheadRow + self.settings.aheadRows)};
        if (b.empty()) return;
        pixman_image_t* dest = self.ahead.raster.view[thread];
        self.Background(dest, b);
        for (size_t i = 0; i < self.ahead.ops; ++i) self.Draw(self.ops[i], thread, dest, b);
    }

    bool ComposeAhead(const DrawList& list, Color clear, std::chrono::steady_clock::time_point until) {
        if (!caching || outW <= 0) return true;  // nothing kept: nothing to do ahead
        BeginFrame(clear);
        BuildOps(list);
        const bool usable = transient.empty();  // another back end's textures last one frame
        transient.clear();
        transientByTexture.clear();
        size_t same = 0;
        const size_t n = std::min(ops.size(), aheadSeen.size());
        while (same < n && ops[same].hash == aheadSeen[same]) ++same;
        aheadSeen.clear();
        for (const Op& op : ops) aheadSeen.push_back(op.hash);
        // What it holds, or was composing, has changed: start again on what held still.
        if (!usable || (ahead.ops > 0 && (same < ahead.ops || clearPx != ahead.clear))) {
            ahead.ops = 0;
            ahead.valid = false;
        }
        if (!usable) return true;  // drawn whole on its frame anyway
        if (ahead.ops == 0) {
            if (same == 0) return false;  // a first look says nothing about what holds still
            ahead.ops = same;
            ahead.hashes.assign(aheadSeen.begin(), aheadSeen.begin() + static_cast<ptrdiff_t>(same));
            ahead.clear = clearPx;
            aheadRow = 0;
            if (!ahead.raster.Holds(outW, outH, threadCount))
                ahead.raster.Reset(format.pixman, outW, outH, threadCount, false);
        }
        int bandRows = 0;
        for (int i = 0; i < threadCount; ++i) bandRows = std::max(bandRows, workers[i].band.y1 - workers[i].band.y0);
        while (!ahead.valid && std::chrono::steady_clock::now() < until) {
            Run(&PhaseAhead);
            aheadRow += settings.aheadRows;
            ahead.valid = aheadRow >= bandRows;
        }
        return ahead.valid;
    }

    // The layer composed ahead becomes the retained layer when this frame starts with it.
    bool TakeAhead() {
        if (!ahead.valid || ahead.ops > ops.size() || clearPx != ahead.clear || !ahead.raster.Holds(outW, outH, threadCount))
            return false;
        if (!ahead.StartsOf(ops)) return false;
        layer.raster.Swap(ahead.raster);
        for (int i = 0; i < threadCount; ++i) {
            if (workers[i].layer) pixman_image_unref(workers[i].layer);
            workers[i].layer = layer.raster.view[i];
            pixman_image_ref(workers[i].layer);
        }
        layer.ops = ahead.ops;
        layer.hashes = ahead.hashes;
        layer.clear = ahead.clear;
        layer.valid = true;
        ahead.ops = 0;
        ahead.valid = false;
        aheadSeen.clear();
        planWindow = {};
        return true;
    }

    void PlanLayer() {
        firstOp = 0;
        rebuildLayer = false;
        layerFromOutput = false;
        fromBase = false;
        fromSteady = false;
        keepSteady = false;
        layerStart = LayerStart::Clear;
        if (!caching || !transient.empty()) {
            layer.valid = false;
            base.valid = false;
            steady.valid = false;
            return;
        }
        // The start of the frame that is the same as last frame's.
        size_t same = 0;
        const size_t n = std::min(ops.size(), prevHashes.size());
        while (same < n && ops[same].hash == prevHashes[same]) ++same;
        if (clearPx != layer.clear) layer.valid = false;
        if (clearPx != base.clear) base.valid = false;
        if (clearPx != steady.clear) steady.valid = false;
        detail::FrameFacts facts;
        facts.firstFrame = prevHashes.empty();
        facts.draws = ops.size();
        facts.sameAsLast = same;
        facts.layerFits = layer.valid && layer.StartsOf(ops);
        facts.baseFits = base.valid && base.ops > 0 && base.StartsOf(ops);
        // Only when it holds more than the base.
        facts.steadyFits = steady.valid && steady.ops > (facts.baseFits ? base.ops : 0) && steady.StartsOf(ops);
        facts.layerOps = layer.ops;
        facts.baseOps = base.ops;
        facts.steadyOps = steady.ops;
        facts.outputHolds = outputHolds;
        facts.lastComposed = prevComposed;
        facts.outputPixels = int64_t{outW} * outH;
        if (!facts.layerFits && TakeAhead()) {
            firstOp = layer.ops;
            stats.retainedOps = static_cast<int>(firstOp);
            return;
        }
        const detail::LayerPlan plan = detail::PlanLayer(facts, planWindow, settings);
        planWindow = plan.next;
        if (plan.copyOutput) {
            layerFromOutput = true;
            ++stats.layerRebuilds;
        }
        if (plan.rebuild) {
            layerStart = plan.start;
            layerFrom = plan.from;
            layer.ops = plan.layerOps;
            layer.hashes.clear();
            for (size_t i = 0; i < layer.ops; ++i) layer.hashes.push_back(ops[i].hash);
            layer.clear = clearPx;
            layer.valid = true;
            rebuildLayer = true;
            ++stats.layerRebuilds;
            stats.layerOpsComposed = static_cast<int>(layer.ops - layerFrom);
            if (layerStart == LayerStart::Clear) {
                ++stats.layerWholeRebuilds;
                base.ops = layer.ops;
                base.hashes = layer.hashes;
                base.clear = clearPx;
                base.valid = true;
                steady.valid = false;  // a new screen
            } else if (plan.keepSteady) {
                keepSteady = true;
                steady.ops = layer.ops;
                steady.hashes = layer.hashes;
                steady.clear = clearPx;
                steady.valid = true;
            }
        }
        if (facts.firstFrame) return;
        firstOp = plan.firstOp;
        fromSteady = plan.from0 == detail::FrameStart::Steady;
        fromBase = plan.from0 == detail::FrameStart::Base;
        stats.retainedOps = static_cast<int>(firstOp);
    }

    void BeginFrame(Color clear) {
        const int lw = Screen::width(), lh = Screen::height();
        scale = std::min(static_cast<float>(outW) / lw, static_cast<float>(outH) / lh);
        offX = std::floor((outW - lw * scale) * 0.5f);
        offY = std::floor((outH - lh * scale) * 0.5f);
        logical = Box{static_cast<int>(offX), static_cast<int>(offY), static_cast<int>(std::lround(offX + lw * scale)),
                      static_cast<int>(std::lround(offY + lh * scale))}
                      .intersect({0, 0, outW, outH});
        // The clear colour replaces what was there, as the GPU path clears.
        clearPx = format.Pack(Byte(clear.r), Byte(clear.g), Byte(clear.b), 255);
    }

    void Compose(const DrawList& list, Color clear) {
        ++frame;
        BeginFrame(clear);
        const int rebuilds = stats.layerRebuilds, whole = stats.layerWholeRebuilds;
        stats = {};
        stats.layerRebuilds = rebuilds;
        stats.layerWholeRebuilds = whole;
        buildLoad.fill(0);
        entryIndex.clear();
        takenThisFrame.clear();
        for (size_t i = 0; i < rotated.size(); ++i) {
            rotated[i]->builtBy = -1;
            if (rotated[i]->valid) entryIndex.emplace_back(rotated[i]->digest, static_cast<int>(i));
        }
        std::sort(entryIndex.begin(), entryIndex.end());
        buildOps.clear();
        BuildOps(list);
        groupsAsOne.clear();
        if (caching || peer) ComposeGroups(list);
        stats.ops = static_cast<int>(ops.size());
        PlanLayer();
        if (caching) FindKeptRasters();
        FindChanges();
        PlanUnder();
        BalanceBands();
        Run(&PhaseRasters);
        if (rebuildLayer) Run(&PhaseLayer);
        Run(&PhaseCompose);
        if (layerFromOutput) LayerFromOutput();
        RememberOutput();
        prevHashes.clear();
        for (const Op& op : ops) prevHashes.push_back(op.hash);
        prevSorted.assign(prevHashes.begin(), prevHashes.end());
        std::sort(prevSorted.begin(), prevSorted.end());
        transient.clear();
        transientByTexture.clear();
        std::sort(rotatedSeen.begin(), rotatedSeen.end());
        rotatedSeenBefore.swap(rotatedSeen);
        rotatedSeen.clear();
        std::sort(groupsSeen.begin(), groupsSeen.end());
        groupsSeenBefore.swap(groupsSeen);
        groupsSeen.clear();
    }
};

// --- SoftwareBackend ------------------------------------------------------------

int SoftwareBackend::AvailableCores() { return engine::AvailableCores(); }

namespace {
bool WindowFormat(Uint32 sdl, OutFormat& out) {
    switch (sdl) {
        case SDL_PIXELFORMAT_ARGB8888:
        case SDL_PIXELFORMAT_RGB888: out = {PIXMAN_a8r8g8b8, false}; return true;
        case SDL_PIXELFORMAT_ABGR8888:
        case SDL_PIXELFORMAT_BGR888: out = {PIXMAN_a8b8g8r8, true}; return true;
        default: return false;
    }
}
}  // namespace

std::unique_ptr<SoftwareBackend> SoftwareBackend::Make(SDL_Window* window, SDL_Surface* surface, bool ownSurface,
                                                       int threads) {
    OutFormat format;
    if (!WindowFormat(surface->format->format, format)) {
        Log::Error("RENDER: pixels are %s, not 32-bit; no software drawing",
                   SDL_GetPixelFormatName(surface->format->format));
        if (ownSurface) SDL_FreeSurface(surface);
        return nullptr;
    }
    std::unique_ptr<SoftwareBackend> b(new SoftwareBackend());
    b->_impl = std::make_unique<Impl>();
    Impl& impl = *b->_impl;
    impl.window = window;
    impl.ownSurface = ownSurface;
    impl.format = format;
    impl.StartThreads(threads);
    // The kept rasters' bookkeeping never grows while drawing.
    impl.rotated.reserve(static_cast<size_t>(impl.settings.rotatedEntries));
    impl.entryIndex.reserve(static_cast<size_t>(impl.settings.rotatedEntries));
    impl.takenThisFrame.reserve(static_cast<size_t>(impl.settings.rotatedEntries));
    impl.buildOps.reserve(1024);
    impl.groupsAsOne.reserve(64);
    impl.BindSurface(surface);
    return b;
}

std::unique_ptr<SoftwareBackend> SoftwareBackend::CreateForWindow(SDL_Window* window, int threads) {
    SDL_Surface* s = window ? SDL_GetWindowSurface(window) : nullptr;
    if (!s) {
        Log::Error("RENDER: no window surface for software drawing: %s", SDL_GetError());
        return nullptr;
    }
    return Make(window, s, false, threads);
}

std::unique_ptr<SoftwareBackend> SoftwareBackend::CreateOffscreen(int width, int height, int threads) {
    if (width <= 0 || height <= 0) {
        width = Screen::width();
        height = Screen::height();
    }
    // RGBA32 bytes are a8b8g8r8 words on little endian: read back without conversion.
    static_assert(SDL_BYTEORDER == SDL_LIL_ENDIAN, "the offscreen layout assumes little endian");
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ABGR8888);
    if (!s) {
        Log::Error("RENDER: no offscreen surface: %s", SDL_GetError());
        return nullptr;
    }
    return Make(nullptr, s, true, threads);
}

SoftwareBackend::~SoftwareBackend() = default;

void SoftwareBackend::Prepare(const DrawList& list) {
    Impl& impl = *_impl;
    if (impl.outW <= 0) return;  // the output's pixel order is not known before its first frame
    // Only textures no back end holds yet: a copy of another's would last one frame.
    for (const DrawCommand& c : list.commands())
        if (c.texture && !c.texture->backendHandle) impl.Upload(c.texture);
}

void SoftwareBackend::Present(const DrawList& list, Color clear) {
    Impl& impl = *_impl;
    if (impl.window) {
        SDL_Surface* s = SDL_GetWindowSurface(impl.window);
        if (!impl.BindSurface(s)) return;
        const int lw = Screen::width(), lh = Screen::height();
        Screen::SetOutputScale(std::min(static_cast<float>(impl.outW) / lw, static_cast<float>(impl.outH) / lh));
    }
    if (SDL_MUSTLOCK(impl.surface)) SDL_LockSurface(impl.surface);
    impl.Compose(list, clear);
    if (_reference) CheckFrame(list, clear);
    if (SDL_MUSTLOCK(impl.surface)) SDL_UnlockSurface(impl.surface);
}

bool SoftwareBackend::ResizeOutput(int width, int height) {
    Impl& impl = *_impl;
    if (!impl.ownSurface || width <= 0 || height <= 0) return false;
    if (width == impl.outW && height == impl.outH) return true;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, impl.surface->format->format);
    if (!s) {
        Log::Error("RENDER: no offscreen surface of %dx%d: %s", width, height, SDL_GetError());
        return false;
    }
    SDL_Surface* old = impl.surface;
    impl.BindSurface(s);
    SDL_FreeSurface(old);
    return true;
}

void SoftwareBackend::SetCheckDrawing(bool on, const std::string& picturesAt) {
    _picturesAt = picturesAt;
    if (on == checkDrawing()) return;
    if (!on) {
        _reference.reset();
        return;
    }
    Impl& impl = *_impl;
    if (!impl.surface) return;
    // The output's own pixel order: the reference draws with this back end's textures.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, std::max(1, impl.outW), std::max(1, impl.outH), 32,
                                                    impl.surface->format->format);
    if (!s) {
        Log::Error("RENDER: no surface to check drawing on: %s", SDL_GetError());
        return;
    }
    _reference = Make(nullptr, s, true, impl.threadCount);
    if (!_reference) return;
    _reference->_impl->peer = &impl;
    _reference->SetCaching(false);
    _framesChecked = 0;
    _mismatches = 0;
    _lastMismatch = {0, 0, 0, 0};
    _checkFrame = 0;
}

// Drawn whole, the same frame must show what the kept pictures showed: a tile of the
// output where many pixels are far apart is a stale or missing picture (kept rotated
// rasters and groups' pictures sit a fraction of a pixel off: their edges differ only).
void SoftwareBackend::CheckFrame(const DrawList& list, Color clear) {
    Impl& impl = *_impl;
    Impl& ref = *_reference->_impl;
    ++_checkFrame;
    if (!_reference->ResizeOutput(impl.outW, impl.outH)) return;
    ref.Compose(list, clear);
    ++_framesChecked;
    constexpr int kTileSide = 32;
    constexpr int kFar = 48;
    const auto* a = static_cast<const uint32_t*>(impl.surface->pixels);
    const auto* b = static_cast<const uint32_t*>(ref.surface->pixels);
    const int pa = impl.pitchWords, pb = ref.pitchWords;
    auto far = [](uint32_t x, uint32_t y) {
        for (int shift = 0; shift < 32; shift += 8) {
            const int d = static_cast<int>((x >> shift) & 0xff) - static_cast<int>((y >> shift) & 0xff);
            if (d > kFar || d < -kFar) return true;
        }
        return false;
    };
    Box differs{impl.outW, impl.outH, 0, 0};
    for (int ty = 0; ty < impl.outH; ty += kTileSide)
        for (int tx = 0; tx < impl.outW; tx += kTileSide) {
            const int x1 = std::min(impl.outW, tx + kTileSide), y1 = std::min(impl.outH, ty + kTileSide);
            int count = 0;
            for (int y = ty; y < y1; ++y)
                for (int x = tx; x < x1; ++x) count += far(a[static_cast<size_t>(y) * pa + x], b[static_cast<size_t>(y) * pb + x]);
            if (count * 4 <= (x1 - tx) * (y1 - ty)) continue;
            differs = {std::min(differs.x0, tx), std::min(differs.y0, ty), std::max(differs.x1, x1), std::max(differs.y1, y1)};
        }
    if (differs.empty()) return;
    ++_mismatches;
    _lastMismatch = {differs.x0, differs.y0, differs.x1 - differs.x0, differs.y1 - differs.y0};
    // Which kept pictures the frame came from, to tell which one was stale.
    const char* start = impl.fromSteady ? "steady" : impl.fromBase ? "base" : impl.firstOp > 0 ? "layer" : "clear";
    Log::Warn("RENDER: frame %llu drawn from kept pictures differs from drawing it whole in %d,%d %dx%d "
              "(%d draws: %zu from the %s, %zu under a cover%s, %d groups as one, %d kept rasters)",
              static_cast<unsigned long long>(_checkFrame), _lastMismatch.x, _lastMismatch.y, _lastMismatch.w,
              _lastMismatch.h, impl.stats.ops, impl.firstOp, start, impl.useUnder ? impl.under.ops : size_t{0},
              impl.useUnder ? "" : " (none)", impl.stats.groupsDrawn, impl.stats.rotatedCacheHits);
    if (_mismatches == 1 && !_picturesAt.empty()) {
        SavePNG(_picturesAt + "kept.png");
        _reference->SavePNG(_picturesAt + "whole.png");
    }
}

bool SoftwareBackend::SaveReferencePNG(const std::string& path) const { return _reference && _reference->SavePNG(path); }

std::shared_ptr<Texture> SoftwareBackend::CaptureFrame() { return _impl->CaptureFrame(); }

bool SoftwareBackend::ComposeAhead(const DrawList& list, Color clear, std::chrono::steady_clock::time_point until) {
    return _impl->ComposeAhead(list, clear, until);
}

bool SoftwareBackend::ReadPixels(std::vector<uint8_t>& rgba, int& width, int& height) {
    Impl& impl = *_impl;
    if (!impl.surface) return false;
    width = impl.outW;
    height = impl.outH;
    rgba.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        const auto* row = static_cast<const uint32_t*>(impl.surface->pixels) + static_cast<size_t>(y) * impl.pitchWords;
        uint8_t* out = rgba.data() + static_cast<size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            uint8_t r, g, b, a;
            impl.format.Unpack(row[x], r, g, b, a);
            out[x * 4 + 0] = r;
            out[x * 4 + 1] = g;
            out[x * 4 + 2] = b;
            out[x * 4 + 3] = 255;
        }
    }
    return true;
}

bool SoftwareBackend::SavePNG(const std::string& path) const {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    if (!const_cast<SoftwareBackend*>(this)->ReadPixels(rgba, w, h)) return false;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(rgba.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
    if (!s) return false;
    const bool ok = IMG_SavePNG(s, path.c_str()) == 0;
    if (!ok) Log::Error("RENDER: cannot write %s: %s", path.c_str(), IMG_GetError());
    SDL_FreeSurface(s);
    return ok;
}

int SoftwareBackend::threads() const { return _impl->threadCount; }
int SoftwareBackend::outputWidth() const { return _impl->outW; }
int SoftwareBackend::outputHeight() const { return _impl->outH; }
void SoftwareBackend::SetCaching(bool on) {
    _impl->caching = on;
    _impl->layer.valid = false;
    _impl->under.valid = false;
    _impl->base.valid = false;
    _impl->outputHolds = false;
    _impl->steady.valid = false;
    if (!on)
        for (auto& e : _impl->rotated) e->valid = false;
}
const SoftwareFrameStats& SoftwareBackend::stats() const { return _impl->stats; }
const std::vector<SDL_Rect>& SoftwareBackend::changedRects() const { return _impl->changed; }
void SoftwareBackend::ForgetOutput() { _impl->outputHolds = false; }

// --- SoftwareWindowBackend --------------------------------------------------------

std::unique_ptr<SoftwareWindowBackend> SoftwareWindowBackend::Create(int width, int height, const std::string& title) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        Log::Error("RENDER: no video: %s", SDL_GetError());
        return nullptr;
    }
    std::unique_ptr<SoftwareWindowBackend> b(new SoftwareWindowBackend());
    b->_window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, std::max(1, width),
                                  std::max(1, height), SDL_WINDOW_RESIZABLE);
    if (!b->_window) {
        Log::Error("RENDER: cannot open a window: %s", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // SDL would otherwise put the window's surface on an OpenGL texture, which on a
    // GPU-less machine is llvmpipe again; the plain X11/Wayland framebuffer is the point.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_AddEventWatch(&WatchWindow, b.get());
    b->_canvas = SoftwareBackend::CreateForWindow(b->_window);
    if (!b->_canvas) return nullptr;  // the destructor closes the window
    return b;
}

SoftwareWindowBackend::~SoftwareWindowBackend() {
    if (_window) SDL_DelEventWatch(&WatchWindow, this);
    _canvas.reset();
    if (_window) {
        SDL_DestroyWindow(_window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

void SoftwareWindowBackend::Prepare(const DrawList& list) { _canvas->Prepare(list); }
std::shared_ptr<Texture> SoftwareWindowBackend::CaptureFrame() { return _canvas->CaptureFrame(); }
bool SoftwareWindowBackend::ComposeAhead(const DrawList& list, Color clear, std::chrono::steady_clock::time_point until) {
    return _canvas->ComposeAhead(list, clear, until);
}

int SoftwareWindowBackend::WatchWindow(void* self, SDL_Event* e) {
    auto* b = static_cast<SoftwareWindowBackend*>(self);
    // What the display showed of the window may be gone: show all of it next time.
    if (e->type == SDL_WINDOWEVENT && e->window.windowID == SDL_GetWindowID(b->_window) &&
        (e->window.event == SDL_WINDOWEVENT_EXPOSED || e->window.event == SDL_WINDOWEVENT_SHOWN ||
         e->window.event == SDL_WINDOWEVENT_RESTORED || e->window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
        b->_showWhole = true;
    return 1;
}

void SoftwareWindowBackend::Present(const DrawList& list, Color clear) {
    // After an expose or a new size the surface may have been made anew: compose and
    // show all of it.
    const bool whole = _showWhole.exchange(false);
    if (whole) _canvas->ForgetOutput();
    _canvas->Present(list, clear);
    // Only what changed goes to the display (the X server copies less, and we wait less).
    const std::vector<SDL_Rect>& changed = _canvas->changedRects();
    int result = 0;
    if (whole) result = SDL_UpdateWindowSurface(_window);
    else if (!changed.empty()) result = SDL_UpdateWindowSurfaceRects(_window, changed.data(), static_cast<int>(changed.size()));
    if (result != 0) {
        static bool logged = false;
        if (!logged) Log::Error("RENDER: cannot show the frame: %s", SDL_GetError());
        logged = true;
    }
}

}  // namespace engine
