/*
 * Holds the state of one fruit and offers what others need to place, drop and merge it. The
 * methods change the flags and the getters expose them, FruitIds supplies the rising ids, and the
 * kept routine and tween handles let a new face or growth replace a running one. InitData comes
 * first, as it sets the level and id and puts back the flags that Drop, Explode and
 * ResetDataAsAnchoringObject change.
 */
#pragma once
// One fruit: a sprite with a collider and a body, a face, a level and an id.
#include <cstdint>

#include "engine/core/core.h"
#include "engine/physics/collision2d.h"
#include "engine/routine/routine.h"
#include "engine/tween/tween.h"
#include "game/gameplay/game_types.h"

namespace engine {
class Rigidbody2D;
class Collider2D;
class SpriteRenderer;
}  // namespace engine

/// The fruits' ids of one application: they keep rising for the whole run, across games.
class FruitIds final : public engine::Subsystem {
public:
    explicit FruitIds(engine::Application& app) : Subsystem(app) {}
    // The last id given out; 0 means none yet.
    int32_t last = 0;
};

class ObjectController : public engine::Behaviour, public engine::CollisionHandler2D {
public:
    // Bounds, in seconds, of the wait before a random idle face.
    static constexpr float RandomAnimRangeMin = 5.0f;
    static constexpr float RandomAnimRangeMax = 20.0f;

    // Set by the template.
    engine::Rigidbody2D* rigid = nullptr;
    engine::Collider2D* col = nullptr;
    engine::SpriteRenderer* spriteRenderer = nullptr;
    engine::SpriteRenderer* emotionSr = nullptr;

    int64_t Id() const { return _id; }
    int32_t Level() const { return _level; }
    bool CanDrop() const { return _canDrop; }
    bool IsExploded() const { return _isExploded; }
    bool IsBiggerTime() const { return _isBiggerTime; }
    bool IsFalling() const { return _isFalling; }
    bool IsAnchoring() const { return _isAnchoring; }
    bool IsRelaxing() const { return !_isExploded && !_isBiggerTime && !_isFalling && !_isAnchoring; }
    FruitEmotion CurrentEmotion() const { return _currentEmotion; }

    engine::Vec2 ColliderSize() const { return _colliderSize; }
    // Replaces the size measured in Awake, and with it the result of GetHalfWidth.
    void SetColliderSize(engine::Vec2 size) { _colliderSize = size; }

    void InitData(int32_t initLevel);
    // Only sets the flag, so it has to come after InitData, which clears it.
    void ResetDataAsAnchoringObject() { _isAnchoring = true; }
    void Drop();
    void Explode();
    void GetBigger();
    float GetHalfWidth() const;
    float GetTopY() const;
    bool IsReachedThreshold(float threshold) const;

    void SetEmotion(FruitEmotion emotion);
    int RandomIdleEmotion() const;
    void StartSetRandomIdle();
    void StopSetRandomIdle();
    void StopSetImpactEmotion();
    void StopSetEmotion();

    void Awake() override;
    void OnCollisionEnter2D(const engine::Collision2D& collision) override;


private:
    engine::Routine IESetRandomIdle();
    engine::Routine IESetImpactEmotion();

    FruitEmotion _currentEmotion = FruitEmotion::Default;
    int64_t _id = 0;
    int32_t _level = 1;
    bool _canDrop = true;
    bool _isExploded = false;
    bool _isBiggerTime = false;
    // While set, collisions and the threshold test skip the fruit. InitData, Drop and GetBigger
    // clear it.
    bool _isAnchoring = false;
    // Holds from Drop until the first touch of ground or fruit, or until Explode.
    bool _isFalling = false;
    engine::Vec2 _colliderSize;
    engine::RoutineHandle _idleRoutine;
    engine::RoutineHandle _impactRoutine;
    engine::Tween _biggerTw;
};
