/*
 * Moves a content rect under a view in response to drags, either freely with inertia and elastic
 * edges or one page at a time. In both components the drag handlers record where the press and the
 * content started and place the content from those, while LateUpdate does the motion after
 * release. ScrollRect measures the content in the view's local space, and CalculateOffset gives
 * the correction that dragging, springing and clamping share. PageSnapView lays its active
 * children out as a strip and rests at minus the page width times the page index. Both run on
 * unscaled time, so they keep moving when game time is scaled.
 */
#include "engine/ui/scroll_rect.h"

#include <algorithm>
#include <cmath>

#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/ui/canvas.h"

namespace engine {

namespace {

// Turns an overshoot into a shorter one that approaches viewSize without reaching it. Pulling 100
// past the edge of a view of 100 gives (1 - 1 / 1.55) * 100, about 35.5. The sign follows the
// pull.
float RubberDelta(float overStretching, float viewSize) {
    if (viewSize <= 0) return 0;
    return (1 - 1 / (std::fabs(overStretching) * 0.55f / viewSize + 1)) * viewSize * (overStretching < 0 ? -1.f : 1.f);
}

// Critically damped spring: exp approximates e^-x, so the step stays stable for long frames.
// velocity is read and written, and the caller has to keep it between frames.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
    smoothTime = std::max(0.0001f, smoothTime);
    const float omega = 2 / smoothTime;
    const float x = omega * dt;
    const float exp = 1 / (1 + x + 0.48f * x * x + 0.235f * x * x * x);
    const float change = current - target;
    const float temp = (velocity + omega * change) * dt;
    velocity = (velocity - omega * temp) * exp;
    float out = target + (change + temp) * exp;
    // If the step passed the target, stop exactly on it with no velocity left, so the spring does
    // not swing back.
    if ((target - current > 0) == (out > target)) {
        out = target;
        velocity = dt > 0 ? (out - target) / dt : 0;
    }
    return out;
}

float Get(const Vec2& v, int axis) { return axis == 0 ? v.x : v.y; }
float& Ref(Vec2& v, int axis) { return axis == 0 ? v.x : v.y; }

}  // namespace

// --- ScrollRect --------------------------------------------------------------------

RectTransform* ScrollRect::View() const {
    if (RectTransform* v = viewport.Get()) return v;
    return GetComponent<RectTransform>();
}

Rect ScrollRect::ContentBounds() const {
    RectTransform* c = content.Get();
    RectTransform* v = View();
    if (!c || !v) return {};
    Vec2 corners[4];
    // The corners are boxed in the view's space, so scaled or rotated content is measured as it
    // appears there.
    c->GetWorldCorners(corners);
    // The view's Transform must hold the current layout before points are mapped through it.
    v->SyncChain();
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (Vec2 w : corners) {
        const Vec2 p = v->transform().InverseTransformPoint(w);
        x0 = std::min(x0, p.x); y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x); y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

// Returns how far content moved by delta must still shift to cover the view again. With the view
// at 0..100 and content at 0..300, delta 20 leaves a gap of 20 on the left and gives -20; delta
// -220 puts the right end at 80 and gives 20.
Vec2 ScrollRect::CalculateOffset(Vec2 delta) const {
    Vec2 offset;
    if (movementType == MovementType::Unrestricted || !content.Get() || !View()) return offset;
    const Rect view = View()->rect();
    Rect cb = ContentBounds();
    // Content smaller than the view behaves as if it were as large, around its pivot.
    const Vec2 pivot = content->pivot();
    // For content 40 wide in a view of 100, pivot 0 adds the missing 60 on the right and pivot 1
    // on the left, so the content rests at the side of its pivot.
    if (cb.width < view.width) { cb.x -= (view.width - cb.width) * pivot.x; cb.width = view.width; }
    if (cb.height < view.height) { cb.y -= (view.height - cb.height) * pivot.y; cb.height = view.height; }
    const bool axes[2] = {horizontal, vertical};
    for (int a = 0; a < 2; ++a) {
        if (!axes[a]) continue;
        const float mn = Get(cb.min(), a) + Get(delta, a), mx = Get(cb.max(), a) + Get(delta, a);
        // The content is now at least as large as the view, so it cannot leave a gap at both ends
        // and one branch is enough.
        if (mn > Get(view.min(), a)) Ref(offset, a) = Get(view.min(), a) - mn;
        else if (mx < Get(view.max(), a)) Ref(offset, a) = Get(view.max(), a) - mx;
    }
    return offset;
}

void ScrollRect::SetContentPosition(Vec2 p) {
    RectTransform* c = content.Get();
    if (!c) return;
    Vec2 cur = c->anchoredPosition();
    // A locked axis keeps its current value, whatever the drag or the inertia worked out for it.
    if (!horizontal) p.x = cur.x;
    if (!vertical) p.y = cur.y;
    if (!(p == cur)) c->SetAnchoredPosition(p);
}

Vec2 ScrollRect::normalizedPosition() const {
    Vec2 out;
    if (!content.Get() || !View()) return out;
    const Rect view = View()->rect();
    const Rect cb = ContentBounds();
    for (int a = 0; a < 2; ++a) {
        const float range = (a == 0 ? cb.width - view.width : cb.height - view.height);
        // Without a range to scroll there is nothing to divide by, so the result is just 0 or 1
        // depending on the side the content sticks out.
        if (range <= 0.001f) Ref(out, a) = Get(view.min(), a) > Get(cb.min(), a) ? 1.f : 0.f;
        else Ref(out, a) = (Get(view.min(), a) - Get(cb.min(), a)) / range;
    }
    return out;
}

void ScrollRect::SetNormalizedPosition(Vec2 p) {
    RectTransform* c = content.Get();
    if (!c || !View()) return;
    const Rect view = View()->rect();
    const Rect cb = ContentBounds();
    Vec2 pos = c->anchoredPosition();
    for (int a = 0; a < 2; ++a) {
        const float range = (a == 0 ? cb.width - view.width : cb.height - view.height);
        const float newMin = Get(view.min(), a) - Get(p, a) * range;
        // Shifts by the difference between the wanted and the current edge, which works for any
        // anchors or pivot. For 0.25 of a range of 200 the content's minimum goes to 50 below the
        // view's.
        Ref(pos, a) += newMin - Get(cb.min(), a);
    }
    c->SetAnchoredPosition(pos);
    // Leftover velocity would carry the content away from the position just set.
    velocity = {};
}

void ScrollRect::SetHorizontalNormalizedPosition(float v) { SetNormalizedPosition({v, normalizedPosition().y}); }
void ScrollRect::SetVerticalNormalizedPosition(float v) { SetNormalizedPosition({normalizedPosition().x, v}); }

GameObject* ScrollRect::ParentDragTarget() const {
    // The search starts at the parent, as starting here would find this component itself.
    Transform* p = transform().parent();
    return p ? FindHandlerObject<IBeginDragHandler>(&p->gameObject()) : nullptr;
}

// A press stops content that is still coasting, even if no drag follows.
void ScrollRect::OnInitializePotentialDrag(PointerEventData&) { velocity = {}; }

void ScrollRect::OnBeginDrag(PointerEventData& e) {
    _routed = false;
    const Vec2 d = e.position - e.pressPosition;
    // The drag is mostly along an axis this view does not scroll: (30, 5) crosses a view that is
    // only vertical.
    const bool crossing = (!horizontal && std::fabs(d.x) > std::fabs(d.y)) || (!vertical && std::fabs(d.y) > std::fabs(d.x));
    if (passCrossDragsToParent && crossing)
        if (GameObject* parent = ParentDragTarget()) {
            // Decided once per gesture; OnDrag and OnEndDrag forward on this flag, so the parent
            // gets the whole sequence.
            _routed = true;
            if (auto* h = FindHandler<IBeginDragHandler>(parent)) h->OnBeginDrag(e);
            return;
        }
    RectTransform* v = View();
    if (!v || !content.Get()) return;
    Vec2 local;
    // From the press, not from where the drag threshold was crossed: the content
    // stays under the finger.
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(*v, e.pressPosition, local)) return;
    _pointerStart = local;
    _contentStart = content->anchoredPosition();
    _dragging = true;
    velocity = {};
}

void ScrollRect::OnDrag(PointerEventData& e) {
    if (_routed) {
        if (GameObject* parent = ParentDragTarget())
            if (auto* h = FindHandler<IDragHandler>(parent)) h->OnDrag(e);
        return;
    }
    if (!_dragging) return;
    RectTransform* v = View();
    Vec2 local;
    if (!v || !RectTransformUtility::ScreenPointToLocalPointInRectangle(*v, e.position, local)) return;
    // Computed from the start values each time, so rounding and edge corrections do not add up
    // over the drag.
    Vec2 pos = _contentStart + (local - _pointerStart);
    // The bounds are measured at the content's present position, so the wanted move is passed as a
    // delta.
    const Vec2 offset = CalculateOffset(pos - content->anchoredPosition());
    pos += offset;
    if (movementType == MovementType::Elastic) {
        const Rect view = v->rect();
        // pos now sits at the edge, and this gives back part of the overshoot. Pulled 100 too far
        // in a view of 100, offset is -100 and the content ends about 35.5 past the edge.
        if (offset.x != 0) pos.x -= RubberDelta(offset.x, view.width);
        if (offset.y != 0) pos.y -= RubberDelta(offset.y, view.height);
    }
    SetContentPosition(pos);
}

void ScrollRect::OnEndDrag(PointerEventData& e) {
    if (_routed) {
        _routed = false;
        if (GameObject* parent = ParentDragTarget())
            if (auto* h = FindHandler<IEndDragHandler>(parent)) h->OnEndDrag(e);
        return;
    }
    // velocity is kept, so the speed gathered during the drag becomes the fling.
    _dragging = false;
}

void ScrollRect::LateUpdate() {
    RectTransform* c = content.Get();
    if (!c || !View()) return;
    const float dt = Time::unscaledDeltaTime();
    Vec2 pos = c->anchoredPosition();
    const Vec2 offset = CalculateOffset({});
    if (!_dragging && dt > 0 && (!(offset == Vec2{}) || !(velocity == Vec2{}))) {
        for (int a = 0; a < 2; ++a) {
            // Each axis picks its own motion: the spring while elastic content is out of bounds,
            // otherwise inertia, otherwise a stop.
            if (movementType == MovementType::Elastic && Get(offset, a) != 0) {
                float speed = Get(velocity, a);
                Ref(pos, a) = SmoothDamp(Get(pos, a), Get(pos, a) + Get(offset, a), speed, elasticity, dt);
                if (std::fabs(speed) < 1) speed = 0;
                Ref(velocity, a) = speed;
            } else if (inertia) {
                // decelerationRate is the share of speed left after one second, whatever the frame
                // rate: at 0.1, a speed of 1000 falls to 100. Speeds below 1 become 0 so that the
                // motion ends.
                Ref(velocity, a) *= std::pow(decelerationRate, dt);
                if (std::fabs(Get(velocity, a)) < 1) Ref(velocity, a) = 0;
                Ref(pos, a) += Get(velocity, a) * dt;
            } else {
                Ref(velocity, a) = 0;
            }
        }
        // Inertia may have gone past the edge in this frame, so the new position is corrected
        // before it is written.
        if (movementType == MovementType::Clamped) pos += CalculateOffset(pos - c->anchoredPosition());
        SetContentPosition(pos);
    }
    pos = c->anchoredPosition();
    if (_dragging && inertia && dt > 0 && _hasPrev) {
        const Vec2 v = (pos - _prevPosition) / dt;
        // Blends towards the measured speed, by about a sixth at 60 frames per second, so one
        // uneven frame does not decide the fling. The cap at 1 covers frames longer than 0.1 s.
        velocity = Vec2::Lerp(velocity, v, std::min(1.f, dt * 10));
    }
    if (!_hasPrev || !(pos == _prevPosition)) onValueChanged.Raise(normalizedPosition());
    // Stores the position read before the event, so a listener that moves the content causes
    // another event next frame.
    _prevPosition = pos;
    _hasPrev = true;
}

// --- PageSnapView --------------------------------------------------------------------

int PageSnapView::pageCount() const {
    RectTransform* c = content.Get();
    if (!c) return 0;
    int n = 0;
    for (Transform* t : c->transform().children())
        if (t->gameObject().activeSelf()) ++n;
    return n;
}

float PageSnapView::PageWidth() const {
    const RectTransform* rt = GetComponent<RectTransform>();
    return rt ? rt->size().x : 0;
}

float PageSnapView::X() const { return content.Get() ? content->anchoredPosition().x : 0; }

void PageSnapView::SetX(float x) {
    if (RectTransform* c = content.Get()) {
        const Vec2 p = c->anchoredPosition();
        if (p.x != x) c->SetAnchoredPosition({x, p.y});
    }
}

// Runs every frame, so each value is compared before it is set. With three active pages and a
// width of 400, the strip is 1200 wide and the pages sit at 0, 400 and 800.
void PageSnapView::LayoutPages() {
    RectTransform* c = content.Get();
    RectTransform* self = GetComponent<RectTransform>();
    if (!c || !self) return;
    const Vec2 size = self->size();
    const int n = pageCount();
    // Content: a strip from the view's left edge, n pages wide.
    if (!(c->anchorMin() == Vec2{0, 0}) || !(c->anchorMax() == Vec2{0, 1})) c->SetAnchors({0, 0}, {0, 1});
    if (!(c->pivot() == Vec2{0, 0.5f})) c->SetPivot({0, 0.5f});
    if (!(c->sizeDelta() == Vec2{size.x * static_cast<float>(n), 0})) c->SetSizeDelta({size.x * static_cast<float>(n), 0});
    int i = 0;
    for (Transform* t : c->transform().children()) {
        if (!t->gameObject().activeSelf()) continue;
        if (RectTransform* page = t->gameObject().GetComponent<RectTransform>()) {
            if (!(page->anchorMin() == Vec2{0, 0}) || !(page->anchorMax() == Vec2{0, 1})) page->SetAnchors({0, 0}, {0, 1});
            if (!(page->pivot() == Vec2{0, 0.5f})) page->SetPivot({0, 0.5f});
            if (!(page->sizeDelta() == Vec2{size.x, 0})) page->SetSizeDelta({size.x, 0});
            const Vec2 ap{size.x * static_cast<float>(i), 0};
            if (!(page->anchoredPosition() == ap)) page->SetAnchoredPosition(ap);
        }
        // Active children without a RectTransform use up a slot too, in step with pageCount().
        ++i;
    }
}

void PageSnapView::Start() {
    LayoutPages();
    GoToPage(startingPage, false);
}

void PageSnapView::GoToPage(int page, bool animate) {
    const int n = pageCount();
    if (n == 0) return;
    page = std::clamp(page, 0, n - 1);
    LayoutPages();
    const float target = -PageWidth() * static_cast<float>(page);
    const bool changed = page != _page;
    _page = page;
    // The duration test also keeps LateUpdate from dividing by zero.
    if (animate && snapDuration > 0) {
        _animating = true;
        _animFrom = X();
        _animTo = target;
        _animTime = 0;
    } else {
        _animating = false;
        SetX(target);
    }
    // Raised last, when the new page and motion are already in place; an animated move has only
    // begun by then.
    if (changed) onPageChanged.Raise(_page);
}

void PageSnapView::LateUpdate() {
    LayoutPages();
    if (_dragging) return;
    if (_animating) {
        _animTime += Time::unscaledDeltaTime();
        const float t = mathf::Clamp01(_animTime / snapDuration);
        // Cubic ease-out: halfway through the time, 0.875 of the way is done.
        const float eased = 1 - (1 - t) * (1 - t) * (1 - t);
        SetX(mathf::Lerp(_animFrom, _animTo, eased));
        if (t >= 1) _animating = false;
    } else {
        SetX(-PageWidth() * static_cast<float>(_page));  // follows resizes
    }
}

void PageSnapView::OnBeginDrag(PointerEventData& e) {
    if (!scrollingEnabled) return;
    RectTransform* self = GetComponent<RectTransform>();
    Vec2 local;
    if (!self || !RectTransformUtility::ScreenPointToLocalPointInRectangle(*self, e.pressPosition, local)) return;
    _dragging = true;
    _animating = false;
    _pointerStart = local;
    // The drag takes over from wherever the strip is, so a running snap can be caught midway.
    _contentStart = X();
    _dragStartTime = Time::unscaledTime();
}

void PageSnapView::OnDrag(PointerEventData& e) {
    if (!_dragging) return;
    RectTransform* self = GetComponent<RectTransform>();
    Vec2 local;
    if (!self || !RectTransformUtility::ScreenPointToLocalPointInRectangle(*self, e.position, local)) return;
    float x = _contentStart + (local.x - _pointerStart.x);
    const float w = PageWidth();
    // The strip moves between minX and 0: for three pages of 400, from -800 to 0. Beyond either
    // end, RubberDelta shortens the pull.
    const float minX = -w * static_cast<float>(std::max(0, pageCount() - 1));
    if (x > 0) x = RubberDelta(x, w);
    if (x < minX) x = minX + RubberDelta(x - minX, w);
    SetX(x);
}

void PageSnapView::OnEndDrag(PointerEventData& e) {
    if (!_dragging) return;
    _dragging = false;
    RectTransform* self = GetComponent<RectTransform>();
    Vec2 local;
    float moved = X() - _contentStart;
    // Measured from the pointer when possible, since the strip's own movement is shortened past
    // the ends.
    if (self && RectTransformUtility::ScreenPointToLocalPointInRectangle(*self, e.position, local))
        moved = local.x - _pointerStart.x;
    // The floor of one millisecond avoids dividing by zero when the drag starts and ends in one
    // frame.
    const double elapsed = std::max(1e-3, Time::unscaledTime() - _dragStartTime);
    const float speed = moved / static_cast<float>(elapsed);
    const float w = PageWidth();
    int target = _page;
    // Moving left means the next page. With swipeThreshold 0.25 and a width of 400, more than 100
    // units turns the page, and a fast flick does so over less. The step is one page however long
    // the swipe, and GoToPage clamps it at the ends.
    if (moved < -swipeThreshold * w || speed < -flickVelocity) target = _page + 1;
    else if (moved > swipeThreshold * w || speed > flickVelocity) target = _page - 1;
    const int before = _page;
    GoToPage(target, true);
    if (_page == before) {  // snapped back: animate home
        _animating = true;
        _animFrom = X();
        _animTo = -w * static_cast<float>(_page);
        _animTime = 0;
    }
}

}  // namespace engine
