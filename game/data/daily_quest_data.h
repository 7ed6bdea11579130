#pragma once
// The day's quests: catalogue entries, dealt quests, the reward boxes of the points
// track and the stored day record ("data_daily_quest").
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "game/core/reward_data.h"

enum class DailyQuestId : int32_t {
    UnlockPineapple = 1,
    UnlockCantaloupe = 2,
    UnlockVostrel = 3,
    UseHammer = 4,
    UseShaker = 5,
    UsePicker = 6,
    CreateCombo = 7,
    Login = 8,
    PlayGame = 9,
    CreateIdenticalFruit = 10,
};

enum class DailyQuestStatus : int32_t { InProgress = 0, Complete = 1, Done = 2 };

/// One catalogue entry; the goal and the parameter are drawn in their ranges when dealt.
struct RawDailyQuestData {
    int32_t id = 0;
    std::string rawDescription;  // "[n]" = goal count, "[m]" = parameter
    int32_t requireMin = 1, requireMax = 1;
    int32_t star = 0;
    int32_t conditionMin = 0, conditionMax = 0;
};

/// One dealt quest.
struct DailyQuest {
    int32_t id = 0;
    int32_t require = 1;  // goal count
    int32_t time = 0;     // progress so far
    DailyQuestStatus status = DailyQuestStatus::InProgress;
    int32_t condition = 0;  // the parameter ("[m]")

    DailyQuestStatus Status() const { return status; }
    /// The text with its numbers coloured.
    std::string Description() const;
    std::string DescriptionNoColor() const;
    /// Points given when claimed; 0 for an id not in the catalogue.
    int32_t Star() const;
    bool IsJustComplete() const { return status == DailyQuestStatus::InProgress && time >= require; }
    /// Negative when this quest lists first: higher status first, then higher id.
    int CompareTo(const DailyQuest& other) const {
        return (static_cast<int>(other.status) - static_cast<int>(status)) * 10 + (other.id - id);
    }
};

/// One box of the points track.
struct DailyQuestReward {
    int32_t pointRequired = 0;
    std::vector<RewardData> rewardsData;
};

/// Box states: 0 not reached, 1 reached and claimable, 2 claimed.
enum : int32_t { QuestBoxLocked = 0, QuestBoxClaimable = 1, QuestBoxClaimed = 2 };

/// The day's record.
struct DailyQuestsData {
    std::string lastDay;  // local date of the deal at midnight, "MM/dd/yyyy HH:mm:ss"
    int32_t star = 0;     // points collected today
    std::vector<DailyQuest> quests;
    std::vector<int32_t> rewardBoxStatus;

    bool AnyQuestCompleted() const;
    bool AnyRewardCanClaim() const;

    /// The stored form; each quest also carries its derived values, which reading ignores.
    nlohmann::json ToJson() const;
    /// Reads a stored record. Entries that cannot be used are dropped with one log line
    /// each; false (out untouched) when the text is no record at all.
    static bool FromJson(const nlohmann::json& j, DailyQuestsData& out);
};
