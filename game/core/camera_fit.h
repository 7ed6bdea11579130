#pragma once
// Keeps the visible width of the 1080 x 1920 layout on taller screens by raising the
// camera's orthographic size; wider screens keep the authored size.
#include "engine/core/core.h"
#include "engine/render/camera.h"

class CameraFit : public engine::Behaviour {
public:
    /// The camera to fit; the object's own camera when not set.
    engine::ObjectRef<engine::Camera> mainCam;
    float orthographicSizeBase = 10;
    float screenHeightBase = 1920;
    float screenWidthBase = 1080;

    void Awake() override;
    /// Refits when the screen changes shape (a window resized live).
    void LateUpdate() override;

    /// The size the camera gets on a screenWidth x screenHeight screen, or
    /// authoredSize when the screen is not taller than the base layout.
    static float FitOrthographicSize(float screenWidth, float screenHeight, float authoredSize,
                                     float orthographicSizeBase = 10, float screenHeightBase = 1920,
                                     float screenWidthBase = 1080);

    /// Fits now (after the base values were changed).
    void Fit();

private:
    float _authoredSize = 0;
    bool _haveAuthored = false;
    int _fittedWidth = 0, _fittedHeight = 0;
};
