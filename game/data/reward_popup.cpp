/*
 * Shows queued rewards page by page through a pool of reusable views. SetUp appends to the queue,
 * OnShow moves records from its front into views, and OnClose either shows the next page or closes
 * the popup. Rewards must be queued before OnShow, which displays none when the queue is empty.
 */
#include "game/data/reward_popup.h"

#include <string>
#include <utility>

#include "game/ui/daily_ui.h"
#include "game/data/game_data.h"

using namespace engine;

void Reward::Setup(std::shared_ptr<Sprite> iconSprite, int32_t amount) {
    if (engine::Image* icon = iconImage.Get()) {
        icon->sprite = std::move(iconSprite);
        icon->color.a = icon->sprite ? 1.f : 0.f;
    }
    if (RichText* t = amountTmp.Get()) t->SetText("x" + std::to_string(amount));
}

void Reward::Show(float delay, std::function<void()> onComplete) {
    gameObject().SetActive(true);
    // A pooled view may still be scaling from the previous page, and that tween would compete with
    // the new one.
    Tweens::Kill(&transform());
    transform().SetLocalScale(0.f);
    Tween t = Tweens::Scale(&transform(), restScale, 0.2f).SetEase(Ease::OutBack).SetDelay(delay).SetUpdate(true);
    if (onComplete) t.OnComplete(std::move(onComplete));
}

void RewardPopup::Awake() {
    if (Button* b = closeButton.Get())
        b->onClick.Add([this] {
            daily_ui::PlayClick();
            OnClose();
        });
}

void RewardPopup::SetUp(const std::vector<RewardData>& newRewardData) {
    _rewardData.insert(_rewardData.end(), newRewardData.begin(), newRewardData.end());
}

void RewardPopup::OnShow() {
    InGamePopupBase::OnShow();
    _closingForGood = false;
    if (_rewardData.empty()) return;
    if (UIShiny* f = fx.Get()) f->Play();
    daily_ui::PlayGetItem();
    // With a limit of 3, seven rewards make pages of 3, 3 and 1. The lower bound of 1 makes every
    // page shorten the queue, so closing always reaches an end.
    const size_t n = std::min<size_t>(static_cast<size_t>(std::max(1, maxRewardDisplay)), _rewardData.size());
    Transform* container = rewardContainer.Get();
    while (_availableReward.size() < n && rewardFactory && container) {
        Reward* made = rewardFactory(container);
        if (!made) break;
        made->gameObject().SetActive(false);
        _availableReward.emplace_back(made);
    }
    GameData* data = GameData::Instance();
    for (size_t i = 0; i < _availableReward.size(); ++i) {
        Reward* view = _availableReward[i].Get();
        if (!view) continue;
        if (i >= n) {
            view->gameObject().SetActive(false);
            continue;
        }
        const RewardData& item = _rewardData[i];
        std::shared_ptr<Sprite> icon;
        if (data)
            if (auto it = data->itemSpriteDic.find(item.itemType); it != data->itemSpriteDic.end()) icon = it->second;
        view->Setup(icon, item.amount);
        view->Show(0.f);
    }
    // Removed only after the loop, which reads the page by index from the front.
    _rewardData.erase(_rewardData.begin(), _rewardData.begin() + static_cast<std::ptrdiff_t>(n));
}

void RewardPopup::OnClose() {
    if (UIShiny* f = fx.Get()) f->Stop();
    if (!_rewardData.empty()) {
        OnShow();  // the next page
        return;
    }
    if (_closingForGood) return;
    // Set before the base class closes, so a repeated call returns early; OnShow clears it.
    _closingForGood = true;
    InGamePopupBase::OnClose();
    if (auto callback = std::exchange(onCloseCallback, nullptr)) callback();
}
