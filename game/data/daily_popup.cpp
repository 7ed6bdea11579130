#include "game/data/daily_popup.h"

#include <array>
#include <string>

#include "game/ads/ads_manager.h"
#include "game/ads/loading_ads.h"
#include "game/data/daily_ui.h"
#include "game/data/reward_popup.h"
#include "game/ui/notify.h"

using namespace engine;

// ---- RewardField ----------------------------------------------------------------------

void RewardField::Awake() {
    if (Button* b = button.Get())
        b->onClick.Add([this] {
            daily_ui::PlayClick();
            if (onClick) onClick(this);
        });
}

void RewardField::RefreshStatus(DailyRewardStatus newStatus) {
    status = newStatus;
    if (Image* lock = lockingImage.Get()) lock->gameObject().SetActive(newStatus == DailyRewardStatus::Locking);
    if (Image* tick = tickImage.Get()) tick->gameObject().SetActive(newStatus == DailyRewardStatus::Received);
}

void RewardField::SetSelect() {
    _scaleTween.Kill();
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
    _currentRewardField = nullptr;
    Refresh();
    GameData* data = GameData::Instance();
    const int today = GameData::ToDayRewardIndex();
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
        field->RefreshStatus(i < data->dailyRewardStatus.size() ? data->dailyRewardStatus[i] : DailyRewardStatus::Locking);
        field->onClick = [self](RewardField* f) {
            if (self) self->SelectField(f);
        };
    }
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
    if (!_fieldOpen)
        for (auto* ref : {&claimButton, &doubleRewardButton, &recoverButton})
            if (Button* b = ref->Get()) b->interactable = false;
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
            const bool shown = (ref == &recoverButton) != _isShowingClaimField;
            if (Button* b = ref->Get(); b && shown && b->transform().localScale().x >= 0.999f) b->interactable = true;
        }
    FadeLocks(_fieldOpen ? 0.f : kClosedVeilAlpha);
}

void DailyPopup::FadeLocks(float alpha) {
    for (auto* ref : {&claimLockingImage, &doubleLockingImage, &recoverLockingImage})
        if (Image* i = ref->Get()) {
            Tweens::Kill(i);
            daily_ui::FadeImage(i, alpha, 0.2f);
        }
}

void DailyPopup::ShowClaimField() {
    if (_isShowingClaimField) return;
    _isShowingClaimField = true;
    _recoverSeq.Kill();
    _claimSeq.Kill();
    if (Button* r = recoverButton.Get()) r->interactable = false;
    _claimSeq = Tweens::NewSequence(this);
    ObjectRef<DailyPopup> self(this);
    for (auto* b : {&claimButton, &doubleRewardButton})
        if (Button* button = b->Get()) button->gameObject().SetActive(true);
    if (Button* c = claimButton.Get())
        _claimSeq.Insert(0, Tweens::Scale(&c->transform(), 1.f, 0.15f).SetEase(Ease::OutBack).OnComplete([self] {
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
    Refresh();
}

void DailyPopup::OnClaimClick() {
    RewardField* field = _currentRewardField.Get();
    DailyRewardStatus s;
    if (!field || !StillSame(field, s) || s != DailyRewardStatus::Unlocked) return;
    const size_t before = GameData::Instance()->DailyLoginMarkerList().size();
    GameData::Instance()->ClaimDailyReward(field->RewardIndex, field->rewards);
    if (GameData::Instance()->DailyLoginMarkerList().size() > before) Grant(field->rewards);
}

void DailyPopup::OnDoubleRewardClick() { ClaimAfterVideo(DoubleRewardPlacement, 2); }
void DailyPopup::OnRecoveryClick() { ClaimAfterVideo(RecoveryPlacement, 1); }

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
            for (const RewardData& r : f->rewards) grant.push_back({r.itemType, r.amount * multiplier});
            const size_t before = data->DailyLoginMarkerList().size();
            data->ReloadDailyLoginData();
            data->ClaimDailyReward(f->RewardIndex, grant);
            if (data->DailyLoginMarkerList().size() > before) self->Grant(grant);
        },
        nullptr, placement, 1, true);
}

// ---- builder --------------------------------------------------------------------------

namespace {

const std::array<std::vector<RewardData>, 7>& WeekRewards() {
    static const std::array<std::vector<RewardData>, 7> week{{
        {{ItemType::Gold, 100}},
        {{ItemType::Gold, 150}},
        {{ItemType::BoosterHammer, 1}},
        {{ItemType::Gold, 200}},
        {{ItemType::BoosterPick, 1}},
        {{ItemType::Gold, 300}},
        {{ItemType::Gold, 500}, {ItemType::BoosterShake, 1}},
    }};
    return week;
}

const char* ItemIconPath(ItemType type) {
    switch (type) {
        case ItemType::Gold: return "Sprites/Item/Gold";
        case ItemType::BoosterShake: return "Sprites/Item/BoosterShake";
        case ItemType::BoosterHammer: return "Sprites/Item/BoosterHammer";
        case ItemType::BoosterPick: return "Sprites/Item/BoosterPick";
    }
    return "";
}

RewardField* BuildField(Transform* parent, int day, Vec2 at, Vec2 size) {
    static const char* const kNames[7] = {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"};
    RectTransform* rect = ui_build::Rect(std::string("Day") + std::to_string(day + 1), parent, {{0.5f, 1}, at, size});
    Transform* r = &rect->transform();
    UIShiny* shiny = daily_ui::AddShiny(r, {{0.5f, 0.5f}, {0, 10}, {size.x * 1.25f, size.x * 1.25f}}, Color(1, 0.93f, 0.6f, 1));
    engine::Image* plate = ui_build::AddImage(&rect->gameObject(), ui_build::UISprite("Sprites/UI/Panel_9Slice"),
                                              day == 6 ? Color::FromHex("#FFE08A") : Color::FromHex("#FFF0D6"), true);
    auto* button = rect->gameObject().AddComponent<Button>();
    button->targetGraphic = plate;
    button->transition = Button::Transition::None;
    ui_build::Text("Day", r, {{0.5f, 1}, {0, -34}, {size.x, 50}}, kNames[day], 38, daily_ui::TitleColor());
    const auto& rewards = WeekRewards()[static_cast<size_t>(day)];
    const float iconSize = 110;
    const float spread = rewards.size() > 1 ? 130.f : 0.f;
    for (size_t i = 0; i < rewards.size(); ++i) {
        const float x = (static_cast<float>(i) - (rewards.size() - 1) * 0.5f) * spread;
        ui_build::Image("Icon", r, {{0.5f, 0.5f}, {x, 8}, {iconSize, iconSize}}, ItemIconPath(rewards[i].itemType));
        RichText* amount = ui_build::Text("Amount", r, {{0.5f, 0}, {x, 40}, {size.x * 0.6f, 56}},
                                          "x" + std::to_string(rewards[i].amount), 42, Color::White());
        amount->outline = true;
        amount->outlineColor = Color(0.45f, 0.22f, 0.08f, 1);
        amount->outlineWidth = 4;
    }
    engine::Image* border = ui_build::AddImage(&ui_build::Rect("Border", r, {{0.5f, 0.5f}, {}, size + Vec2{14, 14}})->gameObject(),
                                               ui_build::Sliced("Sprites/UI/Frame", 44), Color(1, 0.55f, 0.1f, 0));
    border->gameObject().SetActive(false);
    engine::Image* lock = ui_build::Image("Locking", r, {{0.5f, 0.5f}, {}, size}, "Sprites/UI/Panel_Dim");
    ui_build::Image("LockIcon", &lock->transform(), {{0.5f, 0.5f}, {0, 0}, {90, 90}}, "Sprites/UI/Lock");
    engine::Image* tick = ui_build::Image("Tick", r, {{0.5f, 0.5f}, {}, size}, "Sprites/UI/Panel_Dim", Color(1, 1, 1, 0.55f));
    ui_build::Image("TickIcon", &tick->transform(), {{0.5f, 0.5f}, {0, 0}, {120, 120}}, "Sprites/UI/Tick");
    auto* field = rect->gameObject().AddComponent<RewardField>();
    field->rewards = rewards;
    field->button = button;
    field->selectingBorderImage = border;
    field->lockingImage = lock;
    field->tickImage = tick;
    field->uiShiny = shiny;
    field->scaleAnimCurve = AnimationCurve({{0, 0, 0, 0}, {0.6f, 1.25f, 0, 0}, {1, 1, 0, 0}});
    field->RewardIndex = day;
    return field;
}

/// A dark veil over a button for its locked look.
engine::Image* Veil(Button* b) {
    RectTransform* rect = ui_build::Rect("Locking", &b->transform(), {});
    ui_build::Stretch(rect);
    return ui_build::AddImage(&rect->gameObject(), ui_build::UISprite("Sprites/UI/Panel_Dim"), Color(0, 0, 0, 0));
}

}  // namespace

DailyPopup* CreateDailyPopup(Transform* parent, RewardPopup* rewardPopup) {
    daily_ui::Shell shell = daily_ui::BuildShell("DailyPopup", parent, {980, 1420}, "DAILY REWARD");
    Transform* c = &shell.content->transform();
    ui_build::Text("Caption", c, {{0.5f, 1}, {0, -150}, {880, 60}}, "Log in every day for a reward!", 44, daily_ui::TextColor());
    RectTransform* grid = ui_build::Rect("Days", c, {{0.5f, 1}, {0, -215}, {900, 930}, {0.5f, 1}});
    std::vector<ObjectRef<RewardField>> fields;
    const Vec2 cell{270, 290};
    for (int day = 0; day < 7; ++day) {
        Vec2 at;
        Vec2 size = cell;
        if (day < 6) at = {(day % 3 - 1) * 295.f, -(day / 3) * 315.f - cell.y * 0.5f};
        else {
            size = {860, cell.y};
            at = {0, -2 * 315.f - cell.y * 0.5f};
        }
        fields.emplace_back(BuildField(&grid->transform(), day, at, size));
    }
    Button* claim = ui_build::Button("Claim", c, {{0.5f, 0}, {-200, 120}, {380, 140}}, "Sprites/UI/Button_Green", "CLAIM", 58);
    Button* doubled = ui_build::Button("Double", c, {{0.5f, 0}, {200, 120}, {380, 140}}, "Sprites/UI/Button_Blue",
                                       "<sprite=0> x2", 58);
    Button* recover = ui_build::Button("Recover", c, {{0.5f, 0}, {0, 120}, {480, 140}}, "Sprites/UI/Button_Orange",
                                       "<sprite=0> RECOVER", 54);
    engine::Image* claimLock = Veil(claim);
    engine::Image* doubleLock = Veil(doubled);
    engine::Image* recoverLock = Veil(recover);
    CreateLoadingAds(&doubled->transform());
    CreateLoadingAds(&recover->transform());

    auto* popup = shell.root->AddComponent<DailyPopup>();
    daily_ui::Wire(popup, shell);
    popup->closeButton = shell.closeButton;
    popup->backButton = shell.closeButton;
    popup->claimButton = claim;
    popup->doubleRewardButton = doubled;
    popup->recoverButton = recover;
    popup->rewardPopup = rewardPopup;
    popup->claimLockingImage = claimLock;
    popup->doubleLockingImage = doubleLock;
    popup->recoverLockingImage = recoverLock;
    popup->rewardFields = std::move(fields);
    return popup;
}
