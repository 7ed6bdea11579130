#pragma once
// The wrapper of the ad network: one kept instance that starts the network, keeps one
// interstitial and one rewarded video loaded, grants a reward only for a video watched
// to its end, reports impressions to the app analytics and every show to the
// attribution service.
#include <functional>
#include <memory>
#include <string>

#include "engine/core/singleton.h"
#include "engine/routine/routine.h"
#include "game/ads/ads_manager.h"
#include "game/services/ad_network.h"
#include "game/analytics/tessel_main.h"
#include "game/services/event_sink.h"

class IronSourceManager : public Utilities::SingletonDontDestroy<IronSourceManager> {
public:
    static constexpr const char* TAG = "[IRON_SOURCE]";

    /// The network's application key (9 hexadecimal characters), passed at start.
    std::string ironSourceKeyAndroid = "1a2b3c4d5";
    std::string ironSourceKeyIos;
    std::string gameId = "-1";

    /// The network this wrapper drives; set before the first frame (a later change
    /// moves the subscriptions to the new network; it is not started again).
    void SetNetwork(IAdNetwork* network);
    IAdNetwork* network() const { return _network; }

    void ShowInterstitialAd(std::function<void()> onInterstitialClosed, std::function<void(ShowAdsResult)> showAdsResult,
                            const std::string& where, int level, bool isRewardVideoFallback);
    void ShowRewardedAds(std::function<void()> onRewardedComplete, std::function<void(ShowAdsResult)> showAdsResult,
                         const std::string& where, int level, bool showRewardInstead);
    bool IsInterstitialAdsAvailable() const;
    bool IsRewardedVideoAvailable() const;
    void ShowBanner();
    void HideBanner();
    /// Sends an attribution event with the one pair "af_type" = ad_type.
    void SendAttributionEvent(const std::string& nameEvent, const std::string& ad_type);

    bool IsShowingAds() const { return _isShowingAds; }
    const std::string& RewardWhere() const { return rewardWhere; }
    /// Attribution and app analytics records (kept for inspection, and sent through the
    /// analytics outbox).
    RecordingEventSink& attribution() { return _attribution; }
    RecordingEventSink& analytics() { return _analytics; }
    int adsShown() const { return _adsShown; }

    /// Raised when a rewarded video becomes available (covers waiting for one listen).
    engine::Event<> onRewardedVideoAvailable;
    /// Raised after every full-screen ad closes; the ad-break timer resets on it.
    engine::Event<> onFullScreenAdClosed;

    void Start() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;

    // The network's events.
    void RewardedVideoOnAvailabilityChanged(bool available);
    void RewardedVideoOnAdOpenedEvent();
    void RewardedVideoOnAdClosedEvent();
    void RewardedVideoOnAdRewardedEvent();
    void InterstitialOnAdOpenedEvent();
    void InterstitialOnAdClosedEvent();
    void InterstitialOnAdLoadFailed(const std::string& error);
    void InterstitialOnAdShowFailed(const std::string& error);
    void InterstitialOnAdReadyEvent();
    void ImpressionDataReadyEvent(const AdImpressionData* impressionData);
    void BannerOnAdLoadedEvent();

private:
    engine::Routine IERewardedClosed();
    /// Hands the network the capping of the remote configuration as it is now.
    void RefreshCapping();
    void Subscribe();
    void Unsubscribe();
    void StartNetwork(bool consent);

    IAdNetwork* _network = nullptr;
    bool _subscribed = false;
    bool _isFinishVideo = false;
    bool _isShowingAds = false;
    bool _bannerWanted = true;
    std::string rewardWhere;
    std::function<void()> _onRewardedComplete;
    std::function<void()> _onInterstitialClosed;
    // What a refused show answers: the continuation, or for a rewarded fallback the
    // result (a reward is never paid for an ad that did not show).
    bool _interstitialIsFallback = false;
    std::function<void(ShowAdsResult)> _onInterstitialShowResult;
    // The capping values last handed to the network.
    bool _capsApplied = false;
    int _appliedGap = 0, _appliedFirst = 0, _appliedAfterAny = 0;
    std::string _capPlacementsText;
    engine::RoutineHandle _rewardedClosedRoutine;
    RecordingEventSink _attribution{"ATTRIBUTION"};
    RecordingEventSink _analytics{"ANALYTICS"};
    // Both go on to the analytics outbox.
    analytics::OutboxEventSink _attributionOutbox{"attribution"}, _analyticsOutbox{"app_analytics"};
    int _adsShown = 0;
    int _interstitialsOpened = 0;
};

/// The wrapper and our network on one kept object. Returns the existing wrapper when
/// there is one (its network takes the new settings).
IronSourceManager* CreateIronSourceManager(const AdNetworkSettings& settings);
