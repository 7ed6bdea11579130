// Popups stacked over each other and closed again, at a phone's full size, drawn
// through the checking back end: every frame drawn from kept pictures must show what
// drawing it whole shows (a popup that lost its buttons after the gold shop over it
// closed; a skin page left blank after a reward popup).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "game/ads/ads_manager.h"
#include "game/data/game_data.h"
#include "game/data/reward_popup.h"
#include "game/gameplay/booster_button.h"
#include "game/gameplay/booster_popup.h"
#include "game/gameplay/game_play_manager.h"
#include "game/shop/shop_package_ui.h"
#include "game/shop/shop_skin_popup.h"
#include "game/ui/navigator.h"
#include "tests/support/ads_test_support.h"
#include "tests/support/game_fixture.h"

using namespace engine;

namespace {

struct StackedFixture : GameFixture {
    void Configure(GameSetupOptions&) override {
        checkWidth = 1080;
        checkHeight = 1920;
    }
    void Tap(Component* c) {
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(c->gameObject().activeInHierarchy()) << c->gameObject().name();
        TapRect(c->GetComponent<RectTransform>());
    }
    // Buys the gold bundle in an open mini shop and closes the rewards shown for it.
    void TopUpThrough(ShopMiniPopup* mini) {
        ASSERT_NE(mini, nullptr);
        driver.StepSeconds(0.6f);
        ASSERT_TRUE(mini->gameObject().activeInHierarchy()) << "the mini gold shop, over the popup";
        const int gold = GameData::Instance()->Currency().gold;
        Tap(mini->packages[1]->buyButton.Get());
        driver.StepSeconds(0.5f);
        EXPECT_EQ(GameData::Instance()->Currency().gold, gold + 1200);
        RewardPopup* rewards = mini->rewardPopup.Get();
        ASSERT_NE(rewards, nullptr);
        Tap(rewards->closeButton.Get());
        driver.StepSeconds(1.2f);
    }
    // The last frame goes to build/shots/NAME.png for a look.
    void ExpectEveryFrameChecked(const std::string& name) {
        SoftwareBackend* b = CheckedBackend();
        ASSERT_NE(b, nullptr);
        EXPECT_GT(b->framesChecked(), 60);
        EXPECT_EQ(b->outputWidth(), 1080);
        const std::filesystem::path shots = std::filesystem::path(FT_TEST_BINARY_DIR) / "shots";
        std::error_code ec;
        std::filesystem::create_directories(shots, ec);
        EXPECT_TRUE(b->SavePNG((shots / (name + ".png")).string()));
    }
};

}  // namespace

// The pick's popup: the one of the three booster popups that opens over an empty tank.
TEST_F(StackedFixture, ABoosterPopupKeepsItsButtonsAfterGoldIsToppedUpThroughTheMiniShop) {
    ads_test::MakeVideosNeverReady();
    GameData::Instance()->SetTutorialFinish(true);
    Open("Play");
    AdsManager::HideBanner();
    driver.Step(30);
    GamePlayManager* gm = GamePlayManager::Instance();
    ASSERT_NE(gm, nullptr);
    BoosterPopup* pick = gm->boosterPickPopup.Get();
    Tap(gm->boosterPickButton->button);
    driver.StepSeconds(0.6f);
    Tap(pick->buyButton);  // no gold: the mini shop opens over it
    TopUpThrough(dynamic_cast<ShopMiniPopup*>(gm->shopMiniPopup.Get()));
    EXPECT_TRUE(pick->gameObject().activeInHierarchy());
    EXPECT_FALSE(gm->shopMiniPopup->gameObject().activeInHierarchy());
    EXPECT_TRUE(pick->buyButton->gameObject().activeInHierarchy());
    EXPECT_TRUE(pick->adsButton->gameObject().activeInHierarchy());
    driver.Step(30);
    ExpectEveryFrameChecked("stacked_booster_after_top_up");
}

TEST_F(StackedFixture, TheSkinPageShowsAgainAfterTheRewardPopupOverIt) {
    ads_test::MakeAdsNeverReady();
    GameData::Instance()->EarnCurrency(1499);  // one short of a theme: the mini shop opens
    Open("Home");
    AdsManager::HideBanner();
    driver.Step(5);
    Navigator* nav = app.scenes().activeScene()->FindObjectOfType<Navigator>();
    ASSERT_NE(nav, nullptr);
    TapRect(nav->navigatorFields[static_cast<size_t>(Navigator::kSkinPage)]->GetComponent<RectTransform>());
    driver.StepSeconds(1.0f);
    auto* skins = static_cast<ShopSkinPopup*>(nav->shopSkinPopup.Get());
    ASSERT_NE(skins, nullptr);
    Tap(skins->shopContents[1]->button.Get());
    TopUpThrough(skins->shopMiniPopup.Get());
    EXPECT_TRUE(skins->gameObject().activeInHierarchy());
    driver.Step(30);
    ExpectEveryFrameChecked("stacked_skins_after_reward");
}
