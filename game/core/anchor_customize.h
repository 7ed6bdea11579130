#pragma once
// Moves an interface element in from its anchored edge on screens taller (or wider)
// than the 1080 x 1920 layout, by valuePerUnit per unit of aspect difference.
#include "engine/core/core.h"
#include "engine/ui/rect_transform.h"

class AnchorCustomize : public engine::Behaviour {
public:
    /// The element to move; the object's own when not set.
    engine::ObjectRef<engine::RectTransform> objectRectTransform;
    float baseResolutionX = 1080;
    float baseResolutionY = 1920;
    float valuePerUnit = 0;
    engine::Vec2 factor{1, 1};
    /// Leave the element in place on screens wider than the base.
    bool limitBottom = false;

    void Start() override;
    /// Moves again when the screen changes shape (a window resized live).
    void LateUpdate() override;

    /// The anchored position for an element authored at defaultPos with these
    /// anchors, on a screenWidth x screenHeight screen. Unchanged positions come back
    /// as they are.
    engine::Vec2 Adjusted(engine::Vec2 defaultPos, engine::Vec2 anchorMin, engine::Vec2 anchorMax, float screenWidth,
                          float screenHeight) const;

private:
    void Apply();
    engine::Vec2 _defaultAnchorPos;
    bool _started = false;
    int _appliedWidth = 0, _appliedHeight = 0;
};
