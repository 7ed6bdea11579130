/*
 * Offers one use of a booster, with the owned count deciding which buttons show. OnShow freezes
 * game time and picks between the use button and the two ways to pay; a press then leads to
 * UseSuccess, directly or through the video callback. UseSuccess closes the popup, submits the
 * start to the game's inputs and reports the quest. The three subclasses supply the count, price,
 * input kind and quest id. UseBooster lowers the owned count and runs on the use path alone.
 */
#include "game/gameplay/booster_popup.h"

#include "engine/ui/ui.h"
#include "game/ads/ads_manager.h"
#include "game/data/game_config.h"
#include "game/data/game_data.h"
#include "game/gameplay/hammer_handle.h"
#include "game/gameplay/pick_handle.h"
#include "game/gameplay/shake_handle.h"
#include "game/replay/game_inputs.h"
#include "game/ui/notify.h"
#include "game/ui/shared_audio_manager.h"

using namespace engine;

namespace {
void Toast(const char* text) {
    if (Notify* n = Notify::Instance()) n->OnShowToast(text);
}
void Click() { SharedAudioManager::Instance()->PlayClick(); }
int32_t Price(ItemType type) {
    const auto& prices = GameConfig::ItemPrice();
    auto it = prices.find(type);
    return it == prices.end() ? 0 : it->second;
}
}  // namespace

void BoosterPopup::Awake() {
    if (cancelButton)
        cancelButton->onClick.Add([this] {
            Click();
            OnClose();
        });
    if (useButton)
        useButton->onClick.Add([this] {
            Click();
            OnUseClick();
        });
    if (adsButton)
        adsButton->onClick.Add([this] {
            Click();
            OnAdsClick();
        });
    // No Click() here: OnBuyClick plays the gold sound on a purchase and the click when gold is
    // short, so a click here would double the sound.
    if (buyButton) buyButton->onClick.Add([this] { OnBuyClick(); });
}

void BoosterPopup::OnShow() {
    InGamePopupBase::OnShow();
    Time::SetTimeScale(0);
    // A wait left from an earlier opening is stopped first, so two loops don't poll and fade the
    // same cover.
    Routines::Stop(_waitForAdsRoutine);
    if (BoosterLeft() <= 0) {
        if (useButton) useButton->gameObject().SetActive(false);
        if (buyButton) buyButton->gameObject().SetActive(true);
        if (adsButton) adsButton->gameObject().SetActive(true);
        if (buyTmp) buyTmp->SetText(std::to_string(BoosterPrice()) + "<sprite=1>");
        if (!AdsManager::IsVideoRewardAvailable()) {
            loadingFadeTw.Kill();
            if (loadingCanvasGroup) {
                loadingCanvasGroup->gameObject().SetActive(true);
                loadingCanvasGroup->alpha = 1;
            }
            // Returning here skips the lines at the end that hide the cover; the routine fades it
            // out once a video is ready.
            _waitForAdsRoutine = Routines::Start(this, IEWaitForAdsAvailable());
            return;
        }
    } else {
        if (useButton) useButton->gameObject().SetActive(true);
        if (buyButton) buyButton->gameObject().SetActive(false);
        if (adsButton) adsButton->gameObject().SetActive(false);
    }
    loadingFadeTw.Kill();
    if (loadingCanvasGroup) {
        loadingCanvasGroup->alpha = 0;
        loadingCanvasGroup->gameObject().SetActive(false);
    }
}

Routine BoosterPopup::IEWaitForAdsAvailable() {
    // Real time: the popup has stopped the game's clock.
    while (!AdsManager::IsVideoRewardAvailable()) co_await WaitForSecondsRealtime(0.5f);
    loadingFadeTw.Kill();
    if (CanvasGroup* g = loadingCanvasGroup) {
        // SetUpdate(true) runs the fade on unscaled time; at time scale 0 it would otherwise stand
        // still.
        loadingFadeTw = Tweens::To<float>(
                            g, [g] { return g->alpha; }, [g](float a) { g->alpha = a; }, 0.f, 0.2f)
                            .SetUpdate(true)
                            .OnComplete([g] { g->gameObject().SetActive(false); });
    }
}

void BoosterPopup::OnClose() {
    Time::SetTimeScale(1);
    InGamePopupBase::OnClose();
}

void BoosterPopup::OnUseClick() {
    // Keeps the count from going below zero: an owned count of 1 passes and becomes 0, while 0
    // stops here before UseBooster subtracts.
    if (BoosterLeft() <= 0) {
        Toast("Not enough booster!");
        return;
    }
    UseBooster();
    UseSuccess();
}

void BoosterPopup::OnAdsClick() {
    // A watched video pays for one use; the owned count is not touched.
    AdsManager::ShowVideoReward([this] { UseSuccess(); }, nullptr, LogGetWhere(), 1, true);
}

void BoosterPopup::OnBuyClick() {
    GameData* data = GameData::Instance();
    const int32_t price = BoosterPrice();
    // An exact balance is enough: at a price of 100, 100 gold buys and 99 falls through to the
    // shortage toast. Gold pays for the use itself, so the owned count stays as it was.
    if (data && data->Currency().gold >= price) {
        SharedAudioManager::Instance()->PlayUseGold();
        data->UseCurrency(price);
        UseSuccess();
        return;
    }
    Click();
    Toast("Not enough gold!");
    if (onBuyFailCallback) onBuyFailCallback();
}

// The id is cast straight to DailyQuestId, so the numbers of the two enums must agree. The event
// is raised even when there is no GameData.
void BoosterPopup::ReportQuest(BoosterQuestId id) {
    // The one place a use is reported: the day's quests count it, listeners hear it.
    if (GameData* data = GameData::Instance()) data->DoQuest(static_cast<DailyQuestId>(id), 1);
    OnQuestReported.Raise(static_cast<int32_t>(id));
}

// --- The three kinds ----------------------------------------------------------------------

namespace {
// The booster starts at the next input phase, as it does in a replay.
void SubmitBoosterStart(int32_t kind) {
    // Without a current GameInputs the start is dropped, though the caller still reports the
    // quest.
    if (GameInputs* inputs = GameInputs::Current()) inputs->Submit(replay::InputKind::BoosterStart, kind);
}
}  // namespace

int32_t BoosterShakePopup::BoosterLeft() { return GameData::Instance() ? GameData::Instance()->BoosterShakeCount() : 0; }
void BoosterShakePopup::UseBooster() {
    if (GameData* d = GameData::Instance()) d->SetBoosterShakeCount(d->BoosterShakeCount() - 1);
}
// OnClose comes first, so the time scale is back at 1 before the start is submitted. The handle is
// only tested for null; the start itself travels through the inputs. Kind numbers and quest ids
// run in different orders (shake 0 and 5, hammer 1 and 4, pick 2 and 6), so one can't be worked
// out from the other.
void BoosterShakePopup::UseSuccess() {
    OnClose();
    if (handle) SubmitBoosterStart(0);
    ReportQuest(BoosterQuestId::UseShaker);
}
int32_t BoosterShakePopup::BoosterPrice() { return Price(ItemType::BoosterShake); }

int32_t BoosterHammerPopup::BoosterLeft() { return GameData::Instance() ? GameData::Instance()->BoosterHammerCount() : 0; }
void BoosterHammerPopup::UseBooster() {
    if (GameData* d = GameData::Instance()) d->SetBoosterHammerCount(d->BoosterHammerCount() - 1);
}
void BoosterHammerPopup::UseSuccess() {
    OnClose();
    if (handle) SubmitBoosterStart(1);
    ReportQuest(BoosterQuestId::UseHammer);
}
int32_t BoosterHammerPopup::BoosterPrice() { return Price(ItemType::BoosterHammer); }

int32_t BoosterPickPopup::BoosterLeft() { return GameData::Instance() ? GameData::Instance()->BoosterPickCount() : 0; }
void BoosterPickPopup::UseBooster() {
    if (GameData* d = GameData::Instance()) d->SetBoosterPickCount(d->BoosterPickCount() - 1);
}
void BoosterPickPopup::UseSuccess() {
    OnClose();
    if (handle) SubmitBoosterStart(2);
    ReportQuest(BoosterQuestId::UsePicker);
}
int32_t BoosterPickPopup::BoosterPrice() { return Price(ItemType::BoosterPick); }
