#pragma once
// Measures of the main camera's view in world units. Without a main camera every
// measure logs and gives 0 or the zero vector.
#include "engine/core/math.h"

class CameraUtility {
public:
    /// Visible world height (2 x orthographic size).
    static float Height();
    static float Width();
    static engine::Vec2 Center();
    // The view's corners in world space.
    static engine::Vec2 LeftBottom();
    static engine::Vec2 LeftTop();
    static engine::Vec2 RightTop();
    static engine::Vec2 RightBottom();
    /// Inside the view, at least paddingInside from every edge.
    static bool IsVisible(engine::Vec2 position, float paddingInside);
};

class ScreenUtility {
public:
    static float ScreenHeightToScreenViews(float screenHeight);
    static float WorldHeightToScreenViews(float worldHeight);
};
