/*
 * Measures UI elements and places them inside their parent group. GetLayoutSizes is the shared
 * source of child sizes for the stacking groups and the fitter, while the grid gives its children
 * one fixed cell size. The groups compute positions from their top-left corner with y down, and
 * PlaceChild turns those into anchors and offsets. A group reads its own current size when
 * placing, so that size must be settled before SetLayout runs.
 */
#include "engine/ui/layout.h"

#include <algorithm>
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/ui/graphic.h"

namespace engine {

// An element that is disabled loses its say: its ignoreLayout is not honoured and the child is
// laid out as usual.
bool TakesPartInLayout(const RectTransform& child) {
    if (!child.gameObject().activeInHierarchy()) return false;
    const LayoutElement* le = child.GetComponent<LayoutElement>();
    return !(le && le->enabled() && le->ignoreLayout);
}

// Later sources override earlier ones: the current rect, then an enabled group or else an enabled
// graphic, then each field set on an enabled LayoutElement. The minimum is applied last, so a
// graphic 80 wide with minWidth 100 gets a preferred width of 100.
LayoutSizes GetLayoutSizes(const RectTransform& child) {
    LayoutSizes s;
    const Rect r = child.rect();
    s.preferred = {r.width, r.height};
    if (const LayoutGroup* g = child.GetComponent<LayoutGroup>(); g && g->enabled()) {
        s.preferred = g->preferredSize();
    } else if (const Graphic* gr = child.GetComponent<Graphic>(); gr && gr->enabled()) {
        const Vec2 p = gr->preferredSize();
        // A graphic without a natural size reports zero; keeping the rect's size stops it from
        // collapsing. One positive axis is enough to take both values.
        if (p.x > 0 || p.y > 0) s.preferred = p;
    }
    if (const LayoutElement* le = child.GetComponent<LayoutElement>(); le && le->enabled()) {
        if (le->minWidth >= 0) s.min.x = le->minWidth;
        if (le->minHeight >= 0) s.min.y = le->minHeight;
        if (le->preferredWidth >= 0) s.preferred.x = le->preferredWidth;
        if (le->preferredHeight >= 0) s.preferred.y = le->preferredHeight;
        if (le->flexibleWidth >= 0) s.flexible.x = le->flexibleWidth;
        if (le->flexibleHeight >= 0) s.flexible.y = le->flexibleHeight;
    }
    s.preferred.x = std::max(s.preferred.x, s.min.x);
    s.preferred.y = std::max(s.preferred.y, s.min.y);
    return s;
}

// Both anchors go to the parent's top-left corner, so the size delta is the size itself. The
// position is that of the pivot, with y negated because rect space points up: a 100x40 child with
// a centred pivot at (10, 20) gets (60, -40). The child's own anchors are overwritten.
void LayoutGroup::PlaceChild(RectTransform& child, float x, float y, Vec2 size) {
    const Vec2 pivot = child.pivot();
    child.SetAnchors({0, 1}, {0, 1});
    child.SetSizeDelta(size);
    child.SetAnchoredPosition({x + size.x * pivot.x, -(y + size.y * (1 - pivot.y))});
}

// Relies on TextAnchor listing three columns per row: MiddleRight is 5, so the column is 5 % 3 =
// 2, giving 1, and the row is 5 / 3 = 1, giving 0.5. Reordering the enum breaks both factors.
float LayoutGroup::AlignX() const { return 0.5f * static_cast<float>(static_cast<int>(childAlignment) % 3); }
float LayoutGroup::AlignY() const { return 0.5f * static_cast<float>(static_cast<int>(childAlignment) / 3); }

// --- horizontal / vertical ---------------------------------------------------------

namespace {

// Visits direct children only, and skips those without a RectTransform or not taking part, so
// counts made in the callback match the children that get placed.
template <class F>
void ForEachLayoutChild(const Transform& t, bool reverse, F&& f) {
    const auto& kids = t.children();
    const size_t n = kids.size();
    for (size_t k = 0; k < n; ++k) {
        Transform* c = kids[reverse ? n - 1 - k : k];
        RectTransform* rt = c->gameObject().GetComponent<RectTransform>();
        if (rt && TakesPartInLayout(*rt)) f(*rt);
    }
}

float Axis(Vec2 v, bool vertical) { return vertical ? v.y : v.x; }

}  // namespace

// Adds sizes along the stacking axis and takes the largest across it. An axis the group doesn't
// control counts the child's current size instead of its preferred one. Three children 50 wide
// with spacing 10 and padding 5 on both sides give 150 + 20 + 10 = 180.
Vec2 HorizontalOrVerticalLayoutGroup::preferredSize() const {
    const bool v = _vertical;
    const bool controlMain = v ? childControlHeight : childControlWidth;
    const bool controlCross = v ? childControlWidth : childControlHeight;
    float main = 0, cross = 0;
    int n = 0;
    ForEachLayoutChild(transform(), false, [&](RectTransform& c) {
        const LayoutSizes s = GetLayoutSizes(c);
        const Vec2 own = c.size();
        main += controlMain ? Axis(s.preferred, v) : Axis(own, v);
        cross = std::max(cross, controlCross ? Axis(s.preferred, !v) : Axis(own, !v));
        ++n;
    });
    if (n > 1) main += spacing * static_cast<float>(n - 1);
    return v ? Vec2{cross + padding.horizontal(), main + padding.vertical()}
             : Vec2{main + padding.horizontal(), cross + padding.vertical()};
}

void HorizontalOrVerticalLayoutGroup::SetLayout() {
    RectTransform* self = Rect();
    if (!self) return;
    const bool v = _vertical;
    const bool controlMain = v ? childControlHeight : childControlWidth;
    const bool controlCross = v ? childControlWidth : childControlHeight;
    const bool expandMain = v ? childForceExpandHeight : childForceExpandWidth;
    const bool expandCross = v ? childForceExpandWidth : childForceExpandHeight;
    const Vec2 size = self->size();
    const float innerMain = v ? size.y - padding.vertical() : size.x - padding.horizontal();
    const float innerCross = v ? size.x - padding.horizontal() : size.y - padding.vertical();
    const float alignMain = v ? AlignY() : AlignX();
    const float alignCross = v ? AlignX() : AlignY();

    // First pass: sizes along the main axis and the spare room.
    float total = 0, flexTotal = 0;
    int n = 0;
    ForEachLayoutChild(transform(), reverseArrangement, [&](RectTransform& c) {
        const LayoutSizes s = GetLayoutSizes(c);
        total += controlMain ? Axis(s.preferred, v) : Axis(c.size(), v);
        // Forced expansion gives a child a weight of at least 1. The second pass must compute the
        // same weight, or the shares would not add up to the spare room.
        flexTotal += expandMain ? std::max(1.f, Axis(s.flexible, v)) : Axis(s.flexible, v);
        ++n;
    });
    if (n == 0) return;
    total += spacing * static_cast<float>(n - 1);
    // Spare room is shared by weight: with 300 inside, two children of 100 and spacing 20, 80 is
    // left, and weights 1 and 3 receive 20 and 60.
    const float spare = std::max(0.f, innerMain - total);
    const bool grows = spare > 0 && flexTotal > 0;
    float pos = (v ? padding.top : padding.left) + (grows ? 0 : (innerMain - total) * alignMain);
    // When the children don't fit, centre or end alignment would start them before the padding.
    // Starting at the padding makes them overflow at the far end only.
    if (!grows && innerMain < total) pos = v ? padding.top : padding.left;

    ForEachLayoutChild(transform(), reverseArrangement, [&](RectTransform& c) {
        const LayoutSizes s = GetLayoutSizes(c);
        const Vec2 own = c.size();
        const float flex = expandMain ? std::max(1.f, Axis(s.flexible, v)) : Axis(s.flexible, v);
        const float extra = grows ? spare * flex / flexTotal : 0;
        float slot = (controlMain ? Axis(s.preferred, v) : Axis(own, v)) + extra;
        // A controlled child fills its slot, extra included. Any other keeps its own size and is
        // aligned within the slot.
        float mainSize = controlMain ? slot : Axis(own, v);
        // A controlled child fills the cross axis when expansion is forced or its cross flex is
        // positive; otherwise it takes its preferred size, capped at the inner size.
        float crossSize = controlCross ? (expandCross ? innerCross : std::min(innerCross, Axis(s.preferred, !v)))
                                       : Axis(own, !v);
        if (controlCross && Axis(s.flexible, !v) > 0) crossSize = innerCross;
        const float mainPos = pos + (slot - mainSize) * alignMain;
        const float crossPos = (v ? padding.left : padding.top) + (innerCross - crossSize) * alignCross;
        if (v)
            PlaceChild(c, crossPos, mainPos, {crossSize, mainSize});
        else
            PlaceChild(c, mainPos, crossPos, {mainSize, crossSize});
        // Advances by the slot, not the child's size, so room left around an uncontrolled child is
        // kept.
        pos += slot + spacing;
    });
}

// --- grid --------------------------------------------------------------------------

void GridLayoutGroup::GridShape(int count, float width, int& columns, int& rows) const {
    // One by one is the fallback for no children, so callers can divide by either count.
    columns = rows = 1;
    if (count <= 0) return;
    switch (constraint) {
        case Constraint::FixedColumnCount:
            columns = std::max(1, constraintCount);
            // Rounds up so that a part-filled row counts: 7 children in 3 columns need (7 + 2) / 3
            // = 3 rows.
            rows = (count + columns - 1) / columns;
            break;
        case Constraint::FixedRowCount:
            rows = std::max(1, constraintCount);
            columns = (count + rows - 1) / rows;
            break;
        case Constraint::Flexible: {
            const float inner = width - padding.horizontal();
            // The last column needs no gap after it, so one spacing is added before dividing: 320
            // inside with cells of 100 and spacing 10 gives 330 / 110 = 3. The small constant
            // absorbs rounding that would lose a column that just fits.
            columns = std::max(1, static_cast<int>(std::floor((inner + spacing.x + 0.001f) / (cellSize.x + spacing.x))));
            columns = std::min(columns, count);
            rows = (count + columns - 1) / columns;
            break;
        }
    }
}

Vec2 GridLayoutGroup::preferredSize() const {
    int n = 0;
    ForEachLayoutChild(transform(), false, [&](RectTransform&) { ++n; });
    int cols = 1, rows = 1;
    const RectTransform* self = Rect();
    // A flexible grid takes its column count from the current width, so the height wanted is right
    // only for that width.
    GridShape(n, self ? self->size().x : 0, cols, rows);
    if (n == 0) return {padding.horizontal(), padding.vertical()};
    return {padding.horizontal() + cols * cellSize.x + (cols - 1) * spacing.x,
            padding.vertical() + rows * cellSize.y + (rows - 1) * spacing.y};
}

void GridLayoutGroup::SetLayout() {
    RectTransform* self = Rect();
    if (!self) return;
    int n = 0;
    ForEachLayoutChild(transform(), false, [&](RectTransform&) { ++n; });
    if (n == 0) return;
    const Vec2 size = self->size();
    int cols = 1, rows = 1;
    GridShape(n, size.x, cols, rows);
    // With fewer children than columns the block shrinks to the columns in use: 3 children in a
    // fixed 5 are aligned as 3 cells.
    const int usedCols = startAxis == Axis::Horizontal ? std::min(cols, n) : cols;
    const int usedRows = startAxis == Axis::Vertical ? std::min(rows, n) : rows;
    const float blockW = usedCols * cellSize.x + (usedCols - 1) * spacing.x;
    const float blockH = usedRows * cellSize.y + (usedRows - 1) * spacing.y;
    const float x0 = padding.left + (size.x - padding.horizontal() - blockW) * AlignX();
    const float y0 = padding.top + (size.y - padding.vertical() - blockH) * AlignY();
    int i = 0;
    ForEachLayoutChild(transform(), false, [&](RectTransform& c) {
        int col, row;
        if (startAxis == Axis::Horizontal) { col = i % cols; row = i / cols; }
        else { row = i % rows; col = i / rows; }
        // Other corners mirror the index inside the used block: with 3 columns, child 3 falls in
        // column 0 and moves to column 2.
        if (startCorner == Corner::UpperRight || startCorner == Corner::LowerRight) col = usedCols - 1 - col;
        if (startCorner == Corner::LowerLeft || startCorner == Corner::LowerRight) row = usedRows - 1 - row;
        PlaceChild(c, x0 + col * (cellSize.x + spacing.x), y0 + row * (cellSize.y + spacing.y), cellSize);
        ++i;
    });
}

// --- fitter ------------------------------------------------------------------------

void ContentSizeFitter::Apply() {
    // The width is set before the height, because wrapped text needs the final width to know how
    // tall it is.
    RectTransform* rt = GetComponent<RectTransform>();
    if (!rt) return;
    const LayoutSizes s = GetLayoutSizes(*rt);
    if (horizontalFit != FitMode::Unconstrained)
        rt->SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal,
                                      horizontalFit == FitMode::MinSize ? s.min.x : s.preferred.x);
    if (verticalFit != FitMode::Unconstrained) {
        float h = verticalFit == FitMode::MinSize ? s.min.y : s.preferred.y;
        if (verticalFit == FitMode::PreferredSize && !GetComponent<LayoutGroup>())
            if (const Graphic* g = GetComponent<Graphic>(); g && g->enabled()) {
                const LayoutElement* le = GetComponent<LayoutElement>();
                // An explicit preferredHeight on an enabled LayoutElement wins over the height
                // measured from the graphic.
                if (!(le && le->enabled() && le->preferredHeight >= 0)) h = g->PreferredHeightForWidth(rt->size().x);
            }
        rt->SetSizeWithCurrentAnchors(RectTransform::Axis::Vertical, h);
    }
}

}  // namespace engine
