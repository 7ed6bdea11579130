#pragma once
// The play screen's booster buttons: the owned count (a plus when none) and an idle
// bounce with a turning glow, the three buttons starting a tenth of a second apart.
#include <cstdint>
#include <vector>

#include "engine/core/core.h"
#include "engine/tween/ease.h"
#include "engine/tween/tween.h"

namespace engine {
class RectTransform;
class Button;
class RichText;
class Image;
}  // namespace engine

class BoosterButton : public engine::Behaviour {
public:
    engine::RectTransform* rectTransform = nullptr;
    engine::Button* button = nullptr;
    engine::RichText* amountTmp = nullptr;
    engine::Image* plusImage = nullptr;
    engine::Image* glowImage = nullptr;  // optional
    /// A bump 0 -> 1 -> 0: the button rises and swells, then settles.
    engine::AnimationCurve idleAnimCurve{{0, 0, 0, 0}, {0.5f, 1, 0, 0}, {1, 0, 0, 0}};

    void Awake() override;
    void OnDisable() override;

    void SetNewValue(int32_t newValue);
    void StartIdleAnim();

    engine::Vec3 DefaultLocalPos() const { return _defaultLocalPos; }

private:
    engine::Vec3 _defaultLocalPos;
    engine::Sequence _idleSeq;
};

class BoosterFieldAnimation : public engine::Behaviour {
public:
    /// In the order their idle animations start.
    std::vector<BoosterButton*> boosterButtons;

    void Start() override;
};
