/*
 * Creates the quest notice, the ad-break offer and the reward popup under the HUD, and ties the
 * last two to one AdBreakCtr object. The controller reaches the rest of the game through two
 * callbacks: one pays a gift and then shows it, the other copies the running game's state into a
 * plain struct.
 */
#include "game/scenes/play_scene_daily.h"

#include "engine/core/core.h"
#include "game/ads/ad_break_ctr.h"
#include "game/ads/show_hide_banner_on_popup.h"
#include "game/ads/surprise_ad_popup.h"
#include "game/data/game_data.h"
#include "game/data/quest_noti.h"
#include "game/data/reward_popup_view.h"
#include "game/gameplay/game_play_manager.h"

using namespace engine;

void BuildPlayDailyPieces(Scene& scene, Transform* hud) {
    CreateQuestNoti(hud);
    SurpriseAdPopup* offer = CreateSurpriseAdPopup(hud);
    offer->gameObject().AddComponent<ShowHideBannerOnPopup>();
    RewardPopup* gift = CreateRewardPopup(hud);

    GameObject* go = scene.CreateObject("AdBreakCtr");
    auto* ctr = go->AddComponent<AdBreakCtr>();
    ctr->surpriseAdPopup = offer;
    ctr->rewardPopup = gift;
    // The reward is credited before the popup is looked up, so it counts even when the popup is
    // gone. In that case resume runs at once; otherwise the popup holds it as its close callback.
    ctr->grantGift = [ref = ObjectRef<RewardPopup>(gift)](const std::vector<RewardData>& reward, std::function<void()> resume) {
        if (GameData* data = GameData::Instance()) data->EarnReward(reward);
        RewardPopup* popup = ref.Get();
        if (!popup) return resume();
        popup->SetUp(reward);
        popup->onCloseCallback = std::move(resume);
        popup->OnShow();
    };
    ctr->adsReward = {{ItemType::Gold, 100}};
    ctr->readPlayState = [] {
        AdBreakPlayState play;
        if (GamePlayManager* gm = GamePlayManager::Instance()) {
            play.inPlay = true;
            play.highestLevel = gm->CurrentHightestLevel();
            play.usingBooster = gm->IsUsingBooster();
            play.playing = gm->gameState() == GameState::Playing;
            play.ended = gm->gameState() == GameState::End;
        }
        return play;
    };
}
