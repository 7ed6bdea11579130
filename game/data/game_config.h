#pragma once
// The game's constant tables: score formulas, rewards, prices, effect scales.
#include <cstdint>
#include <map>
#include <string>

#include "game/data/item_type.h"

class GameConfig {
public:
    static constexpr int MaxItemLevel = 11;
    static constexpr int StartMergeIndex = 2;
    static constexpr int64_t StartMergeScore = 3;
    static constexpr float ComboCountdownDuration = 3.0f;
    static constexpr float ShakeDuration = 10.0f;

    static const std::map<ItemType, int32_t>& ItemPrice();
    static const std::map<int32_t, float>& ExplodeFxScaleMapping();

    /// 2L - 1 for a created level L (3 for L <= 2).
    static int64_t GetScoreByLevel(int32_t level);
    /// 0 before the second drop; otherwise base(level)^1.6 truncated (levels below 3 have base 3).
    static int64_t GetScoreBonusFirstMergeByLevelAndMoves(int32_t level, int32_t moves);
    /// 0 below a combo of 2; otherwise round-half-even(sqrt(combo)).
    static int64_t GetScoreComboByCombo(int32_t combo);
    /// Gold for a final score: round-half-even(score / 20).
    static int32_t GetRewardByScore(int64_t score);
    /// The inline sprite tag of an item's icon ("<sprite=1>" for gold), empty for others.
    static std::string GetItemSpriteText(ItemType itemType);
    /// Effect scale per fruit level; 1 for a level not in the table.
    static float GetExplodeFxScaleByLevel(int32_t level);
};
