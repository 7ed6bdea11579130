/*
 * Converts between world units (y up) and logical screen pixels (y down) for a view centred on the
 * camera's transform. Enabled cameras sit in one shared list, in the order they were enabled, from
 * which main() picks.
 */
#include "engine/render/camera.h"

#include <algorithm>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/render/draw.h"

namespace engine {
namespace {
// Holds plain pointers; InternalDisable must remove a camera before it dies.
std::vector<Camera*>& Cameras() {
    static std::vector<Camera*> cameras;
    return cameras;
}
}  // namespace

Camera* Camera::main() {
    auto& cams = Cameras();
    for (Camera* c : cams)
        if (c->gameObject().CompareTag("MainCamera")) return c;
    return cams.empty() ? nullptr : cams.front();
}

void Camera::InternalEnable() { Cameras().push_back(this); }
void Camera::InternalDisable() { std::erase(Cameras(), this); }

float Camera::aspect() const { return static_cast<float>(Screen::width()) / static_cast<float>(Screen::height()); }

float Camera::UnitsPerPixel() const { return orthographicSize * 2.f / static_cast<float>(Screen::height()); }

Vec2 Camera::WorldToScreenPoint(Vec2 world) const {
    const Vec3 p = transform().position();
    const float ppu = 1.f / UnitsPerPixel();
    // At the origin with size 10 on 1080 x 1920, a unit is 96 pixels, so world (1, 1) maps to
    // (636, 864).
    return {(world.x - p.x) * ppu + Screen::width() * 0.5f, Screen::height() * 0.5f - (world.y - p.y) * ppu};
}

Vec2 Camera::ScreenToWorldPoint(Vec2 screen) const {
    const Vec3 p = transform().position();
    const float upp = UnitsPerPixel();
    return {p.x + (screen.x - Screen::width() * 0.5f) * upp, p.y + (Screen::height() * 0.5f - screen.y) * upp};
}

Rect Camera::WorldViewRect() const {
    const Vec3 p = transform().position();
    const float h = orthographicSize * 2.f, w = h * aspect();
    // The rect's origin is its lowest x and y, the bottom-left corner in world space.
    return {p.x - w * 0.5f, p.y - h * 0.5f, w, h};
}

}  // namespace engine
