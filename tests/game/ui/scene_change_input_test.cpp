// Taps during a scene change, on the real loop: neither the scene being left nor the
// one arriving under the loading panel takes them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/render/render_system.h"
#include "engine/render/software_backend.h"
#include "game/data/game_data.h"
#include "game/gameplay/game_play_manager.h"
#include "game/gameplay/tutorial_popup.h"
#include "game/ui/load_scene_manager.h"
#include "game/core/ui_build.h"
#include "tests/support/ads_test_support.h"
#include "tests/support/game_fixture.h"

using namespace engine;

namespace {

// Counts what reaches the scene it sits in: a full-screen target above every canvas,
// the loading panel's included, so only the hold can keep a tap from it.
class TapProbe final : public Behaviour, public IPointerDownHandler, public IPointerClickHandler {
public:
    int downs = 0, clicks = 0;
    void OnPointerDown(PointerEventData&) override { ++downs; }
    void OnPointerClick(PointerEventData&) override { ++clicks; }
};

TapProbe* AddProbe() {
    Canvas* canvas = UI::CreateCanvas("TapProbe", Canvas::kScreenSpaceOverlay);
    canvas->SetSortingOrder(1 << 20);
    Image* target = ui_build::Image("Target", &canvas->transform(), {}, "", Color(0, 0, 0, 0));
    target->raycastTarget = true;
    ui_build::Stretch(&target->gameObject());
    return target->gameObject().AddComponent<TapProbe>();
}

struct SceneChangeFixture : GameFixture {
    LoadSceneManager* Loader() { return LoadSceneManager::Instance(); }
    Vec2 Middle() const { return {Screen::width() * 0.5f, Screen::height() * 0.6f}; }
};

}  // namespace

TEST_F(SceneChangeFixture, NoSceneTakesATapWhileItChangesAndTheNewOneTakesTapsOnceItHasChanged) {
    struct Case {
        const char* from;
        const char* to;
        std::function<void(LoadSceneManager&)> start;  // null: the scene changes by itself
    };
    const std::vector<Case> cases = {
        {"Home", "Play", [](LoadSceneManager& l) { l.LoadSceneAsync(SceneName::Play); }},
        {"Play", "Home", [](LoadSceneManager& l) { l.LoadSceneAsync(SceneName::Home, nullptr, 0.2f); }},
        {"Play", "Play", [](LoadSceneManager& l) { l.ReloadCurrentScene(); }},
        {"Home", "Play", [](LoadSceneManager& l) { l.BackToPreviousScene(SceneName::Play); }},
        {"Loading", "Home", nullptr},  // the start-up counts on to the home screen
    };
    GameData::Instance()->SetTutorialFinish(true);
    ads_test::MakeAdsNeverReady();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        Open(c.from);
        TapProbe* oldProbe = AddProbe();
        ObjectRef<TapProbe> oldRef(oldProbe);
        TapProbe* newProbe = nullptr;
        const auto sub = app.scenes().sceneLoaded.Add([&](Scene&) { newProbe = AddProbe(); });
        if (c.start) c.start(*Loader());
        driver.Step();
        ASSERT_TRUE(driver.StepUntil([&] { return Loader()->IsChanging(); }, 120)) << "a change began";
        int tapsWhileChanging = 0;
        while (Loader()->IsChanging() && tapsWhileChanging < 600) {
            Input::Tap(Middle());
            ++tapsWhileChanging;
            driver.Step();
            if (TapProbe* p = oldRef.Get()) {
                EXPECT_EQ(p->downs + p->clicks, 0) << "the scene being left";
            }
            if (newProbe) {
                EXPECT_EQ(newProbe->downs + newProbe->clicks, 0) << "the scene arriving";
            }
        }
        app.scenes().sceneLoaded.Remove(sub);
        ASSERT_FALSE(Loader()->IsChanging());
        EXPECT_EQ(ActiveScene(), c.to);
        ASSERT_NE(newProbe, nullptr);
        EXPECT_GT(tapsWhileChanging, 20) << "the change was tapped through";

        Input::Tap(Middle());
        driver.Step();
        EXPECT_EQ(newProbe->downs, 1) << "the new scene takes taps once the change is over";
        EXPECT_EQ(newProbe->clicks, 1);
    }
}

TEST_F(SceneChangeFixture, AFingerDownDuringTheChangeAndUpAfterItClicksNothing) {
    GameData::Instance()->SetTutorialFinish(true);
    ads_test::MakeAdsNeverReady();
    Open("Home");
    TapProbe* probe = nullptr;
    const auto sub = app.scenes().sceneLoaded.Add([&](Scene&) { probe = AddProbe(); });
    Loader()->LoadSceneAsync(SceneName::Play);
    ASSERT_TRUE(driver.StepUntil([&] { return probe != nullptr; }, 300));
    Input::InjectPointerDown(Middle());
    ASSERT_TRUE(driver.StepUntil([&] { return !Loader()->IsChanging(); }, 300));
    driver.Step();
    Input::InjectPointerUp(Middle());
    driver.Step();
    EXPECT_EQ(probe->downs, 0);
    EXPECT_EQ(probe->clicks, 0);
    app.scenes().sceneLoaded.Remove(sub);
}

// The first game ever: the player taps the tank all through the loading panel, drawn
// by no back end and by the software one (which shows the panel as one picture).
struct FirstGameFixture : SceneChangeFixture, ::testing::WithParamInterface<bool> {};

TEST_P(FirstGameFixture, TappingThroughTheLoadingPanelDropsNothingAndTheHintLeavesOnTheFirstDrop) {
    if (GetParam()) app.Get<RenderSystem>().SetBackend(SoftwareBackend::CreateOffscreen(270, 480, 2));
    ads_test::MakeAdsNeverReady();
    ASSERT_FALSE(GameData::Instance()->TutorialFinish());
    Open("Home");
    driver.Step(2);
    ASSERT_TRUE(TapPath("Canvas/PagedView/Content/HomePage/PlayButton"));
    driver.Step();
    ASSERT_TRUE(Loader()->IsChanging());
    int frames = 0;
    while (Loader()->IsChanging() && frames < 600) {
        // Down and up in separate frames, as a finger does.
        Input::InjectPointerDown(Middle());
        driver.Step();
        Input::InjectPointerUp(Middle());
        driver.Step();
        frames += 2;
        if (GamePlayManager* gm = GamePlayManager::Instance()) {
            ASSERT_EQ(gm->Moves(), 0) << "frame " << frames;
        }
    }
    ASSERT_EQ(ActiveScene(), "Play");
    GamePlayManager* gm = GamePlayManager::Instance();
    ASSERT_NE(gm, nullptr);
    TutorialPopup* tutorial = gm->tutorialPopup.Get();
    ASSERT_TRUE(driver.StepUntil([&] { return tutorial->IsShowing; }, 10)) << "the hint opens once the panel is gone";
    EXPECT_FALSE(GameData::Instance()->TutorialFinish());

    // The hint holds touches back for its first second, then the first drop closes it.
    driver.StepSeconds(1.2f);
    const Vec2 tank = gm->mainCam->WorldToScreenPoint({1.0f, 2.0f});
    Input::InjectPointerDown(tank);
    driver.Step();
    Input::InjectPointerUp(tank);
    driver.Step();
    EXPECT_EQ(gm->Moves(), 1);
    EXPECT_TRUE(GameData::Instance()->TutorialFinish());
    ASSERT_TRUE(driver.StepUntil([&] { return !tutorial->IsShowing; }, 60));
    EXPECT_FALSE(tutorial->gameObject().activeInHierarchy());
}

INSTANTIATE_TEST_SUITE_P(Backends, FirstGameFixture, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Software" : "Null"; });
