#pragma once
// What an Animator's alpha, colour and sprite tracks drive: a SpriteRenderer, or a UI
// image on the same object that implements this.
#include <memory>

#include "engine/render/draw.h"

namespace engine {

class IAnimatorTarget {
public:
    virtual ~IAnimatorTarget() = default;
    virtual void SetAnimatedAlpha(float alpha) = 0;
    virtual void SetAnimatedSprite(const std::shared_ptr<Sprite>& sprite) = 0;
};

}  // namespace engine
