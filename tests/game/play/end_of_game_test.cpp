// The end of a game on the real loop: the revive offer, the game over, the end popup.
#include "play_fixture.h"

#include "game/ads/loading_ads.h"
#include "game/ads/ads_manager.h"
#include "game/data/game_data.h"
#include "game/gameplay/end_game_popup.h"
#include "game/shop/currency_ui.h"
#include "game/gameplay/revive_popup.h"

using namespace engine;

namespace {

// Drives a game to its end in two waits: EndAndWaitForOffer first, then DeclineAndWaitForEndPopup.
// A failed ASSERT inside a helper leaves only that helper, so the test body still runs on after
// it.
struct EndFixture : PlayFixture {
    /// Ends the game now and waits for the revive offer (after the camera shake).
    void EndAndWaitForOffer() {
        gm->SetEndGame();
        ASSERT_GT(StepUntil([&] { return IsOpen(gm->revivePopup.Get()); }, 60), 0);
    }
    /// Lets the offer run out and waits for the end popup.
    void DeclineAndWaitForEndPopup() {
        // Nothing is pressed here: the offer's roughly 300 frames simply pass, and 600 leaves room
        // for the game over that follows. It serves as well when the offer is already settled or
        // was never made.
        ASSERT_GT(StepUntil([&] { return IsOpen(gm->endGamePopup.Get()); }, 600), 0);
    }
    ObjectController* PlaceStatic(int level, Vec2 at) {
        ObjectController* f = Place(level, at);
        f->rigid->SetBodyType(RigidbodyType2D::Static);
        return f;
    }
    /// A fruit in the tank as the game keeps it (made by a merge), held in place.
    ObjectController* Lay(int level, Vec2 at) {
        // Two fruits one level lower make the wanted one: Lay(4, at) merges two of level 3. So the
        // level asked for must be at least one above the lowest that Place can make.
        ObjectController* a = PlaceStatic(level - 1, at);
        ObjectController* b = PlaceStatic(level - 1, at);
        gm->Merge(a, b);
        // The merge's result is read as the last entry, so this must come right after Merge,
        // before anything else is added to the list.
        ObjectController* made = gm->objectsDictionary().back().second;
        // The merged fruit is a different object from the two pinned ones, so it has to be pinned
        // itself and put on the exact spot.
        made->rigid->SetBodyType(RigidbodyType2D::Static);
        made->transform().SetPosition(Vec3{at.x, at.y, 0});
        return made;
    }
};

}  // namespace

TEST_F(EndFixture, TheFirstGameEverIsANewBestEvenAtZero) {
    // The empty list is what makes a score of 0 a best; with a stored 0 the same score would not
    // be one.
    ASSERT_TRUE(GameData::Instance()->localTopResults.empty());
    EndAndWaitForOffer();
    DeclineAndWaitForEndPopup();
    EXPECT_EQ(gm->Score(), 0);
    EXPECT_TRUE(gm->isNewHighScore());
    EXPECT_TRUE(gm->endGamePopup->newHighScoreField->activeSelf());
    EXPECT_FALSE(gm->endGamePopup->normalScoreField->activeSelf());
}

TEST_F(EndFixture, ANewBestNeedsAScoreAboveTheStoredBest) {
    struct Case { std::vector<int64_t> stored; int64_t score; bool best; };
    // A best must be strictly above the highest stored result, or have none to beat. So 50 over 50
    // fails, 51 passes, and 60 over {80, 50} fails although it beats one of them.
    const Case cases[] = {{{}, 0, true}, {{50}, 50, false}, {{50}, 51, true}, {{80, 50}, 60, false}, {{0}, 0, false}};
    for (const Case& c : cases) {
        GameData* data = GameData::Instance();
        // GameOver stores a result of its own, so each case has to start from an emptied list or
        // the earlier scores would count against it.
        data->localTopResults.clear();
        for (int64_t s : c.stored) data->SaveNewResult(s);
        gm->SetScore(c.score);
        gm->GameOver();
        EXPECT_EQ(gm->isNewHighScore(), c.best) << "score " << c.score << " over " << c.stored.size() << " results";
    }
}

TEST_F(EndFixture, LettingTheOfferRunOutEndsTheGameAfterAbout300Frames) {
    EndAndWaitForOffer();
    RevivePopup* revive = gm->revivePopup.Get();
    EXPECT_EQ(revive->countdownTmpu->cachingText, "5");
    // A stored result is the sign that the game over has run, so the frames counted here are the
    // length of the offer: 5 seconds at 60 frames a second is 300, give or take 5.
    const int frames = StepUntil([&] { return !GameData::Instance()->localTopResults.empty(); }, 400);
    EXPECT_GE(frames, 295);
    EXPECT_LE(frames, 305);
    EXPECT_TRUE(revive->IsLimitAction);
    EXPECT_EQ(revive->countdownTmpu->cachingText, "0");
    EXPECT_NEAR(revive->fillImage->transform().localScale().x, 0.f, 1e-6);
    EXPECT_EQ(gm->gameState(), GameState::End);
    DeclineAndWaitForEndPopup();
    EXPECT_FALSE(IsOpen(revive));
}

TEST_F(EndFixture, TheBarRunsFromGreenToRedWhileTheNumberCountsDown) {
    EndAndWaitForOffer();
    RevivePopup* revive = gm->revivePopup.Get();
    // With 150 of 300 frames gone, the bar's x scale is 0.5 and its colour is halfway, red and
    // green both 0.5. The 2.5 seconds left read as "3". The tolerance of 0.02 equals 6 frames.
    driver.Step(150);  // half the offer
    EXPECT_NEAR(revive->fillImage->transform().localScale().x, 0.5f, 0.02f);
    EXPECT_NEAR(revive->fillImage->color.r, 0.5f, 0.02f);
    EXPECT_NEAR(revive->fillImage->color.g, 0.5f, 0.02f);
    EXPECT_EQ(revive->countdownTmpu->cachingText, "3");
}

TEST_F(EndFixture, TheReviveClearsTheTopOneFruitAtATimeScorelessAndRestartsTheDangerClock) {
    // The pile stands above the danger line until the clock ends the game.
    ObjectController* low = Lay(4, {-3.0f, -6.6f});
    ObjectController* mid = Lay(3, {-1.0f, -1.9f});   // its top is above -2
    ObjectController* high = Lay(5, {1.0f, 0.0f});
    ObjectController* top = Lay(2, {3.0f, 1.8f});     // above the danger line
    driver.Step(20);                                  // grown
    // Both are remembered along with the score, to show that the revive goes on with the same game
    // and does not deal new fruits.
    ObjectController* held = gm->CurrentObject();
    ObjectController* next = gm->NextObject();
    const int64_t score = gm->Score();
    // No SetEndGame here: the pinned top fruit never leaves the danger zone, so the threshold
    // clock itself has to run out and end the game.
    ASSERT_GT(StepUntil([&] { return gm->gameState() == GameState::End; }, 200), 0);
    EXPECT_GE(gm->ThresholdCount(), gm->thresholdDuration);
    ASSERT_GT(StepUntil([&] { return IsOpen(gm->revivePopup.Get()); }, 60), 0);

    gm->revivePopup->onWatchAdsSuccess();  // what the watched video runs
    // -1 means still there. Frames are counted from 1, so a fruit that never explodes fails the
    // check for a value above 0.
    std::vector<int> goneAt(3, -1);
    ObjectController* doomed[3] = {mid, high, top};
    for (int frame = 1; frame <= 120 && gm->gameState() != GameState::Playing; ++frame) {
        driver.Step();
        for (int i = 0; i < 3; ++i)
            if (goneAt[i] < 0 && doomed[i]->IsExploded()) goneAt[i] = frame;
        EXPECT_FALSE(low->IsExploded());
    }
    ASSERT_EQ(gm->gameState(), GameState::Playing);
    for (int i = 0; i < 3; ++i) ASSERT_GT(goneAt[i], 0) << "fruit " << i;
    // At 60 frames a second 0.05 s is 3 frames, so the first and last are about 6 apart; the limit
    // of 8 below leaves two frames of slack.
    EXPECT_GE(goneAt[1] - goneAt[0], 3) << "0.05 s apart, in the order of the list";
    EXPECT_GE(goneAt[2] - goneAt[1], 3);
    EXPECT_LE(goneAt[2] - goneAt[0], 8);
    EXPECT_EQ(gm->Score(), score) << "no points for the cleared fruits";
    EXPECT_EQ(gm->ThresholdCount(), 0.f);
    EXPECT_TRUE(gm->moveSpawnPositionSystem->Active());
    EXPECT_FALSE(gm->lockActionGo->activeSelf());
    EXPECT_EQ(gm->CurrentObject(), held);
    EXPECT_EQ(gm->NextObject(), next);
    EXPECT_FALSE(held->IsExploded());
    EXPECT_EQ(low->CurrentEmotion(), FruitEmotion::Default) << "the fear is over";
    EXPECT_TRUE(GameData::Instance()->localTopResults.empty()) << "no game over";

    // The second end of the game goes straight to the game over.
    gm->SetEndGame();
    // 60 frames is far less than the 300 an offer lasts, so a result stored this soon cannot come
    // from a second offer running out.
    ASSERT_GT(StepUntil([&] { return !GameData::Instance()->localTopResults.empty(); }, 60), 0);
    EXPECT_FALSE(IsOpen(gm->revivePopup.Get()));
    DeclineAndWaitForEndPopup();
}

TEST_F(EndFixture, TheEndClearsTheTankButKeepsTheHeldFruitsAndTheRankingTakesTheNoConnectionPath) {
    Lay(3, {-2.0f, -6.6f});
    Lay(4, {1.0f, -6.4f});
    ObjectController* held = gm->CurrentObject();
    // Set after the fruits are laid, so that nothing the merges do to the score can change the 419
    // the reward is worked out from.
    gm->SetScore(419);
    EndAndWaitForOffer();
    DeclineAndWaitForEndPopup();
    // The two counts differ on purpose: ObjectsInGame leaves out the held fruit and the preview,
    // while spawned() still lists them.
    EXPECT_EQ(gm->ObjectsInGame(), 0);
    EXPECT_EQ(gm->spawnSystem->spawned().size(), 2u) << "the held fruit and the preview stay";
    EXPECT_FALSE(held->IsExploded());
    EndGamePopup* popup = gm->endGamePopup.Get();
    EXPECT_EQ(popup->myScoreTmp->text(), "419");
    EXPECT_EQ(popup->rewardTmp->text(), "+21 <sprite=0>") << "419 / 20 = 20.95";
    // The gold matches the text: 20.95 is paid as 21, not cut down to 20.
    EXPECT_EQ(GameData::Instance()->Currency().gold, 21);
    // Until the fetch answers, the cover says it is loading, never that the connection is lost.
    bool offlineWhileLoading = false;
    ASSERT_TRUE(driver.StepUntil(
        [&] {
            // The condition doubles as a watcher: it runs as the frames go by and latches the
            // flag, so a lost-connection sign shown for a moment during the fetch is still caught
            // afterwards.
            if (popup->IsGettingData && popup->noInternetOffline->activeInHierarchy()) offlineWhileLoading = true;
            return !popup->IsGettingData;
        },
        30))
        << "nothing waits for good";
    EXPECT_FALSE(offlineWhileLoading);
    EXPECT_FALSE(gm->AddingScore());
    // IsGettingData turning false only says that the fetch is over; this flag tells whether it
    // worked.
    EXPECT_FALSE(popup->IsGetDataSuccess);
    EXPECT_EQ(popup->noInternetCanvasGroup->alpha, 1.f) << "the cover stays";
    EXPECT_TRUE(popup->noInternetOffline->activeInHierarchy()) << "a failed fetch shows the lost connection";
    EXPECT_FALSE(popup->noInternetLoading->activeInHierarchy());
    driver.Step(30);
    EXPECT_EQ(popup->currencyField->ShownValue(), 21) << "the counter counts up to the new gold";
}

// --- With the ad network ---------------------------------------------------------------

TEST_F(EndFixture, WatchingTheReviveVideoRevivesEvenWhenTheOfferRunsOutDuringIt) {
    ads_test::MakeVideosAlwaysReady();
    Lay(3, {2.0f, 0.0f});
    EndAndWaitForOffer();
    RevivePopup* revive = gm->revivePopup.Get();
    // The popup is already open here but its content may not take input yet, so the tap waits for
    // that.
    ASSERT_TRUE(driver.StepUntil([&] { return revive->contentCanvasGroup->interactable; }, 40));
    TapUi(revive->reviveButton.Get());
    driver.Step();
    ASSERT_TRUE(ads_test::IsAdShowing());
    // IsBusy marks a video whose result is still awaited; while it is set, reaching 0 does not end
    // the game.
    EXPECT_TRUE(revive->IsBusy);
    // The video is longer than the offer: the popup waits at 0.
    ASSERT_TRUE(driver.StepUntil([&] { return revive->TimeLeft() <= 0; }, 400));
    driver.Step(30);
    EXPECT_TRUE(IsOpen(revive));
    EXPECT_TRUE(GameData::Instance()->localTopResults.empty()) << "no game over while the video plays";
    ASSERT_TRUE(ads_test::WatchShowingAdToEnd(driver));
    ASSERT_GT(StepUntil([&] { return gm->gameState() == GameState::Playing; }, 120), 0);
    EXPECT_FALSE(IsOpen(revive));
    EXPECT_TRUE(GameData::Instance()->localTopResults.empty());
}

TEST_F(EndFixture, AReviveVideoClosedBeforeItsEndEndsTheGameOnceTheOfferHasRunOut) {
    ads_test::MakeVideosAlwaysReady();
    EndAndWaitForOffer();
    RevivePopup* revive = gm->revivePopup.Get();
    ASSERT_TRUE(driver.StepUntil([&] { return revive->contentCanvasGroup->interactable; }, 40));
    TapUi(revive->reviveButton.Get());
    driver.Step();
    ASSERT_TRUE(driver.StepUntil([&] { return revive->TimeLeft() <= 0; }, 400));
    // The time is already at 0 when the video is closed, so with no reward earned there is nothing
    // left to wait for and the game over follows.
    ASSERT_TRUE(ads_test::CloseShowingAdEarly(driver));
    ASSERT_GT(StepUntil([&] { return IsOpen(gm->endGamePopup.Get()); }, 200), 0) << "the popup does not hang at 0";
    EXPECT_FALSE(GameData::Instance()->localTopResults.empty());
    EXPECT_EQ(gm->gameState(), GameState::End);
}

TEST_F(EndFixture, WithNoVideoTheReviveButtonToastsAndTheOfferRunsOn) {
    EndAndWaitForOffer();  // videos are never ready here
    RevivePopup* revive = gm->revivePopup.Get();
    ASSERT_TRUE(driver.StepUntil([&] { return revive->contentCanvasGroup->interactable; }, 40));
    // Read before the tap, to show below that a failed request neither stops nor refills the
    // clock.
    const float before = revive->TimeLeft();
    TapUi(revive->reviveButton.Get());
    driver.Step();
    EXPECT_FALSE(revive->IsBusy) << "the result frees the button";
    EXPECT_FALSE(revive->IsLimitAction);
    EXPECT_FALSE(ads_test::IsAdShowing());
    EXPECT_LT(revive->TimeLeft(), before);
    DeclineAndWaitForEndPopup();
}

TEST_F(EndFixture, TheBonusVideoTriplesTheShownRewardAndPaysOnce) {
    gm->SetScore(400);  // a reward of 20
    EndAndWaitForOffer();
    DeclineAndWaitForEndPopup();
    EndGamePopup* popup = gm->endGamePopup.Get();
    GameData* data = GameData::Instance();
    EXPECT_EQ(data->Currency().gold, 20);
    EXPECT_EQ(popup->rewardTmp->text(), "+20 <sprite=0>");
    LoadingAds* cover = popup->bonusButton->GetComponentInChildren<LoadingAds>();
    ASSERT_NE(cover, nullptr);
    EXPECT_TRUE(cover->IsCovering()) << "no video yet: the button is covered";
    // Made ready only now, with the popup already open, so the test also sees the cover lift by
    // itself once a video arrives.
    ads_test::MakeVideosAlwaysReady();
    ASSERT_TRUE(driver.StepUntil([&] { return popup->contentCanvasGroup->interactable && !cover->IsCovering(); }, 60));
    TapUi(popup->bonusButton.Get());
    driver.Step();
    ASSERT_TRUE(ads_test::WatchShowingAdToEnd(driver));
    driver.Step(2);
    EXPECT_EQ(popup->rewardTmp->text(), "+60 <sprite=0>");
    // The 20 were paid when the game ended, so the video adds 40. Paying the shown 60 on top would
    // give 80.
    EXPECT_EQ(data->Currency().gold, 60) << "three times the reward in all";
    EXPECT_EQ(popup->adsButtonImage->sprite, popup->canWatchAdsOffSprite);
    driver.Step(60);
    EXPECT_EQ(popup->currencyField->ShownValue(), 60);

    TapUi(popup->bonusButton.Get());
    driver.Step();
    EXPECT_FALSE(ads_test::IsAdShowing()) << "the button is spent";
    EXPECT_EQ(data->Currency().gold, 60);
}

TEST_F(EndFixture, ReplayAsksForAnInterstitialAndStartsAFreshGameWhenItCloses) {
    EndAndWaitForOffer();
    DeclineAndWaitForEndPopup();
    ads_test::MakeAdsAlwaysReady();
    ads_test::Network()->LoadInterstitial();  // interstitials load when asked
    ads_test::MakeAdsAlwaysReady();
    ASSERT_TRUE(AdsManager::IsInterstitialAvailable());
    EndGamePopup* popup = gm->endGamePopup.Get();
    ASSERT_TRUE(driver.StepUntil([&] { return popup->contentCanvasGroup->interactable; }, 40));
    // The reference turns false once the old manager is destroyed, which a plain pointer could not
    // show. The last wait needs that and a new instance, so the old game cannot pass for the fresh
    // one.
    ObjectRef<GamePlayManager> old(gm);
    TapUi(popup->replayButton.Get());
    driver.Step();
    ASSERT_TRUE(ads_test::IsAdShowing());
    driver.Step(30);
    EXPECT_TRUE(old) << "the replay waits for the ad";
    ASSERT_TRUE(ads_test::WatchShowingAdToEnd(driver));
    ASSERT_TRUE(driver.StepUntil([&] { return !old && GamePlayManager::Instance(); }, 200));
}

TEST_F(EndFixture, TheBackKeyDeclinesTheReviveAndTheEndPopupsBackKeyGoesHome) {
    EndAndWaitForOffer();
    Input::InjectKey(SDLK_ESCAPE);
    // The answer is a game input: it takes effect at the next frame's input phase.
    driver.Step(2);
    EXPECT_TRUE(gm->revivePopup->IsLimitAction);
    // Two frames after the key the offer still had nearly all its time, so the stored result can
    // only come from the key.
    EXPECT_FALSE(GameData::Instance()->localTopResults.empty()) << "declined at once";
    DeclineAndWaitForEndPopup();
    ASSERT_TRUE(driver.StepUntil([&] { return gm->endGamePopup->contentCanvasGroup->interactable; }, 40));
    Input::InjectKey(SDLK_ESCAPE);
    // The scene changes here, so gm belongs to the scene being left and is not used after this
    // wait.
    ASSERT_TRUE(driver.StepUntil([&] { return app.scenes().activeScene()->name() == "Home"; }, 300));
}
