/*
 * Shows the result of a finished game, pays its gold reward and previews the leaderboard. OnShow
 * fills in the score, pays the reward and asks for ranking data behind a cover. The answer reaches
 * ShowRanking, which either uncovers the bars and starts IEShowPreview or switches the cover to
 * its offline face. A rewarded video can raise the reward to three times its size, once per popup
 * object. Callbacks that outlive a call hold an ObjectRef to the popup, since it may be destroyed
 * before they run.
 */
#include "game/gameplay/end_game_popup.h"

#include "game/shop/currency_ui.h"

#include <algorithm>
#include <string>

#include "game/ads/ads_manager.h"
#include "game/data/game_config.h"
#include "game/data/game_data.h"
#include "game/gameplay/game_play_manager.h"
#include "game/leaderboard/simple_leaderboard.h"
#include "game/ui/load_scene_manager.h"
#include "game/ui/shared_audio_manager.h"
#include "game/ui/ui_tweens.h"

using namespace engine;

namespace {
int64_t Gold() { return GameData::Instance() ? GameData::Instance()->Currency().gold : 0; }
// A negative score counts as 0, as does a missing manager, so the shown score and the reward
// lookup don't see a value below zero.
int64_t GameScore() { return GamePlayManager::Instance() ? std::max<int64_t>(0, GamePlayManager::Instance()->Score()) : 0; }
std::string RewardText(int64_t reward) { return "+" + std::to_string(reward) + " <sprite=0>"; }
}  // namespace

void EndGamePopup::Awake() {
    if (Button* b = replayButton.Get()) b->onClick.Add(this, &EndGamePopup::OnClickReplay);
    if (Button* b = bonusButton.Get()) b->onClick.Add(this, &EndGamePopup::OnClickBonus);
    if (Button* b = rankingButton.Get()) b->onClick.Add(this, &EndGamePopup::OnClickRanking);
    if (Button* b = homeButton.Get()) b->onClick.Add(this, &EndGamePopup::OnClickHome);
}

void EndGamePopup::OnClickReplay() {
    SharedAudioManager::Instance()->PlayClick();
    // The replay waits for the ad call's callback, which looks the manager up again because it may
    // have gone by then.
    AdsManager::ShowInterstitial(
        [] {
            if (GamePlayManager* gm = GamePlayManager::Instance()) gm->Replay();
        },
        "EndGame_Replay", 1);
}

void EndGamePopup::OnClickHome() {
    SharedAudioManager::Instance()->PlayClick();
    if (LoadSceneManager* loader = LoadSceneManager::Instance()) loader->LoadSceneAsync(SceneName::Home, nullptr, 0.2f);
}

void EndGamePopup::OnClickRanking() {
    SharedAudioManager::Instance()->PlayClick();
    if (PopupBase* p = leaderboardEndGamePopup.Get()) p->OnShow();
}

void EndGamePopup::SetGold(int64_t gold) {
    if (CurrencyField* field = currencyField.Get()) field->SetNewValue(gold);
}

void EndGamePopup::OnShow() {
    InGamePopupBase::OnShow();
    GamePlayManager* gm = GamePlayManager::Instance();
    const bool best = gm && gm->isNewHighScore();
    if (GameObject* go = newHighScoreField.Get()) go->SetActive(best);
    if (GameObject* go = normalScoreField.Get()) go->SetActive(!best);
    if (Image* img = adsButtonImage.Get(); img && canWatchAdsOnSprite) img->sprite = canWatchAdsOnSprite;
    if (Image* img = adsIcon.Get(); img && adsIconOnSprite) img->sprite = adsIconOnSprite;

    const int64_t score = GameScore();
    if (RichText* t = myScoreTmp.Get()) t->SetText(std::to_string(score));
    const int32_t reward = GameConfig::GetRewardByScore(score);
    if (RichText* t = rewardTmp.Get()) t->SetText(RewardText(reward));

    // The counter shows the gold before the reward, then counts up once it is in.
    SetGold(Gold());
    if (CanvasGroup* group = currencyCanvasGroup.Get()) {
        group->alpha = 0;
        ObjectRef<EndGamePopup> self(this);
        ui_tweens::FadeGroup(group, 1.f, 0.25f)
            .SetDelay(0.15f)
            .SetEase(Ease::OutBack)
            .SetUpdate(true)
            .OnComplete([self] {
                if (self) self->SetGold(Gold());
            });
    }
    if (GameData* data = GameData::Instance()) data->EarnCurrency(reward);

    IsGettingData = true;
    // Bars from an earlier showing are hidden here; IEShowPreview brings them back one by one.
    for (auto& bar : rankingBars)
        if (RankingBar* b = bar.Get()) b->gameObject().SetActive(false);
    if (CanvasGroup* cover = noInternetCanvasGroup.Get()) cover->alpha = 1;
    ShowCoverFace(false);
    if (LeaderboardDataHandle* handle = leaderboardDataHandle.Get()) {
        ObjectRef<EndGamePopup> self(this);
        // The bool decides which face ShowRanking gives. The return below keeps the fallback
        // routine from reporting a failure on top of this answer.
        handle->GetNewLeaderboardData([self](bool ok) {
            if (EndGamePopup* me = self.Get()) me->ShowRanking(ok);
        });
        return;
    }
    Routines::Stop(_fetchRoutine);
    _fetchRoutine = Routines::Start(this, IEGetLeaderboardData());
}

// Without a fetcher in the scene the preview only waits for the submission to end,
// and stays covered.
Routine EndGamePopup::IEGetLeaderboardData() {
    // With no GamePlayManager the condition is false at once, so the wait ends without delay.
    co_await WaitWhile([] { return GamePlayManager::IsNotNull() && GamePlayManager::Instance()->AddingScore(); });
    ShowRanking(false);
}

Routine EndGamePopup::IEShowPreview() {
    SimpleLeaderboard* client = SimpleLeaderboard::Instance();
    if (!client || !client->topOverallData) co_return;
    // The shorter list sets the count: 10 results and 3 bars fill 3 bars, while 2 results leave
    // the third bar hidden.
    const size_t count = std::min(client->topOverallData->results.size(), rankingBars.size());
    for (size_t i = 0; i < count; ++i) {
        // Read again each step: a fetch may replace the list meanwhile.
        if (!client->topOverallData || i >= client->topOverallData->results.size()) co_return;
        if (RankingBar* bar = rankingBars[i].Get()) {
            bar->SetNewData(client->topOverallData->results[i]);
            bar->Show(nullptr);
        }
        // Staggers the bars in real time, whatever the game's time scale: the third appears about
        // 0.2 seconds after the first.
        co_await WaitForSecondsRealtime(0.1f);
    }
}

void EndGamePopup::ShowCoverFace(bool offline) {
    if (GameObject* go = noInternetLoading.Get()) go->SetActive(!offline);
    if (GameObject* go = noInternetOffline.Get()) go->SetActive(offline);
}

void EndGamePopup::ShowRanking(bool getDataSuccess) {
    // The answer may come after the popup was hidden; it is then dropped, and the next OnShow asks
    // again.
    if (!gameObject().activeInHierarchy()) return;
    IsGettingData = false;
    IsGetDataSuccess = getDataSuccess;
    SimpleLeaderboard* client = SimpleLeaderboard::Instance();
    // Set before the success check, so the player's last known score shows even when the fetch
    // failed, or a dash if there is none.
    if (RichText* t = yourScoreTmp.Get())
        t->SetText(client && client->myOverallData ? RankingBar::ScoreText(client->myOverallData->score) : "-");
    if (!getDataSuccess) {
        ShowCoverFace(true);
        return;
    }
    if (CanvasGroup* cover = noInternetCanvasGroup.Get())
        ui_tweens::FadeGroup(cover, 0.f, 0.1f).SetUpdate(true);
    // Stops a preview still running from an earlier answer, so two routines don't fill the same
    // bars.
    Routines::Stop(_previewRoutine);
    _previewRoutine = Routines::Start(this, IEShowPreview());
}

void EndGamePopup::OnClickBonus() {
    if (_bonusTaken) return;
    SharedAudioManager::Instance()->PlayClick();
    ObjectRef<EndGamePopup> self(this);
    AdsManager::ShowVideoReward(
        [self] {
            // Checked again here because the flag is set only when a video pays out: two presses
            // before that both pass the first check, and this one lets a single reward through.
            if (!self || self->_bonusTaken) return;
            self->_bonusTaken = true;
            const int32_t reward = GameConfig::GetRewardByScore(GameScore());
            if (RichText* t = self->rewardTmp.Get()) t->SetText(RewardText(3 * static_cast<int64_t>(reward)));
            // The player ends with three times the reward in all.
            if (GameData* data = GameData::Instance()) data->EarnCurrency(2 * static_cast<int64_t>(reward));
            // Drops the button's listeners, so later presses make no sound and ask for no video.
            if (Button* b = self->bonusButton.Get()) b->onClick.Clear();
            if (Image* img = self->adsButtonImage.Get(); img && self->canWatchAdsOffSprite) img->sprite = self->canWatchAdsOffSprite;
            if (Image* img = self->adsIcon.Get(); img && self->adsIconOffSprite) img->sprite = self->adsIconOffSprite;
            if (RichText* t = self->rewardTmp.Get()) {
                Tween bump = Tweens::Scale(&t->transform(), 1.5f, 0.5f).SetDelay(0.2f).SetUpdate(true);
                // An empty curve leaves the tween on its default ease.
                if (!self->rewardScaleAnimCurve.empty()) bump.SetEase(self->rewardScaleAnimCurve);
            }
            // Comes after EarnCurrency so the counter picks up the added gold.
            self->SetGold(Gold());
        },
        nullptr, "RW_EndGame_BonusReward", 1, true);
}
