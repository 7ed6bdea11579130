/*
 * Works out scores, gold and effect scales from small constant tables and short formulas. The
 * functions keep no state apart from two maps, which are built on first use and handed out by
 * reference. The first-merge bonus builds on the level score, while the combo score and the gold
 * reward share one rounding helper.
 */
#include "game/data/game_config.h"

#include <cfenv>
#include <cmath>

namespace {
// Round to nearest, halves to even, in single precision like the rest of the formulas.
int64_t RoundHalfEven(float v) { return static_cast<int64_t>(std::nearbyintf(v)); }
}  // namespace

const std::map<ItemType, int32_t>& GameConfig::ItemPrice() {
    static const std::map<ItemType, int32_t> prices{
        {ItemType::Gold, 1}, {ItemType::BoosterShake, 800}, {ItemType::BoosterHammer, 500}, {ItemType::BoosterPick, 250}};
    return prices;
}

const std::map<int32_t, float>& GameConfig::ExplodeFxScaleMapping() {
    static const std::map<int32_t, float> scales{{1, 2}, {2, 3}, {3, 3}, {4, 4},  {5, 5},  {6, 6},
                                                 {7, 7}, {8, 8}, {9, 9}, {10, 10}, {11, 11}};
    return scales;
}

int64_t GameConfig::GetScoreByLevel(int32_t level) {
    if (level <= StartMergeIndex) return StartMergeScore;
    // Level 5 lies 3 above StartMergeIndex, so it scores 3 + 2 * 3 = 9.
    return StartMergeScore + 2 * static_cast<int64_t>(level - StartMergeIndex);
}

int64_t GameConfig::GetScoreBonusFirstMergeByLevelAndMoves(int32_t level, int32_t moves) {
    if (moves < 2) return 0;
    const float base = static_cast<float>(GetScoreByLevel(level));  // levels below 3 score 3
    // The cast drops the fraction: level 3 has base 5, and 5^1.6 is about 13.13, so the bonus is
    // 13.
    return static_cast<int64_t>(std::pow(base, 1.6f));
}

int64_t GameConfig::GetScoreComboByCombo(int32_t combo) {
    if (combo < 2) return 0;
    // A combo of 6 gives 2.45 and so 2; a combo of 7 gives 2.65 and so 3.
    return RoundHalfEven(std::sqrt(static_cast<float>(combo)));
}

int32_t GameConfig::GetRewardByScore(int64_t score) {
    // Halves go to the even neighbour: a score of 50 is 2.5 and pays 2, a score of 70 is 3.5 and
    // pays 4.
    return static_cast<int32_t>(RoundHalfEven(static_cast<float>(score) / 20.f));
}

std::string GameConfig::GetItemSpriteText(ItemType itemType) {
    switch (itemType) {
        case ItemType::Gold: return "<sprite=1>";
        case ItemType::BoosterShake: return "<sprite=2>";
        case ItemType::BoosterHammer: return "<sprite=3>";
        case ItemType::BoosterPick: return "<sprite=4>";
    }
    return "";
}

float GameConfig::GetExplodeFxScaleByLevel(int32_t level) {
    const auto& m = ExplodeFxScaleMapping();
    auto it = m.find(level);
    return it == m.end() ? 1.f : it->second;
}
