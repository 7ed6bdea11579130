#pragma once
// The pacing constants of the ads, as the game starts with them; the remote
// configuration sets them by name when its answer arrives.
#include <string>

#include "game/analytics/tessel_config.h"

namespace ADS {

class GameConfig : public analytics::TesselConfig {
public:
    /// Seconds of play between ad breaks.
    static inline int secondBetweenADA = 60;
    /// A newly reached fruit level above this shows the "GamePlay_NewFruit" interstitial.
    static inline int indexFruitShowInter = 6;
    /// Ad breaks start once the highest fruit level in the tank is above this.
    static inline int indexFruitShowAdBreak = 6;
    /// Whether the consent step runs.
    static inline bool cmpEnable = false;

    // The ad network's capping, as its dashboard would set it (the game's own calls for
    // interstitials are not paced).
    /// Seconds between two interstitials of any placement.
    static inline int interCapGapSeconds = 60;
    /// Seconds between any full-screen ad closing and an interstitial.
    static inline int interCapAfterAnyAdSeconds = 30;
    /// No interstitial in the player's first seconds in the app.
    static inline int interCapFirstSeconds = 120;
    /// Per placement, "Name=seconds,Name=seconds" (empty: only the caps above).
    static inline std::string interCapPlacements;
    /// An app-open ad on a return only after this long in the background.
    static inline int aoaMinBackgroundSeconds = 30;
    /// Whether an app-open ad may show on a first launch before its first game.
    static inline bool aoaBeforeFirstGame = false;
};

}  // namespace ADS
