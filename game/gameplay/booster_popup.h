#pragma once
// The booster popups: use an owned booster, or pay for one use with gold or with a
// rewarded video. Time stands still while one is open.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/core.h"
#include "engine/routine/routine.h"
#include "engine/tween/tween.h"
#include "game/ads/ads_manager.h"
#include "game/ui/in_game_popup_base.h"

namespace engine {
class Button;
class RichText;
class CanvasGroup;
}  // namespace engine
class ShakeHandle;
class HammerHandle;
class PickHandle;

/// The daily quests a booster use reports (the quest catalogue's ids).
enum class BoosterQuestId : int32_t { UseHammer = 4, UseShaker = 5, UsePicker = 6 };

class BoosterPopup : public InGamePopupBase {
public:
    // Set in the scene.
    engine::Button* cancelButton = nullptr;
    engine::Button* useButton = nullptr;
    engine::Button* adsButton = nullptr;
    engine::Button* buyButton = nullptr;
    engine::RichText* buyTmp = nullptr;
    engine::CanvasGroup* loadingCanvasGroup = nullptr;

    /// Run when the gold is short (the controller opens the mini gold shop).
    std::function<void()> onBuyFailCallback;
    /// Every quest progress a use reports, with the quest id.
    engine::Event<int32_t> OnQuestReported;

    void Awake() override;
    void OnShow() override;
    void OnClose() override;

    virtual engine::Routine IEWaitForAdsAvailable();
    virtual void OnUseClick();
    virtual void OnAdsClick();
    virtual void OnBuyClick();
    virtual int32_t BoosterLeft() = 0;
    virtual void UseBooster() = 0;
    virtual void UseSuccess() = 0;
    virtual std::string LogGetWhere() = 0;
    virtual int32_t BoosterPrice() = 0;

protected:
    /// Closes the popup and reports the quest; the kinds then start their handler.
    void ReportQuest(BoosterQuestId id);

    engine::Tween loadingFadeTw;
    engine::RoutineHandle _waitForAdsRoutine;
};

class BoosterShakePopup : public BoosterPopup {
public:
    ShakeHandle* handle = nullptr;
    int32_t BoosterLeft() override;
    void UseBooster() override;
    void UseSuccess() override;
    std::string LogGetWhere() override { return AdPlacement::RW_GetBooster_Shake; }
    int32_t BoosterPrice() override;
};

class BoosterHammerPopup : public BoosterPopup {
public:
    HammerHandle* handle = nullptr;
    int32_t BoosterLeft() override;
    void UseBooster() override;
    void UseSuccess() override;
    std::string LogGetWhere() override { return AdPlacement::RW_GetBooster_Hammer; }
    int32_t BoosterPrice() override;
};

class BoosterPickPopup : public BoosterPopup {
public:
    PickHandle* handle = nullptr;
    int32_t BoosterLeft() override;
    void UseBooster() override;
    void UseSuccess() override;
    std::string LogGetWhere() override { return AdPlacement::RW_GetBooster_Pick; }
    int32_t BoosterPrice() override;
};
