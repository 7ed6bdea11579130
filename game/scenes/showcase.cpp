/*
 * Serves screenshot runs: one function puts a theme's skins into the game data, the other opens a
 * screen by name over the running scene. Ads go through the house network, first set to fill at
 * once, and then through the game's ordinary show calls. The result for an ad is read back from
 * the network, so true means that an ad is really up.
 */
#include "game/scenes/showcase.h"

#include "engine/core/log.h"
#include "game/ads/ads_manager.h"
#include "game/ads/iron_source_manager.h"
#include "game/data/game_data.h"
#include "game/ui/home_scene.h"
#include "game/ui/load_scene_manager.h"
#include "game/ui/setting_popup_base.h"

using namespace engine;

bool WearTheme(const std::string& theme) {
    GameData* data = GameData::Instance();
    if (!data) return false;
    int value = 0;
    if (theme == "Default") value = 1;
    else if (theme == "Halloween") value = 2;
    else return false;
    // One number serves all three enums: 1 is Default and 2 is Halloween in each.
    data->SetThemeFruit(static_cast<ThemeFruit>(value));
    data->SetThemeCloud(static_cast<ThemeCloud>(value));
    data->SetThemeBackground(static_cast<ThemeBackground>(value));
    return true;
}

namespace {
bool ShowAd(bool rewarded) {
    IronSourceManager* ads = IronSourceManager::Instance();
    auto* house = ads ? dynamic_cast<HouseAdNetwork*>(ads->network()) : nullptr;
    if (!house) {
        Log::Error("SHOWCASE: no ad network");
        return false;
    }
    AdNetworkSettings s = house->settings();
    s.loadDelaySeconds = 0;
    s.fillRate = 1;
    s.failureRate = 0;
    house->SetSettings(s);
    // A load already under way keeps its old timer, so it is answered here; with failure 0 and
    // fill 1 it becomes Ready before the show below.
    house->AnswerPendingLoads();
    if (rewarded) AdsManager::ShowVideoReward({}, {}, "Showcase");
    else AdsManager::ShowInterstitial({}, "Showcase");
    return house->IsShowing();
}
}  // namespace

bool OpenShowcase(const std::string& screen) {
    if (screen == "settings") {
        PopupBase* popup = HomeScene::IsNotNull() ? HomeScene::Instance()->settingPopup.Get() : nullptr;
        if (!popup) popup = CreateSettingPopup(nullptr);
        popup->OnShow();
        return true;
    }
    if (screen == "house-ad") return ShowAd(false);
    if (screen == "rewarded-ad") return ShowAd(true);
    if (screen == "loading") {
        LoadSceneManager* loader = LoadSceneManager::Instance();
        if (!loader || loader->currentSceneName == SceneName::None) {
            Log::Error("SHOWCASE: the loading panel covers changes between the game's scenes only");
            return false;
        }
        loader->ReloadCurrentScene();
        return true;
    }
    Log::Error("SHOWCASE: no screen named %s", screen.c_str());
    return false;
}
