// Popups that can open right after one another: a button that spends a video or gold
// never sits where the previous popup's confirm button was, at any screen shape (a
// second tap meant for GREAT must not start a video).
#include "play_fixture.h"

#include <string>
#include <vector>

#include "game/ads/ad_break_ctr.h"
#include "game/ads/surprise_ad_popup.h"
#include "game/gameplay/booster_popup.h"
#include "game/gameplay/end_game_popup.h"
#include "game/gameplay/new_fruit_popup.h"
#include "game/gameplay/revive_popup.h"
#include "game/shop/shop_package_ui.h"

using namespace engine;

namespace {

struct FollowFixture : PlayFixture {
    void TearDown() override {
        Screen::FitToOutput(Screen::kReferenceWidth, Screen::kReferenceHeight);
        PlayFixture::TearDown();
    }
    // The screen rect of a button with its popup shown and settled, then closed again.
    Rect SettledRect(PopupBase* popup, const Button* button) {
        popup->OnShow();
        driver.StepSeconds(0.6f);
        auto* rect = button->gameObject().GetComponent<RectTransform>();
        Canvas::UpdateLayoutOf(*rect);
        const Rect r = rect->screenRect();
        popup->OnClose();
        driver.StepSeconds(0.5f);
        return r;
    }
    static bool Overlap(const Rect& a, const Rect& b) {
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    }
};

}  // namespace

TEST_F(FollowFixture, NoButtonThatSpendsSitsUnderThePreviousPopupsConfirmButton) {
    SurpriseAdPopup* adBreak = AdBreakCtr::Instance() ? AdBreakCtr::Instance()->surpriseAdPopup.Get() : nullptr;
    ASSERT_NE(adBreak, nullptr);
    struct Spender {
        std::string name;
        PopupBase* popup;
        const Button* button;
    };
    const std::vector<Spender> afterNewFruit = {
        {"revive video", gm->revivePopup.Get(), gm->revivePopup->reviveButton.Get()},
        {"end bonus video", gm->endGamePopup.Get(), gm->endGamePopup->bonusButton.Get()},
        {"ad break video", adBreak, adBreak->watchAdsButton.Get()},
        {"shake gold", gm->boosterShakePopup.Get(), gm->boosterShakePopup->buyButton},
        {"shake video", gm->boosterShakePopup.Get(), gm->boosterShakePopup->adsButton},
        {"hammer gold", gm->boosterHammerPopup.Get(), gm->boosterHammerPopup->buyButton},
        {"hammer video", gm->boosterHammerPopup.Get(), gm->boosterHammerPopup->adsButton},
        {"pick gold", gm->boosterPickPopup.Get(), gm->boosterPickPopup->buyButton},
        {"pick video", gm->boosterPickPopup.Get(), gm->boosterPickPopup->adsButton},
    };
    // The end follows a revive that was let go; its bonus must not sit under REVIVE.
    const std::vector<Spender> afterRevive = {
        {"end bonus video", gm->endGamePopup.Get(), gm->endGamePopup->bonusButton.Get()},
    };
    const struct {
        int w, h;
    } shapes[] = {{540, 960}, {1080, 1920}, {1080, 2400}};
    for (const auto& shape : shapes) {
        Screen::FitToOutput(shape.w, shape.h);
        driver.Step();
        SCOPED_TRACE(std::to_string(shape.w) + " x " + std::to_string(shape.h));
        const struct {
            const char* name;
            Rect confirm;
            const std::vector<Spender>& next;
        } pairs[] = {
            {"GREAT", SettledRect(gm->newFruitPopup.Get(), gm->newFruitPopup->confirmButton.Get()), afterNewFruit},
            {"REVIVE", SettledRect(gm->revivePopup.Get(), gm->revivePopup->reviveButton.Get()), afterRevive},
        };
        // A booster bought without the gold for it opens the mini shop: none of its
        // packages (gold for money or a video) sits under the booster's gold button.
        const Rect buy = SettledRect(gm->boosterShakePopup.Get(), gm->boosterShakePopup->buyButton);
        auto* mini = dynamic_cast<ShopMiniPopup*>(gm->shopMiniPopup.Get());
        ASSERT_NE(mini, nullptr);
        mini->OnShow();
        driver.StepSeconds(0.6f);
        int packages = 0;
        for (const auto& ref : mini->packages) {
            const ShopMiniGoldPackage* pkg = ref.Get();
            if (!pkg || !pkg->buyButton || !pkg->buyButton->gameObject().activeInHierarchy()) continue;
            auto* rect = pkg->buyButton->gameObject().GetComponent<RectTransform>();
            Canvas::UpdateLayoutOf(*rect);
            ++packages;
            EXPECT_FALSE(Overlap(buy, rect->screenRect())) << "mini shop package " << pkg->packageId
                                                           << " sits under the booster's gold button";
        }
        EXPECT_GT(packages, 0);
        mini->OnClose();
        driver.StepSeconds(0.5f);

        for (const auto& pair : pairs) {
            ASSERT_GT(pair.confirm.width, 0) << pair.name;
            for (const Spender& s : pair.next) {
                ASSERT_NE(s.button, nullptr) << s.name;
                const Rect r = SettledRect(s.popup, s.button);
                ASSERT_GT(r.width, 0) << s.name;
                EXPECT_FALSE(Overlap(pair.confirm, r)) << s.name << " sits under " << pair.name << ": (" << r.x << ", "
                                                       << r.y << ", " << r.width << " x " << r.height << ") against ("
                                                       << pair.confirm.x << ", " << pair.confirm.y << ", "
                                                       << pair.confirm.width << " x " << pair.confirm.height << ")";
            }
        }
    }
}
