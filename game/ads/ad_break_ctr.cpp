/*
 * Counts seconds of play and, once enough have passed, freezes game time and offers an ad break in
 * a popup. A routine adds to timeCount every 3 s and can make the offer itself, but not while a
 * touch is held; Update makes it when the touch is released. Both paths go through ReadyToOffer,
 * zero the count and then call ShowAdPopup. The popup's two buttons lead to a rewarded video or an
 * interstitial, whose callbacks lead back to a time scale of 1.
 */
#include "game/ads/ad_break_ctr.h"

#include "engine/ui/event_system.h"
#include "game/analytics/ads_config.h"
#include "game/ads/ads_manager.h"
#include "game/ads/iron_source_manager.h"
#include "game/ads/surprise_ad_popup.h"

using namespace engine;

bool AdBreakCtr::CanShowAdBreak() {
    const AdBreakPlayState play = PlayState();
    // The comparison is strict: with the threshold at 6, a highest level of 6 is refused and 7
    // passes.
    canShowAdBreak = play.inPlay && play.highestLevel > ADS::Config().indexFruitShowAdBreak;
    return canShowAdBreak;
}

void AdBreakCtr::Start() {
    _checkRoutine = Routines::Start(this, IEInvokeCheck());
    if (SurpriseAdPopup* popup = surpriseAdPopup.Get())
        popup->SetupActions([this] { SelectAdReward(); }, [this] { SelectAdBreak(); });
    // Any full-screen ad, wherever it came from, puts the next break a minute away.
    if (!IronSourceManager::IsNull())
        _adClosedSubscription = IronSourceManager::Instance()->onFullScreenAdClosed.Add([this] { ResetTimeCount(); });
}

void AdBreakCtr::OnDestroy() {
    // The ad manager can be gone before this object, so it is tested first; id 0 means Start never
    // subscribed.
    if (_adClosedSubscription && !IronSourceManager::IsNull())
        IronSourceManager::Instance()->onFullScreenAdClosed.Remove(_adClosedSubscription);
}

Routine AdBreakCtr::IEInvokeCheck() {
    co_await WaitForSeconds(10.f);  // game time: nothing counts while the game is paused
    for (;;) {
        InvokeCheck();
        co_await WaitForSeconds(3.f);
    }
}

bool AdBreakCtr::AnotherPopupOpen() const {
    // Popups sit inactive until shown: any active one is open (or closing).
    Application* app = Application::Current();
    if (!app) return false;
    PopupBase* open = app->scenes().FindObjectOfType<PopupBase>();
    return open && open != static_cast<PopupBase*>(surpriseAdPopup.Get());
}

bool AdBreakCtr::ReadyToOffer() {
    SurpriseAdPopup* popup = surpriseAdPopup.Get();
    if (popup && popup->IsShowing()) return false;
    // The count moves in steps of 3 and must exceed the limit: with 60, a count of 60 still waits
    // and 63 passes, on the 21st check, about 70 s after Start if play ran throughout.
    if (timeCount <= ADS::Config().secondBetweenADA || !CanShowAdBreak()) return false;
    if (!AdsManager::IsInterstitialAvailable()) return false;
    const AdBreakPlayState play = PlayState();
    if (!play.inPlay || play.usingBooster || !play.playing) return false;
    // Never over another popup or a showing ad.
    if (!IronSourceManager::IsNull() && IronSourceManager::Instance()->IsShowingAds()) return false;
    return !AnotherPopupOpen();
}

void AdBreakCtr::Update() {
    if (Input::GetMouseButtonDown(0)) clicked = true;
    if (Input::GetMouseButtonUp(0)) {
        clicked = false;
        if (ReadyToOffer()) {
            timeCount = 0;
            ShowAdPopup();
        }
    }
}

void AdBreakCtr::InvokeCheck() {
    SurpriseAdPopup* popup = surpriseAdPopup.Get();
    if (!popup || popup->IsShowing()) return;
    const AdBreakPlayState play = PlayState();
    if (play.inPlay && !play.ended) {
        // Matches the 3 s wait in IEInvokeCheck; change the two together, or the count no longer
        // measures seconds.
        timeCount += 3;
        if (!clicked && ReadyToOffer()) {
            timeCount = 0;
            ShowAdPopup();
        }
    } else {
        timeCount = 0;
    }
}

void AdBreakCtr::ShowAdPopup() {
    Time::SetTimeScale(0);
    ++application()->Get<AdBreakCount>().shown;
    if (SurpriseAdPopup* popup = surpriseAdPopup.Get()) popup->OnShow();
}

void AdBreakCtr::SelectAdReward() {
    ObjectRef<AdBreakCtr> self(this);
    AdsManager::ShowVideoReward(
        [self] {
            if (!self) return;
            if (SurpriseAdPopup* popup = self->surpriseAdPopup.Get()) {
                // Play stays frozen until the gift has been seen, so closing the popup must not
                // run a callback of its own; resume below restores the time scale.
                popup->onCompleteCloseCallback = nullptr;
                popup->OnClose();
            }
            auto resume = [] { Time::SetTimeScale(1); };
            if (self->grantGift) self->grantGift(self->adsReward, resume);
            else resume();
        },
        nullptr, AdBreakLogKey, 1, false);
}

void AdBreakCtr::SelectAdBreak() {
    ObjectRef<AdBreakCtr> self(this);
    // With no interstitial ready the callback runs before this call returns, so the popup closes
    // and play resumes either way.
    AdsManager::ShowInterstitial(
        [self] {
            if (!self) return;
            if (SurpriseAdPopup* popup = self->surpriseAdPopup.Get()) {
                popup->onCompleteCloseCallback = [] { Time::SetTimeScale(1); };
                popup->OnClose();
            } else {
                Time::SetTimeScale(1);
            }
        },
        AdBreakLogKey, 1);
}
