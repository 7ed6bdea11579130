/*
 * Sells catalogue packages through cards on the shop page and in the mini shop, and runs the mini
 * shop's popup. A page card finds its record in Awake, gets its row and labels in Init, then is
 * posed by SetupBeforeShowing and animated by Show. A tap goes to OnBuyClick, which checks
 * availability, settles the gold or video where one is asked for, and passes the package id to
 * OnBuySuccess. That records the purchase, grants the rewards and only then displays them.
 * Purchase counts and gold live in GameData, so cards ask it again instead of keeping their own
 * state. Callbacks that may run later reach their card through an ObjectRef, since it can be gone
 * by then.
 */
#include "game/shop/shop_package_ui.h"

#include <cmath>
#include <string>

#include "engine/core/log.h"
#include "game/ads/ads_manager.h"
#include "game/ui/daily_ui.h"
#include "game/data/game_config.h"
#include "game/data/game_data.h"
#include "game/data/reward_popup.h"
#include "game/shop/shop_popup.h"
#include "game/ui/notify.h"
#include "game/ui/shared_audio_manager.h"
#include "game/ui/ui_tweens.h"

using namespace engine;

namespace {

void PlayClick() {
    if (SharedAudioManager* a = SharedAudioManager::Instance()) a->PlayClick();
}

// The catalogue record behind a card, or a logged error: the button then stays unwired.
const ShopPackageData* LookUp(const std::string& packageId) {
    if (packageId.empty()) {
        Log::Error("SHOP: Package id cannot be empty!!");
        return nullptr;
    }
    const ShopPackageData* p = ShopConfig::Find(packageId);
    if (!p) Log::Error("SHOP: Package id <color=orange>%s</color> cannot be founded in ShopConfig!!", packageId.c_str());
    return p;
}

Tween Fade(CanvasGroup* g, float to, float d) { return ui_tweens::FadeGroup(g, to, d).SetUpdate(true); }

// Gold cards and booster cards open alike: grow from 0.4 and fade in, then sparkle.
Sequence ShowGrowing(Behaviour* card, CanvasGroup* group, UIShiny* fx, Vec3 restScale, float delay,
                     std::function<void()> onComplete) {
    // The tweens only name their end values, so SetupHidden must have posed the card first.
    Sequence s = Tweens::NewSequence(card);
    s.SetUpdate(true);
    s.Insert(delay, Tweens::Scale(&card->transform(), restScale, 0.2f).SetEase(Ease::OutBack));
    if (group) s.Insert(delay, Fade(group, 1, 0.175f));
    ObjectRef<UIShiny> fxRef(fx);
    // The sparkle starts as the fade ends: with a delay of 0.15 the fade runs from 0.15 to 0.325
    // and the callback fires at 0.325, while the growth goes on to 0.35.
    s.InsertCallback(delay + 0.175f, [fxRef] {
        if (UIShiny* f = fxRef.Get()) {
            f->gameObject().SetActive(true);
            f->Play();
        }
    });
    ObjectRef<CanvasGroup> groupRef(group);
    // SetupHidden turned input off; it comes back only here, once the card has reached full size.
    s.OnComplete([groupRef, onComplete] {
        if (CanvasGroup* g = groupRef.Get()) g->interactable = true;
        if (onComplete) onComplete();
    });
    return s;
}

void SetupHidden(Behaviour* card, CanvasGroup* group, UIShiny* fx, Vec3 restScale) {
    if (fx) fx->gameObject().SetActive(false);
    if (group) {
        group->interactable = false;
        group->alpha = 0;
    }
    // Computed from the rest scale, not the current one, so repeated openings do not shrink the
    // card further: a rest scale of 1 gives 0.4 each time.
    card->transform().SetLocalScale(restScale * 0.4f);
}

// Adds up the gold entries and skips other items: 500 and 700 gold plus a booster give 1200, and a
// package without gold gives 0. The sum is 64-bit but the result is not, so a package's total must
// fit in int32_t.
int32_t GoldIn(const ShopPackageData& data) {
    int64_t sum = 0;
    for (const RewardData& r : data.reward)
        if (r.itemType == ItemType::Gold) sum += r.amount;
    return static_cast<int32_t>(sum);
}

// Writes the price only on video cards; the others keep the price text they were built with.
void SetGoldCardTexts(bool isVideoReward, const ShopPackageData* data, RichText* price, RichText* amount, GameObject* sale) {
    if (price && isVideoReward) price->SetText("Free");
    if (amount && data) amount->SetText(GoldAmountText(*data));
    if (sale) sale->SetActive(false);  // nothing in the catalogue is discounted
}

// Gold cards take their package for a watched video or at once.
void TakeGoldPackage(bool isVideoReward, const ShopPackageData& data, std::function<void()> success) {
    // Without a video, success runs before this function returns. With one it may run much later,
    // which is why both callers capture an ObjectRef and a copy of the id rather than the bare
    // card.
    if (!isVideoReward) {
        success();
        return;
    }
    AdsManager::ShowVideoReward(std::move(success), {}, "shop_" + data.packageKey, 1, true);
}

}  // namespace

std::string GoldAmountText(const ShopPackageData& data) { return "x" + std::to_string(GoldIn(data)); }

// ---- base card --------------------------------------------------------------------

void ShopPackageUIBase::Awake() {
    if (!rectTransform) rectTransform = GetComponent<RectTransform>();
    _data = LookUp(packageId);
    if (!_data) return;
    // The rest position is saved before any animation moves the card. Special offers slide in
    // relative to it, and a reading taken in mid-slide would shift them for good.
    _defaultLocalPos = transform().localPosition();
    if (Button* b = buyButton.Get()) {
        ObjectRef<ShopPackageUIBase> self(this);
        b->onClick.Add([self] {
            if (ShopPackageUIBase* me = self.Get()) me->OnBuyClick();
        });
    }
}

ShopPackageRow* ShopPackageUIBase::GetShopPackageRow() const { return _row.Get(); }
ShopMiniPopup* ShopMiniGoldPackage::GetShopMiniPopup() const { return _popup.Get(); }

// Without GameData nothing counts as available, so taps do nothing and Init hides the cards marked
// hideIfNotAvailable.
bool ShopPackageUIBase::IsAvailable() const { return GameData::Instance() && GameData::Instance()->IsPackageAvailable(packageId); }

Vec2 ShopPackageUIBase::Size() const {
    const RectTransform* r = rectTransform.Get();
    return r ? r->sizeDelta() : Vec2{};
}

// Labels are filled before the availability check because a card without hideIfNotAvailable stays
// visible when sold out; its OnBuyClick then ignores taps. A card may leave the row during this
// call, so a caller looping over the row's list must allow for that.
void ShopPackageUIBase::Init(ShopPackageRow* row) {
    _row = row;
    OnInit();
    if (!IsAvailable() && hideIfNotAvailable) {
        if (row) row->RemovePackage(this);
        gameObject().SetActive(false);
    }
}

// Climbs from row to section to page and gives null if a link is missing. OnBuySuccess then still
// grants the rewards and just skips the display.
RewardPopup* ShopPackageUIBase::ShopRewardPopup() const {
    ShopPackageRow* row = _row.Get();
    ShopChunk* chunk = row ? row->GetShopChunk() : nullptr;
    ShopPopup* popup = chunk ? chunk->GetShopPopup() : nullptr;
    return popup ? popup->rewardPopup.Get() : nullptr;
}

void ShopPackageUIBase::OnBuySuccess(const std::string& productId) {
    if (productId != packageId || !_data) return;
    GameData* store = GameData::Instance();
    if (!store) return;
    // The purchase must be recorded before IsAvailable is asked below, or the answer would not
    // include it. The rewards are granted before the popup opens, so the popup is display only.
    store->BuyPackageSuccess(productId);
    store->EarnReward(_data->reward);
    if (RewardPopup* rewards = ShopRewardPopup()) {
        rewards->SetUp(_data->reward);
        rewards->OnShow();
    }
    if (!_data->HasLimit()) return;
    if (IsAvailable()) {
        RefreshBuyAmountLeft();
    } else if (hideIfNotAvailable) {
        // The card leaves the row before Hide, because a special offer's Hide asks the row to lay
        // itself out again and the card should no longer count.
        if (ShopPackageRow* row = _row.Get()) row->RemovePackage(this);
        Hide({});
    } else {
        HideAsDisable();
    }
}

void ShopPackageUIBase::RefreshBuyAmountLeft() {
    RichText* label = buyAmountLeftTmp.Get();
    GameData* store = GameData::Instance();
    if (!label || !_data || !store) return;
    const int32_t left = store->ShopBoughtData().GetPackageLeft(packageId);
    // A total limit wins over a daily one. Three left in total shows "3"; two left of five a day
    // shows "2/5". Without either limit the label keeps its text.
    if (_data->HasLimitAmount()) label->SetText(std::to_string(left));
    else if (_data->HasLimitDailyAmount()) label->SetText(std::to_string(left) + "/" + std::to_string(_data->dailyLimitTime));
}

void ShopPackageUIBase::RefreshPackageAvailableDirty(float duration, float delayRefreshEntireShop) {
    if (ShopPackageRow* row = _row.Get()) row->RefreshPackagesDirty(duration, delayRefreshEntireShop);
}

void ShopPackageUIBase::HideImmediate() {
    gameObject().SetActive(false);
    if (ShopPackageRow* row = _row.Get()) row->RefreshPackagesDirty(0, 0);
}

// ---- gold card --------------------------------------------------------------------

void ShopGoldPackage::OnInit() {
    SetGoldCardTexts(isVideoReward, _data, priceTmp.Get(), amountTmp.Get(), saleField.Get());
    RefreshBuyAmountLeft();
}

void ShopGoldPackage::OnBuyClick() {
    if (!_data || !IsAvailable()) return;
    ObjectRef<ShopGoldPackage> self(this);
    // The id is fixed at the tap: if packageId changes while a video plays, OnBuySuccess sees the
    // mismatch and ignores the call.
    const std::string id = packageId;
    TakeGoldPackage(isVideoReward, *_data, [self, id] {
        if (ShopGoldPackage* me = self.Get()) me->OnBuySuccess(id);
    });
}

void ShopGoldPackage::SetupBeforeShowing() {
    // A sequence left from an earlier opening would keep moving the card away from the hidden
    // pose.
    _showSeq.Kill();
    SetupHidden(this, canvasGroup.Get(), blinkFx.Get(), {1, 1, 1});
}

void ShopGoldPackage::Show(float delay, std::function<void()> onComplete) {
    _showSeq.Kill();
    _showSeq = ShowGrowing(this, canvasGroup.Get(), blinkFx.Get(), {1, 1, 1}, delay, std::move(onComplete));
}

// ---- booster card -----------------------------------------------------------------

void ShopBoosterPackage::OnInit() {
    if (!_data) return;
    if (RichText* price = priceTmp.Get()) {
        // The gold icon is drawn 1.3 times the label's font size, so 40 gives 52. The price is
        // rounded to a whole number in the same way as the amount charged in OnBuyClick.
        const long size = std::lrint(price->fontSize * 1.3f);  // halves to even
        price->SetText("<size=" + std::to_string(size) + ">" + GameConfig::GetItemSpriteText(ItemType::Gold) + "</size> " +
                       std::to_string(static_cast<int64_t>(std::lrint(_data->price))));
    }
    // Shows only the first reward entry, as a booster card sells one item; an empty list shows
    // "x0".
    if (RichText* amount = amountTmp.Get())
        amount->SetText("x" + std::to_string(_data->reward.empty() ? 0 : _data->reward.front().amount));
}

void ShopBoosterPackage::OnBuyClick() {
    GameData* store = GameData::Instance();
    if (!_data || !store || !IsAvailable()) return;
    if (_data->price > static_cast<float>(store->Currency().gold)) {
        PlayClick();
        if (Notify* n = Notify::Instance()) n->OnShowToast("Not enough gold!");
        return;
    }
    if (SharedAudioManager* a = SharedAudioManager::Instance()) a->PlayUseGold();
    // This call takes the gold and has the last word: if it returns false, nothing is recorded or
    // granted.
    if (!store->UseCurrency(std::lrint(_data->price))) return;
    OnBuySuccess(packageId);
}

// ---- special offer ----------------------------------------------------------------

void ShopSpecialOfferPackage::Start() {
    Button* b = buyButton.Get();
    if (!b) return;
    Transform* t = &b->transform();
    // Read once, before the pulse moves the button, so that the target stays 10 above the rest
    // height in every loop.
    const float y = t->localPosition().y;
    _buttonSeq = Tweens::NewSequence(this);
    _buttonSeq.SetUpdate(true);
    auto scale = Tweens::Scale(t, 1.2f, 0.5f);
    auto move = Tweens::LocalMoveY(t, y + 10, 0.5f);
    if (buttonAnimCurve.empty()) {
        scale.SetEase(Ease::Linear);
        move.SetEase(Ease::Linear);
    } else {
        scale.SetEase(buttonAnimCurve);
        move.SetEase(buttonAnimCurve);
    }
    // The interval is put in front after both tweens are inserted and pushes them back together:
    // each loop waits 0.75 and then pulses for 0.5, 1.25 in all.
    _buttonSeq.Insert(0, scale).Insert(0, move).PrependInterval(0.75f);
    _buttonSeq.SetLoops(-1, LoopType::Restart);
}

void ShopSpecialOfferPackage::OnBuyClick() {
    if (!IsAvailable()) return;
    OnBuySuccess(packageId);
}

void ShopSpecialOfferPackage::SetupBeforeShowing() {
    _showSeq.Kill();
    _hideSeq.Kill();
    if (CanvasGroup* g = canvasGroup.Get()) {
        g->interactable = false;
        g->alpha = 0;
    }
    transform().SetLocalScale({1, 1, 1});
    // Starts one card width to the left of the saved rest position: rest x 0 and width 900 give
    // -900. Using the saved position also brings back a card that an earlier Hide left on the
    // right.
    transform().SetLocalPosition({_defaultLocalPos.x - Size().x, _defaultLocalPos.y, _defaultLocalPos.z});
}

void ShopSpecialOfferPackage::Show(float delay, std::function<void()> onComplete) {
    _showSeq.Kill();
    _showSeq = Tweens::NewSequence(this);
    _showSeq.SetUpdate(true);
    _showSeq.Insert(delay, Tweens::LocalMoveX(&transform(), _defaultLocalPos.x, 0.25f));
    if (CanvasGroup* g = canvasGroup.Get()) _showSeq.Insert(delay, Fade(g, 1, 0.2f));
    ObjectRef<CanvasGroup> group(canvasGroup);
    // Input stays off until the slide has ended, at delay + 0.25.
    _showSeq.OnComplete([group, onComplete] {
        if (CanvasGroup* g = group.Get()) g->interactable = true;
        if (onComplete) onComplete();
    });
}

void ShopSpecialOfferPackage::Hide(std::function<void()> onComplete) {
    // Input goes off first, so a second tap during the slide cannot take the package again.
    if (CanvasGroup* g = canvasGroup.Get()) g->interactable = false;
    // Started before the card's own animation, so that the row closes up while the card is still
    // leaving.
    RefreshPackageAvailableDirty(0.15f, 0.1f);
    _showSeq.Kill();
    _hideSeq.Kill();
    _hideSeq = Tweens::NewSequence(this);
    _hideSeq.SetUpdate(true);
    // Moves right by two thirds of the width, 600 for a card 900 wide. The fade below starts at
    // 0.1 and lasts 0.2, so both end at 0.3.
    _hideSeq.Insert(0, Tweens::LocalMoveX(&transform(), transform().localPosition().x + Size().x * 2 / 3, 0.3f));
    if (CanvasGroup* g = canvasGroup.Get()) _hideSeq.Insert(0.1f, Fade(g, 0, 0.2f));
    ObjectRef<ShopSpecialOfferPackage> self(this);
    _hideSeq.OnComplete([self, onComplete] {
        // Out of the row for good: nothing is left to draw.
        if (ShopSpecialOfferPackage* me = self.Get()) me->gameObject().SetActive(false);
        if (onComplete) onComplete();
    });
}

void ShopSpecialOfferPackage_UltimatePackage::SetSaleAndPriceText() {
    if (!_data) return;
    // Adds up every entry of one type, so entries of 2 and 1 show "x3". A booster the bundle lacks
    // gets an empty label instead of "x0".
    auto amountOf = [this](ItemType type) {
        int32_t n = 0;
        for (const RewardData& r : _data->reward)
            if (r.itemType == type) n += r.amount;
        return n;
    };
    auto fill = [&](RichText* label, ItemType type) {
        if (!label) return;
        const int32_t n = amountOf(type);
        label->SetText(n > 0 ? "x" + std::to_string(n) : "");
    };
    fill(boosterShakeAmountTmp.Get(), ItemType::BoosterShake);
    fill(boosterHammerAmountTmp.Get(), ItemType::BoosterHammer);
    fill(boosterPickAmountTmp.Get(), ItemType::BoosterPick);
}

// ---- mini shop --------------------------------------------------------------------

void ShopMiniGoldPackage::Awake() {
    if (!rectTransform) rectTransform = GetComponent<RectTransform>();
    // The lookup here only checks the id and logs a bad one; the record is not kept, as Data()
    // searches for it on each use.
    if (!LookUp(packageId)) return;
    _defaultLocalPos = transform().localPosition();
    // Mini cards return to the scale they were built with, not to a fixed 1 as the page's gold
    // cards do.
    _defaultLocalScale = transform().localScale();
    if (Button* b = buyButton.Get()) {
        ObjectRef<ShopMiniGoldPackage> self(this);
        b->onClick.Add([self] {
            if (ShopMiniGoldPackage* me = self.Get()) me->OnBuyClick();
        });
    }
}

void ShopMiniGoldPackage::SetShopMiniPopup(ShopMiniPopup* popup) { _popup = popup; }

void ShopMiniGoldPackage::OnInit() { SetGoldCardTexts(isVideoReward, Data(), priceTmp.Get(), amountTmp.Get(), saleField.Get()); }

void ShopMiniGoldPackage::OnBuyClick() {
    const ShopPackageData* data = Data();
    if (!data || !GameData::Instance() || !GameData::Instance()->IsPackageAvailable(packageId)) return;
    ObjectRef<ShopMiniGoldPackage> self(this);
    const std::string id = packageId;
    TakeGoldPackage(isVideoReward, *data, [self, id] {
        if (ShopMiniGoldPackage* me = self.Get()) me->OnBuySuccess(id);
    });
}

void ShopMiniGoldPackage::OnBuySuccess(const std::string& productId) {
    const ShopPackageData* data = Data();
    GameData* store = GameData::Instance();
    if (productId != packageId || !data || !store) return;
    store->BuyPackageSuccess(productId);
    store->EarnReward(data->reward);
    ShopMiniPopup* popup = _popup.Get();
    if (!popup) {
        // By now the rewards are already granted; only the closing and the display are skipped.
        Log::Error("SHOP: ShopMiniPopup not exist anymore!");
        return;
    }
    // OnClose does not run the popup's onCloseCallback. It stays pending until the reward display
    // ends, so whoever opened the shop is told after the player has seen the reward.
    popup->OnClose();
    if (RewardPopup* rewards = popup->rewardPopup.Get()) {
        ObjectRef<ShopMiniPopup> owner(popup);
        rewards->SetUp(data->reward);
        // Set before OnShow, so the link is in place however soon the reward popup closes.
        rewards->onCloseCallback = [owner] {
            if (ShopMiniPopup* p = owner.Get()) p->OnCompleteClaimReward();
        };
        rewards->OnShow();
    } else {
        // With no reward popup there is no later close to wait for, so the pending callback runs
        // now.
        popup->OnCompleteClaimReward();
    }
}

void ShopMiniGoldPackage::SetupBeforeShowing() {
    _showSeq.Kill();
    SetupHidden(this, canvasGroup.Get(), blinkFx.Get(), _defaultLocalScale);
}

void ShopMiniGoldPackage::Show(float delay, std::function<void()> onComplete) {
    _showSeq.Kill();
    _showSeq = ShowGrowing(this, canvasGroup.Get(), blinkFx.Get(), _defaultLocalScale, delay, std::move(onComplete));
}

void ShopMiniGoldPackage::StopFx() {
    if (UIShiny* fx = blinkFx.Get()) {
        fx->Stop();
        fx->gameObject().SetActive(false);
    }
}

void ShopMiniPopup::Awake() {
    for (const auto& ref : packages)
        if (ShopMiniGoldPackage* card = ref.Get()) {
            // Cards are tied to the popup once, here, not on each opening; without this link
            // OnBuySuccess could neither close the popup nor show the reward.
            card->SetShopMiniPopup(this);
            card->OnInit();
        }
    if (Button* b = closeButton.Get()) {
        ObjectRef<ShopMiniPopup> self(this);
        b->onClick.Add([self] {
            if (ShopMiniPopup* me = self.Get()) {
                PlayClick();
                me->CloseByButton();
            }
        });
    }
}

void ShopMiniPopup::CloseByButton() {
    OnClose();
    // The callback is moved out and the member cleared before the call, so the callback may set a
    // new one without losing it, and the old one cannot run twice. The explicit nullptr is needed
    // because a moved-from std::function is not guaranteed to be empty.
    std::function<void()> once = std::move(onCloseCallback);
    onCloseCallback = nullptr;
    if (once) once();
}

void ShopMiniPopup::OnShow() {
    InGamePopupBase::OnShow();
    // The lock object is active from here until OnCompleteShow, and again from the start of
    // OnClose.
    if (GameObject* lock = lockingAction.Get()) lock->SetActive(true);
    for (size_t i = 0; i < packages.size(); ++i)
        if (ShopMiniGoldPackage* card = packages[i].Get()) {
            card->SetupBeforeShowing();
            // Cards appear one after another: the first three start at 0, 0.075 and 0.15. An empty
            // entry still uses up its step.
            card->Show(0.075f * static_cast<float>(i), {});
        }
}

void ShopMiniPopup::OnCompleteShow() {
    if (GameObject* lock = lockingAction.Get()) lock->SetActive(false);
}

void ShopMiniPopup::OnClose() {
    if (GameObject* lock = lockingAction.Get()) lock->SetActive(true);
    for (const auto& ref : packages)
        if (ShopMiniGoldPackage* card = ref.Get()) card->StopFx();
    InGamePopupBase::OnClose();
}

// The end of a purchase, reached from OnBuySuccess or from the reward popup's close. Unlike
// CloseByButton it does not call OnClose, because OnBuySuccess has already done so.
void ShopMiniPopup::OnCompleteClaimReward() {
    std::function<void()> once = std::move(onCloseCallback);
    onCloseCallback = nullptr;
    if (once) once();
}
