#pragma once
// A small question over the play scene with up to three buttons. Time stands still
// while it is open; its buttons work only once the show animation has ended. The
// quit and restart confirmations are two of them.
#include <functional>

#include "engine/ui/button.h"
#include "game/ui/in_game_popup_base.h"

class InGameNotifyPopup : public InGamePopupBase {
public:
    // Set in the scene; each optional.
    engine::ObjectRef<engine::Button> leftButton;
    engine::ObjectRef<engine::Button> rightBtn;
    engine::ObjectRef<engine::Button> closeBtn;

    std::function<void()> onLeftBtnClick;
    std::function<void()> onRightBtnClick;
    std::function<void()> onCloseClick;

    void Awake() override;
    void OnShow() override;
    void OnClose() override;
    void SetActions(std::function<void()> leftBtnAction, std::function<void()> rightBtnAction);
    void PlayClickSound();
    /// The back key answers with the right button (the confirmations' cancel).
    /// The buttons are ignored (during the show animation and once closing).
    bool LimitAction() const { return limitAction; }

protected:
    bool ClearActionAfterInvoke() override { return true; }
    void OnCompleteShow() override;
    void AnswerAfterAd(const char* where, std::function<void()> then);
    std::function<void()> CloseAction();
    bool limitAction = false;
};

class QuitConfirmPopup : public InGameNotifyPopup {
public:
    void Awake() override;
    /// Home, after an interstitial if one is ready.
    void Confirm();
    void Cancel();
};

class RestartConfirmPopup : public InGameNotifyPopup {
public:
    void Awake() override;
    /// A new game, after an interstitial if one is ready.
    void Confirm();
    void Cancel();
};
