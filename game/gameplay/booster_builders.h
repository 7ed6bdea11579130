#pragma once
// Builders of the boosters' scene pieces: the three buttons, their popups, the shake,
// hammer and pick overlays, the lid and the hammer; and their wiring to the controller.
#include "engine/core/core.h"

namespace engine {
class Camera;
class RectTransform;
}  // namespace engine
class BoosterButton;
class BoosterShakePopup;
class BoosterHammerPopup;
class BoosterPickPopup;
class GamePlayManager;
class ShakeHandle;
class HammerHandle;
class PickHandle;

/// What the boosters act on, from the play scene.
struct BoosterSceneRefs {
    engine::Transform* hud = nullptr;           // the HUD canvas
    engine::Camera* camera = nullptr;
    engine::GameObject* tank = nullptr;         // kinematic body with the walls; the shake turns it
    engine::GameObject* cloudContainer = nullptr;  // the aim point with the cloud and the held fruit
    engine::GameObject* aimingStrip = nullptr;
    engine::Transform* effects = nullptr;       // world parent of the hammer
    float wallTopY = 0;                         // top of the tank's art, where the lid sits
    float tankOuterHalfWidth = 0;               // half width over the walls
};

struct BoosterSceneParts {
    /// The HUD slots the buttons bounce in (layouts move these, not the buttons).
    engine::RectTransform* slots[3] = {};
    BoosterButton* shakeButton = nullptr;
    BoosterButton* hammerButton = nullptr;
    BoosterButton* pickButton = nullptr;
    BoosterShakePopup* shakePopup = nullptr;
    BoosterHammerPopup* hammerPopup = nullptr;
    BoosterPickPopup* pickPopup = nullptr;
    ShakeHandle* shake = nullptr;
    HammerHandle* hammer = nullptr;
    PickHandle* pick = nullptr;
};

/// The buttons along the bottom of the HUD, with their idle animation.
void BuildBoosterButtons(engine::Transform* hud, BoosterSceneParts& parts);
/// The popups, overlays, the lid and the hammer (all inactive until used).
void BuildBoosterParts(const BoosterSceneRefs& refs, BoosterSceneParts& parts);
/// BuildBoosterParts in two halves (a scene built a step a frame): the overlays, the
/// lid and the hammer first, then the popups, which hold the handles.
void BuildBoosterHandles(const BoosterSceneRefs& refs, BoosterSceneParts& parts);
void BuildBoosterPopups(const BoosterSceneRefs& refs, BoosterSceneParts& parts);
/// Hands everything to the controller before it wakes.
void WireBoosters(GamePlayManager* gm, const BoosterSceneParts& parts);
