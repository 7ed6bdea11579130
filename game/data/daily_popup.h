#pragma once
// The login reward of the week: seven RewardFields (Monday first) and the claim,
// double (video) and recover (video) buttons. What is granted shows in the shared
// RewardPopup.
#include <functional>
#include <vector>

#include "engine/tween/ease.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"
#include "game/data/game_data.h"
#include "game/ui/in_game_popup_base.h"

class RewardPopup;
class UIShiny;

/// One day of the week.
class RewardField : public engine::Behaviour {
public:
    /// The selected day's size; the grid leaves 25 units between days.
    static constexpr float kSelectedScale = 1.08f;
    std::vector<RewardData> rewards;  // that day's reward
    engine::ObjectRef<engine::Button> button;
    engine::ObjectRef<engine::Image> selectingBorderImage;
    engine::ObjectRef<engine::Image> lockingImage;
    engine::ObjectRef<engine::Image> tickImage;
    engine::ObjectRef<UIShiny> uiShiny;
    engine::AnimationCurve scaleAnimCurve;

    DailyRewardStatus status = DailyRewardStatus::Locking;
    int RewardIndex = 0;
    std::function<void(RewardField*)> onClick;

    bool IsToday() const { return RewardIndex == GameData::ToDayRewardIndex(); }
    void SetSelect();
    void SetDeSelect();
    void RefreshStatus(DailyRewardStatus newStatus);

protected:
    void Awake() override;

private:
    engine::Tween _scaleTween, _borderTween;
};

class DailyPopup : public InGamePopupBase {
public:
    static constexpr const char* DoubleRewardPlacement = "RW_Daily_DoubleReward";
    static constexpr const char* RecoveryPlacement = "RW_Daily_Recovery";
    /// The veil over the buttons of a day that cannot be claimed now.
    static constexpr float kClosedVeilAlpha = 0.55f;

    engine::ObjectRef<engine::Button> closeButton;
    engine::ObjectRef<engine::Button> claimButton;
    engine::ObjectRef<engine::Button> doubleRewardButton;
    engine::ObjectRef<engine::Button> recoverButton;
    engine::ObjectRef<RewardPopup> rewardPopup;
    engine::ObjectRef<engine::Image> claimLockingImage;
    engine::ObjectRef<engine::Image> doubleLockingImage;
    engine::ObjectRef<engine::Image> recoverLockingImage;
    std::vector<engine::ObjectRef<RewardField>> rewardFields;  // Monday first

    void OnShow() override;
    void OnClaimClick();
    void OnDoubleRewardClick();
    void OnRecoveryClick();

    RewardField* CurrentRewardField() const { return _currentRewardField.Get(); }
    bool IsShowingClaimField() const { return _isShowingClaimField; }
    void SelectField(RewardField* field);

protected:
    void Awake() override;

private:
    void Refresh();
    void ShowClaimField();
    void ShowRecoveryField();
    void FadeLocks(float alpha);
    /// Reloads and tells whether the selected day still has the status s it had.
    bool StillSame(RewardField* field, DailyRewardStatus& s);
    void Grant(const std::vector<RewardData>& rewards);
    /// A rewarded video, then the selected day claimed with its rewards times multiplier.
    void ClaimAfterVideo(const char* placement, int32_t multiplier);

    engine::ObjectRef<RewardField> _currentRewardField;
    bool _isShowingClaimField = true;
    /// The selected day can be claimed (or recovered) now.
    bool _fieldOpen = false;
    engine::Sequence _claimSeq, _recoverSeq;
};
