#pragma once
// Scene-test helpers for ads: make them ready or never ready, and finish the showing
// ad as a player would (watch it to the end, or close it early) by driving frames and
// tapping its close button through the event system.
#include "engine/core/core.h"
#include "game/services/ad_network.h"

namespace ads_test {

/// The saves of a player who has launched before and spent minutes in the app, so the
/// network's first-minutes cap and the first launch's app-open rule are behind them.
/// Call with the store open, before SetupGame.
void PlayAsReturningPlayer();
/// The game's ad network (null before SetupGame).
HouseAdNetwork* Network();
/// Every request is answered at once with an ad; ads that are due load now.
void MakeAdsAlwaysReady();
/// No request is ever filled; loaded ads are dropped.
void MakeAdsNeverReady();
/// Shorthands for rewarded videos (they set interstitials the same way).
inline void MakeVideosAlwaysReady() { MakeAdsAlwaysReady(); }
/// Settings for scene tests: every request filled after loadDelaySeconds, no failures,
/// short countdowns (rewarded 2 s, interstitial 1 s).
inline void UseQuickAds(AdNetworkSettings& ads, float loadDelaySeconds) {
    ads.loadDelaySeconds = loadDelaySeconds;
    ads.fillRate = 1;
    ads.failureRate = 0;
    ads.rewardedSeconds = 2;
    ads.interstitialSeconds = 1;
}
inline void MakeVideosNeverReady() { MakeAdsNeverReady(); }
bool IsAdShowing();
/// Taps the showing ad's close button (waits for it to appear, at most maxFrames).
bool TapClose(engine::FrameDriver& driver, int maxFrames = 600);
/// Steps until the showing ad's countdown has run out, then taps close and steps one
/// frame more (a rewarded grant lands at the end of that frame). False if no ad showed.
bool WatchShowingAdToEnd(engine::FrameDriver& driver, int maxFrames = 3600);
/// Taps close on the showing rewarded video before its countdown ends.
bool CloseShowingAdEarly(engine::FrameDriver& driver);

}  // namespace ads_test
