/*
 * Follows a booster from its button in the play scene through its popup to the running handle. The
 * button shows the owned count from GameData, its popup offers either a use or the two ways to get
 * one, by gold or by video, and each paid use starts the handle and reports a quest id that the
 * fixture collects. An open popup sets the time scale to 0, so the waits in these tests run on
 * real time. Buttons refuse to open while a booster is active or the tank does not suit it, so the
 * tests put fruit in the tank and finish one booster before opening the next.
 */
#include "booster_fixture.h"

#include <algorithm>
#include <functional>

#include "engine/ui/rich_text.h"

using namespace engine;

namespace {
// Both halves count: the plus has to be visible and the number hidden, so a button showing the two
// together does not pass.
bool ShowsPlus(BoosterButton* b) { return b->plusImage->gameObject().activeSelf() && !b->amountTmp->gameObject().activeSelf(); }
}  // namespace

TEST_F(BoosterFixture, CountsAndThePlusFollowTheStore) {
    // A local pointer the lambdas can copy; data is a fixture member and would need this captured
    // instead.
    GameData* store = data;
    struct Case {
        BoosterButton* button;
        std::function<void(int32_t)> set;
    } cases[] = {{gm->boosterShakeButton.Get(), [store](int32_t n) { store->SetBoosterShakeCount(n); }},
                 {gm->boosterHammerButton.Get(), [store](int32_t n) { store->SetBoosterHammerCount(n); }},
                 {gm->boosterPickButton.Get(), [store](int32_t n) { store->SetBoosterPickCount(n); }}};
    for (const Case& c : cases) {
        EXPECT_TRUE(ShowsPlus(c.button)) << c.button->gameObject().name() << " starts with none";
        // No frame runs between the setter and the checks, so the button has to update within the
        // call itself.
        c.set(3);
        EXPECT_FALSE(ShowsPlus(c.button));
        EXPECT_EQ(c.button->amountTmp->text(), "3");
        c.set(12);
        EXPECT_EQ(c.button->amountTmp->text(), "12");
        c.set(0);
        EXPECT_TRUE(ShowsPlus(c.button));
    }
}

TEST_F(BoosterFixture, TwoOwnedHammersOfferOnlyUseAndTheLastUseLeavesThePlus) {
    // Two strikes take two of the three fruits. The last one is needed for the final opening,
    // because the hammer only toasts over an empty tank.
    DropAt(-2.f);
    DropAt(0.f);
    DropAt(2.f);
    data->SetBoosterHammerCount(2);
    BoosterPopup* popup = gm->boosterHammerPopup.Get();
    // Left is the count expected after the use: 2 becomes 1 in the first round and 0 in the
    // second.
    for (int left = 1; left >= 0; --left) {
        OpenFrom(gm->boosterHammerButton.Get());
        ASSERT_TRUE(Shown(popup->gameObject()));
        EXPECT_TRUE(Shown(popup->useButton->gameObject()));
        EXPECT_FALSE(Shown(popup->buyButton->gameObject()));
        EXPECT_FALSE(Shown(popup->adsButton->gameObject()));
        EXPECT_EQ(Time::timeScale(), 0.f) << "the popup stops time";
        TapUI(popup->useButton);
        // The use is spent on the tap, before any fruit has been struck.
        EXPECT_EQ(data->BoosterHammerCount(), left);
        EXPECT_EQ(Time::timeScale(), 1.f);
        EXPECT_TRUE(gm->hammerHandle->IsActive);
        // Strike the first fruit of the tank to finish the booster.
        ObjectController* target = gm->objectsDictionary().front().second;
        gm->hammerHandle->CheckSelectFruit(Vec3{Screen(target->transform().position().xy()), 0});
        // The booster must be over before the next round, since the buttons do not open a popup
        // while one runs.
        ASSERT_TRUE(driver.StepUntil([&] { return !gm->hammerHandle->IsActive; }, 300));
    }
    EXPECT_TRUE(ShowsPlus(gm->boosterHammerButton.Get()));
    OpenFrom(gm->boosterHammerButton.Get());
    EXPECT_FALSE(Shown(popup->useButton->gameObject())) << "none left: buy or watch";
    EXPECT_TRUE(Shown(popup->buyButton->gameObject()));
    EXPECT_TRUE(Shown(popup->adsButton->gameObject()));
    EXPECT_EQ(popup->buyTmp->text(), "500<sprite=1>");
    // One report for each use; the third opening, which ends without a use, adds none.
    EXPECT_EQ(quests, (std::vector<int32_t>{4, 4}));
    // The day's hammer quest (needing one use) counted them.
    const auto& dealt = data->DailyQuestsData().quests;
    auto hammerQuest = std::find_if(dealt.begin(), dealt.end(),
                                    [](const DailyQuest& q) { return q.id == static_cast<int32_t>(DailyQuestId::UseHammer); });
    // Stops the test here if the quest was not dealt, before the iterator is read.
    ASSERT_NE(hammerQuest, dealt.end());
    EXPECT_EQ(hammerQuest->status, DailyQuestStatus::Complete);
}

TEST_F(BoosterFixture, BuyingWithExactlyThePriceSpendsItAllAndOneGoldLessSpendsNothing) {
    BoosterPopup* popup = gm->boosterPickPopup.Get();
    int shopOpened = 0;
    // The price is 250 and the player starts without gold, so this is exactly one short.
    data->EarnCurrency(249);
    OpenFrom(gm->boosterPickButton.Get());
    // With this callback in place the request for the mini shop is only counted, and the popup
    // stays free for the second try.
    popup->onBuyFailCallback = [&] { ++shopOpened; };
    ObjectController* held = gm->CurrentObject();
    TapUI(popup->buyButton);
    EXPECT_EQ(data->Currency().gold, 249);
    EXPECT_EQ(shopOpened, 1) << "short of gold: the mini gold shop is asked for";
    driver.Step(2);
    EXPECT_TRUE(ToastShowing("Not enough gold!"));
    EXPECT_TRUE(Shown(popup->gameObject())) << "the popup stays for another choice";
    EXPECT_FALSE(gm->pickHandle->gameObject().activeSelf());
    EXPECT_TRUE(quests.empty());

    data->EarnCurrency(1);
    TapUI(popup->buyButton);
    EXPECT_EQ(data->Currency().gold, 0);
    // The count was 0 before and is 0 after: the bought use goes straight into the booster and is
    // never left in the store.
    EXPECT_EQ(data->BoosterPickCount(), 0) << "a bought use is spent at once";
    EXPECT_TRUE(gm->pickHandle->gameObject().activeSelf());
    // Paying only opens the choice; the held fruit stays until another one is picked.
    EXPECT_EQ(gm->CurrentObject(), held);
    EXPECT_EQ(quests, (std::vector<int32_t>{6}));
}

TEST_F(BoosterFixture, AVideoPaysForAUseOnlyWhenWatchedToTheEnd) {
    DropAt(0.f);
    BoosterPopup* popup = gm->boosterShakePopup.Get();
    OpenFrom(gm->boosterShakeButton.Get());
    // The fixture makes videos never ready, so the cover is up from the start.
    EXPECT_TRUE(Shown(popup->loadingCanvasGroup->gameObject())) << "no video yet: the offer is covered";
    EXPECT_EQ(popup->loadingCanvasGroup->alpha, 1.f);

    ads_test::MakeVideosAlwaysReady();
    // With a check every half second, one second is sure to contain one. Game time would not do,
    // as the popup has stopped it.
    driver.StepSeconds(1.0f);  // the cover checks twice a second, on real time
    EXPECT_FALSE(Shown(popup->loadingCanvasGroup->gameObject()));

    TapUI(popup->adsButton);
    ASSERT_TRUE(ads_test::IsAdShowing());
    ASSERT_TRUE(ads_test::CloseShowingAdEarly(driver));
    driver.Step(5);
    EXPECT_FALSE(gm->shakeHandle->IsActive) << "closed early: no reward";
    EXPECT_TRUE(quests.empty());

    // The popup is still open after the early close, so the same button can offer a second video.
    TapUI(popup->adsButton);
    ASSERT_TRUE(ads_test::IsAdShowing());
    ASSERT_TRUE(ads_test::WatchShowingAdToEnd(driver));
    driver.Step(2);
    EXPECT_TRUE(gm->shakeHandle->IsActive);
    EXPECT_EQ(data->BoosterShakeCount(), 0) << "a watched video does not touch the owned count";
    // A single report for two videos: only the one watched to the end counted.
    EXPECT_EQ(quests, (std::vector<int32_t>{5}));
    EXPECT_EQ(Time::timeScale(), 1.f);
}

TEST_F(BoosterFixture, TimeStandsStillWhileAPopupIsOpenAndRunsAgainAfterCancel) {
    // A fruit already in the tank lets the hammer's popup open while the next one is still
    // falling.
    DropAt(0.f);
    ObjectController* falling = gm->CurrentObject();
    Input::Tap(Screen({1.f, 2.f}));
    // Three frames are enough to let go of the fruit but leave it in mid-air, where any movement
    // would show.
    driver.Step(3);
    ASSERT_TRUE(falling->IsFalling());
    OpenFrom(gm->boosterHammerButton.Get());
    const float y = falling->transform().position().y;
    driver.StepSeconds(1.f);
    // Exact equality is meant: at time scale 0 not even a small step may be simulated.
    EXPECT_EQ(falling->transform().position().y, y) << "physics stands still";
    TapUI(gm->boosterHammerPopup->cancelButton);
    EXPECT_EQ(Time::timeScale(), 1.f);
    driver.StepSeconds(0.5f);
    EXPECT_FALSE(gm->boosterHammerPopup->gameObject().activeSelf());
    // Falling more than half a unit in half a second shows that the same fruit resumed its fall
    // after the cancel.
    EXPECT_LT(falling->transform().position().y, y - 0.5f);
    EXPECT_FALSE(gm->IsUsingBooster());
    EXPECT_EQ(data->BoosterHammerCount(), 0);
    EXPECT_TRUE(quests.empty());
}

TEST_F(BoosterFixture, ButtonsAnswerOnlyInPlayAfterTheTutorialWithFruitInTheTank) {
    // Empty tank: shake and hammer toast, no popup.
    TapUI(gm->boosterShakeButton->button);
    driver.Step(10);
    EXPECT_FALSE(gm->boosterShakePopup->gameObject().activeSelf());
    EXPECT_TRUE(ToastShowing("You need at least one fruit in the tank to use this booster!"));

    // Between a drop and the next fruit the pick button does nothing.
    Input::Tap(Screen({0, 2.f}));
    driver.Step();
    // The next fruit is already the current one but is not ready to drop, and that state is what
    // blocks the pick.
    ASSERT_FALSE(gm->CurrentObject()->CanDrop());
    TapUI(gm->boosterPickButton->button);
    EXPECT_FALSE(gm->boosterPickPopup->gameObject().activeSelf());
    ASSERT_TRUE(driver.StepUntil([&] { return gm->CurrentObject()->CanDrop(); }, 600));
    driver.StepSeconds(0.6f);  // past the toast gate

    // While a booster runs, none of the three opens.
    data->SetBoosterShakeCount(1);
    OpenFrom(gm->boosterShakeButton.Get());
    TapUI(gm->boosterShakePopup->useButton);
    driver.StepSeconds(0.5f);
    ASSERT_TRUE(gm->IsUsingBooster());
    for (BoosterButton* b : {gm->boosterShakeButton.Get(), gm->boosterHammerButton.Get(), gm->boosterPickButton.Get()}) {
        // The shake's overlay covers the screen; tap the buttons from code.
        b->button->onClick.Raise();
        driver.Step();
    }
    EXPECT_FALSE(gm->boosterHammerPopup->gameObject().activeSelf());
    EXPECT_FALSE(gm->boosterPickPopup->gameObject().activeSelf());
    // An opened popup would have stopped time, so a scale of 1 also covers the shake's own popup,
    // which is not checked by itself.
    EXPECT_EQ(Time::timeScale(), 1.f);
}

TEST_F(BoosterFixture, EachKindHasItsPriceAndVideoPlacement) {
    struct Case {
        BoosterPopup* popup;
        int32_t price;
        const char* where;
    } cases[] = {{gm->boosterShakePopup.Get(), 800, "RW_GetBooster_Shake"},
                 {gm->boosterHammerPopup.Get(), 500, "RW_GetBooster_Hammer"},
                 {gm->boosterPickPopup.Get(), 250, "RW_GetBooster_Pick"}};
    for (const Case& c : cases) {
        // The other tests lean on these prices: the hammer's label reads 500, and 249 gold is one
        // short for the pick.
        EXPECT_EQ(c.popup->BoosterPrice(), c.price);
        EXPECT_EQ(c.popup->LogGetWhere(), c.where);
    }
}

TEST_F(BoosterFixture, UseWithNoneOwnedOnlyToasts) {
    DropAt(0.f);
    OpenFrom(gm->boosterHammerButton.Get());
    // Called directly because the popup hides its use button when none are owned, so a tap could
    // not reach it.
    gm->boosterHammerPopup->OnUseClick();
    driver.Step(2);
    EXPECT_TRUE(ToastShowing("Not enough booster!"));
    EXPECT_FALSE(gm->hammerHandle->IsActive);
    EXPECT_TRUE(quests.empty());
}

TEST_F(BoosterFixture, ShortOfGoldTheBoosterPopupOpensThePlaySceneMiniShop) {
    ASSERT_NE(gm->shopMiniPopup, nullptr);
    OpenFrom(gm->boosterPickButton.Get());  // the pick opens over an empty tank too
    ASSERT_TRUE(Shown(gm->boosterPickPopup->gameObject()));
    // No gold was earned, so the purchase of 250 fails, and here the popup's own callback is left
    // in place to open the shop.
    TapUI(gm->boosterPickPopup->buyButton);
    driver.StepSeconds(0.5f);
    EXPECT_TRUE(Shown(gm->shopMiniPopup->gameObject())) << "the mini gold shop, over the popup";
    EXPECT_EQ(data->Currency().gold, 0);
}
