/*
 * Simulates an ad network inside the game: a load is a timer that ends in an ad, a no-fill or an
 * error, and a show covers the screen with one of the game's own house ads. Each full-screen kind
 * has a slot that moves from Idle through Loading and Ready to Showing and back. Requests made
 * before Init wait for it, and Update then runs the timers. Show stops the game clock and
 * CloseShowingAd gives it back, records the times the caps are measured from and raises the
 * closing events. The two parsers turn option text into settings and placement caps.
 */
#include "game/services/ad_network.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/core/log.h"
#include "engine/platform/prefs.h"
#include "engine/platform/resources.h"
#include "engine/ui/ahead.h"
#include "game/core/ui_build.h"

using namespace engine;
using ui_build::Place;

namespace {

// Accepts a text only when the whole of it is one finite number: "4s" fails because stof stops
// after the 4, and "inf" or "nan" fail the last test. stof throws on text without a number and on
// values out of range, hence the catch. On false, out may already have been written, so callers
// must not use it.
bool ParseFloatValue(std::string_view s, float& out) {
    const std::string text(s);
    try {
        size_t used = 0;
        out = std::stof(text, &used);
        return used == text.size() && std::isfinite(out);
    } catch (...) {
        return false;
    }
}

// What the house ads promote: the game's own features.
struct HouseAd {
    const char* title;
    const char* body;
    const char* art;
    const char* art2;
};
constexpr HouseAd kHouseAds[] = {
    {"Stuck? Shake it!", "Shake the tank by hand for ten seconds and watch the pile settle.",
     "Sprites/Item/BoosterShake", "Sprites/Default/Fruits/6"},
    {"One smash, more room", "The hammer clears any fruit you pick. Find it in the booster bar.",
     "Sprites/Item/BoosterHammer", "Sprites/Default/Fruits/9"},
    {"Spooky fruit skins", "Bat berries, ghosts and giant pumpkins wait in the skin shop.",
     "Sprites/Halloween/Fruits/11", "Sprites/Halloween/Fruits/5"},
    {"Come back every day", "Login gifts, five video rewards and ten quests a day.",
     "Sprites/Item/Gold", "Sprites/Default/Fruits/11"},
};
// Taken from the table's size, so an ad added to the table joins the rotation in FinishShow
// without another change.
constexpr int kHouseAdCount = static_cast<int>(sizeof kHouseAds / sizeof kHouseAds[0]);

constexpr const char* kBannerTexts[] = {
    "FruitTank: merge up to the watermelon!",
    "New: Halloween skins in the shop",
    "Daily quests refill at midnight",
};

}  // namespace

bool ParseAdNetworkSettings(std::string_view text, AdNetworkSettings& out, std::string& error) {
    AdNetworkSettings s = out;
    size_t start = 0;
    bool first = true;
    // The comparison includes text.size() so that an empty text, or the empty item after a
    // trailing comma as in "ready,", is still visited and reported.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        std::string_view item = text.substr(start, comma - start);
        start = comma + 1;
        if (item.empty()) {
            error = "--ads: empty item in \"" + std::string(text) + "\"";
            return false;
        }
        const size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            // A preset replaces the whole struct and would wipe out the keys before it. Since
            // first turns false after one item, a second preset is refused too.
            if (!first) {
                error = "--ads: a preset (" + std::string(item) + ") must come first";
                return false;
            }
            // Assigning a preset returns the fields it does not name to their defaults, so the
            // seed and the consent are carried across by hand.
            const uint64_t seed = s.seed;
            const auto consent = s.consent;
            if (item == "ready") s = {.loadDelaySeconds = 0, .fillRate = 1, .failureRate = 0, .retrySeconds = 0};
            else if (item == "never") s = {.fillRate = 0, .failureRate = 0};
            else if (item == "flaky") s = {.loadDelaySeconds = 4, .fillRate = 0.5f, .failureRate = 0.25f, .retrySeconds = 6};
            else if (item == "normal") s = AdNetworkSettings{};
            else {
                error = "--ads: unknown preset " + std::string(item) + " (ready, never, flaky, normal)";
                return false;
            }
            s.seed = seed;
            s.consent = consent;
        } else {
            const std::string_view key = item.substr(0, eq);
            const std::string_view value = item.substr(eq + 1);
            float f = 0;
            // Leaves the parsed value in f and writes the error itself, so the branches below just
            // return. Both limits are allowed; "fill=1.5" gives "fill wants a number in [0, 1]".
            auto number = [&](float lo, float hi) {
                if (!ParseFloatValue(value, f) || f < lo || f > hi) {
                    char range[64];
                    std::snprintf(range, sizeof range, " wants a number in [%g, %g]", static_cast<double>(lo),
                                  static_cast<double>(hi));
                    error = "--ads: " + std::string(key) + range;
                    return false;
                }
                return true;
            };
            if (key == "delay") { if (!number(0, 600)) return false; s.loadDelaySeconds = f; }
            else if (key == "fill") { if (!number(0, 1)) return false; s.fillRate = f; }
            else if (key == "fail") { if (!number(0, 1)) return false; s.failureRate = f; }
            else if (key == "retry") { if (!number(0, 600)) return false; s.retrySeconds = f; }
            else if (key == "inter") { if (!number(0, 120)) return false; s.interstitialSeconds = f; }
            else if (key == "reward") { if (!number(0, 120)) return false; s.rewardedSeconds = f; }
            else if (key == "auto") {
                if (value != "0" && value != "1") { error = "--ads: auto wants 0 or 1"; return false; }
                s.autoClose = value == "1";
            } else if (key == "consent") {
                if (value == "required") s.consent = AdNetworkSettings::Consent::Required;
                else if (value == "none") s.consent = AdNetworkSettings::Consent::NotRequired;
                else if (value == "fail") s.consent = AdNetworkSettings::Consent::Failing;
                else { error = "--ads: consent wants required, none or fail"; return false; }
            } else if (key == "seed") {
                uint64_t seed = 0;
                // For an unsigned number from_chars takes digits only, so a sign or a leading
                // space fails. A value too large for 64 bits is reported in ec, and a rest such as
                // the x in "12x" shows as ptr stopping short of the end.
                auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), seed);
                if (ec != std::errc() || ptr != value.data() + value.size()) {
                    error = "--ads: seed wants a whole number";
                    return false;
                }
                s.seed = seed;
            } else {
                error = "--ads: unknown key " + std::string(key) + " (delay, fill, fail, retry, inter, reward, auto, seed, consent)";
                return false;
            }
        }
        first = false;
        if (comma == text.size()) break;
    }
    out = s;
    return true;
}

// Reads "Name=seconds" items: "A=60,B=30" gives two caps. An empty text is valid and clears the
// list, unlike in the settings parser. A name given twice is kept twice, and since
// InterstitialCapReason tests each matching entry, the longer gap wins. On an error out keeps its
// old list.
bool ParseAdPlacementCaps(std::string_view text, std::vector<AdCapping::Placement>& out, std::string& error) {
    std::vector<AdCapping::Placement> caps;
    for (size_t start = 0; !text.empty() && start <= text.size();) {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        const std::string_view item = text.substr(start, comma - start);
        start = comma + 1;
        const size_t eq = item.find('=');
        float seconds = 0;
        if (eq == std::string_view::npos || eq == 0 || !ParseFloatValue(item.substr(eq + 1), seconds) || seconds < 0) {
            error = "placement caps: \"" + std::string(item) + "\" is not Name=seconds";
            return false;
        }
        caps.push_back({std::string(item.substr(0, eq)), seconds});
    }
    out = std::move(caps);
    return true;
}

// --- network ---------------------------------------------------------------

void HouseAdNetwork::SetSettings(const AdNetworkSettings& settings) {
    _settings = settings;
    // Interstitial and rewarded loads draw from generators of their own, so the results of one
    // kind do not shift with the number of requests of the other. Seed 5 gives 5 here and 11 and
    // 12 for the two slots. Calling this again starts all three sequences over.
    _rng.seed(settings.seed);
    _interstitial.rng.seed(settings.seed * 2 + 1);
    _rewarded.rng.seed(settings.seed * 2 + 2);
}

void HouseAdNetwork::Awake() {
    BuildViews();
    // Time from earlier runs is added to, so the first-minutes cap spans restarts. A negative
    // stored value counts as 0.
    if (Prefs::IsOpen()) _secondsInApp = std::max(0, Prefs::GetInt(kSecondsInAppKey, 0));
}

void HouseAdNetwork::CountInApp(float dt) {
    if (_appPaused || _showing) return;
    // The fraction is kept in memory and a write happens only when a whole second is crossed:
    // 41.98 plus 0.05 goes from 41 to 42 and saves 42.
    const int before = static_cast<int>(_secondsInApp);
    _secondsInApp += dt;
    // Kept only while it can still matter, until the first-minutes cap is passed: each
    // write is a committed save, and a player's later hours must not pay one a second.
    const int now = static_cast<int>(_secondsInApp);
    const float cap = std::min(3600.0f, _capping.firstInterstitialAfterSeconds);
    // Comparing the second before the step lets the write that reaches the cap through. With a cap
    // of 60 the last value saved is 60, so the next run starts already past the first minutes.
    if (now != before && before < cap && Prefs::IsOpen()) Prefs::SetInt(kSecondsInAppKey, now);
}

// Returns why an interstitial may not show now, or an empty string when it may. Gaps run from the
// moment an ad closed, in unscaled time, because the game clock stands still during an ad. With a
// gap of 30 s and a close at 100 s, a request at 129 s is refused and one at 130 s passes. Before
// the first close the optional times are empty and cannot refuse anything.
std::string HouseAdNetwork::InterstitialCapReason(const std::string& placement) const {
    if (_secondsInApp < _capping.firstInterstitialAfterSeconds) return "capped: the player's first minutes";
    const double now = Time::unscaledTime();
    if (_lastInterstitialAt && now - *_lastInterstitialAt < _capping.interstitialGapSeconds)
        return "capped: too soon after the last interstitial";
    if (_lastAdClosedAt && now - *_lastAdClosedAt < _capping.afterAnyAdSeconds)
        return "capped: too soon after another full-screen ad";
    for (const AdCapping::Placement& cap : _capping.placements) {
        if (cap.name != placement) continue;
        for (const PlacementShown& shown : _placementShown)
            if (shown.name == placement && now - shown.at < cap.gapSeconds)
                return "capped: too soon after the last one of " + placement;
    }
    return {};
}

void HouseAdNetwork::ShowInterstitial(const std::string& placement) {
    std::string reason;
    if (_showing) reason = "another ad is showing";
    else if (_interstitial.state != SlotState::Ready) reason = "no interstitial loaded";
    else reason = InterstitialCapReason(placement);
    if (!reason.empty()) {
        // Counts only refusals made by a cap: an ad was loaded and the screen was free. The slot
        // stays Ready, so the same ad can serve a later request.
        if (!_showing && _interstitial.state == SlotState::Ready) ++_counters.interstitialsCapped;
        Log::Info("ADS: interstitial for %s not shown: %s", placement.c_str(), reason.c_str());
        events().interstitialShowFailed.Raise(reason);
        return;
    }
    // Remembered until the close, when CloseShowingAd records the time under this name for the
    // placement caps.
    _showingPlacement = placement;
    Show(AdKind::Interstitial);
}

void HouseAdNetwork::Init(const std::string& appKey) {
    if (_initialized) return;
    // Must be set before the waiting requests are repeated below, or RequestLoad would only mark
    // them as waiting again.
    _initialized = true;
    Log::Info("ADS: house network started (key %s, consent %s)", appKey.c_str(), _consent ? "given" : "not given");
    // A request made before the start is answered from now on.
    for (Slot* slot : {&_interstitial, &_rewarded})
        if (slot->requested) {
            slot->requested = false;
            RequestLoad(*slot);
        }
    // A banner asked for earlier waits its full delay from here, since its timer did not run
    // before the start.
    if (_banner == BannerState::Loading) _bannerTimer = _settings.loadDelaySeconds;
}

// A certain outcome takes no number from the generator, so rates of 0 and 1 leave the sequence
// where it was.
bool HouseAdNetwork::Roll(std::mt19937_64& rng, float chance) {
    if (chance >= 1) return true;
    if (chance <= 0) return false;
    return std::uniform_real_distribution<float>(0.f, 1.f)(rng) < chance;
}

// Can be called repeatedly: a slot that is loading, loaded or on screen is left alone. Before Init
// the wish is only noted, and Init repeats it.
void HouseAdNetwork::RequestLoad(Slot& slot) {
    if (slot.state == SlotState::Ready || slot.state == SlotState::Showing || slot.state == SlotState::Loading) return;
    if (!_initialized) {
        slot.requested = true;
        return;
    }
    SetState(slot, SlotState::Loading);
    PrepareView(slot.kind);
    slot.timer = _settings.loadDelaySeconds;
    // With no delay the answer comes inside this call, so listeners hear of the ready or failed ad
    // before RequestLoad returns.
    if (slot.timer <= 0) Answer(slot);
}

// Raises the availability event for rewarded videos only when the slot enters or leaves Ready; a
// move from Loading to Idle is silent. The new state is stored first, so a listener that asks sees
// the state it is told about.
void HouseAdNetwork::SetState(Slot& slot, SlotState state) {
    const bool wasReady = slot.state == SlotState::Ready;
    slot.state = state;
    const bool ready = state == SlotState::Ready;
    if (slot.kind == AdKind::Rewarded && wasReady != ready) events().rewardedVideoAvailabilityChanged.Raise(ready);
}

// Decides how a load ends. Failure is rolled first and fill only for what is left: with "flaky"
// 25% are network errors, half of the other 75% are no-fills, and 37.5% become ready.
void HouseAdNetwork::Answer(Slot& slot) {
    if (slot.kind == AdKind::AppOpen) {
        // The app-open SDK answers its one load request and never retries by itself.
        const bool failed = Roll(slot.rng, _settings.failureRate);
        const bool filled = !failed && Roll(slot.rng, _settings.fillRate);
        SetState(slot, filled ? SlotState::Ready : SlotState::Idle);
        // The callback is taken out of the member before it runs, so it can start another load
        // whose own callback is not cleared afterwards.
        auto done = std::move(_appOpenDone);
        _appOpenDone = nullptr;
        if (done) done(filled, filled ? "house_app_open_" + std::to_string(_houseAdIndex) : failed ? "code 520: network error" : "code 509: no fill");
        return;
    }
    if (Roll(slot.rng, _settings.failureRate)) {
        SetState(slot, SlotState::Idle);
        if (slot.kind == AdKind::Interstitial) events().interstitialLoadFailed.Raise("code 520: network error");
    } else if (!Roll(slot.rng, _settings.fillRate)) {
        SetState(slot, SlotState::Idle);
        if (slot.kind == AdKind::Interstitial) events().interstitialLoadFailed.Raise("code 509: no fill");
    } else {
        SetState(slot, SlotState::Ready);
        if (slot.kind == AdKind::Interstitial) events().interstitialReady.Raise();
        return;
    }
    // Rewarded videos are the network's to keep loaded: it tries again by itself.
    if (slot.kind == AdKind::Rewarded) {
        slot.state = SlotState::Loading;
        // The retry comes no sooner than a normal load would take: "flaky" waits 6 s, the larger
        // of 6 and 4.
        slot.timer = std::max(_settings.retrySeconds, _settings.loadDelaySeconds);
        if (slot.timer <= 0) slot.timer = 0.5f;  // never answer twice in one frame
    }
}

void HouseAdNetwork::AnswerPendingLoads() {
    for (Slot* slot : {&_interstitial, &_rewarded, &_appOpen}) {
        if (slot->requested && _initialized) {
            slot->requested = false;
            RequestLoad(*slot);
        }
        // Ends the load now, whatever is left on its timer, with the usual dice. A rewarded slot
        // that fails is back in Loading afterwards, so an ad is certain only with a fill rate of 1
        // and a failure rate of 0.
        if (slot->state == SlotState::Loading) Answer(*slot);
    }
    if (_banner == BannerState::Loading && _initialized) {
        _banner = BannerState::Loaded;
        events().bannerLoaded.Raise();
    }
}

void HouseAdNetwork::DropLoadedAds() {
    for (Slot* slot : {&_interstitial, &_rewarded})
        if (slot->state == SlotState::Ready) {
            // Going through SetState tells listeners that the rewarded video is gone; the direct
            // change to Loading below has nothing more to announce. An interstitial stays Idle
            // until it is requested again.
            SetState(*slot, SlotState::Idle);
            if (slot->kind == AdKind::Rewarded) {  // it asks again later, as after a failure
                slot->state = SlotState::Loading;
                slot->timer = std::max(0.5f, _settings.retrySeconds);
            }
        }
}

void HouseAdNetwork::Update() {
    // Unscaled, because Show sets the time scale to 0 and a scaled step would leave the countdown
    // standing.
    const float dt = Time::unscaledDeltaTime();
    CountInApp(dt);
    if (_initialized) {
        for (Slot* slot : {&_interstitial, &_rewarded, &_appOpen}) {
            if (slot->state != SlotState::Loading) continue;
            slot->timer -= dt;
            if (slot->timer <= 0) Answer(*slot);
        }
        if (_banner == BannerState::Loading) {
            _bannerTimer -= dt;
            if (_bannerTimer <= 0) {
                _banner = BannerState::Loaded;
                events().bannerLoaded.Raise();
            }
        }
    }
    if (_showing) {
        if (_countdown > 0) {
            _countdown = std::max(0.f, _countdown - dt);
            if (_countdown <= 0) {
                // From here a close pays the reward. For the other kinds this is also the moment
                // the close button first appears.
                _watchedToEnd = true;
                if (Button* close = _closeButton.Get()) close->gameObject().SetActive(true);
            }
            RefreshCountdownText();
        }
        // Stands outside the countdown block so that an ad with a length of 0 is closed by the
        // next Update as well.
        if (_countdown <= 0 && _settings.autoClose) CloseShowingAd();
    }
}

// Loads one app-open ad and reports the result through done. This kind has its own start flag
// besides Init. A refused call answers done at once and leaves the load or show in progress, and
// its callback, as they were.
void HouseAdNetwork::LoadAppOpenAd(const std::string& adUnitId, std::function<void(bool, const std::string&)> done) {
    if (adUnitId.empty() || !_appOpenInitialized) {
        if (done) done(false, adUnitId.empty() ? "no ad unit id" : "the app-open SDK is not initialized");
        return;
    }
    if (_appOpen.state == SlotState::Loading || _appOpen.state == SlotState::Showing) {
        if (done) done(false, "a load or show is in progress");
        return;
    }
    if (_appOpen.state == SlotState::Ready) SetState(_appOpen, SlotState::Idle);  // the caller destroyed its ad
    _appOpenDone = std::move(done);
    SetState(_appOpen, SlotState::Loading);
    // The launch shows this ad the moment it arrives: its view is made ready meanwhile.
    PrepareView(AdKind::AppOpen);
    _appOpen.timer = _settings.loadDelaySeconds;
    // Before Init the slot stays in Loading and its timer stands still; Update starts to count it
    // down once the network is initialized.
    if (_appOpen.timer <= 0 && _initialized) Answer(_appOpen);
}

void HouseAdNetwork::ShowAppOpenAd() {
    // Show only logs when it refuses, so the conditions are tested here first to give the caller a
    // failure event. No caps apply to this kind.
    if (_showing || _appOpen.state != SlotState::Ready) {
        events().appOpenFailedToShow.Raise(_showing ? "another ad is showing" : "no app-open ad loaded");
        return;
    }
    Show(AdKind::AppOpen);
}

// Puts a loaded ad on screen and takes the game clock. The order counts: slot and _showing change
// first, then the view is filled and activated, and only then do the opened and revenue events go
// out, so listeners find the ad already up.
void HouseAdNetwork::Show(AdKind kind) {
    Slot& slot = kind == AdKind::Rewarded ? _rewarded : kind == AdKind::AppOpen ? _appOpen : _interstitial;
    if (_showing) {
        Log::Warn("ADS: an ad is already showing; show request ignored");
        return;
    }
    if (slot.state != SlotState::Ready) {
        Log::Warn("ADS: show asked with no %s loaded", kind == AdKind::Rewarded ? "rewarded video" : "interstitial");
        return;
    }
    SetState(slot, SlotState::Showing);
    _showing = kind;
    // Only counted and logged; the ad shows all the same.
    if (_lastAdClosedAt && Time::unscaledTime() - *_lastAdClosedAt < kBackToBackSeconds) {
        ++_counters.backToBack;
        Log::Info("ADS: a full-screen ad starts %.1f s after another one closed",
                  Time::unscaledTime() - *_lastAdClosedAt);
    }
    if (kind == AdKind::Interstitial) ++_counters.interstitials;
    else if (kind == AdKind::Rewarded) ++_counters.rewardedVideos;
    else ++_counters.appOpenAds;
    _watchedToEnd = false;
    _countdown = CountdownFor(kind);
    // No countdown gives -1, so the refresh below writes the label even when the ad starts at 0.
    _shownCountdown = -1;
    // The ad takes over the screen, as an ad activity pauses the game under it.
    _timeScaleBeforeAd = Time::timeScale();
    Time::SetTimeScale(0);
    FillHouseAd(kind);
    if (GameObject* root = _fullScreenRoot.Get()) root->SetActive(true);
    // A rewarded video can be closed from the start, at the price of the reward. The other kinds
    // hide the button until their countdown is over.
    if (Button* close = _closeButton.Get()) close->gameObject().SetActive(kind == AdKind::Rewarded || _countdown <= 0);
    if (_countdown <= 0) _watchedToEnd = true;
    RefreshCountdownText();

    if (kind == AdKind::Rewarded) events().rewardedVideoOpened.Raise();
    else if (kind == AdKind::AppOpen) events().appOpenOpened.Raise();
    else events().interstitialOpened.Raise();
    // Revenue per impression, as an eCPM of a few dollars would pay.
    const double lo = kind == AdKind::Rewarded ? 0.006 : 0.003;
    const double hi = kind == AdKind::Rewarded ? 0.022 : 0.012;
    if (kind == AdKind::AppOpen) {
        const double value = std::uniform_real_distribution<double>(0.002, 0.008)(_rng);
        events().appOpenImpression.Raise();
        events().appOpenPaid.Raise(value, "USD");
        return;
    }
    AdImpressionData data{"house", kind == AdKind::Rewarded ? "rewarded_video" : "interstitial",
                          std::string("house_") + std::to_string(_houseAdIndex),
                          std::uniform_real_distribution<double>(lo, hi)(_rng)};
    // The data lives on this stack frame, so a listener must copy what it wants to keep.
    events().impressionSucceeded.Raise(&data);
}

void HouseAdNetwork::CloseShowingAd() {
    if (!_showing) return;
    // Kind and reward are worked out before FinishShow, which clears _showing.
    const AdKind kind = *_showing;
    const bool granted = kind == AdKind::Rewarded && _watchedToEnd;
    FinishShow();
    const double now = Time::unscaledTime();
    // Recorded before any closing event, so a listener that asks for an interstitial right away
    // already meets the caps.
    _lastAdClosedAt = now;
    if (kind == AdKind::Interstitial) {
        _lastInterstitialAt = now;
        // One entry per placement, moved forward in time at each close, so the list grows with the
        // number of names and not with the number of ads.
        auto it = std::find_if(_placementShown.begin(), _placementShown.end(),
                               [&](const PlacementShown& p) { return p.name == _showingPlacement; });
        if (it == _placementShown.end()) _placementShown.push_back({_showingPlacement, now});
        else it->at = now;
    }
    if (kind == AdKind::Rewarded) {
        // Like the mobile networks: the close comes first and the grant after it, in
        // the same frame; the wrapper waits to the end of the frame before it decides.
        events().rewardedVideoClosed.Raise();
        if (granted) events().rewardedVideoRewarded.Raise();
        // RequestLoad ignores a slot that is still Showing, so it has to be Idle first.
        SetState(_rewarded, SlotState::Idle);
        RequestLoad(_rewarded);
    } else if (kind == AdKind::AppOpen) {
        SetState(_appOpen, SlotState::Idle);
        events().appOpenClosed.Raise();
    } else {
        // Idle before the event, so a listener can request the next interstitial from inside it.
        SetState(_interstitial, SlotState::Idle);
        events().interstitialClosed.Raise();
    }
}

void HouseAdNetwork::FinishShow() {
    // Cleared first: from here on the network counts as free, and a load can prepare the view
    // again.
    _showing.reset();
    if (GameObject* root = _fullScreenRoot.Get()) root->SetActive(false);
    // Only give the clock back if nobody changed it while the ad was up.
    if (Time::timeScale() == 0) Time::SetTimeScale(_timeScaleBeforeAd);
    // Moves to the next house ad after each show and wraps around, from index 3 back to 0 with
    // four ads.
    _houseAdIndex = (_houseAdIndex + 1) % kHouseAdCount;
}

// Gives the button only while a player could tap it; during an interstitial's countdown the result
// is null.
Button* HouseAdNetwork::closeButton() const {
    Button* b = _closeButton.Get();
    return b && _showing && b->gameObject().activeInHierarchy() ? b : nullptr;
}

// Only the first call has an effect. Before Init the banner stays in Loading, and Init starts its
// delay afresh.
void HouseAdNetwork::LoadBanner() {
    if (_banner != BannerState::None) return;
    _banner = BannerState::Loading;
    _bannerTimer = _settings.loadDelaySeconds;
    if (_initialized && _bannerTimer <= 0) {
        _banner = BannerState::Loaded;
        events().bannerLoaded.Raise();
    }
}

void HouseAdNetwork::DisplayBanner() {
    _bannerDisplayed = true;
    // A call before the banner has loaded leaves the strip hidden; a call after bannerLoaded
    // brings it up.
    if (GameObject* root = _bannerRoot.Get()) root->SetActive(_banner == BannerState::Loaded);
}

void HouseAdNetwork::HideBanner() {
    _bannerDisplayed = false;
    if (GameObject* root = _bannerRoot.Get()) root->SetActive(false);
}

bool HouseAdNetwork::bannerVisible() const {
    GameObject* root = _bannerRoot.Get();
    return root && root->activeSelf();
}

// Takes the kind as a parameter instead of reading _showing, because PrepareView writes the text
// before any ad is on screen.
void HouseAdNetwork::SetCountdownText(AdKind kind, int seconds) {
    RichText* label = _countdownTmp.Get();
    if (!label) return;
    char buf[64];
    if (kind == AdKind::Rewarded) {
        if (seconds > 0) std::snprintf(buf, sizeof buf, "Reward in %d s", seconds);
        else std::snprintf(buf, sizeof buf, "Reward granted!");
    } else {
        if (seconds > 0) std::snprintf(buf, sizeof buf, "Close in %d s", seconds);
        else std::snprintf(buf, sizeof buf, "Thanks for watching");
    }
    label->SetText(buf);
}

void HouseAdNetwork::RefreshCountdownText() {
    if (!_showing) return;
    // Rounded up, so 4.2 s left reads 5 and the closing words appear only when the time is really
    // over. The label is rewritten when this whole number changes, not in each frame.
    const int seconds = static_cast<int>(std::ceil(_countdown));
    if (seconds == _shownCountdown) return;
    _shownCountdown = seconds;
    SetCountdownText(*_showing, seconds);
}

// App-open ads share the length of interstitials.
float HouseAdNetwork::CountdownFor(AdKind kind) const {
    return kind == AdKind::Rewarded ? _settings.rewardedSeconds : _settings.interstitialSeconds;
}

// Does the costly part of a show during the load: fills in the ad, sets the starting text and
// prepares the hidden view, so the show itself has less to do in its frame.
void HouseAdNetwork::PrepareView(AdKind kind) {
    GameObject* root = _fullScreenRoot.Get();
    if (!root || _showing) return;  // never refill the ad on screen
    // An app-open ad on its way shows first (the launch waits for it).
    if (_appOpen.state == SlotState::Loading || _appOpen.state == SlotState::Ready) kind = AdKind::AppOpen;
    // The ad a show of this kind would fill in now, at the countdown it starts from;
    // the other kinds differ in their marks only.
    FillHouseAd(kind);
    SetCountdownText(kind, static_cast<int>(std::ceil(CountdownFor(kind))));
    // One string with the letters of all three marks, "REWARDED AD", "APP OPEN AD" and "AD", so
    // the glyphs are there whichever one Show writes.
    if (RichText* k = _kindTmp.Get()) k->PrepareGlyphs("REWARDED APP OPEN AD");
    if (RichText* c = _countdownTmp.Get()) c->PrepareGlyphs("Reward in Close s");
    UI::PrepareAhead(*root);
}

void HouseAdNetwork::FillHouseAd(AdKind kind) {
    // The index moves only in FinishShow, so a show fills in the same ad that PrepareView made
    // ready.
    const HouseAd& ad = kHouseAds[_houseAdIndex];
    if (RichText* t = _titleTmp.Get()) t->SetText(ad.title);
    if (RichText* b = _bodyTmp.Get()) b->SetText(ad.body);
    if (RichText* k = _kindTmp.Get()) k->SetText(kind == AdKind::Rewarded ? "REWARDED AD" : kind == AdKind::AppOpen ? "APP OPEN AD" : "AD");
    if (Image* a = _artImage.Get()) a->sprite = Resources::Load<Sprite>(ad.art);
    if (Image* a = _artImage2.Get()) a->sprite = Resources::Load<Sprite>(ad.art2);
}

// Builds both views once, hidden, and keeps references to the parts that change later. The
// full-screen view is shared by all three kinds, which differ in their marks, countdown and close
// button.
void HouseAdNetwork::BuildViews() {
    // Full-screen ad: its own overlay canvas over everything.
    // Root canvases of their own (a root canvas is placed only at the top), kept with
    // the network.
    Application* app = Application::Current();
    Canvas* canvas = UI::CreateCanvas("HouseAd", Canvas::kScreenSpaceOverlay);
    if (app) app->scenes().DontDestroyOnLoad(&canvas->gameObject());
    canvas->SetSortingOrder(kFullScreenSortingOrder);
    // Its opaque backdrop hides the whole screen: nothing under it is drawn while it shows.
    canvas->coversScreen = true;
    GameObject* root = &canvas->gameObject();
    _fullScreenRoot = root;
    Transform* t = &root->transform();
    Image* backdrop = ui_build::Image("Backdrop", t, {}, "", Color::FromHex("#1B2A4A"));
    ui_build::Stretch(&backdrop->gameObject());
    backdrop->raycastTarget = true;  // nothing under the ad takes a tap
    // A lighter sky behind the card, and the ad's marks along the top.
    Image* sky = ui_build::Image("Sky", t, {{0.5f, 1}, {0, -400}, {1080, 800}}, "", Color::FromHex("#2E4C86"));
    // Anchored to both top corners, so the width follows the screen; a size delta of 0 across
    // means exactly as wide as the parent, with 800 as the height.
    sky->GetComponent<RectTransform>()->SetAnchors({0, 1}, {1, 1});
    sky->GetComponent<RectTransform>()->SetSizeDelta({0, 800});
    Image* kindPill = ui_build::Image("KindPill", t, {{0, 1}, {190, -90}, {300, 70}}, "Sprites/UI/Panel_Dim");
    _kindTmp = ui_build::Text("Kind", &kindPill->transform(), {}, "AD", 34, Color(1, 1, 1, 0.85f));
    ui_build::Stretch(&_kindTmp->gameObject());
    // Wide enough for "Thanks for watching" on one line, between the kind and the close.
    Image* countPill = ui_build::Image("CountdownPill", t, {{0.5f, 1}, {100, -90}, {540, 80}}, "Sprites/UI/Panel_Dim");
    _countdownTmp = ui_build::Text("Countdown", &countPill->transform(), {}, "", 44, Color::FromHex("#FFE27A"));
    ui_build::Stretch(&_countdownTmp->gameObject());
    _countdownTmp->enableWordWrapping = false;
    _countdownTmp->enableAutoSizing = true;  // a longer line shrinks rather than wraps
    _countdownTmp->fontSizeMin = 28;
    _countdownTmp->fontSizeMax = 44;

    Image* card = ui_build::Image("Card", t, {{0.5f, 0.5f}, {0, -20}, {920, 1280}}, "Sprites/UI/Panel");
    // The art, the words and the brand are children of the card, so their positions are measured
    // from its edges and move with it.
    Transform* c = &card->transform();
    ui_build::Image("ArtBack", c, {{0.5f, 1}, {0, -330}, {780, 500}}, "Sprites/UI/Panel_9Slice", Color::FromHex("#CFEFFF"));
    _artImage = ui_build::Image("Art", c, {{0.5f, 1}, {-120, -330}, {420, 420}}, "");
    _artImage->preserveAspect = true;
    _artImage2 = ui_build::Image("Art2", c, {{0.5f, 1}, {200, -420}, {260, 260}}, "");
    _artImage2->preserveAspect = true;
    // Each ad's words differ in length: they shrink to fit rather than run into the next.
    _titleTmp = ui_build::Text("Title", c, {{0.5f, 0.5f}, {0, -80}, {840, 120}}, "", 72, Color::FromHex("#5A3214"));
    _titleTmp->enableAutoSizing = true;
    _titleTmp->fontSizeMin = 44;
    _titleTmp->fontSizeMax = 72;
    _bodyTmp = ui_build::Text("Body", c, {{0.5f, 0.5f}, {0, -250}, {780, 200}}, "", 46, Color::FromHex("#6B4A2E"));
    _bodyTmp->enableAutoSizing = true;
    _bodyTmp->fontSizeMin = 32;
    _bodyTmp->fontSizeMax = 46;
    Image* brand = ui_build::Image("Brand", c, {{0.5f, 0}, {0, 120}, {560, 130}}, "Sprites/UI/Button_Green");
    RichText* brandText = ui_build::Text("Text", &brand->transform(), {{0.5f, 0.5f}, {0, 6}, {540, 110}}, "FruitTank", 56);
    brandText->outline = true;
    brandText->outlineColor = Color::FromHex("#2F7A1C");

    Button* close = ui_build::Button("CloseButton", t, {{1, 1}, {-90, -90}, {120, 120}}, "Sprites/UI/Close");
    _closeButton = close;
    // The handler keeps a plain pointer to the network, which therefore has to live as long as
    // this button does.
    close->onClick.Add([this] { CloseShowingAd(); });
    root->SetActive(false);

    // Banner: a strip along the bottom edge.
    Canvas* bannerCanvas = UI::CreateCanvas("HouseBanner", Canvas::kScreenSpaceOverlay);
    if (app) app->scenes().DontDestroyOnLoad(&bannerCanvas->gameObject());
    bannerCanvas->SetSortingOrder(kBannerSortingOrder);
    GameObject* banner = &bannerCanvas->gameObject();
    _bannerRoot = banner;
    // The centre sits half the banner's height above the bottom edge, so the strip ends exactly at
    // the edge. The two calls below then stretch it across the full width.
    RectTransform* strip = ui_build::Rect("Strip", &banner->transform(), {{0.5f, 0}, {0, kBannerHeight * 0.5f}, {1080, kBannerHeight}});
    strip->SetAnchors({0, 0}, {1, 0});
    strip->SetSizeDelta({0, kBannerHeight});
    Image* stripImage = ui_build::AddImage(&strip->gameObject(), nullptr, Color::FromHex("#263B66"), true);
    (void)stripImage;
    ui_build::Image("Icon", &strip->transform(), {{0, 0.5f}, {90, 0}, {110, 110}}, "Sprites/Default/Fruits/11");
    _bannerTmp = ui_build::Text("Text", &strip->transform(), {{0.5f, 0.5f}, {50, 0}, {860, 100}},
                                kBannerTexts[0], 36, Color::White());
    ui_build::Text("AdMark", &strip->transform(), {{1, 1}, {-40, -22}, {70, 36}}, "AD", 26, Color(1, 1, 1, 0.6f));
    banner->SetActive(false);
}
