/*
 * Stops time while the pause popup is open and passes replay and quit on to their confirmation
 * popups. Both clicks close this popup before showing the confirmation: in the other order,
 * OnClose would set the time scale back to 1 under the open question.
 */
#include "game/gameplay/in_game_pause_popup.h"

#include "engine/core/core.h"
#include "game/gameplay/game_play_manager.h"
#include "game/gameplay/in_game_notify_popup.h"
#include "game/ui/shared_audio_manager.h"

using namespace engine;

void PausePopup::InternalAwake() {
    if (Button* b = replayButton.Get()) b->onClick.Add([this] { ClickReplayButton(); });
    if (Button* b = quitButton.Get()) b->onClick.Add([this] { ClickQuitButton(); });
}

void InGamePausePopup::OnShow() {
    SettingPopupBase::OnShow();
    Time::SetTimeScale(0);
}

void InGamePausePopup::OnClose() {
    SettingPopupBase::OnClose();
    Time::SetTimeScale(1);
}

// The confirmation opens over a closing pause popup; it stops time again itself, so
// time never runs in between.
void InGamePausePopup::ClickReplayButton() {
    SharedAudioManager::Instance()->PlayClick();
    OnClose();
    // With no manager or no confirmation wired, the click only closes the popup and play resumes.
    if (GamePlayManager* gm = GamePlayManager::Instance(); gm && gm->restartConfirmPopup) gm->restartConfirmPopup->OnShow();
}

void InGamePausePopup::ClickQuitButton() {
    SharedAudioManager::Instance()->PlayClick();
    OnClose();
    if (GamePlayManager* gm = GamePlayManager::Instance(); gm && gm->quitConfirmPopup) gm->quitConfirmPopup->OnShow();
}

void InGamePausePopup::ClickExitButton() { SettingPopupBase::ClickExitButton(); }
