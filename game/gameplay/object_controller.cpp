/*
 * Runs the life of one fruit: held, dropped, landed, then merged or removed, with a face that
 * changes on the way. InitData gives it a level and an id, Drop marks it falling, and the first
 * touch of ground or fruit in OnCollisionEnter2D ends the fall. A touch between equal levels may
 * be handed to GamePlayManager::Merge. The state flags gate the threshold test and the random idle
 * faces, which come from a routine that starts itself again.
 */
#include "game/gameplay/object_controller.h"

#include <cmath>

#include "engine/physics/collider2d.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/render/sprite_renderer.h"
#include "game/data/game_config.h"
#include "game/gameplay/game_play_manager.h"
#include "game/gameplay/spawn_system.h"

using namespace engine;

const char* FruitEmotionName(FruitEmotion e) {
    switch (e) {
        case FruitEmotion::Default: return "Default";
        case FruitEmotion::Idle1: return "Idle1";
        case FruitEmotion::Idle2: return "Idle2";
        case FruitEmotion::Fear1: return "Fear1";
        case FruitEmotion::Fear2: return "Fear2";
    }
    return "Unknown";
}

void ObjectController::Awake() {
    // Measured once, so GetHalfWidth keeps this width while GetBigger scales the fruit up from 0.
    if (col) {
        Rect b = col->bounds();
        _colliderSize = {b.width, b.height};
    }
}

void ObjectController::InitData(int32_t initLevel) {
    _level = initLevel;
    // Raised before use, so the first id is 1 and a higher id means a later InitData. The
    // tie-break between merging fruits relies on that order.
    _id = ++application()->Get<FruitIds>().last;
    _canDrop = true;
    _isExploded = false;
    _isAnchoring = false;
    _isFalling = false;
}

void ObjectController::Drop() {
    _isAnchoring = false;
    _isFalling = true;
    _canDrop = false;
}

void ObjectController::Explode() {
    // Set before DeSpawn, so a contact reported after this no longer merges the fruit.
    _isExploded = true;
    _isFalling = false;
    if (GamePlayManager* gm = GamePlayManager::Instance()) gm->DeSpawn(this);
}

// Grows the fruit from nothing to scale 1 in 0.2 s, and _isBiggerTime holds back the random idle
// face meanwhile. An older growth is killed first, or two tweens would write the same scale.
void ObjectController::GetBigger() {
    _isBiggerTime = true;
    _isAnchoring = false;
    _biggerTw.Kill();
    transform().SetLocalScale(0.f);
    _biggerTw = Tweens::Scale(&transform(), 1.f, 0.2f).OnComplete([this] { _isBiggerTime = false; });
}

float ObjectController::GetHalfWidth() const { return col ? _colliderSize.x * 0.5f : 0.f; }

float ObjectController::GetTopY() const {
    if (!col) return transform().position().y;
    // Read from the live collider, unlike the half width, so it follows the fruit as it moves and
    // grows. With y = 2 and a height of 1.5 the top is 3.5.
    Rect b = col->bounds();
    return b.y + b.height;
}

bool ObjectController::IsReachedThreshold(float threshold) const {
    // Without this a fruit still held, or passing the line on its way down, would count as having
    // reached it.
    if (_isAnchoring || _isFalling) return false;
    return GetTopY() > threshold;
}

void ObjectController::OnCollisionEnter2D(const Collision2D& collision) {
    if (_isAnchoring || !collision.gameObject) return;
    GameObject& otherObject = *collision.gameObject;
    const bool isGround = otherObject.CompareTag("Ground");
    const bool isFruit = otherObject.CompareTag("MergeObject");
    if (isGround || isFruit) {
        // Tested before the flag is cleared below, so the impact face plays for the landing and
        // not for each later contact.
        if (_isFalling && gameObject().activeInHierarchy()) {
            Routines::Stop(_impactRoutine);
            _impactRoutine = Routines::Start(this, IESetImpactEmotion());
        }
        _isFalling = false;
    }
    if (!isFruit) return;
    ObjectController* other = otherObject.GetComponent<ObjectController>();
    // Both flags are checked, so a fruit already used up cannot take part in a second merge.
    if (!other || other->_isExploded || _isExploded) return;
    if (other->_level != _level || _level >= GameConfig::MaxItemLevel) return;

    // Exactly one of the pair asks: the lower one, or on a level tie the older one.
    const float myY = transform().position().y, otherY = other->transform().position().y;
    // Heights of 1.0000 and 1.0004 count as equal, so of ids 7 and 9 it is 7 that asks.
    const bool tie = std::fabs(myY - otherY) < 0.001f;
    const bool asks = tie ? _id < other->_id : myY < otherY;
    if (!asks) return;
    if (GamePlayManager* gm = GamePlayManager::Instance()) gm->Merge(this, other);
}

void ObjectController::SetEmotion(FruitEmotion emotion) {
    GamePlayManager* gm = GamePlayManager::Instance();
    const auto* faces = gm && gm->spawnSystem ? gm->spawnSystem->EmotionSprites(_level) : nullptr;
    auto it = faces ? faces->find(emotion) : decltype(faces->end()){};
    // faces is tested first, so the empty iterator made for a missing list is not compared. On
    // failure the old face and _currentEmotion stay as they were.
    if (!faces || it == faces->end()) {
        Log::Error("Cannot set emotion %s - level: %d", FruitEmotionName(emotion), _level);
        return;
    }
    if (emotionSr) emotionSr->sprite = it->second;
    _currentEmotion = emotion;
}

int ObjectController::RandomIdleEmotion() const { return Random::Range(1, 2); }

void ObjectController::StartSetRandomIdle() {
    if (!gameObject().activeInHierarchy()) {
        Log::Warn("Object not active!");
        return;
    }
    Routines::Stop(_idleRoutine);
    _idleRoutine = Routines::Start(this, IESetRandomIdle());
}

void ObjectController::StopSetRandomIdle() {
    if (gameObject().activeInHierarchy() && !_idleRoutine.IsNull()) {
        RoutineHandle h = _idleRoutine;  // the handle is kept, as callers expect
        Routines::Stop(h);
    }
}

void ObjectController::StopSetImpactEmotion() {
    if (gameObject().activeInHierarchy() && !_impactRoutine.IsNull()) {
        RoutineHandle h = _impactRoutine;
        Routines::Stop(h);
    }
}

void ObjectController::StopSetEmotion() {
    StopSetRandomIdle();
    StopSetImpactEmotion();
}

Routine ObjectController::IESetRandomIdle() {
    co_await WaitForSeconds(Random::Range(RandomAnimRangeMin, RandomAnimRangeMax));
    // A busy fruit ends the chain here without a new wait; after a landing IESetImpactEmotion
    // starts it again.
    if (_isExploded || _isBiggerTime || _isFalling || _isAnchoring) co_return;
    SetEmotion(static_cast<FruitEmotion>(RandomIdleEmotion()));
    co_await WaitForSeconds(0.3f);
    SetEmotion(FruitEmotion::Default);
    StartSetRandomIdle();
}

Routine ObjectController::IESetImpactEmotion() {
    SetEmotion(FruitEmotion::Idle1);
    co_await WaitForSeconds(0.3f);
    SetEmotion(FruitEmotion::Default);
    // Stops any idle wait still running and begins a new one, so the next random face is a full
    // wait away from the landing.
    StartSetRandomIdle();
}
