/*
 * Turns pointer input into the horizontal place from which the held fruit drops. A press moves the
 * spawn point under the pointer and runs an optional action, a drag keeps moving it, and the
 * release asks GamePlayManager for the drop. Moves go through MoveTo, which clamps x to keep the
 * fruit within the range. Pointer events are ignored while _active is false.
 */
#include "game/gameplay/move_spawn_position_system.h"

#include <algorithm>

#include "engine/render/draw.h"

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
    // With a range of 4.5 and a half width of 0.6 the limit is 3.9, so x = 5 becomes 3.9. A
    // padding larger than the range gives 0 and not a negative limit, for which std::clamp is
    // undefined.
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
    // A captured drag goes on outside the window: the aim stays where the finger
    // left the screen, and the release drops there.
    const bool onScreen = e.position.x >= 0 && e.position.y >= 0 && e.position.x <= Screen::width() &&
                          e.position.y <= Screen::height();
    if (onScreen) MoveTo(e.worldPosition.x);
}

void MoveSpawnPositionSystem::OnPointerUp(PointerEventData&) {
    if (!_active) return;
    // A press made while inactive does not set isDrag, so its release drops nothing.
    if (isDrag)
        if (GamePlayManager* gm = GamePlayManager::Instance()) gm->RequestDrop();
    isDrag = false;
}
