#pragma once
// Affine bilinear resampling of premultiplied 32-bit pixels, for the software back
// end's kept rotated rasters (pixman has no fast path for rotated bilinear).
//
// Same arithmetic as pixman's bilinear filter (16.16 positions, 7-bit weights; outside
// the source texels are transparent, or the edge texel with clampEdges as REPEAT_PAD),
// so the result matches a pixman SRC composite of the same transform. A tint multiplies
// each channel as a component-alpha mask would. Every destination pixel is written;
// without clamping each row is clipped to the span whose sample touches the source
// and the rest is zeroed. With over the samples are blended over the destination as
// pixman's OVER would blend the SRC result (one pass, no raster in between), and
// pixels that sample nothing are not touched.
//
//   ResampleBilinear(src, dst, {a, b, c, d, tx, ty});
//   ResampleBilinear(src, dst, map, {.clampEdges = true, .tint = premultipliedColour});
//   ResampleBilinear(src, frameRows, map, {.over = true});
#include <cstdint>
#include <vector>

namespace engine::detail {

struct PixelRows {
    uint32_t* px = nullptr;
    int w = 0, h = 0;
    int stride = 0;  // in pixels
};

/// Destination pixel (x, y) samples the source at A * (x + 0.5, y + 0.5) + t, in
/// texels ([a b; c d], converted to 16.16 as pixman_double_to_fixed does).
struct ResampleMap {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

enum class ResamplePath {
    Best,    // the widest SIMD the build and the CPU have (AVX2, else SSE2)
    Sse2,    // SSE2 even where AVX2 is there (tests compare the two)
    Scalar,  // portable code (also the reference the SIMD paths are tested against)
};

/// Which square cells of a source hold one texel value throughout (a frame's empty
/// middle, flat-coloured art): spans of a row whose taps all fall in cells of one value
/// are that value (any bilinear mix of equal texels is that texel), filled or blended,
/// not sampled (with over, clear ones are skipped).
struct FlatCells {
    std::vector<uint8_t> flat;    // cols x rows, row-major; 1 = every texel in it is value
    std::vector<uint32_t> value;  // per cell
    int cols = 0, rows = 0;
    int shift = 5;                // a cell is (1 << shift) texels a side
    bool any = false;             // at least one cell is flat
};

/// Measures src's flat cells into out (reusing its storage).
void FindFlatCells(const PixelRows& src, FlatCells& out);

struct ResampleOptions {
    bool clampEdges = false;
    uint32_t tint = 0xffffffffu;  // per channel, 255 = unchanged
    ResamplePath path = ResamplePath::Best;
    // Every texel farther than this from the source's centre is transparent (round art
    // in a square texture): rows skip what maps outside. Negative: no such promise.
    float contentRadius = -1;
    // Cells of the source known flat; null: none known.
    const FlatCells* flatCells = nullptr;
    // Blend over dst's pixels (premultiplied OVER) instead of writing them.
    bool over = false;
};

/// The distance from the source's centre within which all its non-transparent texels
/// lie (a texel counts whole), for ResampleOptions::contentRadius.
float ContentRadius(const PixelRows& src);

void ResampleBilinear(const PixelRows& src, const PixelRows& dst, const ResampleMap& map,
                      const ResampleOptions& options = {});

/// p times tint, channel by channel (x * t / 255, rounded as the resampler's tint).
uint32_t MultiplyChannels(uint32_t p, uint32_t tint);

/// Whether Best uses SIMD in this build.
bool ResampleHasSimd();

}  // namespace engine::detail
