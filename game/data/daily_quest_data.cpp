/*
 * Turns the day's record into JSON and back, and looks up each quest's texts and points in
 * GameConfig by id instead of storing them as the source. Reading fills a local record field by
 * field, checks ranges and the catalogue, and hands it over only at the end. Quests that fail a
 * check are left out, while box states that fail one are kept as locked.
 */
#include "game/data/daily_quest_data.h"

#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "engine/platform/json.h"
#include "game/data/game_config.h"

std::string DailyQuest::Description() const {
    return GameConfig::GetDailyQuestDescription(id, require, condition, true, GameConfig::QuestDescriptionReplaceColor);
}

std::string DailyQuest::DescriptionNoColor() const {
    return GameConfig::GetDailyQuestDescription(id, require, condition, true, "");
}

int32_t DailyQuest::Star() const { return GameConfig::GetDailyQuestStar(id); }

bool DailyQuestsData::AnyQuestCompleted() const {
    for (const DailyQuest& q : quests)
        if (q.status == DailyQuestStatus::Complete) return true;
    return false;
}

bool DailyQuestsData::AnyRewardCanClaim() const {
    for (int32_t s : rewardBoxStatus)
        if (s == QuestBoxClaimable) return true;
    return false;
}

nlohmann::json DailyQuestsData::ToJson() const {
    nlohmann::json list = nlohmann::json::array();
    for (const DailyQuest& q : quests) {
        // The capitalised keys and IsJustComplete are computed from the other fields. FromJson
        // reads the lower-case keys alone, so changing a derived value here cannot alter a loaded
        // day.
        list.push_back({{"id", q.id},
                        {"require", q.require},
                        {"time", q.time},
                        {"status", static_cast<int32_t>(q.status)},
                        {"condition", q.condition},
                        {"Status", static_cast<int32_t>(q.status)},
                        {"Description", q.Description()},
                        {"DescriptionNoColor", q.DescriptionNoColor()},
                        {"Star", q.Star()},
                        {"IsJustComplete", q.IsJustComplete()}});
    }
    return {{"lastDay", lastDay}, {"star", star}, {"quests", list}, {"rewardBoxStatus", rewardBoxStatus}};
}

bool DailyQuestsData::FromJson(const nlohmann::json& j, DailyQuestsData& out) {
    if (!j.is_object()) {
        engine::Log::Error("DATA: data_daily_quest is not a record");
        return false;
    }
    DailyQuestsData data;
    engine::ReadField(j, "lastDay", data.lastDay);
    engine::ReadField(j, "star", data.star);
    if (data.star < 0) data.star = 0;
    if (auto it = j.find("quests"); it != j.end() && it->is_array()) {
        for (const nlohmann::json& entry : *it) {
            DailyQuest q;
            int32_t status = 0;
            // The id must still be in the catalogue, since texts and points come from there. The
            // status is range-checked before the cast to the enum, and require of at least 1 keeps
            // a quest from being complete with no progress.
            if (!engine::ReadField(entry, "id", q.id) || !GameConfig::FindDailyQuestConfig(q.id) ||
                !engine::ReadField(entry, "require", q.require) || !engine::ReadField(entry, "time", q.time) ||
                !engine::ReadField(entry, "status", status) || status < 0 || status > 2 || q.require < 1 ||
                q.time < 0) {
                engine::Log::Warn("DATA: data_daily_quest has an unusable quest, skipped");
                continue;
            }
            engine::ReadField(entry, "condition", q.condition);
            q.status = static_cast<DailyQuestStatus>(status);
            data.quests.push_back(q);
        }
    }
    if (auto it = j.find("rewardBoxStatus"); it != j.end() && it->is_array()) {
        for (const nlohmann::json& entry : *it) {
            int32_t s = QuestBoxLocked;
            // A bad entry becomes locked instead of being skipped: the index ties each state to
            // its box, so dropping one would shift those after it and change the count
            // LoadDailyQuests compares.
            if (!engine::ReadValue(entry, s) || s < QuestBoxLocked || s > QuestBoxClaimed) s = QuestBoxLocked;
            data.rewardBoxStatus.push_back(s);
        }
    }
    out = std::move(data);
    return true;
}
