#pragma once
// The one revive of a game, offered for a rewarded video while a bar runs down. The
// offer counts 300 frames (a fixed step per frame, so it also runs while a video is
// up); a video under way keeps it open at 0 until its reward arrives.
#include <functional>

#include "engine/routine/routine.h"
#include "engine/ui/button.h"
#include "engine/ui/graphic.h"
#include "game/core/tmpu_animate.h"
#include "game/ui/in_game_popup_base.h"

class RevivePopup : public InGamePopupBase {
public:
    static constexpr float kFrameStep = 0.0167f;

    // Set in the scene.
    engine::ObjectRef<TMPUAnimateInt> countdownTmpu;
    /// Scaled on x from 1 to 0 (its pivot on the left), green to red.
    engine::ObjectRef<engine::Image> fillImage;
    engine::ObjectRef<engine::Button> reviveButton;
    float countdownTime = 5;

    /// Set by the controller: revive, or game over.
    std::function<void()> onWatchAdsSuccess;
    std::function<void()> onDenyWatchAds;

    /// The offer has run out; the button is ignored.
    bool IsLimitAction = false;
    /// A video is under way.
    bool IsBusy = false;

    void Awake() override;
    void OnShow() override;
    /// Stops a running countdown and starts a new one.
    void StartCountdown();
    /// The revive button.
    void OnClickRevive();
    /// The back key declines the offer (not while a video is under way).
    void OnBackKey() override;

    /// Seconds left on the bar (the countdown's t).
    float TimeLeft() const { return _timeLeft; }

private:
    engine::Routine IECountdown();
    void ShowTime(float t);
    engine::RoutineHandle _countdown;
    float _timeLeft = 0;
};
