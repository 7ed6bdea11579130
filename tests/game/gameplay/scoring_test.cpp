/*
 * Pins the scoring rules to worked numbers: points per level, first-merge and combo bonuses, gold
 * for a score, and the weighted random pick. The GameConfig tests compare plain lookups with
 * expected tables, while ScoreCalculator remembers which first merges have happened, so the order
 * of calls matters there.
 */
#include <gtest/gtest.h>

#include "engine/core/random.h"
#include "game/core/random_extension.h"
#include "game/data/game_config.h"
#include "game/gameplay/score_calculator.h"

TEST(GameConfig, ScoreTablesByLevel) {
    const int64_t base[] = {3, 5, 7, 9, 11, 13, 15, 17, 19, 21};
    const int64_t bonus[] = {5, 13, 22, 33, 46, 60, 76, 93, 111, 130};
    // The tables start at level 2, hence level - 2. Base points are 2 * level - 1, so level 4
    // gives 7.
    for (int level = 2; level <= 11; ++level) {
        EXPECT_EQ(GameConfig::GetScoreByLevel(level), base[level - 2]) << level;
        EXPECT_EQ(GameConfig::GetScoreBonusFirstMergeByLevelAndMoves(level, 2), bonus[level - 2]) << level;
        EXPECT_EQ(GameConfig::GetScoreBonusFirstMergeByLevelAndMoves(level, 1), 0) << "before the second drop";
    }
}

TEST(GameConfig, ComboBonusStepsAtSquares) {
    // From combo 2 on, the bonus is the square root rounded to nearest: 6 gives 2.45 and pays 2, 7
    // gives 2.65 and pays 3. Combo 1 pays nothing.
    struct Case { int combo; int64_t bonus; } cases[] = {
        {0, 0}, {1, 0}, {2, 1}, {3, 2}, {6, 2}, {7, 3}, {12, 3}, {13, 4}, {20, 4}, {21, 5}, {30, 5}, {31, 6}, {42, 6}};
    for (auto c : cases) EXPECT_EQ(GameConfig::GetScoreComboByCombo(c.combo), c.bonus) << c.combo;
}

TEST(GameConfig, RewardRoundsHalvesToEvenAndTablesHaveDefaults) {
    // Gold is score / 20 with halves going to the even number: 30 gives 1.5 and pays 2, 50 gives
    // 2.5 and also pays 2.
    struct Case { int64_t score; int gold; } cases[] = {{10, 0}, {30, 2}, {50, 2}, {70, 4}, {1234, 62}, {0, 0}};
    for (auto c : cases) EXPECT_EQ(GameConfig::GetRewardByScore(c.score), c.gold) << c.score;
    EXPECT_EQ(GameConfig::GetExplodeFxScaleByLevel(1), 2);
    EXPECT_EQ(GameConfig::GetExplodeFxScaleByLevel(11), 11);
    EXPECT_EQ(GameConfig::GetExplodeFxScaleByLevel(12), 1);
    EXPECT_EQ(GameConfig::GetItemSpriteText(ItemType::BoosterPick), "<sprite=4>");
    EXPECT_EQ(GameConfig::GetItemSpriteText(static_cast<ItemType>(9)), "");
}

TEST(ScoreCalculator, FirstMergeBonusIsUsedUpEvenWhenNotPaid) {
    ScoreCalculator calc;
    EXPECT_EQ(calc.GetScoreBonusFirstMerge(3, 1), 0) << "first level-3 before the second drop pays nothing";
    EXPECT_EQ(calc.GetScoreBonusFirstMerge(3, 5), 0) << "and the bonus is gone";
    // Level 4 is untouched by the level 3 calls above, so it still pays its bonus: 7 base plus 22.
    EXPECT_EQ(calc.GetScoreByLevel(4) + calc.GetScoreBonusFirstMerge(4, 2), 7 + 22);
    EXPECT_FALSE(calc.IsFirstMerge(4));
    EXPECT_FALSE(calc.IsFirstMerge(42)) << "unknown level";
}

TEST(RandomExtension, WeightedPickFollowsWeights) {
    // An empty list also yields 0, so a caller can't use the result as an index without checking
    // the size.
    EXPECT_EQ(RandomExtension::RandomPercentage({}), 0);
    EXPECT_EQ(RandomExtension::RandomPercentage({5.f}), 0);
    engine::Random::InitState(3);
    int counts[3] = {};
    // Weights 3, 2 and 1 over 6000 draws average 3000, 2000 and 1000, which leaves the floor of
    // 600 well clear.
    for (int i = 0; i < 6000; ++i) ++counts[RandomExtension::RandomPercentage({3.f, 2.f, 1.f})];
    EXPECT_GT(counts[0], counts[1]);
    EXPECT_GT(counts[1], counts[2]);
    EXPECT_GT(counts[2], 600);
}
