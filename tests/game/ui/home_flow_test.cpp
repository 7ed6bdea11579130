// The home screen, its bar and settings, and the back key, on the real loop.
#include <gtest/gtest.h>

#include "game/core/setting_system.h"
#include "game/data/game_data.h"
#include "game/gameplay/music_manager.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/platform/resources.h"
#include "game/ui/back_key_handler.h"
#include "game/ui/home_scene.h"
#include "game/ui/load_scene_manager.h"
#include "game/ui/navigator.h"
#include "engine/platform/prefs.h"
#include "game/ui/setting_popup_base.h"
#include "game/ui/ui_builders.h"
#include "tests/support/game_fixture.h"

using namespace engine;

namespace {
// Puts each test on a freshly opened Home scene that has run two frames. The helpers look their
// objects up again on each call, so they follow the scene that is active at that moment and not
// the one from SetUp.
struct HomeFixture : GameFixture {
    void SetUp() override {
        GameFixture::SetUp();
        // Written before Open, so the value is already stored when the Home scene starts.
        Prefs::SetInt("autoOpenChangeName", 1);  // a nickname was chosen: no first-run popup
        Open("Home");
        driver.Step(2);
    }
    Navigator* Nav() { return app.scenes().activeScene()->FindObjectOfType<Navigator>(); }
    // The page number doubles as the index into navigatorFields. It is not range checked, so pass
    // one of the Navigator page constants.
    RectTransform* FieldRect(int page) { return Nav()->navigatorFields[page]->GetComponent<RectTransform>(); }
    // The cast gives null if the scene's popup is of another type. The tests use the result
    // without checking it.
    SettingPopupBase* Settings() {
        return dynamic_cast<SettingPopupBase*>(HomeScene::Instance()->settingPopup.Get());
    }
};
}  // namespace

// Checks both ends of the change: one frame after the tap the loader is already busy, and within
// 200 frames Play is the active scene and the loader's own record agrees.
TEST_F(HomeFixture, PlayStartsAGameThroughTheLoader) {
    ASSERT_TRUE(TapPath("Canvas/PagedView/Content/HomePage/PlayButton"));
    driver.Step();
    EXPECT_TRUE(LoadSceneManager::Instance()->IsChanging());
    ASSERT_TRUE(driver.StepUntil([&] { return ActiveScene() == "Play"; }, 200));
    EXPECT_EQ(LoadSceneManager::Instance()->currentSceneName, SceneName::Play);
}

TEST_F(HomeFixture, HomeIsTheStartPageAndPagesWithoutAScreenCannotBeSelected) {
    Navigator* nav = Nav();
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(nav->currentPage(), Navigator::kHomePage);
    EXPECT_EQ(nav->pagedView->currentPage(), Navigator::kHomePage);
    EXPECT_FALSE(nav->pagedView->scrollingEnabled);
    // The shop, the skins and the boards have their screens: every page is there.
    EXPECT_TRUE(nav->navigatorFields[Navigator::kShopPage]->available());
    EXPECT_TRUE(nav->navigatorFields[Navigator::kSkinPage]->available());
    EXPECT_TRUE(nav->navigatorFields[Navigator::kLeaderboardPage]->available()) << "the boards have their page";
    // A page whose screen is gone is greyed and cannot be selected.
    nav->shopSkinPopup = nullptr;
    // Clearing the popup pointer is only half of the setup. This call makes the fields and their
    // buttons take up the new state.
    nav->RefreshAvailability();
    for (int page : {Navigator::kSkinPage}) {
        EXPECT_FALSE(nav->navigatorFields[page]->available());
        EXPECT_FALSE(nav->navigatorFields[page]->button->interactable);
        TapRect(FieldRect(page));
        // A selection that works changes currentPage within one frame of the tap, as the next test
        // shows, so twenty frames are ample to catch one that should not happen.
        driver.Step(20);
        EXPECT_EQ(nav->currentPage(), Navigator::kHomePage) << "page " << page << " stays unselectable";
    }
    EXPECT_TRUE(nav->navigatorFields[Navigator::kHomePage]->available());
}

TEST_F(HomeFixture, APageWithAScreenOpensItSlidesAndMovesTheHighlightOnce) {
    Navigator* nav = Nav();
    // A sample popup stands in for the shop's screen, so the test can count showings through its
    // onShowedAction. RefreshAvailability has to follow the assignment to nav->shopPopup.
    SamplePopup* shop = CreateSamplePopup(nav->pagedView->content->transform().Find("ShopPage"), "Shop", "Packages");
    int shown = 0;
    shop->onShowedAction.Add([&] { ++shown; });
    nav->shopPopup = shop;
    nav->RefreshAvailability();
    ASSERT_TRUE(nav->navigatorFields[0]->available());

    TapRect(FieldRect(Navigator::kShopPage));
    driver.Step();
    // The popup and currentPage are checked after a single frame, the paged view only after half a
    // second: selecting comes first and the slide catches up.
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(nav->currentPage(), Navigator::kShopPage);
    driver.StepSeconds(0.5f);
    EXPECT_EQ(nav->pagedView->currentPage(), Navigator::kShopPage);
    // The anchors expected here and for home below are middles of quarters of the bar: (0 + 0.5) /
    // 4 = 0.125 for the first field and (2 + 0.5) / 4 = 0.625 for the third.
    EXPECT_NEAR(nav->selectingImage->anchorMin().x, 0.125f, 1e-4f) << "under the shop button";
    RichText* title = nav->navigatorFields[0]->titleTmp.Get();
    EXPECT_NEAR(title->color.a, 1.f, 1e-3f) << "the selected title shows";
    EXPECT_NEAR(nav->navigatorFields[2]->titleTmp->color.a, 0.f, 1e-3f);

    TapRect(FieldRect(Navigator::kShopPage));
    driver.StepSeconds(0.3f);
    EXPECT_EQ(shown, 1) << "the selected page again: nothing reopens";

    TapRect(FieldRect(Navigator::kHomePage));
    driver.StepSeconds(0.5f);
    EXPECT_EQ(nav->currentPage(), Navigator::kHomePage);
    EXPECT_EQ(nav->pagedView->currentPage(), Navigator::kHomePage);
    EXPECT_NEAR(nav->selectingImage->anchorMin().x, 0.625f, 1e-4f);
    // Called directly and checked without stepping a frame: currentPage changes inside the call,
    // while the paged view keeps the page it had.
    nav->SlideToNewPanel(Navigator::kShopPage);
    EXPECT_EQ(nav->currentPage(), Navigator::kShopPage);
    EXPECT_EQ(nav->pagedView->currentPage(), Navigator::kHomePage) << "SlideToNewPanel leaves the view alone";
}

TEST_F(HomeFixture, SettingsTogglesFollowTheStoreAndAreDeadWhileOpening) {
    SettingSystem* s = SettingSystem::Instance();
    // Sound and music are forced on, so the expectations below do not depend on what was stored
    // before.
    s->SetSound(true);
    s->SetMusic(true);
    ASSERT_TRUE(TapPath("Canvas/SettingButton"));
    driver.Step();
    SettingPopupBase* popup = Settings();
    ASSERT_TRUE(popup->gameObject().activeSelf());
    EXPECT_FALSE(popup->isInteractable()) << "opening";
    // Only one frame has passed since the popup opened, so this tap lands within the show
    // animation. The same tap is repeated after 0.4 s, when it must work.
    TapRect(popup->soundButton->GetComponent<RectTransform>());
    driver.Step();
    EXPECT_TRUE(s->IsSoundOn()) << "a tap during the show animation does nothing";
    driver.StepSeconds(0.4f);
    ASSERT_TRUE(popup->isInteractable());
    EXPECT_EQ(popup->soundImage->sprite, popup->soundOnSprite);

    TapRect(popup->soundButton->GetComponent<RectTransform>());
    driver.Step();
    EXPECT_FALSE(s->IsSoundOn());
    EXPECT_EQ(popup->soundImage->sprite, popup->soundOffSprite);
    // No frame is stepped before the sprite is checked, so the popup has to react to the setting's
    // change itself. Polling once a frame would fail here.
    s->SetMusic(false);  // from elsewhere, while open
    EXPECT_EQ(popup->musicImage->sprite, popup->musicOffSprite);
    // Vibration was not set at the start, so the test compares with the value found instead of a
    // fixed one.
    const bool vibrationBefore = s->IsVibrationOn();
    TapRect(popup->vibrationButton->GetComponent<RectTransform>());
    driver.Step();
    EXPECT_NE(s->IsVibrationOn(), vibrationBefore);

    TapRect(popup->exitButton->GetComponent<RectTransform>());
    driver.StepSeconds(0.4f);
    EXPECT_FALSE(popup->gameObject().activeSelf());
}

TEST_F(HomeFixture, BackKeyClosesTheTopMostPopupOnly) {
    // The order of the two OnShow calls decides which popup is on top. One is a plain sample popup
    // and the other belongs to the scene, so the rule cannot rest on a single popup type.
    SamplePopup* under = CreateSamplePopup(nullptr, "Under", "first");
    under->OnShow();
    Settings()->OnShow();  // opened later: on top
    driver.StepSeconds(0.5f);
    ASSERT_TRUE(Settings()->gameObject().activeSelf());
    EXPECT_EQ(BackKeyHandler::TopMostPopup(), Settings());
    Input::InjectKey(SDLK_ESCAPE);
    driver.StepSeconds(0.5f);
    EXPECT_FALSE(Settings()->gameObject().activeSelf());
    EXPECT_TRUE(under->gameObject().activeSelf()) << "only the top one";
    // The second close uses the other key code, the one SDL reports for the Android back button.
    // Both codes must lead to the same handling.
    Input::InjectKey(SDLK_AC_BACK);
    driver.StepSeconds(0.5f);
    EXPECT_FALSE(under->gameObject().activeSelf());
    // With both popups closed and no action on the home screen, a direct call shows the result
    // that an injected key would hide.
    EXPECT_EQ(BackKeyHandler::Instance()->HandleBackKey(), BackKeyHandler::Result::Nothing);
}

TEST_F(HomeFixture, BackKeyDuringPlayPressesPause) {
    GameData::Instance()->SetTutorialFinish(true);  // no tutorial panel over the game
    HomeScene::Play();
    // Waits for the end of the change and not just for Play to be active. The scene becomes active
    // while the panel still covers it, and until the change ends the back key is ignored.
    ASSERT_TRUE(driver.StepUntil([&] { return !LoadSceneManager::Instance()->IsChanging(); }, 300));
    ASSERT_EQ(ActiveScene(), "Play");
    Button* pause = app.scenes().Find("Canvas/PlayColumn/TopBar/PauseButton")->GetComponent<Button>();
    int pressed = 0;
    // Counting clicks on the real button shows that the handler goes through onClick and does not
    // pause by some other way.
    pause->onClick.Add([&] { ++pressed; });
    EXPECT_EQ(BackKeyHandler::Instance()->HandleBackKey(), BackKeyHandler::Result::SceneAction);
    EXPECT_EQ(pressed, 1);
    LoadSceneManager::Instance()->LoadSceneAsync(SceneName::Home);
    // No frame has run since the load was requested, so Play is still active with its pause
    // button. The running change alone makes the result Ignored.
    EXPECT_EQ(BackKeyHandler::Instance()->HandleBackKey(), BackKeyHandler::Result::Ignored) << "not during a change";
    ASSERT_TRUE(driver.StepUntil([&] { return !LoadSceneManager::Instance()->IsChanging(); }, 300));
    EXPECT_EQ(BackKeyHandler::Instance()->HandleBackKey(), BackKeyHandler::Result::Nothing)
        << "the play scene's action went with it";
}

TEST_F(HomeFixture, TheHomeScreenPlaysItsOwnTuneFollowsTheMusicSwitchAndFadesOutOnLeaving) {
    MusicManager* music = app.scenes().activeScene()->FindObjectOfType<MusicManager>();
    ASSERT_NE(music, nullptr);
    AudioSource* source = music->audioSource.Get();
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source->clip(), nullptr);
    EXPECT_EQ(source->clip(), Resources::Load<AudioClip>("Sounds/HomeMusic"));
    EXPECT_TRUE(source->isPlaying());
    EXPECT_TRUE(source->loop);
    SettingSystem* settings = SettingSystem::Instance();
    // Alternating off and on shows that the volume comes back after a silence. The last entry
    // leaves the music on, so the fade-out below starts from an audible tune. When on, the
    // expected volume is the manager's own scale, not 1.
    const struct {
        bool on;
        float volume;
    } switches[] = {{false, 0.f}, {true, music->volumeScale}, {false, 0.f}, {true, music->volumeScale}};
    for (const auto& s : switches) {
        settings->SetMusic(s.on);
        driver.Step();
        EXPECT_FLOAT_EQ(source->volume(), s.volume) << (s.on ? "on" : "off");
    }
    ASSERT_TRUE(TapPath("Canvas/PagedView/Content/HomePage/PlayButton"));
    // Long enough for the fade-out to end, yet short enough that Home is still active. The source
    // therefore stops through the fade and not because its scene was removed.
    driver.StepSeconds(0.3f);
    ASSERT_EQ(ActiveScene(), "Home") << "still under the panel";
    EXPECT_FALSE(source->isPlaying()) << "faded out as the change began";
}

TEST_F(HomeFixture, MusicSwitchedOffBeforeTheVisitKeepsTheHomeTuneSilent) {
    SettingSystem::Instance()->SetMusic(false);
    // SetUp has already opened Home once. Opening it again after the switch makes the scene start
    // with music off, and the manager is looked up only after that.
    Open("Home");
    driver.Step(2);
    MusicManager* music = app.scenes().activeScene()->FindObjectOfType<MusicManager>();
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->audioSource->volume(), 0.f);
}
