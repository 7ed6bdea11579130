#include "engine/ui/graphic.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/ui/canvas.h"

namespace engine {

Vec2 UIDrawContext::ToScreen(Vec2 world) const { return root->WorldToScreen(world) * scale + offset; }

ScreenMap UIDrawContext::MapFor(const Transform& t) const {
    const Vec2 o = ToScreen(t.TransformPoint({0, 0}));
    return {o, ToScreen(t.TransformPoint({1, 0})) - o, ToScreen(t.TransformPoint({0, 1})) - o};
}

RectTransform& Graphic::rectTransform() const {
    RectTransform* rt = GetComponent<RectTransform>();
    assert(rt && "UI graphics need a RectTransform (UI::CreateRect)");
    return *rt;
}

void Graphic::InternalAwake() {
    if (!GetComponent<RectTransform>()) gameObject().AddComponent<RectTransform>();
}

void Graphic::Populate(const UIDrawContext& ctx) const {
    Color c = color * _tint;
    c.a *= ctx.alpha;
    if (c.a <= 0) return;
    OnPopulate(ctx, ctx.MapFor(transform()), c);
}

void Graphic::SetNativeSize() {
    const Vec2 s = preferredSize();
    if (s.x > 0 && s.y > 0) rectTransform().SetSize(s);
}

void AddLocalQuad(const UIDrawContext& ctx, const ScreenMap& map, const Texture* texture, Rect r, Vec2 uvMin,
                  Vec2 uvMax, Color color) {
    if (r.width == 0 || r.height == 0) return;
    Vec2 corners[4] = {map(r.x, r.y + r.height), map(r.x + r.width, r.y + r.height), map(r.x + r.width, r.y),
                       map(r.x, r.y)};
    // Upright quads snap to whole screen pixels: neighbouring slices of a panel then
    // share exact edges, and the software rasteriser leaves no hairline between them.
    if (corners[0].y == corners[1].y && corners[0].x == corners[3].x)
        for (Vec2& c : corners) c = {std::round(c.x), std::round(c.y)};
    ctx.list->AddQuad(texture, corners, uvMin, uvMax, color);
}

// --- Image -----------------------------------------------------------------------

namespace {

struct SpriteUV {
    Vec2 min{0, 0}, max{1, 1};  // top-left origin
    const Texture* texture = nullptr;
};

// The texture to draw s with when the whole sprite spans screenWidth pixels across:
// vector art is rasterised again when drawn larger than its raster, so it stays crisp.
SpriteUV UVOf(const Sprite* s, float screenWidth) {
    if (!s || !s->texture || s->texture->width() == 0 || s->texture->height() == 0) return {};
    SpriteUV uv;
    uv.texture = s->TextureFor({screenWidth, screenWidth * s->rect.height / std::max(1e-6f, s->rect.width)}, uv.min,
                               uv.max);
    return uv;
}

// Screen pixels per local unit along x of a draw.
float ScreenScaleX(const ScreenMap& map) { return map.ax.Length(); }

// uv of a point given as fractions (fx from the left, fy from the bottom) of the sprite.
Vec2 UVAt(const SpriteUV& uv, float fx, float fy) {
    return {uv.min.x + (uv.max.x - uv.min.x) * fx, uv.max.y - (uv.max.y - uv.min.y) * fy};
}

}  // namespace

Vec2 Image::preferredSize() const {
    if (!sprite) return {};
    const float k = 100.f / std::max(1e-3f, sprite->pixelsPerUnit) / std::max(1e-3f, pixelsPerUnitMultiplier);
    return {sprite->rect.width * k, sprite->rect.height * k};
}

void Image::OnPopulate(const UIDrawContext& ctx, const ScreenMap& map, Color c) const {
    Rect r = rectTransform().rect();
    if (preserveAspect && sprite && sprite->rect.width > 0 && sprite->rect.height > 0 && type != Type::Sliced) {
        const float aspect = sprite->rect.width / sprite->rect.height;
        const Vec2 pivot = rectTransform().pivot();
        if (r.width / std::max(1e-6f, r.height) > aspect) {
            const float w = r.height * aspect;
            r.x += (r.width - w) * pivot.x;
            r.width = w;
        } else {
            const float h = r.width / aspect;
            r.y += (r.height - h) * pivot.y;
            r.height = h;
        }
    }
    if (type == Type::Sliced && sprite) return DrawSliced(ctx, map, r, c);
    if (type == Type::Filled) return DrawFilled(ctx, map, r, c);
    const SpriteUV uv = UVOf(sprite.get(), r.width * ScreenScaleX(map));
    AddLocalQuad(ctx, map, uv.texture, r, uv.min, uv.max, c);
}

void Image::DrawSliced(const UIDrawContext& ctx, const ScreenMap& map, Rect r, Color c) const {
    const Sprite& s = *sprite;
    const float k = 100.f / std::max(1e-3f, s.pixelsPerUnit) / std::max(1e-3f, pixelsPerUnitMultiplier);
    // The borders keep their size, so the art is drawn at k local units a pixel.
    const SpriteUV uv = UVOf(&s, s.rect.width * k * ScreenScaleX(map));
    float l = s.border[0] * k, b = s.border[1] * k, rt = s.border[2] * k, t = s.border[3] * k;
    // A rect smaller than its borders shrinks them in proportion.
    if (l + rt > r.width && l + rt > 0) { const float f = r.width / (l + rt); l *= f; rt *= f; }
    if (b + t > r.height && b + t > 0) { const float f = r.height / (b + t); b *= f; t *= f; }
    const float sw = std::max(1e-6f, s.rect.width), sh = std::max(1e-6f, s.rect.height);
    const float xs[4] = {r.x, r.x + l, r.x + r.width - rt, r.x + r.width};
    const float ys[4] = {r.y, r.y + b, r.y + r.height - t, r.y + r.height};
    const float fx[4] = {0, s.border[0] / sw, 1 - s.border[2] / sw, 1};
    const float fy[4] = {0, s.border[1] / sh, 1 - s.border[3] / sh, 1};
    for (int iy = 0; iy < 3; ++iy)
        for (int ix = 0; ix < 3; ++ix) {
            if (ix == 1 && iy == 1 && !fillCenter) continue;
            const Rect cell{xs[ix], ys[iy], xs[ix + 1] - xs[ix], ys[iy + 1] - ys[iy]};
            const Vec2 a = UVAt(uv, fx[ix], fy[iy + 1]), z = UVAt(uv, fx[ix + 1], fy[iy]);
            AddLocalQuad(ctx, map, uv.texture, cell, a, z, c);
        }
}

void Image::DrawFilled(const UIDrawContext& ctx, const ScreenMap& map, Rect r, Color c) const {
    const float amount = mathf::Clamp01(fillAmount);
    if (amount <= 0) return;
    const SpriteUV uv = UVOf(sprite.get(), r.width * ScreenScaleX(map));
    const Texture* tex = uv.texture;
    if (fillMethod == FillMethod::Horizontal || fillMethod == FillMethod::Vertical) {
        float f0 = 0, f1 = amount;
        if (fillOrigin == 1) { f0 = 1 - amount; f1 = 1; }
        Rect part = r;
        Vec2 a, z;
        if (fillMethod == FillMethod::Horizontal) {
            part.x = r.x + r.width * f0;
            part.width = r.width * (f1 - f0);
            a = UVAt(uv, f0, 1);
            z = UVAt(uv, f1, 0);
        } else {
            part.y = r.y + r.height * f0;
            part.height = r.height * (f1 - f0);
            a = UVAt(uv, 0, f1);
            z = UVAt(uv, 1, f0);
        }
        AddLocalQuad(ctx, map, tex, part, a, z, c);
        return;
    }
    // Radial: a fan from the centre over the boundary of the square [-1,1]^2, which maps
    // affinely onto the rect and its uvs; corners inside the sweep keep edges straight.
    static constexpr float kStart[4] = {-90, 0, 90, 180};  // bottom, right, top, left
    const float start = kStart[std::clamp(fillOrigin, 0, 3)];
    const float sweep = (fillClockwise ? -360.f : 360.f) * amount;
    float angles[8];
    int n = 0;
    angles[n++] = start;
    const float dir = sweep < 0 ? -1.f : 1.f;
    // The four corners at 45 + 90k, in sweep order.
    float first = 45.f + 90.f * std::floor((start - 45.f) / 90.f);
    if (dir > 0) first += 90.f;
    for (int i = 0; i < 4; ++i) {
        const float a = first + dir * 90.f * static_cast<float>(i);
        if ((a - start) * dir < std::fabs(sweep) && (a - start) * dir > 0) angles[n++] = a;
    }
    angles[n++] = start + sweep;
    auto boundary = [](float deg) {
        const float rad = deg * mathf::kDeg2Rad;
        const Vec2 d{std::cos(rad), std::sin(rad)};
        const float m = std::max(std::fabs(d.x), std::fabs(d.y));
        return d / m;
    };
    Vertex verts[9];
    uint32_t idx[24];
    auto vertexAt = [&](Vec2 q) {
        const float fx = (q.x + 1) * 0.5f, fy = (q.y + 1) * 0.5f;
        return Vertex{map(r.x + r.width * fx, r.y + r.height * fy), UVAt(uv, fx, fy), c};
    };
    verts[0] = vertexAt({0, 0});
    for (int i = 0; i < n; ++i) verts[i + 1] = vertexAt(boundary(angles[i]));
    int ic = 0;
    for (int i = 1; i < n; ++i) {
        idx[ic++] = 0;
        idx[ic++] = static_cast<uint32_t>(i);
        idx[ic++] = static_cast<uint32_t>(i + 1);
    }
    ctx.list->AddTriangles(tex, verts, static_cast<size_t>(n + 1), idx, static_cast<size_t>(ic));
}

// --- RawImage --------------------------------------------------------------------

void RawImage::OnPopulate(const UIDrawContext& ctx, const ScreenMap& map, Color c) const {
    AddLocalQuad(ctx, map, texture.get(), rectTransform().rect(), {uvRect.x, uvRect.y},
                 {uvRect.x + uvRect.width, uvRect.y + uvRect.height}, c);
}

}  // namespace engine
