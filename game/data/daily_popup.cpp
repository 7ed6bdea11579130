/*
 * Runs the weekly login reward: a tap on a day selects it, and the day's status decides which
 * buttons are shown, whether they take taps and how dark their veil is. OnShow loads the statuses
 * through Refresh and then hands today's field to SelectField, which swaps the claim and recovery
 * rows with short tweens. A claim first passes StillSame, then GameData records it, and Grant
 * shows the reward and refreshes the days. Tween and video callbacks hold the popup by ObjectRef
 * and check it first, since they can run after it is gone.
 */
#include "game/data/daily_popup.h"

#include <array>
#include <string>

#include "game/ads/ads_manager.h"
#include "game/ui/daily_ui.h"
#include "game/data/reward_popup.h"
#include "game/ui/notify.h"

using namespace engine;

// ---- RewardField ----------------------------------------------------------------------

void RewardField::Awake() {
    if (Button* b = button.Get())
        b->onClick.Add([this] {
            // onClick is looked up at tap time, because DailyPopup::Refresh fills it in; a tap
            // before that only makes the click sound.
            daily_ui::PlayClick();
            if (onClick) onClick(this);
        });
}

// Locking shows the lock, Received the tick and Unlocked neither. The status kept here is what
// SelectField acts on and what StillSame compares with the reloaded one.
void RewardField::RefreshStatus(DailyRewardStatus newStatus) {
    status = newStatus;
    if (Image* lock = lockingImage.Get()) lock->gameObject().SetActive(newStatus == DailyRewardStatus::Locking);
    if (Image* tick = tickImage.Get()) tick->gameObject().SetActive(newStatus == DailyRewardStatus::Received);
}

void RewardField::SetSelect() {
    _scaleTween.Kill();
    // Back to 1 first, so the growth starts from the same size even when a shrink was cut short
    // halfway.
    transform().SetLocalScale(1.f);
    // Enlarged into the gap around it only: its neighbours' labels stay uncovered.
    _scaleTween = Tweens::Scale(&transform(), kSelectedScale, 0.3f).SetUpdate(true);
    if (!scaleAnimCurve.empty()) _scaleTween.SetEase(scaleAnimCurve);
    if (UIShiny* s = uiShiny.Get()) s->Play();
    if (Image* border = selectingBorderImage.Get()) {
        _borderTween.Kill();
        border->gameObject().SetActive(true);
        _borderTween = daily_ui::FadeImage(border, 1.f, 0.2f);
    }
}

void RewardField::SetDeSelect() {
    _scaleTween.Kill();
    _scaleTween = Tweens::Scale(&transform(), 1.f, 0.1f).SetUpdate(true);
    if (UIShiny* s = uiShiny.Get()) s->Stop();
    if (Image* border = selectingBorderImage.Get()) {
        // The old fade is killed so that a quick select and deselect do not pull the alpha both
        // ways. The border stays active at alpha 0.
        _borderTween.Kill();
        _borderTween = daily_ui::FadeImage(border, 0.f, 0.15f);
    }
}

// ---- DailyPopup -----------------------------------------------------------------------

void DailyPopup::Awake() {
    auto wire = [](ObjectRef<Button>& b, std::function<void()> action) {
        if (Button* button = b.Get())
            button->onClick.Add([action = std::move(action)] {
                daily_ui::PlayClick();
                action();
            });
    };
    wire(claimButton, [this] { OnClaimClick(); });
    wire(doubleRewardButton, [this] { OnDoubleRewardClick(); });
    wire(recoverButton, [this] { OnRecoveryClick(); });
    wire(closeButton, [this] { OnClose(); });
    if (Image* i = claimLockingImage.Get()) i->color.a = 0;
    if (Image* i = doubleLockingImage.Get()) i->color.a = 0;
}

void DailyPopup::OnShow() {
    InGamePopupBase::OnShow();
    for (auto& f : rewardFields)
        if (RewardField* field = f.Get()) field->SetDeSelect();
    // Cleared before Refresh, which would otherwise select the previous day again. It also makes
    // SelectField below treat today as newly chosen and enlarge it.
    _currentRewardField = nullptr;
    Refresh();
    GameData* data = GameData::Instance();
    const int today = GameData::ToDayRewardIndex();
    // The starting row is set at once, without a tween. When today is already claimed this is
    // false, so the recovery row is put up and SelectField then swaps in the claim row, veiled.
    _isShowingClaimField = data && data->dailyRewardStatus.size() == 7 &&
                           data->dailyRewardStatus[static_cast<size_t>(today)] == DailyRewardStatus::Unlocked;
    auto set = [](ObjectRef<Button>& b, bool on) {
        if (Button* button = b.Get()) {
            button->gameObject().SetActive(on);  // a button at scale 0 would still catch taps
            button->transform().SetLocalScale(on ? 1.f : 0.f);
            button->interactable = on;
        }
    };
    set(claimButton, _isShowingClaimField);
    set(doubleRewardButton, _isShowingClaimField);
    set(recoverButton, !_isShowingClaimField);
    if (today < static_cast<int>(rewardFields.size())) SelectField(rewardFields[static_cast<size_t>(today)].Get());
}

void DailyPopup::Refresh() {
    GameData* data = GameData::Instance();
    if (!data) return;
    data->ReloadDailyLoginData();
    ObjectRef<DailyPopup> self(this);
    for (size_t i = 0; i < rewardFields.size(); ++i) {
        RewardField* field = rewardFields[i].Get();
        if (!field) continue;
        field->RewardIndex = static_cast<int>(i);
        // A day past the end of the stored list counts as Locking, so a short list closes days
        // instead of opening them.
        field->RefreshStatus(i < data->dailyRewardStatus.size() ? data->dailyRewardStatus[i] : DailyRewardStatus::Locking);
        field->onClick = [self](RewardField* f) {
            if (self) self->SelectField(f);
        };
    }
    // The field is unchanged, so SelectField skips the enlarging and just brings buttons and veil
    // in line with the new status.
    if (RewardField* current = _currentRewardField.Get()) SelectField(current);
}

void DailyPopup::SelectField(RewardField* field) {
    if (!field) return;
    if (RewardField* previous = _currentRewardField.Get(); previous && previous != field) previous->SetDeSelect();
    if (_currentRewardField.Get() != field) {
        field->transform().SetAsLastSibling();  // the enlarged day draws over its neighbours
        field->SetSelect();
    }
    _currentRewardField = field;
    const DailyRewardStatus s = field->status;
    const bool today = field->IsToday();
    // Only an open day's buttons take taps; a claimed, missed-and-locked or future day
    // shows them veiled, so a claimed CLAIM no longer looks like it pays.
    _fieldOpen = s == DailyRewardStatus::Unlocked;
    // _fieldOpen has to be set before a row swap starts, because the swap's completion callbacks
    // read it.
    if (!_fieldOpen)
        for (auto* ref : {&claimButton, &doubleRewardButton, &recoverButton})
            if (Button* b = ref->Get()) b->interactable = false;
    // Example with today Wednesday (index 2): an Unlocked Wednesday gets the claim row and an
    // Unlocked Monday the recovery row, both open. A Locking Friday or a Received Wednesday gets
    // the claim row veiled, and a Received Monday the recovery row veiled.
    if (s == DailyRewardStatus::Unlocked) {
        if (today) ShowClaimField();
        else ShowRecoveryField();
    } else {
        if (s == DailyRewardStatus::Locking || today) ShowClaimField();
        else ShowRecoveryField();
    }
    // A button already grown in takes taps now; one still growing does at the end of it.
    if (_fieldOpen)
        for (auto* ref : {&claimButton, &doubleRewardButton, &recoverButton}) {
            // Picks the buttons of the row now up. With _isShowingClaimField true, claim gives
            // false != true, so it is shown, and recover gives true != true, so it is not.
            const bool shown = (ref == &recoverButton) != _isShowingClaimField;
            if (Button* b = ref->Get(); b && shown && b->transform().localScale().x >= 0.999f) b->interactable = true;
        }
    FadeLocks(_fieldOpen ? 0.f : kClosedVeilAlpha);
}

void DailyPopup::FadeLocks(float alpha) {
    for (auto* ref : {&claimLockingImage, &doubleLockingImage, &recoverLockingImage})
        if (Image* i = ref->Get()) {
            // Without this, a fade still running towards the other alpha would compete with the
            // new one.
            Tweens::Kill(i);
            daily_ui::FadeImage(i, alpha, 0.2f);
        }
}

// Does nothing if the claim row is already up, so picking another day of the same kind restarts no
// tween. Otherwise claim grows from 0 to 0.15 s and double from 0.05 to 0.2 s, while recover
// shrinks away in 0.025 s.
void DailyPopup::ShowClaimField() {
    if (_isShowingClaimField) return;
    _isShowingClaimField = true;
    // Both sequences are stopped: a leftover step of the opposite swap could switch off a button
    // that this one brings back.
    _recoverSeq.Kill();
    _claimSeq.Kill();
    if (Button* r = recoverButton.Get()) r->interactable = false;
    _claimSeq = Tweens::NewSequence(this);
    ObjectRef<DailyPopup> self(this);
    for (auto* b : {&claimButton, &doubleRewardButton})
        if (Button* button = b->Get()) button->gameObject().SetActive(true);
    if (Button* c = claimButton.Get())
        _claimSeq.Insert(0, Tweens::Scale(&c->transform(), 1.f, 0.15f).SetEase(Ease::OutBack).OnComplete([self] {
            // Read when the tween ends, not when it starts: a closed day may have been selected
            // while the button was growing.
            if (self && self->claimButton) self->claimButton->interactable = self->_fieldOpen;
        }));
    if (Button* d = doubleRewardButton.Get())
        _claimSeq.Insert(0.05f, Tweens::Scale(&d->transform(), 1.f, 0.15f).SetEase(Ease::OutBack).OnComplete([self] {
            if (self && self->doubleRewardButton) self->doubleRewardButton->interactable = self->_fieldOpen;
        }));
    if (Button* r = recoverButton.Get())
        _claimSeq.Insert(0, Tweens::Scale(&r->transform(), 0.f, 0.025f).OnComplete([self] {
            if (self && self->recoverButton) self->recoverButton->gameObject().SetActive(false);
        }));
    _claimSeq.SetUpdate(true);
}

// The reverse swap of ShowClaimField, with the same early return and the same late reading of
// _fieldOpen.
void DailyPopup::ShowRecoveryField() {
    if (!_isShowingClaimField) return;
    _isShowingClaimField = false;
    _recoverSeq.Kill();
    _claimSeq.Kill();
    if (Button* c = claimButton.Get()) c->interactable = false;
    if (Button* d = doubleRewardButton.Get()) d->interactable = false;
    _recoverSeq = Tweens::NewSequence(this);
    ObjectRef<DailyPopup> self(this);
    if (Button* button = recoverButton.Get()) button->gameObject().SetActive(true);
    if (Button* r = recoverButton.Get())
        _recoverSeq.Insert(0, Tweens::Scale(&r->transform(), 1.f, 0.15f).SetEase(Ease::OutBack).OnComplete([self] {
            if (self && self->recoverButton) self->recoverButton->interactable = self->_fieldOpen;
        }));
    // Takes a pointer to member, so the button is looked up through the popup when the shrink
    // ends, after checking that the popup still exists.
    auto hide = [self](ObjectRef<Button> DailyPopup::*which) {
        return [self, which] {
            if (self)
                if (Button* b = ((*self.Get()).*which).Get()) b->gameObject().SetActive(false);
        };
    };
    if (Button* c = claimButton.Get())
        _recoverSeq.Insert(0, Tweens::Scale(&c->transform(), 0.f, 0.025f).OnComplete(hide(&DailyPopup::claimButton)));
    if (Button* d = doubleRewardButton.Get())
        _recoverSeq.Insert(0, Tweens::Scale(&d->transform(), 0.f, 0.025f).OnComplete(hide(&DailyPopup::doubleRewardButton)));
    _recoverSeq.SetUpdate(true);
}

bool DailyPopup::StillSame(RewardField* field, DailyRewardStatus& s) {
    // Must be read before Refresh below, which overwrites field->status. Callers test s after a
    // true result, so an unchanged but closed day is still turned away.
    s = field->status;
    GameData* data = GameData::Instance();
    if (!data) return false;
    data->ReloadDailyLoginData();
    const size_t i = static_cast<size_t>(field->RewardIndex);
    const DailyRewardStatus now = i < data->dailyRewardStatus.size() ? data->dailyRewardStatus[i] : DailyRewardStatus::Locking;
    if (now == s) return true;
    if (Notify* n = Notify::Instance()) n->OnShowToast("Please try again!");
    Refresh();
    return false;
}

void DailyPopup::Grant(const std::vector<RewardData>& rewards) {
    if (RewardPopup* popup = rewardPopup.Get()) {
        popup->SetUp(rewards);
        popup->OnShow();
    }
    // Comes after the claim is recorded, so the selected day picks up its new status and its
    // buttons close.
    Refresh();
}

void DailyPopup::OnClaimClick() {
    RewardField* field = _currentRewardField.Get();
    DailyRewardStatus s;
    if (!field || !StillSame(field, s) || s != DailyRewardStatus::Unlocked) return;
    // Instance() needs no null check here, because StillSame returns false without GameData. A
    // longer marker list is the sign that the claim was recorded; otherwise no reward is shown.
    const size_t before = GameData::Instance()->DailyLoginMarkerList().size();
    GameData::Instance()->ClaimDailyReward(field->RewardIndex, field->rewards);
    if (GameData::Instance()->DailyLoginMarkerList().size() > before) Grant(field->rewards);
}

void DailyPopup::OnDoubleRewardClick() { ClaimAfterVideo(DoubleRewardPlacement, 2); }
void DailyPopup::OnRecoveryClick() { ClaimAfterVideo(RecoveryPlacement, 1); }

// The status is checked before the video so that none is played for a closed day. The callback
// then works out the day and its rewards afresh.
void DailyPopup::ClaimAfterVideo(const char* placement, int32_t multiplier) {
    RewardField* field = _currentRewardField.Get();
    DailyRewardStatus s;
    if (!field || !StillSame(field, s) || s != DailyRewardStatus::Unlocked) return;
    ObjectRef<DailyPopup> self(this);
    AdsManager::ShowVideoReward(
        [self, multiplier] {
            if (!self) return;
            // The day selected when the video ends; the store refuses it if it closed meanwhile.
            RewardField* f = self->_currentRewardField.Get();
            GameData* data = GameData::Instance();
            if (!f || !data) return;
            std::vector<RewardData> grant;
            // Builds a new list and leaves the field's own rewards as they are: with multiplier 2,
            // Sunday's 500 gold and 1 shake become 1000 and 2. Recovery uses 1 and pays the plain
            // amounts.
            for (const RewardData& r : f->rewards) grant.push_back({r.itemType, r.amount * multiplier});
            const size_t before = data->DailyLoginMarkerList().size();
            data->ReloadDailyLoginData();
            data->ClaimDailyReward(f->RewardIndex, grant);
            if (data->DailyLoginMarkerList().size() > before) self->Grant(grant);
        },
        nullptr, placement, 1, true);
}
