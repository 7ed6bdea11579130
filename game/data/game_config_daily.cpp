// The daily features' tables: the quest catalogue, the boxes of the points track and
// the video reward slots.
#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/platform/clock.h"
#include "game/core/random_extension.h"
#include "game/data/daily_quest_data.h"
#include "game/data/date_time_extension.h"
#include "game/data/game_config.h"
#include "game/data/reward_data_has_prob.h"

namespace {
// Range leaves out its upper end, so 1 to 3 is drawn as Range(1, 4). Equal or reversed bounds
// return lo without drawing a number.
int32_t UniformInclusive(int32_t lo, int32_t hi) { return hi <= lo ? lo : engine::Random::Range(lo, hi + 1); }

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    // The search resumes behind the inserted text, so a replacement that itself contains the
    // searched text cannot loop for ever. The searched text must not be empty, because an empty
    // one is found at every position.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}
}  // namespace

const std::vector<RawDailyQuestData>& GameConfig::DailyQuestConfigDic() {
    // In the descriptions [n] stands for the rolled require and [m] for the rolled condition. Ids
    // must stay unique, since FindDailyQuestConfig stops at the first match.
    static const std::vector<RawDailyQuestData> catalogue{
        {1, "Unlock [n] Orange cake(s)", 1, 3, 10, 0, 0},
        {2, "Unlock [n] Blueberry cake(s)", 1, 3, 10, 0, 0},
        {3, "Unlock [n] Strawberry cake(s)", 1, 2, 10, 0, 0},
        {4, "Use Hammer Booster [n] time(s)", 1, 1, 10, 0, 0},
        {5, "Use Shaker Booster [n] time(s)", 1, 1, 10, 0, 0},
        {6, "Use Picker Booster [n] time(s)", 1, 1, 10, 0, 0},
        {7, "Create a [m] combo", 1, 1, 10, 8, 15},
        {8, "Log in game every day", 1, 1, 10, 0, 0},
        {9, "Play [n] games", 3, 3, 10, 0, 0},
        {10, "Create any [m] identical fruits in 1 box", 1, 1, 10, 3, 5},
    };
    return catalogue;
}

const RawDailyQuestData* GameConfig::FindDailyQuestConfig(int32_t questId) {
    // The pointer leads into the static catalogue, so it stays valid and must not be freed.
    // Callers have to handle null for an unknown id.
    for (const RawDailyQuestData& raw : DailyQuestConfigDic())
        if (raw.id == questId) return &raw;
    return nullptr;
}

const std::vector<DailyQuestReward>& GameConfig::DailyQuestRewardConfigList() {
    // Ten quests of 10 points each add up to 100, exactly what the last box requires. With a lower
    // total that box would be out of reach of one day's quests.
    static const std::vector<DailyQuestReward> boxes{
        {20, {{ItemType::Gold, 100}}},
        {40, {{ItemType::Gold, 150}}},
        {60, {{ItemType::Gold, 200}}},
        {80, {{ItemType::Gold, 350}}},
        {100, {{ItemType::BoosterShake, 1}, {ItemType::BoosterHammer, 1}, {ItemType::BoosterPick, 1}}},
    };
    return boxes;
}

int32_t GameConfig::MaxDailyQuestPoint() {
    // Taken from the table on each call, so the maximum follows when boxes are added or reordered.
    int32_t most = 0;
    for (const DailyQuestReward& box : DailyQuestRewardConfigList()) most = std::max(most, box.pointRequired);
    return most;
}

std::vector<DailyQuest> GameConfig::GetRandomNewDailyQuestList() {
    std::vector<const RawDailyQuestData*> candidates;
    for (const RawDailyQuestData& raw : DailyQuestConfigDic()) candidates.push_back(&raw);
    std::vector<DailyQuest> dealt;
    // Draws without replacement: the picked candidate is erased, so no quest is dealt twice in a
    // day. The catalogue holds exactly QuestsPerDay entries, so all of them are dealt and just
    // their order and rolled numbers differ. The check for an empty list ends the deal early if
    // the catalogue is ever shorter.
    while (!candidates.empty() && static_cast<int32_t>(dealt.size()) < QuestsPerDay) {
        const int pick = engine::Random::Range(0, static_cast<int>(candidates.size()));
        const RawDailyQuestData& raw = *candidates[static_cast<size_t>(pick)];
        DailyQuest quest;
        quest.id = raw.id;
        // Equal bounds fix the number: "Play [n] games" always asks for 3, while the Orange cake
        // quest asks for 1, 2 or 3.
        quest.require = UniformInclusive(raw.requireMin, raw.requireMax);
        quest.time = 0;
        quest.status = DailyQuestStatus::InProgress;
        // Quests without an [m] have the bounds 0 and 0, so their condition is 0.
        quest.condition = UniformInclusive(raw.conditionMin, raw.conditionMax);
        dealt.push_back(quest);
        candidates.erase(candidates.begin() + pick);
    }
    return dealt;
}

std::vector<int32_t> GameConfig::GetNewDailyRewardStatusList() {
    // Sized from the box table, so status i belongs to box i. A box added there gets its locked
    // status in new day records without a change here.
    return std::vector<int32_t>(DailyQuestRewardConfigList().size(), QuestBoxLocked);
}

DailyQuestsData GameConfig::GetNewDailyQuestsData() {
    DailyQuestsData data;
    data.star = 0;
    data.quests = GetRandomNewDailyQuestList();
    // Stored in the form that DateTimeExtension::ParseInvariantText reads back.
    data.lastDay = DateTimeExtension::ToInvariantText(engine::Clock::Today());
    data.rewardBoxStatus = GetNewDailyRewardStatusList();
    return data;
}

std::string GameConfig::GetDailyQuestDescription(const std::string& rawDescription, int32_t requireReplace,
                                                 int32_t conditionReplace, bool normalizeMonoNumber,
                                                 const std::string& requireColor) {
    // Without an opening colour tag there must be no closing one, or a stray tag would be left in
    // the text.
    const std::string close = requireColor.empty() ? "" : "</color>";
    std::string text = rawDescription;
    ReplaceAll(text, "[n]", requireColor + std::to_string(requireReplace) + close);
    ReplaceAll(text, "[m]", requireColor + std::to_string(conditionReplace) + close);
    // Drops the plural mark for a single item: "Unlock [n] Orange cake(s)" with 1 and no colour
    // becomes "Unlock 1 Orange cake". For 2 or more, or with normalizing off, "(s)" stays.
    if (requireReplace <= 1 && normalizeMonoNumber) ReplaceAll(text, "(s)", "");
    return text;
}

std::string GameConfig::GetDailyQuestDescription(int32_t questId, int32_t requireReplace, int32_t conditionReplace,
                                                 bool normalizeMonoNumber, const std::string& requireColor) {
    const RawDailyQuestData* raw = FindDailyQuestConfig(questId);
    // The fallback text has no placeholders, so it passes through the replacements unchanged.
    return GetDailyQuestDescription(raw ? raw->rawDescription : "Oops! Something is wrong here..", requireReplace,
                                    conditionReplace, normalizeMonoNumber, requireColor);
}

int32_t GameConfig::GetDailyQuestStar(int32_t questId) {
    const RawDailyQuestData* raw = FindDailyQuestConfig(questId);
    return raw ? raw->star : 0;
}

int32_t GameConfig::GetQuestRewardStar(int32_t rewardIndex) {
    const auto& boxes = DailyQuestRewardConfigList();
    const int32_t last = static_cast<int32_t>(boxes.size()) - 1;
    // Index -1 gives the first box's 20 and index 9 the last box's 100. The clamp needs at least
    // one box in the table.
    return boxes[static_cast<size_t>(std::clamp(rewardIndex, 0, last))].pointRequired;
}

// ---- video rewards -------------------------------------------------------------------

int32_t RewardDataHasProb::GetAmount() const {
    // Two ways to roll: in range mode any whole number from amountMin to amountMax can come up,
    // otherwise just one of the two ends, chosen by their weights.
    if (_isInRange) return UniformInclusive(amountMin, amountMax);
    return RandomExtension::RandomPercentage({amountMinProb100, amountMaxProb100}) == 0 ? amountMin : amountMax;
}

const RewardData& RewardDataHasProb::GetRewardData() const {
    // The amount is rolled on the first call and kept, so later calls return the same reward. As
    // the candidates live in a static table, a rolled amount holds for the rest of the process,
    // even across midnight.
    if (!_rewardData) _rewardData = RewardData{itemType, GetAmount()};
    return *_rewardData;
}

const std::vector<std::vector<RewardDataHasProb>>& GameConfig::rewardDataProbDic() {
    using T = ItemType;
    // Each candidate is an item, its weight and its amount. The weights in a slot add up to 100;
    // in the last slot the boosters make up 30 and gold 20 + 23 + 27 = 70. Keep the sum when
    // changing an entry so the numbers still read as percentages.
    static const std::vector<std::vector<RewardDataHasProb>> slots{
        {{T::Gold, 100, 150}},
        {{T::Gold, 100, 200}},
        {{T::Gold, 100, 250}},
        {{T::Gold, 100, 300}},
        {{T::BoosterHammer, 2, 3},
         {T::BoosterPick, 2, 3},
         {T::BoosterShake, 2, 3},
         {T::BoosterHammer, 3, 2},
         {T::BoosterPick, 3, 2},
         {T::BoosterShake, 3, 2},
         {T::BoosterHammer, 5, 1},
         {T::BoosterPick, 5, 1},
         {T::BoosterShake, 5, 1},
         {T::Gold, 20, 500},
         {T::Gold, 23, 450},
         {T::Gold, 27, 400}},
    };
    return slots;
}

const RewardData& GameConfig::GetRandomDailyVideoReward(int32_t index) {
    const auto& slots = rewardDataProbDic();
    // An index outside the table uses the nearest slot, so 7 draws from the fifth.
    const auto& candidates = slots[static_cast<size_t>(std::clamp(index, 0, static_cast<int32_t>(slots.size()) - 1))];
    std::vector<float> weights;
    // Weights are collected in candidate order, so the drawn index can be used directly on the
    // candidates.
    for (const RewardDataHasProb& c : candidates) weights.push_back(c.prob100);
    int pick = RandomExtension::RandomPercentage(weights);
    // An index outside the list is logged and pulled back to the nearest end, so the access below
    // stays in bounds.
    if (pick < 0 || pick >= static_cast<int>(candidates.size())) {
        engine::Log::Warn("DATA: Index invalid! %d", pick);
        pick = std::clamp(pick, 0, static_cast<int>(candidates.size()) - 1);
    }
    // The reference points into the static table and outlives the call.
    return candidates[static_cast<size_t>(pick)].GetRewardData();
}
