#pragma once
// A rectangle beside an object's Transform, laid out against the parent's rectangle.
//
// Canvas space is y up (like the world): anchors and pivots run 0..1 from the
// bottom-left, anchoredPosition is the pivot's offset from the anchor reference point.
// The Transform keeps the resulting local position, so moves, rotations and scales
// of the Transform compose as usual; a direct move of the Transform is folded back
// into anchoredPosition on the next read.
#include <string>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {

class Canvas;

class RectTransform final : public Component {
public:
    enum class Axis { Horizontal = 0, Vertical = 1 };
    enum class Edge { Left, Right, Top, Bottom };

    Vec2 anchorMin() const { return _anchorMin; }
    Vec2 anchorMax() const { return _anchorMax; }
    Vec2 pivot() const { return _pivot; }
    Vec2 anchoredPosition() const;
    Vec2 sizeDelta() const { return _sizeDelta; }
    void SetAnchorMin(Vec2 v);
    void SetAnchorMax(Vec2 v);
    void SetAnchors(Vec2 min, Vec2 max);
    void SetPivot(Vec2 v);
    void SetAnchoredPosition(Vec2 v);
    void SetSizeDelta(Vec2 v);
    /// Offsets of the rect's corners from the anchor corners (stretching anchors).
    Vec2 offsetMin() const;
    Vec2 offsetMax() const;
    void SetOffsetMin(Vec2 v);
    void SetOffsetMax(Vec2 v);
    /// Fills the parent: anchors 0..1, no offsets.
    void Stretch();

    /// Local rectangle (relative to the pivot), from the parent's current size.
    Rect rect() const;
    Vec2 size() const { Rect r = rect(); return {r.width, r.height}; }
    /// Sets the size along an axis keeping the anchors (sizeDelta adjusts).
    void SetSizeWithCurrentAnchors(Axis axis, float size);
    void SetSize(Vec2 size);

    /// World corners, bottom-left, top-left, top-right, bottom-right.
    void GetWorldCorners(Vec2 out[4]) const;
    /// Screen corners (logical pixels, y down), same order, through the root canvas.
    void GetScreenCorners(Vec2 out[4]) const;
    /// Axis-aligned bounds of the screen corners.
    Rect screenRect() const;

    /// The canvas this rect draws in (nearest Canvas up the chain), or null.
    Canvas* canvas() const;
    /// Parent's rect transform, or null.
    RectTransform* parentRect() const;

    /// Writes the Transform's local position from the layout (only when changed).
    /// Called top-down by the canvas each frame; reads call it on demand.
    void SyncToTransform() const;
    /// Syncs every rect from the top of the chain down to this one.
    void SyncChain() const;

private:
    Vec2 ParentSize() const;
    Vec2 AnchorReference(Vec2 parentSize) const;  // anchor reference point in parent space
    void AdoptTransformMove() const;

    Vec2 _anchorMin{0.5f, 0.5f};
    Vec2 _anchorMax{0.5f, 0.5f};
    Vec2 _pivot{0.5f, 0.5f};
    mutable Vec2 _anchoredPosition{};
    Vec2 _sizeDelta{100, 100};
    mutable Vec2 _applied{};  // the local x/y last written to the Transform
    mutable bool _hasApplied = false;
};

/// Screen <-> rect helpers.
namespace RectTransformUtility {
/// Screen point (logical pixels, y down) to the rect's local space; false when the
/// rect has no canvas or the mapping is degenerate.
bool ScreenPointToLocalPointInRectangle(const RectTransform& rect, Vec2 screen, Vec2& local);
bool RectangleContainsScreenPoint(const RectTransform& rect, Vec2 screen);
}  // namespace RectTransformUtility

class GameObject;
class Transform;

namespace UI {
/// A new UI object with a RectTransform under parent (which should be on a canvas).
GameObject* CreateRect(const std::string& name, Transform* parent, Vec2 size = {100, 100});
GameObject* CreateRect(const std::string& name, GameObject* parent, Vec2 size = {100, 100});
}  // namespace UI

}  // namespace engine
