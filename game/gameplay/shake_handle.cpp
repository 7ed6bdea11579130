/*
 * Runs the shake booster from StartHandle until the tank stands upright again. Pointer events
 * never turn the tank themselves: they submit a drag start or a whole number of turn units to
 * GameInputs, and ApplyDrag, which takes the turn in degrees, only moves the target angle. Update
 * makes the tank chase that target, counts down from the first accepted drag and calls EndHandle
 * at zero. The tween back to upright then finishes by lifting the solver boost and the booster
 * flag that StartHandle set.
 */
#include "game/gameplay/shake_handle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/physics/physics_world.h"
#include "engine/platform/haptics.h"
#include "engine/render/draw.h"
#include "engine/ui/rich_text.h"
#include "game/data/game_config.h"
#include "game/core/setting_system.h"
#include "game/gameplay/game_play_manager.h"
#include "game/replay/game_inputs.h"

using namespace engine;

void ShakeHandle::StartHandle() {
    _isHandling = false;
    _isEnded = false;
    _returning = false;
    IsActive = true;
    if (RichText* t = timeLeftTmp.Get()) t->gameObject().SetActive(false);
    if (GamePlayManager* gm = GamePlayManager::Instance()) gm->SetIsUsingBooster(true);
    gameObject().SetActive(true);
    if (GameObject* c = cloudContainerGo.Get()) c->SetActive(false);
    if (RichText* d = detailTmp.Get()) d->color.a = 1;
    if (GameObject* f = timeLeftField.Get()) f->SetActive(false);
    if (GameObject* h = hand.Get()) h->SetActive(true);
    // Starting from the tank's present angle leaves no gap to close, so the tank stays still until
    // a turn arrives.
    _targetAngle = objectTransform ? objectTransform->localRotation() : 0.f;
    _turnSpeed = 0;
    if (PhysicsWorld* world = PhysicsWorld::Current()) world->SetVelocityIterationsBoost(turningVelocityIterations);
}

// Reached both from the normal finish and from OnDestroy, so an overlay destroyed in mid-shake
// does not leave the boost on the world. A second call just sets 0 again.
void ShakeHandle::RestoreIterations() {
    if (PhysicsWorld* world = PhysicsWorld::Current()) world->SetVelocityIterationsBoost(0);
}

void ShakeHandle::OnDestroy() { RestoreIterations(); }

void ShakeHandle::OnBeginDrag(PointerEventData& e) {
    if (_isEnded) return;
    // Stored before the _isHandling test: a second drag must measure from its own start, or the
    // tank would turn by the distance between the two touches.
    _preDragPos = e.position;
    if (_isHandling) return;
    if (GameInputs* inputs = GameInputs::Current()) inputs->Submit(replay::InputKind::ShakeDrag);
}

// Only the first begin of a shake is accepted, and it starts the clock. Later drags add turns to
// the same target, and a turn before any begin is refused.
bool ShakeHandle::ApplyDrag(bool begin, float turn) {
    if (!IsActive || _isEnded) return false;
    if (!begin) {
        if (!_isHandling) return false;
        _targetAngle += turn;
        return true;
    }
    if (_isHandling) return false;
    _isHandling = true;
    if (GameObject* lid = topBarrier.Get()) lid->SetActive(true);
    if (RichText* d = detailTmp.Get()) d->color.a = 0;
    _shakeTimeLeft = GameConfig::ShakeDuration;
    if (GameObject* f = timeLeftField.Get()) f->SetActive(true);
    ShowTimeLeft();
    if (RichText* t = timeLeftTmp.Get()) {
        _timeScaleTween.Kill();
        t->transform().SetLocalScale(1.f);
        _timeScaleTween = Tweens::Scale(&t->transform(), 1.5f, 0.5f).SetEase(timeLeftScaleAnimCurve);
        t->gameObject().SetActive(true);
    }
    if (GameObject* h = hand.Get()) h->SetActive(false);
    return true;
}

void ShakeHandle::OnDrag(PointerEventData& e) {
    if (_isEnded) return;
    _currentDragPos = e.position;
    // At least 1, so the division below is defined. On a screen 1000 wide, a drag of 250 to the
    // right is half of 500 and turns 22.5 degrees at the default 45.
    const float halfWidth = static_cast<float>(std::max(1, Screen::width())) * 0.5f;
    // Screen x grows to the right; a drag to the right turns counter-clockwise.
    const float turn = anglePerHalfScreenWidth * (_currentDragPos.x - _preDragPos.x) / halfWidth;
    _preDragPos = _currentDragPos;
    const long units = std::lround(std::clamp(turn, -1e4f, 1e4f) * replay::kTurnUnits);
    if (units != 0)
        if (GameInputs* inputs = GameInputs::Current()) inputs->Submit(replay::InputKind::ShakeTurn, static_cast<int32_t>(units));
}

void ShakeHandle::ShowTimeLeft() {
    if (RichText* t = timeLeftTmp.Get()) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2fs", static_cast<double>(std::max(0.f, _shakeTimeLeft)));
        t->SetText(text);
    }
}

// The wanted speed is proportional to the gap, then limited in size and in change. With the
// defaults, a gap of 90 wants 900 and is capped at 180; from rest with dt 0.02 the speed may grow
// by 48, so the first step is 0.96 degrees. Below a gap of 18 the wanted speed falls and the tank
// eases in.
void ShakeHandle::FollowFinger(float dt) {
    const float current = objectTransform->localRotation();
    const float gap = _targetAngle - current;
    const float wanted = std::clamp(gap * followRate, -maxTurnSpeed, maxTurnSpeed);
    const float change = maxTurnAcceleration * dt;
    _turnSpeed = std::clamp(wanted, _turnSpeed - change, _turnSpeed + change);
    float step = _turnSpeed * dt;
    // Never past the finger.
    if ((gap >= 0 && step > gap) || (gap <= 0 && step < gap)) {
        step = gap;
        _turnSpeed = dt > 0 ? gap / dt : 0;
    }
    if (step != 0) objectTransform->SetLocalRotation(current + step);
}

void ShakeHandle::Update() {
    // The frame's time is capped so a hitch (several physics steps at once) never
    // turns the tank further in one step than a normal frame does.
    if (objectTransform && !_returning && IsActive) FollowFinger(std::min(Time::deltaTime(), 0.05f));
    if (!_isHandling || _isEnded) return;
    // The countdown takes the full frame time, unlike the capped time above, so a hitch still uses
    // up shake time.
    _shakeTimeLeft -= Time::deltaTime();
    ShowTimeLeft();
    if (_shakeTimeLeft <= 0) {
        // Both flags change before EndHandle, so later frames return early and drags during the
        // return are ignored.
        _isHandling = false;
        _isEnded = true;
        EndHandle();
    }
}

void ShakeHandle::EndHandle() {
    if (SettingSystem::IsNotNull() && SettingSystem::Instance()->IsVibrationOn()) Haptics::Vibrate();
    auto finish = [this] {
        IsActive = false;
        _returning = false;
        RestoreIterations();
        if (RichText* t = timeLeftTmp.Get()) t->gameObject().SetActive(false);
        if (GameObject* lid = topBarrier.Get()) lid->SetActive(false);
        if (GameObject* c = cloudContainerGo.Get()) c->SetActive(true);
        gameObject().SetActive(false);
        if (GamePlayManager::IsNotNull()) GamePlayManager::Instance()->SetIsUsingBooster(false);
    };
    if (!objectTransform) {
        finish();
        return;
    }
    // Upright the short way; a tank turned through several turns does not unwind them.
    float angle = std::remainder(objectTransform->localRotation(), 360.f);
    // Jumps to the same orientation within half a turn: 700 degrees becomes -20, and the tween
    // covers 20 degrees instead of 700.
    objectTransform->SetLocalRotation(angle);
    _targetAngle = 0;
    // Keeps Update from calling FollowFinger, which would write the rotation against the tween.
    _returning = true;
    const float duration = std::max(0.25f, std::fabs(angle) / maxReturnSpeed);
    _returnTween.Kill();
    // Bound to the tank: the overlay deactivates in the completion.
    _returnTween = Tweens::Rotate(objectTransform.Get(), 0.f, duration).SetEase(Ease::Linear).OnComplete(finish);
}
