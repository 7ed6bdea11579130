/*
 * Lays out, draws and hit-tests a tree of UI objects under a canvas. Layout belongs to the
 * outermost enabled canvas: it places itself, runs the size fitters, then the layout groups, and a
 * nested canvas passes the request up to it. Drawing and raycasts both lay out first, then walk
 * the tree from the canvas that was asked, leaving out nested canvases that override sorting,
 * since those draw and are hit by themselves. Alpha and raycast state from groups above the
 * starting canvas are gathered before the walk, and the walk adds the groups it meets.
 */
#include "engine/ui/canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/ui/button.h"
#include "engine/ui/event_system.h"
#include "engine/ui/layout.h"

namespace engine {

// --- placement -------------------------------------------------------------------

void Canvas::SetSortingLayerName(const std::string& name) {
    _sortingLayerName = name;
    // The layer's index is looked up here once; sortKey reads the stored index, never the name.
    _sortingLayerId = SortingLayers::IndexOf(name);
}

void Canvas::SetOverrideSorting(bool on) { _overrideSorting = on; }

bool Canvas::isRootCanvas() const {
    for (Transform* p = transform().parent(); p; p = p->parent())
        if (Canvas* c = p->gameObject().GetComponent<Canvas>(); c && c->enabled()) return false;
    return true;
}

// Climbs to the very top rather than stopping at the nearest canvas, so the last enabled one found
// wins. With none above, the canvas is its own root.
const Canvas* Canvas::rootCanvas() const {
    const Canvas* root = this;
    for (Transform* p = transform().parent(); p; p = p->parent())
        if (Canvas* c = p->gameObject().GetComponent<Canvas>(); c && c->enabled()) root = c;
    return root;
}

Canvas* Canvas::rootCanvas() { return const_cast<Canvas*>(static_cast<const Canvas*>(this)->rootCanvas()); }

// Null stands for drawing straight in screen pixels: an overlay root, or no camera set and no main
// one. Callers branch on it.
const Camera* Canvas::CameraForMode() const {
    const Canvas* root = rootCanvas();
    if (root->_renderMode == kScreenSpaceOverlay) return nullptr;
    if (Camera* c = root->worldCamera.Get()) return c;
    return Camera::main();
}

float Canvas::scaleFactor() const {
    const Canvas* root = rootCanvas();
    if (root->_renderMode == kWorldSpace || !root->scaleWithScreenSize) return 1;
    const Vec2 ref = root->referenceResolution;
    if (ref.x <= 0 || ref.y <= 0) return 1;
    if (root->expand)
        return std::min(static_cast<float>(Screen::width()) / ref.x, static_cast<float>(Screen::height()) / ref.y);
    // Blends the two ratios as logarithms, so doubling and halving cancel out. A 2000x500 screen
    // on a 1000x1000 reference gives 1 and -1; at match 0.5 the scale is exp2(0) = 1, where a
    // plain average would give 1.25. With expand it would be 0.5.
    const float lw = std::log2(static_cast<float>(Screen::width()) / ref.x);
    const float lh = std::log2(static_cast<float>(Screen::height()) / ref.y);
    return std::exp2(mathf::Lerp(lw, lh, mathf::Clamp01(root->matchWidthOrHeight)));
}

Vec2 Canvas::canvasSize() const {
    const float s = scaleFactor();
    return {static_cast<float>(Screen::width()) / s, static_cast<float>(Screen::height()) / s};
}

// Only a parentless root outside world space is placed. With a camera it is centred on that camera
// and scaled to world units per pixel; without one it sits at the middle of the screen, one unit
// to a pixel before the scale factor.
void Canvas::PlaceRoot() {
    if (!isRootCanvas() || _renderMode == kWorldSpace || transform().parent()) return;
    const float s = scaleFactor();
    Vec3 pos{Screen::width() * 0.5f, Screen::height() * 0.5f, transform().localPosition().z};
    float unit = s;
    if (const Camera* cam = CameraForMode()) {
        const Vec3 cp = cam->transform().position();
        pos = {cp.x, cp.y, transform().localPosition().z};
        unit = s * cam->UnitsPerPixel();
    }
    Transform& t = transform();
    // The setters run only on a real difference, as this is called on every layout, several times
    // a frame when there are raycasts too.
    if (!(t.localPosition() == pos)) t.SetLocalPosition(pos);
    if (!(t.localScale() == Vec3{unit, unit, 1})) t.SetLocalScale(Vec3{unit, unit, 1});
    if (t.localRotation() != 0) t.SetLocalRotation(0);
}

Vec2 Canvas::WorldToScreen(Vec2 world) const {
    if (const Camera* cam = CameraForMode()) return cam->WorldToScreenPoint(world);
    // Without a camera only y is flipped: on a 1080 high screen, world y 100 is screen y 980.
    // ScreenToWorld applies the same formula, which undoes itself.
    return {world.x, static_cast<float>(Screen::height()) - world.y};
}

Vec2 Canvas::ScreenToWorld(Vec2 screen) const {
    if (const Camera* cam = CameraForMode()) return cam->ScreenToWorldPoint(screen);
    return {screen.x, static_cast<float>(Screen::height()) - screen.y};
}

// --- layout ----------------------------------------------------------------------

namespace {

// Children go first, so a fitter measures content whose own fitters have already run.
void FitPass(Transform& t) {
    if (!t.gameObject().activeInHierarchy()) return;
    for (Transform* c : t.children()) FitPass(*c);
    if (auto* f = t.gameObject().GetComponent<ContentSizeFitter>(); f && f->enabled()) f->Apply();
}

// Parents go first, the reverse of FitPass: a group arranges its children before each of them
// syncs its rect and arranges its own.
void GroupPass(Transform& t) {
    GameObject& go = t.gameObject();
    if (!go.activeInHierarchy()) return;
    if (RectTransform* rt = go.GetComponent<RectTransform>()) rt->SyncToTransform();
    if (auto* g = go.GetComponent<LayoutGroup>(); g && g->enabled()) g->SetLayout();
    for (Transform* c : t.children()) GroupPass(*c);
}

}  // namespace

void Canvas::UpdateLayout() {
    Canvas* root = rootCanvas();
    if (root != this) {
        root->UpdateLayout();
        return;
    }
    PlaceRoot();
    FitPass(transform());
    GroupPass(transform());
}

void Canvas::UpdateLayoutOf(const RectTransform& rect) {
    if (Canvas* c = rect.canvas()) c->UpdateLayout();
}

namespace UI {
// Lays out just this subtree. The chain is synced first because the passes below do not visit the
// rects above.
void ForceRebuildLayoutImmediate(RectTransform& rect) {
    rect.SyncChain();
    FitPass(rect.transform());
    GroupPass(rect.transform());
}
}  // namespace UI

// --- drawing ---------------------------------------------------------------------

SortKey Canvas::sortKey() const {
    SortKey k;
    k.sortingLayer = _sortingLayerId;
    k.sortingOrder = _sortingOrder;
    k.depth = transform().position().z;
    k.pass = CameraForMode() ? 0 : 1;
    return k;
}

namespace {

// Drawing a part of a canvas ahead: graphics before skip are left out, and the walk
// stops once the frame's budget is spent.
struct AheadWalk {
    int skip = 0;
    int index = 0;
    FrameBudget* budget = nullptr;
    bool stopped = false;
};

// A group shown as one picture: uniformly scaled from a visible rest, outside any clip
// (the list's clips are the shown screen's).
bool DrawsAsOne(const Transform& t, const CanvasGroup& g, const UIDrawContext& ctx) {
    // Both axes must have shrunk or grown alike: from a rest of 1, a scale of 0.9 by 0.9 passes
    // with shown = 0.9, while 0.9 by 0.8 is drawn the ordinary way.
    if (!g.drawAsOne || ctx.list->clipping() || g.restScale.x <= 0 || g.restScale.y <= 0) return false;
    const Vec3 s = t.localScale();
    const float shown = s.x / g.restScale.x;
    return shown > 0.05f && std::fabs(s.y / g.restScale.y - shown) < 1e-4f;
}

// The first loop settles alpha, button scale and mask from the components before anything is
// drawn, so their order beside the graphics does not matter. The object's graphics come next, then
// its children on top, inside the clip if there is a mask; the mask does not clip the object's own
// graphics.
void DrawNode(const Transform& t, const UIDrawContext& ctx, bool isStart, AheadWalk* ahead = nullptr) {
    const GameObject& go = t.gameObject();
    if (!go.activeInHierarchy()) return;
    UIDrawContext local = ctx;
    const RectMask2D* mask = nullptr;
    const CanvasGroup* asOne = nullptr;
    for (const auto& owned : go.components()) {
        Component* c = owned.get();
        if (!c->enabled()) continue;
        if (!isStart)
            if (auto* cv = dynamic_cast<Canvas*>(c); cv && cv->overrideSorting()) return;  // draws itself
        if (auto* g = dynamic_cast<CanvasGroup*>(c)) {
            local.alpha = g->ignoreParentGroups ? g->alpha : local.alpha * g->alpha;
            if (DrawsAsOne(t, *g, local)) asOne = g;
        } else if (auto* m = dynamic_cast<RectMask2D*>(c))
            mask = m;
        else if (auto* b = dynamic_cast<Button*>(c)) {
            const float s = b->visualScale();
            if (s != 1) {
                const Vec2 pivot = local.ToScreen(t.position().xy());
                // Scales about the object's pivot, which stays put on screen: with pivot 100 and s
                // 0.9, a point at 200 moves to 190. The children inherit it through local.
                local.offset = local.offset * s + pivot * (1 - s);
                local.scale *= s;
            }
        }
    }
    if (local.alpha <= 0) return;  // nothing below can show
    // Drawn at rest (scale, alpha and all), then shown at the transform's scale and the
    // group's alpha. The rest scale is put on the transform while it draws, so the draws
    // are exactly those of a frame at rest, whatever the scale shown.
    Transform& scaled = const_cast<Transform&>(t);
    const Vec3 shownScale = t.localScale();
    if (asOne) {
        // The group's alpha is applied to the finished picture, so it is taken out of the alpha
        // its contents draw with. With 0.5 inherited and 0.4 on the group, contents draw at 0.5
        // and the picture at 0.4, giving 0.2 once.
        local.list->BeginGroup(local.ToScreen(t.position().xy()), shownScale.x / asOne->restScale.x, asOne->alpha);
        local.alpha = asOne->ignoreParentGroups ? 1 : ctx.alpha;
        scaled.SetLocalScale({asOne->restScale.x, asOne->restScale.y, shownScale.z});
    }
    for (const auto& owned : go.components())
        if (auto* g = dynamic_cast<Graphic*>(owned.get()); g && g->enabled()) {
            if (ahead) {
                // Once stopped, index no longer advances, so it ends as the number of graphics
                // done. With skip 3, the fourth graphic is populated and index becomes 4, the next
                // call's skip. The budget is checked after Populate, so each call that reaches a
                // new graphic makes progress.
                if (ahead->stopped || ahead->index++ < ahead->skip) continue;
                g->Populate(local);
                if (ahead->budget->Spent()) ahead->stopped = true;
                continue;
            }
            g->Populate(local);
        }
    if (mask)
        if (RectTransform* rt = go.GetComponent<RectTransform>()) {
            Vec2 corners[4];
            rt->GetWorldCorners(corners);
            // Clips to the box around all four corners, so a rotated mask clips to its upright
            // bounds.
            float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
            for (Vec2 w : corners) {
                const Vec2 s = local.ToScreen(w);
                x0 = std::min(x0, s.x); y0 = std::min(y0, s.y);
                x1 = std::max(x1, s.x); y1 = std::max(y1, s.y);
            }
            local.list->PushClip({x0, y0, x1 - x0, y1 - y0});
        }
    for (const Transform* child : t.children()) DrawNode(*child, local, false, ahead);
    if (mask) local.list->PopClip();
    if (asOne) {
        // Must wait until the children are drawn, as their world positions depend on this scale.
        scaled.SetLocalScale(shownScale);
        local.list->EndGroup();
    }
}

}  // namespace

void Canvas::Render(DrawList& list, const Camera&) { Draw(list); }

bool Canvas::RenderAhead(DrawList& list, const Camera&, FrameBudget& budget) {
    if (!isActiveAndEnabled() || !drawsItself()) return true;
    UpdateLayout();
    UIDrawContext ctx;
    ctx.list = &list;
    ctx.root = rootCanvas();
    // Starts from the parent because DrawNode applies the canvas's own group; starting here would
    // count that one twice.
    if (Transform* p = transform().parent()) ctx.alpha = UI::GroupAlpha(p->gameObject());
    AheadWalk walk;
    walk.skip = _aheadDone;
    walk.budget = &budget;
    DrawNode(transform(), ctx, true, &walk);
    if (!walk.stopped) {
        _aheadDone = 0;
        return true;
    }
    // Remembered between calls, so the next one resumes after the graphics already populated.
    _aheadDone = walk.index;
    return false;
}

void Canvas::Draw(DrawList& list) {
    if (!isActiveAndEnabled() || !drawsItself()) return;
    UpdateLayout();
    UIDrawContext ctx;
    ctx.list = &list;
    ctx.root = rootCanvas();
    if (Transform* p = transform().parent()) ctx.alpha = UI::GroupAlpha(p->gameObject());
    DrawNode(transform(), ctx, true);
}

// --- rays ------------------------------------------------------------------------

namespace {

// Searches in the reverse of the drawing order, last child first and the object's own graphics
// after its children, so the topmost graphic is hit. Here blocked means that groups keep rays from
// hitting, not that something is in the way.
GameObject* RaycastNode(const Transform& t, Vec2 screen, Vec2 world, bool isStart, bool blocked) {
    GameObject& go = t.gameObject();
    if (!go.activeInHierarchy()) return nullptr;
    for (const auto& owned : go.components()) {
        Component* c = owned.get();
        if (!c->enabled()) continue;
        if (!isStart)
            if (auto* cv = dynamic_cast<Canvas*>(c); cv && cv->overrideSorting()) return nullptr;
        if (auto* g = dynamic_cast<CanvasGroup*>(c)) {
            blocked = g->ignoreParentGroups ? !g->blocksRaycasts : (blocked || !g->blocksRaycasts);
        } else if (dynamic_cast<RectMask2D*>(c)) {
            if (RectTransform* rt = go.GetComponent<RectTransform>();
                rt && !rt->rect().Contains(t.InverseTransformPoint(world)))
                return nullptr;
        }
    }
    const auto& kids = t.children();
    for (size_t i = kids.size(); i-- > 0;)
        if (GameObject* hit = RaycastNode(*kids[i], screen, world, false, blocked)) return hit;
    // Tested only after the children, since a group below that ignores its parents may accept rays
    // again.
    if (blocked) return nullptr;
    const auto& comps = go.components();
    for (size_t i = comps.size(); i-- > 0;) {
        auto* g = dynamic_cast<Graphic*>(comps[i].get());
        if (!g || !g->enabled() || !g->raycastTarget) continue;
        if (g->HitTest(t.InverseTransformPoint(world))) return &go;
    }
    return nullptr;
}

}  // namespace

GameObject* Canvas::Raycast(Vec2 screen) const {
    if (!isActiveAndEnabled() || !drawsItself()) return nullptr;
    // Laid out first, so the ray meets the rects as they stand now and not as last drawn.
    const_cast<Canvas*>(this)->UpdateLayout();
    const Vec2 world = rootCanvas()->ScreenToWorld(screen);
    bool blocked = false;
    if (Transform* p = transform().parent()) blocked = !UI::GroupsBlockRaycasts(p->gameObject());
    return RaycastNode(transform(), screen, world, true, blocked);
}

// --- registration ----------------------------------------------------------------

void Canvas::InternalEnable() {
    RegisterRenderable(this, this);
    if (Application* app = Application::Current()) app->Get<EventSystem>().AddCanvas(this);
}

void Canvas::InternalDisable() {
    UnregisterRenderable(this);
    if (Application* app = Application::Current())
        if (EventSystem* es = app->TryGet<EventSystem>()) es->RemoveCanvas(this);
}

// --- helpers ---------------------------------------------------------------------

namespace UI {

Canvas* CreateCanvas(const std::string& name, int renderMode, Transform* parent) {
    GameObject* go = GameObject::Create(name, parent);
    go->AddComponent<RectTransform>();
    Canvas* c = go->AddComponent<Canvas>();
    c->SetRenderMode(renderMode);
    // Placed right away, so position and scale are usable before the first draw.
    c->UpdateLayout();
    return c;
}

// Multiplies upwards from obj itself: 0.5 under 0.8 gives 0.4. A group that ignores its parents
// still counts, then ends the climb.
float GroupAlpha(const GameObject& obj) {
    float a = 1;
    for (const Transform* t = &obj.transform(); t; t = t->parent())
        if (auto* g = t->gameObject().GetComponent<CanvasGroup>(); g && g->enabled()) {
            a *= g->alpha;
            if (g->ignoreParentGroups) break;
        }
    return a;
}

bool GroupsAllowInteraction(const GameObject& obj) {
    for (const Transform* t = &obj.transform(); t; t = t->parent())
        if (auto* g = t->gameObject().GetComponent<CanvasGroup>(); g && g->enabled()) {
            // Checked before ignoreParentGroups, so a group that ignores its parents can still
            // forbid interaction itself.
            if (!g->interactable) return false;
            if (g->ignoreParentGroups) break;
        }
    return true;
}

// True when rays may hit obj, which is also the answer when there are no groups; Raycast negates
// it for its blocked flag.
bool GroupsBlockRaycasts(const GameObject& obj) {
    for (const Transform* t = &obj.transform(); t; t = t->parent())
        if (auto* g = t->gameObject().GetComponent<CanvasGroup>(); g && g->enabled()) {
            if (!g->blocksRaycasts) return false;
            if (g->ignoreParentGroups) break;
        }
    return true;
}

}  // namespace UI

}  // namespace engine
