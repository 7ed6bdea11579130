#pragma once
// Fire-and-forget tweens with handles.
//
//   Tweens::Scale(&transform(), 1.2f, 0.15f).SetEase(Ease::OutBack);
//   Tween t = Tweens::MoveY(&transform(), 3.f, 0.5f).SetLoops(-1, LoopType::Yoyo);
//   t.Kill();
//   Sequence s = Tweens::NewSequence(this);
//   s.Append(Tweens::Scale(&tr, 1.1f, 0.1f)).AppendInterval(0.2f).AppendCallback([] { ... });
//
// A tween belongs to its target object (a GameObject or any Component) and dies with
// it. It starts ticking the frame after it was made, in the tweens phase, on scaled
// time unless SetUpdate(true). A finished tween kills itself unless SetAutoKill(false).
// Handles are weak: every call on a dead tween does nothing and reads as inactive.
// Tweens inside a sequence are driven by it: control the sequence, not them.
//
// Modules add their own tweens (fades, colours, sizes) over the generic To:
//   Tween DOFade(Image* img, float a, float d) {
//       return Tweens::To<float>(img, [img] { return img->color().a; },
//                                [img](float v) { img->SetAlpha(v); }, a, d);
//   }
#include <functional>
#include <limits>
#include <type_traits>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/tween/ease.h"

namespace engine {

class Transform;

enum class LoopType : uint8_t { Restart, Yoyo };

using TweenCallback = std::function<void()>;

class Tween {
public:
    Tween() = default;

    // Setup; chainable. Call before the tween starts (the frame it was made).
    Tween& SetEase(Ease ease);
    Tween& SetEase(const AnimationCurve& curve);  // curve over 0..1, copied
    /// count -1 loops forever.
    Tween& SetLoops(int count, LoopType type = LoopType::Restart);
    Tween& SetDelay(float seconds);
    /// The end value is an offset from the start value.
    Tween& SetRelative(bool relative = true);
    /// Plays from the given end value to the current one; applies it at once.
    Tween& From();
    /// true: runs on unscaled time (goes on while the game is paused).
    Tween& SetUpdate(bool unscaled);
    Tween& SetAutoKill(bool autoKill);
    Tween& OnStart(TweenCallback fn);
    Tween& OnUpdate(TweenCallback fn);
    Tween& OnStepComplete(TweenCallback fn);
    Tween& OnComplete(TweenCallback fn);
    Tween& OnKill(TweenCallback fn);

    // Control.
    /// Never runs OnComplete, unless complete: then it jumps to the end first.
    void Kill(bool complete = false);
    /// Jumps to the end (firing what lies in between) and completes.
    void Complete();
    /// Back to the start values, paused.
    void Rewind();
    void Pause();
    void Play();

    bool IsActive() const;
    bool IsPlaying() const;
    /// Played time, loops included, delay excluded.
    float Elapsed() const;
    /// One loop times the loop count; infinity when it loops forever.
    float Duration() const;

    bool IsNull() const { return _index == 0; }
    bool operator==(const Tween&) const = default;

protected:
    friend class Tweens;
    friend class Sequence;
    Tween(uint32_t index, uint32_t generation) : _index(index), _generation(generation) {}
    uint32_t _index = 0;
    uint32_t _generation = 0;
};

/// A timeline of tweens, intervals and callbacks; a Tween itself (loops, kill, ...).
class Sequence : public Tween {
public:
    Sequence() = default;
    /// At the end of the timeline.
    Sequence& Append(Tween t);
    /// With the last appended (or joined) one.
    Sequence& Join(Tween t);
    Sequence& Insert(float atTime, Tween t);
    Sequence& AppendInterval(float seconds);
    /// Moves everything already in the sequence later by seconds.
    Sequence& PrependInterval(float seconds);
    Sequence& AppendCallback(TweenCallback fn);
    Sequence& InsertCallback(float atTime, TweenCallback fn);

private:
    friend class Tweens;
    using Tween::Tween;
};

class Tweens {
public:
    // Transform tweens; the target is the transform.
    static Tween Move(Transform* t, Vec2 end, float duration);
    static Tween MoveX(Transform* t, float end, float duration);
    static Tween MoveY(Transform* t, float end, float duration);
    static Tween LocalMove(Transform* t, Vec2 end, float duration);
    static Tween LocalMoveX(Transform* t, float end, float duration);
    static Tween LocalMoveY(Transform* t, float end, float duration);
    static Tween Scale(Transform* t, Vec3 end, float duration);
    static Tween Scale(Transform* t, float end, float duration);
    /// Local rotation about z, degrees.
    static Tween Rotate(Transform* t, float endDegrees, float duration);

    /// Shakes the local position about where it was; it ends back there.
    /// randomness 0..180 degrees of direction change per shake.
    static Tween ShakePosition(Transform* t, float duration, Vec2 strength, int vibrato = 10,
                               float randomness = 90, bool fadeOut = true);
    static Tween ShakePosition(Transform* t, float duration, float strength, int vibrato = 10,
                               float randomness = 90, bool fadeOut = true) {
        return ShakePosition(t, duration, Vec2{strength, strength}, vibrato, randomness, fadeOut);
    }
    /// Shakes the local rotation (degrees) about its value; it ends back there.
    static Tween ShakeRotation(Transform* t, float duration, float strength, int vibrato = 10,
                               float randomness = 90, bool fadeOut = true);

    /// Any value through a getter and a setter: float, Vec2, Vec3 or Color. The target
    /// (may be null) only ties the tween's life to an object.
    template <class T>
    static Tween To(Object* target, std::type_identity_t<std::function<T()>> getter,
                    std::type_identity_t<std::function<void(T)>> setter, T end, float duration);

    /// An empty sequence bound to target (may be null).
    static Sequence NewSequence(Object* target = nullptr);
    /// fn after delay seconds (a sequence with one callback).
    static Tween DelayedCall(Object* target, float delay, TweenCallback fn);

    /// Kills every tween of target; a GameObject also takes its components' tweens.
    /// Returns how many were killed.
    static int Kill(Object* target, bool complete = false);
    static int KillAll();
    /// Live tweens (not counting those inside sequences).
    static int ActiveCount();

private:
    static Tween MakeTransform(int prop, int type, Transform* t, const float* end, float duration);
};

}  // namespace engine
