// The three daily features on the injected clock, with the store reloaded between
// steps as a relaunch of the game would.
#include <map>

#include "data_fixture.h"
#include "engine/platform/clock.h"
#include "game/data/date_time_extension.h"
#include "game/data/game_config.h"
#include "game/data/game_data.h"
#include "game/data/reward_data_has_prob.h"

using namespace engine;
using namespace std::chrono;
using nlohmann::json;
using S = DailyRewardStatus;

namespace {

// 2026-12-21 is a Monday.
Instant Local(unsigned day, int hour, int minute, seconds offset = {}) {
    // Gives the instant at which a wall clock running at `offset` shows the given December time,
    // so the offset is taken off the UTC reading. Local(21, 0, 30, hours(2)) is Sunday the 20th at
    // 22:30 UTC. The offset here only shapes the instant; the zone the game sees is set on the
    // clock separately.
    return UtcInstant(2026, 12, day, hour, minute) - offset;
}

// The clock is a member, so it is already in place when SetUp builds the first GameData. That
// order matters because loading works out which day it is.
struct DailyFixture : DataFixture {
    ScopedTestClock clock{Local(23, 10, 0)};  // Wednesday 10:00, UTC
    GameData* data = nullptr;

    // The base SetUp has to run first: it opens the preferences folder that GameData reads as soon
    // as it is made.
    void SetUp() override {
        DataFixture::SetUp();
        data = Make();
    }
    GameData* Make() { return GameObject::Create("GameData")->AddComponent<GameData>(); }
    /// The game is killed (nothing unsaved survives) and started again at `at`.
    void Relaunch(Instant at, std::optional<seconds> offset = {}) {
        // The old object must be gone before Make, since a second live GameData destroys itself.
        // Step carries out the destruction, and only after it is the store closed without saving
        // and opened again.
        GameObject::Destroy(&data->gameObject());
        driver.Step();
        CrashAndReopen();
        // The clock is moved before Make so that the new object loads on the new day. Without an
        // offset argument the zone of the previous launch stays in force.
        clock.clock.Set(at);
        if (offset) clock.clock.SetUtcOffset(*offset);
        data = Make();
    }
    std::vector<S> Week() const { return data->dailyRewardStatus; }
    json QuestRecord() const { return data->DailyQuestsData().ToJson(); }
    int64_t Gold() const { return data->Currency().gold; }
    /// Brings every quest to its goal through DoQuest, as play would.
    void CompleteAllQuests() {
        // Each quest is copied, which keeps its start and goal fixed while DoQuest changes the
        // stored one. A quest at 1 of 4 gets three calls of one step each.
        for (DailyQuest q : data->DailyQuestsData().quests)
            for (int i = q.time; i < q.require; ++i) data->DoQuest(static_cast<DailyQuestId>(q.id), 1);
    }
};

// Each login claim in these tests pays this same amount, so the gold total divided by 50 tells how
// many claims were really paid.
const std::vector<RewardData> Gold50{{ItemType::Gold, 50}};

}  // namespace

// ---- login week --------------------------------------------------------------------

TEST_F(DailyFixture, AFirstStartOnWednesdayOpensMondayToWednesday) {
    // Index 0 is Monday and Wednesday is index 2. The two missed days open along with today, and
    // the days ahead stay locked.
    EXPECT_EQ(Week(), (std::vector<S>{S::Unlocked, S::Unlocked, S::Unlocked, S::Locking, S::Locking, S::Locking, S::Locking}));
    EXPECT_EQ(GameData::ToDayRewardIndex(), 2);
    // The platform counts its week from Sunday as 0, while the reward row starts on Monday. The
    // expected pairs fit (day + 6) % 7: Sunday gives 6 and Monday gives 0.
    EXPECT_EQ(GameData::DayOfWeekToDailyRewardIndex(0), 6) << "platform Sunday";
    EXPECT_EQ(GameData::DayOfWeekToDailyRewardIndex(1), 0) << "platform Monday";
    EXPECT_TRUE(data->AnyDailyRewardAvailable());
    EXPECT_TRUE(errors.empty());
}

// Two claims two minutes apart straddle local midnight, so each belongs to its own day. The
// relaunches between them show that what was paid and marked had been committed.
TEST_F(DailyFixture, AClaimAt2359AndAnotherAt0001AreTwoDaysEachPaidOnce) {
    clock.clock.Set(Local(23, 23, 59));
    data->ReloadDailyLoginData();
    data->ClaimDailyReward(2, Gold50);
    // 23:59:30 is still Wednesday. The relaunch drops pending values, so gold of 50 can only come
    // from a committed claim.
    Relaunch(Local(23, 23, 59) + seconds(30));
    EXPECT_EQ(Gold(), 50) << "the claim and its gold were committed together";
    EXPECT_EQ(Week()[2], S::Received);
    data->ClaimDailyReward(2, Gold50);
    EXPECT_EQ(Gold(), 50) << "the same day again pays nothing";

    // Thursday opens index 3 while Wednesday keeps its Received mark. Monday and Tuesday remain
    // open because nobody claimed them.
    Relaunch(Local(24, 0, 1));
    EXPECT_EQ(Week(), (std::vector<S>{S::Unlocked, S::Unlocked, S::Received, S::Unlocked, S::Locking, S::Locking, S::Locking}));
    data->ClaimDailyReward(3, Gold50);
    Relaunch(Local(24, 0, 2));
    EXPECT_EQ(Gold(), 100);
    EXPECT_EQ(data->DailyLoginMarkerList(), (std::vector<int32_t>{2, 3}));
    // The list is stored as JSON text inside a string value, so it takes a second parse after the
    // one in Disk.
    EXPECT_EQ(json::parse(Disk().at("DailyLogin_MarkerList").get<std::string>()), json({2, 3}));
}

TEST_F(DailyFixture, SundayToMondayStartsANewWeek) {
    // The 27th is the Sunday that ends the week begun on Monday the 21st, so all seven days are
    // open to claim.
    clock.clock.Set(Local(27, 20, 0));
    data->ReloadDailyLoginData();
    data->ClaimDailyReward(6, Gold50);
    data->ClaimDailyReward(0, Gold50);  // a recovered Monday
    Relaunch(Local(27, 23, 59));
    EXPECT_EQ(Week()[6], S::Received);
    EXPECT_EQ(Week()[0], S::Received);

    // One minute later the week turns over at exactly 00:00. Both marks of the old week go, and
    // only the new Monday is open.
    Relaunch(Local(28, 0, 0));
    EXPECT_EQ(Week(), (std::vector<S>{S::Unlocked, S::Locking, S::Locking, S::Locking, S::Locking, S::Locking, S::Locking}));
    EXPECT_TRUE(data->DailyLoginMarkerList().empty());
    EXPECT_EQ(Disk().at("DailyLogin_MarkerList"), "[]") << "the cleared week is stored";
    data->ClaimDailyReward(0, Gold50);
    // Three paid claims: Sunday, the recovered Monday and the new week's Monday. The two Mondays
    // share index 0, so the third payment depends on the old mark having been cleared.
    EXPECT_EQ(Gold(), 150);
}

TEST_F(DailyFixture, AClockSetBackBlocksEveryClaimUntilItPassesTheLastOneAndLosesNone) {
    data->ClaimDailyReward(2, Gold50);  // Wednesday 10:00
    Relaunch(Local(22, 10, 0));         // the clock goes back to Tuesday
    // With the clock behind the last claim, the days up to today read Received although only
    // Wednesday was claimed. This leaves nothing to claim, and Wednesday itself is locked because
    // it lies ahead of Tuesday.
    EXPECT_EQ(Week(), (std::vector<S>{S::Received, S::Received, S::Locking, S::Locking, S::Locking, S::Locking, S::Locking}));
    EXPECT_FALSE(data->AnyDailyRewardAvailable());

    // 11:00 is past the recorded claim at 10:00, so the block lifts. Monday and Tuesday read
    // Unlocked again, which shows that their Received state was never written as a mark.
    Relaunch(Local(23, 11, 0));  // and forward again
    EXPECT_EQ(Week(), (std::vector<S>{S::Unlocked, S::Unlocked, S::Received, S::Locking, S::Locking, S::Locking, S::Locking}))
        << "the missed days are still there to recover";
    EXPECT_EQ(Gold(), 50);
}

TEST_F(DailyFixture, ATimeZoneMovedWestAcrossMondayNeverPaysMondayTwice) {
    const seconds east = hours(2);
    // This is 22:30 UTC on Sunday the 20th, but the wall at UTC+2 already shows Monday, so index 0
    // is claimed for the week that starts on the 21st.
    Relaunch(Local(21, 0, 30, east), east);  // Monday 00:30 at UTC+2
    data->ClaimDailyReward(0, Gold50);

    // Flying west to UTC+0: Sunday 22:40 of the week before on the wall.
    Relaunch(Local(20, 22, 40), seconds(0));
    // Only ten minutes have passed since the claim, yet the wall is back in the earlier week. The
    // last claim now lies ahead of the wall time, so no day may be claimed.
    EXPECT_FALSE(data->AnyDailyRewardAvailable());
    data->ClaimDailyReward(6, Gold50);  // what a stale popup would try
    EXPECT_EQ(Gold(), 50) << "a day that is not open is refused";
    // Monday arrives a second time, now at UTC+0 and two and a quarter hours after the claim. The
    // trip through the earlier week must not have wiped the Monday mark.
    Relaunch(Local(21, 0, 45), seconds(0));
    EXPECT_EQ(Week()[0], S::Received);
    Relaunch(Local(21, 5, 0), seconds(0));
    EXPECT_EQ(Week()[0], S::Received);
    EXPECT_FALSE(data->AnyDailyRewardAvailable());
}

TEST_F(DailyFixture, ATimeZoneMovedEastOpensTheNewDayOnce) {
    Relaunch(Local(23, 23, 30), seconds(0));  // Wednesday 23:30
    data->ClaimDailyReward(2, Gold50);
    // Ten real minutes after the Wednesday claim the wall at UTC+2 reads Thursday. A new local day
    // is enough to open index 3; no 24 hours need to pass.
    Relaunch(Local(24, 1, 40, hours(2)), hours(2));  // Thursday 01:40 at UTC+2
    EXPECT_EQ(Week()[3], S::Unlocked);
    data->ClaimDailyReward(3, Gold50);
    // Another ten minutes on, the wall is behind the Thursday claim. Even the unclaimed Monday and
    // Tuesday are withheld until it catches up.
    Relaunch(Local(23, 23, 50), seconds(0));  // back at UTC+0: Wednesday 23:50 again
    EXPECT_FALSE(data->AnyDailyRewardAvailable());
    // Home reaches Thursday, whose mark from the east still stands. The total of 100 is one
    // payment for Wednesday and one for Thursday.
    Relaunch(Local(24, 3, 0), seconds(0));  // the real Thursday
    EXPECT_EQ(Week()[3], S::Received);
    EXPECT_EQ(Gold(), 100);
}

// ---- video rewards -----------------------------------------------------------------

TEST_F(DailyFixture, TheFiveVideoRewardsAreClaimedInOrderOnceEach) {
    ASSERT_EQ(data->dailyVideoRewardToDay.size(), 5u);
    // The first four slots are fixed sums of gold. The fifth is drawn by weight, so the test can't
    // name it and only reads it from the row.
    const std::vector<int32_t> fixed{150, 200, 250, 300};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(data->dailyVideoRewardToDay[i], (RewardData{ItemType::Gold, fixed[i]}));
    EXPECT_EQ(data->GetDailyVideoRewardStatus(0), S::Unlocked);
    EXPECT_EQ(data->GetDailyVideoRewardStatus(1), S::Locking);

    // Taken as a copy, because every Relaunch below destroys the GameData that holds the original
    // row.
    const std::vector<RewardData> row = data->dailyVideoRewardToDay;
    int events = 0;
    data->ClaimDailyVideoRewardSuccess(1);
    EXPECT_EQ(data->dailyVideoRewardIndexToDay, 0) << "a later slot is refused";
    int64_t gold = 0;
    for (int32_t i = 0; i < 5; ++i) {
        // The listener is added on each pass, since it belongs to a GameData that the relaunch
        // below destroys. Five passes with one claim each give five events.
        data->OnClaimDailyVideoReward.Add([&] { ++events; });
        data->ClaimDailyVideoRewardSuccess(i);
        Relaunch(Local(23, 10, 1 + i));
        // Only gold is added up, because the drawn fifth slot may hold a booster instead. The four
        // fixed slots alone come to 150 + 200 + 250 + 300 = 900.
        if (row[static_cast<size_t>(i)].itemType == ItemType::Gold) gold += row[static_cast<size_t>(i)].amount;
        EXPECT_EQ(data->dailyVideoRewardIndexToDay, i + 1);
        EXPECT_EQ(data->dailyVideoRewardToDay, row) << "the row stays for the day";
        EXPECT_EQ(data->GetDailyVideoRewardStatus(i), S::Received);
    }
    EXPECT_EQ(events, 5);
    EXPECT_EQ(Gold(), gold);
    // Slot 4 has been claimed and slot 5 lies outside the row. An index of 5 means the row is used
    // up, so neither call pays.
    data->ClaimDailyVideoRewardSuccess(4);
    data->ClaimDailyVideoRewardSuccess(5);
    EXPECT_EQ(Gold(), gold) << "nothing after the fifth";
    EXPECT_EQ(Disk().at("data_dailyVideoRewardIndexToDay"), 5);

    Relaunch(Local(24, 0, 0));
    EXPECT_EQ(data->dailyVideoRewardIndexToDay, 0) << "midnight draws a new row";
    EXPECT_EQ(data->GetDailyVideoRewardStatus(0), S::Unlocked);
}

TEST_F(DailyFixture, TheCountdownRunsToTheNextLocalMidnight) {
    const seconds tokyo = hours(9);
    clock.clock.SetUtcOffset(tokyo);
    // 23:00 at UTC+9 is 14:00 UTC. One hour is left by the local day, where a countdown to UTC
    // midnight would give ten.
    clock.clock.Set(Local(23, 23, 0, tokyo));
    EXPECT_EQ(DateTimeExtension::MillisecondsToNextDay(), 3'600'000);
    // At 23:59:59.250 the remaining part is 750 ms, so fractions of a second must be kept.
    clock.clock.Set(Local(23, 23, 59, tokyo) + seconds(59) + milliseconds(250));
    EXPECT_EQ(DateTimeExtension::MillisecondsToNextDay(), 750);
    // At midnight itself the countdown gives a whole day and not zero: the day that has just begun
    // counts as today.
    clock.clock.Set(Local(24, 0, 0, tokyo));
    EXPECT_EQ(DateTimeExtension::MillisecondsToNextDay(), 86'400'000);
    clock.clock.Set(Local(24, 2, 0, tokyo));
    // The argument moves the end of the countdown past midnight. From 02:00 today's 01:00 is gone,
    // so the next one is 23 hours off.
    EXPECT_EQ(DateTimeExtension::MillisecondsToNextDay(3'600'000), 23 * 3'600'000) << "a countdown that ends at 01:00";
}

// Each relaunch checks the claim index, which would drop to 0 if a new row were dealt. Claims made
// along the way keep it above 0, so a second deal can't pass unnoticed.
TEST_F(DailyFixture, AClockOrZoneSetBackNeverDrawsASecondRowForOneDay) {
    data->ClaimDailyVideoRewardSuccess(0);
    data->ClaimDailyVideoRewardSuccess(1);
    const std::vector<RewardData> row = data->dailyVideoRewardToDay;
    Relaunch(Local(22, 10, 0));  // the clock back to Tuesday
    EXPECT_EQ(data->dailyVideoRewardIndexToDay, 2) << "the day's claims are kept";
    // This claim is made under the wrong, earlier date. It must not pull the row's day back to
    // Tuesday, or the return to Wednesday would look like a new day and deal again.
    data->ClaimDailyVideoRewardSuccess(2);  // claimed while the clock is wrong
    Relaunch(Local(23, 12, 0));             // the real Wednesday again
    EXPECT_EQ(data->dailyVideoRewardIndexToDay, 3);
    EXPECT_EQ(data->dailyVideoRewardToDay, row);

    // The instant is already 02:30 UTC on the 24th, but the date at UTC-3 is still the 23rd. The
    // row holds because the day is read from the local date and not from UTC.
    Relaunch(Local(23, 23, 30, -hours(3)), -hours(3));  // west: 20:30 of the same day
    EXPECT_EQ(data->dailyVideoRewardIndexToDay, 3);
    Relaunch(Local(24, 1, 0, hours(3)), hours(3));  // east: Thursday 01:00, a new day there
    EXPECT_EQ(data->dailyVideoRewardIndexToDay, 0);
    // Claiming one slot sets the index to 1, which tells the row dealt in the east apart from any
    // row dealt after it.
    data->ClaimDailyVideoRewardSuccess(0);
    Relaunch(Local(23, 23, 30), seconds(0));  // back home: still the Wednesday wall time
    EXPECT_EQ(data->dailyVideoRewardIndexToDay, 1);
    // Thursday was already dealt at UTC+3, so reaching the same date at home changes nothing.
    Relaunch(Local(24, 0, 30), seconds(0));  // home Thursday: the row dealt in the east holds
    EXPECT_EQ(data->dailyVideoRewardIndexToDay, 1);
}

TEST(DailyVideoTable, TheLastSlotFollowsItsWeights) {
    // A fixed seed makes the draws repeat from run to run, so the tolerance below can't fail by
    // chance on one run and pass on the next.
    Random::InitState(7);
    std::map<std::pair<int, int>, int> hits;
    constexpr int draws = 200'000;
    for (int i = 0; i < draws; ++i) {
        const RewardData& r = GameConfig::GetRandomDailyVideoReward(4);
        // Hits are counted by item and amount together, since a result carries no table position.
        // The comparison below relies on each table entry having its own pair.
        ++hits[{static_cast<int>(r.itemType), r.amount}];
    }
    float total = 0;
    for (const RewardDataHasProb& c : GameConfig::rewardDataProbDic()[4]) {
        total += c.prob100;
        const float share = 100.f * hits[{static_cast<int>(c.itemType), c.GetRewardData().amount}] / draws;
        // With 200,000 draws the standard error of a share is at most about 0.11 points, at a
        // weight of 50. Half a point is more than four times that.
        EXPECT_NEAR(share, c.prob100, 0.5f) << ItemTypeName(c.itemType) << " x" << c.GetRewardData().amount;
    }
    EXPECT_FLOAT_EQ(total, 100.f);
    // The other slots hold one fixed reward each: slot 0 gives 150 and slot 3 gives 150 + 50 * 3 =
    // 300.
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_EQ(GameConfig::GetRandomDailyVideoReward(slot), (RewardData{ItemType::Gold, 150 + 50 * slot}));
}

// ---- quests ------------------------------------------------------------------------

TEST_F(DailyFixture, AFreshDealHasEveryQuestOnceWithLoginDone) {
    const DailyQuestsData& day = data->DailyQuestsData();
    ASSERT_EQ(day.quests.size(), 10u);
    std::vector<int32_t> ids;
    for (const DailyQuest& q : day.quests) {
        ids.push_back(q.id);
        const RawDailyQuestData* raw = GameConfig::FindDailyQuestConfig(q.id);
        ASSERT_NE(raw, nullptr);
        // Goal and condition may differ from deal to deal, so the test holds them to the
        // configured range, both ends included, and not to set values.
        EXPECT_GE(q.require, raw->requireMin);
        EXPECT_LE(q.require, raw->requireMax);
        EXPECT_GE(q.condition, raw->conditionMin);
        EXPECT_LE(q.condition, raw->conditionMax);
        // Quest 8 is the login quest. Being in the game fulfils it, so the deal itself hands it
        // out finished and waiting to be claimed.
        if (q.id == 8) {
            EXPECT_EQ(q.status, DailyQuestStatus::Complete);
            EXPECT_EQ(q.time, 1);
        } else {
            EXPECT_EQ(q.status, DailyQuestStatus::InProgress);
        }
    }
    // Sorting drops the order of the deal, which is not under test, and leaves the check that ids
    // 1 to 10 each appear once.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(day.star, 0);
    // Box states run from 0, not yet reached, through 1, ready to claim, to 2, claimed.
    EXPECT_EQ(day.rewardBoxStatus, (std::vector<int32_t>{0, 0, 0, 0, 0}));
    // The day is kept as month/day/year text with the time set to midnight, so the hour of the
    // deal does not show in it.
    EXPECT_EQ(day.lastDay, "12/23/2026 00:00:00");
    EXPECT_TRUE(day.AnyQuestCompleted());
    // The login quest is complete but unclaimed, so the star count is still 0 and no box can be
    // reached.
    EXPECT_FALSE(day.AnyRewardCanClaim());
}

TEST_F(DailyFixture, QuestsAreDealtOncePerLocalDayAndKeptAcrossRelaunches) {
    data->DoQuest(DailyQuestId::PlayGame, 1);
    // The snapshot is taken after a step of play, so the later comparison covers progress as well
    // as the dealt quests.
    const json morning = QuestRecord();
    Relaunch(Local(23, 23, 59));
    EXPECT_EQ(QuestRecord(), morning) << "the same day keeps its quests and their progress";
    Relaunch(Local(24, 0, 1));
    EXPECT_EQ(data->DailyQuestsData().lastDay, "12/24/2026 00:00:00");
    EXPECT_EQ(data->DailyQuestsData().star, 0);
    for (const DailyQuest& q : data->DailyQuestsData().quests)
        if (q.id == 9) {
            EXPECT_EQ(q.time, 0) << "a new day starts from nothing";
        }
}

TEST_F(DailyFixture, ProgressCompletesAQuestOnceAndPartialProgressSurvivesAClose) {
    int completed = 0;
    // The event is raised before the quest's status changes, so a listener that reads the status
    // sees InProgress. The two hammer steps below must still raise it just once.
    data->OnCompleteQuest.Add([&](const DailyQuest& q) {
        ++completed;
        EXPECT_EQ(q.id, 4);
        EXPECT_EQ(q.status, DailyQuestStatus::InProgress) << "still open while listeners run";
    });
    data->DoQuest(DailyQuestId::UseHammer, 1);
    data->DoQuest(DailyQuestId::UseHammer, 1);
    EXPECT_EQ(completed, 1);
    data->DoQuest(DailyQuestId::PlayGame, 1);
    data->DoQuest(DailyQuestId::PlayGame, 1);
    // A normal close (the app quits) keeps what was played.
    GameObject::Destroy(&data->gameObject());
    // The object is destroyed while the store is still open. Prefs::Close then takes the place of
    // the close without saving that Relaunch uses.
    driver.Step();
    Prefs::Close();
    ASSERT_TRUE(Prefs::Open(dir));
    data = Make();
    for (const DailyQuest& q : data->DailyQuestsData().quests) {
        if (q.id == 9) {
            EXPECT_EQ(q.time, 2);
            EXPECT_EQ(q.status, DailyQuestStatus::InProgress);
        }
        if (q.id == 4) {
            EXPECT_EQ(q.status, DailyQuestStatus::Complete);
        }
    }
}

TEST_F(DailyFixture, BoxesOpenAtTheirThresholdsAndPayOnceEach) {
    CompleteAllQuests();
    std::vector<int32_t> claimed;
    data->OnClaimQuestReward.Add([&](int32_t box) { claimed.push_back(box); });
    // The ids are copied out first because the claims and relaunches below change or replace the
    // quest list, while the loop needs the same ten ids throughout.
    const std::vector<int32_t> ids = [&] {
        std::vector<int32_t> v;
        for (const DailyQuest& q : data->DailyQuestsData().quests) v.push_back(q.id);
        return v;
    }();
    // Each claimed quest is worth 10 points, and box 0 needs 20. One claim therefore leaves the
    // box shut, and the second, of ids[1], opens it.
    data->ClaimDailyQuest(ids[0]);
    data->ClaimDailyQuestRewardBox(0);
    EXPECT_EQ(Gold(), 0) << "10 points do not reach box 0";
    data->ClaimDailyQuest(ids[0]);
    EXPECT_EQ(data->DailyQuestsData().star, 10) << "a claimed quest claims nothing more";
    data->ClaimDailyQuest(ids[1]);
    EXPECT_EQ(data->DailyQuestsData().rewardBoxStatus, (std::vector<int32_t>{1, 0, 0, 0, 0}));
    data->ClaimDailyQuestRewardBox(0);
    EXPECT_EQ(claimed, (std::vector<int32_t>{0}));
    claimed.clear();
    Relaunch(Local(23, 12, 0));
    EXPECT_EQ(Gold(), 100);
    // The earlier listener went with the destroyed GameData, so a new one is needed. The list was
    // emptied before, and a repeat claim of box 0 must not show up in it.
    data->OnClaimQuestReward.Add([&](int32_t box) { claimed.push_back(box); });
    data->ClaimDailyQuestRewardBox(0);
    EXPECT_EQ(Gold(), 100) << "box 0 pays once";
    // The eight remaining quests bring 20 points up to 100, the last threshold. Box 0 keeps its
    // claimed state 2 while the other four move to 1.
    for (size_t i = 2; i < ids.size(); ++i) data->ClaimDailyQuest(ids[i]);
    EXPECT_EQ(data->DailyQuestsData().star, 100);
    EXPECT_EQ(data->DailyQuestsData().rewardBoxStatus, (std::vector<int32_t>{2, 1, 1, 1, 1}));
    // Box 0 is asked for again along with the rest. It adds neither gold nor an event, which is
    // why `claimed` ends as 1 to 4.
    for (int32_t box = 0; box < 5; ++box) data->ClaimDailyQuestRewardBox(box);
    Relaunch(Local(23, 13, 0));
    EXPECT_EQ(Gold(), 100 + 150 + 200 + 350);
    EXPECT_EQ(data->BoosterShakeCount(), 1);
    EXPECT_EQ(data->BoosterHammerCount(), 1);
    EXPECT_EQ(data->BoosterPickCount(), 1);
    EXPECT_EQ(data->DailyQuestsData().rewardBoxStatus, (std::vector<int32_t>{2, 2, 2, 2, 2}));
    EXPECT_EQ(claimed, (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST_F(DailyFixture, AClockOrZoneSetBackKeepsTheDaysQuestsInsteadOfDealingAgain) {
    // Claiming the login quest puts 10 points in the record. A fresh deal starts at 0 points, so
    // any new deal would break the comparisons below.
    data->ClaimDailyQuest(8);  // login: 10 points
    const json wednesday = QuestRecord();
    Relaunch(Local(22, 9, 0));  // the clock back to Tuesday
    EXPECT_FALSE(data->CheckResetDailyQuest());
    EXPECT_EQ(QuestRecord(), wednesday);
    // The two offsets differ on purpose of place: Local puts the instant at 23:00 UTC on the 22nd,
    // and the clock then shows it at UTC-2. The local date is Tuesday, before the day of the deal,
    // so nothing is dealt.
    Relaunch(Local(23, 1, 0, hours(2)), -hours(2));  // west across midnight: Tuesday 23:00 on the wall
    EXPECT_EQ(QuestRecord(), wednesday);
    Relaunch(Local(24, 0, 0), seconds(0));
    EXPECT_NE(QuestRecord(), wednesday) << "the next real day deals";
}

TEST_F(DailyFixture, QuestTextsFillTheirNumbersAndDropPluralsForOne) {
    EXPECT_EQ(GameConfig::GetDailyQuestDescription(4, 1, 0, true, ""), "Use Hammer Booster 1 time");
    EXPECT_EQ(GameConfig::GetDailyQuestDescription(3, 2, 0, true, ""), "Unlock 2 Strawberry cake(s)");
    // The caller passes only the opening colour tag; the description puts it before the number and
    // closes it after. The 12 comes from the condition argument, not from the goal of 1.
    EXPECT_EQ(GameConfig::GetDailyQuestDescription(7, 1, 12, true, "<color=#37BF1C>"),
              "Create a <color=#37BF1C>12</color> combo");
    EXPECT_EQ(GameConfig::GetDailyQuestDescription(99, 1, 0, true, ""), "Oops! Something is wrong here..");
    // Quests b and c are not complete, so they are ordered by id alone. Quest a comes first
    // despite its lower id, because being complete outranks the id.
    DailyQuest a{.id = 3, .status = DailyQuestStatus::Complete}, b{.id = 9}, c{.id = 2};
    EXPECT_LT(a.CompareTo(b), 0) << "claimable first";
    EXPECT_LT(b.CompareTo(c), 0) << "then the higher id";
    // Box indexes run from 0 to 4, and one outside them is held to the nearest end: -1 reads the
    // first threshold, 20, and 9 reads the last, 100.
    EXPECT_EQ(GameConfig::GetQuestRewardStar(-1), 20);
    EXPECT_EQ(GameConfig::GetQuestRewardStar(9), 100);
    EXPECT_EQ(GameConfig::MaxDailyQuestPoint(), 100);
}

// ---- unreadable records ------------------------------------------------------------

TEST_F(DailyFixture, AnUnreadableDayRecordFallsBackWithOneLogLine) {
    struct Case {
        const char* key;
        json bad;
        std::function<bool(GameData&)> fellBack;
    };
    // The bad quest records carry 40 stars, so a count of 0 proves that the whole record was
    // dropped. They fail in turn by broken JSON, by two boxes where five are needed, and by a date
    // in another format. The video index of 9 is past the row and is held to 5.
    const Case cases[] = {
        {"data_daily_quest", R"({"lastDay":"12/23/2026 00:00:00","star":40,"quests":[{"id":4,)",
         [](GameData& d) { return d.DailyQuestsData().star == 0 && d.DailyQuestsData().quests.size() == 10; }},
        {"data_daily_quest", R"({"lastDay":"12/23/2026 00:00:00","star":40,"quests":[],"rewardBoxStatus":[1,1]})",
         [](GameData& d) { return d.DailyQuestsData().star == 0 && d.DailyQuestsData().quests.size() == 10; }},
        {"data_daily_quest", R"({"lastDay":"23.12.2026","star":40,"quests":[],"rewardBoxStatus":[0,0,0,0,0]})",
         [](GameData& d) { return d.DailyQuestsData().star == 0 && d.DailyQuestsData().quests.size() == 10; }},
        {"DailyLogin_MarkerList", "[0,1", [](GameData& d) { return d.DailyLoginMarkerList().empty(); }},
        {"DailyLogin_LastReceiveFileTime", "soon", [](GameData& d) { return d.DailyLoginLastReceivedFileTime() == 0; }},
        {"data_dailyVideoRewardToDay", R"([{"itemType":0,"amount":150}])",
         [](GameData& d) { return d.dailyVideoRewardToDay.size() == 5; }},
        {"data_dailyVideoRewardIndexToDay", 9, [](GameData& d) { return d.dailyVideoRewardIndexToDay == 5; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.bad.dump());
        // Clearing the store keeps the bad record of one case from causing a second log line in
        // the next.
        Prefs::DeleteAll();
        // A video row of today, so only the bad record can fall back.
        json seeded = {{"data_lastReceivedDailyVideoRewardFileTime", FileTimeToText(ToFileTime(Local(23, 9, 0)))},
                       {"data_dailyVideoRewardIndexToDay", 2},
                       {"data_dailyVideoRewardToDay",
                        R"([{"itemType":0,"amount":150},{"itemType":0,"amount":200},{"itemType":0,"amount":250},)"
                        R"({"itemType":0,"amount":300},{"itemType":2,"amount":1}])"}};
        seeded[c.key] = c.bad;
        Seed(seeded);
        // Emptied just before the relaunch, so the count below covers the load alone.
        errors.clear();
        Relaunch(Local(23, 10, 0));
        EXPECT_TRUE(c.fellBack(*data));
        ASSERT_EQ(errors.size(), 1u) << errors.front();
        // rfind with position 0 tests for a prefix: the line has to begin with DATA: and then name
        // the key.
        EXPECT_EQ(errors[0].rfind("DATA:", 0), 0u) << errors[0];
        EXPECT_NE(errors[0].find(c.key), std::string::npos) << errors[0];
    }
}

TEST_F(DailyFixture, EveryTruncationOfTheDayRecordsLoadsOrFallsBackWithoutPayingTwice) {
    // A store never writes a half record, but a disk can hand one back: every prefix of
    // each stored daily record must load to something usable, never crash, never throw.
    data->DoQuest(DailyQuestId::PlayGame, 1);
    // These claims fill all three records and pay 50 and 150 gold, which gives the final total
    // something to be compared with.
    data->ClaimDailyQuest(8);
    data->ClaimDailyReward(2, Gold50);
    data->ClaimDailyVideoRewardSuccess(0);
    const json disk = Disk();
    for (const char* key : {"data_daily_quest", "DailyLogin_MarkerList", "data_dailyVideoRewardToDay"}) {
        const std::string full = disk.at(key).get<std::string>();
        // The step is a fortieth of the length and at least 1. Text under 80 characters is cut at
        // every length, while 400 characters are cut at every tenth.
        for (size_t n = 0; n < full.size(); n += std::max<size_t>(1, full.size() / 40)) {
            SCOPED_TRACE(std::string(key) + " cut at " + std::to_string(n));
            Seed({{key, full.substr(0, n)}});
            errors.clear();
            Relaunch(Local(23, 10, 30));
            EXPECT_LE(errors.size(), 1u) << "one line at most for the one bad record";
            EXPECT_EQ(data->DailyQuestsData().quests.size(), 10u);
            EXPECT_EQ(data->DailyQuestsData().rewardBoxStatus.size(), 5u);
            EXPECT_EQ(data->dailyVideoRewardToDay.size(), 5u);
            // A damaged row is replaced by a new one of five, but the index keeps its 1. The first
            // video therefore stays claimed whatever happens to the row.
            EXPECT_EQ(data->dailyVideoRewardIndexToDay, 1) << "the index is its own record";
            EXPECT_EQ(data->dailyRewardStatus.size(), 7u);
        }
        // The whole text is put back before the next key is cut, so just one record is damaged at
        // a time.
        Seed({{key, full}});
    }
    Relaunch(Local(23, 11, 0));
    EXPECT_EQ(Gold(), 200) << "50 for the day, 150 for the first video: nothing paid again";
}
