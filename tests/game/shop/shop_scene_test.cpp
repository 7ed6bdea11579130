// The shop and the skin shop on the real home screen, driven by taps: taking packages,
// the layout closing up, the mini gold shop, buying and wearing skins, and a whole visit
// from home through the shop and the skins into a game wearing the new fruits.
// FT_SHOT_DIR=dir also writes screenshots of the screens on the way.
#include <algorithm>
#include <cstdlib>

#include "engine/platform/resources.h"
#include "game/ads/ads_manager.h"
#include "game/ads/iron_source_manager.h"
#include "game/data/game_data.h"
#include "game/data/reward_popup.h"
#include "game/gameplay/game_play_manager.h"
#include "game/gameplay/spawn_system.h"
#include "game/shop/currency_ui.h"
#include "game/shop/shop_builders.h"
#include "game/shop/shop_package_ui.h"
#include "game/shop/shop_popup.h"
#include "game/shop/shop_skin_popup.h"
#include "game/ui/home_scene.h"
#include "game/ui/load_scene_manager.h"
#include "game/ui/navigator.h"
#include "game/ui/notify.h"
#include "tests/support/ads_test_support.h"
#include "tests/support/game_fixture.h"

using namespace engine;

namespace {

// Each test starts on a freshly opened Home with no ads ready. The lookups search the active scene
// on each call and keep nothing, because a scene change replaces the objects they return.
struct ShopSceneFixture : GameFixture {
    void SetUp() override {
        GameFixture::SetUp();
        // Tests that need a video switch ads on themselves, after the page they use is open.
        ads_test::MakeAdsNeverReady();
        Open("Home");
        // Opened directly, not through the loader, which keeps the banner off at home.
        AdsManager::HideBanner();
        driver.Step(5);
    }
    GameData* Data() { return GameData::Instance(); }
    Navigator* Nav() { return app.scenes().activeScene()->FindObjectOfType<Navigator>(); }
    // Passing true takes in inactive objects, so a popup can be found before it has ever been
    // shown.
    template <class T>
    T* Find() { return app.scenes().activeScene()->FindObjectOfType<T>(true); }
    ShopPopup* Shop() { return static_cast<ShopPopup*>(Nav()->shopPopup.Get()); }
    ShopSkinPopup* Skins() { return static_cast<ShopSkinPopup*>(Nav()->shopSkinPopup.Get()); }
    // Hidden cards are searched too, so a card can still be found after it was taken. The result
    // is null both for an unknown id and for a card that is not a T.
    template <class T = ShopPackageUIBase>
    T* Card(const std::string& id) {
        std::vector<ShopPackageUIBase*> cards;
        app.scenes().activeScene()->FindObjectsOfType(cards, true);
        for (ShopPackageUIBase* c : cards)
            if (c->packageId == id) return dynamic_cast<T*>(c);
        return nullptr;
    }
    // An ASSERT in a helper returns from the helper only. The calling test runs on after a failed
    // Tap, so a check that later lines depend on belongs in the test itself.
    void Tap(Component* c) {
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(c->gameObject().activeInHierarchy()) << c->gameObject().name();
        TapRect(c->GetComponent<RectTransform>());
    }
    // The page number is also the index into navigatorFields, so the bar's buttons must stay in
    // page order.
    void TapPage(int page) {
        TapRect(Nav()->navigatorFields[static_cast<size_t>(page)]->GetComponent<RectTransform>());
        driver.StepSeconds(1.0f);  // the slide and the opening
    }
    /// A finger drag over the shop's list by dy screen units, then the list settles.
    void DragList(float dy) {
        RectTransform* view = Shop()->scrollRect->GetComponent<RectTransform>();
        // The layout is brought up to date first, since the start point of the drag is taken from
        // the rect on screen.
        Canvas::UpdateLayoutOf(*view);
        const Vec2 from = view->screenRect().center();
        Input::InjectPointerDown(from, 3);
        driver.Step();
        // The way is split into twelve moves with a frame after each, so the list sees a drag and
        // not a jump: 700 units make about 58 per frame. The last move already lands on the
        // release point. A negative dy takes the list toward its end, a positive one back to the
        // start.
        for (int i = 1; i <= 12; ++i) {
            Input::InjectPointerMove({from.x, from.y + dy * static_cast<float>(i) / 12}, 3);
            driver.Step();
        }
        Input::InjectPointerUp({from.x, from.y + dy}, 3);
        driver.StepSeconds(1.5f);
    }
    /// Closes the reward popup by its button, as a player does.
    void ClaimRewards() {
        RewardPopup* rewards = Shop()->rewardPopup.Get();
        ASSERT_TRUE(rewards && rewards->gameObject().activeInHierarchy()) << "the reward popup shows what was taken";
        // The wait lets the popup finish opening before its button is tapped, and the one after
        // the tap lets it close, so that it does not cover what the test taps next.
        driver.StepSeconds(0.6f);
        Tap(rewards->closeButton.Get());
        driver.StepSeconds(0.6f);
    }
    bool ToastShowing(const std::string& text) {
        std::vector<ToastCell*> cells;
        // Toasts live in the persistent scene, so a search of the active scene would miss them.
        app.scenes().persistentScene().FindObjectsOfType(cells);
        for (ToastCell* c : cells) {
            std::string shown = c->content();
            // Line breaks are removed, not turned into spaces, so a toast wrapped over two lines
            // still equals the plain text. The expected text must hold no line break itself.
            shown.erase(std::remove(shown.begin(), shown.end(), '\n'), shown.end());
            if (c->gameObject().activeInHierarchy() && shown == text) return true;
        }
        return false;
    }
    // Without FT_SHOT_DIR this does nothing, so the calls can stay in the tests.
    void Shot(const char* name) {
        if (const char* dir = std::getenv("FT_SHOT_DIR")) {
            app.Get<RenderSystem>().SaveScreenshot(std::string(dir) + "/" + name + ".png");
        }
    }
};

// The layout is updated before the rect is read; otherwise a section moved by a resize could still
// report its old place.
float Bottom(Component* c) {
    RectTransform* r = c->GetComponent<RectTransform>();
    Canvas::UpdateLayoutOf(*r);
    return r->screenRect().y;
}

}  // namespace

TEST_F(ShopSceneFixture, ExactlyThePriceTakesTheBoosterAndOneLessOnlyToasts) {
    TapPage(Navigator::kShopPage);
    ShopBoosterPackage* hammer = Card<ShopBoosterPackage>("booster_hammer");
    ASSERT_NE(hammer, nullptr);
    // The coin icon is drawn at 1.3 times the label's own font size, rounded to a whole number: a
    // size of 40 would give 52.
    EXPECT_EQ(hammer->priceTmp->text(), "<size=" + std::to_string(std::lrint(hammer->priceTmp->fontSize * 1.3f)) + "><sprite=1></size> 500");
    Data()->EarnCurrency(500);
    Tap(hammer->buyButton.Get());
    driver.Step();
    EXPECT_EQ(Data()->Currency().gold, 0);
    EXPECT_EQ(Data()->BoosterHammerCount(), 1);
    ClaimRewards();

    // The same card one gold short: the gold, the booster count and the closed reward popup must
    // all stay as they were, with the toast as the only effect.
    Data()->EarnCurrency(499);
    Tap(hammer->buyButton.Get());
    driver.Step(2);
    EXPECT_TRUE(ToastShowing("Not enough gold!"));
    EXPECT_EQ(Data()->Currency().gold, 499);
    EXPECT_EQ(Data()->BoosterHammerCount(), 1);
    EXPECT_FALSE(Shop()->rewardPopup->gameObject().activeInHierarchy());
}

TEST_F(ShopSceneFixture, TheTakenBundleSlidesOutAndItsSectionClosesUp) {
    TapPage(Navigator::kShopPage);
    ShopPopup* shop = Shop();
    // The sections come in a fixed order that these tests index by number: the special offer, the
    // boosters, then the gold packs.
    ASSERT_EQ(shop->chunks.size(), 3u);
    ShopChunk* offer = shop->chunks[0].Get();
    ShopChunk* boosters = shop->chunks[1].Get();
    // Taken before the purchase, to be compared with the same sum once the section above has
    // closed up.
    const float boostersTopBefore = Bottom(boosters) + boosters->rectTransform->sizeDelta().y;
    EXPECT_NEAR(offer->rectTransform->sizeDelta().y, offer->ComputeSizeY(), 0.5f);
    EXPECT_FALSE(shop->lockingAction->activeSelf()) << "the shop can be touched once it has opened";
    Shot("shop_top");

    auto* card = Card<ShopSpecialOfferPackage_UltimatePackage>("ultimate_pack");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->boosterHammerAmountTmp->text(), "x10");
    const float x0 = card->transform().localPosition().x;
    Tap(card->buyButton.Get());
    // 0.2 seconds is picked to land in the middle of the animation, while the card is still
    // sliding and the section still shrinking. The further 0.6 seconds below see both finished.
    driver.StepSeconds(0.2f);
    EXPECT_GT(card->transform().localPosition().x, x0) << "it slides out to the right";
    EXPECT_TRUE(offer->IsResizing());
    Shot("shop_card_taken");
    // The boosters are already granted while the card is still moving, so the purchase does not
    // wait for the animation.
    EXPECT_EQ(Data()->BoosterShakeCount(), 10);
    EXPECT_EQ(Data()->BoosterHammerCount(), 10);
    EXPECT_EQ(Data()->BoosterPickCount(), 10);
    driver.StepSeconds(0.6f);
    // The row leaves the section's list and is not merely hidden; a section with no rows left is
    // then switched off.
    EXPECT_TRUE(offer->packageRows.empty());
    EXPECT_FALSE(offer->gameObject().activeSelf()) << "the empty section is gone";
    // Screen y gets smaller toward the top, so a section that moved up shows a lower value.
    EXPECT_LT(Bottom(boosters) + boosters->rectTransform->sizeDelta().y, boostersTopBefore - 300) << "the sections below moved up";
    ClaimRewards();

    // The next opening of the page does not bring it back.
    TapPage(Navigator::kHomePage);
    // Opening the page refreshes its cards. The bundle's single purchase is used up, so the card
    // stays hidden; it is switched off, not destroyed, which keeps the pointer usable.
    TapPage(Navigator::kShopPage);
    EXPECT_FALSE(offer->gameObject().activeSelf());
    EXPECT_FALSE(card->gameObject().activeSelf());
}

TEST_F(ShopSceneFixture, ASmallHeightChangeIsIgnoredAndARowTakesItsTallestCard) {
    TapPage(Navigator::kShopPage);
    ShopChunk* gold = Shop()->chunks[2].Get();
    ShopPackageRow* row = gold->packageRows[0].Get();
    ShopPackageUIBase* first = row->packages[0].Get();
    const Vec2 size = first->rectTransform->sizeDelta();
    // One card made 40 taller raises the whole row by 40, so the row's height is the largest card
    // and not a sum or an average.
    first->rectTransform->SetSizeDelta({size.x, size.y + 40});
    EXPECT_FLOAT_EQ(row->SizeY(), size.y + 40);
    // The card gets its size back before the section is measured, or its height would differ by
    // far more than the small change under test.
    first->rectTransform->SetSizeDelta(size);
    const float h = gold->rectTransform->sizeDelta().y;
    // The section is now 0.05 away from its fitting height. That is within 0.1, so no resize
    // starts and the height stays at h + 0.05 instead of being set back.
    gold->rectTransform->SetSizeDelta({gold->rectTransform->sizeDelta().x, h + 0.05f});
    gold->RefreshSizeY(0.3f, 0);
    EXPECT_FALSE(gold->IsResizing()) << "0.1 or less is no change";
    EXPECT_FLOAT_EQ(gold->rectTransform->sizeDelta().y, h + 0.05f);
}

TEST_F(ShopSceneFixture, TheMiniShopRunsItsCallbackOnceOnCloseAndAfterTheRewardsWhenTaken) {
    CurrencyField* field = nullptr;
    // The scene can hold more than one gold counter, so the one on the home screen is picked by
    // its object name.
    std::vector<CurrencyField*> fields;
    app.scenes().activeScene()->FindObjectsOfType(fields);
    for (CurrencyField* f : fields)
        if (f->gameObject().name() == "HomeCurrencyField") field = f;
    ASSERT_NE(field, nullptr);
    ShopMiniPopup* mini = field->shopMiniPopup.Get();
    ASSERT_NE(mini, nullptr);
    field->stopTimeWhileShowingShop = true;
    Tap(field->button.Get());
    driver.StepSeconds(0.6f);
    EXPECT_TRUE(mini->gameObject().activeSelf());
    EXPECT_EQ(Time::timeScale(), 0.f) << "the game stops while the shop is open";
    Shot("mini_shop");
    Tap(mini->closeButton.Get());
    // The popup has to close while the time scale is 0. If its closing ran on scaled time it would
    // never end, and the time scale would never return to 1.
    driver.StepSeconds(0.5f);
    EXPECT_EQ(Time::timeScale(), 1.f);
    // The callback is dropped once it has run, so a later close cannot run it a second time.
    EXPECT_FALSE(mini->onCloseCallback);

    Tap(field->button.Get());
    driver.StepSeconds(0.6f);
    // The second card is the 1200 gold bundle. The gold is there at once, while the callback that
    // restarts time waits until the reward popup is closed.
    ShopMiniGoldPackage* bundle = mini->packages[1].Get();
    Tap(bundle->buyButton.Get());
    driver.StepSeconds(0.5f);
    EXPECT_EQ(Data()->Currency().gold, 1200);
    EXPECT_EQ(Time::timeScale(), 0.f) << "time comes back only after the rewards";
    RewardPopup* rewards = mini->rewardPopup.Get();
    Tap(rewards->closeButton.Get());
    driver.StepSeconds(0.6f);
    EXPECT_EQ(Time::timeScale(), 1.f);
    // The extra wait gives the counter time to count up to 1200 after the rewards are closed.
    driver.StepSeconds(0.6f);
    EXPECT_EQ(field->ShownValue(), 1200) << "the counter counted up to the new gold";
}

TEST_F(ShopSceneFixture, OneGoldShortForASkinToastsAndOpensTheMiniShop) {
    Data()->EarnCurrency(1499);
    TapPage(Navigator::kSkinPage);
    ShopSkinPopup* skins = Skins();
    ShopSkinContent* halloween = skins->shopContents[1].Get();
    // The checks below depend on slot 1 being the Halloween fruits, so that is settled first.
    ASSERT_EQ(halloween->currentData.packId, ShopDataPackId::ThemeFruit::Halloween);
    Tap(halloween->button.Get());
    driver.Step(2);
    EXPECT_TRUE(ToastShowing("Not enough gold!"));
    // Besides the toast, the mini gold shop opens, so the player can get the missing gold without
    // leaving the skins.
    EXPECT_TRUE(skins->shopMiniPopup->gameObject().activeSelf());
    EXPECT_EQ(Data()->Currency().gold, 1499);
    EXPECT_EQ(Data()->GetShopContentStatus(ShopContentType::Fruit, ShopDataPackId::ThemeFruit::Halloween), ShopContentStatus::Available);
}

TEST_F(ShopSceneFixture, AThemeChangeReachesEveryOpenScreenAndTheNextGame) {
    // A scene change first, so the loading panel is up and listening as in a real run.
    LoadSceneManager* loader = LoadSceneManager::Instance();
    ASSERT_NE(loader, nullptr);
    loader->ReloadCurrentScene();
    driver.StepSeconds(4);
    ASSERT_EQ(ActiveScene(), "Home");
    // Fetched only after the reload, because the reload replaced the home screen's objects.
    HomeScene* home = HomeScene::Instance();
    ASSERT_NE(home, nullptr);
    // The sprites below are compared as objects, which relies on Load returning the same one for
    // the same path.
    auto halloweenWall = Resources::Load<Sprite>("Sprites/Halloween/Backgrounds/Wall_BG");
    ASSERT_NE(halloweenWall, nullptr);
    Data()->EarnCurrency(3000);
    TapPage(Navigator::kSkinPage);
    ShopSkinPopup* skins = Skins();
    Tap(skins->backgroundPanelButton.Get());
    driver.StepSeconds(0.5f);
    EXPECT_EQ(skins->CurrentPanel(), ShopContentType::Background);
    // The same slots are filled again for each panel, so slot 1 is read after the switch to
    // backgrounds. On the fruit panel it would be the fruit pack.
    ShopSkinContent* slot = skins->shopContents[1].Get();
    Tap(slot->button.Get());
    driver.StepSeconds(0.5f);
    EXPECT_EQ(home->background->sprite, Resources::Load<Sprite>("Sprites/Default/Backgrounds/Wall_BG")) << "bought, not worn";
    Tap(slot->button.Get());  // the new-item popup's "later" is the other way; here the slot itself
    driver.StepSeconds(0.1f);
    // The new-item popup is still up from the purchase: answer it first.
    NewItemPopup* item = skins->newItemPopup.Get();
    // The confirm button closes the popup without wearing the item, so the slot has to be tapped
    // again to select it. If the popup is already gone, the earlier tap did the selecting and this
    // block is skipped.
    if (item->gameObject().activeSelf()) {
        Tap(item->confirmButton.Get());
        driver.StepSeconds(0.5f);
        Tap(slot->button.Get());
        driver.StepSeconds(0.5f);
    }
    EXPECT_EQ(Data()->ThemeBackground(), ThemeBackground::Halloween);
    EXPECT_EQ(home->background->sprite, halloweenWall) << "the home backdrop follows at once";
    std::vector<Image*> images;
    // Inactive images are included, because the loading panel may be hidden between scene changes.
    app.scenes().persistentScene().FindObjectsOfType(images, true);
    EXPECT_TRUE(std::any_of(images.begin(), images.end(), [&](Image* i) { return i->sprite == halloweenWall; }))
        << "the loading panel follows too";
}

TEST_F(ShopSceneFixture, AWholeVisitByTapsEndsInAGameWithTheHalloweenFruits) {
    // Home -> shop: gold from a bundle at the end of the list, then a booster.
    TapPage(Navigator::kShopPage);
    // Two drags are made to get all the way to the end; a normalized position near 0 is the end of
    // the list and 1 its start.
    DragList(-700);
    DragList(-700);
    EXPECT_LT(Shop()->scrollRect->verticalNormalizedPosition(), 0.05f) << "the end of the list";
    Shot("shop_end");
    ShopGoldPackage* gold6 = Card<ShopGoldPackage>("gold_pack_6");
    Tap(gold6->buyButton.Get());
    driver.Step();
    EXPECT_EQ(Data()->Currency().gold, 35000);
    ClaimRewards();
    // The taps go to a place on the screen, so the booster cards must be scrolled back into view
    // before one of them can be hit.
    DragList(700);
    DragList(700);
    Tap(Card("booster_picker")->buyButton.Get());
    driver.Step();
    EXPECT_EQ(Data()->BoosterPickCount(), 1);
    EXPECT_EQ(Data()->Currency().gold, 35000 - 250);
    ClaimRewards();

    // Skins: buy the Halloween fruits and wear them from the new-item popup.
    TapPage(Navigator::kSkinPage);
    // The message tells whether a reward popup was left open, which would explain a tap on the bar
    // that did not arrive.
    ASSERT_EQ(Nav()->currentPage(), Navigator::kSkinPage) << "reward popup open: " << Shop()->rewardPopup->gameObject().activeSelf();
    Shot("skins_fruit");
    ShopSkinPopup* skins = Skins();
    ShopSkinContent* slot = skins->shopContents[1].Get();
    ASSERT_EQ(slot->currentStatus, ShopContentStatus::Available);
    Tap(slot->button.Get());
    driver.StepSeconds(0.6f);
    NewItemPopup* item = skins->newItemPopup.Get();
    ASSERT_TRUE(item->gameObject().activeSelf());
    Shot("new_item");
    EXPECT_EQ(Data()->ThemeFruit(), ThemeFruit::Default) << "bought, worn only when used";
    Tap(item->useButton.Get());
    driver.StepSeconds(0.6f);
    EXPECT_EQ(Data()->ThemeFruit(), ThemeFruit::Halloween);
    // The use button selects what was just bought: slot 1 becomes the worn pack and the default in
    // slot 0 drops back to owned.
    EXPECT_EQ(slot->currentStatus, ShopContentStatus::Selecting);
    EXPECT_EQ(skins->shopContents[0]->currentStatus, ShopContentStatus::Bought);
    // Wearing is free. Only the booster and the skin were paid for, which leaves 35000 - 250 -
    // 1500 = 33250.
    EXPECT_EQ(Data()->Currency().gold, 35000 - 250 - 1500);
    EXPECT_EQ(skins->fruitPreviewImage->sprite, slot->currentData.previewSprite);

    // The two other kinds, for the record.
    for (Button* tab : {skins->cloudPanelButton.Get(), skins->backgroundPanelButton.Get()}) {
        // Each round buys slot 1 of its panel and wears it from the same new-item popup. The wait
        // at the end lets that popup close before the next tab is tapped.
        Tap(tab);
        driver.StepSeconds(0.4f);
        Tap(skins->shopContents[1]->button.Get());
        driver.StepSeconds(0.6f);
        Tap(item->useButton.Get());
        driver.StepSeconds(0.6f);
        Shot(tab == skins->cloudPanelButton.Get() ? "skins_cloud" : "skins_background");
    }
    EXPECT_EQ(Data()->ThemeCloud(), ThemeCloud::Halloween);
    EXPECT_EQ(Data()->ThemeBackground(), ThemeBackground::Halloween);

    // Home -> play: the game wears the new fruits.
    TapPage(Navigator::kHomePage);
    Shot("home_halloween");
    Tap(HomeScene::Instance()->playButton.Get());
    // This waits for both the manager and the scene name, for at most 600 frames. Running out of
    // frames is not reported here but by the ASSERT that follows.
    for (int i = 0; i < 600 && !(GamePlayManager::Instance() && ActiveScene() == "Play"); ++i) driver.Step();
    ASSERT_EQ(ActiveScene(), "Play");
    driver.StepSeconds(2);
    GamePlayManager* gm = GamePlayManager::Instance();
    ASSERT_NE(gm, nullptr);
    // Fruit levels count from 1 and match the sprite file names, so all eleven are compared by
    // path.
    for (int level = 1; level <= 11; ++level)
        EXPECT_EQ(gm->spawnSystem->FruitSprite(level), Resources::Load<Sprite>("Sprites/Halloween/Fruits/" + std::to_string(level)))
            << "level " << level;
    Shot("play_halloween");
}

TEST_F(ShopSceneFixture, EarnedGoldComesOnlyFromAVideoWatchedToItsEnd) {
    TapPage(Navigator::kShopPage);
    EarnCurrencyPopup* earn = Find<EarnCurrencyPopup>();
    ASSERT_NE(earn, nullptr);
    // Ads become ready only after the page is open, and the few frames give the screen time to
    // notice.
    ads_test::MakeAdsAlwaysReady();
    driver.Step(5);
    Tap(Shop()->chunks[2]->transform().Find("EarnCurrencyButton")->GetComponent<Button>());
    driver.StepSeconds(0.6f);
    ASSERT_TRUE(earn->gameObject().activeSelf());
    EXPECT_EQ(earn->rewardTmp->text(), "<sprite=0>  200<sprite=1>");
    Tap(earn->watchButton.Get());
    driver.Step(3);
    // The placement name is recorded when the video starts, before it is known whether the viewer
    // stays to the end.
    EXPECT_EQ(IronSourceManager::Instance()->RewardWhere(), "RW_EarnCurrency");
    ASSERT_TRUE(ads_test::CloseShowingAdEarly(driver));
    driver.StepSeconds(0.5f);
    EXPECT_EQ(Data()->Currency().gold, 0) << "closed early: nothing";
    EXPECT_TRUE(earn->gameObject().activeSelf()) << "the offer stays";

    // The offer is still open after the early close, so the same button starts a second video, and
    // only this one pays.
    Tap(earn->watchButton.Get());
    driver.Step(3);
    ASSERT_TRUE(ads_test::WatchShowingAdToEnd(driver));
    driver.StepSeconds(0.6f);
    EXPECT_EQ(Data()->Currency().gold, 200);
    EXPECT_FALSE(earn->gameObject().activeSelf());
    EXPECT_TRUE(earn->rewardPopup->gameObject().activeSelf()) << "the gold is shown";
}

TEST_F(ShopSceneFixture, TheVideoGoldCardAsksForItsShopPlacement) {
    TapPage(Navigator::kShopPage);
    DragList(-700);
    ads_test::MakeAdsAlwaysReady();
    driver.Step(5);
    // The number of ads shown is a running total, so the test compares it with its value before
    // the tap.
    const int before = IronSourceManager::Instance()->adsShown();
    Tap(Card("gold_pack_1_ads")->buyButton.Get());
    driver.Step(3);
    ASSERT_TRUE(ads_test::IsAdShowing());
    // The placement is "shop_" followed by the package id, unlike the fixed name used by the earn
    // popup.
    EXPECT_EQ(IronSourceManager::Instance()->RewardWhere(), "shop_gold_pack_1_ads");
    EXPECT_EQ(IronSourceManager::Instance()->adsShown(), before + 1);
    ASSERT_TRUE(ads_test::WatchShowingAdToEnd(driver));
    driver.StepSeconds(0.3f);
    EXPECT_EQ(Data()->Currency().gold, 200);
}

TEST_F(ShopSceneFixture, ACounterFollowsTheGoldOnlyWhenToldTo) {
    Transform* canvas = &HomeScene::Instance()->transform();
    // The two counters differ only in place and in the first flag: false leaves the number alone
    // until it is told, true follows each change of gold.
    CurrencyField* still = CreateCurrencyField(canvas, {{0.5f, 0.5f}, {0, 0}, {330, 100}}, nullptr, false, false);
    CurrencyField* live = CreateCurrencyField(canvas, {{0.5f, 0.5f}, {0, 200}, {330, 100}}, nullptr, true, false);
    driver.Step(2);
    EXPECT_FALSE(live->plusImage->gameObject().activeSelf()) << "no mini shop, no plus";
    Data()->EarnCurrency(300);
    // After 0.2 seconds the number is somewhere between 0 and 300; by 0.7 seconds in all the count
    // is done.
    driver.StepSeconds(0.2f);
    EXPECT_GT(live->ShownValue(), 0);
    EXPECT_LT(live->ShownValue(), 300) << "it counts, it does not jump";
    driver.StepSeconds(0.5f);
    EXPECT_EQ(live->ShownValue(), 300);
    EXPECT_EQ(still->ShownValue(), 0) << "not following the store";
    Data()->UseCurrency(100);
    driver.StepSeconds(0.7f);
    EXPECT_EQ(live->ShownValue(), 200) << "spends count down too";
    // A counter that does not follow the gold needs SetNewValue from its owner, and then counts to
    // the new number over time as the other does.
    still->SetNewValue(Data()->Currency().gold);
    driver.StepSeconds(0.7f);
    EXPECT_EQ(still->ShownValue(), 200);
    EXPECT_EQ(still->valueTmpu->label->text(), "200");
}
