#pragma once
// Drawable UI elements: the Graphic base and the Image / RawImage kinds.
// A Graphic draws its RectTransform's rectangle on the canvas it sits under; it holds
// no material, only a colour (alpha included) and whether it catches pointer rays.
#include <memory>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/render/draw.h"
#include "engine/ui/rect_transform.h"

namespace engine {

class Canvas;

/// Maps a rect's local point to logical screen pixels for one draw: o + ax*x + ay*y.
struct ScreenMap {
    Vec2 o, ax, ay;
    Vec2 operator()(Vec2 p) const { return o + ax * p.x + ay * p.y; }
    Vec2 operator()(float x, float y) const { return o + ax * x + ay * y; }
};

/// Per-draw state handed down the canvas tree.
struct UIDrawContext {
    DrawList* list = nullptr;
    const Canvas* root = nullptr;
    float alpha = 1;        // product of the canvas groups above
    float scale = 1;        // pressed-feedback scale about a screen point: p' = p*scale + offset
    Vec2 offset{};
    Vec2 ToScreen(Vec2 world) const;
    ScreenMap MapFor(const Transform& t) const;
};

class Graphic : public Component {
public:
    Color color = Color::White();
    bool raycastTarget = true;

    RectTransform& rectTransform() const;
    /// Multiplies the colour while drawing (button transitions use it).
    void SetTint(Color tint) { _tint = tint; }
    Color tint() const { return _tint; }

    /// Draws this graphic. ctx.alpha already holds the groups' alpha.
    void Populate(const UIDrawContext& ctx) const;
    /// Does a local point (rect space) hit this graphic? The rect by default.
    virtual bool HitTest(Vec2 local) const { return rectTransform().rect().Contains(local); }
    /// The natural size (sprite pixels, text extent); zero when there is none.
    virtual Vec2 preferredSize() const { return {}; }
    /// Height wanted at a given width (wrapping text); preferredSize().y otherwise.
    virtual float PreferredHeightForWidth(float width) const { (void)width; return preferredSize().y; }
    void SetNativeSize();

protected:
    void InternalAwake() override;
    virtual void OnPopulate(const UIDrawContext& ctx, const ScreenMap& map, Color color) const = 0;

private:
    Color _tint = Color::White();
};

/// Appends one axis-aligned local quad (rect space) with uvs (top-left origin).
void AddLocalQuad(const UIDrawContext& ctx, const ScreenMap& map, const Texture* texture, Rect local, Vec2 uvMin,
                  Vec2 uvMax, Color color);

class Image : public Graphic {
public:
    enum class Type { Simple, Sliced, Filled };
    enum class FillMethod { Horizontal, Vertical, Radial360 };
    // fillOrigin: Horizontal 0 left / 1 right; Vertical 0 bottom / 1 top;
    // Radial360 0 bottom, 1 right, 2 top, 3 left.

    std::shared_ptr<Sprite> sprite;  // null draws a flat colour
    Type type = Type::Simple;
    FillMethod fillMethod = FillMethod::Radial360;
    int fillOrigin = 0;
    float fillAmount = 1;
    bool fillClockwise = true;
    bool fillCenter = true;
    bool preserveAspect = false;
    float pixelsPerUnitMultiplier = 1;

    Vec2 preferredSize() const override;

protected:
    void OnPopulate(const UIDrawContext& ctx, const ScreenMap& map, Color color) const override;

private:
    void DrawSliced(const UIDrawContext& ctx, const ScreenMap& map, Rect r, Color color) const;
    void DrawFilled(const UIDrawContext& ctx, const ScreenMap& map, Rect r, Color color) const;
};

/// A texture drawn straight, with a uv window (scrolling backdrops).
class RawImage : public Graphic {
public:
    std::shared_ptr<Texture> texture;
    Rect uvRect{0, 0, 1, 1};  // top-left origin

protected:
    void OnPopulate(const UIDrawContext& ctx, const ScreenMap& map, Color color) const override;
};

}  // namespace engine
