#pragma once
// The pacing constants of the ads, as the game starts with them; the remote
// configuration sets them by name when its answer arrives (analytics::TesselConfig
// holds one set per application).
#include <string>

namespace ADS {

struct GameConfig {
    /// Seconds of play between ad breaks.
    int secondBetweenADA = 60;
    /// A newly reached fruit level above this shows the "GamePlay_NewFruit" interstitial.
    int indexFruitShowInter = 6;
    /// Ad breaks start once the highest fruit level in the tank is above this.
    int indexFruitShowAdBreak = 6;
    /// Whether the consent step runs.
    bool cmpEnable = false;

    // The ad network's capping, as its dashboard would set it (the game's own calls for
    // interstitials are not paced).
    /// Seconds between two interstitials of any placement.
    int interCapGapSeconds = 60;
    /// Seconds between any full-screen ad closing and an interstitial.
    int interCapAfterAnyAdSeconds = 30;
    /// No interstitial in the player's first seconds in the app.
    int interCapFirstSeconds = 120;
    /// Per placement, "Name=seconds,Name=seconds" (empty: only the caps above).
    std::string interCapPlacements;
    /// An app-open ad on a return only after this long in the background.
    int aoaMinBackgroundSeconds = 30;
    /// Whether an app-open ad may show on a first launch before its first game.
    bool aoaBeforeFirstGame = false;
};

/// The live application's values (the defaults outside an application).
const GameConfig& Config();

}  // namespace ADS
