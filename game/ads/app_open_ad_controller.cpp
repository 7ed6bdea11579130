/*
 * Loads an app-open ad and shows it in two situations: once after launch, from a waiting routine,
 * and on a return from the background. Start begins the load, directly or after the consent step,
 * and the load callback sets _hasAd and subscribes to the network's events. Both kinds of show go
 * through ShowAppOpenAd, which checks the lock, the first-launch rule and the ad itself. Closing
 * an ad locks again and loads the next one.
 */
#include "game/ads/app_open_ad_controller.h"

#include <algorithm>
#include <chrono>

#include "engine/core/log.h"
#include "engine/platform/prefs.h"
#include "game/analytics/ads_config.h"
#include "game/ads/iron_source_manager.h"
#include "game/services/ad_network.h"
#include "game/ads/consent_service.h"

using namespace engine;

// Null when there is no ad manager or its network is of another type; callers then skip their
// work, so no app-open ad is loaded or shown.
HouseAdNetwork* AppOpenAdController::Network() const {
    IronSourceManager* ads = IronSourceManager::Instance();
    return ads ? dynamic_cast<HouseAdNetwork*>(ads->network()) : nullptr;
}

void AppOpenAdController::SetLockAOA(bool value) {
    lockAOA = value;
    if (value) {
        // An earlier timer left running would end the new lock too soon: locked at 0 s and again
        // at 2 s, the lock must last until 5 s, not 3 s.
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
    if (Prefs::IsOpen()) {
        const int launches = Prefs::GetInt(kLaunchesKey, 0);
        // Decided from the count before it is raised: a stored 0 makes this the first launch and
        // saves 1, a stored 1 makes it a later one and saves 2. With the store closed,
        // _firstLaunch stays false.
        _firstLaunch = launches <= 0;
        Prefs::SetInt(kLaunchesKey, std::max(0, launches) + 1);
    }
}

const char* AppOpenAdController::CapReason() const {
    if (_firstLaunch && !_gameStarted && !ADS::Config().aoaBeforeFirstGame) return "a first launch waits for its first game";
    return nullptr;
}

void AppOpenAdController::Start() {
    // Our own interstitials and rewarded videos are no return from the background: no
    // app-open ad follows them (the ad networks forbid one right after another
    // full-screen ad).
    if (cmpEnable) {
        RunConsentStep("AOA", [ref = ObjectRef<AppOpenAdController>(this)] {
            if (AppOpenAdController* self = ref.Get()) self->OnConsentInfoUpdated(nullptr);
        });
    } else {
        // Our app-open SDK needs starting before its first load.
        if (HouseAdNetwork* n = Network()) n->InitAppOpen({});
        LoadAppOpenAd();
    }
    // The launch ad comes before any game: a first launch has none.
    if (showAoaWhenOpenApp && !_launchCancelled && !CapReason()) showOpenApp = Routines::Start(this, IEShowOpenApp());
}

void AppOpenAdController::OnConsentInfoUpdated(const std::string* consentError) {
    // Reached once the consent step allowed ads: start the SDK, then load.
    if (consentError) {
        Log::Error("AOA: %s", consentError->c_str());
        return;
    }
    HouseAdNetwork* n = Network();
    if (!n) return;
    // The load waits for the SDK's callback, which may come after this object is gone, hence the
    // tested reference.
    n->InitAppOpen([ref = ObjectRef<AppOpenAdController>(this)] {
        if (AppOpenAdController* self = ref.Get()) self->LoadAppOpenAd();
    });
}

Routine AppOpenAdController::IEShowOpenApp() {
    co_await WaitUntil([this] {
        HouseAdNetwork* n = Network();
        return _hasAd && n && n->CanShowAppOpenAd();
    });
    // The lock set in Awake may still hold, and ShowAppOpenAd would then return without showing
    // anything.
    lockAOA = false;
    ShowAppOpenAd();
    isShowOpenApp = true;
}

bool AppOpenAdController::LaunchRoutineRunning() const {
    Application* app = Application::Current();
    return app && app->Get<RoutineRunner>().IsRunning(showOpenApp);
}

void AppOpenAdController::LoadAppOpenAd() {
    HouseAdNetwork* n = Network();
    if (!n) return;
    // One ad is held at a time: the old one is given up first, and _hasAd stays false until the
    // callback reports success.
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
    // Each successful load comes through here; the flag keeps a second load from adding the
    // handlers again, which would run OnAdClosed twice per ad.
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
    // Closing the ad can look like a return to the app; the lock makes ShowAppOpenAd refuse for
    // the next 3 s.
    SetLockAOA(true);
    LoadAppOpenAd();
}

void AppOpenAdController::OnAdFailedToShow(const std::string& error) {
    Log::Error("AOA: App open ad failed to open full screen content with error : %s", error.c_str());
    // _hasAd is not cleared here, so LoadAppOpenAd destroys the ad that failed before it asks for
    // a new one.
    LoadAppOpenAd();
}

void AppOpenAdController::ShowAppOpenAd() {
    if (lockAOA) return;
    if (const char* capped = CapReason()) {
        Log::Info("AOA: App open ad not shown: %s.", capped);
        return;
    }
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
    _gameStarted = true;  // called as a game starts from the home screen
    if (isShowOpenApp) return;
    // Covers a call that comes before Start, which tests this flag; a routine already waiting is
    // stopped below.
    _launchCancelled = true;
    Routines::Stop(showOpenApp);
}

void AppOpenAdController::OnApplicationFocus(bool focused) { focused ? Return() : Leave(); }
void AppOpenAdController::OnApplicationPause(bool paused) { paused ? Leave() : Return(); }

void AppOpenAdController::Leave() {
    // Focus loss and pause can both arrive, and the first sets the time: focus lost at 10 s and
    // paused at 12 s, the trip counts from 10 s.
    if (!_leftAt) _leftAt = Clock::UtcNow();
}

void AppOpenAdController::Return() {
    // A pause and a focus loss are one trip to the background: the first return ends it.
    if (!_leftAt) return;
    const auto away = std::chrono::duration<double>(Clock::UtcNow() - *_leftAt).count();
    _leftAt.reset();
    const int least = ADS::Config().aoaMinBackgroundSeconds;
    if (away < least) {
        Log::Info("AOA: back after %.0f s in the background (an ad needs %d s)", away, least);
        return;
    }
    ShowAppOpenAd();
}

void AppOpenAdController::OnDestroy() {
    // Just the two handlers bound to this object need removing; the logging ones capture nothing.
    if (HouseAdNetwork* n = Network(); n && _subscribed) {
        n->events().appOpenClosed.Remove(this, &AppOpenAdController::OnAdClosed);
        n->events().appOpenFailedToShow.Remove(this, &AppOpenAdController::OnAdFailedToShow);
    }
}

void ConsentComponent::Start() {
    if (!ADS::Config().cmpEnable) return;
    RunConsentStep("CMP", [] {
        if (IronSourceManager* ads = IronSourceManager::Instance())
            if (auto* n = dynamic_cast<HouseAdNetwork*>(ads->network())) n->InitAppOpen({});
    });
}

AppOpenAdController* CreateAppOpenAdController(bool cmpEnable, bool showAoaWhenOpenApp) {
    // An existing controller keeps its own switches; the arguments count only when a new one is
    // made.
    if (AppOpenAdController* existing = AppOpenAdController::Instance()) return existing;
    GameObject* go = GameObject::Create("AppOpenAdController");
    go->SetActive(false);  // the scene's switches before it wakes
    auto* c = go->AddComponent<AppOpenAdController>();
    c->cmpEnable = cmpEnable;
    c->showAoaWhenOpenApp = showAoaWhenOpenApp;
    go->SetActive(true);
    return c;
}
