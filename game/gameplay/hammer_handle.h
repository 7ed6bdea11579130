#pragma once
// The hammer booster: the play area waits for a tap on a fruit in the tank; a hammer
// then strikes it (no score) and fades, and play goes on.
#include <functional>

#include "engine/core/core.h"
#include "engine/routine/routine.h"
#include "engine/tween/tween.h"
#include "engine/ui/event_system.h"

namespace engine {
class Camera;
class SpriteRenderer;
class Animator;
class ParticleSystem;
class AudioSource;
}  // namespace engine
class ObjectController;

/// The animated hammer. Its "Pop" state calls Pop, PlayPopSound and HideHammer at
/// its keyed moments.
class Hammer : public engine::Behaviour {
public:
    static constexpr const char* kControllerPath = "Sprites/Hammer/Hammer";

    engine::Transform* parentTransform = nullptr;
    engine::SpriteRenderer* spriteRenderer = nullptr;
    engine::Animator* anim = nullptr;
    engine::ParticleSystem* fx = nullptr;
    engine::AudioSource* popAudio = nullptr;

    void Awake() override;
    void Setup(engine::Vec3 position, std::function<void()> onPopping, std::function<void()> onCompleteHideHammer);
    void Show();
    void Pop();
    void PlayPopSound();
    void HideHammer();

    /// The hammer's states: "Idle" (raised) and "Pop" (wind-up, strike, rest).
    static void RegisterController();

private:
    void HookAnimationEvents();
    std::function<void()> _onPoppingAction;
    std::function<void()> _onCompleteHideHammerAction;
    engine::Sequence _hideSeq;
    engine::Sequence _showSeq;
    bool _hooked = false;
};

class HammerHandle : public engine::Behaviour, public engine::IPointerClickHandler {
public:
    engine::ObjectRef<engine::GameObject> cloudContainerGo;
    engine::ObjectRef<engine::Camera> mainCam;  // the play scene's, made elsewhere
    Hammer* hammer = nullptr;                   // made by the same builder, on a child
    /// The aiming strip's object, switched off while the hammer waits.
    engine::ObjectRef<engine::GameObject> aimingGo;

    bool isHandling = false;
    bool IsActive = false;

    void StartHandle();
    /// The fruit in the tank under the screen point, or nothing.
    void CheckSelectFruit(engine::Vec3 screenPosition);
    void SelectSuccess(ObjectController* objectController);
    /// The fruit at index of the spawn list as the target, as a game input; true when taken.
    bool ApplyTarget(int32_t index);
    void EndHandle();

    void OnPointerClick(engine::PointerEventData& e) override;

private:
    engine::Routine IEHammer(ObjectController* fruit);
    engine::RoutineHandle _routine;
    bool _popping = false;
};
