#pragma once
// The ad-break offer: watch a video for a gift, or leave through an interstitial.
#include <functional>

#include "engine/ui/ui.h"
#include "game/ui/in_game_popup_base.h"

class UIShiny;

class SurpriseAdPopup : public InGamePopupBase {
public:
    engine::ObjectRef<engine::Button> watchAdsButton;
    engine::ObjectRef<engine::Button> exitButton;
    engine::ObjectRef<UIShiny> fx;
    std::function<void()> showAdRewardCallback;
    std::function<void()> showAdBreakCallback;
    /// Runs when the popup has fully closed (kept until replaced or cleared).
    std::function<void()> onCompleteCloseCallback;

    bool IsShowing() const { return _isShowing; }
    void SetupActions(std::function<void()> showAdReward, std::function<void()> showAdBreak);
    void OnShow() override;
    void OnClose() override;

protected:
    void Awake() override;
    void OnCompleteShow() override;
    void OnCompleteClose() override;

private:
    bool _isShowing = false;
};

/// Built inactive under parent: a gift, "WATCH" and "NO, THANKS".
SurpriseAdPopup* CreateSurpriseAdPopup(engine::Transform* parent);
