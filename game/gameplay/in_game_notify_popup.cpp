/*
 * Runs a question over the stopped game: a tap passes the limitAction gate, plays a click and
 * calls the action stored for that button. OnShow shuts the gate and stops time, OnCompleteShow
 * opens the gate, and OnClose shuts it again and restarts time. The two confirmations store their
 * own Confirm and Cancel as the left and right actions, and both answers go through AnswerAfterAd.
 */
#include "game/gameplay/in_game_notify_popup.h"

#include "engine/core/core.h"
#include "game/ads/ads_manager.h"
#include "game/gameplay/game_play_manager.h"
#include "game/ui/load_scene_manager.h"
#include "game/ui/shared_audio_manager.h"

using namespace engine;

void InGameNotifyPopup::Awake() {
    if (Button* b = leftButton.Get())
        b->onClick.Add([this] {
            if (limitAction) return;
            PlayClickSound();
            if (onLeftBtnClick) onLeftBtnClick();
        });
    if (Button* b = rightBtn.Get())
        b->onClick.Add([this] {
            if (limitAction) return;
            PlayClickSound();
            if (onRightBtnClick) onRightBtnClick();
        });
    if (Button* b = closeBtn.Get())
        b->onClick.Add([this] {
            if (limitAction) return;
            PlayClickSound();
            // The popup closes before the action runs. The left and right handlers do not close
            // it; they leave that to their actions.
            OnClose();
            if (onCloseClick) onCloseClick();
        });
}

void InGameNotifyPopup::OnShow() {
    // The buttons open when the show animation has ended (the shown callback would
    // run as it starts).
    limitAction = true;
    Time::SetTimeScale(0);
    InGamePopupBase::OnShow();
}

void InGameNotifyPopup::OnCompleteShow() { limitAction = false; }

void InGameNotifyPopup::OnClose() {
    Time::SetTimeScale(1);
    limitAction = true;
    InGamePopupBase::OnClose();
}

void InGameNotifyPopup::SetActions(std::function<void()> leftBtnAction, std::function<void()> rightBtnAction) {
    onLeftBtnClick = std::move(leftBtnAction);
    onRightBtnClick = std::move(rightBtnAction);
}

void InGameNotifyPopup::PlayClickSound() { SharedAudioManager::Instance()->PlayClick(); }

// --- The two confirmations --------------------------------------------------------

void QuitConfirmPopup::Awake() {
    InGameNotifyPopup::Awake();
    // The handlers wired by the base Awake read this member at the tap, so setting it after the
    // wiring still works. A later SetActions would replace both answers.
    onLeftBtnClick = [this] { Confirm(); };
    onRightBtnClick = [this] { Cancel(); };
}

// Every answer of a confirmation waits for an interstitial (and runs at once when none
// is ready); one answer per showing.
void InGameNotifyPopup::AnswerAfterAd(const char* where, std::function<void()> then) {
    // Shut at once, so a second tap while the ad is up cannot give a second answer.
    limitAction = true;
    AdsManager::ShowInterstitial(std::move(then), where, 1);
}

std::function<void()> InGameNotifyPopup::CloseAction() {
    // The close may run long after the tap, when the popup could be gone, so the reference is
    // tested at that moment.
    ObjectRef<InGameNotifyPopup> self(this);
    return [self] {
        if (self) self->OnClose();
    };
}

void QuitConfirmPopup::Confirm() {
    AnswerAfterAd("QuitConfirm_Confirm", [] {
        if (LoadSceneManager* loader = LoadSceneManager::Instance()) loader->LoadSceneAsync(SceneName::Home, nullptr, 0.2f);
        // This path does not go through OnClose, so it restarts time itself, with or without a
        // loader.
        Time::SetTimeScale(1);
    });
}

void QuitConfirmPopup::Cancel() { AnswerAfterAd("QuitConfirm_Cancel", CloseAction()); }

void RestartConfirmPopup::Awake() {
    InGameNotifyPopup::Awake();
    onLeftBtnClick = [this] { Confirm(); };
    onRightBtnClick = [this] { Cancel(); };
}

void RestartConfirmPopup::Confirm() {
    AnswerAfterAd("RestartConfirm_Confirm", [] {
        if (GamePlayManager* gm = GamePlayManager::Instance()) gm->Replay();
        Time::SetTimeScale(1);
    });
}

void RestartConfirmPopup::Cancel() { AnswerAfterAd("RestartConfirm_Cancel", CloseAction()); }
