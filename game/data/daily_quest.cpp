// GameData: the day's quests, their progress and claims, and the boxes of the track.
#include <algorithm>

#include "engine/core/log.h"
#include "engine/platform/clock.h"
#include "engine/platform/json.h"
#include "engine/platform/prefs.h"
#include "game/data/date_time_extension.h"
#include "game/data/game_config.h"
#include "game/data/game_data.h"

using engine::Log;
using engine::Prefs;

// A stored record is kept only if it parses, has as many boxes as the config and is not from an
// earlier day; otherwise a new day is dealt. Either way OnReloadDailyQuest is raised once: here
// for a kept day, inside ResetDailyQuestsData for a new one.
void GameData::LoadDailyQuests() {
    if (Prefs::HasKey(ShowClaimDailyQuestTutorialPrefKey))
        _showClaimClaimDailyQuestTutorial = Prefs::GetInt(ShowClaimDailyQuestTutorialPrefKey, 1) == 1;
    else
        _showClaimClaimDailyQuestTutorial = true;

    _hasDailyQuestsData = false;
    const std::string text = Prefs::GetString(DailyQuestsDataPrefKey, "");
    nlohmann::json j;
    ::DailyQuestsData loaded;
    if (!text.empty() && engine::ParseJson(text, j, "DATA: data_daily_quest") && DailyQuestsData::FromJson(j, loaded)) {
        // A half-written day is no day: without every box it deals anew.
        if (loaded.rewardBoxStatus.size() != GameConfig::DailyQuestRewardConfigList().size()) {
            Log::Error("DATA: data_daily_quest has %zu boxes, not %zu; dealing anew", loaded.rewardBoxStatus.size(),
                       GameConfig::DailyQuestRewardConfigList().size());
        } else {
            _dailyQuestsData = std::move(loaded);
            _hasDailyQuestsData = true;
        }
    }
    if (_hasDailyQuestsData && !CheckResetDailyQuest()) {
        OnReloadDailyQuest.Raise();
        return;
    }
    ResetDailyQuestsData();
}

::DailyQuestsData& GameData::DailyQuestsData() {
    // Without a record the first caller deals the day. A later deal assigns into the same object,
    // so this reference stays valid while references to single quests in it do not.
    if (!_hasDailyQuestsData) ResetDailyQuestsData();
    return _dailyQuestsData;
}

const std::vector<DailyQuestReward>& GameData::DailyQuestRewards() const { return GameConfig::DailyQuestRewardConfigList(); }

void GameData::SetShowClaimDailyQuestTutorial(bool show) {
    if (show != _showClaimClaimDailyQuestTutorial) {
        Prefs::SetInt(ShowClaimDailyQuestTutorialPrefKey, show ? 1 : 0);
        Prefs::Save();
    }
    _showClaimClaimDailyQuestTutorial = show;
}

// A missing record, an empty day and an unreadable day all count as due, so callers can answer
// true with ResetDailyQuestsData and need no check of their own.
bool GameData::CheckResetDailyQuest() {
    if (!_hasDailyQuestsData || _dailyQuestsData.lastDay.empty()) return true;
    engine::LocalDay dealt;
    if (!DateTimeExtension::ParseInvariantText(_dailyQuestsData.lastDay, dealt)) {
        Log::Error("DATA: data_daily_quest has an unreadable day \"%s\"; dealing anew", _dailyQuestsData.lastDay.c_str());
        return true;
    }
    // Only a later local day deals: a clock or zone set back keeps the day's quests
    // (and what they paid) instead of dealing a second set for a day already played.
    return engine::DaysBetween(dealt, engine::Clock::Today()) > 0;
}

void GameData::ResetDailyQuestsData() {
    _dailyQuestsData = GameConfig::GetNewDailyQuestsData();
    _hasDailyQuestsData = true;
    // Login is dealt already finished: time is raised to require so its progress reads full, and
    // OnCompleteQuest is not raised. Its points still wait for ClaimDailyQuest.
    for (DailyQuest& q : _dailyQuestsData.quests) {
        if (q.id == static_cast<int32_t>(DailyQuestId::Login)) {
            q.time = q.require;
            q.status = DailyQuestStatus::Complete;
            break;
        }
    }
    OnReloadDailyQuest.Raise();
    SaveDailyQuestData();
}

// Rolls the day over first, so a step made after midnight counts for the new quests. An id that
// was not dealt or is already complete changes nothing.
void GameData::DoQuest(DailyQuestId id, int32_t time) {
    if (CheckResetDailyQuest()) ResetDailyQuestsData();
    for (DailyQuest& q : _dailyQuestsData.quests) {
        if (q.id != static_cast<int32_t>(id) || q.status != DailyQuestStatus::InProgress) continue;
        q.time += time;
        // IsJustComplete needs the status still InProgress, so it is tested before the change.
        // With require 3 and time 2, a step of 2 gives 4 and completes the quest; the surplus
        // stays in time.
        if (q.IsJustComplete()) {
            OnCompleteQuest.Raise(q);
            q.status = DailyQuestStatus::Complete;
        }
        // Every step is committed, so neither a close nor a crash loses what was played.
        SaveDailyQuestData();
        Prefs::Save();
        return;
    }
}

void GameData::ClaimDailyQuest(int32_t id) {
    for (DailyQuest& q : DailyQuestsData().quests) {
        if (q.id != id || q.status != DailyQuestStatus::Complete) continue;
        // Done is what keeps the same quest from paying twice. The points are added before the
        // boxes are refreshed because box states follow from the total, and listeners of
        // OnClaimQuest see both updated.
        q.status = DailyQuestStatus::Done;
        _dailyQuestsData.star += q.Star();
        RefreshQuestRewardStatus();
        OnClaimQuest.Raise(id);
        SaveDailyQuestData();
        Prefs::Save();
        return;
    }
}

void GameData::ClaimDailyQuestRewardBox(int32_t index) {
    ::DailyQuestsData& data = DailyQuestsData();
    const auto& boxes = GameConfig::DailyQuestRewardConfigList();
    if (index < 0 || index >= static_cast<int32_t>(boxes.size()) ||
        index >= static_cast<int32_t>(data.rewardBoxStatus.size())) {
        Log::Error("DATA: claim of quest box %d ignored", index);
        return;
    }
    // Each box pays once, and only once its points are reached.
    if (data.rewardBoxStatus[static_cast<size_t>(index)] != QuestBoxClaimable) {
        Log::Warn("DATA: quest box %d is not claimable (state %d)", index, data.rewardBoxStatus[static_cast<size_t>(index)]);
        return;
    }
    data.rewardBoxStatus[static_cast<size_t>(index)] = QuestBoxClaimed;
    SaveDailyQuestData();
    EarnReward(boxes[static_cast<size_t>(index)].rewardsData);  // commits the claim with the first grant
    Prefs::Save();
    OnClaimQuestReward.Raise(index);
}

void GameData::RefreshQuestRewardStatus() {
    ::DailyQuestsData& data = DailyQuestsData();
    const auto& boxes = GameConfig::DailyQuestRewardConfigList();
    data.rewardBoxStatus.resize(boxes.size(), QuestBoxLocked);
    for (size_t i = 0; i < boxes.size(); ++i) {
        int32_t& s = data.rewardBoxStatus[i];
        // With 25 points a box at 20 becomes claimable and one at 30 stays locked. A claimed box
        // must be kept as it is, because this runs again after each quest claim.
        if (data.star < boxes[i].pointRequired) s = QuestBoxLocked;
        else s = s == QuestBoxClaimed ? QuestBoxClaimed : QuestBoxClaimable;
    }
}

void GameData::SaveDailyQuestData() {
    // ResetDailyQuestsData sets _hasDailyQuestsData before it calls back here, so the detour ends
    // after one round.
    if (!_hasDailyQuestsData) {
        ResetDailyQuestsData();  // deals and saves
        return;
    }
    Prefs::SetString(DailyQuestsDataPrefKey, engine::DumpJson(_dailyQuestsData.ToJson()));
}
