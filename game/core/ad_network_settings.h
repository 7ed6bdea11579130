#pragma once
// The ad network's behaviour as settings (`--ads`), apart from the network itself so
// that option parsing and game setup need no interface headers.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// How the network behaves. Set from `--ads` or by tests.
struct AdNetworkSettings {
    float loadDelaySeconds = 2.f;     // from a load request to its answer
    float fillRate = 0.9f;            // chance an answered request brings an ad
    float failureRate = 0.05f;        // chance a request fails with a network error
    float retrySeconds = 4.f;         // the network's own pause before it asks again
    float interstitialSeconds = 5.f;  // countdown before an interstitial can be closed
    float rewardedSeconds = 15.f;     // a rewarded video grants once this has run
    bool autoClose = false;           // an ad closes itself when its countdown ends (bots)
    /// What the consent service answers: the form is required (until answered), not
    /// required, or the consent information cannot be fetched.
    enum class Consent { Required, NotRequired, Failing };
    Consent consent = Consent::NotRequired;
    uint64_t seed = 1;                // the network's own dice; the game's are untouched
};

/// "ready" (always filled at once), "never" (no fill), "flaky" (slow, half filled,
/// failures), "normal", or key=value pairs after an optional preset, comma separated:
/// delay=S, fill=0..1, fail=0..1, retry=S, inter=S, reward=S, auto=0|1, seed=N,
/// consent=required|none|fail.
/// Example: "flaky,reward=3". On a bad text, out is untouched and error says why.
bool ParseAdNetworkSettings(std::string_view text, AdNetworkSettings& out, std::string& error);

/// How often the network lets full-screen ads show, as a mediation dashboard sets it
/// (the game's remote configuration fills it in). Defaults follow the common guidance.
struct AdCapping {
    /// Between two interstitials of any placement.
    float interstitialGapSeconds = 60;
    /// None this soon after any full-screen ad closed (a rewarded video, an app-open ad).
    float afterAnyAdSeconds = 30;
    /// None in a player's first minutes in the app (counted across launches).
    float firstInterstitialAfterSeconds = 120;
    /// Between two interstitials of one placement, where set ("EndGame_Replay=90").
    struct Placement {
        std::string name;
        float gapSeconds = 0;
    };
    std::vector<Placement> placements;
};

/// "Name=S,Name=S" (empty: none). On a bad text, out is untouched and error says why.
bool ParseAdPlacementCaps(std::string_view text, std::vector<AdCapping::Placement>& out, std::string& error);
