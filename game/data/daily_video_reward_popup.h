#pragma once
// The day's five video rewards, claimed in order, one video each, with the time left
// until the next local midnight draws a new row.
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/routine/routine.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"
#include "game/data/game_data.h"
#include "game/ui/in_game_popup_base.h"

class LoadingAds;
class Reward;
class RewardPopup;
class UIShiny;

/// The time left until a local time of day (midnight unless timeDeltaMs says otherwise).
class TimeCountDown : public engine::Behaviour {
public:
    engine::ObjectRef<engine::RichText> countdownTmp;
    int64_t updateTimeMs = 500;
    int64_t timeDeltaMs = 0;  // the time of day the count ends at, ms after midnight
    /// Runs when the count reaches zero (and on resuming the app on a later day).
    std::function<void()> onReset;

    void ContinueCountDown();
    int64_t MillisecondsLeft() const { return _msCountDown; }
    /// "HH:MM:SS" of the whole seconds left, hours not wrapped.
    static std::string MillisecondsToTimeString(int64_t ms);

    void Awake() override;
    void OnEnable() override;
    void OnApplicationPause(bool paused) override;

private:
    engine::Routine IECountDown();
    void ShowTime();

    float _updateTimeS = 0.5f;
    int64_t _msCountDown = 0;
    engine::RoutineHandle _routine;
    bool _isPause = false;
    int64_t _prePauseLocalSeconds = 0;
};

/// One slot of the row.
class DailyVideoRewardField : public engine::Behaviour {
public:
    engine::ObjectRef<engine::Image> tickImage;
    engine::ObjectRef<engine::Button> claimButton;
    engine::ObjectRef<engine::Image> lockingClaimButtonImage;
    engine::ObjectRef<engine::Image> boxImage;
    engine::ObjectRef<LoadingAds> loadingAds;
    engine::ObjectRef<Reward> reward;
    engine::ObjectRef<engine::Image> receivedImage;
    engine::ObjectRef<engine::RichText> claimButtonTmp;
    engine::ObjectRef<UIShiny> claimButtonShiny;
    engine::ObjectRef<engine::Image> bgImage;
    bool newVersion_27_12 = true;  // the reward itself shows and bobs (else a closed box)

    int Index = 0;
    std::function<void(DailyVideoRewardField*)> onClaimClick;

    void Init(std::function<void(DailyVideoRewardField*)> onClick, int index);
    void Setup(const RewardData& rewardData, DailyRewardStatus newStatus);
    void Refresh() { Refresh(_dailyStatus); }
    void Refresh(DailyRewardStatus status);
    void OnClaiming(std::function<void()> onComplete = {});
    const RewardData* GetRewardData() const;
    DailyRewardStatus DailyStatus() const { return _dailyStatus; }

    void Awake() override;
    void OnDisable() override;

private:
    engine::Transform* Bobbing() const;
    void StopBobbing();

    DailyRewardStatus _dailyStatus = DailyRewardStatus::Locking;
    float _boxRestY = 0, _rewardRestY = 0;
    bool _restKnown = false;
    engine::Tween _boxBob, _rewardBob;
};

class DailyVideoRewardPopup : public InGamePopupBase {
public:
    static constexpr const char* Placement = "RW_DailyVideoReward";

    engine::ObjectRef<engine::Button> closeButton;
    std::vector<engine::ObjectRef<DailyVideoRewardField>> dailyVideoRewardFields;
    engine::ObjectRef<RewardPopup> rewardPopup;
    engine::ObjectRef<TimeCountDown> timeCountDown;

    void OnShow() override;
    void OnClose() override;
    void SetFieldsData();
    void OnClaimField(DailyVideoRewardField* field);

protected:
    void Awake() override;
    void OnCompleteShow() override;

private:
    bool _limitAction = true;  // the close button waits for the popup to be fully open
};
