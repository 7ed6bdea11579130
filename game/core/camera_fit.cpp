/*
 * Sets the camera's orthographic size from the screen's shape. Fit does the work for Awake, for
 * LateUpdate when the screen size has changed, and for callers that altered the base values.
 */
#include "game/core/camera_fit.h"

#include "engine/render/draw.h"

float CameraFit::FitOrthographicSize(float screenWidth, float screenHeight, float authoredSize,
                                     float orthographicSizeBase, float screenHeightBase, float screenWidthBase) {
    if (screenWidth <= 0 || screenWidthBase <= 0 || screenHeightBase <= 0) return authoredSize;
    const float baseAspect = screenHeightBase / screenWidthBase;
    const float screenAspect = screenHeight / screenWidth;
    // At 1080 x 2400 the size becomes 2.222 * 10 / 1.778 = 12.5. The visible width is then 25 *
    // 1080 / 2400 = 11.25, the same as 20 * 1080 / 1920 on the base layout.
    if (baseAspect < screenAspect) return screenAspect * orthographicSizeBase / baseAspect;
    return authoredSize;
}

void CameraFit::Awake() {
    if (!mainCam) mainCam = GetComponent<engine::Camera>();
    Fit();
}

void CameraFit::LateUpdate() {
    if (engine::Screen::width() != _fittedWidth || engine::Screen::height() != _fittedHeight) Fit();
}

void CameraFit::Fit() {
    engine::Camera* cam = mainCam.Get();
    if (!cam) return;
    // Taken only once, since later calls would read back a fitted size and a wider screen could no
    // longer return to the authored one.
    if (!_haveAuthored) {  // the size the scene gave the camera, before any fitting
        _authoredSize = cam->orthographicSize;
        _haveAuthored = true;
    }
    _fittedWidth = engine::Screen::width();
    _fittedHeight = engine::Screen::height();
    cam->orthographicSize = FitOrthographicSize(static_cast<float>(_fittedWidth), static_cast<float>(_fittedHeight),
                                                _authoredSize, orthographicSizeBase, screenHeightBase, screenWidthBase);
}
