/*
 * Offers a revive against a countdown. IECountdown drives the bar and the number and, once time is
 * up, ends in onDenyWatchAds unless a video brings its reward. IsBusy links the routine to the ad:
 * OnClickRevive sets it, the ad's callbacks clear it, and the routine waits on it at zero.
 * IsLimitAction closes the offer, after which the button and the back key do nothing.
 */
#include "game/gameplay/revive_popup.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/core.h"
#include "game/ads/ads_manager.h"
#include "game/ads/iron_source_manager.h"
#include "game/ui/shared_audio_manager.h"

using namespace engine;

void RevivePopup::Awake() {
    if (Button* b = reviveButton.Get()) b->onClick.Add(this, &RevivePopup::OnClickRevive);
}

void RevivePopup::OnShow() {
    InGamePopupBase::OnShow();
    IsLimitAction = false;
    IsBusy = false;
    StartCountdown();
}

void RevivePopup::StartCountdown() {
    // Stopping the old routine first keeps two countdowns from running at once and declining
    // twice.
    Routines::Stop(_countdown);
    _countdown = Routines::Start(this, IECountdown());
}

void RevivePopup::ShowTime(float t) {
    _timeLeft = t;
    // A countdownTime of 0 gives an empty bar instead of a division by zero. At 2.5 of 5 seconds f
    // is 0.5: half a bar, coloured midway between green and red.
    const float f = countdownTime > 0 ? std::clamp(t / countdownTime, 0.f, 1.f) : 0.f;
    if (Image* fill = fillImage.Get()) {
        fill->transform().SetLocalScale(Vec3{f, 1, 1});
        fill->color = Color(1 - f, f, 0, 1);
    }
    // Rounded up, so 4.2 shows 5 and the label reaches 0 only when time is really up.
    const int shown = static_cast<int>(std::max(0.f, std::ceil(t)));
    if (TMPUAnimateInt* label = countdownTmpu.Get())
        if (label->Data() != shown || label->cachingText.empty()) label->SetNewData(shown, std::to_string(shown));
}

Routine RevivePopup::IECountdown() {
    float t = countdownTime;
    if (TMPUAnimateInt* label = countdownTmpu.Get()) {
        const int whole = static_cast<int>(t);
        label->SetNewData(whole, std::to_string(whole));
    }
    ShowTime(t);
    while (t > 0) {
        co_await NextFrame();
        t -= kFrameStep;
        ShowTime(t);
    }
    ShowTime(0);
    // A video under way decides: its reward revives. A video closed before its end
    // pays nothing and answers nothing, so once no ad is up (and its grant, due at the
    // end of the closing frame, has not come) the offer is over.
    while (IsBusy) {
        while (IsBusy && !IronSourceManager::IsNull() && IronSourceManager::Instance()->IsShowingAds()) co_await NextFrame();
        co_await NextFrame();
        co_await NextFrame();
        if (!IsBusy) co_return;  // the reward came and revived
        if (!!IronSourceManager::IsNull() || !IronSourceManager::Instance()->IsShowingAds()) break;
    }
    IsBusy = false;
    // Set before the callback so a late tap cannot start a video for an offer already declined.
    IsLimitAction = true;
    if (onDenyWatchAds) onDenyWatchAds();
}

void RevivePopup::OnClickRevive() {
    if (IsLimitAction) return;
    SharedAudioManager::Instance()->PlayClick();
    IsBusy = true;
    ObjectRef<RevivePopup> self(this);
    AdsManager::ShowVideoReward(
        [self] {
            // The popup may be destroyed while the video plays, so the callback checks the
            // reference before touching it.
            if (!self) return;
            self->IsBusy = false;
            if (self->onWatchAdsSuccess) self->onWatchAdsSuccess();
        },
        [self](ShowAdsResult) {
            if (self) self->IsBusy = false;
        },
        "RW_Revive", 1, true);
}

void RevivePopup::OnBackKey() {
    if (IsBusy || IsLimitAction) return;
    Routines::Stop(_countdown);
    IsLimitAction = true;
    if (onDenyWatchAds) onDenyWatchAds();
}
