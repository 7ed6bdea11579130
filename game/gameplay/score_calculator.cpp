/*
 * Looks up scores in GameConfig and remembers for which levels the first-merge bonus is used up.
 */
#include "game/gameplay/score_calculator.h"

#include "game/data/game_config.h"

ScoreCalculator::ScoreCalculator() {
    for (int level = 1; level <= GameConfig::MaxItemLevel; ++level) _firstMergeFlagDictionary[level] = false;
}

// A level without an entry, outside 1 to MaxItemLevel, does not count as a first merge and earns
// 0.
bool ScoreCalculator::IsFirstMerge(int32_t level) const {
    auto it = _firstMergeFlagDictionary.find(level);
    return it != _firstMergeFlagDictionary.end() && !it->second;
}

int64_t ScoreCalculator::GetScoreByLevel(int32_t level) const { return GameConfig::GetScoreByLevel(level); }

int64_t ScoreCalculator::GetScoreBonusFirstMerge(int32_t level, int32_t move) {
    const int64_t bonus = IsFirstMerge(level) ? GameConfig::GetScoreBonusFirstMergeByLevelAndMoves(level, move) : 0;
    // Marked only after the bonus is worked out; marking first would make it 0 every time.
    _firstMergeFlagDictionary[level] = true;
    return bonus;
}

int64_t ScoreCalculator::GetComboBonus(int32_t combo) const { return GameConfig::GetScoreComboByCombo(combo); }
