#pragma once
// A sprite in the world: drawn at its transform's position, rotation and lossy scale,
// pivot at the transform, sorted by layer and order.
#include <memory>

#include "engine/render/animator_target.h"
#include "engine/render/renderer.h"

namespace engine {

enum class SpriteDrawMode { Simple, Sliced };

class SpriteRenderer : public Renderer, public IAnimatorTarget {
public:
    std::shared_ptr<Sprite> sprite;
    Color color = Color::White();
    bool flipX = false;
    bool flipY = false;
    SpriteDrawMode drawMode = SpriteDrawMode::Simple;
    /// World size in Sliced mode (Simple uses the sprite's own size).
    Vec2 size{1, 1};

    /// The drawn quad's axis-aligned bounds in world units (zero size without sprite).
    Rect bounds() const;

    void Render(DrawList& list, const Camera& camera) override;

    void SetAnimatedAlpha(float alpha) override { color.a = alpha; }
    void SetAnimatedSprite(const std::shared_ptr<Sprite>& s) override { sprite = s; }

private:
    // The local rectangle (before the transform) in world units.
    void LocalRect(Vec2& min, Vec2& max) const;
};

}  // namespace engine
