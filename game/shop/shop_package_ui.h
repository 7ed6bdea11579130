#pragma once
// Package cards: each shows one catalogue package and takes it when its button is
// pressed. Taking always goes one way: record it, grant its rewards, show them in the
// reward popup, and hide the card once the package can no longer be taken.
//
//   card->packageId = "booster_hammer";   // set in the scene, before the card wakes
//   card->Init(row);                      // by the shop on every opening
#include <functional>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/tween/ease.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"
#include "game/data/shop_config.h"
#include "game/ui/in_game_popup_base.h"

class ShopPackageRow;
class ShopPopup;
class ShopMiniPopup;
class RewardPopup;
class UIShiny;

class ShopPackageUIBase : public engine::Behaviour {
public:
    // Set in the scene.
    std::string packageId;
    bool hideIfNotAvailable = false;
    engine::ObjectRef<engine::RectTransform> rectTransform;
    engine::ObjectRef<engine::CanvasGroup> canvasGroup;
    engine::ObjectRef<engine::Button> buyButton;
    engine::ObjectRef<engine::RichText> buyAmountLeftTmp;
    engine::AnimationCurve buttonAnimCurve;

    ShopPackageRow* GetShopPackageRow() const;
    /// The catalogue record; null when the id is empty or unknown.
    const ShopPackageData* Data() const { return _data; }
    bool IsAvailable() const;
    engine::Vec2 Size() const;

    void Init(ShopPackageRow* row);
    /// The one path by which a package is taken; another package's id is ignored.
    virtual void OnBuySuccess(const std::string& productId);
    virtual void RefreshBuyAmountLeft();
    void RefreshPackageAvailableDirty(float duration, float delayRefreshEntireShop);
    virtual void SetupBeforeShowing() = 0;
    virtual void Show(float delay, std::function<void()> onComplete) = 0;
    virtual void HideImmediate();
    virtual void Hide(std::function<void()> onComplete) = 0;
    virtual void HideAsDisable() = 0;
    virtual void OnInit() = 0;
    virtual void OnBuyClick() = 0;

    void Awake() override;

protected:
    /// The popup that shows what was granted (the shop page's).
    RewardPopup* ShopRewardPopup() const;
    engine::ObjectRef<ShopPackageRow> _row;
    const ShopPackageData* _data = nullptr;
    engine::Vec3 _defaultLocalPos;
};

/// Gold for a rewarded video, or a gold bundle.
class ShopGoldPackage : public ShopPackageUIBase {
public:
    bool isVideoReward = false;
    engine::ObjectRef<engine::RichText> priceTmp, amountTmp, salePercentTmp;
    engine::ObjectRef<engine::GameObject> saleField;
    engine::ObjectRef<UIShiny> blinkFx;

    void OnInit() override;
    void OnBuyClick() override;
    void SetupBeforeShowing() override;
    void Show(float delay, std::function<void()> onComplete) override;
    void Hide(std::function<void()>) override {}
    void HideAsDisable() override {}

protected:
    engine::Sequence _showSeq;
};

/// One booster for gold.
class ShopBoosterPackage : public ShopGoldPackage {
public:
    void OnInit() override;
    void OnBuyClick() override;
};

/// A bundle that slides in from the left and out to the right once taken.
class ShopSpecialOfferPackage : public ShopPackageUIBase {
public:
    void Start() override;
    void OnInit() override { SetSaleAndPriceText(); }
    void OnBuyClick() override;
    void SetupBeforeShowing() override;
    void Show(float delay, std::function<void()> onComplete) override;
    void Hide(std::function<void()> onComplete) override;
    void HideAsDisable() override {}
    virtual void SetSaleAndPriceText() {}

protected:
    engine::Sequence _buttonSeq, _showSeq, _hideSeq;
};

class ShopSpecialOfferPackage_UltimatePackage : public ShopSpecialOfferPackage {
public:
    engine::ObjectRef<engine::RichText> boosterShakeAmountTmp, boosterHammerAmountTmp, boosterPickAmountTmp;
    void SetSaleAndPriceText() override;
};

/// A gold card of the mini shop (no row: it lives in its popup's list).
class ShopMiniGoldPackage : public engine::Behaviour {
public:
    std::string packageId;
    engine::ObjectRef<engine::RectTransform> rectTransform;
    engine::ObjectRef<engine::CanvasGroup> canvasGroup;
    engine::ObjectRef<engine::Button> buyButton;
    engine::ObjectRef<engine::RichText> buyAmountLeftTmp;
    bool isVideoReward = false;
    engine::ObjectRef<engine::RichText> priceTmp, amountTmp, salePercentTmp;
    engine::ObjectRef<engine::GameObject> saleField;
    engine::ObjectRef<UIShiny> blinkFx;

    ShopMiniPopup* GetShopMiniPopup() const;
    void SetShopMiniPopup(ShopMiniPopup* popup);
    /// Looked up on each use.
    const ShopPackageData* Data() const { return ShopConfig::Find(packageId); }

    void Awake() override;
    virtual void OnInit();
    virtual void Show(float delay, std::function<void()> onComplete);
    virtual void OnBuyClick();
    virtual void OnBuySuccess(const std::string& productId);
    virtual void SetupBeforeShowing();
    void StopFx();

private:
    engine::ObjectRef<ShopMiniPopup> _popup;
    engine::Vec3 _defaultLocalPos;
    engine::Vec3 _defaultLocalScale{1, 1, 1};
    engine::Sequence _showSeq;
};

/// The small gold shop other screens open when the player lacks gold.
class ShopMiniPopup : public InGamePopupBase {
public:
    engine::ObjectRef<engine::GameObject> lockingAction;
    engine::ObjectRef<RewardPopup> rewardPopup;
    engine::ObjectRef<engine::Button> closeButton;
    std::vector<engine::ObjectRef<ShopMiniGoldPackage>> packages;
    /// One-shot: run by the close button or at the end of a reward display, then cleared.
    std::function<void()> onCloseCallback;

    void OnShow() override;
    void OnClose() override;
    void OnCompleteClaimReward();
    /// The close button's path: close, then the callback once.
    void CloseByButton();

protected:
    void Awake() override;
    void OnCompleteShow() override;
};

/// Shared by every card: the label of a package's gold amount ("x1200").
std::string GoldAmountText(const ShopPackageData& data);
