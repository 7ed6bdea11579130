/*
 * Shows two flags, warning and emergency, through the alpha of one sprite. Both share _seq, so
 * each change of state kills the running sequence before starting its own, and two fades do not
 * fight over the alpha. The flags turn a repeated call into a no-op, so a caller may repeat it
 * without restarting the fade.
 */
#include "game/gameplay/threshold.h"

using namespace engine;

void Threshold::Awake() {
    if (SpriteRenderer* sr = spriteRenderer.Get()) sr->color = Color::White().WithAlpha(0);
}

float Threshold::Alpha() const {
    const SpriteRenderer* sr = spriteRenderer.Get();
    return sr ? sr->color.a : 0.f;
}

void Threshold::SetAlpha(float alpha) {
    if (SpriteRenderer* sr = spriteRenderer.Get()) sr->color.a = alpha;
}

Tween Threshold::Fade(float alpha, float duration) {
    SpriteRenderer* sr = spriteRenderer.Get();
    if (!sr) return {};
    return Tweens::To<float>(
        sr, [sr] { return sr->color.a; }, [sr](float a) { sr->color.a = a; }, alpha, duration);
}

void Threshold::Warning() {
    if (_isWarning) return;
    _isWarning = true;
    _seq.Kill();
    SetAlpha(0);
    _seq = Tweens::NewSequence(this).Append(Fade(1, 0.25f));
}

void Threshold::HideWarning() {
    if (!_isWarning) return;
    _isWarning = false;
    _seq.Kill();
    _seq = Tweens::NewSequence(this).Append(Fade(0, 0.2f));
}

void Threshold::Emergency() {
    if (_isEmergency) return;
    _isEmergency = true;
    _seq.Kill();
    SetAlpha(0);
    // Loops without end, 0 to 1 and back, until _seq is killed.
    _seq = Tweens::NewSequence(this).Append(Fade(1, 0.2f)).SetLoops(-1, LoopType::Yoyo);
}

void Threshold::HideEmergency() {
    if (!_isEmergency) return;
    _isEmergency = false;
    _seq.Kill();
    // Settles at full alpha if the warning still holds, otherwise at 0.
    _seq = Tweens::NewSequence(this).Append(Fade(_isWarning ? 1.f : 0.f, 0.2f));
}
