// GameData: the login reward of the calendar week, and the load of every daily feature.
#include <algorithm>

#include "engine/core/log.h"
#include "engine/platform/clock.h"
#include "engine/platform/json.h"
#include "engine/platform/prefs.h"
#include "game/data/date_time_extension.h"
#include "game/data/game_data.h"

using engine::Log;
using engine::Prefs;

namespace {
// The clock's current offset from UTC, as a count of seconds.
int32_t CurrentUtcOffset() { return static_cast<int32_t>(engine::Clock::Now().utcOffset.count()); }
}  // namespace

void GameData::LoadDailyFeatures() {
    LoadDailyLogin();
    LoadDailyVideoReward();
    LoadDailyQuests();
    RefreshDailyVideoReward();
}

int GameData::DayOfWeekToDailyRewardIndex(int dayOfWeek) { return DateTimeExtension::GetDayOfWeekIndex(dayOfWeek); }
int GameData::ToDayRewardIndex() { return DateTimeExtension::TodayIndex(); }

void GameData::LoadDailyLogin() { ReloadDailyLoginData(); }

// Rebuilds the whole login state from the preferences and the clock, so calling it again picks up
// a new day or week. Claimed days and the last claim time are read first, since the seven statuses
// are worked out from them.
void GameData::ReloadDailyLoginData() {
    dailyRewardStatus.clear();

    _dailyLoginMarkerList.clear();
    const std::string markers = Prefs::GetString(DailyLoginMarkerListPrefKey, "");
    nlohmann::json j;
    // Empty, unreadable or null text leaves the list empty, which means no day has been claimed.
    if (!markers.empty() && engine::ParseJson(markers, j, "DATA: DailyLogin_MarkerList") && !j.is_null()) {
        if (!j.is_array()) {
            Log::Error("DATA: DailyLogin_MarkerList is not a list; starting the week with no claims");
        } else {
            for (const nlohmann::json& entry : j) {
                int32_t day = -1;
                if (!engine::ReadValue(entry, day) || day < 0 || day > 6) {
                    Log::Warn("DATA: DailyLogin_MarkerList has an entry that is no day, skipped");
                    continue;
                }
                // Duplicates are dropped: a stored [0, 0, 9, 2] becomes {0, 2}, with 9 refused by
                // the range check above.
                if (std::find(_dailyLoginMarkerList.begin(), _dailyLoginMarkerList.end(), day) ==
                    _dailyLoginMarkerList.end())
                    _dailyLoginMarkerList.push_back(day);
            }
        }
    }

    const std::string lastText = Prefs::GetString(DailyLoginLastReceivedFileTimePrefKey, "0");
    const std::optional<int64_t> last = engine::ParseFileTime(lastText);
    if (!last) Log::Error("DATA: DailyLogin_LastReceiveFileTime is no time; reading it as never");
    _dailyLoginLastReceivedFileTime = last ? std::max<int64_t>(0, *last) : 0;
    // A stored offset of 0 is a real zone, so the presence of the key tells it apart from no
    // offset at all. Without one, the last claim is converted with today's offset.
    _hasDailyLoginUtcOffset = Prefs::HasKey(DailyLoginLastReceiveUtcOffsetPrefKey);
    _dailyLoginLastReceiveUtcOffset = Prefs::GetInt(DailyLoginLastReceiveUtcOffsetPrefKey, 0);

    const engine::ClockReading now = engine::Clock::Now();
    const int64_t nowFileTime = engine::ToFileTime(now.utc);
    const int64_t nowLocal = DateTimeExtension::LocalFileTime(nowFileTime, now.utcOffset);
    const int64_t lastLocal = DateTimeExtension::LocalFileTime(
        _dailyLoginLastReceivedFileTime,
        std::chrono::seconds(_hasDailyLoginUtcOffset ? _dailyLoginLastReceiveUtcOffset : now.utcOffset.count()));
    const int today = ToDayRewardIndex();

    // Before the last claim, by the clock or by the wall time of a new zone, nothing opens:
    // the week of that claim is not over and its days must not pay twice.
    DailyRewardStatus open = DailyRewardStatus::Received;
    if (nowFileTime >= _dailyLoginLastReceivedFileTime && nowLocal >= lastLocal) {
        // Weeks are compared in local time, so the reset follows the player's own calendar. An
        // empty list needs no reset, which saves a write.
        if (DateTimeExtension::TotalWeek(lastLocal) < DateTimeExtension::TotalWeek(nowLocal) &&
            !_dailyLoginMarkerList.empty()) {
            _dailyLoginMarkerList.clear();
            SaveDailyLoginMarkerList();
        }
        open = DailyRewardStatus::Unlocked;
    }
    // With today at 2, days 0 to 2 get the open status and days 3 to 6 are Locking. Earlier
    // unclaimed days therefore stay Unlocked and can be recovered.
    for (int i = 0; i < 7; ++i) dailyRewardStatus.push_back(i > today ? DailyRewardStatus::Locking : open);
    for (int32_t day : _dailyLoginMarkerList) {
        DailyRewardStatus& s = dailyRewardStatus[static_cast<size_t>(day)];
        // A marker for a day after today leaves that day Locking.
        if (s == DailyRewardStatus::Unlocked) s = DailyRewardStatus::Received;
    }
    // Raised last, so listeners find all seven statuses in place.
    OnReloadedDailyData.Raise();
}

// Pays and records one login day. It returns nothing on refusal; DailyPopup recognises a
// successful claim by the marker list having grown.
void GameData::ClaimDailyReward(int32_t rewardIndex, const std::vector<RewardData>& grant) {
    if (rewardIndex < 0 || rewardIndex > 6) {
        Log::Error("DATA: ClaimDailyReward of day %d ignored", rewardIndex);
        return;
    }
    if (std::find(_dailyLoginMarkerList.begin(), _dailyLoginMarkerList.end(), rewardIndex) !=
        _dailyLoginMarkerList.end())
        return;
    // Only an open day pays: a view left open over a clock or zone change cannot claim
    // a day the reload has closed.
    if (dailyRewardStatus.size() != 7 || dailyRewardStatus[static_cast<size_t>(rewardIndex)] != DailyRewardStatus::Unlocked) {
        Log::Warn("DATA: login day %d is not open; claim refused", rewardIndex);
        return;
    }
    _dailyLoginMarkerList.push_back(rewardIndex);
    dailyRewardStatus[static_cast<size_t>(rewardIndex)] = DailyRewardStatus::Received;
    // The record and the first grant commit together: a crash pays and records, or neither.
    Prefs::SetString(DailyLoginMarkerListPrefKey, engine::DumpJson(_dailyLoginMarkerList));
    // The Write variant is used because SetDailyLoginLastReceivedFileTime would save by itself,
    // before the reward is granted.
    WriteDailyLoginLastReceivedFileTime(engine::ToFileTime(engine::Clock::UtcNow()));
    EarnReward(grant);
    Prefs::Save();
}

bool GameData::AnyDailyRewardAvailable() const {
    return std::find(dailyRewardStatus.begin(), dailyRewardStatus.end(), DailyRewardStatus::Unlocked) !=
           dailyRewardStatus.end();
}

// Moves the last claim time forward only; an equal or earlier time changes nothing and returns
// false. The offset is stored with it, because the reload needs both to find the local week of the
// claim. Saving is left to the caller.
bool GameData::WriteDailyLoginLastReceivedFileTime(int64_t fileTime) {
    if (fileTime <= _dailyLoginLastReceivedFileTime) return false;
    _dailyLoginLastReceivedFileTime = fileTime;
    _dailyLoginLastReceiveUtcOffset = CurrentUtcOffset();
    _hasDailyLoginUtcOffset = true;
    Prefs::SetString(DailyLoginLastReceivedFileTimePrefKey, engine::FileTimeToText(fileTime));
    Prefs::SetInt(DailyLoginLastReceiveUtcOffsetPrefKey, _dailyLoginLastReceiveUtcOffset);
    return true;
}

void GameData::SetDailyLoginLastReceivedFileTime(int64_t fileTime) {
    if (WriteDailyLoginLastReceivedFileTime(fileTime)) Prefs::Save();
}

void GameData::SaveDailyLoginMarkerList() {
    Prefs::SetString(DailyLoginMarkerListPrefKey, engine::DumpJson(_dailyLoginMarkerList));
    Prefs::Save();
}
