#pragma once
// The pacing constants of the ads, as the game starts with them. The remote
// configuration may set them later; until it exists these are the values.
namespace ADS {

class GameConfig {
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
