// GameData: the day's row of video rewards, claimed in order, drawn anew each local day.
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

// Restores claim time, offset, next slot and row one by one, repairing each on its own, so one
// unreadable value does not discard the others. It does not compare days; that is left to
// RefreshDailyVideoReward.
void GameData::LoadDailyVideoReward() {
    const std::optional<int64_t> last = engine::ParseFileTime(Prefs::GetString(LastReceiveDailyVideoFileTimePrefKey, "0"));
    if (!last) Log::Error("DATA: data_lastReceivedDailyVideoRewardFileTime is no time; reading it as never");
    // Unreadable and negative times both become 0, which lies so far in the past that the next
    // refresh on a normal clock draws a new row.
    lastReceiveDailyVideoFileTime = last ? std::max<int64_t>(0, *last) : 0;
    // A stored offset of 0 is a real one (UTC), so the presence of the key, not its value, tells
    // whether an offset was saved.
    _hasDailyVideoUtcOffset = Prefs::HasKey(LastReceiveDailyVideoUtcOffsetPrefKey);
    _lastReceiveDailyVideoUtcOffset = Prefs::GetInt(LastReceiveDailyVideoUtcOffsetPrefKey, 0);

    const int32_t index = Prefs::GetInt(DailyVideoRewardIndexToDayPrefKey, 0);
    if (index < 0 || index > DailyVideoRewardAmount)
        Log::Error("DATA: data_dailyVideoRewardIndexToDay holds %d; using %d", index,
                   std::clamp(index, 0, DailyVideoRewardAmount));
    // The upper bound is included on purpose: an index equal to DailyVideoRewardAmount means every
    // slot of the day has been claimed.
    dailyVideoRewardIndexToDay = std::clamp(index, 0, DailyVideoRewardAmount);

    dailyVideoRewardToDay.clear();
    const std::string text = Prefs::GetString(DailyVideoRewardToDayPrefKey, "");
    nlohmann::json j;
    bool usable = false;
    // Empty text is the normal state before the first save, so it leads to a new row without an
    // error message.
    if (!text.empty() && engine::ParseJson(text, j, "DATA: data_dailyVideoRewardToDay") && !j.is_null()) {
        usable = j.is_array() && j.size() == static_cast<size_t>(DailyVideoRewardAmount);
        // Stops at the first bad entry. That entry has already been pushed by then, which is why
        // the list is cleared again before a new row is drawn.
        for (size_t i = 0; usable && i < j.size(); ++i) {
            RewardData r;
            usable = RewardData::FromJson(j[i], r) && r.amount >= 0;
            dailyVideoRewardToDay.push_back(r);
        }
        if (!usable) Log::Error("DATA: data_dailyVideoRewardToDay is not a row of %d rewards; drawing a new one",
                                DailyVideoRewardAmount);
    }
    if (!usable) {
        dailyVideoRewardToDay.clear();
        // Replaces the rewards but keeps the index and the claim time, so slots already claimed
        // today stay claimed in the new row.
        ReloadNewDailyVideoRewardData();
    }
}

bool GameData::RefreshDailyVideoReward() {
    const engine::ClockReading now = engine::Clock::Now();
    const int64_t nowLocal = DateTimeExtension::LocalFileTime(engine::ToFileTime(now.utc), now.utcOffset);
    // Each time is turned into local time with the offset it was saved under. At two hours ahead
    // of UTC, a claim at 21:30 UTC is 23:30 local and 22:30 UTC is 00:30 the next day, so a new
    // row is due although the UTC date is the same. Without a saved offset the current one stands
    // in.
    const std::chrono::seconds lastOffset(_hasDailyVideoUtcOffset ? _lastReceiveDailyVideoUtcOffset
                                                                 : now.utcOffset.count());
    const int64_t lastLocal = DateTimeExtension::LocalFileTime(lastReceiveDailyVideoFileTime, lastOffset);
    // Only a later local day draws a new row: a clock or zone set back keeps today's row
    // and its claims, so no day ever pays its row twice.
    if (DateTimeExtension::TotalDay(nowLocal) <= DateTimeExtension::TotalDay(lastLocal)) return false;
    lastReceiveDailyVideoFileTime = engine::ToFileTime(now.utc);
    _lastReceiveDailyVideoUtcOffset = static_cast<int32_t>(now.utcOffset.count());
    _hasDailyVideoUtcOffset = true;
    dailyVideoRewardIndexToDay = 0;
    dailyVideoRewardToDay.clear();
    for (int32_t i = 0; i < DailyVideoRewardAmount; ++i) dailyVideoRewardToDay.push_back(GameConfig::GetRandomDailyVideoReward(i));
    WriteDailyVideoState();
    Prefs::Save();
    // Raised after the whole state is set and saved, so listeners read the new row together with
    // index 0.
    OnReloadDailyVideoRewardData.Raise();
    return true;
}

void GameData::ReloadNewDailyVideoRewardData() {
    dailyVideoRewardToDay.clear();
    for (int32_t i = 0; i < DailyVideoRewardAmount; ++i) dailyVideoRewardToDay.push_back(GameConfig::GetRandomDailyVideoReward(i));
    OnReloadDailyVideoRewardData.Raise();
    nlohmann::json row = nlohmann::json::array();
    for (const RewardData& r : dailyVideoRewardToDay) row.push_back(r.ToJson());
    Prefs::SetString(DailyVideoRewardToDayPrefKey, engine::DumpJson(row));
    Prefs::Save();
}

// Puts all four values into Prefs without saving. The caller decides when they are committed, and
// the claim relies on this to save them together with its grant.
void GameData::WriteDailyVideoState() {
    nlohmann::json row = nlohmann::json::array();
    for (const RewardData& r : dailyVideoRewardToDay) row.push_back(r.ToJson());
    Prefs::SetString(DailyVideoRewardToDayPrefKey, engine::DumpJson(row));
    Prefs::SetInt(DailyVideoRewardIndexToDayPrefKey, dailyVideoRewardIndexToDay);
    Prefs::SetString(LastReceiveDailyVideoFileTimePrefKey, engine::FileTimeToText(lastReceiveDailyVideoFileTime));
    Prefs::SetInt(LastReceiveDailyVideoUtcOffsetPrefKey, _lastReceiveDailyVideoUtcOffset);
}

void GameData::ClaimDailyVideoRewardSuccess(int32_t index) {
    // Only the open slot can be claimed. With slot 2 open, a repeated call for slot 1 changes
    // nothing, and once all are claimed the index equals DailyVideoRewardAmount and the range test
    // turns the call away.
    if (index != dailyVideoRewardIndexToDay || index < 0 || index >= DailyVideoRewardAmount) {
        Log::Error("DATA: video reward claim of slot %d while slot %d is open ignored", index, dailyVideoRewardIndexToDay);
        return;
    }
    const std::vector<RewardData> grant{dailyVideoRewardToDay[static_cast<size_t>(index)]};
    // Moved on and written before EarnReward, so a save made while granting already contains the
    // claim and the same slot can't be paid again after a restart.
    dailyVideoRewardIndexToDay = index + 1;
    // The claim time only moves forward in wall time: a claim made on a clock set back
    // must not let the real day draw a second row later.
    const engine::ClockReading now = engine::Clock::Now();
    const int64_t nowFileTime = engine::ToFileTime(now.utc);
    const std::chrono::seconds lastOffset(_hasDailyVideoUtcOffset ? _lastReceiveDailyVideoUtcOffset
                                                                 : now.utcOffset.count());
    // With 23:00 stored and the clock set back to 20:00 on the same day, the stored time stays
    // 23:00 and only the index moves on.
    if (DateTimeExtension::LocalFileTime(nowFileTime, now.utcOffset) >=
        DateTimeExtension::LocalFileTime(lastReceiveDailyVideoFileTime, lastOffset)) {
        lastReceiveDailyVideoFileTime = nowFileTime;
        _lastReceiveDailyVideoUtcOffset = static_cast<int32_t>(now.utcOffset.count());
        _hasDailyVideoUtcOffset = true;
    }
    WriteDailyVideoState();
    EarnReward(grant);  // commits the claim with the first grant
    Prefs::Save();
    OnClaimDailyVideoReward.Raise();
}

// Changes and saves the index alone; the row and the claim time stay, and no event is raised, so
// open views have to be refreshed by the caller.
void GameData::SaveNewDailyVideoRewardIndex(int32_t newIndex) {
    dailyVideoRewardIndexToDay = std::clamp(newIndex, 0, DailyVideoRewardAmount);
    Prefs::SetInt(DailyVideoRewardIndexToDayPrefKey, dailyVideoRewardIndexToDay);
    Prefs::Save();
}

// Stores the current time and its offset as a pair, because a later day comparison needs both.
// Unlike a claim, it does not compare with the time already stored.
void GameData::SaveNewLastReceiveDailyVideoFileTime() {
    const engine::ClockReading now = engine::Clock::Now();
    lastReceiveDailyVideoFileTime = engine::ToFileTime(now.utc);
    _lastReceiveDailyVideoUtcOffset = static_cast<int32_t>(now.utcOffset.count());
    _hasDailyVideoUtcOffset = true;
    Prefs::SetString(LastReceiveDailyVideoFileTimePrefKey, engine::FileTimeToText(lastReceiveDailyVideoFileTime));
    Prefs::SetInt(LastReceiveDailyVideoUtcOffsetPrefKey, _lastReceiveDailyVideoUtcOffset);
    Prefs::Save();
}

// With index 2 open, slots 0 and 1 are Received, 2 is Unlocked and 3 onward are Locking. When the
// index has passed the last slot, all of them are Received.
DailyRewardStatus GameData::GetDailyVideoRewardStatus(int32_t index) const {
    if (index < dailyVideoRewardIndexToDay) return DailyRewardStatus::Received;
    if (index == dailyVideoRewardIndexToDay) return DailyRewardStatus::Unlocked;
    return DailyRewardStatus::Locking;
}
