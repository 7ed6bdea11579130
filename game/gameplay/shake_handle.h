#pragma once
// The shake booster: an overlay that takes sideways drags and turns the tank with
// every fruit in it, for ten seconds from the first drag, with a lid on top.
#include "engine/core/core.h"
#include "engine/tween/ease.h"
#include "engine/tween/tween.h"
#include "engine/ui/event_system.h"

namespace engine {
class RichText;
}

class ShakeHandle : public engine::Behaviour,
                    public engine::IBeginDragHandler,
                    public engine::IDragHandler,
                    public engine::IEndDragHandler {
public:
    // Set in the scene.
    engine::ObjectRef<engine::GameObject> cloudContainerGo;
    engine::ObjectRef<engine::Transform> objectTransform;  // the tank, made by the play scene
    engine::ObjectRef<engine::RichText> detailTmp;
    engine::ObjectRef<engine::GameObject> timeLeftField;
    engine::ObjectRef<engine::RichText> timeLeftTmp;
    engine::AnimationCurve timeLeftScaleAnimCurve = engine::AnimationCurve::EaseInOut(0, 0, 1, 1);
    engine::ObjectRef<engine::GameObject> topBarrier;
    engine::ObjectRef<engine::GameObject> hand;
    /// Degrees the tank turns for a drag over half the screen's width.
    float anglePerHalfScreenWidth = 45;
    /// The fastest the tank turns after the finger (degrees a second), and how fast
    /// that turn may change (degrees a second per second). A finger can sweep the
    /// screen in a frame, back and forth; walls that jumped with it would crush the
    /// pile into the glass, so the tank follows like a heavy thing, catching up.
    float maxTurnSpeed = 180;
    float maxTurnAcceleration = 2400;
    /// How briskly the tank closes the gap to the finger (1 / seconds).
    float followRate = 10;
    /// The slowest the tank turns back upright at the end (degrees a second); the
    /// return takes 0.25 s unless that would be faster.
    float maxReturnSpeed = 180;
    /// The physics solver's velocity iterations while the tank turns: a tumbling pile
    /// pressed into a moving wall needs more than a resting one (at 8 a small fruit
    /// could be pushed into the glass on a long sweep).
    int turningVelocityIterations = 10;

    bool IsActive = false;

    void StartHandle();
    void EndHandle();
    /// A drag's start (begin) or turn in degrees, as a game input; true when it took effect.
    bool ApplyDrag(bool begin, float turn);

    void OnBeginDrag(engine::PointerEventData& e) override;
    void OnDrag(engine::PointerEventData& e) override;
    void OnEndDrag(engine::PointerEventData&) override {}

    void Update() override;
    void OnDestroy() override;

    bool IsHandling() const { return _isHandling; }
    bool IsEnded() const { return _isEnded; }
    float ShakeTimeLeft() const { return _shakeTimeLeft; }
    /// Where the finger has turned the tank to (degrees); the tank follows it.
    float TargetAngle() const { return _targetAngle; }

private:
    void ShowTimeLeft();
    void RestoreIterations();
    void FollowFinger(float dt);

    engine::Vec2 _preDragPos;
    engine::Vec2 _currentDragPos;
    float _shakeTimeLeft = 0;
    float _targetAngle = 0;
    float _turnSpeed = 0;  // degrees a second, counter-clockwise
    bool _isHandling = false;
    bool _isEnded = false;
    bool _returning = false;
    engine::Tween _timeScaleTween;
    engine::Tween _returnTween;
};
