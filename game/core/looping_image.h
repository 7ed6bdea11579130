#pragma once
// Scrolls a backdrop texture forever by moving its uv window.
#include "engine/core/core.h"
#include "engine/ui/graphic.h"

class LoopingImage : public engine::Behaviour {
public:
    /// The image to scroll; the object's own when not set.
    engine::ObjectRef<engine::RawImage> m_Image;
    /// Texture offset per second (y up, like the texture's v axis).
    engine::Vec2 lapseSpeed{-0.5f, 0.3f};

    void OnEnable() override;
    void LateUpdate() override;

    engine::Vec2 offset() const { return _offset; }

private:
    void Apply();
    engine::Vec2 _offset;
};
