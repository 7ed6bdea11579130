#pragma once
// The danger line. One sprite serves both states: steady while a fruit is above the
// warning line, blinking while one is above the danger line. Invisible at creation.
#include "engine/core/component.h"
#include "engine/render/sprite_renderer.h"
#include "engine/tween/tween.h"

class Threshold : public engine::Behaviour {
public:
    engine::ObjectRef<engine::SpriteRenderer> spriteRenderer;

    void Warning();
    void HideWarning();
    void Emergency();
    void HideEmergency();

    bool IsWarning() const { return _isWarning; }
    bool IsEmergency() const { return _isEmergency; }
    /// The line's current alpha (0 without a sprite renderer).
    float Alpha() const;

    void Awake() override;

private:
    engine::Tween Fade(float alpha, float duration);
    void SetAlpha(float alpha);

    bool _isEmergency = false;
    bool _isWarning = false;
    engine::Tween _seq;
};
