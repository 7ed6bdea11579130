#include "game/gameplay/move_spawn_position_system.h"

#include <algorithm>

#include "game/gameplay/game_play_manager.h"
#include "game/gameplay/object_controller.h"

using namespace engine;

float MoveSpawnPositionSystem::Range() const {
    GamePlayManager* gm = GamePlayManager::Instance();
    return gm ? gm->moveRange : 4.5f;
}

Vec3 MoveSpawnPositionSystem::SpawnPosition() const {
    return spawnPositionTransform ? spawnPositionTransform->position() : Vec3{};
}

float MoveSpawnPositionSystem::LimitXInRange(float x) const {
    float pad = 0;
    if (GamePlayManager* gm = GamePlayManager::Instance()) {
        ObjectController* current = gm->CurrentObject();
        pad = current ? current->GetHalfWidth() : gm->moveRangePaddingFallback;
    }
    const float limit = std::max(0.f, Range() - pad);
    return std::clamp(x, -limit, limit);
}

void MoveSpawnPositionSystem::MoveTo(float worldX) {
    if (!spawnPositionTransform) return;
    Vec3 p = spawnPositionTransform->position();
    p.x = LimitXInRange(worldX);
    spawnPositionTransform->SetPosition(p);
}

void MoveSpawnPositionSystem::OnPointerDown(PointerEventData& e) {
    if (!_active) return;
    isDrag = true;
    MoveTo(e.worldPosition.x);
    if (onPointerDownAction) {
        auto action = onPointerDownAction;  // the action may clear itself
        action();
    }
}

void MoveSpawnPositionSystem::OnDrag(PointerEventData& e) {
    if (!_active) return;
    MoveTo(e.worldPosition.x);
}

void MoveSpawnPositionSystem::OnPointerUp(PointerEventData&) {
    if (!_active) return;
    if (isDrag)
        if (GamePlayManager* gm = GamePlayManager::Instance()) gm->Drop();
    isDrag = false;
}
