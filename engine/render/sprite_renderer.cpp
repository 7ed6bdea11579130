/*
 * Turns a sprite into textured quads in a draw list. LocalRect lays the sprite out around its
 * pivot in local units; bounds and Render both start from it and put its corners through the
 * transform, and Render goes on through the camera to the screen. A plain sprite becomes one quad,
 * a sliced one with borders up to nine.
 */
#include "engine/render/sprite_renderer.h"

#include <algorithm>
#include <cmath>

#include "engine/core/transform.h"
#include "engine/render/camera.h"

namespace engine {

// The pivot is a fraction of the size: pivot 0.5, 0.5 and size 2 by 1 give -1, -0.5 to 1, 0.5.
// Callers rule out a null sprite first.
void SpriteRenderer::LocalRect(Vec2& min, Vec2& max) const {
    const Vec2 s = drawMode == SpriteDrawMode::Sliced ? size : sprite->worldSize();
    min = {-sprite->pivot.x * s.x, -sprite->pivot.y * s.y};
    max = min + s;
}

Rect SpriteRenderer::bounds() const {
    if (!sprite) {
        const Vec2 p = transform().position().xy();
        return {p.x, p.y, 0, 0};
    }
    Vec2 mn, mx;
    LocalRect(mn, mx);
    const Vec2 c[4] = {transform().TransformPoint(mn), transform().TransformPoint({mx.x, mn.y}),
                       transform().TransformPoint(mx), transform().TransformPoint({mn.x, mx.y})};
    // Under rotation any corner can be the extreme one, so all four are compared: a unit square
    // turned 45 degrees has bounds about 1.41 wide.
    Vec2 lo = c[0], hi = c[0];
    for (const Vec2& p : c) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

void SpriteRenderer::Render(DrawList& list, const Camera& camera) {
    if (!sprite || color.a <= 0) return;
    Vec2 mn, mx;
    LocalRect(mn, mx);
    const Transform& t = transform();
    const float ppu = 1.f / camera.UnitsPerPixel();
    const Vec3 scale = t.lossyScale();
    // A mirrored object has a negative scale, but the size that picks the texture must stay
    // positive.
    const Vec2 screenSize{std::fabs((mx.x - mn.x) * scale.x) * ppu, std::fabs((mx.y - mn.y) * scale.y) * ppu};
    Vec2 uv0, uv1;
    const Texture* tex = sprite->TextureFor(screenSize, uv0, uv1);
    if (flipX) std::swap(uv0.x, uv1.x);
    if (flipY) std::swap(uv0.y, uv1.y);

    auto toScreen = [&](Vec2 local) { return camera.WorldToScreenPoint(t.TransformPoint(local)); };
    const bool sliced = drawMode == SpriteDrawMode::Sliced &&
                        (sprite->border[0] > 0 || sprite->border[1] > 0 || sprite->border[2] > 0 || sprite->border[3] > 0);
    if (!sliced) {
        // uv y runs down the texture, local y runs up.
        const Vec2 corners[4] = {toScreen({mn.x, mx.y}), toScreen({mx.x, mx.y}), toScreen({mx.x, mn.y}),
                                 toScreen({mn.x, mn.y})};
        list.AddQuad(tex, corners, uv0, uv1, color);
        return;
    }
    // Nine slices: borders keep their world size, the middle stretches.
    const float upp = 1.f / sprite->pixelsPerUnit;
    const float w = mx.x - mn.x, h = mx.y - mn.y;
    // Opposite borders stop at half the width so they cannot cross: width 1 with borders of 0.8
    // gives 0.5 each and an empty middle, which the loop skips.
    const float l = std::min(sprite->border[0] * upp, w * 0.5f), r = std::min(sprite->border[2] * upp, w * 0.5f);
    const float b = std::min(sprite->border[1] * upp, h * 0.5f), tp = std::min(sprite->border[3] * upp, h * 0.5f);
    const float xs[4] = {mn.x, mn.x + l, mx.x - r, mx.x};
    const float ys[4] = {mn.y, mn.y + b, mx.y - tp, mx.y};
    const float du = uv1.x - uv0.x, dv = uv1.y - uv0.y;
    const float sw = std::max(1.f, sprite->rect.width), sh = std::max(1.f, sprite->rect.height);
    // A 16 pixel left border on a 64 pixel wide sprite cuts a quarter of the way from uv0.x to
    // uv1.x.
    const float us[4] = {uv0.x, uv0.x + du * sprite->border[0] / sw, uv1.x - du * sprite->border[2] / sw, uv1.x};
    // Texture v grows downward: bottom of the sprite is uv1.y.
    const float vs[4] = {uv1.y, uv1.y - dv * sprite->border[1] / sh, uv0.y + dv * sprite->border[3] / sh, uv0.y};
    for (int iy = 0; iy < 3; ++iy)
        for (int ix = 0; ix < 3; ++ix) {
            if (xs[ix + 1] <= xs[ix] || ys[iy + 1] <= ys[iy]) continue;
            const Vec2 corners[4] = {toScreen({xs[ix], ys[iy + 1]}), toScreen({xs[ix + 1], ys[iy + 1]}),
                                     toScreen({xs[ix + 1], ys[iy]}), toScreen({xs[ix], ys[iy]})};
            list.AddQuad(tex, corners, {us[ix], vs[iy + 1]}, {us[ix + 1], vs[iy]}, color);
        }
}

}  // namespace engine

