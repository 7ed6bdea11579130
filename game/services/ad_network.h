#pragma once
// The ad network the game talks to, behind a narrow interface a mediation SDK could
// later sit behind. The network here is our own: it "loads" ads after a delay with a
// fill rate and failures, shows house ads drawn by us (a countdown and a close
// button, on unscaled time), keeps a bottom banner and reports impressions with a
// simulated revenue. Every event is raised on the main thread, inside a frame.
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/core.h"
#include "engine/ui/ui.h"
#include "game/core/ad_network_settings.h"

/// What an impression reports (revenue in USD; none when the network has no figure).
struct AdImpressionData {
    std::string adNetwork;
    std::string adUnit;
    std::string instanceName;
    std::optional<double> revenue;
};

struct AdNetworkEvents {
    engine::Event<> rewardedVideoOpened;
    engine::Event<> rewardedVideoClosed;
    engine::Event<> rewardedVideoRewarded;
    engine::Event<bool> rewardedVideoAvailabilityChanged;
    engine::Event<> interstitialOpened;
    engine::Event<> interstitialClosed;
    engine::Event<> interstitialReady;
    engine::Event<const std::string&> interstitialLoadFailed;
    /// A show the network refused (capped, nothing loaded, another ad up); raised
    /// before the show call returns.
    engine::Event<const std::string&> interstitialShowFailed;
    engine::Event<const AdImpressionData*> impressionSucceeded;
    engine::Event<> bannerLoaded;
    // App-open ads.
    engine::Event<double, const std::string&> appOpenPaid;  // value, currency code
    engine::Event<> appOpenImpression;
    engine::Event<> appOpenOpened;
    engine::Event<> appOpenClosed;
    engine::Event<const std::string&> appOpenFailedToShow;
};

class IAdNetwork {
public:
    virtual ~IAdNetwork() = default;
    virtual const char* MediationName() const = 0;
    virtual void SetConsent(bool consent) = 0;
    virtual void Init(const std::string& appKey) = 0;
    /// Rewarded videos reload by themselves after each show; interstitials only when asked.
    virtual void LoadRewardedVideo() = 0;
    virtual void LoadInterstitial() = 0;
    virtual bool IsRewardedVideoAvailable() const = 0;
    virtual bool IsInterstitialReady() const = 0;
    virtual void ShowRewardedVideo() = 0;
    /// The network caps interstitials per placement and in all: a capped show raises
    /// interstitialShowFailed instead of opening.
    virtual void ShowInterstitial(const std::string& placement) = 0;
    /// Smart size, bottom of the screen.
    virtual void LoadBanner() = 0;
    virtual void DisplayBanner() = 0;
    virtual void HideBanner() = 0;
    virtual void OnApplicationPause(bool paused) = 0;

    AdNetworkEvents& events() { return _events; }

private:
    AdNetworkEvents _events;
};

/// What the network has shown (the run's `--stats`).
struct AdCounters {
    int interstitials = 0;
    int rewardedVideos = 0;
    int appOpenAds = 0;
    int interstitialsCapped = 0;
    /// Full-screen ads that started within kBackToBackSeconds of another one closing.
    int backToBack = 0;
};

/// Our network, as a component on a kept object; it draws its ads on its own
/// overlay canvases above everything else.
class HouseAdNetwork : public engine::Behaviour, public IAdNetwork {
public:
    static constexpr int kFullScreenSortingOrder = 31000;  // above toasts and popups
    static constexpr int kBannerSortingOrder = 29500;
    static constexpr float kBannerHeight = 150;             // canvas units of 1080 x 1920
    static constexpr double kBackToBackSeconds = 2;
    /// The player's seconds in the app, kept across launches for the first-minutes cap.
    static constexpr const char* kSecondsInAppKey = "ads_seconds_in_app";

    enum class AdKind { Interstitial, Rewarded, AppOpen };
    enum class SlotState { Idle, Loading, Ready, Showing };

    void SetSettings(const AdNetworkSettings& settings);
    const AdNetworkSettings& settings() const { return _settings; }
    void SetCapping(const AdCapping& capping) { _capping = capping; }
    const AdCapping& capping() const { return _capping; }
    /// Why an interstitial of this placement may not show now (empty: it may).
    std::string InterstitialCapReason(const std::string& placement) const;
    const AdCounters& counters() const { return _counters; }
    /// Seconds the player has spent in the app, outside ads, over every launch.
    double secondsInApp() const { return _secondsInApp; }

    // IAdNetwork
    const char* MediationName() const override { return "house"; }
    void SetConsent(bool consent) override { _consent = consent; }
    void Init(const std::string& appKey) override;
    void LoadRewardedVideo() override { RequestLoad(_rewarded); }
    void LoadInterstitial() override { RequestLoad(_interstitial); }
    bool IsRewardedVideoAvailable() const override { return _rewarded.state == SlotState::Ready; }
    bool IsInterstitialReady() const override { return _interstitial.state == SlotState::Ready; }
    void ShowRewardedVideo() override { Show(AdKind::Rewarded); }
    void ShowInterstitial(const std::string& placement) override;
    void LoadBanner() override;
    void DisplayBanner() override;
    void HideBanner() override;
    void OnApplicationPause(bool paused) override { _appPaused = paused; }

    // The app-open SDK: one ad at a time, loaded on request, shown full screen.
    void InitAppOpen(std::function<void()> ready) {
        _appOpenInitialized = true;
        if (ready) ready();
    }
    bool appOpenInitialized() const { return _appOpenInitialized; }
    /// done(loaded, response or error) once the network answers.
    void LoadAppOpenAd(const std::string& adUnitId, std::function<void(bool, const std::string&)> done);
    bool CanShowAppOpenAd() const { return _appOpen.state == SlotState::Ready && !_showing; }
    void ShowAppOpenAd();
    /// Forgets the loaded app-open ad.
    void DestroyAppOpenAd() {
        if (_appOpen.state == SlotState::Ready) SetState(_appOpen, SlotState::Idle);
    }
    SlotState appOpenState() const { return _appOpen.state; }

    bool initialized() const { return _initialized; }
    bool consent() const { return _consent; }
    SlotState rewardedState() const { return _rewarded.state; }
    SlotState interstitialState() const { return _interstitial.state; }
    /// The full-screen ad open now, if any.
    bool IsShowing() const { return _showing.has_value(); }
    std::optional<AdKind> showingKind() const { return _showing; }
    /// Seconds left on the showing ad's countdown (0 once it has run out).
    float countdownLeft() const { return _countdown; }
    bool bannerVisible() const;
    /// The full-screen ads' view (inactive while none shows).
    engine::GameObject* fullScreenView() const { return _fullScreenRoot.Get(); }
    /// The close button of the showing ad (null when none shows or it is hidden).
    engine::Button* closeButton() const;
    /// Answers every pending load now, by the current settings (tests).
    void AnswerPendingLoads();
    /// Drops loaded ads that are not showing (tests making ads unavailable).
    void DropLoadedAds();
    /// Closes the showing ad as its close button would.
    void CloseShowingAd();

    void Awake() override;
    void Update() override;

private:
    struct Slot {
        AdKind kind;
        SlotState state = SlotState::Idle;
        float timer = 0;  // seconds left until the pending answer
        bool requested = false;
        std::mt19937_64 rng{1};  // its own dice: one kind's answers never shift the other's
    };
    void RequestLoad(Slot& slot);
    void Answer(Slot& slot);
    void SetState(Slot& slot, SlotState state);
    void Show(AdKind kind);
    void BuildViews();
    void FillHouseAd(AdKind kind);
    void RefreshCountdownText();
    void SetCountdownText(AdKind kind, int seconds);
    float CountdownFor(AdKind kind) const;
    /// Fills the full-screen view with the ad a show of kind would bring and has it
    /// made ready ahead (text, glyphs, art at its size), so its first frame costs no
    /// more than any other.
    void PrepareView(AdKind kind);
    void FinishShow();
    void CountInApp(float dt);
    static bool Roll(std::mt19937_64& rng, float chance);

    AdNetworkSettings _settings;
    std::mt19937_64 _rng{1};
    bool _consent = false;
    bool _initialized = false;
    bool _appPaused = false;
    Slot _interstitial{AdKind::Interstitial};
    Slot _rewarded{AdKind::Rewarded};
    Slot _appOpen{AdKind::AppOpen};
    bool _appOpenInitialized = false;
    std::function<void(bool, const std::string&)> _appOpenDone;
    std::optional<AdKind> _showing;
    float _countdown = 0;
    bool _watchedToEnd = false;
    int _shownCountdown = -1;
    float _timeScaleBeforeAd = 1;
    int _houseAdIndex = 0;

    AdCapping _capping;
    AdCounters _counters;
    double _secondsInApp = 0;
    std::optional<double> _lastAdClosedAt;      // unscaled time
    std::optional<double> _lastInterstitialAt;  // close of the last one, unscaled time
    struct PlacementShown {
        std::string name;
        double at = 0;
    };
    std::vector<PlacementShown> _placementShown;  // when each placement's last one closed
    std::string _showingPlacement;

    enum class BannerState { None, Loading, Loaded };
    BannerState _banner = BannerState::None;
    float _bannerTimer = 0;
    bool _bannerDisplayed = false;

    engine::ObjectRef<engine::GameObject> _fullScreenRoot;
    engine::ObjectRef<engine::GameObject> _bannerRoot;
    engine::ObjectRef<engine::RichText> _titleTmp;
    engine::ObjectRef<engine::RichText> _bodyTmp;
    engine::ObjectRef<engine::RichText> _countdownTmp;
    engine::ObjectRef<engine::RichText> _kindTmp;
    engine::ObjectRef<engine::Image> _artImage;
    engine::ObjectRef<engine::Image> _artImage2;
    engine::ObjectRef<engine::Button> _closeButton;
    engine::ObjectRef<engine::RichText> _bannerTmp;
};
