/*
 * Animates the cloud with two states, a looping float and a one-shot squash on each drop.
 * RegisterCloudControllers builds one controller per theme and registers it under a path; Awake
 * builds the same path from the player's theme to load it, so registration has to come first.
 */
#include "game/gameplay/cloud.h"

#include "engine/platform/resources.h"
#include "engine/render/animator.h"
#include "engine/render/draw.h"
#include "game/data/game_data.h"
#include "game/core/theme_types.h"
#include "game/gameplay/audio_in_game_manager.h"

using namespace engine;

void Cloud::RegisterCloudControllers() {
    for (const char* theme : {"Default", "Halloween"}) {
        const std::string base = std::string("Sprites/") + theme + "/Clouds/";
        auto idleSprite = Resources::Load<Sprite>(base + "Cloud");
        auto blinkSprite = Resources::Load<Sprite>(base + "Cloud_Blink");
        auto dropSprite = Resources::Load<Sprite>(base + "Cloud_Drop");
        auto controller = std::make_shared<AnimatorController>();
        controller->defaultState = "Idle";
        // A slow float with a blink now and then.
        AnimationClip& idle = controller->AddState("Idle", 4.f, true);
        // Rises 0.12 over two seconds and sinks back over two; the last key equals the first, so
        // the loop shows no jump.
        idle.Key(AnimatedProperty::LocalPosition, 0, {0, 0, 0})
            .Key(AnimatedProperty::LocalPosition, 2, {0, 0.12f, 0})
            .Key(AnimatedProperty::LocalPosition, 4, {0, 0, 0})
            .Key(AnimatedProperty::LocalScale, 0, {1, 1, 1})
            .Key(AnimatedProperty::LocalScale, 4, {1, 1, 1});
        // The blink sprite shows from 3.1 to 3.25, which is 0.15 seconds of each four-second loop.
        idle.Frame(0, idleSprite).Frame(3.1f, blinkSprite).Frame(3.25f, idleSprite);
        // A squash as the fruit leaves, then back to the float.
        AnimationClip& drop = controller->AddState("Drop", 0.35f, false);
        // Wide and flat at 0.08, slightly tall at 0.2, at rest by 0.35. The position keys hold the
        // cloud at zero, where the float starts again.
        drop.Key(AnimatedProperty::LocalScale, 0, {1, 1, 1})
            .Key(AnimatedProperty::LocalScale, 0.08f, {1.12f, 0.86f, 1})
            .Key(AnimatedProperty::LocalScale, 0.2f, {0.95f, 1.06f, 1})
            .Key(AnimatedProperty::LocalScale, 0.35f, {1, 1, 1})
            .Key(AnimatedProperty::LocalPosition, 0, {0, 0, 0})
            .Key(AnimatedProperty::LocalPosition, 0.35f, {0, 0, 0});
        drop.Frame(0, dropSprite).Frame(0.25f, idleSprite);
        AnimatorController::Register(base + "Cloud", controller);
    }
}

void Cloud::Awake() {
    if (!anim) return;
    const ThemeCloud theme = GameData::Instance() ? GameData::Instance()->ThemeCloud() : ThemeCloud::Default;
    anim->SetController(Resources::Load<AnimatorController>(std::string("Sprites/") + ThemeName(theme) + "/Clouds/Cloud"));
    // Drop doesn't loop, so its end has to start Idle again. The name must match the one given to
    // AddState.
    anim->onStateComplete.Add([this](const std::string& state) {
        if (state == "Drop" && anim) anim->Play("Idle");
    });
    anim->Play("Idle");
}

void Cloud::Drop() {
    if (AudioInGameManager* audio = AudioInGameManager::Instance()) audio->PlayDropSound();
    if (anim) anim->Play("Drop", 0, 0);
}
