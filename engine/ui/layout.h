#pragma once
// Layout: groups that place their children, a fitter that sizes an element to its
// content, and per-element overrides. The canvas runs them every frame before it
// draws or takes rays: fitters bottom-up, then groups top-down.
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/ui/rect_transform.h"

namespace engine {

enum class TextAnchor {
    UpperLeft, UpperCenter, UpperRight,
    MiddleLeft, MiddleCenter, MiddleRight,
    LowerLeft, LowerCenter, LowerRight,
};

struct RectOffset {
    float left = 0, right = 0, top = 0, bottom = 0;
    float horizontal() const { return left + right; }
    float vertical() const { return top + bottom; }
};

/// Overrides what layout groups read from one child. Negative values mean "not set".
class LayoutElement final : public Component {
public:
    bool ignoreLayout = false;
    float minWidth = -1, minHeight = -1;
    float preferredWidth = -1, preferredHeight = -1;
    float flexibleWidth = -1, flexibleHeight = -1;
};

class LayoutGroup : public Component {
public:
    RectOffset padding;
    TextAnchor childAlignment = TextAnchor::UpperLeft;

    /// Places (and for controlled axes sizes) the children.
    virtual void SetLayout() = 0;
    /// Size the group wants for its children (padding included).
    virtual Vec2 preferredSize() const = 0;

protected:
    RectTransform* Rect() const { return GetComponent<RectTransform>(); }
    /// Puts a child's top-left at (x, y) from the group's top-left (y down), size kept.
    static void PlaceChild(RectTransform& child, float x, float y, Vec2 size);
    /// Alignment factor along an axis: 0 start, 0.5 middle, 1 end.
    float AlignX() const;
    float AlignY() const;
};

/// Layout inputs of a child, from its LayoutElement, its graphics or its rect.
struct LayoutSizes {
    Vec2 min, preferred, flexible;
};
LayoutSizes GetLayoutSizes(const RectTransform& child);
/// A child takes part in its parent's layout (active, not ignoring layout).
bool TakesPartInLayout(const RectTransform& child);

/// Stacks children along one axis.
class HorizontalOrVerticalLayoutGroup : public LayoutGroup {
public:
    float spacing = 0;
    bool childControlWidth = false;
    bool childControlHeight = false;
    bool childForceExpandWidth = false;
    bool childForceExpandHeight = false;
    bool reverseArrangement = false;

    void SetLayout() override;
    Vec2 preferredSize() const override;

protected:
    explicit HorizontalOrVerticalLayoutGroup(bool vertical) : _vertical(vertical) {}

private:
    bool _vertical;
};

class HorizontalLayoutGroup final : public HorizontalOrVerticalLayoutGroup {
public:
    HorizontalLayoutGroup() : HorizontalOrVerticalLayoutGroup(false) {}
};

class VerticalLayoutGroup final : public HorizontalOrVerticalLayoutGroup {
public:
    VerticalLayoutGroup() : HorizontalOrVerticalLayoutGroup(true) {}
};

class GridLayoutGroup final : public LayoutGroup {
public:
    enum class Corner { UpperLeft, UpperRight, LowerLeft, LowerRight };
    enum class Axis { Horizontal, Vertical };
    enum class Constraint { Flexible, FixedColumnCount, FixedRowCount };

    Vec2 cellSize{100, 100};
    Vec2 spacing{};
    Corner startCorner = Corner::UpperLeft;
    Axis startAxis = Axis::Horizontal;
    Constraint constraint = Constraint::Flexible;
    int constraintCount = 2;

    void SetLayout() override;
    Vec2 preferredSize() const override;

private:
    void GridShape(int childCount, float width, int& columns, int& rows) const;
};

/// Sizes its own rect to its preferred size on the chosen axes.
class ContentSizeFitter final : public Component {
public:
    enum class FitMode { Unconstrained, MinSize, PreferredSize };
    FitMode horizontalFit = FitMode::Unconstrained;
    FitMode verticalFit = FitMode::Unconstrained;

    void Apply();
};

namespace UI {
/// Runs fitters and layout groups under rect at once (normally done each frame).
void ForceRebuildLayoutImmediate(RectTransform& rect);
}  // namespace UI

}  // namespace engine
