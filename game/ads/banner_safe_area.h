#pragma once
// Keeps a screen clear of the bottom banner. While the banner shows, the world camera
// sees a little more: its view keeps its top edge and its bottom edge rises by the
// banner's height, so the whole play area shrinks into the space above the banner
// instead of sliding up under the top HUD. Interface pieces anchored at the bottom rise
// by the banner's height. Backdrops (ViewCover) and world objects placed on HUD rects
// (FollowRect) follow the camera's view by themselves.
#include <vector>

#include "engine/render/camera.h"
#include "engine/ui/ui.h"

class BannerSafeArea : public engine::Behaviour {
public:
    engine::ObjectRef<engine::Camera> worldCamera;
    /// Interface pieces lifted by the banner's height.
    std::vector<engine::ObjectRef<engine::RectTransform>> lifted;

    /// The inset now applied, in canvas units of the 1080 x 1920 screen.
    float inset() const { return _inset; }

    void LateUpdate() override;

    /// The camera's size and height that keep the top edge of a view of baseSize at
    /// baseY and lift its bottom edge by inset of screenHeight canvas units.
    static void InsetView(float baseSize, float baseY, float inset, float screenHeight, float& size, float& y);

private:
    void Apply(float inset);
    float _inset = 0;
    bool _captured = false;
    float _baseSize = 0, _baseY = 0;
    float _appliedSize = 0;
    std::vector<float> _liftedY;
};
