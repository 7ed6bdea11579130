#pragma once
// Scroll views. ScrollRect moves a content rect inside a viewport by dragging, with
// inertia and an elastic (or clamped) edge; the viewport clips through a RectMask2D.
// PageSnapView is a horizontal pager that settles on whole pages.
// Both run on unscaled time, so they keep working while the game is paused.
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/object.h"
#include "engine/ui/event_system.h"
#include "engine/ui/rect_transform.h"

namespace engine {

class ScrollRect : public Behaviour,
                   public IInitializePotentialDragHandler,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler {
public:
    enum class MovementType { Unrestricted, Elastic, Clamped };

    ObjectRef<RectTransform> content;
    /// The clipping rect; the ScrollRect's own rect when null.
    ObjectRef<RectTransform> viewport;
    bool horizontal = false;
    bool vertical = true;
    MovementType movementType = MovementType::Elastic;
    float elasticity = 0.1f;
    bool inertia = true;
    float decelerationRate = 0.135f;
    /// A drag across the axes this view scrolls goes to the nearest enclosing drag
    /// handler (a vertical list inside a horizontal pager).
    bool passCrossDragsToParent = true;
    Vec2 velocity;
    Event<Vec2> onValueChanged;

    /// 0..1 per axis: x 0 = left edge shown, y 0 = bottom edge shown.
    Vec2 normalizedPosition() const;
    void SetNormalizedPosition(Vec2 p);
    float horizontalNormalizedPosition() const { return normalizedPosition().x; }
    float verticalNormalizedPosition() const { return normalizedPosition().y; }
    void SetHorizontalNormalizedPosition(float v);
    void SetVerticalNormalizedPosition(float v);
    void StopMovement() { velocity = {}; }
    bool isDragging() const { return _dragging; }

    void OnInitializePotentialDrag(PointerEventData& e) override;
    void OnBeginDrag(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnEndDrag(PointerEventData& e) override;
    void LateUpdate() override;

private:
    RectTransform* View() const;
    Rect ContentBounds() const;  // in the viewport's local space
    Vec2 CalculateOffset(Vec2 delta) const;
    void SetContentPosition(Vec2 p);
    GameObject* ParentDragTarget() const;

    bool _dragging = false;
    bool _routed = false;
    Vec2 _pointerStart;
    Vec2 _contentStart;
    Vec2 _prevPosition;
    bool _hasPrev = false;
};

class PageSnapView : public Behaviour, public IBeginDragHandler, public IDragHandler, public IEndDragHandler {
public:
    /// Pages are the content's active children, laid side by side at the view's size.
    ObjectRef<RectTransform> content;
    /// Swiping on or off (GoToPage works either way).
    bool scrollingEnabled = true;
    int startingPage = 0;
    float snapDuration = 0.25f;
    /// A release past this fraction of a page turns it.
    float swipeThreshold = 0.2f;
    /// A flick faster than this (canvas units per second) turns a page whatever its length.
    float flickVelocity = 1200;
    Event<int> onPageChanged;

    int currentPage() const { return _page; }
    int pageCount() const;
    void GoToPage(int page, bool animate = true);
    void NextPage() { GoToPage(_page + 1); }
    void PreviousPage() { GoToPage(_page - 1); }

    void Start() override;
    void LateUpdate() override;
    void OnBeginDrag(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnEndDrag(PointerEventData& e) override;

private:
    float PageWidth() const;
    void LayoutPages();
    void SetX(float x);
    float X() const;

    int _page = 0;
    bool _dragging = false;
    bool _animating = false;
    float _animFrom = 0, _animTo = 0, _animTime = 0;
    Vec2 _pointerStart;
    float _contentStart = 0;
    double _dragStartTime = 0;
};

}  // namespace engine
