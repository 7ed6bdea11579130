#pragma once
// The pacing constants of the ads, as the game starts with them; the remote
// configuration sets them by name when its answer arrives.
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
};

}  // namespace ADS
