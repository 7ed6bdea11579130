/*
 * Changes the house ad network's settings and plays the showing ad by stepping frames and tapping
 * its close button. The helpers reach the network through one lookup and do nothing, or return
 * false, when it gives null. Both ways of finishing an ad end in the same tap.
 */
#include "tests/support/ads_test_support.h"

#include "engine/platform/prefs.h"
#include "engine/ui/ui.h"
#include "game/ads/app_open_ad_controller.h"
#include "game/ads/iron_source_manager.h"

using namespace engine;

namespace ads_test {

void PlayAsReturningPlayer() {
    Prefs::SetInt(HouseAdNetwork::kSecondsInAppKey, 600);
    Prefs::SetInt(AppOpenAdController::kLaunchesKey, 1);
}

HouseAdNetwork* Network() {
    IronSourceManager* ads = IronSourceManager::Instance();
    // Null also when the manager holds another kind of network.
    return ads ? dynamic_cast<HouseAdNetwork*>(ads->network()) : nullptr;
}

void MakeAdsAlwaysReady() {
    HouseAdNetwork* net = Network();
    if (!net) return;
    // Edits a copy of the current settings, so the countdown lengths keep their values.
    AdNetworkSettings s = net->settings();
    s.loadDelaySeconds = 0;
    s.fillRate = 1;
    s.failureRate = 0;
    s.retrySeconds = 0;
    net->SetSettings(s);
    net->AnswerPendingLoads();
}

void MakeAdsNeverReady() {
    HouseAdNetwork* net = Network();
    if (!net) return;
    AdNetworkSettings s = net->settings();
    s.fillRate = 0;
    s.failureRate = 0;
    net->SetSettings(s);
    // A zero fill rate concerns new requests; ads loaded earlier have to be dropped as well.
    net->DropLoadedAds();
}

bool IsAdShowing() {
    HouseAdNetwork* net = Network();
    return net && net->IsShowing();
}

bool TapClose(FrameDriver& driver, int maxFrames) {
    HouseAdNetwork* net = Network();
    if (!net || !net->IsShowing()) return false;
    if (!driver.StepUntil([net] { return net->closeButton() != nullptr; }, maxFrames)) return false;
    Button* close = net->closeButton();
    // The button may have just appeared, so its layout is brought up to date before its rect is
    // read.
    Canvas::UpdateLayoutOf(*close->GetComponent<RectTransform>());
    const Rect r = close->GetComponent<RectTransform>()->screenRect();
    Input::Tap({r.x + r.width * 0.5f, r.y + r.height * 0.5f});
    driver.Step();
    return !net->IsShowing();
}

bool WatchShowingAdToEnd(FrameDriver& driver, int maxFrames) {
    HouseAdNetwork* net = Network();
    if (!net || !net->IsShowing()) return false;
    // Stops on either outcome, since an ad that closes itself has no button left to tap.
    if (!driver.StepUntil([net] { return !net->IsShowing() || net->countdownLeft() <= 0; }, maxFrames)) return false;
    if (!net->IsShowing()) return true;  // it closed itself
    return TapClose(driver, 1);
}

bool CloseShowingAdEarly(FrameDriver& driver) {
    HouseAdNetwork* net = Network();
    // Refuses once the countdown is over, so true means a really early close.
    if (!net || !net->IsShowing() || net->countdownLeft() <= 0) return false;
    return TapClose(driver, 1);
}

}  // namespace ads_test
