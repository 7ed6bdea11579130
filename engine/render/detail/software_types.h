#pragma once
// The software back end's own pieces: pixel buffers and the pictures kept in them,
// draws as it composes them (ops), uploaded textures (slots), kept rasters and the
// per-thread state of a band worker. Only the back end's files include this.
#include <pixman.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/render/detail/affine_bilinear.h"
#include "engine/render/draw.h"

namespace engine::soft {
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

inline pixman_transform_t ToPixman(const Affine& m) {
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

inline uint8_t Byte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); }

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
    // Its converted pixels go (the texture keeps its own): the next draw converts again.
    void Evict() {
        ReleaseViews();
        raster.Free();
        std::vector<uint32_t>().swap(alphaPx);
        converted = false;
    }
    size_t bytes() const { return raster.bytes() + alphaPx.capacity() * sizeof(uint32_t); }
    Texture* texture = nullptr;
    void* owner = nullptr;
    uint32_t version = 0;
    bool transient = false;  // another back end caches the texture; gone after the frame
    bool converted = false;  // raster holds the texture's pixels (for `version`)
    bool captured = false;   // a copy of the output: kept as x8, as the output holds it
    uint64_t lastUsed = 0;   // the owner's frame that last drew it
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

inline uint64_t Mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h;
}
inline uint64_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

}  // namespace engine::soft
