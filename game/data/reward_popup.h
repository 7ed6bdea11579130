#pragma once
// The one popup that shows granted rewards, three at a time.
//
//   rewardPopup->SetUp(rewards);                 // queue what was granted
//   rewardPopup->onCloseCallback = [] { ... };   // optional, runs once after the last page
//   rewardPopup->OnShow();
//
// Closing shows the next page of the queue until it is empty; only then does the popup
// close and the callback run (once; it is cleared before it is called).
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/core.h"
#include "engine/ui/ui.h"
#include "game/core/reward_data.h"
#include "game/ui/in_game_popup_base.h"

class UIShiny;

/// One item view: an icon and its amount, popping in.
class Reward : public engine::Behaviour {
public:
    engine::ObjectRef<engine::Image> iconImage;
    engine::ObjectRef<engine::RichText> amountTmp;
    float restScale = 1;  // the size it pops in to

    void Setup(std::shared_ptr<engine::Sprite> iconSprite, int32_t amount);
    /// Activates at scale 0, then after delay scales to 1 (OutBack, unscaled time).
    void Show(float delay = 0, std::function<void()> onComplete = {});
};

class RewardPopup : public InGamePopupBase {
public:
    engine::ObjectRef<engine::Button> closeButton;
    engine::ObjectRef<UIShiny> fx;
    /// Makes one more item view (hidden) under the container; set by the builder.
    std::function<Reward*(engine::Transform* container)> rewardFactory;
    engine::ObjectRef<engine::Transform> rewardContainer;
    int maxRewardDisplay = 3;
    /// Runs once when the last page closes, then is cleared.
    std::function<void()> onCloseCallback;

    /// Appends to the queue of rewards still to show.
    void SetUp(const std::vector<RewardData>& newRewardData);
    void OnShow() override;
    void OnClose() override;

    /// Views currently shown (the first `shown` of the pool are active).
    const std::vector<engine::ObjectRef<Reward>>& availableReward() const { return _availableReward; }
    const std::deque<RewardData>& rewardData() const { return _rewardData; }

protected:
    void Awake() override;

private:
    std::vector<engine::ObjectRef<Reward>> _availableReward;  // pool, only grows
    std::deque<RewardData> _rewardData;
    bool _closingForGood = false;
};
