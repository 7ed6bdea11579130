#include "game/core/camera_fit.h"

#include "engine/render/draw.h"

float CameraFit::FitOrthographicSize(float screenWidth, float screenHeight, float authoredSize,
                                     float orthographicSizeBase, float screenHeightBase, float screenWidthBase) {
    if (screenWidth <= 0 || screenWidthBase <= 0 || screenHeightBase <= 0) return authoredSize;
    const float baseAspect = screenHeightBase / screenWidthBase;
    const float screenAspect = screenHeight / screenWidth;
    if (baseAspect < screenAspect) return screenAspect * orthographicSizeBase / baseAspect;
    return authoredSize;
}

void CameraFit::Awake() {
    if (!mainCam) mainCam = GetComponent<engine::Camera>();
    engine::Camera* cam = mainCam.Get();
    if (!cam) return;
    cam->orthographicSize =
        FitOrthographicSize(static_cast<float>(engine::Screen::width()), static_cast<float>(engine::Screen::height()),
                            cam->orthographicSize, orthographicSizeBase, screenHeightBase, screenWidthBase);
}
