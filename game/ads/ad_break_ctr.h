#pragma once
// Offers an ad break about once a minute of play: counts play seconds on game time,
// and once enough have passed (and a big enough fruit is in the tank, an interstitial
// is ready, nothing else is open) pauses the game with SurpriseAdPopup.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/singleton.h"
#include "engine/routine/routine.h"
#include "game/core/reward_data.h"
#include "game/ui/in_game_popup_base.h"

class SurpriseAdPopup;

/// What an ad break needs to know of the game in play. The play scene hands the
/// controller a reader of it, so the ads stay below the gameplay.
struct AdBreakPlayState {
    bool inPlay = false;  // a play controller exists
    int32_t highestLevel = 0;
    bool usingBooster = false;
    bool playing = false;  // the play controller is in its Playing state
    bool ended = false;    // ... or in its End state
};

/// Ad breaks offered in one application.
class AdBreakCount final : public engine::Subsystem {
public:
    explicit AdBreakCount(engine::Application& app) : Subsystem(app) {}
    int64_t shown = 0;
};

class AdBreakCtr : public Utilities::Singleton<AdBreakCtr> {
public:
    static constexpr const char* AdBreakLogKey = "AdBreak";

    int timeCount = 0;  // play seconds since the last ad break or full-screen ad
    bool canShowAdBreak = false;
    bool clicked = false;  // a touch is held down
    engine::ObjectRef<SurpriseAdPopup> surpriseAdPopup;
    std::vector<RewardData> adsReward;  // the gift of an ad break
    /// The popup grantGift shows the gift in, for whoever answers it (the autoplay bot).
    engine::ObjectRef<InGamePopupBase> rewardPopup;
    /// Grants the gift of a watched break and shows it, then calls resume once the
    /// player has seen it (the play scene gives the player data and its reward popup).
    /// Unset: play resumes at once.
    std::function<void(const std::vector<RewardData>& gift, std::function<void()> resume)> grantGift;
    /// Reads the game in play; without one there is never a game to break.
    std::function<AdBreakPlayState()> readPlayState;

    /// A play controller exists and its highest fruit is above the ad-break level.
    bool CanShowAdBreak();
    void InvokeCheck();
    void ShowAdPopup();
    void SelectAdReward();
    void SelectAdBreak();
    void ResetTimeCount() { timeCount = 0; }
    void EventAnimShowInter() { timeCount = 0; }

    /// Ad breaks offered in this application (the run's statistics).
    static int64_t adBreaksShown(engine::Application& app) { return app.Get<AdBreakCount>().shown; }

    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    engine::Routine IEInvokeCheck();
    bool ReadyToOffer();
    bool AnotherPopupOpen() const;
    AdBreakPlayState PlayState() const { return readPlayState ? readPlayState() : AdBreakPlayState{}; }

    engine::RoutineHandle _checkRoutine;
    engine::SubscriptionId _adClosedSubscription = 0;
};
