/*
 * Moves a spawn point in answer to pointer events, with isDrag tying a release to an earlier
 * press.
 */
#pragma once
// The aiming strip: the aim point follows the finger across the tank; lifting the
// finger drops the held fruit.
#include <functional>

#include "engine/core/core.h"
#include "engine/ui/event_system.h"

class MoveSpawnPositionSystem : public engine::Behaviour,
                                public engine::IPointerDownHandler,
                                public engine::IDragHandler,
                                public engine::IPointerUpHandler {
public:
    // While this is null, MoveTo does nothing and SpawnPosition returns a default vector.
    engine::Transform* spawnPositionTransform = nullptr;
    bool isDrag = false;
    std::function<void()> onPointerDownAction;

    bool Active() const { return _active; }
    // Gates the pointer events only; the component itself stays enabled.
    void SetActive(bool active) { _active = active; }
    float Range() const;
    engine::Vec3 SpawnPosition() const;
    float LimitXInRange(float x) const;

    void OnPointerDown(engine::PointerEventData& e) override;
    void OnDrag(engine::PointerEventData& e) override;
    void OnPointerUp(engine::PointerEventData& e) override;
    // Forgets a press cut short by disabling, so a later release does not drop a fruit.
    void OnDisable() override { isDrag = false; }

private:
    void MoveTo(float worldX);
    bool _active = true;
};
