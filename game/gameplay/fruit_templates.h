#pragma once
// The fruit templates "Objects/{theme}/Fruit_{n}": a body with a circle collider,
// the fruit sprite and a face drawn over it.
#include <cstdint>

struct FruitPhysicsDef {
    float diameter = 1;      // the body circle, world units
    float friction = 0.45f;
    float bounciness = 0.05f;
};

class FruitTemplates {
public:
    /// Registers both themes' templates with Resources (idempotent).
    static void Register();
    static FruitPhysicsDef Def(int32_t level);
    /// The art frames the body circle at 80 % of the sprite's width.
    static constexpr float kBodyFractionOfSprite = 0.8f;
    /// Sorting orders of fruit sprites start here (the tank glass is below, its frame above).
    static constexpr int kFruitOrderBase = 0;
};
