#pragma once
// The game's constant tables: score formulas, rewards, prices, effect scales.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/core/item_type.h"

struct DailyQuest;
struct DailyQuestReward;
struct DailyQuestsData;
struct RawDailyQuestData;
struct RewardData;
class RewardDataHasProb;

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

    // ---- daily features (game_config_daily.cpp)
    static constexpr int32_t QuestsPerDay = 10;
    static constexpr const char* QuestDescriptionReplaceColor = "<color=#37BF1C>";
    /// The quest catalogue, in table order.
    static const std::vector<RawDailyQuestData>& DailyQuestConfigDic();
    static const RawDailyQuestData* FindDailyQuestConfig(int32_t questId);
    /// The boxes of the points track; index = box index.
    static const std::vector<DailyQuestReward>& DailyQuestRewardConfigList();
    /// The largest pointRequired of the boxes.
    static int32_t MaxDailyQuestPoint();
    /// A new day record for today: quests dealt, no points, every box 0.
    static DailyQuestsData GetNewDailyQuestsData();
    static std::vector<DailyQuest> GetRandomNewDailyQuestList();
    static std::vector<int32_t> GetNewDailyRewardStatusList();
    static std::string GetDailyQuestDescription(const std::string& rawDescription, int32_t requireReplace,
                                                int32_t conditionReplace, bool normalizeMonoNumber,
                                                const std::string& requireColor);
    /// "Oops! Something is wrong here.." for an id not in the catalogue.
    static std::string GetDailyQuestDescription(int32_t questId, int32_t requireReplace, int32_t conditionReplace,
                                                bool normalizeMonoNumber, const std::string& requireColor);
    static int32_t GetDailyQuestStar(int32_t questId);
    /// The box's pointRequired; an index outside the table is clamped.
    static int32_t GetQuestRewardStar(int32_t rewardIndex);

    /// The video reward slots and their weighted candidates.
    static const std::vector<std::vector<RewardDataHasProb>>& rewardDataProbDic();
    static const RewardData& GetRandomDailyVideoReward(int32_t index);
};
