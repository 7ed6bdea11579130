/*
 * Turns anchors, pivot, size delta and anchored position into a Transform's local position, and
 * picks up moves made on the Transform directly. Sizes are computed from the parent on request,
 * while a setter updates only its own Transform. Children of a changed rect therefore hold old
 * positions until they are synced, which is why the corner queries first sync the chain of
 * parents. Screen queries go on from world space through the root canvas.
 */
#include "engine/ui/rect_transform.h"

#include <algorithm>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/ui/canvas.h"

namespace engine {

// Looks only at the direct parent. A plain Transform in between makes this a free rect, sized by
// its size delta alone.
RectTransform* RectTransform::parentRect() const {
    Transform* p = transform().parent();
    return p ? p->gameObject().GetComponent<RectTransform>() : nullptr;
}

Canvas* RectTransform::canvas() const { return gameObject().GetComponentInParent<Canvas>(); }

Vec2 RectTransform::ParentSize() const {
    if (RectTransform* p = parentRect()) return p->size();
    return {};
}

Rect RectTransform::rect() const {
    Vec2 size;
    // A root canvas outside world space takes its size from the canvas and is centred on its
    // origin, whatever its pivot, anchors and size delta say.
    if (const Canvas* c = gameObject().GetComponent<Canvas>(); c && c->isRootCanvas() && c->renderMode() != Canvas::kWorldSpace) {
        size = c->canvasSize();
        return {-size.x * 0.5f, -size.y * 0.5f, size.x, size.y};
    }
    if (RectTransform* p = parentRect()) {
        const Vec2 ps = p->size();
        // The anchor span scales with the parent and the size delta is added: parent width 800,
        // anchors 0.25 to 0.75 and a delta of -20 give 380, so a pivot of 0.5 puts the left edge
        // at -190.
        size = {(_anchorMax.x - _anchorMin.x) * ps.x + _sizeDelta.x, (_anchorMax.y - _anchorMin.y) * ps.y + _sizeDelta.y};
    } else {
        size = _sizeDelta;
    }
    return {-_pivot.x * size.x, -_pivot.y * size.y, size.x, size.y};
}

// Gives the point the anchored position is measured from: the pivot's fraction of the way between
// the two anchors. If they lie at -200 and 200, a pivot of 0.5 gives 0 and a pivot of 1 gives 200.
Vec2 RectTransform::AnchorReference(Vec2 ps) const {
    // Parent space has its origin at the parent's pivot.
    if (RectTransform* p = parentRect()) {
        const Rect pr = p->rect();
        const Vec2 amin{pr.x + _anchorMin.x * ps.x, pr.y + _anchorMin.y * ps.y};
        const Vec2 amax{pr.x + _anchorMax.x * ps.x, pr.y + _anchorMax.y * ps.y};
        return {amin.x + (amax.x - amin.x) * _pivot.x, amin.y + (amax.y - amin.y) * _pivot.y};
    }
    return {};
}

// Compares the Transform with the position last written here and adds the difference to the
// anchored position: written at 100 and found at 130, it gains 30. Without this the next sync
// would undo the move. Before the first sync there is nothing to compare with.
void RectTransform::AdoptTransformMove() const {
    if (!_hasApplied) return;
    const Vec3 lp = transform().localPosition();
    if (lp.x != _applied.x || lp.y != _applied.y) {
        _anchoredPosition += Vec2{lp.x - _applied.x, lp.y - _applied.y};
        _applied = {lp.x, lp.y};
    }
}

void RectTransform::SyncChain() const {
    // Parents go first, as a world point depends on the Transforms above it. The walk ends at the
    // first parent without a RectTransform.
    if (RectTransform* p = parentRect()) p->SyncChain();
    SyncToTransform();
}

void RectTransform::SyncToTransform() const {
    const Canvas* own = gameObject().GetComponent<Canvas>();
    if (own && own->isRootCanvas() && own->renderMode() != Canvas::kWorldSpace) return;  // the canvas places itself
    if (!parentRect()) return;  // a free rect keeps its Transform
    AdoptTransformMove();
    const Vec2 target = AnchorReference(ParentSize()) + _anchoredPosition;
    const Vec3 lp = transform().localPosition();
    // Written only on a real change, and z is carried over since layout works in x and y alone.
    if (lp.x != target.x || lp.y != target.y) transform().SetLocalPosition({target.x, target.y, lp.z});
    _applied = target;
    _hasApplied = true;
}

Vec2 RectTransform::anchoredPosition() const {
    AdoptTransformMove();
    return _anchoredPosition;
}

// Changing anchors or pivot leaves the anchored position and size delta as they are, so the rect
// itself may move or resize.
void RectTransform::SetAnchorMin(Vec2 v) { _anchorMin = v; SyncToTransform(); }
void RectTransform::SetAnchorMax(Vec2 v) { _anchorMax = v; SyncToTransform(); }
void RectTransform::SetAnchors(Vec2 min, Vec2 max) { _anchorMin = min; _anchorMax = max; SyncToTransform(); }
void RectTransform::SetPivot(Vec2 v) { _pivot = v; SyncToTransform(); }
void RectTransform::SetAnchoredPosition(Vec2 v) {
    // Takes in a pending Transform move before it is replaced. Otherwise the sync below would add
    // that move to v, and a pending 30 would turn a requested 0 into 30.
    AdoptTransformMove();
    _anchoredPosition = v;
    SyncToTransform();
}
void RectTransform::SetSizeDelta(Vec2 v) { _sizeDelta = v; SyncToTransform(); }

// The lower-left corner relative to the minimum anchor; offsetMax does the same for the
// upper-right corner and the maximum anchor. Position 10, delta 100 and pivot 0.5 give -40 and 60.
Vec2 RectTransform::offsetMin() const {
    const Vec2 ap = anchoredPosition();
    return {ap.x - _sizeDelta.x * _pivot.x, ap.y - _sizeDelta.y * _pivot.y};
}
Vec2 RectTransform::offsetMax() const {
    const Vec2 ap = anchoredPosition();
    return {ap.x + _sizeDelta.x * (1 - _pivot.x), ap.y + _sizeDelta.y * (1 - _pivot.y)};
}
void RectTransform::SetOffsetMin(Vec2 v) {
    // Read before the size delta changes, because it depends on it. The opposite corner then stays
    // put: with offsets -40 and 60, a new minimum of -60 gives delta 120 and position 0.
    const Vec2 omax = offsetMax();
    _sizeDelta = omax - v;
    SetAnchoredPosition({v.x + _sizeDelta.x * _pivot.x, v.y + _sizeDelta.y * _pivot.y});
}
void RectTransform::SetOffsetMax(Vec2 v) {
    const Vec2 omin = offsetMin();
    _sizeDelta = v - omin;
    SetAnchoredPosition({omin.x + _sizeDelta.x * _pivot.x, omin.y + _sizeDelta.y * _pivot.y});
}

void RectTransform::Stretch() {
    _anchorMin = {0, 0};
    _anchorMax = {1, 1};
    _sizeDelta = {0, 0};
    SetAnchoredPosition({0, 0});
}

// Solves the size formula in rect() for the delta: 300 wide in a parent of 800 with an anchor span
// of 0.5 needs 300 - 400 = -100. The anchors and the anchored position are kept.
void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
    const Vec2 ps = ParentSize();
    if (axis == Axis::Horizontal)
        _sizeDelta.x = size - ps.x * (_anchorMax.x - _anchorMin.x);
    else
        _sizeDelta.y = size - ps.y * (_anchorMax.y - _anchorMin.y);
    SyncToTransform();
}

void RectTransform::SetSize(Vec2 size) {
    SetSizeWithCurrentAnchors(Axis::Horizontal, size.x);
    SetSizeWithCurrentAnchors(Axis::Vertical, size.y);
}

// The order is lower-left, upper-left, upper-right, lower-right in the rect's own space, so a
// rotated rect keeps its corner indices.
void RectTransform::GetWorldCorners(Vec2 out[4]) const {
    SyncChain();
    const Rect r = rect();
    const Transform& t = transform();
    out[0] = t.TransformPoint({r.x, r.y});
    out[1] = t.TransformPoint({r.x, r.y + r.height});
    out[2] = t.TransformPoint({r.x + r.width, r.y + r.height});
    out[3] = t.TransformPoint({r.x + r.width, r.y});
}

void RectTransform::GetScreenCorners(Vec2 out[4]) const {
    Vec2 world[4];
    GetWorldCorners(world);
    const Canvas* c = canvas();
    const Canvas* root = c ? c->rootCanvas() : nullptr;
    // Without a root canvas the world points are passed on unchanged.
    for (int i = 0; i < 4; ++i) out[i] = root ? root->WorldToScreen(world[i]) : world[i];
}

// The axis-aligned box around the four corners, so for a rotated rect it is larger than the rect
// itself.
Rect RectTransform::screenRect() const {
    Vec2 c[4];
    GetScreenCorners(c);
    float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
    for (int i = 1; i < 4; ++i) {
        x0 = std::min(x0, c[i].x); x1 = std::max(x1, c[i].x);
        y0 = std::min(y0, c[i].y); y1 = std::max(y1, c[i].y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

namespace RectTransformUtility {

bool ScreenPointToLocalPointInRectangle(const RectTransform& rect, Vec2 screen, Vec2& local) {
    const Canvas* c = rect.canvas();
    const Canvas* root = c ? c->rootCanvas() : nullptr;
    if (!root) return false;
    // Called before the Transform is read below. On the false return above, local is left
    // untouched.
    Canvas::UpdateLayoutOf(rect);
    const Vec2 world = root->ScreenToWorld(screen);
    local = rect.transform().InverseTransformPoint(world);
    return true;
}

bool RectangleContainsScreenPoint(const RectTransform& rect, Vec2 screen) {
    Vec2 local;
    // Testing in local space respects rotation, unlike screenRect(). The && keeps local from being
    // read when the conversion failed.
    return ScreenPointToLocalPointInRectangle(rect, screen, local) && rect.rect().Contains(local);
}

}  // namespace RectTransformUtility

namespace UI {

GameObject* CreateRect(const std::string& name, Transform* parent, Vec2 size) {
    GameObject* go = GameObject::Create(name, parent);
    RectTransform* rt = go->AddComponent<RectTransform>();
    rt->SetSizeDelta(size);
    return go;
}

// Accepts a null GameObject and passes on a null parent. A bare nullptr literal is ambiguous
// between the two overloads, so callers need a typed pointer.
GameObject* CreateRect(const std::string& name, GameObject* parent, Vec2 size) {
    return CreateRect(name, parent ? &parent->transform() : nullptr, size);
}

}  // namespace UI

}  // namespace engine
