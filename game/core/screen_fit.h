#pragma once
// Screen fitting for every scene: the scene is authored on the 1080 x 1920 reference
// screen, and the logical screen has the real screen's shape (Screen::FitToOutput),
// so a scene builder calls these to fill it without bars:
//
//   ScreenFit::FitCamera(camera);                      // keeps the play width (CameraFit)
//   ScreenFit::FitCanvas(canvas);                      // reference scale, whole screen
//   RectTransform* hud = ScreenFit::PlayColumn(canvas);   // HUD anchored to its edges
//   ScreenFit::AnchorToEdge(scoreRect);                 // moves in on taller screens
//   ScreenFit::CoverView(wallSprite);                   // backgrounds fill the view
//   RectTransform* page = ScreenFit::ReferenceArea(canvas);  // fixed 1080 x 1920 page
#include "engine/core/core.h"
#include "engine/render/camera.h"
#include "engine/render/sprite_renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"

class AnchorCustomize;
class CameraFit;

/// Scales (and places) its sprite so it covers the main camera's view, again
/// whenever the view changes.
class ViewCover : public engine::Behaviour {
public:
    enum class Mode {
        Cover,  // centred on the view, uniformly scaled to cover all of it
        Floor,  // top edge stays on topY; stretched to the view's width and down to its bottom
    };
    engine::ObjectRef<engine::SpriteRenderer> target;  // its own when not set
    Mode mode = Mode::Cover;
    float topY = 0;
    /// Floor only: also stretched down to the view's bottom (off: keeps its height).
    bool stretchDown = true;

    void Start() override;
    void LateUpdate() override;

    /// The scale and position that cover view with art of artSize (world units at
    /// scale 1), never below the authored scale.
    static void Fit(Mode mode, engine::Rect view, engine::Vec2 artSize, engine::Vec2 authoredScale, float topY, bool stretchDown,
                    engine::Vec2& scale, engine::Vec2& position);

private:
    void Apply();
    engine::Vec2 _authoredScale{1, 1};
    engine::Rect _fitted;
    bool _started = false;
};

/// Keeps a world object on the centre of an element of a camera canvas (a world
/// preview shown inside a HUD box), refreshed when the element or the screen moves.
class FollowRect : public engine::Behaviour {
public:
    engine::ObjectRef<engine::RectTransform> rect;
    void Start() override { Follow(); }
    void LateUpdate() override;

private:
    void Follow();
    engine::Vec2 _followedAnchor{1e30f, 1e30f};
    int _followedWidth = 0, _followedHeight = 0;
};

namespace ScreenFit {

/// CameraFit on the camera's object: taller screens see more height, never less width.
CameraFit* FitCamera(engine::Camera* camera);
/// A root canvas at the reference scale over the whole screen (expand mode).
void FitCanvas(engine::Canvas* canvas);
/// A column of the reference width, centred, over the screen's full height: HUD
/// anchored to its edges frames the play area on any shape of screen.
engine::RectTransform* PlayColumn(engine::Canvas* canvas, const char* name = "PlayColumn");
/// A centred rect of the reference size, for screens laid out in absolute
/// reference pixels.
engine::RectTransform* ReferenceArea(engine::Canvas* canvas, const char* name = "ReferenceArea");
/// Keeps an edge-anchored element near the play area on taller screens: it moves in
/// by `share` of the extra height above (or below) the play area.
AnchorCustomize* AnchorToEdge(engine::RectTransform* element, float share = 0.5f);
/// ViewCover on the renderer's object.
ViewCover* CoverView(engine::SpriteRenderer* renderer, ViewCover::Mode mode = ViewCover::Mode::Cover, float topY = 0);

}  // namespace ScreenFit
