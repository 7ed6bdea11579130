#include "engine/render/detail/affine_bilinear.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define FT_RESAMPLE_AVX2 1
#endif

namespace engine::detail {
namespace {

constexpr int kWeightBits = 7;  // pixman's bilinear weight precision
constexpr int kOne = 1 << kWeightBits;
constexpr int kShift = 2 * kWeightBits;
constexpr int64_t kFixed1 = 1 << 16;
constexpr int64_t kHalf = kFixed1 / 2;

int32_t ToFixed(double v) { return static_cast<int32_t>(v * 65536.0); }  // as pixman_double_to_fixed

int Weight(int64_t p) { return static_cast<int>((p >> (16 - kWeightBits)) & (kOne - 1)); }

int64_t FloorDiv(int64_t n, int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }  // d > 0
int64_t CeilDiv(int64_t n, int64_t d) { return -FloorDiv(-n, d); }

// Narrows [from, to) to the integer x with lo <= p0 + x * dp < hi.
void Narrow(int64_t p0, int64_t dp, int64_t lo, int64_t hi, int64_t& from, int64_t& to) {
    int64_t first = from, end = to;
    if (dp == 0) {
        if (p0 < lo || p0 >= hi) end = first;
    } else if (dp > 0) {
        first = CeilDiv(lo - p0, dp);
        end = CeilDiv(hi - p0, dp);
    } else {
        first = FloorDiv(p0 - hi, -dp) + 1;
        end = FloorDiv(p0 - lo, -dp) + 1;
    }
    // Stays inside the old [from, to), an empty result too.
    const int64_t lo2 = std::clamp(first, from, to);
    to = std::clamp(end, lo2, to);
    from = lo2;
}

// Vertical first, then horizontal, kept exact: the same integer pixman's filter makes.
uint32_t Blend(uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br, int wx, int wy) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int l = static_cast<int>((tl >> shift) & 255) * (kOne - wy) + static_cast<int>((bl >> shift) & 255) * wy;
        const int r = static_cast<int>((tr >> shift) & 255) * (kOne - wy) + static_cast<int>((br >> shift) & 255) * wy;
        out |= static_cast<uint32_t>((l * (kOne - wx) + r * wx) >> kShift) << shift;
    }
    return out;
}

// x * t / 255 per channel, rounded as pixman's MUL_UN8.
uint32_t Multiply(uint32_t p, uint32_t tint) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t m = ((p >> shift) & 255) * ((tint >> shift) & 255) + 128;
        out |= ((m + (m >> 8)) >> 8) << shift;
    }
    return out;
}

// s OVER d for premultiplied pixels, rounded as pixman's OVER: s + d * (255 - sa) / 255.
uint32_t OverPixel(uint32_t s, uint32_t d) {
    const uint32_t ia = 255 - (s >> 24);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t m = ((d >> shift) & 255) * ia + 128;
        const uint32_t c = ((s >> shift) & 255) + ((m + (m >> 8)) >> 8);
        out |= std::min(c, 255u) << shift;
    }
    return out;
}

// A sample stored as it is, or blended over what the destination holds.
template <bool Over>
void Put(uint32_t* out, uint32_t v) {
    *out = Over ? OverPixel(v, *out) : v;
}

struct Run {
    const PixelRows& s;
    uint32_t* out;       // first pixel of the run
    int64_t n;           // pixels
    int64_t px, py;      // first sample point, 16.16, less half a texel
    int64_t dx, dy;      // per pixel
    uint32_t tint;
};

// Samples whose taps may fall outside the source: transparent there, or the nearest
// edge texel when clamping.
template <bool Clamp, bool Tinted, bool Over>
void EdgeRun(const Run& r) {
    const PixelRows& s = r.s;
    auto tap = [&s](int64_t x, int64_t y) -> uint32_t {
        if (Clamp) return s.px[std::clamp<int64_t>(y, 0, s.h - 1) * s.stride + std::clamp<int64_t>(x, 0, s.w - 1)];
        return x >= 0 && y >= 0 && x < s.w && y < s.h ? s.px[y * s.stride + x] : 0u;
    };
    int64_t px = r.px, py = r.py;
    for (int64_t i = 0; i < r.n; ++i, px += r.dx, py += r.dy) {
        const int64_t ix = px >> 16, iy = py >> 16;
        const uint32_t v = Blend(tap(ix, iy), tap(ix + 1, iy), tap(ix, iy + 1), tap(ix + 1, iy + 1), Weight(px), Weight(py));
        Put<Over>(r.out + i, Tinted ? Multiply(v, r.tint) : v);
    }
}

// Samples with all four taps inside the source.
template <bool Tinted, bool Over>
void InnerRunScalar(const Run& r) {
    const PixelRows& s = r.s;
    int64_t px = r.px, py = r.py;
    for (int64_t i = 0; i < r.n; ++i, px += r.dx, py += r.dy) {
        const uint32_t* t = s.px + (py >> 16) * s.stride + (px >> 16);
        const uint32_t v = Blend(t[0], t[1], t[s.stride], t[s.stride + 1], Weight(px), Weight(py));
        Put<Over>(r.out + i, Tinted ? Multiply(v, r.tint) : v);
    }
}

#if defined(__SSE2__)
// Two pixels' channels as words, blended over the two pixels at dest: pixman's OVER
// (d * (255 - sa) rounded as MUL_UN8, the sum saturated by the caller's pack).
inline __m128i OverWordsSse2(__m128i s, const uint32_t* dest) {
    const __m128i d = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dest)), _mm_setzero_si128());
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    const __m128i m = _mm_add_epi16(_mm_mullo_epi16(d, _mm_sub_epi16(_mm_set1_epi16(255), alpha)), _mm_set1_epi16(128));
    return _mm_add_epi16(s, _mm_srli_epi16(_mm_add_epi16(m, _mm_srli_epi16(m, 8)), 8));
}

// Two pixels a step: each pixel's 2x2 taps widened to 16 bits, blended down the
// column (t * 128 + (b - t) * wy stays inside 16 bits), then across with one madd.
template <bool Tinted, bool Over>
void InnerRunSse2(const Run& r) {
    const __m128i zero = _mm_setzero_si128();
    const int64_t stride = r.s.stride;
    const uint32_t* px0 = r.s.px;
    auto column = [&](const uint32_t* t, int wy) {
        const __m128i top = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t)), zero);
        const __m128i bottom = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t + stride)), zero);
        const __m128i v = _mm_add_epi16(_mm_slli_epi16(top, kWeightBits),
                                        _mm_mullo_epi16(_mm_sub_epi16(bottom, top), _mm_set1_epi16(static_cast<short>(wy))));
        // [l0 l1 l2 l3 r0 r1 r2 r3] -> [l0 r0 l1 r1 l2 r2 l3 r3] for the madd.
        return _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8));
    };
    auto across = [](__m128i lr, int wx) {
        const __m128i w = _mm_set1_epi32(static_cast<int>((static_cast<uint32_t>(wx) << 16) | (kOne - wx)));
        return _mm_srli_epi32(_mm_madd_epi16(lr, w), kShift);
    };
    // The tint's channels as words, once per pixel of a pair.
    const __m128i tint = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(r.tint)), zero);
    const __m128i half = _mm_set1_epi16(128);
    int64_t px = r.px, py = r.py, i = 0;
    for (; i + 2 <= r.n; i += 2) {
        const int64_t px1 = px + r.dx, py1 = py + r.dy;
        const __m128i a = across(column(px0 + (py >> 16) * stride + (px >> 16), Weight(py)), Weight(px));
        const __m128i b = across(column(px0 + (py1 >> 16) * stride + (px1 >> 16), Weight(py1)), Weight(px1));
        __m128i words = _mm_packs_epi32(a, b);
        if (Tinted) {
            const __m128i m = _mm_add_epi16(_mm_mullo_epi16(words, tint), half);
            words = _mm_srli_epi16(_mm_add_epi16(m, _mm_srli_epi16(m, 8)), 8);
        }
        if (Over) words = OverWordsSse2(words, r.out + i);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(r.out + i), _mm_packus_epi16(words, words));
        px = px1 + r.dx;
        py = py1 + r.dy;
    }
    if (i < r.n) InnerRunScalar<Tinted, Over>({r.s, r.out + i, r.n - i, px, py, r.dx, r.dy, r.tint});
}
#endif

#if defined(FT_RESAMPLE_AVX2)
#define FT_AVX2 __attribute__((target("avx2")))
// Two pixels' 2x2 taps (64 bits a row each) -> their channels, blended down the column
// with wy, then across with one madd by (128 - wx, wx): two pixels to a register.
FT_AVX2 inline __m256i BlendPairAvx2(const uint32_t* a, const uint32_t* b, int64_t stride, __m256i wy, __m256i wx) {
    const __m128i topA = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a));
    const __m128i bottomA = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + stride));
    const __m128i topB = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b));
    const __m128i bottomB = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + stride));
    const __m256i top = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(topA, topB));
    const __m256i bottom = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(bottomA, bottomB));
    const __m256i v =
        _mm256_add_epi16(_mm256_slli_epi16(top, kWeightBits), _mm256_mullo_epi16(_mm256_sub_epi16(bottom, top), wy));
    const __m256i lr = _mm256_unpacklo_epi16(v, _mm256_srli_si256(v, 8));
    return _mm256_srli_epi32(_mm256_madd_epi16(lr, wx), kShift);
}

// Four pixels' channels as words in the order [a c | b d], blended over the four pixels
// at dest as OverWordsSse2 blends two.
FT_AVX2 inline __m256i OverWordsAvx2(__m256i s, const uint32_t* dest) {
    const __m128i d = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dest)), _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i dw = _mm256_cvtepu8_epi16(d);
    const __m256i alpha =
        _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    const __m256i m =
        _mm256_add_epi16(_mm256_mullo_epi16(dw, _mm256_sub_epi16(_mm256_set1_epi16(255), alpha)), _mm256_set1_epi16(128));
    return _mm256_add_epi16(s, _mm256_srli_epi16(_mm256_add_epi16(m, _mm256_srli_epi16(m, 8)), 8));
}

// Four pixels a step: the same integer steps as the SSE2 path, with the weights of four
// pixels computed at once. Built for AVX2 and chosen at run time.
template <bool Tinted, bool Over>
FT_AVX2 void InnerRunAvx2(const Run& r) {
    const int64_t stride = r.s.stride;
    const uint32_t* px0 = r.s.px;
    int64_t px = r.px, py = r.py, i = 0;
    if (r.n >= 4) {
        // Positions of the next four pixels, 16.16 (inside the source: they fit 32 bits).
        const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
        __m128i vx = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(px)),
                                   _mm_mullo_epi32(_mm_set1_epi32(static_cast<int32_t>(r.dx)), lanes));
        __m128i vy = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(py)),
                                   _mm_mullo_epi32(_mm_set1_epi32(static_cast<int32_t>(r.dy)), lanes));
        const __m128i step4x = _mm_set1_epi32(static_cast<int32_t>(r.dx * 4));
        const __m128i step4y = _mm_set1_epi32(static_cast<int32_t>(r.dy * 4));
        const __m128i mask = _mm_set1_epi32(kOne - 1), one = _mm_set1_epi32(kOne);
        const __m256i firstPair = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
        const __m256i secondPair = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
        const __m256i tint = _mm256_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(r.tint)));
        const __m256i half = _mm256_set1_epi16(128);
        auto at = [&](int64_t x, int64_t y) { return px0 + (y >> 16) * stride + (x >> 16); };
        for (; i + 4 <= r.n; i += 4) {
            // wy as a word pair per pixel; wx as (128 - wx, wx) for the madd.
            const __m128i wy = _mm_and_si128(_mm_srli_epi32(vy, 16 - kWeightBits), mask);
            const __m128i wx = _mm_and_si128(_mm_srli_epi32(vx, 16 - kWeightBits), mask);
            const __m256i wyWords = _mm256_castsi128_si256(_mm_or_si128(wy, _mm_slli_epi32(wy, 16)));
            const __m256i wxWords = _mm256_castsi128_si256(_mm_or_si128(_mm_sub_epi32(one, wx), _mm_slli_epi32(wx, 16)));
            const __m256i ab = BlendPairAvx2(at(px, py), at(px + r.dx, py + r.dy), stride,
                                             _mm256_permutevar8x32_epi32(wyWords, firstPair),
                                             _mm256_permutevar8x32_epi32(wxWords, firstPair));
            const __m256i cd = BlendPairAvx2(at(px + 2 * r.dx, py + 2 * r.dy), at(px + 3 * r.dx, py + 3 * r.dy), stride,
                                             _mm256_permutevar8x32_epi32(wyWords, secondPair),
                                             _mm256_permutevar8x32_epi32(wxWords, secondPair));
            // Lanes: [a c | b d] as words.
            __m256i words = _mm256_packs_epi32(ab, cd);
            if (Tinted) {
                const __m256i m = _mm256_add_epi16(_mm256_mullo_epi16(words, tint), half);
                words = _mm256_srli_epi16(_mm256_add_epi16(m, _mm256_srli_epi16(m, 8)), 8);
            }
            if (Over) words = OverWordsAvx2(words, r.out + i);
            const __m256i bytes = _mm256_packus_epi16(words, words);
            const __m128i out = _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(r.out + i), out);
            px += 4 * r.dx;
            py += 4 * r.dy;
            vx = _mm_add_epi32(vx, step4x);
            vy = _mm_add_epi32(vy, step4y);
        }
        // The compiler leaves the upper halves in use on the way to the tail's call:
        // plain SSE code after it, here and in the caller, would run several times slower.
        _mm256_zeroupper();
    }
    if (i < r.n) InnerRunSse2<Tinted, Over>({r.s, r.out + i, r.n - i, px, py, r.dx, r.dy, r.tint});
}

bool CpuHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

bool CpuHasAvx() {
    static const bool has = __builtin_cpu_supports("avx");
    return has;
}

// Other code in the process can leave the vector registers' upper halves in use; on
// CPUs with AVX plain SSE code then ran 4-6x slower here until they were cleared.
// (VEX-encoded code, as the AVX2 path, is not slowed.)
__attribute__((target("avx"))) void ClearUpperHalves() { _mm256_zeroupper(); }
#endif

// n pixels of s (premultiplied) blended over out, as OverPixel.
void OverSolid(uint32_t* out, int64_t n, uint32_t s) {
    if (s == 0) return;
    if (s >> 24 == 255) {
        std::fill_n(out, n, s);
        return;
    }
    int64_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i sw = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(s)), zero);
    const __m128i ia = _mm_set1_epi16(static_cast<short>(255 - (s >> 24)));
    const __m128i half = _mm_set1_epi16(128);
    auto blend = [&](__m128i d) {
        const __m128i m = _mm_add_epi16(_mm_mullo_epi16(d, ia), half);
        return _mm_add_epi16(sw, _mm_srli_epi16(_mm_add_epi16(m, _mm_srli_epi16(m, 8)), 8));
    };
    for (; i + 4 <= n; i += 4) {
        auto* at = reinterpret_cast<__m128i*>(out + i);
        const __m128i d = _mm_loadu_si128(at);
        _mm_storeu_si128(at, _mm_packus_epi16(blend(_mm_unpacklo_epi8(d, zero)), blend(_mm_unpackhi_epi8(d, zero))));
    }
#endif
    for (; i < n; ++i) out[i] = OverPixel(s, out[i]);
}

// Pixels a span is tested in for flat cells: long enough that the tests cost little
// against the sampling they save, short enough to find a frame's empty middle.
constexpr int64_t kFlatChunk = 32;

// The inner span [from, to) (every tap inside the source), chunk by chunk: a chunk whose
// taps' bounding box lies in flat cells of one value is that value, written or blended
// over (times the tint); the others are sampled in runs as long as they come.
template <bool Tinted, bool Over, typename Inner, typename MakeRun>
void InnerSkippingFlat(Inner inner, const MakeRun& run, const FlatCells& cells, uint32_t tint, int64_t px, int64_t py,
                       int64_t a, int64_t c, uint32_t* out, int64_t from, int64_t to) {
    // The one value under the chunk's taps, or false.
    auto flatAt = [&](int64_t x0, int64_t x1, uint32_t& value) {
        // Top-left taps of the chunk's first and last pixels; the taps reach one texel on.
        const int64_t ax = (px + x0 * a) >> 16, ay = (py + x0 * c) >> 16;
        const int64_t bx = (px + (x1 - 1) * a) >> 16, by = (py + (x1 - 1) * c) >> 16;
        const int64_t cx0 = std::max<int64_t>(0, std::min(ax, bx) >> cells.shift);
        const int64_t cx1 = std::min<int64_t>(cells.cols - 1, (std::max(ax, bx) + 1) >> cells.shift);
        const int64_t cy0 = std::max<int64_t>(0, std::min(ay, by) >> cells.shift);
        const int64_t cy1 = std::min<int64_t>(cells.rows - 1, (std::max(ay, by) + 1) >> cells.shift);
        value = cells.value[static_cast<size_t>(cy0 * cells.cols + cx0)];
        for (int64_t cy = cy0; cy <= cy1; ++cy)
            for (int64_t cx = cx0; cx <= cx1; ++cx) {
                const size_t k = static_cast<size_t>(cy * cells.cols + cx);
                if (!cells.flat[k] || cells.value[k] != value) return false;
            }
        return true;
    };
    int64_t busy = from;  // start of the span not yet sampled or filled
    for (int64_t x0 = from; x0 < to; x0 += kFlatChunk) {
        const int64_t x1 = std::min(to, x0 + kFlatChunk);
        uint32_t value = 0;
        if (!flatAt(x0, x1, value)) continue;
        if (busy < x0) inner(run(busy, x0));
        if (Tinted) value = Multiply(value, tint);
        if (Over) OverSolid(out + x0, x1 - x0, value);
        else std::fill_n(out + x0, x1 - x0, value);
        busy = x1;
    }
    if (busy < to) inner(run(busy, to));
}

template <bool Clamp, bool Tinted, bool Over>
void Resample(const PixelRows& src, const PixelRows& dst, const ResampleMap& map, const ResampleOptions& options) {
    const int64_t a = ToFixed(map.a), b = ToFixed(map.b), c = ToFixed(map.c), d = ToFixed(map.d);
    const int64_t tx = ToFixed(map.tx), ty = ToFixed(map.ty);
    auto inner = &InnerRunScalar<Tinted, Over>;
#if defined(__SSE2__)
    if (options.path != ResamplePath::Scalar) inner = &InnerRunSse2<Tinted, Over>;
#endif
#if defined(FT_RESAMPLE_AVX2)
    if (options.path == ResamplePath::Best && CpuHasAvx2()) inner = &InnerRunAvx2<Tinted, Over>;
    else if (CpuHasAvx()) ClearUpperHalves();
#endif
    const int64_t sw = int64_t{src.w} << 16, sh = int64_t{src.h} << 16;
    for (int y = 0; y < dst.h; ++y) {
        uint32_t* out = dst.px + static_cast<int64_t>(y) * dst.stride;
        // The sample point of pixel 0 (its centre, mapped as pixman rounds it), less half
        // a texel: its integer part is the top-left tap.
        const int64_t cy = (int64_t{y} << 16) + kHalf;
        const int64_t px = ((a * kHalf + b * cy + (tx << 16) + 0x8000) >> 16) - kHalf;
        const int64_t py = ((c * kHalf + d * cy + (ty << 16) + 0x8000) >> 16) - kHalf;
        // Pixels with any tap inside the source (all of them when clamping), and with
        // all four inside.
        int64_t from = 0, to = dst.w;
        if (!Clamp) {
            Narrow(px, a, -kFixed1, sw, from, to);
            Narrow(py, c, -kFixed1, sh, from, to);
        }
        if (!Clamp && options.contentRadius >= 0 && from < to) {
            // Pixels whose four taps all lie outside the content disc come out clear: solve
            // |p(x) - centre| <= radius + the taps' reach, p(x) linear in x, and widen the
            // answer by a pixel for rounding.
            const double reach = options.contentRadius + 1.5;
            const double ox = (px + kHalf) / 65536.0 - src.w * 0.5, oy = (py + kHalf) / 65536.0 - src.h * 0.5;
            const double ux = a / 65536.0, uy = c / 65536.0;
            const double qa = ux * ux + uy * uy, qb = 2 * (ox * ux + oy * uy), qc = ox * ox + oy * oy - reach * reach;
            if (qa <= 0) {
                if (qc > 0) to = from;
            } else if (const double disc = qb * qb - 4 * qa * qc; disc < 0) {
                to = from;
            } else {
                const double root = std::sqrt(disc);
                const double lo = std::floor((-qb - root) / (2 * qa)) - 1, hi = std::ceil((-qb + root) / (2 * qa)) + 2;
                const int64_t first = std::clamp(static_cast<int64_t>(std::max(lo, -1.0)), from, to);
                to = std::clamp(static_cast<int64_t>(std::min(hi, 1e9)), first, to);
                from = first;
            }
        }
        int64_t innerFrom = from, innerTo = to;
        Narrow(px, a, 0, sw - kFixed1, innerFrom, innerTo);
        Narrow(py, c, 0, sh - kFixed1, innerFrom, innerTo);
        if (!Over) {
            std::memset(out, 0, static_cast<size_t>(from) * 4);
            std::memset(out + to, 0, static_cast<size_t>(dst.w - to) * 4);
        }
        auto run = [&](int64_t x0, int64_t x1) {
            return Run{src, out + x0, x1 - x0, px + x0 * a, py + x0 * c, a, c, options.tint};
        };
        EdgeRun<Clamp, Tinted, Over>(run(from, innerFrom));
        if (options.flatCells && options.flatCells->any && innerTo - innerFrom >= 2 * kFlatChunk)
            InnerSkippingFlat<Tinted, Over>(inner, run, *options.flatCells, options.tint, px, py, a, c, out, innerFrom,
                                            innerTo);
        else
            inner(run(innerFrom, innerTo));
        EdgeRun<Clamp, Tinted, Over>(run(innerTo, to));
    }
}

template <bool Clamp, bool Tinted>
void ResampleAs(const PixelRows& src, const PixelRows& dst, const ResampleMap& map, const ResampleOptions& options) {
    options.over ? Resample<Clamp, Tinted, true>(src, dst, map, options)
                 : Resample<Clamp, Tinted, false>(src, dst, map, options);
}

}  // namespace

float ContentRadius(const PixelRows& src) {
    double farthest = -1;
    for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < src.w; ++x)
            if (src.px[static_cast<int64_t>(y) * src.stride + x] != 0) {
                const double dx = std::fabs(x + 0.5 - src.w * 0.5) + 0.5, dy = std::fabs(y + 0.5 - src.h * 0.5) + 0.5;
                farthest = std::max(farthest, dx * dx + dy * dy);
            }
    return farthest < 0 ? 0.f : static_cast<float>(std::sqrt(farthest));
}

void FindFlatCells(const PixelRows& src, FlatCells& out) {
    const int side = 1 << out.shift;
    out.cols = (src.w + side - 1) / side;
    out.rows = (src.h + side - 1) / side;
    out.flat.assign(static_cast<size_t>(out.cols) * out.rows, 1);
    out.value.assign(static_cast<size_t>(out.cols) * out.rows, 0);
    for (int cy = 0; cy < out.rows; ++cy)
        for (int cx = 0; cx < out.cols; ++cx)
            out.value[static_cast<size_t>(cy) * out.cols + cx] =
                src.px[static_cast<int64_t>(cy << out.shift) * src.stride + (cx << out.shift)];
    for (int y = 0; y < src.h; ++y) {
        const uint32_t* row = src.px + static_cast<int64_t>(y) * src.stride;
        const size_t cellRow = static_cast<size_t>(y >> out.shift) * out.cols;
        for (int x = 0; x < src.w; ++x) {
            const size_t k = cellRow + static_cast<size_t>(x >> out.shift);
            if (row[x] != out.value[k]) out.flat[k] = 0;
        }
    }
    out.any = std::find(out.flat.begin(), out.flat.end(), uint8_t{1}) != out.flat.end();
}

uint32_t MultiplyChannels(uint32_t p, uint32_t tint) { return Multiply(p, tint); }

bool ResampleHasSimd() {
#if defined(__SSE2__)
    return true;
#else
    return false;
#endif
}

void ResampleBilinear(const PixelRows& src, const PixelRows& dst, const ResampleMap& map,
                      const ResampleOptions& options) {
    if (src.w <= 0 || src.h <= 0 || !src.px) {
        if (options.over) return;  // nothing over anything
        for (int y = 0; y < dst.h; ++y) std::memset(dst.px + static_cast<int64_t>(y) * dst.stride, 0, dst.w * 4u);
        return;
    }
    const bool tinted = options.tint != 0xffffffffu;
    if (options.clampEdges)
        tinted ? ResampleAs<true, true>(src, dst, map, options) : ResampleAs<true, false>(src, dst, map, options);
    else
        tinted ? ResampleAs<false, true>(src, dst, map, options) : ResampleAs<false, false>(src, dst, map, options);
}

}  // namespace engine::detail
