#pragma once
// App-open ads: one kept instance that keeps one ad loaded, shows it once after launch
// (if the scene asks) and when the app comes back after a while in the background,
// under a 3 s lock that keeps two from following each other. A first launch shows
// none before its first game. A full-screen ad of ours closing is no return from the
// background. It can run the consent step first; refused consent means no app-open
// ad is loaded in the run.
#include <optional>
#include <string>

#include "engine/platform/clock.h"

#include "engine/core/singleton.h"
#include "engine/routine/routine.h"

class HouseAdNetwork;

class AppOpenAdController : public Utilities::SingletonDontDestroy<AppOpenAdController> {
public:
    /// The ad network's account and unit numbers.
    std::string _adUnitId = "house-7362514/1001";
    bool cmpEnable = false;
    bool showAoaWhenOpenApp = false;

    bool LockAOA() const { return lockAOA; }
    void SetLockAOA(bool value);

    void ShowAppOpenAd();
    void LoadAppOpenAd();
    void StopShowOpenApp();
    void OnConsentInfoUpdated(const std::string* consentError);

    bool isShowOpenAppDone() const { return isShowOpenApp; }
    bool HasAd() const { return _hasAd; }
    bool LaunchRoutineRunning() const;
    int shown() const { return _shown; }
    /// No launch of this install came before this one.
    bool firstLaunch() const { return _firstLaunch; }
    /// The launches counted so far, this one included.
    static constexpr const char* kLaunchesKey = "aoa_launches";

    void Awake() override;
    void Start() override;
    void OnDestroy() override;
    void OnApplicationFocus(bool focused) override;
    void OnApplicationPause(bool paused) override;

private:
    engine::Routine IEUnlock();
    engine::Routine IEShowOpenApp();
    HouseAdNetwork* Network() const;
    void Subscribe();
    void OnAdClosed();
    void OnAdFailedToShow(const std::string& error);
    /// The app went to the background, or came back from it.
    void Leave();
    void Return();
    /// Why no app-open ad may show now by the capping rules (null: it may).
    const char* CapReason() const;

    bool isShowOpenApp = false;
    bool lockAOA = true;
    bool _hasAd = false;
    bool _subscribed = false;
    bool _launchCancelled = false;
    bool _firstLaunch = false;
    bool _gameStarted = false;
    std::optional<engine::Instant> _leftAt;
    int _shown = 0;
    engine::RoutineHandle showOpenApp, _unlockRoutine;
};

/// The consent step on its own, when the ads configuration enables it: it ends with
/// the app-open SDK started; nothing is loaded by it.
class ConsentComponent : public engine::Behaviour {
public:
    void Start() override;
};

/// The kept controller with the scene's two switches.
AppOpenAdController* CreateAppOpenAdController(bool cmpEnable, bool showAoaWhenOpenApp);
