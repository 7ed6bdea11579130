/*
 * Makes a scene fill screens of other shapes than the reference one: it scales background sprites
 * to the camera's view, keeps a world object on a UI element, and sets up cameras, canvases and
 * layout rects. The ScreenFit functions add or configure the components. ViewCover and FollowRect
 * then store the state they last laid out for, compare it in LateUpdate, and redo the work when it
 * differs.
 */
#include "game/core/screen_fit.h"

#include <algorithm>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/render/draw.h"
#include "game/core/anchor_customize.h"
#include "game/core/camera_fit.h"

using namespace engine;

// --- ViewCover ---------------------------------------------------------------------

void ViewCover::Fit(Mode mode, Rect view, Vec2 artSize, Vec2 authoredScale, float topY, bool stretchDown, Vec2& scale,
                    Vec2& position) {
    // Both outputs are set before the size check, so art without a size still gets its authored
    // scale and the view's centre.
    scale = authoredScale;
    position = {view.x + view.width * 0.5f, view.y + view.height * 0.5f};
    if (artSize.x <= 0 || artSize.y <= 0) return;
    if (mode == Mode::Cover) {
        // The larger ratio wins: a 10 x 20 view and 5 x 5 art give max(2, 4) = 4, so the width
        // overshoots instead of leaving a gap.
        const float s = std::max(view.width / artSize.x, view.height / artSize.y);
        scale = {std::max(authoredScale.x, s), std::max(authoredScale.y, s)};
        return;
    }
    // The floor: as wide as the view, from topY down to the view's bottom edge.
    scale.x = std::max(authoredScale.x, view.width / artSize.x);
    if (stretchDown) scale.y = std::max(authoredScale.y, (topY - view.y) / artSize.y);
    // The position is the art's middle, half its height below topY. With topY 2, view.y -10 and
    // art 4 high, scale.y is 3, so the art is 12 high, sits at -4 and ends at -10.
    position.y = topY - artSize.y * scale.y * 0.5f;
}

void ViewCover::Start() {
    if (!target) target = GetComponent<SpriteRenderer>();
    // Read before the first Apply overwrites the local scale. Later fits start from this value, so
    // the sprite can shrink again when the view does.
    const Vec3 s = transform().localScale();
    _authoredScale = {s.x, s.y};
    _started = true;
    Apply();
}

void ViewCover::LateUpdate() {
    const Camera* cam = Camera::main();
    if (_started && cam && !(cam->WorldViewRect() == _fitted)) Apply();
}

void ViewCover::Apply() {
    const Camera* cam = Camera::main();
    SpriteRenderer* sr = target.Get();
    // Leaving before _fitted is updated lets LateUpdate try again while the sprite is not there
    // yet.
    if (!cam || !sr || !sr->sprite) return;
    _fitted = cam->WorldViewRect();
    Vec2 scale, position;
    Fit(mode, _fitted, sr->sprite->worldSize(), _authoredScale, topY, stretchDown, scale, position);
    Transform& t = transform();
    const float z = t.position().z;
    t.SetPosition(Vec3{position.x, position.y, z});
    t.SetLocalScale(Vec3{scale.x, scale.y, t.localScale().z});
}

// --- FollowRect --------------------------------------------------------------------

void FollowRect::LateUpdate() {
    const RectTransform* rt = rect.Get();
    if (!rt) return;
    // The anchor is compared as well as the screen size, because an element can move while the
    // screen stays the same.
    if (Screen::width() != _followedWidth || Screen::height() != _followedHeight || rt->anchoredPosition() != _followedAnchor)
        Follow();
}

void FollowRect::Follow() {
    RectTransform* rt = rect.Get();
    if (!rt) return;
    _followedWidth = Screen::width();
    _followedHeight = Screen::height();
    _followedAnchor = rt->anchoredPosition();
    Canvas::UpdateLayoutOf(*rt);  // headless runs may never draw the canvas
    const Vec2 at = rt->transform().position().xy();
    transform().SetPosition(Vec3{at.x, at.y, transform().position().z});
}

// --- helpers -----------------------------------------------------------------------

namespace ScreenFit {

CameraFit* FitCamera(Camera* camera) {
    if (!camera) return nullptr;
    GameObject& go = camera->gameObject();
    // A repeated call returns the component already there, so the camera's current size is not
    // taken as the authored one a second time.
    if (auto* existing = go.GetComponent<CameraFit>()) return existing;
    // The size the scene gave the camera is its size on the reference screen.
    const float authored = camera->orthographicSize;
    auto* fit = go.AddComponent<CameraFit>();
    fit->mainCam = camera;
    fit->orthographicSizeBase = authored;
    fit->Fit();
    return fit;
}

void FitCanvas(Canvas* canvas) {
    if (!canvas) return;
    canvas->scaleWithScreenSize = true;
    canvas->referenceResolution = {static_cast<float>(Screen::kReferenceWidth),
                                   static_cast<float>(Screen::kReferenceHeight)};
    canvas->expand = true;
}

RectTransform* PlayColumn(Canvas* canvas, const char* name) {
    GameObject* go = UI::CreateRect(name, &canvas->transform());
    auto* rt = go->GetComponent<RectTransform>();
    // Equal x anchors make the size delta the full width; y anchors of 0 and 1 tie the height to
    // the canvas, with a delta of 0 adding nothing.
    rt->SetAnchors({0.5f, 0}, {0.5f, 1});
    rt->SetPivot({0.5f, 0.5f});
    rt->SetSizeDelta({static_cast<float>(Screen::kReferenceWidth), 0});
    rt->SetAnchoredPosition({0, 0});
    return rt;
}

RectTransform* ReferenceArea(Canvas* canvas, const char* name) {
    GameObject* go = UI::CreateRect(name, &canvas->transform());
    auto* rt = go->GetComponent<RectTransform>();
    rt->SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
    rt->SetPivot({0.5f, 0.5f});
    rt->SetSizeDelta({static_cast<float>(Screen::kReferenceWidth), static_cast<float>(Screen::kReferenceHeight)});
    rt->SetAnchoredPosition({0, 0});
    return rt;
}

AnchorCustomize* AnchorToEdge(RectTransform* element, float share) {
    if (!element) return nullptr;
    auto* anchor = element->gameObject().AddComponent<AnchorCustomize>();
    anchor->objectRectTransform = element;
    // A unit of aspect (height / width) is baseResolutionX extra pixels of height,
    // half of them above the play area and half below.
    anchor->valuePerUnit = anchor->baseResolutionX * 0.5f * share;
    anchor->factor = {0, 1};
    anchor->limitBottom = true;  // wider screens: the column keeps the reference height
    return anchor;
}

ViewCover* CoverView(SpriteRenderer* renderer, ViewCover::Mode mode, float topY) {
    if (!renderer) return nullptr;
    auto* cover = renderer->gameObject().AddComponent<ViewCover>();
    cover->target = renderer;
    cover->mode = mode;
    cover->topY = topY;
    return cover;
}

}  // namespace ScreenFit
