#include "engine/render/software_backend.h"

#include <pixman.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "engine/render/backends.h"
#include "engine/render/detail/affine_bilinear.h"
#include "render_fixture.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define FT_TEST_AVX_STATE 1
#endif

using namespace engine;

namespace {

// A round sprite on a transparent square (what fruit art looks like), red or white.
std::shared_ptr<Texture> Disc(int px, uint8_t r, uint8_t g, uint8_t b) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, px, px, 32, SDL_PIXELFORMAT_RGBA32);
    auto* p = static_cast<uint8_t*>(s->pixels);
    for (int y = 0; y < px; ++y)
        for (int x = 0; x < px; ++x) {
            const float dx = x + 0.5f - px * 0.5f, dy = y + 0.5f - px * 0.5f;
            const float a = std::clamp(px * 0.45f - std::sqrt(dx * dx + dy * dy) + 0.5f, 0.f, 1.f);
            uint8_t* q = p + y * s->pitch + x * 4;
            q[0] = r;
            q[1] = g;
            q[2] = b;
            q[3] = static_cast<uint8_t>(a * 255);
        }
    return Texture::FromSurface(s, "disc");
}

void Quad(DrawList& list, const Texture* t, Vec2 centre, float size, float degrees, Color c = Color::White()) {
    const float a = degrees * 3.14159265f / 180.f, h = size * 0.5f;
    const Vec2 ux{std::cos(a) * h, std::sin(a) * h}, uy{-std::sin(a) * h, std::cos(a) * h};
    const Vec2 corners[4] = {centre - ux - uy, centre + ux - uy, centre + ux + uy, centre - ux + uy};
    list.AddQuad(t, corners, {0, 0}, {1, 1}, c);
}

struct Frame {
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    std::array<int, 4> at(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * w + x) * 4;
        return {px[i], px[i + 1], px[i + 2], px[i + 3]};
    }
};

Frame Read(RenderBackend& b) {
    Frame f;
    b.ReadPixels(f.px, f.w, f.h);
    return f;
}

// Largest channel difference over the frame.
int MaxDiff(const Frame& a, const Frame& b) {
    int d = 0;
    for (size_t i = 0; i < a.px.size() && i < b.px.size(); ++i) d = std::max(d, std::abs(a.px[i] - b.px[i]));
    return d;
}

// A play-like frame: an opaque backdrop, a tinted panel, rotated discs, a clipped quad.
void PlayLike(DrawList& list, const Texture* backdrop, const Texture* disc, const Texture* white, float spin) {
    list.Clear();
    const Vec2 full[4] = {{0, 0}, {1080, 0}, {1080, 1920}, {0, 1920}};
    list.AddQuad(backdrop, full, {0, 0}, {1, 1}, Color::White());
    const Vec2 panel[4] = {{100, 100}, {980, 100}, {980, 300}, {100, 300}};
    list.AddQuad(white, panel, {0, 0}, {1, 1}, {0.2f, 0.4f, 0.8f, 0.6f});
    for (int i = 0; i < 12; ++i)
        Quad(list, disc, {150.f + 70 * i, 900.f + 40 * (i % 3)}, 120, 17.f * i + spin);
    list.PushClip({500, 1400, 100, 100});
    Quad(list, disc, {500, 1400}, 300, 0, {1, 1, 0, 1});
    list.PopClip();
}

// Channels further apart than a kept raster's quarter-pixel placement explains.
int FarChannels(const Frame& a, const Frame& b) {
    int far = 0;
    for (size_t k = 0; k < a.px.size() && k < b.px.size(); ++k) far += std::abs(a.px[k] - b.px[k]) > 48;
    return far;
}

// The same play-like frames through the caches and drawn whole every time.
struct CachedAndPlain {
    std::shared_ptr<Texture> backdrop = Disc(64, 30, 160, 60);
    std::shared_ptr<Texture> disc = Disc(128, 220, 30, 40);
    std::unique_ptr<SoftwareBackend> cached, plain;
    DrawList list;
    CachedAndPlain(int w, int h)
        : cached(SoftwareBackend::CreateOffscreen(w, h, 2)), plain(SoftwareBackend::CreateOffscreen(w, h, 2)) {
        plain->SetCaching(false);
    }
    void Present(float spin, Color clear = {0, 0, 1, 1}) {
        PlayLike(list, backdrop.get(), disc.get(), Texture::White().get(), spin);
        cached->Present(list, clear);
        plain->Present(list, clear);
        list.MarkPresented();
    }
    int FarChannels() { return ::FarChannels(Read(*cached), Read(*plain)); }
};

}  // namespace

TEST(SoftwareBackend, DrawsWhatTheSdlPathDrawsAndRotatedEdgesAreSmooth) {
    auto backdrop = Disc(64, 30, 160, 60);
    auto disc = Disc(128, 220, 30, 40);
    auto ours = SoftwareBackend::CreateOffscreen(1080, 1920, 2);
    auto sdl = OffscreenBackend::Create(1080, 1920);
    ASSERT_TRUE(ours && sdl);
    DrawList list;
    PlayLike(list, backdrop.get(), disc.get(), Texture::White().get(), 0);
    ours->Present(list, {0, 0, 1, 1});
    sdl->Present(list, {0, 0, 1, 1});
    list.MarkPresented();
    const Frame a = Read(*ours), b = Read(*sdl);
    ASSERT_EQ(a.w, 1080);
    // Inside shapes both agree closely; edges differ (ours filters, SDL's geometry does not).
    struct Probe {
        int x, y;
    };
    for (const Probe p : {Probe{540, 200}, Probe{150, 900}, Probe{500 + 20, 1400 + 20}, Probe{480, 1380}, Probe{5, 5},
                          Probe{540, 1700}}) {
        const auto pa = a.at(p.x, p.y), pb = b.at(p.x, p.y);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(pa[c], pb[c], 6) << p.x << "," << p.y << " channel " << c;
    }
    // The clip holds: nothing of the yellow disc right of x = 600.
    EXPECT_EQ(a.at(620, 1420), b.at(620, 1420));
    // Along a rotated disc's rim (the last one, turned 187 degrees) ours has in-between shades.
    int shades = 0;
    for (int x = 920 + 45; x < 920 + 62; ++x) {
        const auto p = a.at(x, 980);
        if (p[0] > 40 && p[0] < 200 && p[1] > 45) ++shades;
    }
    EXPECT_GE(shades, 1);
}

TEST(SoftwareBackend, KeptLayerAndRotatedRastersDrawTheSameAsDrawingEverything) {
    CachedAndPlain both(1080, 1920);
    auto& cached = both.cached;
    auto& plain = both.plain;
    // Still frames, then the discs turn a hair (too little to see: kept), then visibly
    // and hold there.
    const float spins[] = {0, 0, 0, 0, 0, 0.01f, 0.01f, 9, 9, 9};
    int layerBefore = 0;
    for (size_t i = 0; i < std::size(spins); ++i) {
        both.Present(spins[i]);
        const SoftwareFrameStats& s = cached->stats();
        if (i == 4) {
            EXPECT_EQ(s.retainedOps, s.ops) << "a still frame comes whole from the layer";
            layerBefore = s.layerRebuilds;
        }
        if (i == 5) {
            // Most placements stay inside their step; one that crossed it is drawn
            // directly, as any sprite that moved since last frame.
            EXPECT_GT(s.rotatedCacheHits, 6) << "a turn nobody can see keeps the raster";
            EXPECT_EQ(s.rotatedCacheMisses, 0);
        }
        if (i == 7) {
            EXPECT_GE(s.rotatedDirect, 12) << "a visible turn: every disc drawn directly";
            EXPECT_EQ(s.rotatedCacheMisses, 0) << "no raster made for a sprite still moving";
        }
        if (i == 8) {
            EXPECT_LT(s.retainedOps, s.ops) << "the turned discs are drawn over the layer";
            EXPECT_GT(s.retainedOps, 0) << "the backdrop is in it again";
            EXPECT_GE(s.rotatedCacheMisses, 12) << "held still for a frame: kept from now on";
        }
        if (i == 9) {
            EXPECT_GE(s.rotatedCacheHits, 12);
            EXPECT_EQ(s.rotatedCacheMisses, 0);
        }
        // Kept rasters sit to a quarter pixel: small differences on edges only.
        EXPECT_LT(both.FarChannels(), 60) << "frame " << i;
    }
    const int afterTurning = cached->stats().layerRebuilds;
    EXPECT_LE(afterTurning, layerBefore + 1) << "the backdrop did not change: one rebuild at most, to drop the discs";
    // A new clear colour (a theme change) composes the layer again once it holds.
    for (int i = 0; i < 4; ++i) both.Present(9, {1, 0, 0, 1});
    EXPECT_GT(cached->stats().layerRebuilds, afterTurning);
    EXPECT_LT(MaxDiff(Read(*cached), Read(*plain)), 256);
    const Frame a = Read(*cached);
    EXPECT_EQ(a.at(540, 1700), Read(*plain).at(540, 1700));
}

TEST(SoftwareBackend, AGrownLayerThatStopsFittingStartsAgainFromTheBackdropNotFromNothing) {
    CachedAndPlain both(540, 960);
    auto& cached = both.cached;
    // The discs turn (the layer holds the backdrop and the panel), rest long enough for
    // the layer to grow over them (it waits out a window of 30 frames), then turn again,
    // twice.
    std::vector<float> spins = {10, 20, 30, 40};
    for (int i = 0; i < 70; ++i) spins.push_back(40);
    for (float s : {50.f, 60.f, 70.f, 80.f}) spins.push_back(s);
    for (int i = 0; i < 70; ++i) spins.push_back(80);
    for (float s : {90.f, 100.f, 110.f}) spins.push_back(s);
    int whole = -1, rebuilds = 0, grown = 0, startedFromBackdrop = 0;
    for (size_t i = 0; i < spins.size(); ++i) {
        both.Present(spins[i]);
        const SoftwareFrameStats& s = cached->stats();
        if (i == 3) {
            ASSERT_EQ(s.retainedOps, 2) << "the backdrop and the panel are kept while the discs turn";
            whole = s.layerWholeRebuilds;
            rebuilds = s.layerRebuilds;
        }
        if (i > 3 && s.retainedOps == s.ops) ++grown;
        // The first turn after a rest: the grown layer no longer fits.
        const bool turnAfterRest = i > 3 && spins[i] != spins[i - 1] && spins[i - 1] == spins[i - 2];
        if (turnAfterRest) {
            EXPECT_EQ(s.retainedOps, 2) << "frame " << i << " starts from the backdrop, not from nothing";
            ++startedFromBackdrop;
        }
        // What was drawn from the grown layer, from the backdrop and from a layer built on it.
        if (i % 10 == 0 || spins[i] != spins[i - 1]) {
            EXPECT_LT(both.FarChannels(), 30) << "frame " << i;
        }
    }
    EXPECT_GE(grown, 20) << "the layer grew over the resting discs both times";
    EXPECT_EQ(startedFromBackdrop, 2);
    EXPECT_GE(cached->stats().layerRebuilds, rebuilds + 4) << "it grew and shrank twice";
    EXPECT_EQ(cached->stats().layerWholeRebuilds, whole) << "growing and shrinking never composes the backdrop again";
}

// A badge that changes now and then at the end of a long, otherwise still frame (a
// popup over a screen): once the layer has been composed again after one change, the
// next changes start from what held still through it, not from the backdrop.
TEST(SoftwareBackend, SomethingChangingNowAndThenAtTheEndOfALongLayerCostsOnlyWhatFollowsIt) {
    CachedAndPlain both(540, 960);
    auto& cached = both.cached;
    auto& plain = both.plain;
    auto present = [&](float spin, bool badgeOn) {
        PlayLike(both.list, both.backdrop.get(), both.disc.get(), Texture::White().get(), spin);
        Quad(both.list, both.disc.get(), {900, 200}, 90, 0, badgeOn ? Color{1, 1, 0, 1} : Color{0, 1, 1, 1});
        cached->Present(both.list, {0, 0, 1, 1});
        plain->Present(both.list, {0, 0, 1, 1});
        both.list.MarkPresented();
    };
    const int badge = 15;  // backdrop, panel, 12 discs, the clipped quad: the badge follows
    int changes = 0, fromSteady = 0, whole = -1;
    bool on = false;
    for (int i = 0; i < 520; ++i) {
        if (i > 0 && i % 100 == 0) on = !on;  // long enough for the layer to grow over it
        // The discs turn into place first (the popup's opening): the backdrop's layer
        // is composed then, and grows over the discs once they rest.
        present(static_cast<float>(std::min(i, 20)) * 5, on);
        const SoftwareFrameStats& s = cached->stats();
        ASSERT_EQ(s.ops, badge + 1);
        if (i == 20) whole = s.layerWholeRebuilds;
        if (i > 0 && i % 100 == 0) {
            ++changes;
            // Everything above the badge is kept; from the second change on, the layer
            // without the badge comes in one copy, not composed again over the backdrop.
            EXPECT_EQ(s.retainedOps, badge) << "frame " << i;
            if (changes >= 2 && s.layerOpsComposed == 0) ++fromSteady;
            EXPECT_LT(both.FarChannels(), 30) << "frame " << i;
        }
        if (i % 100 == 50) {
            EXPECT_LT(both.FarChannels(), 30) << "frame " << i;
        }
    }
    EXPECT_EQ(fromSteady, changes - 1) << "of " << changes << " changes";
    EXPECT_EQ(cached->stats().layerWholeRebuilds, whole) << "the backdrop was never composed again";
}

TEST(SoftwareBackend, AnyOutputSizeShowsTheWholeLogicalScreen) {
    auto disc = Disc(128, 220, 30, 40);
    DrawList list;
    const Vec2 full[4] = {{0, 0}, {1080, 0}, {1080, 1920}, {0, 1920}};
    list.AddQuad(Texture::White().get(), full, {0, 0}, {1, 1}, {0, 1, 0, 1});
    Quad(list, disc.get(), {1080 - 60, 1920 - 60}, 100, 30);
    struct Size {
        int w, h;
    };
    for (const Size s : {Size{540, 960}, Size{1080, 2400}, Size{1536, 2048}, Size{1920, 1080}}) {
        auto b = SoftwareBackend::CreateOffscreen(s.w, s.h, 3);
        ASSERT_TRUE(b);
        b->Present(list, Color::Black());
        const Frame f = Read(*b);
        ASSERT_EQ(f.w, s.w);
        ASSERT_EQ(f.h, s.h);
        // The logical screen fits, aspect kept, centred: its middle is green and the
        // disc in its corner is inside the output.
        EXPECT_GT(f.at(s.w / 2, s.h / 2)[1], 200) << s.w << "x" << s.h;
        const float scale = std::min(s.w / 1080.f, s.h / 1920.f);
        const int cx = int((s.w - 1080 * scale) / 2 + (1080 - 60) * scale);
        const int cy = int((s.h - 1920 * scale) / 2 + (1920 - 60) * scale);
        EXPECT_GT(f.at(cx, cy)[0], 150) << s.w << "x" << s.h;
    }
    list.MarkPresented();
}

namespace {

// Premultiplied noise with some fully transparent and some opaque texels.
std::vector<uint32_t> Noise(int w, int h, uint32_t seed) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    for (uint32_t& p : px) {
        seed = seed * 1664525u + 1013904223u;
        const uint32_t a = (seed >> 24) < 40 ? 0 : (seed >> 24) > 200 ? 255 : seed >> 24;
        auto ch = [&](int shift) { return ((seed >> shift) & 255) * a / 255; };
        p = a << 24 | ch(16) << 16 | ch(8) << 8 | ch(0);
    }
    return px;
}

}  // namespace

// Kept rotated rasters, scaled and tinted draws go through our own resampler: its SIMD
// and portable paths agree exactly, and both agree with pixman's bilinear filter (and
// component-alpha tint) on the same map.
TEST(SoftwareBackend, OwnResamplerMatchesPixmanOnBothPaths) {
    constexpr uint32_t kNone = 0xffffffffu;
    struct Case {
        int sw, sh;
        float degrees, texelsPerPixel, fracX, fracY;
        bool pad = false;       // clamp at the edge (scaled HUD art) instead of fading out
        uint32_t tint = kNone;  // premultiplied, per channel
        const char* what = "";
        bool round = false;  // art inside a disc: rows skip the clear corners
        bool frame = false;  // a frame with a clear middle and flat bands: rows fill their flat cells
    };
    const Case cases[] = {
        {64, 64, 17.3f, 1.f, 0.25f, 0.5f, false, kNone, "a turned sprite"},
        {37, 23, -33.f, 0.7f, 0.f, 0.75f, false, kNone, "odd sizes, magnified"},
        {64, 48, 45.f, 1.45f, 0.37f, 0.11f, false, 0x80402010u, "shrunk at 45 degrees, colour tint"},
        {40, 40, 0.f, 1.f, 0.f, 0.f, false, kNone, "angle 0: taps on texel centres, rows at the borders"},
        {40, 30, 90.f, 1.f, 0.5f, 0.25f, false, kNone, "a quarter turn"},
        {33, 40, 180.f, 1.f, 0.75f, 0.f, false, 0x7f7f7f7fu, "a half turn, faded"},
        {1, 1, 30.f, 1.f, 0.25f, 0.25f, false, kNone, "one texel"},
        {2, 2, 60.f, 0.5f, 0.f, 0.5f, true, kNone, "2x2, magnified, clamped"},
        {1024, 600, 12.f, 40.f, 0.25f, 0.75f, false, kNone, "huge scale-down"},
        {300, 5, 3.f, 1.f, 0.f, 0.f, false, kNone, "a thin strip, nearly flat: long edge rows"},
        {120, 120, 0.f, 0.151f, 0.3f, 0.f, true, 0xffbcd6eau, "a stretched panel piece, clamped and tinted"},
        {4, 4, 0.f, 0.004f, 0.f, 0.5f, true, 0xff663b26u, "a tiny texture stretched over a bar"},
        {128, 128, 37.f, 0.7f, 0.25f, 0.5f, false, kNone, "round art, magnified", true},
        {101, 90, -71.f, 1.2f, 0.75f, 0.25f, false, 0x40404040u, "round art, odd sizes, faded", true},
        {300, 260, 8.f, 1.f, 0.25f, 0.5f, false, kNone, "a frame, slightly turned", false, true},
        {290, 333, -81.f, 0.45f, 0.5f, 0.75f, false, 0x80808080u, "a frame, magnified, faded", false, true},
        {256, 256, 45.f, 2.5f, 0.f, 0.25f, true, kNone, "a frame, shrunk at 45 degrees, clamped", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> src = Noise(c.sw, c.sh, static_cast<uint32_t>(c.sw * 131 + c.sh));
        float radius = -1;
        if (c.round) {
            for (int y = 0; y < c.sh; ++y)
                for (int x = 0; x < c.sw; ++x)
                    if (std::hypot(x + 0.5f - c.sw * 0.5f, y + 0.5f - c.sh * 0.5f) > c.sh * 0.4f) src[y * c.sw + x] = 0;
            radius = detail::ContentRadius({src.data(), c.sw, c.sh, c.sw});
            EXPECT_NEAR(radius, c.sh * 0.4f, 1.5f);
        }
        detail::FlatCells cells;
        if (c.frame) {
            // A clear middle, a translucent band of one colour down the left and an
            // opaque one down the right (some cells straddling their edges, all of them
            // straddling a turned row's taps).
            for (int y = 40; y < c.sh - 30; ++y)
                for (int x = 35; x < c.sw - 45; ++x) src[y * c.sw + x] = 0;
            for (int y = 0; y < c.sh; ++y)
                for (int x = 0; x < 70; ++x) {
                    src[y * c.sw + x] = 0x80604020u;
                    src[y * c.sw + c.sw - 1 - x] = 0xff204060u;
                }
            detail::FindFlatCells({src.data(), c.sw, c.sh, c.sw}, cells);
            ASSERT_TRUE(cells.any);
            const size_t last = static_cast<size_t>(cells.cols) - 1;
            EXPECT_TRUE(cells.flat[0] && cells.value[0] == 0x80604020u) << "a cell inside the left band";
            EXPECT_TRUE(cells.flat[last] && cells.value[last] == 0xff204060u) << "a cell inside the right band";
            EXPECT_FALSE(cells.flat[last / 2]) << "a cell of noise";
        }
        const detail::FlatCells* clear = c.frame ? &cells : nullptr;
        // The map the rotated cache uses: texture centre at the raster centre plus a fraction.
        const float r = c.degrees * 3.14159265f / 180.f, k = c.texelsPerPixel;
        const float ma = std::cos(r) * k, mb = std::sin(r) * k, mc = -std::sin(r) * k, md = std::cos(r) * k;
        const float fa = std::fabs(std::cos(r)) / k, fb = std::fabs(std::sin(r)) / k;
        const int w = static_cast<int>(std::ceil(fa * c.sw + fb * c.sh)) + 3;
        const int h = static_cast<int>(std::ceil(fb * c.sw + fa * c.sh)) + 3;
        const float rx = w * 0.5f + c.fracX, ry = h * 0.5f + c.fracY;
        const detail::ResampleMap map{ma, mb, mc, md, c.sw * 0.5f - (ma * rx + mb * ry), c.sh * 0.5f - (mc * rx + md * ry)};
        // A stride wider than the raster, filled with garbage: every pixel must be written.
        const int stride = w + 5;
        std::vector<uint32_t> simd(static_cast<size_t>(stride) * h, 0xdeadbeef), sse2 = simd, scalar = simd, ref = simd;
        std::vector<uint32_t> sampledAll = simd;
        const detail::PixelRows in{src.data(), c.sw, c.sh, c.sw};
        using detail::ResamplePath;
        detail::ResampleBilinear(in, {simd.data(), w, h, stride}, map, {c.pad, c.tint, ResamplePath::Best, radius, clear});
        detail::ResampleBilinear(in, {sse2.data(), w, h, stride}, map, {c.pad, c.tint, ResamplePath::Sse2, radius, clear});
        detail::ResampleBilinear(in, {scalar.data(), w, h, stride}, map,
                                 {c.pad, c.tint, ResamplePath::Scalar, radius, clear});
        // Filling flat cells changes no pixel.
        detail::ResampleBilinear(in, {sampledAll.data(), w, h, stride}, map, {c.pad, c.tint});
        if (c.frame) {
            EXPECT_EQ(simd, sampledAll) << "flat cells filled, pixels changed";
        }

        pixman_image_t* ps = pixman_image_create_bits(PIXMAN_a8r8g8b8, c.sw, c.sh, src.data(), c.sw * 4);
        pixman_image_t* pd = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, ref.data(), stride * 4);
        pixman_transform_t t;
        pixman_transform_init_identity(&t);
        t.matrix[0][0] = pixman_double_to_fixed(map.a);
        t.matrix[0][1] = pixman_double_to_fixed(map.b);
        t.matrix[0][2] = pixman_double_to_fixed(map.tx);
        t.matrix[1][0] = pixman_double_to_fixed(map.c);
        t.matrix[1][1] = pixman_double_to_fixed(map.d);
        t.matrix[1][2] = pixman_double_to_fixed(map.ty);
        pixman_image_set_transform(ps, &t);
        pixman_image_set_filter(ps, PIXMAN_FILTER_BILINEAR, nullptr, 0);
        pixman_image_set_repeat(ps, c.pad ? PIXMAN_REPEAT_PAD : PIXMAN_REPEAT_NONE);
        uint32_t tintPx = c.tint;
        pixman_image_t* mask = nullptr;
        if (c.tint != kNone) {
            mask = pixman_image_create_bits(PIXMAN_a8r8g8b8, 1, 1, &tintPx, 4);
            pixman_image_set_repeat(mask, PIXMAN_REPEAT_NORMAL);
            pixman_image_set_component_alpha(mask, 1);
        }
        pixman_image_composite32(PIXMAN_OP_SRC, ps, mask, pd, 0, 0, 0, 0, 0, 0, w, h);
        if (mask) pixman_image_unref(mask);
        pixman_image_unref(ps);
        pixman_image_unref(pd);

        int worst = 0, painted = 0, simdOff = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < stride; ++x) {
                const size_t i = static_cast<size_t>(y) * stride + x;
                if (x >= w) {
                    EXPECT_EQ(simd[i], 0xdeadbeefu) << "wrote past the row at " << x << "," << y;
                    continue;
                }
                simdOff += simd[i] != scalar[i] || sse2[i] != scalar[i];
                painted += ref[i] != 0;
                for (int s = 0; s < 32; s += 8)
                    worst = std::max(worst, std::abs(int((simd[i] >> s) & 255) - int((ref[i] >> s) & 255)));
            }
        EXPECT_EQ(simdOff, 0) << "SIMD and portable paths differ";
        EXPECT_LE(worst, 1) << "largest channel difference from pixman";
        EXPECT_GT(painted, 0);

        // Blended over a picture in one pass: what pixman's OVER makes of the same
        // samples, on every path, and nothing past the rows touched.
        const std::vector<uint32_t> under = Noise(stride, h, static_cast<uint32_t>(w * 7 + h));
        std::vector<uint32_t> expected = under;
        pixman_image_t* samples = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, simd.data(), stride * 4);
        pixman_image_t* onto = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, expected.data(), stride * 4);
        pixman_image_composite32(PIXMAN_OP_OVER, samples, nullptr, onto, 0, 0, 0, 0, 0, 0, w, h);
        pixman_image_unref(samples);
        pixman_image_unref(onto);
        for (auto path : {ResamplePath::Best, ResamplePath::Sse2, ResamplePath::Scalar}) {
            std::vector<uint32_t> over = under;
            detail::ResampleBilinear(in, {over.data(), w, h, stride}, map, {c.pad, c.tint, path, radius, clear, true});
            EXPECT_EQ(over, expected) << "blended over on path " << static_cast<int>(path);
        }
    }
}
#if defined(FT_TEST_AVX_STATE)
namespace {
// XINUSE bit 2: some vector register's upper half is in use. Plain SSE code (pixman's,
// SDL's, ours) runs several times slower while it is.
bool CanProbeUpperHalves() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 27)) || !(c & (1u << 28))) return false;  // OSXSAVE, AVX
    return __get_cpuid_count(0xd, 1, &a, &b, &c, &d) && (a & (1u << 2));                           // XGETBV(1)
}
__attribute__((target("xsave"))) bool UpperHalvesInUse() { return (_xgetbv(1) & 4) != 0; }
__attribute__((target("avx"), noinline)) void ClearUpper() { _mm256_zeroupper(); }
void DirtyUpper() { asm volatile("vpcmpeqd %%ymm0, %%ymm0, %%ymm0" ::: "xmm0"); }
}  // namespace

// Whatever path it takes (with a tail after the wide loop or not), the resampler hands
// back the vector registers as it found them clear.
TEST(SoftwareBackend, ResamplerLeavesNoUpperHalvesInUse) {
    if (!CanProbeUpperHalves()) GTEST_SKIP() << "no AVX or no XGETBV(1) here";
    DirtyUpper();
    const bool seesDirty = UpperHalvesInUse();
    ClearUpper();
    if (!seesDirty || UpperHalvesInUse()) GTEST_SKIP() << "this CPU does not report the upper halves' state";
    std::vector<uint32_t> src(64 * 64, 0x80604020u), dst(64 * 64);
    for (auto path : {detail::ResamplePath::Best, detail::ResamplePath::Sse2, detail::ResamplePath::Scalar})
        for (int width : {3, 8, 13, 30})
            for (uint32_t tint : {0xffffffffu, 0x80808080u}) {
                SCOPED_TRACE(testing::Message() << "path " << int(path) << " width " << width << " tint " << tint);
                ClearUpper();
                detail::ResampleBilinear({src.data(), 64, 64, 64}, {dst.data(), width, 5, 64}, {0.9, 0.2, -0.2, 0.9, 10.3, 12.7},
                                         {.tint = tint, .path = path});
                EXPECT_FALSE(UpperHalvesInUse());
            }
}
#endif
TEST(SoftwareBackend, PicturesWithoutAlphaBlendInTheirColoursAndACapturedFrameDrawsBackTheSame) {
    {
        SDL_Surface* pic = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_RGBA32);
        SDL_FillRect(pic, nullptr, SDL_MapRGBA(pic->format, 200, 40, 10, 255));
        auto opaque = Texture::FromOpaqueSurface(pic, "opaque");
        ASSERT_TRUE(opaque);
        auto b = SoftwareBackend::CreateOffscreen(1080, 1920, 2);
        ASSERT_TRUE(b);
        DrawList list;
        const Vec2 full[4] = {{0, 0}, {1080, 0}, {1080, 1920}, {0, 1920}};
        list.AddQuad(opaque.get(), full, {0, 0}, {1, 1}, {1, 1, 1, 0.5f});
        b->Present(list, Color::Black());
        list.MarkPresented();
        const auto px = Read(*b).at(540, 960);
        EXPECT_NEAR(px[0], 100, 2) << "red half way";
        EXPECT_NEAR(px[1], 20, 2);
        EXPECT_NEAR(px[2], 5, 2);

        // A busy frame, captured, drawn back whole: the same frame.
        auto backdrop = Disc(64, 30, 160, 60);
        auto disc = Disc(128, 220, 30, 40);
        PlayLike(list, backdrop.get(), disc.get(), Texture::White().get(), 5);
        b->Present(list, {0, 0, 1, 1});
        list.MarkPresented();
        const Frame shown = Read(*b);
        auto still = b->CaptureFrame();
        ASSERT_TRUE(still);
        list.Clear();
        list.AddQuad(still.get(), full, {0, 0}, {1, 1}, Color::White());
        b->Present(list, Color::Black());
        list.MarkPresented();
        EXPECT_LE(MaxDiff(Read(*b), shown), 1);
    }
}

TEST(SoftwareBackend, AFrameComposedAheadIsTakenOnlyByAFrameThatStartsWithIt) {
    auto backdrop = Disc(64, 30, 160, 60);
    auto disc = Disc(128, 220, 30, 40);
    auto ahead = SoftwareBackend::CreateOffscreen(1080, 1920, 2);
    auto plain = SoftwareBackend::CreateOffscreen(1080, 1920, 2);
    plain->SetCaching(false);
    DrawList cover, hidden, shown;
    const Vec2 full[4] = {{0, 0}, {1080, 0}, {1080, 1920}, {0, 1920}};
    cover.AddQuad(Texture::White().get(), full, {0, 0}, {1, 1}, {0.9f, 0.8f, 0.2f, 1});
    PlayLike(hidden, backdrop.get(), disc.get(), Texture::White().get(), 0);
    // Under the cover, a step at a time: each call stops at its time.
    const auto later = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int i = 0; i < 3; ++i) {
        ahead->Present(cover, Color::Black());
        ahead->ComposeAhead(hidden, {0, 0, 1, 1}, i == 0 ? std::chrono::steady_clock::now() : later);
    }
    hidden.MarkPresented();
    // The cover fading: the hidden scene with the cover over it at half alpha.
    PlayLike(shown, backdrop.get(), disc.get(), Texture::White().get(), 0);
    const size_t sceneCommands = shown.commands().size();
    shown.AddQuad(Texture::White().get(), full, {0, 0}, {1, 1}, {0.9f, 0.8f, 0.2f, 0.5f});
    ahead->Present(shown, {0, 0, 1, 1});
    plain->Present(shown, {0, 0, 1, 1});
    const SoftwareFrameStats& s = ahead->stats();
    EXPECT_EQ(s.retainedOps, s.ops - 1) << "the first uncovered frame starts from the layer composed ahead";
    EXPECT_GT(sceneCommands, 0u);
    EXPECT_LE(MaxDiff(Read(*ahead), Read(*plain)), 2);
    shown.MarkPresented();

    // Composed ahead, then a different scene shows: not taken, drawn right.
    PlayLike(hidden, backdrop.get(), disc.get(), Texture::White().get(), 0);
    for (int i = 0; i < 3; ++i) {
        ahead->Present(cover, Color::Black());
        ahead->ComposeAhead(hidden, {0, 0, 1, 1}, later);
    }
    hidden.MarkPresented();
    PlayLike(shown, backdrop.get(), disc.get(), Texture::White().get(), 40);
    shown.Clear();
    shown.AddQuad(disc.get(), full, {0, 0}, {1, 1}, Color::White());
    ahead->Present(shown, {1, 0, 0, 1});
    plain->Present(shown, {1, 0, 0, 1});
    EXPECT_EQ(ahead->stats().retainedOps, 0);
    EXPECT_LE(MaxDiff(Read(*ahead), Read(*plain)), 2);
    shown.MarkPresented();
}

namespace {

// Play under a popup: the backdrop, a cloud that bobs (still animating under the popup),
// resting fruit, then a dim layer and a panel with a row of tinted "glyphs".
struct UnderPopup {
    bool popup = true;
    bool lastFruit = true;
    float cloudY = 600;
    float fruitX = 150;
    float dimAlpha = 0.6f;
};

void DrawUnderPopup(DrawList& list, const UnderPopup& u, const Texture* backdrop, const Texture* disc) {
    list.Clear();
    const Texture* white = Texture::White().get();
    const Vec2 full[4] = {{0, 0}, {1080, 0}, {1080, 1920}, {0, 1920}};
    list.AddQuad(backdrop, full, {0, 0}, {1, 1}, Color::White());
    Quad(list, disc, {700, u.cloudY}, 260, 0, {1, 1, 1, 1});
    for (int i = 0; i < (u.lastFruit ? 10 : 9); ++i)
        Quad(list, disc, {u.fruitX + 80 * i, 1500.f + 30 * (i % 2)}, 110, 23.f * i);
    if (!u.popup) return;
    list.AddQuad(white, full, {0, 0}, {1, 1}, {0, 0, 0, u.dimAlpha});
    const Vec2 panel[4] = {{160, 500}, {920, 500}, {920, 1300}, {160, 1300}};
    list.AddQuad(white, panel, {0, 0}, {1, 1}, {0.95f, 0.9f, 0.8f, 0.97f});
    for (int i = 0; i < 8; ++i) Quad(list, disc, {260.f + 80 * i, 800}, 60, 0, {0.9f, 0.5f, 0.1f, 1});
}

// Play under a popup through the caches and drawn whole.
struct UnderPopupBoth : CachedAndPlain {
    UnderPopup u;
    UnderPopupBoth() : CachedAndPlain(1080, 1920) {}
    void PresentUnderPopup(Color clear = {0, 0, 1, 1}) {
        DrawUnderPopup(list, u, backdrop.get(), disc.get());
        cached->Present(list, clear);
        plain->Present(list, clear);
        list.MarkPresented();
    }
};

}  // namespace

TEST(SoftwareBackend, OnlyWhatChangedIsComposedAgainAndDrawsWhatComposingEverythingDraws) {
    UnderPopupBoth both;
    auto& cached = both.cached;
    auto& plain = both.plain;
    const int64_t screen = int64_t{1080} * 1920;
    UnderPopup& u = both.u;
    auto present = [&](const char* what, int frame, Color clear = {0, 0, 1, 1}) {
        both.PresentUnderPopup(clear);
        // A part left uncomposed where something moved would keep its old picture.
        EXPECT_LE(MaxDiff(Read(*cached), Read(*plain)), 2) << what << " frame " << frame;
        int64_t rects = 0;
        for (const SDL_Rect& r : cached->changedRects()) rects += int64_t{r.w} * r.h;
        EXPECT_EQ(rects, cached->stats().composedPixels) << what << " frame " << frame;
        return cached->stats().composedPixels;
    };
    EXPECT_EQ(present("first", 0), screen) << "nothing held yet: composed whole";
    // The popup is still; the cloud under it bobs through the panel's edge.
    int64_t bobbing = 0;
    for (int i = 1; i < 40; ++i) {
        u.cloudY = 520 + 9.f * i;
        bobbing = present("the cloud bobs", i);
    }
    EXPECT_GT(bobbing, 0);
    EXPECT_LT(bobbing, screen / 10) << "a bobbing cloud costs about its own box";
    EXPECT_EQ(present("the same again", 40), 0) << "nothing changed: nothing composed";
    EXPECT_TRUE(cached->changedRects().empty());
    // A window's surface made anew holds nothing of the last frame.
    cached->ForgetOutput();
    EXPECT_EQ(present("output forgotten", 40), screen);
    // The fruit under the popup moves, one disappears, the popup closes and opens again.
    u.fruitX = 152;
    present("fruit moved", 41);
    u.lastFruit = false;
    EXPECT_LT(present("a fruit gone", 42), screen / 10);
    u.popup = false;
    present("popup closed", 43);
    u.popup = true;
    present("popup open", 44);
    // A new clear colour (a theme) shows everywhere.
    EXPECT_EQ(present("new clear colour", 45, {1, 0, 0, 1}), screen);
}

namespace {

// A popup's content at rest: a panel, a row of tinted "glyphs", a turned icon, a fan of
// triangles (a mesh) and a clipped piece; offset moves one glyph (an animation inside).
void PopupContent(DrawList& list, const Texture* disc, float offset = 0) {
    const Texture* white = Texture::White().get();
    const Vec2 panel[4] = {{240, 600}, {840, 600}, {840, 1200}, {240, 1200}};
    list.AddQuad(white, panel, {0, 0}, {1, 1}, {0.95f, 0.9f, 0.8f, 1});
    for (int i = 0; i < 8; ++i) Quad(list, disc, {300.f + 60 * i + (i == 3 ? offset : 0), 700}, 50, 0, {0.9f, 0.5f, 0.1f, 1});
    Quad(list, disc, {540, 900}, 200, 30);
    const Vertex fan[5] = {{{540, 1100}, {0.5f, 0.5f}, Color::White()}, {{440, 1050}, {0, 0}, Color::White()},
                           {{640, 1050}, {1, 0}, Color::White()}, {{660, 1150}, {1, 1}, Color::White()},
                           {{420, 1150}, {0, 1}, Color::White()}};
    const uint32_t tris[9] = {0, 1, 2, 0, 2, 3, 0, 3, 4};
    list.AddTriangles(disc, fan, 5, tris, 9);
    list.PushClip({700, 1000, 60, 60});
    Quad(list, disc, {700, 1000}, 120, 0, {0.2f, 0.6f, 1, 1});
    list.PopClip();
}

}  // namespace

TEST(SoftwareBackend, APopupGrowingInIsComposedOnceAndDrawsWhatItsPiecesDraw) {
    CachedAndPlain both(1080, 1920);
    auto& cached = both.cached;
    auto& plain = both.plain;  // draws the pieces every frame
    DrawList list;
    auto present = [&](float scale, float alpha, float offset = 0, bool popup = true) {
        list.Clear();
        const Vec2 full[4] = {{0, 0}, {1080, 0}, {1080, 1920}, {0, 1920}};
        list.AddQuad(both.backdrop.get(), full, {0, 0}, {1, 1}, Color::White());
        if (popup) {
            list.BeginGroup({540, 900}, scale, alpha);
            PopupContent(list, both.disc.get(), offset);
            list.EndGroup();
        }
        cached->Present(list, {0, 0, 1, 1});
        plain->Present(list, {0, 0, 1, 1});
        list.MarkPresented();
    };
    // Grows in: the first frame draws pieces (nothing says the content holds still yet);
    // then the picture is composed a band of rows a frame, pieces drawn meanwhile; from
    // then on only the picture is drawn.
    auto sameAsPieces = [&](float scale) {
        // The picture resampled once more than the pieces: close, edges a little softer.
        const Frame a = Read(*cached), b = Read(*plain);
        int64_t sum = 0;
        for (size_t k = 0; k < a.px.size(); ++k) sum += std::abs(a.px[k] - b.px[k]);
        EXPECT_LT(static_cast<double>(sum) / static_cast<double>(a.px.size()), 0.2) << "scale " << scale;
        EXPECT_LT(FarChannels(a, b), static_cast<int>(a.px.size() / 4000)) << "scale " << scale;
    };
    const int64_t pictureArea = int64_t{600} * 600;  // the panel, which holds the rest
    int64_t composed = 0;
    int frames = 0;
    for (float scale = 0.3f; cached->stats().groupsDrawn == 0 && frames < 20; scale += 0.02f, ++frames) {
        present(scale, 1);
        const int64_t band = cached->stats().groupPixelsComposed;
        EXPECT_LE(band, 300 * 1024) << "a band a frame, frame " << frames;
        composed += band;
        sameAsPieces(scale);
    }
    EXPECT_GT(frames, 1) << "the first frame draws pieces";
    EXPECT_LT(frames, 6);
    EXPECT_GE(composed, pictureArea);
    for (float scale : {0.45f, 0.8f, 1.f, 1.3f}) {
        present(scale, 1);
        EXPECT_EQ(cached->stats().groupsDrawn, 1) << "scale " << scale;
        EXPECT_EQ(cached->stats().groupPixelsComposed, 0) << "scale " << scale;
        sameAsPieces(scale);
    }
    // Faded, the picture fades as one: halfway between the backdrop and the unfaded frame.
    present(0.8f, 1);
    const Frame opaque = Read(*cached);
    present(0.8f, 0, 0, false);
    const Frame backdrop = Read(*cached);
    present(0.8f, 0.5f);
    EXPECT_EQ(cached->stats().groupsDrawn, 1);
    const Frame half = Read(*cached);
    int worst = 0;
    for (size_t k = 0; k < half.px.size(); ++k)
        worst = std::max(worst, std::abs(2 * half.px[k] - opaque.px[k] - backdrop.px[k]));
    EXPECT_LE(worst, 3);
    // Content that changes every frame is drawn in pieces, and exactly.
    for (int i = 0; i < 4; ++i) {
        present(0.7f, 1, 3.f * (i + 1));
        EXPECT_EQ(cached->stats().groupsDrawn, 0) << "frame " << i;
        EXPECT_LE(MaxDiff(Read(*cached), Read(*plain)), 2) << "frame " << i;
    }
}

TEST(SoftwareBackend, UnderAFadingDimOnlyWhatChangedBelowIsComposedAgain) {
    UnderPopupBoth both;
    const int64_t screen = int64_t{1080} * 1920;
    UnderPopup& u = both.u;
    SoftwareBackend* cached = both.cached.get();
    auto present = [&](const char* what, int frame) {
        both.PresentUnderPopup();
        // A part of what is under left as it was where something moved would show it.
        EXPECT_EQ(both.FarChannels(), 0) << what << " frame " << frame;
        return cached->stats().underPixels;
    };
    u.popup = false;
    present("no popup", 0);
    present("no popup", 1);
    // The dim fades in while the cloud under it bobs: every pixel changes, but below the
    // dim only the cloud's box does.
    u.popup = true;
    for (int i = 0; i < 12; ++i) {
        u.dimAlpha = 0.05f * (i + 1);
        u.cloudY = 520 + 9.f * i;
        const int64_t under = present("fading in", i);
        EXPECT_EQ(cached->stats().composedPixels, screen) << i;
        if (i == 0) EXPECT_EQ(under, screen) << "nothing held under it yet";
        else EXPECT_LT(under, screen / 10) << "the bobbing cloud's box, frame " << i;
    }
    // A fruit below goes; then the dim holds still: parts of the output only again.
    u.lastFruit = false;
    u.dimAlpha = 0.62f;
    EXPECT_LT(present("a fruit gone", 12), screen / 10);
    present("dim still", 13);
    EXPECT_EQ(present("dim still", 14), 0);
    EXPECT_LT(cached->stats().composedPixels, screen / 10);
    // A texture freed meanwhile may come back at the same address: nothing under is trusted.
    both.disc = Disc(128, 30, 200, 40);
    u.dimAlpha = 0.4f;
    EXPECT_EQ(present("new disc", 15), screen);
}

namespace {

// One output size and what the screen shows there: play under a fading dim (composed
// through the picture kept under it), a still popup, a popup growing in (a group's
// picture), or play alone.
struct SizedFrame {
    int w, h;
    enum Show { Play, FadingDim, StillPopup, GrowingPopup } show;
    int frames;
};

void DrawSized(DrawList& list, UnderPopup& u, const SizedFrame& step, int frame, const Texture* backdrop,
               const Texture* disc) {
    u.popup = step.show == SizedFrame::FadingDim || step.show == SizedFrame::StillPopup;
    u.dimAlpha = step.show == SizedFrame::FadingDim ? 0.05f * static_cast<float>(frame % 12 + 1) : 0.6f;
    u.cloudY = 520 + 9.f * static_cast<float>(frame % 20);
    DrawUnderPopup(list, u, backdrop, disc);
    if (step.show != SizedFrame::GrowingPopup) return;
    list.BeginGroup({540, 900}, std::min(1.f, 0.4f + 0.1f * static_cast<float>(frame)), 1);
    PopupContent(list, disc);
    list.EndGroup();
}

}  // namespace

// The crash after a resize: the picture kept under a dim was dropped with the old size
// and taken back as still holding one once the size came back.
TEST(SoftwareBackend, EveryKeptPictureIsMadeAnewWhenTheOutputChangesSize) {
    const SizedFrame steps[] = {
        {540, 960, SizedFrame::FadingDim, 6},    {540, 940, SizedFrame::Play, 4},
        {540, 960, SizedFrame::Play, 3},         {540, 960, SizedFrame::FadingDim, 6},
        {540, 940, SizedFrame::FadingDim, 4},    {1080, 1920, SizedFrame::StillPopup, 40},
        {540, 960, SizedFrame::StillPopup, 40},  {1080, 1920, SizedFrame::StillPopup, 4},
        {540, 960, SizedFrame::GrowingPopup, 8}, {720, 1600, SizedFrame::GrowingPopup, 8},
        {540, 960, SizedFrame::GrowingPopup, 8}, {360, 640, SizedFrame::FadingDim, 6},
        {540, 960, SizedFrame::FadingDim, 6},
    };
    auto backdrop = Disc(64, 30, 160, 60);
    auto disc = Disc(128, 220, 30, 40);
    auto cached = SoftwareBackend::CreateOffscreen(540, 960, 3);
    auto plain = SoftwareBackend::CreateOffscreen(540, 960, 3);
    auto sdl = OffscreenBackend::Create(540, 960);
    ASSERT_TRUE(cached && plain && sdl);
    plain->SetCaching(false);
    cached->SetCheckDrawing(true);
    DrawList list;
    UnderPopup u;
    for (size_t s = 0; s < std::size(steps); ++s) {
        const SizedFrame& step = steps[s];
        for (RenderBackend* b : {static_cast<RenderBackend*>(cached.get()), static_cast<RenderBackend*>(plain.get()),
                                 static_cast<RenderBackend*>(sdl.get())})
            ASSERT_TRUE(b->ResizeOutput(step.w, step.h));
        for (int f = 0; f < step.frames; ++f) {
            DrawSized(list, u, step, f, backdrop.get(), disc.get());
            cached->Present(list, {0, 0, 1, 1});
            plain->Present(list, {0, 0, 1, 1});
            sdl->Present(list, {0, 0, 1, 1});
            list.MarkPresented();
        }
        SCOPED_TRACE(testing::Message() << "step " << s << ": " << step.w << "x" << step.h);
        const Frame a = Read(*cached), b = Read(*plain), c = Read(*sdl);
        ASSERT_EQ(a.w, step.w);
        ASSERT_EQ(a.h, step.h);
        ASSERT_EQ(c.w, step.w);
        ASSERT_EQ(c.h, step.h);
        EXPECT_LT(FarChannels(a, b), static_cast<int>(a.px.size() / 4000));
        // The SDL path draws the whole logical screen into its new size too (its own
        // filtering: close inside shapes; here the backdrop below the fruit).
        const float scale = std::min(step.w / 1080.f, step.h / 1920.f);
        const int x = step.w / 2, y = static_cast<int>((step.h - 1920 * scale) / 2 + 1750 * scale);
        const auto pa = a.at(x, y), pc = c.at(x, y);
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(pa[ch], pc[ch], 12) << "channel " << ch;
    }
    EXPECT_GT(cached->framesChecked(), 100);
    EXPECT_EQ(cached->drawingMismatches(), 0);
}

// Checking mode compares against the frame drawn whole: an output that lost what it
// held, unannounced, shows stale pixels the kept pictures never repaint.
TEST(SoftwareBackend, CheckingModeCountsAFrameWhoseKeptPicturesShowSomethingElse) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no video driver: " << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("check", 0, 0, 270, 480, SDL_WINDOW_HIDDEN);
    if (!window) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        GTEST_SKIP() << "no window: " << SDL_GetError();
    }
    {
        auto b = SoftwareBackend::CreateForWindow(window, 2);
        ASSERT_TRUE(b);
        b->SetCheckDrawing(true);
        auto backdrop = Disc(64, 30, 160, 60);
        auto disc = Disc(128, 220, 30, 40);
        DrawList list;
        for (int i = 0; i < 4; ++i) {
            PlayLike(list, backdrop.get(), disc.get(), Texture::White().get(), 0);
            b->Present(list, {0, 0, 1, 1});
            list.MarkPresented();
        }
        EXPECT_EQ(b->framesChecked(), 4);
        EXPECT_EQ(b->drawingMismatches(), 0) << "the same frames, kept or drawn whole";
        // Something else paints a corner of the window's surface.
        SDL_Surface* s = SDL_GetWindowSurface(window);
        const SDL_Rect corner{0, 0, 100, 100};
        SDL_FillRect(s, &corner, SDL_MapRGB(s->format, 255, 0, 255));
        PlayLike(list, backdrop.get(), disc.get(), Texture::White().get(), 0);
        b->Present(list, {0, 0, 1, 1});
        list.MarkPresented();
        EXPECT_EQ(b->drawingMismatches(), 1);
        const SDL_Rect at = b->lastMismatch();
        EXPECT_TRUE(at.x == 0 && at.y == 0 && at.w >= 96 && at.w <= 128 && at.h >= 96 && at.h <= 128)
            << at.x << "," << at.y << " " << at.w << "x" << at.h;
        // Told, it composes the frame whole again.
        b->ForgetOutput();
        PlayLike(list, backdrop.get(), disc.get(), Texture::White().get(), 0);
        b->Present(list, {0, 0, 1, 1});
        list.MarkPresented();
        EXPECT_EQ(b->drawingMismatches(), 1);
        EXPECT_EQ(b->framesChecked(), 6);
    }
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// A texture freed and another made may sit at the same address with the same version:
// nothing composed with the old one may be taken for the new one, the scene composed
// ahead under a cover included.
TEST(SoftwareBackend, AFreedTextureLeavesNoKeptPictureThatANewOneCouldBeTakenFor) {
    auto backdrop = Disc(64, 30, 160, 60);
    auto disc = std::make_unique<std::shared_ptr<Texture>>(Disc(128, 220, 30, 40));
    auto b = SoftwareBackend::CreateOffscreen(540, 960, 2);
    ASSERT_TRUE(b);
    b->SetCheckDrawing(true);
    DrawList cover, hidden, shown;
    const Vec2 full[4] = {{0, 0}, {1080, 0}, {1080, 1920}, {0, 1920}};
    cover.AddQuad(Texture::White().get(), full, {0, 0}, {1, 1}, {0.9f, 0.8f, 0.2f, 1});
    const auto later = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int i = 0; i < 3; ++i) {
        PlayLike(hidden, backdrop.get(), disc->get(), Texture::White().get(), 0);
        b->Present(cover, Color::Black());
        b->ComposeAhead(hidden, {0, 0, 1, 1}, later);
        hidden.MarkPresented();
    }
    cover.MarkPresented();
    // The fruit art is made anew (a new raster of it): green now.
    disc.reset();
    auto green = Disc(128, 30, 200, 40);
    for (int i = 0; i < 3; ++i) {
        PlayLike(shown, backdrop.get(), green.get(), Texture::White().get(), 0);
        shown.AddQuad(Texture::White().get(), full, {0, 0}, {1, 1}, {0.9f, 0.8f, 0.2f, 0.5f - 0.1f * i});
        b->Present(shown, {0, 0, 1, 1});
        shown.MarkPresented();
    }
    EXPECT_EQ(b->framesChecked(), 6);
    EXPECT_EQ(b->drawingMismatches(), 0);
}

// A group's picture made again (a texture freed meanwhile drops every group's) in the
// frame the retained layer is composed again over it: the layer draws the picture only
// once every band has made its part, never while other bands still make theirs.
TEST(SoftwareBackend, ALayerComposedOverAGroupWhosePictureIsMadeAgainWaitsForItsWholePicture) {
    auto backdrop = Disc(64, 30, 160, 60);
    auto disc = Disc(128, 220, 30, 40);
    auto b = SoftwareBackend::CreateOffscreen(540, 960, 4);
    ASSERT_TRUE(b);
    b->SetCheckDrawing(true);
    DrawList list;
    int frame = 0;
    auto present = [&](const Texture* extra) {
        list.Clear();
        const Vec2 full[4] = {{0, 0}, {1080, 0}, {1080, 1920}, {0, 1920}};
        list.AddQuad(backdrop.get(), full, {0, 0}, {1, 1}, Color::White());
        list.BeginGroup({540, 900}, 1, 1);
        PopupContent(list, disc.get());
        // Costly content low in the picture: its last rows are made last.
        for (int k = 0; k < 24; ++k) Quad(list, disc.get(), {300.f + 20 * k, 1150}, 180, 7.f * k + 3);
        list.EndGroup();
        // Above it a toast slides (the frame's end changes every frame).
        Quad(list, disc.get(), {200.f + 3.f * static_cast<float>(frame % 50), 1500}, 90, 0);
        if (extra) Quad(list, extra, {900, 1700}, 60, 0);
        b->Present(list, {0, 0, 1, 1});
        list.MarkPresented();
        ++frame;
    };
    int groupFrames = 0, bothInOneFrame = 0;
    for (int round = 0; round < 12; ++round) {
        for (int i = 0; i < 40; ++i) {
            const int rebuilds = b->stats().layerRebuilds;
            present(nullptr);
            groupFrames += b->stats().groupsDrawn;
            // The picture made again and the layer composed over it in one frame.
            if (b->stats().groupPixelsComposed > 0 && b->stats().layerRebuilds > rebuilds && b->stats().retainedOps >= 2)
                ++bothInOneFrame;
        }
        // A texture of ours drawn once and freed: every group's picture is made again.
        auto once = Disc(32, 255, 255, 255);
        present(once.get());
        once.reset();
    }
    EXPECT_GT(groupFrames, 400);
    EXPECT_GT(bothInOneFrame, 8) << "the case this is about";
    EXPECT_EQ(b->drawingMismatches(), 0) << "of " << b->framesChecked();
}

// The frame's end changes every frame; the backdrop's layer is composed first, grows
// over what then rests, and stops fitting twice: at a shallow draw (composed again from
// its base, which makes its steady part) and later at a deeper one (composed again from
// the steady part, with the draws between the two on top). Whatever it starts from, it
// holds every draw it claims.
TEST(SoftwareBackend, TheLayerHoldsEveryDrawItClaimsWhateverItStartsFrom) {
    auto backdrop = Disc(64, 30, 160, 60);
    auto disc = Disc(128, 220, 30, 40);
    auto b = SoftwareBackend::CreateOffscreen(540, 960, 2);
    ASSERT_TRUE(b);
    b->SetCheckDrawing(true);
    DrawList list;
    const Vec2 full[4] = {{0, 0}, {1080, 0}, {1080, 1920}, {0, 1920}};
    for (int frame = 0; frame < 480; ++frame) {
        list.Clear();
        list.AddQuad(backdrop.get(), full, {0, 0}, {1, 1}, Color::White());
        // A panel fading in first: the layer starts as the backdrop alone (the base).
        const Vec2 panel[4] = {{100, 100}, {980, 100}, {980, 700}, {100, 700}};
        list.AddQuad(Texture::White().get(), panel, {0, 0}, {1, 1}, {0.2f, 0.4f, 0.8f, std::min(0.6f, 0.05f * frame)});
        for (int i = 0; i < 6; ++i) Quad(list, disc.get(), {200.f + 130 * i, 300}, 110, 0);
        Quad(list, disc.get(), {300, 900}, 200, 0, frame >= 150 ? Color{1, 1, 0, 1} : Color{0, 1, 1, 1});  // shallow
        for (int i = 0; i < 6; ++i) Quad(list, disc.get(), {200.f + 130 * i, 1150}, 110, 0, {0.9f, 0.6f, 0.3f, 1});
        Quad(list, disc.get(), {800, 900}, 200, 0, frame >= 300 ? Color{1, 0, 1, 1} : Color{0, 1, 0, 1});  // deeper
        // A big sprite sliding at the end.
        Quad(list, disc.get(), {540, 1500.f + static_cast<float>(frame % 40) * 5}, 700, 0, {1, 1, 1, 0.8f});
        b->Present(list, {0, 0, 1, 1});
        list.MarkPresented();
    }
    EXPECT_GE(b->stats().layerRebuilds, 4);
    EXPECT_EQ(b->framesChecked(), 480);
    EXPECT_EQ(b->drawingMismatches(), 0) << "the last at " << b->lastMismatch().x << "," << b->lastMismatch().y << " "
                                         << b->lastMismatch().w << "x" << b->lastMismatch().h;
}

namespace {

// Two screens of their own art, shown in turns: what one screen left behind goes idle
// while the other is shown. Each draws a backdrop, tinted and scaled panels (kept
// rasters) and turned discs (turned rasters), still for a few frames, then turning.
struct TwoScreens {
    std::shared_ptr<Texture> backdrop[2] = {Disc(64, 30, 160, 60), Disc(64, 160, 60, 30)};
    std::shared_ptr<Texture> disc[2] = {Disc(128, 220, 30, 40), Disc(96, 40, 30, 220)};
    std::shared_ptr<Texture> panel[2] = {Disc(48, 250, 250, 250), Disc(40, 200, 240, 120)};
    DrawList list;
    void Build(int screen, float spin) {
        list.Clear();
        const Vec2 full[4] = {{0, 0}, {1080, 0}, {1080, 1920}, {0, 1920}};
        list.AddQuad(backdrop[screen].get(), full, {0, 0}, {1, 1}, Color::White());
        for (int i = 0; i < 4; ++i) {
            const float y = 200.f + 300 * i;
            const Vec2 p[4] = {{100, y}, {700, y}, {700, y + 180}, {100, y + 180}};
            list.AddQuad(panel[screen].get(), p, {0, 0}, {1, 1}, {0.9f, 0.6f, 0.3f, 0.9f});
        }
        for (int i = 0; i < 8; ++i)
            Quad(list, disc[screen].get(), {180.f + 100 * i, 1500.f + 30 * (i % 2)}, 150, 11.f * i + spin);
    }
};

}  // namespace

TEST(SoftwareBackend, PicturesLetGoUnderATightBudgetComeBackAsTheSamePixels) {
    struct Budget {
        const char* what;
        size_t textureBytes, keptRasterBytes;
        // Converted again, a texture is the same pixels; a kept raster that found no room
        // is drawn directly, which differs as caching does (a level or two on edges).
        int maxDiff;
    };
    const size_t roomy = size_t{64} << 20;
    const Budget budgets[] = {
        {"no room for idle textures", 0, roomy, 0},
        {"room for a few kept rasters", roomy, 256 * 1024, 2},
        {"both tight", 0, 256 * 1024, 2},
    };
    for (const Budget& budget : budgets) {
        SCOPED_TRACE(budget.what);
        // Each back end its own textures: one held by another back end is copied for a
        // frame only, and such a frame keeps nothing.
        TwoScreens art[3];
        auto tight = SoftwareBackend::CreateOffscreen(540, 960, 2);
        auto ample = SoftwareBackend::CreateOffscreen(540, 960, 2);
        auto plain = SoftwareBackend::CreateOffscreen(540, 960, 2);
        // Idle after a frame without a draw.
        tight->SetMemoryBudget(budget.textureBytes, budget.keptRasterBytes, 1);
        plain->SetCaching(false);
        tight->SetCheckDrawing(true);
        int frame = 0;
        for (int turn = 0; turn < 6; ++turn) {
            const int screen = turn % 2;
            for (int i = 0; i < 8; ++i, ++frame) {
                SoftwareBackend* backends[3] = {tight.get(), ample.get(), plain.get()};
                for (int b = 0; b < 3; ++b) {
                    art[b].Build(screen, i < 4 ? 0.f : 7.f * static_cast<float>(i));
                    backends[b]->Present(art[b].list, {0, 0, 0, 1});
                    art[b].list.MarkPresented();
                }
                SCOPED_TRACE("screen " + std::to_string(screen) + " frame " + std::to_string(frame));
                EXPECT_LE(MaxDiff(Read(*tight), Read(*ample)), budget.maxDiff);
                EXPECT_LT(FarChannels(Read(*tight), Read(*plain)), 60);
                EXPECT_LE(tight->stats().keptRasterBytes, static_cast<int64_t>(budget.keptRasterBytes));
            }
        }
        EXPECT_GT(tight->stats().evictions, 0) << "the budget let pictures go";
        EXPECT_EQ(ample->stats().evictions, 0);
        EXPECT_EQ(tight->drawingMismatches(), 0);
        EXPECT_GT(tight->framesChecked(), 0);
    }
}

// Making a texture ready ahead covers one this back end let go (idle past a tight
// budget) or one that changed since it was converted: the frame that draws it next
// must not convert it in its own time (a big picture shown after a scene change).
TEST(SoftwareBackend, PreparingConvertsATextureLetGoOrChangedSinceSoTheFrameDrawingItDoesNot) {
    struct Case {
        const char* what;
        bool letGo;
    };
    for (const Case& c : {Case{"let go under the budget", true}, Case{"changed since", false}}) {
        SCOPED_TRACE(c.what);
        auto backend = SoftwareBackend::CreateOffscreen(270, 480, 2);
        auto shown = Disc(64, 30, 160, 60), other = Disc(48, 220, 30, 40);
        DrawList list;
        auto draw = [&](const Texture* t) {
            list.Clear();
            const Vec2 full[4] = {{0, 0}, {1080, 0}, {1080, 1920}, {0, 1920}};
            list.AddQuad(t, full, {0, 0}, {1, 1}, Color::White());
            backend->Present(list, {0, 0, 0, 1});
            list.MarkPresented();
        };
        draw(shown.get());
        if (c.letGo) {
            backend->SetMemoryBudget(0, 0, 1);
            // The trim runs every few dozen frames; the shown texture idles meanwhile.
            for (int i = 0; i < 90 && backend->stats().evictions == 0; ++i) draw(other.get());
            ASSERT_GT(backend->stats().evictions, 0) << "the texture was never let go";
        } else {
            shown->MarkDirty();
        }
        list.Clear();
        const Vec2 corners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        list.AddQuad(shown.get(), corners, {0, 0}, {1, 1}, Color::White());
        const int64_t before = backend->stats().texturesConverted;
        backend->Prepare(list);
        EXPECT_EQ(backend->stats().texturesConverted, before + 1) << "made ready ahead";
        draw(shown.get());
        EXPECT_EQ(backend->stats().texturesConverted, before + 1) << "the frame converted it again";
        // Ready and current: preparing again converts nothing.
        backend->Prepare(list);
        EXPECT_EQ(backend->stats().texturesConverted, before + 1);
    }
}

// A big picture converts in bands on every thread: what it draws is what one thread's
// conversion draws, every row (band edges, a height no thread count divides).
TEST(SoftwareBackend, ABigPictureConvertedOnEveryThreadDrawsWhatOneThreadsDraws) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 701, 503, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(s, nullptr);
    uint32_t seed = 12345;
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            uint8_t* q = static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 4;
            q[0] = static_cast<uint8_t>(seed >> 24);
            q[1] = static_cast<uint8_t>(seed >> 16);
            q[2] = static_cast<uint8_t>(seed >> 8);
            const int band = (x / 50) % 3;  // solid, empty and partly covered runs
            q[3] = band == 0 ? 255 : band == 1 ? 0 : static_cast<uint8_t>(seed);
        }
    auto picture = Texture::FromSurface(s, "big");
    auto one = SoftwareBackend::CreateOffscreen(1080, 1920, 1);
    auto many = SoftwareBackend::CreateOffscreen(1080, 1920, 3);
    DrawList list;
    const Vec2 at[4] = {{100, 200}, {801, 200}, {801, 703}, {100, 703}};  // texel for pixel
    list.AddQuad(picture.get(), at, {0, 0}, {1, 1}, Color::White());
    one->Present(list, {0, 0, 0, 1});
    // The same texture: the second back end converts a copy of its own for the frame.
    auto again = Texture::FromSurface(SDL_DuplicateSurface(s), "big again");
    DrawList other;
    other.AddQuad(again.get(), at, {0, 0}, {1, 1}, Color::White());
    many->Present(other, {0, 0, 0, 1});
    EXPECT_EQ(MaxDiff(Read(*one), Read(*many)), 0);
    EXPECT_GT(many->stats().texturesConverted, 0);
}
