// The daily popups driven through the home screen with taps, on the injected clock.
// With FT_SHOT_DIR set, each test also leaves its screenshot there.
#include <cstdlib>

#include "engine/platform/clock.h"
#include "game/ads/loading_ads.h"
#include "game/data/daily_popup.h"
#include "game/data/daily_quest_popup.h"
#include "game/data/daily_video_reward_popup.h"
#include "game/data/game_data.h"
#include "game/data/reward_popup.h"
#include "game/ui/home_scene.h"
#include "tests/support/ads_test_support.h"
#include "tests/support/game_fixture.h"

using namespace engine;
using namespace std::chrono;
using S = DailyRewardStatus;

namespace {

// Tests start on a fixed Thursday, which is day 3 in the daily data, where Monday is 0. The clock
// is a member, so it is already in place when SetUp starts the game.
struct DailyPopupFixture : GameFixture {
    // Thursday 2026-12-24, 15:00 local at UTC+1.
    ScopedTestClock clock{UtcInstant(2026, 12, 24, 14, 0), hours(1)};
    HomeScene* home = nullptr;

    void Configure(GameSetupOptions& o) override { ads_test::UseQuickAds(o.ads, 0.2f); }
    void SetUp() override {
        GameFixture::SetUp();
        // Videos are ready by default. The test of the loading cover switches them off again
        // before it opens the home screen.
        ads_test::MakeAdsAlwaysReady();
    }
    // Not part of SetUp, because some tests first prepare claims or quests that the home screen
    // must find when it opens.
    void OpenHome() {
        Open("Home");
        home = HomeScene::Instance();
        ASSERT_NE(home, nullptr);
        driver.StepSeconds(0.5f);
    }
    GameData* Data() { return GameData::Instance(); }
    // Taps the component where it lies on screen, as a player would, after checking that it is
    // active. A failed ASSERT leaves only this helper; the test itself goes on.
    void Tap(Component* c) {
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(c->gameObject().activeInHierarchy()) << c->gameObject().name();
        TapRect(c->GetComponent<RectTransform>());
        driver.Step();
    }
    /// Opens a popup from its home button and lets it finish opening.
    template <class T>
    T* OpenFromHome(ObjectRef<Button>& button, ObjectRef<PopupBase>& popup) {
        Tap(button.Get());
        driver.StepSeconds(0.6f);
        // The cast gives null when the popup is missing or of another type, so callers assert the
        // result before using it.
        return dynamic_cast<T*>(popup.Get());
    }
    // The popup is inactive until there is something to show, so the search has to include
    // inactive objects.
    RewardPopup* Rewards() { return app.scenes().FindObjectOfType<RewardPopup>(/*includeInactive=*/true); }
    void Shot(const char* name) {
        const char* dir = std::getenv("FT_SHOT_DIR");
        if (dir) {
            EXPECT_TRUE(app.Get<RenderSystem>().SaveScreenshot(std::string(dir) + "/" + name + ".png"));
        }
    }
};

}  // namespace

TEST_F(DailyPopupFixture, MidWeekShowsClaimedMissedAndLockedDaysAndClaimsToday) {
    // Monday and Wednesday were claimed; Tuesday was missed.
    clock.clock.Set(UtcInstant(2026, 12, 21, 9, 0));
    // The data is reloaded after each move of the clock, so that the claim is made on the day just
    // set. 9:00 UTC is 10:00 local, still the same date.
    Data()->ReloadDailyLoginData();
    Data()->ClaimDailyReward(0, {{ItemType::Gold, 100}});
    clock.clock.Set(UtcInstant(2026, 12, 23, 9, 0));
    Data()->ReloadDailyLoginData();
    Data()->ClaimDailyReward(2, {{ItemType::BoosterHammer, 1}});
    // Back to Thursday before the home screen opens, so that the badge and the popup are worked
    // out for day 3.
    clock.clock.Set(UtcInstant(2026, 12, 24, 14, 0));
    OpenHome();
    EXPECT_TRUE(home->dailyNotify->gameObject().activeSelf()) << "today is open: the badge shows";

    auto* popup = OpenFromHome<DailyPopup>(home->dailyButton, home->dailyPopup);
    ASSERT_NE(popup, nullptr);
    std::vector<S> shown;
    for (auto& f : popup->rewardFields) shown.push_back(f->status);
    // A missed day and today share the status Unlocked: days 1 and 3 here. What sets them apart is
    // the button shown, claim for today and recover for a missed day.
    EXPECT_EQ(shown, (std::vector<S>{S::Received, S::Unlocked, S::Received, S::Unlocked, S::Locking, S::Locking, S::Locking}));
    EXPECT_TRUE(popup->rewardFields[0]->tickImage->gameObject().activeSelf());
    EXPECT_TRUE(popup->rewardFields[5]->lockingImage->gameObject().activeSelf());
    EXPECT_EQ(popup->CurrentRewardField(), popup->rewardFields[3].Get()) << "today is selected";
    EXPECT_TRUE(popup->IsShowingClaimField());
    Shot("daily_login");

    // Monday's claim has already paid gold, so the check is on the difference: 200 for Thursday.
    const int64_t gold = Data()->Currency().gold;
    Tap(popup->claimButton.Get());
    driver.StepSeconds(0.5f);
    EXPECT_EQ(Data()->Currency().gold, gold + 200);
    ASSERT_NE(Rewards(), nullptr);
    EXPECT_TRUE(Rewards()->gameObject().activeSelf());
    // The reward popup is closed first, so that the taps further down reach the daily popup again.
    Tap(Rewards()->closeButton.Get());
    driver.StepSeconds(0.5f);
    EXPECT_EQ(popup->rewardFields[3]->status, S::Received);
    // Claimed: its buttons no longer look or act as if they pay.
    for (Button* b : {popup->claimButton.Get(), popup->doubleRewardButton.Get()}) {
        EXPECT_FALSE(b->IsInteractable()) << b->gameObject().name();
    }
    EXPECT_NEAR(popup->claimLockingImage->color.a, DailyPopup::kClosedVeilAlpha, 0.01f) << "the claim button is veiled";
    // Moving to another day and back makes the popup set up its buttons anew, which must not
    // reopen a claimed day.
    Tap(popup->rewardFields[1].Get());  // a missed day: its recovery is open
    driver.StepSeconds(0.3f);
    EXPECT_TRUE(popup->recoverButton->IsInteractable());
    EXPECT_NEAR(popup->recoverLockingImage->color.a, 0.f, 0.01f);
    Tap(popup->rewardFields[3].Get());  // back to today, claimed
    driver.StepSeconds(0.3f);
    EXPECT_FALSE(popup->claimButton->IsInteractable()) << "still closed after the buttons grow back in";
    // Called directly, since the disabled button would swallow a tap. The claim itself has to
    // refuse the second time, not just the button.
    popup->OnClaimClick();  // a second claim of the day
    EXPECT_EQ(Data()->Currency().gold, gold + 200);
}

TEST_F(DailyPopupFixture, AMissedDayIsRecoveredOnlyByAFinishedVideo) {
    OpenHome();
    auto* popup = OpenFromHome<DailyPopup>(home->dailyButton, home->dailyPopup);
    ASSERT_NE(popup, nullptr);
    // Nothing was claimed in this test, so Tuesday, day 1, counts as missed on Thursday.
    Tap(popup->rewardFields[1].Get());  // Tuesday, missed
    driver.StepSeconds(0.3f);
    EXPECT_FALSE(popup->IsShowingClaimField()) << "the recover button";
    Tap(popup->recoverButton.Get());
    ASSERT_TRUE(ads_test::CloseShowingAdEarly(driver));
    driver.StepSeconds(0.5f);
    EXPECT_EQ(Data()->Currency().gold, 0) << "an unfinished video pays nothing";
    // The day stays open after the broken-off video, which is what allows the second try below.
    EXPECT_EQ(popup->rewardFields[1]->status, S::Unlocked);

    Tap(popup->recoverButton.Get());
    ASSERT_TRUE(ads_test::WatchShowingAdToEnd(driver));
    driver.StepSeconds(0.5f);
    // Gold started from 0, so this is Tuesday's 150, paid once for the two attempts.
    EXPECT_EQ(Data()->Currency().gold, 150);
    EXPECT_EQ(popup->rewardFields[1]->status, S::Received);
}

TEST_F(DailyPopupFixture, ADoubledClaimPaysTwiceTheRewardOnce) {
    OpenHome();
    auto* popup = OpenFromHome<DailyPopup>(home->dailyButton, home->dailyPopup);
    ASSERT_NE(popup, nullptr);
    Tap(popup->doubleRewardButton.Get());
    ASSERT_TRUE(ads_test::WatchShowingAdToEnd(driver));
    driver.StepSeconds(0.5f);
    EXPECT_EQ(Data()->Currency().gold, 400) << "Thursday's 200, doubled";
    ASSERT_TRUE(Rewards()->gameObject().activeSelf());
    ASSERT_FALSE(Rewards()->availableReward().empty());
    // The popup shows the doubled amount as one entry and not 200 twice.
    EXPECT_EQ(Rewards()->availableReward()[0]->amountTmp->text(), "x400");
    // A second video finishing for the same day (a stale tap) records and pays nothing.
    Data()->ReloadDailyLoginData();
    // Goes straight to the data, past the popup, for a day already received. Gold stays at 400,
    // where a second payment would make it 800.
    Data()->ClaimDailyReward(3, {{ItemType::Gold, 400}});
    EXPECT_EQ(Data()->Currency().gold, 400);
}

TEST_F(DailyPopupFixture, TheVideoRowIsClaimedInOrderWithACountdownToMidnight) {
    OpenHome();
    auto* popup = OpenFromHome<DailyVideoRewardPopup>(home->rewardButton, home->dailyVideoRewardPopup);
    ASSERT_NE(popup, nullptr);
    // From 15:00 to midnight is nine hours. The text is exact even though frames were stepped
    // while opening, which relies on the injected clock standing still.
    EXPECT_EQ(popup->timeCountDown->countdownTmp->text(), "09:00:00") << "15:00 local";
    // Slot 2 is tried before slots 0 and 1 are claimed. A locked slot must not even start a video.
    Tap(popup->dailyVideoRewardFields[2]->claimButton.Get());
    EXPECT_FALSE(ads_test::IsAdShowing()) << "a locked slot does nothing";
    for (int i = 0; i < 2; ++i) {
        Tap(popup->dailyVideoRewardFields[static_cast<size_t>(i)]->claimButton.Get());
        ASSERT_TRUE(ads_test::WatchShowingAdToEnd(driver));
        driver.StepSeconds(0.5f);
        // The reward popup is closed in each round, before the next slot is tapped.
        Tap(Rewards()->closeButton.Get());
        driver.StepSeconds(0.4f);
    }
    // The index counts the claimed slots and so also points at the next one: after slots 0 and 1
    // it is 2.
    EXPECT_EQ(Data()->dailyVideoRewardIndexToDay, 2);
    EXPECT_EQ(Data()->Currency().gold, 150 + 200);
    EXPECT_EQ(popup->dailyVideoRewardFields[0]->claimButtonTmp->text(), "DONE");
    // The slot that did nothing at the start is open now that the two before it are claimed.
    EXPECT_EQ(popup->dailyVideoRewardFields[2]->DailyStatus(), S::Unlocked);
    Shot("daily_video");
}

TEST_F(DailyPopupFixture, ClaimButtonsWaitUnderTheCoverUntilAVideoLoads) {
    // Has to come before the popup opens, so that its cover finds no video ready.
    ads_test::MakeAdsNeverReady();
    OpenHome();
    auto* popup = OpenFromHome<DailyVideoRewardPopup>(home->rewardButton, home->dailyVideoRewardPopup);
    ASSERT_NE(popup, nullptr);
    LoadingAds* cover = popup->dailyVideoRewardFields[0]->loadingAds.Get();
    ASSERT_NE(cover, nullptr);
    EXPECT_TRUE(cover->IsCovering());
    ads_test::MakeAdsAlwaysReady();
    // The popup stays open meanwhile: the cover has to notice by itself that a video has loaded.
    driver.StepSeconds(1.f);
    EXPECT_FALSE(cover->IsCovering());
}

TEST_F(DailyPopupFixture, TheQuestPopupListsProgressClaimsAndFillsTheTrack) {
    Data()->DoQuest(DailyQuestId::UseHammer, 1);  // complete, with Login: two claimable
    Data()->DoQuest(DailyQuestId::PlayGame, 1);
    Data()->DoQuest(DailyQuestId::UseShaker, 1);
    // Claimed before the popup opens, so the track starts at 10 and this quest is no longer among
    // the rows.
    Data()->ClaimDailyQuest(static_cast<int32_t>(DailyQuestId::UseShaker));  // 10 points already in
    OpenHome();
    EXPECT_TRUE(home->dailyQuestNotify->gameObject().activeSelf());
    auto* popup = OpenFromHome<DailyQuestPopup>(home->dailyQuestButton, home->dailyQuestPopup);
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->ListedRows().size(), 9u);
    EXPECT_EQ(popup->ListedRows()[0]->Data.status, DailyQuestStatus::Complete) << "claimable first";
    EXPECT_EQ(popup->ListedRows()[1]->Data.status, DailyQuestStatus::Complete);
    EXPECT_EQ(popup->progressBar->CurrentProgress100(), 10);
    ASSERT_EQ(popup->Boxes().size(), 5u);
    // A box goes through three states in this test: 0 not reached, 1 reached and claimable, 2
    // claimed.
    EXPECT_EQ(popup->Boxes()[0]->Status, 0);
    Shot("daily_quest");

    // The id is kept because the claim takes the row out of the list, after which index 0 is
    // another quest.
    const int32_t first = popup->ListedRows()[0]->Data.id;
    Tap(popup->ListedRows()[0]->button.Get());
    // Leaves time for the bar to fill; the check below reads the progress shown by the bar, not
    // just the stored stars.
    driver.StepSeconds(2.f);
    // 10 points from the shaker and 10 from this claim.
    EXPECT_EQ(Data()->DailyQuestsData().star, 20);
    EXPECT_EQ(popup->progressBar->CurrentProgress100(), 20) << "the stars filled the track";
    EXPECT_EQ(popup->Boxes()[0]->Status, 1) << "box 0 reached";
    EXPECT_EQ(popup->ListedRows().size(), 8u);
    for (auto& row : popup->ListedRows()) EXPECT_NE(row->Data.id, first);
    EXPECT_TRUE(popup->claimRewardTutorial->activeSelf()) << "the hand points at the first box";

    // With 20 stars only box 0 is checked as reached, so a tap on box 1 opens its info and claims
    // nothing.
    Tap(popup->Boxes()[1]->button.Get());  // not reached: its contents instead
    driver.StepSeconds(0.4f);
    EXPECT_TRUE(popup->Boxes()[1]->rewardInfo->IsShowing());
    Shot("daily_quest_claimed");
    // Read after the tap on box 1, so the 100 gold measured below comes from box 0 alone.
    const int64_t gold = Data()->Currency().gold;
    Tap(popup->Boxes()[0]->button.Get());
    driver.StepSeconds(1.5f);
    EXPECT_EQ(Data()->Currency().gold, gold + 100);
    EXPECT_EQ(popup->Boxes()[0]->Status, 2);
    EXPECT_FALSE(Data()->ShowClaimDailyQuestTutorial()) << "the hint is gone for good";
    EXPECT_TRUE(Rewards()->gameObject().activeSelf());
}

TEST_F(DailyPopupFixture, TheRewardPopupPagesThreeAtATimeAndCallsBackOnce) {
    OpenHome();
    RewardPopup* popup = Rewards();
    ASSERT_NE(popup, nullptr);
    int closed = 0;
    // Five rewards make two pages, of three and of two. The queue and the callback are in place
    // before OnShow.
    popup->SetUp({{ItemType::Gold, 500}, {ItemType::BoosterHammer, 2}, {ItemType::BoosterPick, 1}, {ItemType::BoosterShake, 3},
                  {ItemType::Gold, 50}});
    popup->onCloseCallback = [&] { ++closed; };
    popup->OnShow();
    driver.StepSeconds(0.6f);
    int shown = 0;
    // activeSelf() adds 0 or 1, so the sum is the number of visible entries.
    for (auto& v : popup->availableReward()) shown += v->gameObject().activeSelf();
    EXPECT_EQ(shown, 3);
    Shot("reward_popup");
    Tap(popup->closeButton.Get());
    driver.StepSeconds(0.6f);
    shown = 0;
    for (auto& v : popup->availableReward()) shown += v->gameObject().activeSelf();
    EXPECT_EQ(shown, 2) << "the second page";
    // Closing the first page only turns to the second. The callback waits until the queue is
    // empty.
    EXPECT_EQ(closed, 0);
    Tap(popup->closeButton.Get());
    driver.StepSeconds(0.6f);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(popup->gameObject().activeSelf());
    popup->OnShow();  // an empty queue: nothing to call back
    // The callback is still assigned at this point, so the count staying at 1 shows that it does
    // not fire again for an empty show.
    popup->OnClose();
    driver.StepSeconds(0.6f);
    EXPECT_EQ(closed, 1);
}

TEST_F(DailyPopupFixture, HomeBadgesFollowTheDataInBothThemes) {
    OpenHome();
    Shot("home_badges_default");
    // The theme changes while the home screen is open, and one step has to be enough for it to
    // follow.
    Data()->SetThemeBackground(ThemeBackground::Halloween);
    driver.Step();
    Shot("home_badges_halloween");
    // Slots 0 to 4 are claimed in order, because a slot opens only once the ones before it are
    // claimed.
    for (int i = 0; i < 5; ++i) Data()->ClaimDailyVideoRewardSuccess(i);
    driver.Step();
    EXPECT_FALSE(home->dailyVideoNotify->gameObject().activeSelf()) << "all five claimed";
    Data()->ReloadDailyLoginData();
    Data()->ClaimDailyReward(3);
    // Today was claimed first, and the three missed days follow. With days 4 to 6 still locked, no
    // open day is left to keep the badge on.
    for (int d = 0; d < 3; ++d) Data()->ClaimDailyReward(d);
    Data()->ReloadDailyLoginData();  // as the popup's refresh does after each claim
    driver.Step();
    EXPECT_FALSE(home->dailyNotify->gameObject().activeSelf());
}
