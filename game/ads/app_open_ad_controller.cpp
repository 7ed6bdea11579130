/*
 * Keeps an app-open ad loaded and shows it at launch or when the application regains focus. Start
 * prepares the network, directly or after the consent step, and the first load follows; a
 * successful load sets _hasAd, and closing the ad requests the next. lockAOA bars showing for
 * three seconds after waking and after a close, while the launch routine waits for an ad and lifts
 * the lock itself. Load callbacks hold an ObjectRef, so one that outlives the controller does
 * nothing.
 */
#include "game/ads/app_open_ad_controller.h"

#include "engine/core/log.h"
#include "game/ads/ads_config.h"
#include "game/ads/iron_source_manager.h"
#include "game/services/ad_network.h"
#include "game/services/consent_service.h"

using namespace engine;

// Null when there is no wrapper or its network is of another type; callers then skip their
// app-open work.
HouseAdNetwork* AppOpenAdController::Network() const {
    IronSourceManager* ads = IronSourceManager::Instance();
    return ads ? dynamic_cast<HouseAdNetwork*>(ads->network()) : nullptr;
}

void AppOpenAdController::SetLockAOA(bool value) {
    lockAOA = value;
    if (value) {
        // Restarting the wait makes the lock last three seconds from the latest call: locked at 0
        // and again at 2, it opens at 5, not 3.
        Routines::Stop(_unlockRoutine);
        _unlockRoutine = Routines::Start(this, IEUnlock());
    }
}

Routine AppOpenAdController::IEUnlock() {
    co_await WaitForSeconds(3.f);
    lockAOA = false;
}

void AppOpenAdController::Awake() {
    SetLockAOA(true);
}

void AppOpenAdController::Start() {
    // A mediated full-screen ad takes the focus away; its close gives it back.
    if (IronSourceManager* ads = IronSourceManager::Instance())
        ads->onFullScreenAdClosed.Add(this, &AppOpenAdController::OnMediatedAdClosed);
    if (cmpEnable) {
        RunConsentStep("AOA", [ref = ObjectRef<AppOpenAdController>(this)] {
            if (AppOpenAdController* self = ref.Get()) self->OnConsentInfoUpdated(nullptr);
        });
    } else {
        // Our app-open SDK needs starting before its first load.
        if (HouseAdNetwork* n = Network()) n->InitAppOpen({});
        LoadAppOpenAd();
    }
    if (showAoaWhenOpenApp && !_launchCancelled) showOpenApp = Routines::Start(this, IEShowOpenApp());
}

void AppOpenAdController::OnConsentInfoUpdated(const std::string* consentError) {
    // Reached once the consent step allowed ads: start the SDK, then load.
    if (consentError) {
        Log::Error("AOA: %s", consentError->c_str());
        return;
    }
    HouseAdNetwork* n = Network();
    if (!n) return;
    // The load waits until the SDK reports that it has started.
    n->InitAppOpen([ref = ObjectRef<AppOpenAdController>(this)] {
        if (AppOpenAdController* self = ref.Get()) self->LoadAppOpenAd();
    });
}

Routine AppOpenAdController::IEShowOpenApp() {
    co_await WaitUntil([this] {
        HouseAdNetwork* n = Network();
        return _hasAd && n && n->CanShowAppOpenAd();
    });
    // The lock set on waking may still hold if the ad loaded quickly, and ShowAppOpenAd would then
    // refuse.
    lockAOA = false;
    ShowAppOpenAd();
    // From here on StopShowOpenApp has nothing left to cancel and returns early.
    isShowOpenApp = true;
}

bool AppOpenAdController::LaunchRoutineRunning() const {
    Application* app = Application::Current();
    return app && app->Get<RoutineRunner>().IsRunning(showOpenApp);
}

void AppOpenAdController::LoadAppOpenAd() {
    HouseAdNetwork* n = Network();
    if (!n) return;
    // Drops an ad still held, as after a failed show; after a close _hasAd is already false and
    // this is skipped.
    if (_hasAd) n->DestroyAppOpenAd();
    _hasAd = false;
    Log::Info("AOA: Loading the app open ad.");
    n->LoadAppOpenAd(_adUnitId, [ref = ObjectRef<AppOpenAdController>(this)](bool loaded, const std::string& response) {
        AppOpenAdController* self = ref.Get();
        if (!self) return;
        if (!loaded) {
            Log::Error("AOA: app open ad failed to load an ad with error : %s", response.c_str());
            return;
        }
        Log::Info("AOA: App open ad loaded with response : %s", response.c_str());
        self->_hasAd = true;
        self->Subscribe();
    });
}

void AppOpenAdController::Subscribe() {
    HouseAdNetwork* n = Network();
    // Each successful load comes through here; the flag keeps the handlers from being added twice.
    if (!n || _subscribed) return;
    _subscribed = true;
    auto& e = n->events();
    e.appOpenPaid.Add([](double value, const std::string& currency) {
        Log::Info("AOA: App open ad paid %f %s.", value, currency.c_str());
    });
    e.appOpenImpression.Add([] { Log::Info("AOA: App open ad recorded an impression."); });
    e.appOpenOpened.Add([] { Log::Info("AOA: App open ad full screen content opened."); });
    e.appOpenClosed.Add(this, &AppOpenAdController::OnAdClosed);
    e.appOpenFailedToShow.Add(this, &AppOpenAdController::OnAdFailedToShow);
}

void AppOpenAdController::OnAdClosed() {
    Log::Info("AOA: App open ad full screen content closed.");
    _hasAd = false;
    // Locked before the next load: closing this ad can return focus to the game, which could
    // otherwise show another one right away.
    SetLockAOA(true);
    LoadAppOpenAd();
}

void AppOpenAdController::OnAdFailedToShow(const std::string& error) {
    Log::Error("AOA: App open ad failed to open full screen content with error : %s", error.c_str());
    LoadAppOpenAd();
}

void AppOpenAdController::ShowAppOpenAd() {
    if (lockAOA) return;
    HouseAdNetwork* n = Network();
    if (!_hasAd || !n || !n->CanShowAppOpenAd()) {
        Log::Info("AOA: App open ad is not ready yet.");
        return;
    }
    Log::Info("AOA: Showing app open ad.");
    ++_shown;
    n->ShowAppOpenAd();
}

void AppOpenAdController::StopShowOpenApp() {
    if (isShowOpenApp) return;
    // Remembered for a cancel that comes before Start, which then does not launch the routine at
    // all.
    _launchCancelled = true;
    Routines::Stop(showOpenApp);
}

void AppOpenAdController::OnApplicationFocus(bool focused) {
    if (focused) ShowAppOpenAd();
}

void AppOpenAdController::OnMediatedAdClosed() { OnApplicationFocus(true); }

void AppOpenAdController::OnDestroy() {
    if (IronSourceManager* ads = IronSourceManager::Instance())
        ads->onFullScreenAdClosed.Remove(this, &AppOpenAdController::OnMediatedAdClosed);
    if (HouseAdNetwork* n = Network(); n && _subscribed) {
        n->events().appOpenClosed.Remove(this, &AppOpenAdController::OnAdClosed);
        n->events().appOpenFailedToShow.Remove(this, &AppOpenAdController::OnAdFailedToShow);
    }
}

// Starts the app-open SDK but loads no ad; loading stays with the controller, whose own cmpEnable
// is a separate switch from the one tested here.
void ConsentComponent::Start() {
    if (!ADS::GameConfig::cmpEnable) return;
    RunConsentStep("CMP", [] {
        if (IronSourceManager* ads = IronSourceManager::Instance())
            if (auto* n = dynamic_cast<HouseAdNetwork*>(ads->network())) n->InitAppOpen({});
    });
}

AppOpenAdController* CreateAppOpenAdController(bool cmpEnable, bool showAoaWhenOpenApp) {
    // An existing controller keeps the switches it has; the arguments are then ignored.
    if (AppOpenAdController* existing = AppOpenAdController::Instance()) return existing;
    GameObject* go = GameObject::Create("AppOpenAdController");
    go->SetActive(false);  // the scene's switches before it wakes
    auto* c = go->AddComponent<AppOpenAdController>();
    c->cmpEnable = cmpEnable;
    c->showAoaWhenOpenApp = showAoaWhenOpenApp;
    go->SetActive(true);
    return c;
}
