#pragma once
#include <cstdint>
#include <map>

#include "engine/core/component.h"

/// Per-game score bookkeeping: which levels have been created by a merge yet.
class ScoreCalculator : public engine::Behaviour {
public:
    ScoreCalculator();
    bool IsFirstMerge(int32_t level) const;
    int64_t GetScoreByLevel(int32_t level) const;
    /// Pays the first-merge bonus once per level and game; marks the level either way.
    int64_t GetScoreBonusFirstMerge(int32_t level, int32_t move);
    int64_t GetComboBonus(int32_t combo) const;

private:
    std::map<int32_t, bool> _firstMergeFlagDictionary;
};
