/*
 * Drives the ad network behind one object and turns its events into answers for the game. Start
 * links the record sinks, subscribes to the network and starts it, at once or after the consent
 * answer. A show call keeps the caller's callbacks in members, and the opened, closed, rewarded
 * and failed handlers later decide which of them runs. The handlers share the showing flag, the
 * watched flag and the count of opened interstitials, so a show has to set its state before it
 * calls the network.
 */
#include "game/ads/iron_source_manager.h"

#include "game/analytics/tessel_main.h"

#include <cstdio>

#include "engine/core/log.h"
#include "game/analytics/ads_config.h"
#include "game/ads/consent_service.h"
#include "game/replay/game_inputs.h"

using namespace engine;

void IronSourceManager::Start() {
    // Linked before Subscribe, so whatever the handlers record goes on to the outboxes from the
    // first event.
    _attribution.SetForward(&_attributionOutbox);
    _analytics.SetForward(&_analyticsOutbox);
    if (!_network) {
        Log::Error("ADS: %s no ad network to start", TAG);
        return;
    }
    // Comes before the start and the loads below: an event raised from inside those calls already
    // finds its handler.
    Subscribe();
    // 1 consent, start. Where the player must answer the consent form, the network
    // hears the answer and starts only then (requests made before wait for it).
    ConsentService* consent = ConsentService::Instance();
    if (consent && consent->mode() == AdNetworkSettings::Consent::Required) {
        // The answer may come after this object is gone, so the callbacks hold a reference they
        // test instead of a bare this.
        ObjectRef<IronSourceManager> self(this);
        consent->RequestConsentInfoUpdate(false, [self](const std::string* error) {
            ConsentService* c = ConsentService::Instance();
            if (error || !c) {
                // Logged by the consent step; the network still starts, without consent.
                if (IronSourceManager* me = self.Get()) me->StartNetwork(false);
                return;
            }
            c->LoadAndShowConsentFormIfRequired([self](const std::string*) {
                ConsentService* answered = ConsentService::Instance();
                // The form's error is not looked at: CanRequestAds alone decides the consent
                // passed on, and a service that is gone counts as no consent.
                if (IronSourceManager* me = self.Get()) me->StartNetwork(answered && answered->CanRequestAds());
            });
        });
    } else {
        StartNetwork(true);
    }
    // 2 rewarded, 3 interstitial
    _network->LoadRewardedVideo();
    _network->LoadInterstitial();
    // 5 banner
    _network->LoadBanner();
    // The wish starts as true, so the banner is asked for here unless HideBanner was called before
    // Start.
    if (_bannerWanted) _network->DisplayBanner();
}

// Reached with false as well: without consent the network still starts, but it hears the answer
// before Init runs.
void IronSourceManager::StartNetwork(bool consent) {
    if (!_network) return;
    _network->SetConsent(consent);
    _network->Init(ironSourceKeyAndroid);
}

void IronSourceManager::Subscribe() {
    // A second pass would add each handler twice, and one ad would then be noted and answered
    // twice. The caller makes sure _network is set.
    if (_subscribed) return;
    _subscribed = true;
    AdNetworkEvents& e = _network->events();
    e.rewardedVideoOpened.Add(this, &IronSourceManager::RewardedVideoOnAdOpenedEvent);
    e.rewardedVideoClosed.Add(this, &IronSourceManager::RewardedVideoOnAdClosedEvent);
    e.rewardedVideoRewarded.Add(this, &IronSourceManager::RewardedVideoOnAdRewardedEvent);
    e.rewardedVideoAvailabilityChanged.Add(this, &IronSourceManager::RewardedVideoOnAvailabilityChanged);
    e.interstitialOpened.Add(this, &IronSourceManager::InterstitialOnAdOpenedEvent);
    e.interstitialClosed.Add(this, &IronSourceManager::InterstitialOnAdClosedEvent);
    e.interstitialLoadFailed.Add(this, &IronSourceManager::InterstitialOnAdLoadFailed);
    e.interstitialShowFailed.Add(this, &IronSourceManager::InterstitialOnAdShowFailed);
    e.interstitialReady.Add(this, &IronSourceManager::InterstitialOnAdReadyEvent);
    e.impressionSucceeded.Add(this, &IronSourceManager::ImpressionDataReadyEvent);
    e.bannerLoaded.Add(this, &IronSourceManager::BannerOnAdLoadedEvent);
}

void IronSourceManager::SetNetwork(IAdNetwork* network) {
    // Read before Unsubscribe clears it. Unsubscribe must also run while _network is still the old
    // one, because it removes the handlers through that pointer. Before Start the flag is false,
    // and Start does the subscribing.
    const bool was = _subscribed;
    Unsubscribe();
    _network = network;
    if (was && _network) Subscribe();
}

void IronSourceManager::OnDestroy() { Unsubscribe(); }

void IronSourceManager::Unsubscribe() {
    if (!_subscribed || !_network) return;
    AdNetworkEvents& e = _network->events();
    // These events carry no argument and share one type, so a single list can hold them; the four
    // below pass a value and are handled one by one.
    for (auto* ev : {&e.rewardedVideoOpened, &e.rewardedVideoClosed, &e.rewardedVideoRewarded, &e.interstitialOpened,
                     &e.interstitialClosed, &e.interstitialReady, &e.bannerLoaded})
        ev->RemoveAllOf(this);
    e.rewardedVideoAvailabilityChanged.RemoveAllOf(this);
    e.interstitialLoadFailed.RemoveAllOf(this);
    e.interstitialShowFailed.RemoveAllOf(this);
    e.impressionSucceeded.RemoveAllOf(this);
    _subscribed = false;
}

void IronSourceManager::OnApplicationPause(bool paused) {
    if (_network) _network->OnApplicationPause(paused);
}

void IronSourceManager::SendAttributionEvent(const std::string& nameEvent, const std::string& ad_type) {
    _attribution.Send(nameEvent, {{"af_type", ad_type}});
}

bool IronSourceManager::IsInterstitialAdsAvailable() const { return _network && _network->IsInterstitialReady(); }
bool IronSourceManager::IsRewardedVideoAvailable() const { return _network && _network->IsRewardedVideoAvailable(); }

// With isRewardVideoFallback false, onInterstitialClosed is the caller's way onward and runs even
// when no ad is ready. With it true, that callback is a reward, so a missing ad answers
// AdsNotAvailable through showAdsResult and the reward stays unpaid.
void IronSourceManager::ShowInterstitialAd(std::function<void()> onInterstitialClosed,
                                           std::function<void(ShowAdsResult)> showAdsResult, const std::string& where,
                                           int level, bool isRewardVideoFallback) {
    SendAttributionEvent("af_inters_show", "interstitial");
    if (!IsInterstitialAdsAvailable()) {
        if (!isRewardVideoFallback) {
            if (onInterstitialClosed) onInterstitialClosed();
        } else if (showAdsResult) {
            showAdsResult(ShowAdsResult::AdsNotAvailable);
        }
        // Asks for an ad now so that a later call may find one ready.
        if (_network) _network->LoadInterstitial();
        return;
    }
    // All three are stored before ShowInterstitial, because the network can raise its opened or
    // failed event inside that call and the handlers read them.
    _onInterstitialClosed = std::move(onInterstitialClosed);
    _interstitialIsFallback = isRewardVideoFallback;
    _onInterstitialShowResult = std::move(showAdsResult);
    RefreshCapping();
    // The opened handler raises this counter during the call below. If it was 4 and is 5
    // afterwards, the ad opened and is logged and counted; if it is still 4,
    // InterstitialOnAdShowFailed has given the answer and nothing is counted.
    const int opened = _interstitialsOpened;
    _network->ShowInterstitial(where);
    if (_interstitialsOpened == opened) return;  // capped or refused: answered already
    if (analytics::TesselMain* client = analytics::TesselMain::Instance(); client && client->IsInitialized())
        client->AdsLog(level, analytics::AdType::Interstitial, where);
    ++_adsShown;
}

// Runs before each show, so a configuration that arrived late still applies to the next
// interstitial. Only a HouseAdNetwork takes capping; with another network this does nothing.
void IronSourceManager::RefreshCapping() {
    auto* house = dynamic_cast<HouseAdNetwork*>(_network);
    if (!house) return;
    const int gap = ADS::Config().interCapGapSeconds, first = ADS::Config().interCapFirstSeconds;
    const int afterAny = ADS::Config().interCapAfterAnyAdSeconds;
    const std::string& placements = ADS::Config().interCapPlacements;
    // Worked out (and a bad value reported) once per new set of values.
    if (_capsApplied && gap == _appliedGap && first == _appliedFirst && afterAny == _appliedAfterAny &&
        placements == _capPlacementsText)
        return;
    // The raw values are remembered, not the corrected ones, so an out-of-range setting warns once
    // and not at each show.
    _capsApplied = true;
    _appliedGap = gap;
    _appliedFirst = first;
    _appliedAfterAny = afterAny;
    _capPlacementsText = placements;
    // Both ends are allowed: 0 and 3600 pass unchanged, while -1 or 4000 is reported and replaced
    // by the AdCapping default for that field.
    auto seconds = [](int value, float fallback, const char* name) {
        if (value >= 0 && value <= 3600) return static_cast<float>(value);
        Log::Warn("ADS: %s = %d is outside 0..3600 s; using %g", name, value, static_cast<double>(fallback));
        return fallback;
    };
    const AdCapping defaults;
    AdCapping caps;
    caps.interstitialGapSeconds = seconds(gap, defaults.interstitialGapSeconds, "interCapGapSeconds");
    caps.firstInterstitialAfterSeconds = seconds(first, defaults.firstInterstitialAfterSeconds, "interCapFirstSeconds");
    caps.afterAnyAdSeconds = seconds(afterAny, defaults.afterAnyAdSeconds, "interCapAfterAnyAdSeconds");
    std::string error;
    // A text that fails to parse only gives a warning; the three time caps above are still handed
    // over.
    if (!ParseAdPlacementCaps(placements, caps.placements, error)) Log::Warn("ADS: %s; no placement caps", error.c_str());
    house->SetCapping(caps);
}

// Tries the rewarded video first. Without one, showRewardInstead turns the request into an
// interstitial, and otherwise the caller hears AdsNotAvailable.
void IronSourceManager::ShowRewardedAds(std::function<void()> onRewardedComplete,
                                        std::function<void(ShowAdsResult)> showAdsResult, const std::string& where,
                                        int level, bool showRewardInstead) {
    SendAttributionEvent("af_rewarded_show", "reward");
    rewardWhere = where;
    if (IsRewardedVideoAvailable()) {
        if (analytics::TesselMain* client = analytics::TesselMain::Instance(); client && client->IsInitialized())
            client->AdsLog(level, analytics::AdType::Reward, where);
        _onRewardedComplete = std::move(onRewardedComplete);
        // Cleared before the show, so a mark left by an earlier video cannot pay for this one.
        _isFinishVideo = false;
        ++_adsShown;
        _network->ShowRewardedVideo();
        return;
    }
    if (showRewardInstead) {
        Log::Info("ADS: %s Reward not available, show Interstitial instead", TAG);
        // The reward travels as the closed callback, so closing the interstitial pays it. The
        // final true marks it as a fallback, which keeps a refused show from paying.
        if (IsInterstitialAdsAvailable())
            ShowInterstitialAd(std::move(onRewardedComplete), std::move(showAdsResult), where, level, true);
        return;
    }
    if (showAdsResult) showAdsResult(ShowAdsResult::AdsNotAvailable);
}

void IronSourceManager::ShowBanner() {
    // The wish is kept even without a network; Start and BannerOnAdLoadedEvent act on it later.
    _bannerWanted = true;
    if (_network) _network->DisplayBanner();
}

void IronSourceManager::HideBanner() {
    _bannerWanted = false;
    if (_network) _network->HideBanner();
}

void IronSourceManager::RewardedVideoOnAvailabilityChanged(bool available) {
    if (available) onRewardedVideoAvailable.Raise();
}

namespace {
// Each ad's outcome goes into the game's record as it happens (the game's answer to it
// is an input of its own).
void NoteAd(replay::AdOutcome outcome) {
    // With no current GameInputs there is no record to write to, and the outcome is skipped.
    if (GameInputs* inputs = GameInputs::Current())
        inputs->Note(replay::InputKind::AdOutcome, static_cast<int32_t>(outcome));
}
}  // namespace

void IronSourceManager::RewardedVideoOnAdOpenedEvent() {
    _isShowingAds = true;
    NoteAd(replay::AdOutcome::Shown);
}
// Only marks the video as watched; IERewardedClosed pays after the close.
void IronSourceManager::RewardedVideoOnAdRewardedEvent() { _isFinishVideo = true; }

void IronSourceManager::RewardedVideoOnAdClosedEvent() {
    SendAttributionEvent("af_rewarded_displayed", "reward");
    // The grant may come after the close within the same frame: decide at its end.
    Routines::Stop(_rewardedClosedRoutine);
    // Replaces a decision still pending from an earlier close, so two closes in one frame lead to
    // one grant at most.
    _rewardedClosedRoutine = Routines::Start(this, IERewardedClosed());
    // Raised before IERewardedClosed has finished, so listeners still see IsShowingAds() as true
    // and the reward as not yet granted.
    onFullScreenAdClosed.Raise();
}

Routine IronSourceManager::IERewardedClosed() {
    co_await EndOfFrame{};
    _isShowingAds = false;
    // Noted before the flag is cleared below, since the flag is what tells Watched from
    // ClosedEarly.
    NoteAd(_isFinishVideo ? replay::AdOutcome::Watched : replay::AdOutcome::ClosedEarly);
    if (_isFinishVideo && _onRewardedComplete) {
        _isFinishVideo = false;  // one grant per watched video
        // Calls a copy: the grant may ask for another rewarded video, which assigns
        // _onRewardedComplete while the old function is still running.
        auto grant = _onRewardedComplete;
        grant();
    }
}

void IronSourceManager::InterstitialOnAdOpenedEvent() {
    _isShowingAds = true;
    NoteAd(replay::AdOutcome::Shown);
    // ShowInterstitialAd compares this count to learn whether its ad really opened.
    ++_interstitialsOpened;
}

void IronSourceManager::InterstitialOnAdShowFailed(const std::string& /*error*/) {
    // The network said why already. The caller goes on as if no ad was ready.
    NoteAd(replay::AdOutcome::Failed);
    if (_network) _network->LoadInterstitial();
    if (_interstitialIsFallback) {
        // Taken out and nulled before the call, so it answers once and a show started from inside
        // the callback can store its own.
        auto result = std::move(_onInterstitialShowResult);
        _onInterstitialShowResult = nullptr;
        if (result) result(ShowAdsResult::AdsNotAvailable);
        return;
    }
    if (_onInterstitialClosed) {
        auto closed = _onInterstitialClosed;
        closed();
    }
}

void IronSourceManager::InterstitialOnAdClosedEvent() {
    _isShowingAds = false;
    if (_network) _network->LoadInterstitial();
    // Listeners such as the ad-break timer hear of the close before the caller's continuation
    // takes the game on.
    onFullScreenAdClosed.Raise();
    if (_onInterstitialClosed) {
        // A copy again, because the continuation may start another interstitial and replace the
        // member. For a rewarded fallback this call is the grant.
        auto closed = _onInterstitialClosed;
        closed();
    }
    SendAttributionEvent("af_inters_displayed ", "interstitial");
}

void IronSourceManager::InterstitialOnAdLoadFailed(const std::string& error) {
    Log::Info("ADS: inter load fail__________%s", error.c_str());
}

void IronSourceManager::InterstitialOnAdReadyEvent() { Log::Info("ADS: inter load READY__________"); }

void IronSourceManager::ImpressionDataReadyEvent(const AdImpressionData* impressionData) {
    if (!impressionData) return;
    std::string value;
    // Revenue may be absent, and the value is then sent as an empty text, not as zero. A revenue
    // of 0.0123 becomes "0.012300".
    if (impressionData->revenue) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.6f", *impressionData->revenue);
        value = buf;
    }
    _analytics.Send("ad_impression", {{"ad_platform", _network ? _network->MediationName() : ""},
                                      {"ad_source", impressionData->adNetwork},
                                      {"ad_unit_name", impressionData->adUnit},
                                      {"ad_format", impressionData->instanceName},
                                      {"currency", "USD"},
                                      {"value", value}});
}

void IronSourceManager::BannerOnAdLoadedEvent() {
    Log::Info("ADS: Banner_______BannerOnAdLoadedEvent");
    // Only where the game wants it: a banner that loads late stays off the home screen.
    if (_bannerWanted && _network) _network->DisplayBanner();
}

IronSourceManager* CreateIronSourceManager(const AdNetworkSettings& settings) {
    if (IronSourceManager* existing = IronSourceManager::Instance()) {
        // Only a HouseAdNetwork can take new settings; another network set on the wrapper keeps
        // its own.
        if (auto* house = dynamic_cast<HouseAdNetwork*>(existing->network())) house->SetSettings(settings);
        return existing;
    }
    GameObject* go = GameObject::Create("IronSourceManager");
    go->SetActive(false);  // wired before it wakes
    // The network is a component of the same object as the wrapper, so the plain pointer given to
    // SetNetwork lasts as long as that object does.
    auto* network = go->AddComponent<HouseAdNetwork>();
    network->SetSettings(settings);
    auto* manager = go->AddComponent<IronSourceManager>();
    manager->SetNetwork(network);
    go->SetActive(true);
    return manager;
}
