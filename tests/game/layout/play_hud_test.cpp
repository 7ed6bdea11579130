// The play screen's HUD frames the tank and never covers it: every panel of the top bar
// ends above the tank's posts and above the cloud wherever it is aimed, on every shape
// of screen, with and without the bottom banner (which shrinks the world, and so raises
// the posts towards the HUD).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/render.h"
#include "game/ads/ads_manager.h"
#include "game/data/game_data.h"
#include "game/gameplay/game_play_manager.h"
#include "game/gameplay/move_spawn_position_system.h"
#include "game/scenes/play_scene.h"
#include "game/services/ad_network.h"
#include "tests/support/ads_test_support.h"
#include "tests/support/game_fixture.h"
#include "tests/support/layout_check.h"

using namespace engine;
using namespace PlayLayout;

namespace {

struct PlayHudFixture : GameFixture {
    void TearDown() override {
        Screen::FitToOutput(Screen::kReferenceWidth, Screen::kReferenceHeight);
        GameFixture::TearDown();
    }

    /// The highest screen row (smallest y) the play area reaches: the posts' tops and
    /// the cloud's top with its float.
    float PlayAreaTop(GamePlayManager* gm) {
        Camera* cam = gm->mainCam.Get();
        float top = cam->WorldToScreenPoint({kTankHalfWidth + kWallThickness * 0.5f, kTankArtTopY}).y;
        GameObject* cloudArt = app.scenes().Find("SpawnPosition/Cloud/CloudArt");
        EXPECT_NE(cloudArt, nullptr);
        if (cloudArt)
            if (auto* sr = cloudArt->GetComponent<SpriteRenderer>()) {
                const Rect b = sr->bounds();
                EXPECT_GT(b.height, 0) << "the cloud has its art";
                top = std::min(top, cam->WorldToScreenPoint({0, b.y + b.height + 0.12f}).y);
            }
        return top;
    }

    void ExpectHudAbovePlayArea(const std::string& where) {
        GamePlayManager* gm = GamePlayManager::Instance();
        ASSERT_NE(gm, nullptr);
        const float playTop = PlayAreaTop(gm);
        GameObject* bar = app.scenes().Find("Canvas/PlayColumn/TopBar");
        ASSERT_NE(bar, nullptr);
        std::vector<Graphic*> graphics;
        bar->GetComponentsInChildren<Graphic>(graphics, false);
        ASSERT_FALSE(graphics.empty());
        for (Graphic* g : graphics) {
            if (!layout_check::Visible(*g)) continue;
            Canvas::UpdateLayoutOf(g->rectTransform());
            const Rect r = g->rectTransform().screenRect();
            EXPECT_LE(r.y + r.height, playTop)
                << where << ": " << layout_check::PathOf(g->gameObject()) << " " << layout_check::Describe(r)
                << " reaches into the play area, whose top is at " << playTop;
        }
    }
};

}  // namespace

TEST_F(PlayHudFixture, TopBarPanelsEndAboveThePostsAndTheCloudOnEveryShapeWithAndWithoutTheBanner) {
    ads_test::MakeAdsAlwaysReady();
    GameData::Instance()->SetTutorialFinish(true);
    Open("Play");
    driver.StepSeconds(1);
    const struct {
        int w, h;
    } shapes[] = {{540, 960}, {1080, 1920}, {1080, 2400}, {1536, 2048}};
    for (bool banner : {false, true}) {
        if (banner) AdsManager::ShowBanner();
        else AdsManager::HideBanner();
        ASSERT_TRUE(driver.StepUntil([&] { return ads_test::Network()->bannerVisible() == banner; }, 600)) << banner;
        for (const auto& shape : shapes) {
            Screen::FitToOutput(shape.w, shape.h);
            driver.Step(3);
            ExpectHudAbovePlayArea(std::to_string(shape.w) + " x " + std::to_string(shape.h) +
                                   (banner ? " with the banner" : " without the banner"));
        }
    }
}
