/*
 * Runs the hammer booster from tap to burst fruit. A tap is turned into the fruit's index in the
 * spawn system's list and submitted as a game input; ApplyTarget turns that index back into a
 * fruit and starts the strike routine. The routine gives Hammer two callbacks, and Hammer's
 * animation events drive them: the strike explodes the fruit, and the end of the fade lets the
 * routine finish. StartHandle and EndHandle bracket the whole run, switching the manager's booster
 * flag and the cloud and aiming objects.
 */
#include "game/gameplay/hammer_handle.h"

#include <algorithm>

#include "engine/audio/audio_source.h"
#include "engine/core/log.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/physics2d.h"
#include "engine/render/animator.h"
#include "engine/render/camera.h"
#include "engine/render/particle_system.h"
#include "engine/render/sprite_renderer.h"
#include "game/core/setting_system.h"
#include "game/gameplay/game_play_manager.h"
#include "game/gameplay/spawn_system.h"
#include "game/replay/game_inputs.h"
#include "game/gameplay/object_controller.h"

using namespace engine;

// --- Hammer ------------------------------------------------------------------------------

void Hammer::RegisterController() {
    auto c = std::make_shared<AnimatorController>();
    c->defaultState = "Idle";
    // Raised and waiting, with a slight sway.
    AnimationClip& idle = c->AddState("Idle", 0.8f, true);
    idle.Key(AnimatedProperty::Rotation, 0, {-25, 0, 0})
        .Key(AnimatedProperty::Rotation, 0.4f, {-20, 0, 0})
        .Key(AnimatedProperty::Rotation, 0.8f, {-25, 0, 0});
    // Wind up, strike, bounce a little, rest; then it fades.
    AnimationClip& pop = c->AddState("Pop", 0.75f, false);
    pop.Key(AnimatedProperty::Rotation, 0, {-25, 0, 0})
        .Key(AnimatedProperty::Rotation, 0.18f, {-50, 0, 0})
        .Key(AnimatedProperty::Rotation, 0.28f, {55, 0, 0})
        .Key(AnimatedProperty::Rotation, 0.36f, {42, 0, 0})
        .Key(AnimatedProperty::Rotation, 0.44f, {55, 0, 0})
        .Key(AnimatedProperty::LocalScale, 0, {1, 1, 1})
        .Key(AnimatedProperty::LocalScale, 0.28f, {1, 1, 1})
        .Key(AnimatedProperty::LocalScale, 0.32f, {1.08f, 0.92f, 1})
        .Key(AnimatedProperty::LocalScale, 0.4f, {1, 1, 1});
    // The strike events sit at 0.28 s, the key where the rotation first reaches 55, so effect,
    // sound and explosion land with the blow. HideHammer fires at 0.72 s, just inside the 0.75 s
    // clip.
    pop.Event(0.28f, "Pop").Event(0.28f, "PlayPopSound").Event(0.72f, "HideHammer");
    AnimatorController::Register(kControllerPath, c);
}

void Hammer::Awake() {
    // Falls back to the parent, or to the hammer itself when it has none, so Setup and Show have
    // something to move and scale.
    if (!parentTransform) parentTransform = transform().parent() ? transform().parent() : &transform();
    if (!spriteRenderer) spriteRenderer = gameObject().GetComponent<SpriteRenderer>();
    if (!anim) anim = gameObject().GetComponent<Animator>();
    HookAnimationEvents();
}

// Also from Show: a hammer wired after it woke still hears its animation.
void Hammer::HookAnimationEvents() {
    // Without an animator _hooked stays false, so a later Show can try again. Once hooked, the
    // flag keeps repeated calls from adding the handlers twice, which would explode and shake
    // twice per strike.
    if (!anim || _hooked) return;
    _hooked = true;
    anim->AddEventHandler("Pop", [this] { Pop(); });
    anim->AddEventHandler("PlayPopSound", [this] { PlayPopSound(); });
    anim->AddEventHandler("HideHammer", [this] { HideHammer(); });
}

void Hammer::Setup(Vec3 position, std::function<void()> onPopping, std::function<void()> onCompleteHideHammer) {
    if (parentTransform) parentTransform->SetPosition(position);
    _onPoppingAction = std::move(onPopping);
    _onCompleteHideHammerAction = std::move(onCompleteHideHammer);
}

// Grows the hammer from nothing in 0.2 s, then starts the Pop clip, whose events do the rest. The
// blow therefore falls about 0.48 s after this call (0.2 + 0.28). Call Setup first, since it
// places the hammer and stores the callbacks.
void Hammer::Show() {
    gameObject().SetActive(true);
    HookAnimationEvents();
    _hideSeq.Kill();
    _showSeq.Kill();
    _showSeq = Tweens::NewSequence(this);
    Transform* scaled = parentTransform ? parentTransform : &transform();
    scaled->SetLocalScale(0.f);
    // HideHammer leaves the sprite's alpha at 0, so a reused hammer must get its colour back here.
    if (spriteRenderer) spriteRenderer->color = Color::White();
    if (anim) anim->Play("Idle");
    _showSeq.Append(Tweens::Scale(scaled, 1.f, 0.2f).SetEase(Ease::OutBack)).AppendCallback([this] {
        if (anim) anim->Play("Pop", 0, 0);
    });
}

void Hammer::Pop() {
    if (fx) fx->Play();
    Camera* cam = GamePlayManager::IsNotNull() && GamePlayManager::Instance()->mainCam
                      ? GamePlayManager::Instance()->mainCam.Get()
                      : Camera::main();
    if (cam) Tweens::ShakePosition(&cam->transform(), 0.3f, Vec2{0.1f, 0.1f}, 15, 10, true);
    if (_onPoppingAction) _onPoppingAction();
}

void Hammer::PlayPopSound() {
    if (!popAudio) return;
    // The sound setting is read at each strike, so a change made since the last one counts.
    popAudio->SetVolume(SettingSystem::IsNotNull() && SettingSystem::Instance()->IsSoundOn() ? 1.f : 0.f);
    popAudio->Play();
}

// Fades out over 0.15 s, then reports completion and switches the object off. With no sprite the
// sequence holds just the callback, so whoever waits for completion is still released.
void Hammer::HideHammer() {
    _hideSeq.Kill();
    _showSeq.Kill();
    _hideSeq = Tweens::NewSequence(this);
    SpriteRenderer* sr = spriteRenderer;
    if (sr)
        _hideSeq.Append(Tweens::To<float>(
            sr, [sr] { return sr->color.a; }, [sr](float a) { sr->color.a = a; }, 0.f, 0.15f));
    _hideSeq.AppendCallback([this] {
        if (_onCompleteHideHammerAction) _onCompleteHideHammerAction();
        gameObject().SetActive(false);
    });
}

// --- HammerHandle --------------------------------------------------------------------------

void HammerHandle::StartHandle() {
    // isHandling means a target may still be chosen and ends with the choice; IsActive lasts until
    // EndHandle, through the strike.
    isHandling = true;
    IsActive = true;
    if (GamePlayManager* gm = GamePlayManager::Instance()) gm->SetIsUsingBooster(true);
    gameObject().SetActive(true);
    if (GameObject* c = cloudContainerGo.Get()) c->SetActive(false);
    if (GameObject* a = aimingGo.Get()) a->SetActive(false);
}

void HammerHandle::OnPointerClick(PointerEventData& e) {
    if (isHandling) CheckSelectFruit(Vec3{e.position.x, e.position.y, 0});
}

// Only finds and submits the target; nothing is hit here. A tap on empty space, on an anchoring
// fruit or on one outside the spawned list is dropped, and the booster keeps waiting.
void HammerHandle::CheckSelectFruit(Vec3 screenPosition) {
    Camera* cam = mainCam ? mainCam.Get() : Camera::main();
    if (!cam) return;
    const Vec2 world = cam->ScreenToWorldPoint({screenPosition.x, screenPosition.y});
    // A zero-length ray tests the single point under the finger, against the Fruit layer alone.
    const RaycastHit2D hit = Physics2D::Raycast(world, Vec2{0, 0}, 0, LayerMask::GetMask("Fruit"));
    if (!hit) return;
    ObjectController* fruit = hit.collider->gameObject().GetComponent<ObjectController>();
    if (!fruit || fruit->IsAnchoring()) return;
    GamePlayManager* gm = GamePlayManager::Instance();
    const auto* spawned = gm && gm->spawnSystem ? &gm->spawnSystem->spawned() : nullptr;
    if (!spawned) return;
    const auto at = std::find(spawned->begin(), spawned->end(), fruit);
    if (at == spawned->end()) return;
    // The input carries a position in the list, not a pointer: the third spawned fruit is sent as
    // 2. The list's order must therefore be the same when the input is applied.
    if (GameInputs* inputs = GameInputs::Current())
        inputs->Submit(replay::InputKind::HammerTarget, static_cast<int32_t>(at - spawned->begin()));
}

// Checks everything again, since the input is resolved against the list as it stands now. With
// five fruits, 4 is accepted while 5 and -1 are refused. False means nothing was started.
bool HammerHandle::ApplyTarget(int32_t index) {
    GamePlayManager* gm = GamePlayManager::Instance();
    if (!isHandling || !gm || !gm->spawnSystem) return false;
    const auto& spawned = gm->spawnSystem->spawned();
    if (index < 0 || static_cast<size_t>(index) >= spawned.size()) return false;
    ObjectController* fruit = spawned[static_cast<size_t>(index)];
    if (!fruit || fruit->IsAnchoring()) return false;
    SelectSuccess(fruit);
    return true;
}

void HammerHandle::SelectSuccess(ObjectController* objectController) {
    if (!objectController) return;
    // Cleared before the routine starts, so further taps and inputs are refused while the hammer
    // swings.
    isHandling = false;
    Routines::Stop(_routine);
    _routine = Routines::Start(this, IEHammer(objectController));
}

Routine HammerHandle::IEHammer(ObjectController* fruit) {
    fruit->StopSetEmotion();
    fruit->SetEmotion(FruitEmotion::Fear1);
    // Pooled fruits come back as new fruits: the id, not the object, names the target.
    ObjectRef<ObjectController> target(fruit);
    const int64_t id = fruit->Id();
    // Runs at the strike, about half a second after the choice, when the fruit may have merged or
    // been reused; hence the fresh lookup and the id comparison.
    auto explode = [target, id] {
        if (!GamePlayManager::IsNotNull()) return;
        ObjectController* f = target.Get();
        if (f && f->Id() != id) {
            Log::Error("Object is null or dictionary not contain key %lld", static_cast<long long>(id));
            return;
        }
        // Merged away meanwhile: the controller logs it and removes nothing.
        GamePlayManager::Instance()->ExplodeAndHandle(f);
    };
    if (hammer) {
        // Must be set before Show: the wait below ends when the hide callback clears it, and would
        // pass at once if it were still false.
        _popping = true;
        hammer->Setup(fruit->transform().position(), explode, [this] { _popping = false; });
        hammer->Show();
        co_await WaitUntil([this] { return !_popping; });
        co_await WaitForSeconds(0.1f);
    } else {
        // With no hammer to swing, the fruit explodes at once and a short pause stands in for the
        // animation, so the booster still completes.
        explode();
        co_await WaitForSeconds(0.25f);
        Log::Error("Hammer animator cannot be null!");
    }
    EndHandle();
}

// Undoes StartHandle. Until it runs, the manager counts a booster as in use and the cloud and
// aiming objects stay hidden.
void HammerHandle::EndHandle() {
    IsActive = false;
    isHandling = false;
    gameObject().SetActive(false);
    if (GamePlayManager::IsNotNull()) GamePlayManager::Instance()->SetIsUsingBooster(false);
    if (GameObject* c = cloudContainerGo.Get()) c->SetActive(true);
    if (GameObject* a = aimingGo.Get()) a->SetActive(true);
}
