#pragma once
// Around the gold: the counter (counts to each new value, opens the mini gold shop on a
// tap), the earn-gold-for-a-video popup, and the popup that announces a new skin pack.
#include <functional>
#include <memory>

#include "engine/core/core.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"
#include "game/core/tmpu_animate.h"
#include "game/ui/in_game_popup_base.h"

class ShopMiniPopup;
class RewardPopup;
class UIShiny;
struct Currency;

class CurrencyField : public engine::Behaviour {
public:
    static constexpr float kCountTime = 0.5f;

    engine::ObjectRef<engine::Button> button;
    bool showEarnCurrencyOnClick = true;
    engine::ObjectRef<engine::Image> plusImage;
    engine::ObjectRef<TMPUAnimateLong> valueTmpu;
    engine::ObjectRef<ShopMiniPopup> shopMiniPopup;
    bool updateWithCurrencyData = false;
    bool stopTimeWhileShowingShop = false;

    /// Counts the label from what it shows to newValue (unscaled time), then bumps.
    void SetNewValue(int64_t newValue);
    /// What the label shows now (mid-count included).
    int64_t ShownValue() const { return _shown; }
    /// The value it is counting to.
    int64_t TargetValue() const { return _target; }

    void Awake() override;
    void Start() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    void OnClick();
    void Write(int64_t value);
    engine::SubscriptionId _currencySub = 0;
    engine::Tween _countTw;
    int64_t _shown = 0;
    int64_t _target = 0;
    bool _started = false;
};

class EarnCurrencyPopup : public InGamePopupBase {
public:
    engine::ObjectRef<engine::Button> watchButton, closeButton;
    engine::ObjectRef<engine::RichText> rewardTmp;
    engine::ObjectRef<RewardPopup> rewardPopup;
    engine::ObjectRef<UIShiny> fx;
    int goldReward = 200;

    void OnShow() override;
    void OnClose() override;

protected:
    void Awake() override;

private:
    void OnWatch();
};

class NewItemPopup : public InGamePopupBase {
public:
    engine::ObjectRef<engine::Image> itemImage;
    engine::ObjectRef<UIShiny> fx;
    engine::ObjectRef<engine::Button> useButton, confirmButton;
    std::function<void()> onUseActionClick, onConfirmActionClick;

    int EffectSortingOrders() override { return 2; }
    void Setup(std::shared_ptr<engine::Sprite> newSprite, std::function<void()> useAction, std::function<void()> confirmAction);
    void OnShow() override;

protected:
    void Awake() override;
};
