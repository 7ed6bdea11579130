// Ad breaks during play: paced on play seconds, gated by the biggest fruit, never over
// another popup, pushed back by any full-screen ad; and the cover of video buttons.
#include <gtest/gtest.h>

#include <cstdlib>

#include "game/ads/ad_break_ctr.h"
#include "game/ads/ads_manager.h"
#include "game/ads/loading_ads.h"
#include "game/ads/surprise_ad_popup.h"
#include "game/data/game_data.h"
#include "game/data/quest_noti.h"
#include "game/data/reward_popup.h"
#include "game/gameplay/game_play_manager.h"
#include "game/gameplay/object_controller.h"
#include "game/gameplay/spawn_system.h"
#include "game/core/ui_build.h"
#include "game/ui/ui_builders.h"
#include "tests/support/ads_test_support.h"
#include "tests/support/game_fixture.h"

using namespace engine;

namespace {

// Starts each test in the Play scene with quick ads that are ready, and plays it through real
// merges, taps and steps. The manager pointers are not owned and are only set once the scene is
// open.
struct AdBreakFixture : GameFixture {
    GamePlayManager* gm = nullptr;
    AdBreakCtr* ctr = nullptr;

    void Configure(GameSetupOptions& o) override { ads_test::UseQuickAds(o.ads, 0.5f); }
    void SetUp() override {
        GameFixture::SetUp();
        // Has to be set before the Play scene opens, so that the scene starts with the tutorial
        // already done.
        GameData::Instance()->SetTutorialFinish(true);  // the first-game tutorial would hold the offers back
        Open("Play");
        gm = GamePlayManager::Instance();
        ctr = AdBreakCtr::Instance();
        gm->newFruitPopup = nullptr;  // its pause would stop the counted play time
        ASSERT_NE(gm, nullptr);
        ASSERT_NE(ctr, nullptr);
        ads_test::MakeAdsAlwaysReady();
    }
    /// Merges two fruits of level-1 by hand, making a fruit of that level in the tank.
    void Reach(int level) {
        // The two fruits start five units apart and no step runs before the merge, so it is this
        // direct call that joins them, not a collision. Calls in one test must go up in level,
        // because the check compares with the highest level reached. A failed assertion leaves
        // only this helper, not the test that called it.
        ObjectController* a = gm->spawnSystem->Spawn(level - 1, {-2.5f, -6.5f, 0}, gm->objectContainer.Get(), 0);
        ObjectController* b = gm->spawnSystem->Spawn(level - 1, {2.5f, -6.5f, 0}, gm->objectContainer.Get(), 0);
        gm->Merge(a, b);
        ASSERT_EQ(gm->CurrentHightestLevel(), level);
    }
    void Tap(Component* c) {
        ASSERT_NE(c, nullptr);
        // A tap is aimed at a place on the screen, so a hidden target is reported by name here
        // instead of showing up later as a tap without effect.
        ASSERT_TRUE(c->gameObject().activeInHierarchy()) << c->gameObject().name();
        TapRect(c->GetComponent<RectTransform>());
    }
    void Shot(const char* name) {
        // Pictures are saved only when FT_SHOT_DIR is set; an ordinary run skips this.
        if (const char* dir = std::getenv("FT_SHOT_DIR")) {
            EXPECT_TRUE(app.Get<RenderSystem>().SaveScreenshot(std::string(dir) + "/" + name + ".png"));
        }
    }
    bool Offered() const { return ctr->surpriseAdPopup && ctr->surpriseAdPopup->IsShowing(); }
    /// Steps game seconds until the offer shows; the seconds it took (or -1).
    float SecondsUntilOffer(float limit) {
        // Each step counts as 1/60 second, so a limit of 90 is about 5400 steps. The offer is
        // looked for before stepping: one that already shows gives 0, and -1 means none came
        // within the limit.
        for (float t = 0; t < limit; t += 1.f / 60) {
            if (Offered()) return t;
            driver.Step();
        }
        return -1;
    }
};

}  // namespace

TEST_F(AdBreakFixture, AnOfferComesAfterAboutAMinuteOnceAFruitAboveSixIsInTheTank) {
    Reach(6);
    EXPECT_EQ(SecondsUntilOffer(90), -1) << "level 6 is not enough";
    Reach(7);
    // Drops whatever the wait at level 6 counted, so the time measured next starts from zero.
    ctr->timeCount = 0;
    const float waited = SecondsUntilOffer(90);
    // The count grows by three at each check and must pass 60, so 20 checks (60) are not enough
    // and the 21st (63) is. The reset falls somewhere between two checks, which puts the offer
    // roughly 60 to 63 seconds later.
    EXPECT_GT(waited, 60.f);
    EXPECT_LT(waited, 64.5f) << "the next check after 60 counted seconds";
    EXPECT_EQ(Time::timeScale(), 0.f) << "the game is paused under the offer";
    EXPECT_EQ(AdBreakCtr::adBreaksShown(app) > 0, true);

    // Leaving through the exit button: an interstitial, then the game goes on.
    driver.StepSeconds(0.5f);  // the offer finishes opening
    Shot("ad_break_offer");
    Tap(ctr->surpriseAdPopup->exitButton.Get());
    driver.Step();
    // The exit button leads to an interstitial, which has to be closed before the offer goes and
    // the time scale returns to 1.
    ASSERT_TRUE(ads_test::TapClose(driver));
    driver.StepSeconds(0.6f);
    EXPECT_FALSE(Offered());
    EXPECT_EQ(Time::timeScale(), 1.f);
    EXPECT_EQ(ctr->timeCount, 0);
}

TEST_F(AdBreakFixture, TheFirstOfferOfAGameWaitsSeventySecondsOfPlay) {
    Reach(7);
    const float waited = SecondsUntilOffer(90);
    // With three seconds between checks, 21 checks span 60 seconds, so the first falls about 10
    // seconds into the game: 10 + 20 * 3 = 70.
    EXPECT_NEAR(waited, 70.f, 0.5f) << "the count reaches 63 at the 21st check";
}

TEST_F(AdBreakFixture, NoOfferWhileAnotherPopupIsOpenOrAFingerIsDown) {
    Reach(7);
    SamplePopup* other = CreateSamplePopup(nullptr, "Hello", "Another popup");
    other->OnShow();
    EXPECT_EQ(SecondsUntilOffer(80), -1);
    // Past 60 the offer is due, so from here on only the popup, and then the finger, holds it
    // back.
    EXPECT_GT(ctr->timeCount, 60) << "the count keeps growing";
    other->OnClose();
    driver.StepSeconds(0.5f);

    Input::InjectPointerDown({540, 1200});  // over the tank, clear of the HUD
    driver.Step();
    // Four seconds take in at least one of the three-second checks, so the touch is really put to
    // the test.
    EXPECT_EQ(SecondsUntilOffer(4), -1) << "not while a touch is held";
    Input::InjectPointerUp({540, 1200});
    driver.Step();
    // A single step after the release is enough; the offer does not wait for another check.
    EXPECT_TRUE(Offered()) << "the release opens it";
}

TEST_F(AdBreakFixture, AnyFullScreenAdPutsTheNextOfferAMinuteAway) {
    Reach(7);
    // Stops some 15 seconds short of the first offer at 70, so a count left standing by the ad
    // would bring the offer long before the 58 seconds required below.
    driver.StepSeconds(55);
    EXPECT_GT(ctr->timeCount, 40);
    bool closed = false;
    // Shown directly, not by way of an offer: the count must go back to zero for ads from
    // elsewhere too.
    AdsManager::ShowInterstitial([&] { closed = true; }, "EndGame_Replay");
    ASSERT_TRUE(ads_test::TapClose(driver));
    driver.Step();
    ASSERT_TRUE(closed);
    EXPECT_EQ(ctr->timeCount, 0);
    const float waited = SecondsUntilOffer(90);
    EXPECT_GT(waited, 58.f) << "a minute after the ad, not 15 s";
}

TEST_F(AdBreakFixture, WatchingTheVideoGrantsTheGiftAndResumesAfterTheRewardPopup) {
    Reach(7);
    // Fails both when no offer comes (-1) and when one was already open (0).
    ASSERT_GT(SecondsUntilOffer(90), 0);
    // Read before the video, so the check is on the 100 gained and not on what the player started
    // with.
    const int64_t gold = GameData::Instance()->Currency().gold;
    driver.StepSeconds(0.5f);
    Tap(ctr->surpriseAdPopup->watchAdsButton.Get());
    driver.Step();
    ASSERT_TRUE(ads_test::WatchShowingAdToEnd(driver));
    driver.StepSeconds(0.5f);
    // The gold is already credited while the reward popup is open; closing the popup only lets the
    // game go on.
    EXPECT_EQ(GameData::Instance()->Currency().gold, gold + 100);
    EXPECT_EQ(Time::timeScale(), 0.f) << "still paused under the reward popup";
    RewardPopup* gift = app.scenes().FindObjectOfType<RewardPopup>();
    ASSERT_NE(gift, nullptr) << "the gift is shown";
    Tap(gift->closeButton.Get());
    driver.StepSeconds(0.5f);
    EXPECT_EQ(Time::timeScale(), 1.f);
}

TEST_F(AdBreakFixture, ACompletedQuestSlidesInDuringPlayAlsoWhilePaused) {
    QuestNoti* noti = app.scenes().FindObjectOfType<QuestNoti>();
    ASSERT_NE(noti, nullptr);
    EXPECT_FALSE(noti->IsShowing());
    Time::SetTimeScale(0);  // a paused game still gets the news
    // One use completes this quest, as the text checked below says, so a single call brings the
    // notice.
    GameData::Instance()->DoQuest(DailyQuestId::UseHammer, 1);
    driver.Step();
    ASSERT_TRUE(noti->IsShowing());
    EXPECT_EQ(noti->contentTextTmp->text(), "Use Hammer Booster 1 time");
    // Taken one step after the notice appears, when it has hardly moved. Sliding down lowers y, so
    // a second later it must be more than 100 less.
    const float hidden = noti->contentRT->anchoredPosition().y;
    driver.StepSeconds(1.f);
    EXPECT_LT(noti->contentRT->anchoredPosition().y, hidden - 100) << "slid down into view";
    Shot("quest_notice");
    driver.StepSeconds(2.f);
    EXPECT_FALSE(noti->IsShowing()) << "gone after about 2.8 s";
    // The time scale is shared by the whole game, so the pause set above is undone here.
    Time::SetTimeScale(1);
}

TEST_F(AdBreakFixture, ACoverHidesAVideoButtonUntilAVideoLoads) {
    // Replaces the ready ads that SetUp arranged, and must come before the popup shows so that the
    // cover finds no video.
    ads_test::MakeAdsNeverReady();
    Button* button = ui_build::Button("VideoButton", &ctr->surpriseAdPopup->transform(), {{0.5f, 0.5f}, {}, {300, 120}},
                                      "Sprites/UI/Button_Green", "WATCH");
    int clicks = 0;
    button->onClick.Add([&] { ++clicks; });
    // The cover is a child of the button and lies over it, so it gets the tap first while it is
    // covering.
    LoadingAds* cover = CreateLoadingAds(&button->transform());
    ctr->surpriseAdPopup->OnShow();
    driver.StepSeconds(1.f);
    EXPECT_TRUE(cover->IsCovering());
    TapRect(button->GetComponent<RectTransform>());
    driver.Step();
    EXPECT_EQ(clicks, 0) << "the cover catches the tap";

    ads_test::MakeAdsAlwaysReady();
    driver.StepSeconds(1.f);  // the next half-second look, then a 0.2 s fade
    EXPECT_FALSE(cover->IsCovering());
    TapRect(button->GetComponent<RectTransform>());
    driver.Step();
    // Exactly one: the tap caught by the cover is lost, not kept for when the cover goes.
    EXPECT_EQ(clicks, 1);
}
