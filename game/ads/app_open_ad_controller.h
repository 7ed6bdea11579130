#pragma once
// App-open ads: one kept instance that keeps one ad loaded, shows it once after launch
// (if the scene asks) and each time the app regains the focus, under a 3 s lock that
// keeps two from following each other. It can run the consent step first; refused
// consent means no app-open ad is loaded in the run.
#include <string>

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

    void Awake() override;
    void Start() override;
    void OnDestroy() override;
    void OnApplicationFocus(bool focused) override;

private:
    engine::Routine IEUnlock();
    engine::Routine IEShowOpenApp();
    HouseAdNetwork* Network() const;
    void Subscribe();
    void OnAdClosed();
    void OnAdFailedToShow(const std::string& error);
    void OnMediatedAdClosed();

    bool isShowOpenApp = false;
    bool lockAOA = true;
    bool _hasAd = false;
    bool _subscribed = false;
    bool _launchCancelled = false;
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
