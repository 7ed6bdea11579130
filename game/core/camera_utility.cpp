/*
 * Answers questions about the main camera's view by looking the camera up afresh on each call, so
 * no state is kept between calls. Sizes come from the orthographic size and the screen's aspect
 * ratio, while corners go through the camera's own screen-to-world conversion.
 */
#include "game/core/camera_utility.h"

#include "engine/core/core.h"
#include "engine/render/camera.h"
#include "engine/render/draw.h"

using engine::Vec2;

namespace {
const engine::Camera* MainOrLog() {
    const engine::Camera* cam = engine::Camera::main();
    if (!cam) engine::Log::Error("CAMERA: Camera.main is null!");
    return cam;
}

// Screen corners are named with y up from the bottom edge; the engine's screen
// points run y down from the top, so flip before converting.
Vec2 Corner(float x01, float yUp01) {
    const engine::Camera* cam = MainOrLog();
    if (!cam) return {};
    const float w = static_cast<float>(engine::Screen::width());
    const float h = static_cast<float>(engine::Screen::height());
    // The left top corner (0, 1) becomes pixel (0, 0), and the left bottom corner (0, 0) becomes
    // (0, h).
    return cam->ScreenToWorldPoint({x01 * w, (1.f - yUp01) * h});
}
}  // namespace

float CameraUtility::Height() {
    const engine::Camera* cam = MainOrLog();
    return cam ? cam->orthographicSize * 2.f : 0.f;
}

float CameraUtility::Width() {
    const engine::Camera* cam = MainOrLog();
    if (!cam) return 0.f;
    // With size 10 on a 540 x 960 screen the width is 20 * 540 / 960 = 11.25.
    return cam->orthographicSize * 2.f * static_cast<float>(engine::Screen::width()) /
           static_cast<float>(engine::Screen::height());
}

Vec2 CameraUtility::Center() {
    const engine::Camera* cam = MainOrLog();
    return cam ? cam->transform().position().xy() : Vec2{};
}

Vec2 CameraUtility::LeftBottom() { return Corner(0, 0); }
Vec2 CameraUtility::LeftTop() { return Corner(0, 1); }
Vec2 CameraUtility::RightTop() { return Corner(1, 1); }
Vec2 CameraUtility::RightBottom() { return Corner(1, 0); }

bool CameraUtility::IsVisible(Vec2 position, float paddingInside) {
    const engine::Camera* cam = MainOrLog();
    if (!cam) return false;
    const Vec2 c = cam->transform().position().xy();
    const float h = cam->orthographicSize * 2.f;
    const float w = h * static_cast<float>(engine::Screen::width()) / static_cast<float>(engine::Screen::height());
    // Measures from the camera's centre along the world axes, without regard to any camera
    // rotation. In an 11.25 wide view with padding 1, x must be less than 4.625 from the centre; a
    // point exactly on the limit is outside. Negative padding widens the area.
    return std::fabs(position.x - c.x) < w * 0.5f - paddingInside &&
           std::fabs(position.y - c.y) < h * 0.5f - paddingInside;
}

float ScreenUtility::ScreenHeightToScreenViews(float screenHeight) {
    const float h = CameraUtility::Height();
    // Height gives 0 without a camera, so this test also prevents a division by zero.
    return h > 0 ? screenHeight / h : 0.f;
}

float ScreenUtility::WorldHeightToScreenViews(float worldHeight) {
    const engine::Camera* cam = MainOrLog();
    if (!cam || cam->orthographicSize == 0) return 0.f;
    // The result is a fraction of the view's height: 5 units at size 10 give 0.25.
    return worldHeight / (2.f * cam->orthographicSize);
}
