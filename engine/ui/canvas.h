#pragma once
// Canvases, canvas groups and rect masks.
//
// A root canvas (no canvas above it) is one Renderable: it draws its tree depth-first
// in hierarchy order (sibling order = draw order), skipping inactive objects. A nested
// canvas with overrideSorting registers as a Renderable of its own and is skipped by
// the tree above it. Canvas space is y up; for screen-space canvases one canvas unit
// is one reference pixel (scaled to the screen by the canvas scaler).
#include <string>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/render/camera.h"
#include "engine/render/draw.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace engine {

class Canvas final : public Component, public Renderable, public ScreenDrawable {
public:
    static constexpr int kScreenSpaceOverlay = 0;
    static constexpr int kScreenSpaceCamera = 1;
    static constexpr int kWorldSpace = 2;

    int renderMode() const { return _renderMode; }
    void SetRenderMode(int mode) { _renderMode = mode; }
    /// The camera of camera and world canvases; Camera::main() when null.
    ObjectRef<Camera> worldCamera;
    const std::string& sortingLayerName() const { return _sortingLayerName; }
    void SetSortingLayerName(const std::string& name);
    int sortingLayerID() const { return _sortingLayerId; }
    int sortingOrder() const { return _sortingOrder; }
    void SetSortingOrder(int order) { _sortingOrder = order; }
    bool overrideSorting() const { return _overrideSorting; }
    void SetOverrideSorting(bool on);

    // Canvas scaler (screen-space root canvases): scale with screen size against the
    // reference resolution, matching width (0) or height (1) or between.
    bool scaleWithScreenSize = true;
    Vec2 referenceResolution{1080, 1920};
    float matchWidthOrHeight = 0;
    /// Expand: the smaller of the two ratios, so the whole reference layout stays on
    /// screen and the canvas grows along the longer axis (matchWidthOrHeight unused).
    /// On by default: a canvas scaled to the width alone runs off a wide screen.
    bool expand = true;
    float referencePixelsPerUnit = 100;

    /// Screen pixels per canvas unit (root screen canvases), 1 otherwise.
    float scaleFactor() const;
    /// The root canvas's rect size in canvas units.
    Vec2 canvasSize() const;

    bool isRootCanvas() const;
    /// The top-most canvas above (or this one).
    const Canvas* rootCanvas() const;
    Canvas* rootCanvas();
    /// World (canvas space after the Transforms) <-> logical screen pixels.
    Vec2 WorldToScreen(Vec2 world) const;
    Vec2 ScreenToWorld(Vec2 screen) const;
    /// Set for a popup's first moments: rays stop on the canvas's targets (and its
    /// nested canvases') as usual, but a press that starts there reaches no handler,
    /// so a tap meant for what was under it does not land on what just opened.
    bool holdsPresses = false;
    /// Whether this canvas draws (and is raycast) as its own unit.
    bool drawsItself() const { return isRootCanvas() || _overrideSorting; }

    /// Places a root canvas, runs fitters and layout groups and syncs every rect.
    void UpdateLayout();
    /// Runs the layout of the root canvas that holds rect.
    static void UpdateLayoutOf(const RectTransform& rect);

    /// Set while the canvas draws an opaque picture over the whole screen (a root
    /// canvas only): whatever sorts below it is not drawn.
    bool coversScreen = false;

    // Renderable
    SortKey sortKey() const override;
    void Render(DrawList& list, const Camera& camera) override;
    // ScreenDrawable
    bool CoversScreen() const override { return coversScreen && isRootCanvas(); }
    /// A graphic at a time, in drawing order: a big canvas is made ready over frames.
    bool RenderAhead(DrawList& list, const Camera& camera, FrameBudget& budget) override;
    /// Draws without a camera argument (tests, offscreen tools).
    void Draw(DrawList& list);

    /// Top-most raycast target under screen in this canvas's own tree, or null.
    GameObject* Raycast(Vec2 screen) const;

protected:
    void InternalEnable() override;
    void InternalDisable() override;

private:
    const Camera* CameraForMode() const;
    void PlaceRoot();

    int _renderMode = kScreenSpaceOverlay;
    std::string _sortingLayerName = "Default";
    int _sortingLayerId = 0;
    int _sortingOrder = 0;
    bool _overrideSorting = false;
    bool _registered = false;
    int _aheadDone = 0;  // graphics recorded ahead so far
};

/// Alpha, interactability and ray blocking for everything below.
class CanvasGroup final : public Component {
public:
    float alpha = 1;
    bool interactable = true;
    bool blocksRaycasts = true;
    bool ignoreParentGroups = false;
    /// Set while the content only grows, shrinks and fades as a whole (a popup's show
    /// and close): it is drawn as one picture at restScale, shown at the transform's
    /// scale and faded by alpha, so a back end can compose it once for the whole
    /// animation. The content keeps its look at rest (text at its own size).
    bool drawAsOne = false;
    Vec2 restScale{1, 1};
};

/// Clips the children (and their rays) to this rect's screen bounds.
class RectMask2D final : public Component {};

namespace UI {
/// A root canvas object with a RectTransform.
Canvas* CreateCanvas(const std::string& name, int renderMode = Canvas::kScreenSpaceOverlay,
                     Transform* parent = nullptr);
/// Product of the enabled canvas groups' alpha above obj (stops at ignoreParentGroups).
float GroupAlpha(const GameObject& obj);
/// False when a canvas group above obj is not interactable.
bool GroupsAllowInteraction(const GameObject& obj);
/// False when a canvas group above obj blocks no rays.
bool GroupsBlockRaycasts(const GameObject& obj);
}  // namespace UI

}  // namespace engine
