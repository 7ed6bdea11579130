#pragma once
// Keeps a screen clear of the bottom banner: while the banner shows, a camera looks
// lower by the banner's height (the world rises above it) and rect transforms anchored
// at the bottom rise by it; pictures that must fill the screen (walls) stay put.
#include <vector>

#include "engine/render/camera.h"
#include "engine/ui/ui.h"

class BannerSafeArea : public engine::Behaviour {
public:
    engine::ObjectRef<engine::Camera> worldCamera;
    /// World objects that keep their place on screen (they move with the camera).
    std::vector<engine::ObjectRef<engine::Transform>> fixedOnScreen;
    /// Interface pieces lifted by the banner's height.
    std::vector<engine::ObjectRef<engine::RectTransform>> lifted;

    /// The inset now applied, in canvas units of the 1080 x 1920 screen.
    float inset() const { return _inset; }

    void LateUpdate() override;

private:
    void Apply(float inset);
    float _inset = 0;
    bool _captured = false;
    float _cameraY = 0;
    std::vector<float> _fixedY, _liftedY;
};
