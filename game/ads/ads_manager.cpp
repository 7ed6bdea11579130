/*
 * Answers requests for ads by asking the ad manager whether one is ready, then either passes the
 * request on or gives the caller a substitute at once. An interstitial that can't be shown counts
 * as closed, while a missing rewarded video never runs the reward callback. FollowScreens ties the
 * banner, the pending app-open ad and the back key to the screens' events.
 */
#include "game/ads/ads_manager.h"

#include "game/ads/app_open_ad_controller.h"

#include "game/ads/iron_source_manager.h"
#include "game/ui/notify.h"
#include "game/ui/screen_events.h"

namespace {
// Can be null, so its callers test it and treat a missing manager like having no ad.
IronSourceManager* Wrapper() { return IronSourceManager::Instance(); }
}  // namespace

void AdsManager::ShowInterstitial(std::function<void()> onInterstitialClosed, const std::string& where, int level) {
    IronSourceManager* ads = Wrapper();
    if (ads && ads->IsInterstitialAdsAvailable()) {
        ads->ShowInterstitialAd(std::move(onInterstitialClosed), nullptr, where, level, false);
        return;
    }
    // The caller's next step hangs on this callback; a game paused for the ad would stay paused
    // without it.
    if (onInterstitialClosed) onInterstitialClosed();
}

void AdsManager::ShowVideoReward(std::function<void()> onRewardedComplete, std::function<void(ShowAdsResult)> showAdsResult,
                                 const std::string& where, int level, bool /*showRewardInstead*/) {
    IronSourceManager* ads = Wrapper();
    if (ads && ads->IsRewardedVideoAvailable()) {
        ads->ShowRewardedAds(
            [done = std::move(onRewardedComplete)] {
                if (done) done();
            },
            nullptr, where, level, true);
        return;
    }
    if (Notify* notify = Notify::Instance()) notify->OnShowToast("Video not ready");
    if (showAdsResult) showAdsResult(ShowAdsResult::AdsNotAvailable);
}

bool AdsManager::IsInterstitialAvailable() {
    IronSourceManager* ads = Wrapper();
    return ads && ads->IsInterstitialAdsAvailable();
}

bool AdsManager::IsVideoRewardAvailable() {
    IronSourceManager* ads = Wrapper();
    return ads && ads->IsRewardedVideoAvailable();
}

void AdsManager::ShowBanner() {
    if (IronSourceManager* ads = Wrapper()) ads->ShowBanner();
}

void AdsManager::HideBanner() {
    if (IronSourceManager* ads = Wrapper()) ads->HideBanner();
}

void AdsManager::StopShowAoa() {
    if (AppOpenAdController* aoa = AppOpenAdController::Instance()) aoa->StopShowOpenApp();
}

// Each call adds another set of handlers, so a second call in one application would run them twice
// per event.
void FollowScreens(engine::Application& app) {
    ScreenEvents& screens = app.Get<ScreenEvents>();
    screens.sceneSettled.Add([](SceneName scene) {
        if (scene == SceneName::Home) AdsManager::HideBanner();
        else AdsManager::ShowBanner();
    });
    screens.homeStarted.Add([] { AdsManager::HideBanner(); });
    screens.playRequested.Add([] { AdsManager::StopShowAoa(); });
    // The flag is set but never cleared here, so another listener's wish to ignore the key stands.
    screens.backKeyAsked.Add([](bool& ignore) {
        if (!IronSourceManager::IsNull() && IronSourceManager::Instance()->IsShowingAds()) ignore = true;
    });
}
