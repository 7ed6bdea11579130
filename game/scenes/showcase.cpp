/*
 * Puts one named screen, or one theme, on display in a running game. Pages are opened by raising
 * the click event of the button a player would tap, popups by OnShow, and ads through AdsManager
 * after the house network has been set to fill at once. What a screen needs is looked up in the
 * current scene first, and a missing piece is logged and answered with false.
 */
#include "game/scenes/showcase.h"

#include "engine/core/log.h"
#include "game/ads/ads_manager.h"
#include "game/analytics/tessel_config.h"
#include "game/ads/iron_source_manager.h"
#include "game/data/game_data.h"
#include "game/shop/shop_package_ui.h"
#include "game/ui/navigator.h"
#include "engine/platform/prefs.h"
#include "game/leaderboard/player_name.h"
#include "game/leaderboard/simple_leaderboard.h"
#include "game/ui/home_scene.h"
#include "game/ui/navigator.h"
#include "game/ui/load_scene_manager.h"
#include "game/ui/setting_popup_base.h"

using namespace engine;

// Turns the theme name into the number its skin packs share, 1 for Default and 2 for Halloween. An
// unknown name returns before any pack is granted or selected.
bool WearTheme(const std::string& theme) {
    GameData* data = GameData::Instance();
    if (!data) return false;
    int value = 0;
    if (theme == "Default") value = 1;
    else if (theme == "Halloween") value = 2;
    else return false;
    // Worn as a player would: the packs owned, then selected.
    for (ShopContentType type : {ShopContentType::Fruit, ShopContentType::Cloud, ShopContentType::Background}) {
        // The same number gives a different id for each content type, so one theme covers fruits,
        // cloud and background.
        const std::string id = ShopDataPackId::FromInt(type, value);
        data->GrantSkinPack(type, id);
        data->SelectNewTheme(type, id);
    }
    return true;
}

namespace {
// Works with the house network alone, since its settings and pending loads can be steered; with
// another network, or none, it logs and gives up.
bool ShowAd(bool rewarded) {
    IronSourceManager* ads = IronSourceManager::Instance();
    auto* house = ads ? dynamic_cast<HouseAdNetwork*>(ads->network()) : nullptr;
    if (!house) {
        Log::Error("SHOWCASE: no ad network");
        return false;
    }
    // Starts from the current settings so that the ad lengths, consent and seed stay as they were;
    // only the loading behaviour changes.
    AdNetworkSettings s = house->settings();
    s.loadDelaySeconds = 0;
    s.fillRate = 1;
    s.failureRate = 0;
    house->SetSettings(s);
    // A load already under way still has the timer it started with, so the new zero delay does not
    // reach it. Answering it here makes the ad ready before the show below.
    house->AnswerPendingLoads();
    // A screenshot of the ad, not a player: the network's caps do not apply.
    if (analytics::TesselConfig* config = analytics::TesselConfig::Current()) {
        for (const char* cap : {"interCapFirstSeconds", "interCapGapSeconds", "interCapAfterAnyAdSeconds"})
            config->SetValue(cap, "0");
        config->SetValue("interCapPlacements", "");
    }
    if (rewarded) AdsManager::ShowVideoReward({}, {}, "Showcase");
    else AdsManager::ShowInterstitial({}, "Showcase");
    // The show calls get no callbacks here, so whether an ad is really on screen is read from the
    // network itself.
    return house->IsShowing();
}
}  // namespace

bool OpenShowcase(const std::string& screen) {
    if (screen == "settings") {
        // The home scene has its own settings popup; elsewhere one is created for the occasion.
        PopupBase* popup = HomeScene::IsNotNull() ? HomeScene::Instance()->settingPopup.Get() : nullptr;
        if (!popup) popup = CreateSettingPopup(nullptr);
        popup->OnShow();
        return true;
    }
    if (screen == "shop" || screen == "skins") {
        Application* app = Application::Current();
        Navigator* nav = app ? app->scenes().FindObjectOfType<Navigator>() : nullptr;
        Button* tab = nav ? (screen == "shop" ? nav->shopButton.Get() : nav->skinButton.Get()) : nullptr;
        if (!tab) {
            Log::Error("SHOWCASE: the %s page lives on the home screen", screen.c_str());
            return false;
        }
        // Raising the tab's click opens the page along the same path as a tap.
        tab->onClick.Raise();
        return true;
    }
    if (screen == "minishop") {
        Application* app = Application::Current();
        ShopMiniPopup* mini = app ? app->scenes().FindObjectOfType<ShopMiniPopup>(true) : nullptr;
        if (!mini) {
            Log::Error("SHOWCASE: no mini gold shop in this scene");
            return false;
        }
        mini->OnShow();
        return true;
    }
    if (screen == "house-ad") return ShowAd(false);
    if (screen == "rewarded-ad") return ShowAd(true);
    if (screen == "loading") {
        LoadSceneManager* loader = LoadSceneManager::Instance();
        // Reloading needs a current scene known to the loader, so None is refused.
        if (!loader || loader->currentSceneName == SceneName::None) {
            Log::Error("SHOWCASE: the loading panel covers changes between the game's scenes only");
            return false;
        }
        loader->ReloadCurrentScene();
        return true;
    }
    if (screen == "name" || screen == "rename") {
        // "rename": a nickname was chosen before, so the popup asks for a video.
        if (screen == "rename" && Prefs::GetInt("autoOpenChangeName", 0) == 0) Prefs::SetInt("autoOpenChangeName", 1);
        PopupBase* popup = HomeScene::IsNotNull() ? HomeScene::Instance()->changeUserNamePopup.Get() : nullptr;
        if (!popup) {
            Log::Error("SHOWCASE: the nickname popup is in the home scene");
            return false;
        }
        // When the popup is already open, OnShow is skipped and only its rename button is
        // refreshed, because the preference it may depend on could have been changed just above.
        if (!popup->gameObject().activeSelf()) popup->OnShow();
        else if (auto* name = dynamic_cast<ChangeUserName*>(popup)) name->RefreshRenameButton();
        return true;
    }
    if (screen == "leaderboard") {
        // Started in the home scene the client is not there yet: it signs in now.
        CreateSimpleLeaderboard();
        Navigator* nav = Application::Current() ? Application::Current()->scenes().FindObjectOfType<Navigator>() : nullptr;
        Button* b = nav ? nav->leaderboardButton.Get() : nullptr;
        if (!b) {
            Log::Error("SHOWCASE: the leaderboard page is in the home scene");
            return false;
        }
        b->onClick.Raise();
        return true;
    }
    Log::Error("SHOWCASE: no screen named %s", screen.c_str());
    return false;
}
