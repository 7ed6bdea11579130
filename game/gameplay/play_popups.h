#pragma once
// Builders of the play scene's popups, each built inactive under the HUD canvas (a
// popup draws on its own canvas, above everything opened before it):
//
//   RevivePopup* revive = CreateRevivePopup(hud);
//   gm->revivePopup = revive;
#include "engine/core/transform.h"

class RevivePopup;
class EndGamePopup;
class InGamePausePopup;
class QuitConfirmPopup;
class RestartConfirmPopup;
class NewFruitPopup;
class TutorialPopup;

RevivePopup* CreateRevivePopup(engine::Transform* canvas);
EndGamePopup* CreateEndGamePopup(engine::Transform* canvas);
InGamePausePopup* CreateInGamePausePopup(engine::Transform* canvas);
QuitConfirmPopup* CreateQuitConfirmPopup(engine::Transform* canvas);
RestartConfirmPopup* CreateRestartConfirmPopup(engine::Transform* canvas);
NewFruitPopup* CreateNewFruitPopup(engine::Transform* canvas);
/// The hint hand sweeps over the aiming strip; the panel sits low over the tank.
TutorialPopup* CreateTutorialPopup(engine::Transform* canvas);
