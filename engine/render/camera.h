#pragma once
// Orthographic 2D camera. orthographicSize is half the view height in world units
// (10 on the 1080 x 1920 reference screen: the view is 11.25 x 20 units).
#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {

class Camera : public Component {
public:
    /// The first enabled camera tagged "MainCamera", else the first enabled camera.
    static Camera* main();

    float orthographicSize = 10;
    Color backgroundColor{0.1f, 0.1f, 0.12f, 1};

    /// World point -> logical screen pixels (origin top-left, y down).
    Vec2 WorldToScreenPoint(Vec2 world) const;
    Vec2 ScreenToWorldPoint(Vec2 screen) const;
    /// World units per logical screen pixel.
    float UnitsPerPixel() const;
    float aspect() const;  // width / height of the screen
    /// The visible world rectangle.
    Rect WorldViewRect() const;

protected:
    void InternalEnable() override;
    void InternalDisable() override;
};

}  // namespace engine
