// Every screen a player meets (the start-up panel, the home and play scenes and each
// of their popups, the full-screen ads, the quest notice and a toast), at a small
// phone, the reference phone and a tall phone, in both themes, without the faults
// layout_check names (text out of its box, texts or buttons over each other, a button
// off screen). FT_SHOT_DIR=dir also writes a screenshot of each screen there
// (dir/THEME/WxH/SCREEN.png; scripts/shots writes them all under build/shots/screens).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game/ads/ads_manager.h"
#include "game/data/daily_quest_data.h"
#include "game/services/ad_network.h"
#include "engine/platform/resources.h"
#include "game/data/game_data.h"
#include "game/data/reward_popup.h"
#include "game/gameplay/new_fruit_popup.h"
#include "game/shop/currency_ui.h"
#include "game/data/quest_noti.h"
#include "game/scenes/showcase.h"
#include "game/ui/load_scene_manager.h"
#include "game/ui/notify.h"
#include "game/ui/popup_base.h"
#include "tests/support/ads_test_support.h"
#include "tests/support/game_fixture.h"
#include "tests/support/layout_check.h"

using namespace engine;

namespace {

struct Shape {
    int w, h;
};
constexpr Shape kShapes[] = {{540, 960}, {1080, 1920}, {1080, 2400}};

struct EveryScreenFixture : GameFixture {
    std::vector<std::string> faults;
    std::vector<std::string> seen;

    void TearDown() override {
        Screen::FitToOutput(Screen::kReferenceWidth, Screen::kReferenceHeight);
        GameFixture::TearDown();
    }

    static std::string ShotDir() {
        const char* dir = std::getenv("FT_SHOT_DIR");
        return dir ? dir : "";
    }

    void Look(const std::string& where, GameObject& root, bool shot = true) {
        seen.push_back(where);
        for (const std::string& f : layout_check::Faults(root)) faults.push_back(where + ": " + f);
        if (const std::string dir = ShotDir(); shot && !dir.empty()) {
            const std::filesystem::path path = std::filesystem::path(dir) / (where + ".png");
            std::error_code ec;
            std::filesystem::create_directories(path.parent_path(), ec);
            EXPECT_TRUE(app.Get<RenderSystem>().SaveScreenshot(path.string())) << path;
        }
    }

    static constexpr std::pair<const char*, const char*> kPages[] = {
        {"ShopPage", "shop"}, {"SkinsPage", "skins"}, {"LeaderboardPage", "leaderboard"}};

    static const GameObject* Ancestor(const GameObject& go, const std::string& name) {
        for (const Transform* t = &go.transform(); t; t = t->parent())
            if (t->gameObject().name() == name) return &t->gameObject();
        return nullptr;
    }

    static std::vector<PopupBase*> HiddenPopups(Scene& scene) {
        std::vector<PopupBase*> popups;
        scene.FindObjectsOfType(popups, true);
        popups.erase(std::remove_if(popups.begin(), popups.end(),
                                    [](PopupBase* p) { return p->gameObject().activeInHierarchy(); }),
                     popups.end());
        std::sort(popups.begin(), popups.end(),
                  [](PopupBase* a, PopupBase* b) { return a->gameObject().name() < b->gameObject().name(); });
        return popups;
    }

    /// Steps until the loading panel of a scene change has closed, so it covers no
    /// later screen.
    void PanelGone() {
        LoadSceneManager* loader = LoadSceneManager::Instance();
        ASSERT_NE(loader, nullptr);
        EXPECT_TRUE(driver.StepUntil(
            [loader] {
                LoadScenePopup* panel = loader->loadScenePopup.Get();
                return !panel || !panel->gameObject().activeSelf();
            },
            1200))
            << "the loading panel closes";
        driver.StepSeconds(0.3f);
    }

    /// Every shown canvas of the scenes other than skip and the active one (the kept
    /// objects): one picture of the screen, each canvas on it checked.
    bool LookKept(const std::string& where, const Scene* skip) {
        bool looked = false;
        app.scenes().ForEachLoadedScene([&](Scene& scene) {
            if (&scene == skip || &scene == app.scenes().activeScene()) return;
            for (GameObject* root : scene.rootObjects())
                if (root->activeInHierarchy() && root->GetComponent<Canvas>()) {
                    Look(where + (looked ? "-" + root->name() : ""), *root, !looked);
                    looked = true;
                }
        });
        return looked;
    }

    /// The screens kept across scenes (the full-screen ads, the loading panel), each
    /// opened over the home scene as the game opens it.
    void WalkKeptScreens(const std::string& prefix) {
        for (const char* screen : {"house-ad", "rewarded-ad", "loading"}) {
            Open("Home");
            driver.StepSeconds(0.5f);
            Scene* home = app.scenes().activeScene();
            const bool ad = screen != std::string("loading");
            if (ad) {
                ads_test::MakeAdsAlwaysReady();
                // Interstitials load when asked; a video that failed while ads were off loads again.
                ads_test::Network()->LoadInterstitial();
                ads_test::Network()->LoadRewardedVideo();
                ASSERT_TRUE(driver.StepUntil([] { return AdsManager::IsInterstitialAvailable() && AdsManager::IsVideoRewardAvailable(); }, 600));
            }
            ASSERT_TRUE(OpenShowcase(screen)) << screen;
            driver.StepSeconds(screen == std::string("loading") ? 0.3f : 0.8f);
            EXPECT_TRUE(LookKept(prefix + "/Kept-" + screen, home)) << screen << " shows on a canvas kept across scenes";
            if (ad) {
                EXPECT_TRUE(ads_test::WatchShowingAdToEnd(driver)) << screen;
                ads_test::MakeAdsNeverReady();
            }
            PanelGone();
        }
    }

    /// The scene as it stands, then each of its hidden popups opened on its own, on
    /// the scene opened afresh.
    void WalkScene(const std::string& prefix, const std::string& sceneName) {
        Open(sceneName);
        driver.StepSeconds(1.5f);  // past the scene's own entrance animations
        Scene* scene = app.scenes().activeScene();
        ASSERT_NE(scene, nullptr);
        for (GameObject* root : scene->rootObjects())
            if (root->activeInHierarchy() && root->GetComponent<Canvas>()) Look(prefix + "/" + sceneName + "-" + root->name(), *root);
        std::vector<std::string> names;
        for (PopupBase* popup : HiddenPopups(*scene)) names.push_back(popup->gameObject().name());
        for (size_t i = 0; i < names.size(); ++i) {
            if (i > 0) {
                Open(sceneName);
                driver.StepSeconds(0.5f);
            }
            PopupBase* popup = nullptr;
            for (PopupBase* p : HiddenPopups(*app.scenes().activeScene()))
                if (p->gameObject().name() == names[i]) popup = p;
            if (!popup) {
                ADD_FAILURE() << sceneName << ": " << names[i] << " is no longer hidden when the scene opens again";
                continue;
            }
            ObjectRef<PopupBase> ref(popup);
            // A page of the home screen's paged view opens through its tab, as a player
            // opens it; a popup on a page opens over that page.
            bool isPage = false;
            for (const auto& [page, screen] : kPages)
                if (const GameObject* p = Ancestor(popup->gameObject(), page)) {
                    ASSERT_TRUE(OpenShowcase(screen)) << screen;
                    driver.StepSeconds(0.8f);
                    isPage = popup->gameObject().transform().parent() == &p->transform();
                }
            if (!ref) continue;
            // What the game hands these popups before it shows them.
            if (auto* rewards = dynamic_cast<RewardPopup*>(popup))
                rewards->SetUp({{ItemType::Gold, 2500}, {ItemType::BoosterShake, 1}, {ItemType::BoosterHammer, 3}});
            if (auto* newItem = dynamic_cast<NewItemPopup*>(popup))
                newItem->Setup(Resources::Load<Sprite>("Sprites/Halloween/UI/Preview_Fruit"), nullptr, nullptr);
            if (auto* newFruit = dynamic_cast<NewFruitPopup*>(popup)) newFruit->Setup(9, nullptr);
            if (!isPage || !ref->gameObject().activeInHierarchy()) ref->OnShow();
            driver.StepSeconds(0.8f);  // through the show animation
            if (ref && ref->gameObject().activeInHierarchy()) Look(prefix + "/" + sceneName + "-" + names[i], ref->gameObject());
        }
    }
};

struct ThemeCase {
    const char* theme;
};

struct EveryScreenTest : EveryScreenFixture, ::testing::WithParamInterface<ThemeCase> {};

}  // namespace

TEST_P(EveryScreenTest, HasLabelsInsideTheirBoxesAndButtonsApartOnScreen) {
    ads_test::MakeAdsNeverReady();
    Open("Home");
    ASSERT_TRUE(WearTheme(GetParam().theme));
    for (const Shape& shape : kShapes) {
        Screen::FitToOutput(shape.w, shape.h);
        const std::string prefix = std::string(GetParam().theme) + "/" + std::to_string(shape.w) + "x" + std::to_string(shape.h);
        // The start-up scene: the kept loading panel over it, while the game's data loads.
        Open("Loading");
        driver.StepSeconds(0.3f);
        EXPECT_TRUE(LookKept(prefix + "/Loading", app.scenes().activeScene())) << "the loading panel shows at start-up";
        PanelGone();
        WalkScene(prefix, "Home");
        WalkScene(prefix, "Play");
        WalkKeptScreens(prefix);
    }
    // The walk reached the screens a new player meets first, at every size.
    for (const Shape& shape : kShapes)
        for (const char* screen : {"Home-Canvas", "Home-DailyPopup", "Home-ShopPopup", "Home-LeaderboardHome", "Play-Canvas",
                                   "Play-EndGamePopup", "Play-LeaderboardInGamePopup", "Play-BoosterShakePopup"}) {
            const std::string where = std::string(GetParam().theme) + "/" + std::to_string(shape.w) + "x" +
                                      std::to_string(shape.h) + "/" + screen;
            EXPECT_NE(std::find(seen.begin(), seen.end(), where), seen.end()) << where << " was not looked at";
        }
    for (const std::string& f : faults) ADD_FAILURE() << f;
}

INSTANTIATE_TEST_SUITE_P(Themes, EveryScreenTest, ::testing::Values(ThemeCase{"Default"}, ThemeCase{"Halloween"}),
                         [](const auto& info) { return std::string(info.param.theme); });

// Toasts: the quest notice with every quest's text (numbers at their widest), and the
// game's toast with a long message, each within its panel.
TEST_F(EveryScreenFixture, QuestNoticesAndToastsKeepTheirTextInsideTheirPanels) {
    GameData::Instance()->SetTutorialFinish(true);
    Open("Play");
    driver.StepSeconds(1);
    QuestNoti* noti = app.scenes().activeScene()->FindObjectOfType<QuestNoti>(true);
    ASSERT_NE(noti, nullptr);
    for (const Shape& shape : kShapes) {
        Screen::FitToOutput(shape.w, shape.h);
        const std::string prefix = "Toasts/" + std::to_string(shape.w) + "x" + std::to_string(shape.h);
        for (int id = static_cast<int>(DailyQuestId::UnlockPineapple); id <= static_cast<int>(DailyQuestId::CreateIdenticalFruit);
             ++id) {
            DailyQuest quest;
            quest.id = id;
            quest.require = 9999;
            quest.condition = 11;
            ASSERT_FALSE(quest.DescriptionNoColor().empty()) << id;
            noti->OnCompleteQuest(quest);
            driver.StepSeconds(1.f);  // risen into place
            Look(prefix + "/quest-" + std::to_string(id), noti->gameObject());
            driver.StepSeconds(2.5f);  // gone again
        }
        Notify* notify = Notify::Instance();
        ASSERT_NE(notify, nullptr);
        notify->OnShowToast("Your nickname WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW is already taken by another player");
        driver.StepSeconds(0.4f);
        Look(prefix + "/toast", notify->gameObject());
        driver.StepSeconds(4.f);
    }
    for (const std::string& f : faults) ADD_FAILURE() << f;
}
