/*
 * Shows how many of a booster are owned and runs the looping idle bounce on its button. Awake
 * records the resting position that StartIdleAnim returns to, so it has to run before the first
 * bounce. BoosterFieldAnimation starts the bounces, button by button, when its scene starts.
 */
#include "game/gameplay/booster_button.h"

#include <string>

#include "engine/ui/ui.h"

using namespace engine;

void BoosterButton::Awake() {
    _defaultLocalPos = transform().localPosition();
    if (glowImage) glowImage->color = Color(1, 1, 1, 0);
}

// The sequence loops without end, so it is killed here; the bounce then stays off until
// StartIdleAnim is called again.
void BoosterButton::OnDisable() { _idleSeq.Kill(); }

void BoosterButton::SetNewValue(int32_t newValue) {
    if (newValue <= 0) {
        if (plusImage) plusImage->gameObject().SetActive(true);
        if (amountTmp) amountTmp->gameObject().SetActive(false);
        return;
    }
    if (plusImage) plusImage->gameObject().SetActive(false);
    if (amountTmp) {
        amountTmp->gameObject().SetActive(true);
        amountTmp->SetText(std::to_string(newValue));
    }
}

void BoosterButton::StartIdleAnim() {
    _idleSeq.Kill();
    _idleSeq = Tweens::NewSequence(this);
    // A killed bounce can leave the button raised, and the relative move below would take that as
    // its base.
    transform().SetLocalPosition(_defaultLocalPos);
    transform().SetLocalScale(1.f);
    if (Image* glow = glowImage) {
        glow->color = Color(1, 1, 1, 0);
        glow->transform().SetLocalRotation(0);
        _idleSeq.Insert(0, Tweens::To<float>(
                               glow, [glow] { return glow->color.a; }, [glow](float a) { glow->color.a = a; }, 0.8f, 0.5f)
                               .SetEase(idleAnimCurve));
        // The turn ends when the glow has faded back to 0, so the jump back to 0 degrees on
        // restart is not seen.
        _idleSeq.Insert(0, Tweens::Rotate(&glow->transform(), -45.f, 0.5f).SetEase(Ease::Linear));
    }
    // The curve ends at 0, so the button peaks 30 units up at 0.225 s and is back at rest by 0.45
    // s.
    _idleSeq.Insert(0, Tweens::LocalMoveY(&transform(), 30.f, 0.45f).SetRelative().SetEase(idleAnimCurve));
    _idleSeq.Insert(0, Tweens::Scale(&transform(), 1.1f, 0.45f).SetEase(idleAnimCurve));
    // Added after the inserts, this shifts them all: 3 s of rest, then the bounce.
    _idleSeq.PrependInterval(3.f);
    _idleSeq.SetLoops(-1, LoopType::Restart);
}

void BoosterFieldAnimation::Start() {
    Sequence seq = Tweens::NewSequence(this);
    for (size_t i = 0; i < boosterButtons.size(); ++i) {
        BoosterButton* b = boosterButtons[i];
        seq.InsertCallback(0.1f * static_cast<float>(i), [b] {
            if (b) b->StartIdleAnim();
        });
    }
}
