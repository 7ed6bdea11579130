// The small popups of the play scene on the real loop: pause and its confirmations,
// the new-fruit announcements, the tutorial.
#include "play_fixture.h"

#include "game/data/game_data.h"
#include "game/core/setting_system.h"
#include "game/gameplay/in_game_notify_popup.h"
#include "game/gameplay/in_game_pause_popup.h"
#include "game/gameplay/new_fruit_popup.h"
#include "game/gameplay/revive_popup.h"
#include "game/gameplay/tutorial_popup.h"

using namespace engine;

namespace {

// Drives the play scene's popups through real frames and checks what they do to the clock, to the
// game and to each other. A test opens a popup by a call, a tap or a merge, steps until its
// buttons answer, then taps one and steps until the popup's object is inactive. What they share is
// the global time scale: the pause, the confirmations and the announcements hold it at 0, and it
// returns to 1 when play goes on. Merges are made by hand on static fruits, so no test waits for
// physics to bring two together.
struct PopupsFixture : PlayFixture {
    ObjectController* PlaceStatic(int level, Vec2 at) {
        ObjectController* f = Place(level, at);
        f->rigid->SetBodyType(RigidbodyType2D::Static);
        return f;
    }
    /// Merges two new fruits of level by hand, far from everything.
    void MergeLevel(int level, float x) {
        // The two hang 3 units apart and need no contact, since Merge is called directly. The
        // result is one level up: MergeLevel(5, x) makes a 6, the level the announcement tests
        // then look for.
        ObjectController* a = PlaceStatic(level, {x, -6.0f});
        ObjectController* b = PlaceStatic(level, {x, -3.0f});
        gm->Merge(a, b);
    }
    // Tests step until this holds before they tap, so that the tap does not fall into the show
    // animation.
    static bool Interactable(const InGamePopupBase* p) { return p->contentCanvasGroup->interactable; }
};

}  // namespace

TEST_F(PopupsFixture, AConfirmationsButtonsAreDeadDuringItsShowAnimation) {
    QuitConfirmPopup* quit = gm->quitConfirmPopup.Get();
    quit->OnShow();
    EXPECT_EQ(Time::timeScale(), 0.f);
    driver.Step();
    EXPECT_TRUE(quit->LimitAction());
    // A tap, and a click that reaches the button anyway, both do nothing.
    TapUi(quit->rightBtn.Get());
    driver.Step();
    // Raise runs the click handlers directly, past the event system, so the handlers themselves
    // must refuse while LimitAction holds. Right would cancel and left would leave for home; the
    // popup still open and the time scale still 0 show that neither ran.
    quit->rightBtn->onClick.Raise();
    quit->leftButton->onClick.Raise();
    driver.Step(10);
    EXPECT_TRUE(IsOpen(quit));
    EXPECT_EQ(Time::timeScale(), 0.f);
    EXPECT_NE(GamePlayManager::Instance(), nullptr);

    // The show animation must finish within 40 frames, two thirds of a second, although the time
    // scale is 0, so it cannot depend on scaled time.
    ASSERT_TRUE(driver.StepUntil([&] { return !quit->LimitAction(); }, 40)) << "open once shown";
    TapUi(quit->rightBtn.Get());  // cancel
    // This StepUntil returns a frame count, or -1 on a timeout. As -1 would count as true, the
    // result is compared with 0.
    ASSERT_GT(StepUntil([&] { return !IsOpen(quit); }, 40), 0);
    EXPECT_EQ(Time::timeScale(), 1.f);
    EXPECT_EQ(gm->gameState(), GameState::Playing);
}

TEST_F(PopupsFixture, TimeStandsStillWhileThePauseOrAConfirmationIsOpen) {
    // Parked high enough to count as over the threshold, this fruit keeps ThresholdCount rising
    // whenever time runs. It has to be static, or it would fall and the count would drain.
    ObjectController* tall = PlaceStatic(3, {3.5f, 1.8f});
    (void)tall;
    // Level 1 makes only a 2. A merge that brought up an announcement would stop time by itself
    // and spoil the readings below.
    MergeLevel(1, -3.0f);  // starts the combo window
    driver.StepSeconds(0.3f);
    ASSERT_GT(gm->ThresholdCount(), 0.2f);

    struct Case { const char* name; PopupBase* popup; };
    const Case cases[] = {{"pause", gm->pausePopup.Get()}, {"quit", gm->quitConfirmPopup.Get()}, {"restart", gm->restartConfirmPopup.Get()}};
    for (const Case& c : cases) {
        const float clock = gm->ThresholdCount();
        const float combo = gm->ComboCountdown();
        // The countdown must still be running, or the equality below would hold for a clock that
        // had already run out. Before the third case about 0.3 + 2 * 0.35 = 1 s of the
        // three-second window is spent, so about 2 s remain.
        ASSERT_GT(combo, 1.f) << c.name;
        c.popup->OnShow();
        driver.StepSeconds(2.f);
        // Exact equality is meant: with time stopped, not even one frame's share may be added
        // during the 2 s of frames.
        EXPECT_EQ(gm->ThresholdCount(), clock) << c.name;
        EXPECT_EQ(gm->ComboCountdown(), combo) << c.name;
        EXPECT_EQ(gm->gameState(), GameState::Playing) << c.name;
        c.popup->OnClose();
        // Time must run from OnClose on, not from the end of the closing animation, or the count
        // would fall short of clock + 0.35. Over all three cases it reaches about 0.3 + 3 * 0.35 =
        // 1.35 s, still too little to end the game.
        driver.StepSeconds(0.35f);
        EXPECT_FALSE(IsOpen(c.popup)) << c.name;
        EXPECT_EQ(Time::timeScale(), 1.f) << c.name;
        EXPECT_NEAR(gm->ThresholdCount(), clock + 0.35f, 0.02f) << c.name << ": time runs again";
    }
    EXPECT_EQ(gm->gameState(), GameState::Playing);
}

TEST_F(PopupsFixture, ThePauseButtonPausesAndReplayGoesThroughTheRestartConfirmationWithTimeStopped) {
    driver.Step(2);
    TapUi(gm->pauseButton.Get());
    driver.Step();
    InGamePausePopup* pause = gm->pausePopup.Get();
    ASSERT_TRUE(IsOpen(pause));
    EXPECT_EQ(Time::timeScale(), 0.f);
    ASSERT_TRUE(driver.StepUntil([&] { return pause->contentCanvasGroup->interactable; }, 40));

    TapUi(pause->replayButton.Get());
    // One popup hands over to the other here. If the pause released time as it closed, the scale
    // would jump to 1 under the open confirmation.
    driver.Step();
    RestartConfirmPopup* restart = gm->restartConfirmPopup.Get();
    EXPECT_TRUE(IsOpen(restart));
    EXPECT_EQ(Time::timeScale(), 0.f) << "time stays stopped from the pause to the confirmation";
    ASSERT_TRUE(driver.StepUntil([&] { return !restart->LimitAction(); }, 40));
    EXPECT_FALSE(IsOpen(pause));
    TapUi(restart->rightBtn.Get());
    ASSERT_GT(StepUntil([&] { return !IsOpen(restart); }, 40), 0);
    EXPECT_EQ(Time::timeScale(), 1.f);
}

TEST_F(PopupsFixture, ThePauseTogglesWriteTheSettingsAndFollowThem) {
    SettingSystem* settings = SettingSystem::Instance();
    // Both settings start from a known state, so the first tap on the sound button can only switch
    // it off.
    settings->SetSound(true);
    settings->SetMusic(true);
    InGamePausePopup* pause = gm->pausePopup.Get();
    pause->OnShow();
    EXPECT_EQ(pause->soundImage->sprite, pause->soundOnSprite);
    ASSERT_TRUE(driver.StepUntil([&] { return pause->contentCanvasGroup->interactable; }, 40));
    TapUi(pause->soundButton.Get());
    driver.Step();
    EXPECT_FALSE(settings->IsSoundOn());
    EXPECT_EQ(pause->soundImage->sprite, pause->soundOffSprite);
    settings->SetMusic(false);  // from elsewhere: the image follows
    // No frame is stepped after SetMusic, so the image has to change within that call and not at
    // some later update.
    EXPECT_EQ(pause->musicImage->sprite, pause->musicOffSprite);
    TapUi(pause->exitButton.Get());
    ASSERT_GT(StepUntil([&] { return !IsOpen(pause); }, 40), 0);
    EXPECT_EQ(Time::timeScale(), 1.f);
}

TEST_F(PopupsFixture, LevelsSixAndSevenReachedTogetherAreAnnouncedInOrder) {
    MergeLevel(5, -3.0f);
    MergeLevel(6, 3.0f);  // while the 6 still grows
    NewFruitPopup* popup = gm->newFruitPopup.Get();
    EXPECT_FALSE(IsOpen(popup)) << "the announcement waits for the fruit to grow";
    ASSERT_GT(StepUntil([&] { return IsOpen(popup); }, 30), 0);
    EXPECT_EQ(popup->Level(), 6);
    EXPECT_EQ(Time::timeScale(), 0.f);
    // The queue holds only the levels still waiting. The 6 on display has already left it.
    ASSERT_EQ(popup->showQueue.size(), 1u);
    EXPECT_EQ(popup->showQueue.front(), 7);
    EXPECT_EQ(popup->iconImage->sprite, gm->spawnSystem->FruitSprite(6));

    ASSERT_TRUE(driver.StepUntil([&] { return Interactable(popup); }, 40));
    TapUi(popup->confirmButton.Get());
    // Confirming with a level still queued does not close the popup: within one frame it shows the
    // 7 instead. Only the confirmation that finds the queue empty lets time run.
    driver.Step();
    EXPECT_EQ(popup->Level(), 7);
    EXPECT_TRUE(popup->IsShowing());
    EXPECT_EQ(Time::timeScale(), 0.f) << "time stays stopped between the two";
    ASSERT_TRUE(driver.StepUntil([&] { return Interactable(popup); }, 40));
    TapUi(popup->confirmButton.Get());
    ASSERT_GT(StepUntil([&] { return !IsOpen(popup); }, 40), 0);
    EXPECT_EQ(Time::timeScale(), 1.f);
    EXPECT_TRUE(popup->showQueue.empty());

    MergeLevel(5, 0.0f);  // a second 6 is no news
    // The first announcement came within 30 frames of its merge, so the same wait is long enough
    // to show that none follows.
    driver.Step(30);
    EXPECT_FALSE(IsOpen(popup));
}

TEST_F(PopupsFixture, AnAnnouncementOpenAtTheEndClosesItselfAndTheEndGoesOn) {
    MergeLevel(5, -3.0f);
    MergeLevel(6, 3.0f);
    NewFruitPopup* popup = gm->newFruitPopup.Get();
    ASSERT_GT(StepUntil([&] { return IsOpen(popup); }, 30), 0);
    // Both checks below run before another frame: IsShowing and the time scale change inside this
    // call. The object may stay active a little longer while it closes, so IsOpen is checked only
    // once the revive popup is up.
    gm->SetEndGame();
    EXPECT_FALSE(popup->IsShowing());
    EXPECT_EQ(Time::timeScale(), 1.f) << "the queued 7 does not hold the end";
    ASSERT_GT(StepUntil([&] { return IsOpen(gm->revivePopup.Get()); }, 60), 0);
    EXPECT_FALSE(IsOpen(popup));
}

// SetUp reads this before it loads the scene and, on true, leaves the tutorial unfinished in the
// game data.
struct FirstGameFixture : PopupsFixture {
    bool FirstGameEver() const override { return true; }
};

TEST_F(FirstGameFixture, TheTutorialShowsInTheFirstGameLosesItsHandOnTheFirstTouchAndLeavesOnTheFirstDrop) {
    TutorialPopup* tutorial = gm->tutorialPopup.Get();
    ASSERT_FALSE(GameData::Instance()->TutorialFinish());
    EXPECT_TRUE(tutorial->IsShowing);
    EXPECT_TRUE(tutorial->lockAction->gameObject().activeSelf()) << "touches are held back at first";
    Input::Tap(Screen({1.0f, 2.0f}));
    driver.Step();
    EXPECT_EQ(gm->Moves(), 0) << "the lock swallowed it";
    EXPECT_EQ(Time::timeScale(), 1.f) << "the tutorial does not stop time";
    driver.StepSeconds(1.1f);
    EXPECT_FALSE(tutorial->lockAction->gameObject().activeSelf());
    // Press and release go in on separate frames, because the hand leaves on the press while the
    // fruit drops on the release. A single tap could not tell the two apart.
    Input::InjectPointerDown(Screen({1.0f, 2.0f}));
    driver.Step();
    EXPECT_FALSE(tutorial->hand->activeSelf());
    Input::InjectPointerUp(Screen({1.0f, 2.0f}));
    driver.Step();
    // Exactly one move also shows that the tap swallowed by the lock was not kept and played
    // later.
    EXPECT_EQ(gm->Moves(), 1);
    EXPECT_TRUE(GameData::Instance()->TutorialFinish());
    ASSERT_GT(StepUntil([&] { return !tutorial->IsShowing; }, 60), 0);
    EXPECT_FALSE(IsOpen(tutorial));
}

TEST_F(PopupsFixture, TheBackKeyPausesInPlayAnswersThePopupsAndIsDeadDuringTheEnd) {
    driver.Step(2);
    Input::InjectKey(SDLK_ESCAPE);
    driver.Step();
    InGamePausePopup* pause = gm->pausePopup.Get();
    ASSERT_TRUE(IsOpen(pause));
    EXPECT_EQ(Time::timeScale(), 0.f);
    ASSERT_TRUE(driver.StepUntil([&] { return pause->contentCanvasGroup->interactable; }, 40));
    Input::InjectKey(SDLK_ESCAPE);  // resumes
    ASSERT_GT(StepUntil([&] { return !IsOpen(pause); }, 40), 0);
    EXPECT_EQ(Time::timeScale(), 1.f);

    QuitConfirmPopup* quit = gm->quitConfirmPopup.Get();
    quit->OnShow();
    ASSERT_TRUE(driver.StepUntil([&] { return !quit->LimitAction(); }, 40));
    // On a confirmation the key takes the harmless side: it closes the popup and the play scene
    // stays loaded.
    Input::InjectKey(SDLK_ESCAPE);  // cancels
    ASSERT_GT(StepUntil([&] { return !IsOpen(quit); }, 40), 0);
    EXPECT_EQ(Time::timeScale(), 1.f);
    EXPECT_NE(GamePlayManager::Instance(), nullptr);

    gm->SetEndGame();
    driver.Step();
    Input::InjectKey(SDLK_ESCAPE);
    driver.Step();
    EXPECT_FALSE(IsOpen(pause)) << "no pause once the game has ended";
    EXPECT_EQ(Time::timeScale(), 1.f);
}

TEST_F(PopupsFixture, LeavingThroughTheQuitConfirmationGoesHomeWithTimeRunning) {
    QuitConfirmPopup* quit = gm->quitConfirmPopup.Get();
    quit->OnShow();
    ASSERT_TRUE(driver.StepUntil([&] { return !quit->LimitAction(); }, 40));
    TapUi(quit->leftButton.Get());
    driver.Step();
    // The time scale is global and outlives the scene, so it must be back at 1 before the home
    // scene takes over.
    EXPECT_EQ(Time::timeScale(), 1.f);
    ASSERT_TRUE(driver.StepUntil([&] { return app.scenes().activeScene()->name() == "Home"; }, 300));
    EXPECT_EQ(GamePlayManager::Instance(), nullptr);
}

TEST_F(PopupsFixture, AnAnnouncementPendingAtTheEndIsCancelledAndAfterAReviveNewLevelsQueue) {
    MergeLevel(5, -3.0f);
    ASSERT_TRUE(gm->HasPendingAnnouncement());
    // The announcement exists only as pending here, with no popup open yet, so ending the game has
    // to drop it before it can open over the revive offer.
    gm->SetEndGame();  // while the 6 still grows
    ASSERT_GT(StepUntil([&] { return IsOpen(gm->revivePopup.Get()); }, 60), 0);
    NewFruitPopup* popup = gm->newFruitPopup.Get();
    EXPECT_FALSE(IsOpen(popup)) << "cancelled";
    // The fixture keeps ads from ever being ready, so the reward is granted by calling the success
    // callback directly.
    gm->revivePopup->onWatchAdsSuccess();
    ASSERT_GT(StepUntil([&] { return gm->gameState() == GameState::Playing; }, 120), 0);
    MergeLevel(6, 3.0f);
    driver.Step(30);
    EXPECT_FALSE(IsOpen(popup));
    // A size of 1 also shows that the cancelled 6 did not come back: only the new 7 waits.
    ASSERT_EQ(popup->showQueue.size(), 1u) << "queued for the popup's next close";
    EXPECT_EQ(popup->showQueue.front(), 7);
    EXPECT_EQ(Time::timeScale(), 1.f);
}
