// Renders the boosters' screens offscreen, in both themes, for a look:
// build/booster_<theme>_<screen>.png.
#include "booster_fixture.h"

using namespace engine;

namespace {

struct BoosterScreens : BoosterFixture {
    std::string theme = "Default";
    // UseTheme sets the theme that goes into the file name, so the second pass does not overwrite
    // the first one's images. With the Halloween theme, "shake_waiting" is saved as
    // booster_Halloween_shake_waiting.png.
    void Shot(const std::string& name) {
        const std::string path = std::string(FT_TEST_BINARY_DIR) + "/booster_" + theme + "_" + name + ".png";
        EXPECT_TRUE(app.Get<RenderSystem>().SaveScreenshot(path)) << path;
    }
    void UseTheme(bool halloween) {
        theme = halloween ? "Halloween" : "Default";
        const ThemeBackground bg = halloween ? ThemeBackground::Halloween : ThemeBackground::Default;
        data->SetThemeBackground(bg);
        data->SetThemeFruit(halloween ? ThemeFruit::Halloween : ThemeFruit::Default);
        data->SetThemeCloud(halloween ? ThemeCloud::Halloween : ThemeCloud::Default);
        // The theme is stored before the load, so the scene is built with it. gm is read again
        // after the load and one step, so that later calls use the new scene's manager and not a
        // pointer taken before it.
        ASSERT_TRUE(app.scenes().LoadScene("Play"));
        driver.Step();
        gm = GamePlayManager::Instance();
        AdsManager::HideBanner();
    }
    // Leaves fruit in the tank for the shots. The hammer part later takes back() of the objects,
    // which needs at least one to be there.
    void FillSome() {
        for (float x : {-3.f, -1.5f, 0.f, 1.5f, 3.f, -2.2f, 2.2f}) DropAt(x);
        driver.StepSeconds(1.5f);
    }
};

}  // namespace

TEST_F(BoosterScreens, EachBoosterScreenInBothThemes) {
    for (bool halloween : {false, true}) {
        UseTheme(halloween);
        FillSome();
        data->SetBoosterHammerCount(2);
        for (auto [button, popup, name] :
             {std::tuple{gm->boosterShakeButton, gm->boosterShakePopup, "shake"},
              std::tuple{gm->boosterHammerButton, gm->boosterHammerPopup, "hammer"},
              std::tuple{gm->boosterPickButton, gm->boosterPickPopup, "pick"}}) {
            OpenFrom(button.Get());
            Shot(std::string("popup_") + name);
            TapUI(popup->cancelButton);
            driver.StepSeconds(0.5f);
        }
        ads_test::MakeVideosAlwaysReady();
        data->SetBoosterShakeCount(1);
        OpenFrom(gm->boosterShakeButton.Get());
        Shot("popup_shake_owned");
        TapUI(gm->boosterShakePopup->useButton);
        driver.StepSeconds(0.5f);
        Shot("shake_waiting");
        const float w = static_cast<float>(Screen::width());
        // The finger drags from 30% to 70% of the width, 2% a frame: at i = 20 it is at 0.3w +
        // 0.4w = 0.7w, where it is later lifted.
        Input::InjectPointerDown({w * 0.3f, 1000});
        for (int i = 1; i <= 20; ++i) {
            Input::InjectPointerMove({w * 0.3f + w * 0.02f * static_cast<float>(i), 1000});
            driver.Step();
        }
        driver.StepSeconds(0.6f);
        Shot("shake_turning");
        Input::InjectPointerUp({w * 0.7f, 1000});
        // The shake has to finish before the hammer popup is opened.
        ASSERT_TRUE(driver.StepUntil([&] { return !gm->shakeHandle->IsActive; }, 900));
        driver.StepSeconds(1.f);

        OpenFrom(gm->boosterHammerButton.Get());
        TapUI(gm->boosterHammerPopup->useButton);
        driver.StepSeconds(0.5f);
        Shot("hammer_waiting");
        ObjectController* target = gm->objectsDictionary().back().second;
        Input::Tap(Screen(target->transform().position().xy()));
        // The two waits add up: the strike is shot 0.47 s after the tap.
        driver.StepSeconds(0.35f);
        Shot("hammer_over_fruit");
        driver.StepSeconds(0.12f);
        Shot("hammer_strike");
        ASSERT_TRUE(driver.StepUntil([&] { return !gm->hammerHandle->IsActive; }, 300));

        gm->pickHandle->StartHandle();
        driver.StepSeconds(0.6f);
        Shot("pick_opening");
        driver.StepSeconds(1.f);
        Shot("pick");
        TapUI(gm->pickHandle->fruitButtons[4]);
        driver.StepSeconds(0.12f);
        Shot("pick_chosen");
        driver.StepSeconds(1.f);
        Shot("play_after");
        // Undone here because the next pass shoots its popups before it makes videos ready again.
        ads_test::MakeVideosNeverReady();
    }
}
