/*
 * Shows the player's gold and reacts to taps around it. The counter reads its first value from the
 * store in Start, follows the store's change event while it is enabled, and in SetNewValue either
 * snaps the label or starts a tween that writes each step through Write. A tap on it opens the
 * mini shop, optionally with game time stopped. The earn popup turns a rewarded video into gold
 * and then shows the reward popup, while the new item popup passes its two buttons on to the
 * callbacks given in Setup. The handlers hold an ObjectRef and check it, so they do nothing once
 * their object is gone.
 */
#include "game/shop/currency_ui.h"

#include <cmath>
#include <string>

#include "engine/core/core.h"
#include "game/ads/ads_manager.h"
#include "game/ui/daily_ui.h"
#include "game/data/game_data.h"
#include "game/data/reward_popup.h"
#include "game/shop/shop_package_ui.h"
#include "game/ui/shared_audio_manager.h"

using namespace engine;

namespace {
void PlayClick() {
    if (SharedAudioManager* a = SharedAudioManager::Instance()) a->PlayClick();
}
}  // namespace

// ---- counter ----------------------------------------------------------------------

void CurrencyField::Awake() {
    if (Button* b = button.Get()) {
        ObjectRef<CurrencyField> self(this);
        b->onClick.Add([self] {
            if (CurrencyField* me = self.Get()) me->OnClick();
        });
    }
}

// The store's gold is read here even when updateWithCurrencyData is off; that flag only decides
// whether later changes are followed. Until _started is set, SetNewValue snaps instead of
// counting.
void CurrencyField::Start() {
    _started = true;
    if (GameData* store = GameData::Instance()) {
        // The first value is shown as it is, not counted up to.
        _countTw.Kill();
        _shown = _target = store->Currency().gold;
        if (TMPUAnimateLong* label = valueTmpu.Get()) label->SetNewData(_shown, std::to_string(_shown));
    }
}

void CurrencyField::OnEnable() {
    // An id of 0 means not subscribed, and the check keeps a second enable from adding a second
    // handler.
    if (updateWithCurrencyData && GameData::IsNotNull() && !_currencySub) {
        ObjectRef<CurrencyField> self(this);
        _currencySub = GameData::Instance()->OnCurrencyChange.Add([self](const ::Currency& c) {
            if (CurrencyField* me = self.Get()) me->SetNewValue(c.gold);
        });
    }
    if (Image* plus = plusImage.Get()) plus->gameObject().SetActive(showEarnCurrencyOnClick);
}

void CurrencyField::OnDisable() {
    if (_currencySub && GameData::IsNotNull()) GameData::Instance()->OnCurrencyChange.Remove(_currencySub);
    // Cleared even when the store is already gone, so the next OnEnable can subscribe afresh.
    _currencySub = 0;
}

// Sets the bare text and skips SetNewData, so the steps of a count do not bump the label. Keeping
// _shown in step lets a new value that arrives mid-count start from what is on screen.
void CurrencyField::Write(int64_t value) {
    _shown = value;
    if (TMPUAnimateLong* label = valueTmpu.Get())
        if (RichText* text = label->label.Get()) text->SetText(std::to_string(value));
}

void CurrencyField::SetNewValue(int64_t newValue) {
    _target = newValue;
    // The old count must end first, or two tweens would write the same label. If it had reached
    // 130 on its way to 200 and 300 arrives, the new one runs from 130 to 300.
    _countTw.Kill();
    TMPUAnimateLong* label = valueTmpu.Get();
    if (!_started || !gameObject().activeInHierarchy() || _shown == newValue) {
        // Nothing to count (or not on screen yet): show it and bump.
        _shown = newValue;
        if (label) label->SetNewData(newValue, std::to_string(newValue));
        return;
    }
    const int64_t from = _shown;
    // The tween runs over a fraction from 0 to 1, shared by its getter and setter, so the 64-bit
    // amount never has to pass through a float, which is exact only up to 2^24 for whole numbers.
    auto progress = std::make_shared<float>(0.f);
    ObjectRef<CurrencyField> self(this);
    _countTw = Tweens::To<float>(
                   this, [progress] { return *progress; },
                   [self, progress, from, newValue](float v) {
                       *progress = v;
                       // From 100 to 350 at v = 0.5 this writes 100 + 125 = 225. The difference
                       // may be negative, so spending counts down the same way.
                       if (CurrencyField* me = self.Get())
                           me->Write(from + static_cast<int64_t>(std::llround(static_cast<double>(newValue - from) * v)));
                   },
                   1.f, kCountTime)
                   .SetEase(Ease::OutQuad)
                   .SetUpdate(true)
                   .OnComplete([self, newValue] {
                       // Lands on the exact target, and SetNewData gives the one bump at the end.
                       CurrencyField* me = self.Get();
                       if (!me) return;
                       me->_shown = newValue;
                       if (TMPUAnimateLong* l = me->valueTmpu.Get()) l->SetNewData(newValue, std::to_string(newValue));
                   });
}

void CurrencyField::OnClick() {
    ShopMiniPopup* mini = shopMiniPopup.Get();
    if (!showEarnCurrencyOnClick || !mini) return;
    PlayClick();
    // The scale goes back to 1 on closing, whatever it was before. The callback is set before the
    // shop opens, so no close can miss it.
    if (stopTimeWhileShowingShop) {
        Time::SetTimeScale(0);
        mini->onCloseCallback = [] { Time::SetTimeScale(1); };
    }
    mini->OnShow();
}

// ---- earn gold popup --------------------------------------------------------------

void EarnCurrencyPopup::Awake() {
    ObjectRef<EarnCurrencyPopup> self(this);
    if (Button* b = watchButton.Get())
        b->onClick.Add([self] {
            if (EarnCurrencyPopup* me = self.Get()) {
                PlayClick();
                me->OnWatch();
            }
        });
    if (Button* b = closeButton.Get())
        b->onClick.Add([self] {
            if (EarnCurrencyPopup* me = self.Get()) {
                PlayClick();
                me->OnClose();
            }
        });
}

void EarnCurrencyPopup::OnShow() {
    InGamePopupBase::OnShow();
    if (UIShiny* f = fx.Get()) {
        f->gameObject().SetActive(true);
        f->Play();
    }
    if (RichText* t = rewardTmp.Get()) t->SetText("<sprite=0>  " + std::to_string(goldReward) + "<sprite=1>");
}

void EarnCurrencyPopup::OnClose() {
    InGamePopupBase::OnClose();
    if (UIShiny* f = fx.Get()) {
        f->Stop();
        f->gameObject().SetActive(false);
    }
}

void EarnCurrencyPopup::OnWatch() {
    ObjectRef<EarnCurrencyPopup> self(this);
    AdsManager::ShowVideoReward(
        [self] {
            EarnCurrencyPopup* me = self.Get();
            if (!me) return;
            // Gold is credited before the popups change, so the counter's new value does not
            // depend on the reward popup being there.
            if (GameData* store = GameData::Instance()) store->EarnCurrency(me->goldReward);
            me->OnClose();
            if (RewardPopup* rewards = me->rewardPopup.Get()) {
                rewards->SetUp({{ItemType::Gold, me->goldReward}});
                rewards->OnShow();
            }
        },
        {}, "RW_EarnCurrency", 1, true);
}

// ---- new item popup ---------------------------------------------------------------

void NewItemPopup::Awake() {
    // The handlers look up the callbacks at the moment of the tap, so Setup may replace them at
    // any time. Closing the popup is left to those callbacks; an empty one leaves just the click
    // sound.
    ObjectRef<NewItemPopup> self(this);
    if (Button* b = useButton.Get())
        b->onClick.Add([self] {
            NewItemPopup* me = self.Get();
            if (!me) return;
            PlayClick();
            if (me->onUseActionClick) me->onUseActionClick();
        });
    if (Button* b = confirmButton.Get())
        b->onClick.Add([self] {
            NewItemPopup* me = self.Get();
            if (!me) return;
            PlayClick();
            if (me->onConfirmActionClick) me->onConfirmActionClick();
        });
}

void NewItemPopup::Setup(std::shared_ptr<Sprite> newSprite, std::function<void()> useAction, std::function<void()> confirmAction) {
    if (Image* img = itemImage.Get()) img->sprite = std::move(newSprite);
    onUseActionClick = std::move(useAction);
    onConfirmActionClick = std::move(confirmAction);
}

void NewItemPopup::OnShow() {
    InGamePopupBase::OnShow();
    if (UIShiny* f = fx.Get()) {
        f->gameObject().SetActive(true);
        f->Play();
    }
    if (SharedAudioManager* a = SharedAudioManager::Instance()) a->PlayGetItem();
}
