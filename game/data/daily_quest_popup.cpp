#include "game/data/daily_quest_popup.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/platform/resources.h"
#include "game/data/daily_ui.h"
#include "game/data/daily_video_reward_popup.h"
#include "game/data/game_config.h"
#include "game/data/reward_popup.h"
#include "game/data/setting_system.h"
#include "game/ui/home_scene.h"
#include "game/ui/notify.h"

using namespace engine;

// ---- AnimatedUIImage -----------------------------------------------------------------

void AnimatedUIImage::SetAnimatedAlpha(float alpha) {
    if (engine::Image* img = GetComponent<engine::Image>()) img->color.a = alpha;
}
void AnimatedUIImage::SetAnimatedSprite(const std::shared_ptr<Sprite>& sprite) {
    if (engine::Image* img = GetComponent<engine::Image>()) img->sprite = sprite;
}

// ---- ProgressBar ---------------------------------------------------------------------

void ProgressBar::SetFill(float p) {
    if (RectTransform* fill = progressRectTransform.Get()) {
        fill->SetAnchors({0, 0}, {std::clamp(p, 0.f, 100.f) / 100.f, 1});
        fill->SetOffsetMin({0, 0});
        fill->SetOffsetMax({0, 0});
    }
}

void ProgressBar::SetNewProgressImmediate(float newProgress100) {
    const float p = std::clamp(newProgress100, 0.f, 100.f);
    Routines::Stop(_fillRoutine);
    _desProgress100 = p;
    _shown = p;
    SetFill(p);
    const int whole = static_cast<int>(p);
    if (whole != _currentProgress100) {
        const int pre = _currentProgress100;
        _currentProgress100 = whole;
        if (onChangeProgressValue) onChangeProgressValue(pre, whole);
    }
}

void ProgressBar::SetNewProgress(float newProgress100) {
    _desProgress100 = std::clamp(newProgress100, 0.f, 100.f);
    if (!gameObject().activeInHierarchy()) {
        SetNewProgressImmediate(_desProgress100);
        return;
    }
    if (_fillRoutine.IsNull() || !_fillRoutine.IsRunning()) _fillRoutine = Routines::Start(this, IEFill());
}

Routine ProgressBar::IEFill() {
    _shown = std::max(0.f, static_cast<float>(_currentProgress100));
    while (_shown < _desProgress100) {
        _shown = std::clamp(_shown + speed * Time::unscaledDeltaTime(), 0.f, _desProgress100);
        SetFill(_shown);
        const int whole = static_cast<int>(_shown);
        if (whole != _currentProgress100) {
            const int pre = _currentProgress100;
            _currentProgress100 = whole;
            if (onChangeProgressValue) onChangeProgressValue(pre, whole);
        }
        co_await NextFrame();
    }
}

void ProgressBar::Reset() {
    onChangeProgressValue = nullptr;
    SetNewProgressImmediate(0);
}

// ---- DailyQuestRewardInfo ------------------------------------------------------------

std::string DailyQuestRewardInfo::BuildText(const std::vector<RewardData>& list, bool separate, int wrapCount) {
    std::string text;
    auto item = [](const RewardData& r) { return r.ToText("x") + "   "; };
    const int wrap = std::max(1, wrapCount);
    if (!separate) {
        int count = 0;
        for (const RewardData& r : list) {
            if (count >= wrap) {
                text += "\n";
                count -= wrap;
            }
            text += item(r);
            ++count;
        }
        return text;
    }
    // Sums per type, boosters on the first line, the others after it.
    std::vector<RewardData> boosters, others;
    for (const RewardData& r : list) {
        auto& group = r.itemType == ItemType::Gold ? others : boosters;
        auto it = std::find_if(group.begin(), group.end(), [&](const RewardData& g) { return g.itemType == r.itemType; });
        if (it == group.end()) group.push_back(r);
        else it->amount += r.amount;
    }
    for (const RewardData& r : boosters) text += item(r);
    text += "\n";
    const int lineWrap = std::max(wrap, static_cast<int>(boosters.size()));
    int count = 0;
    for (const RewardData& r : others) {
        if (count >= lineWrap) {
            text += "\n";
            count -= lineWrap;
        }
        text += item(r);
        ++count;
    }
    return text;
}

void DailyQuestRewardInfo::SetNewData(const std::vector<RewardData>* rewardData) {
    RichText* info = infoTmp.Get();
    if (!info) return;
    info->SetText(rewardData ? BuildText(*rewardData, isSeparateBetweenBoosterAndOthers, wrapCount) : "");
    if (rewardData && !rewardData->empty())
        if (RectTransform* detail = detailRectTransform.Get())
            detail->SetSizeDelta({info->preferredWidth() + padding.x * 2, info->preferredHeight() + padding.y * 2});
}

bool DailyQuestRewardInfo::IsShowing() const { return gameObject().activeSelf() && canvasGroup && canvasGroup->alpha > 0; }

void DailyQuestRewardInfo::Show() {
    CanvasGroup* g = canvasGroup.Get();
    if (!g) return;
    Tweens::Kill(g);
    Tweens::Kill(&transform());
    g->alpha = 0;
    transform().SetLocalScale(0.f);
    gameObject().SetActive(true);
    Tweens::Scale(&transform(), 1.f, 0.25f).SetEase(Ease::OutBack).SetUpdate(true);
    daily_ui::FadeGroup(g, 1.f, 0.2f);
}

void DailyQuestRewardInfo::Hide() {
    CanvasGroup* g = canvasGroup.Get();
    if (!g || !gameObject().activeSelf()) return;
    Tweens::Kill(g);
    Tweens::Kill(&transform());
    ObjectRef<DailyQuestRewardInfo> self(this);
    Tweens::Scale(&transform(), 0.f, 0.15f).SetEase(Ease::InBack).SetUpdate(true).OnComplete([self] {
        if (self) self->gameObject().SetActive(false);
    });
    daily_ui::FadeGroup(g, 0.f, 0.1f);
}

void DailyQuestRewardInfo::HideImmediate() {
    if (CanvasGroup* g = canvasGroup.Get()) {
        Tweens::Kill(g);
        g->alpha = 0;
    }
    Tweens::Kill(&transform());
    transform().SetLocalScale(0.f);
    gameObject().SetActive(false);
}

// ---- DailyQuestRewardUI --------------------------------------------------------------

void DailyQuestRewardUI::Awake() {
    if (Button* b = button.Get())
        b->onClick.Add([this] {
            _clickTween.Kill();
            if (Transform* img = rewardImageGo.Get()) {
                img->SetLocalScale(1.f);
                _clickTween = Tweens::Scale(img, 1.2f, 0.25f).SetUpdate(true);
                if (!pingPongAnimCurve.empty()) _clickTween.SetEase(pingPongAnimCurve);
            }
            if (_onClick) _onClick(this);
        });
}

void DailyQuestRewardUI::Init(int newIndex, std::function<void(DailyQuestRewardUI*)> onClickAction,
                              std::function<void()> playExplodeRewardSound) {
    const auto& boxes = GameConfig::DailyQuestRewardConfigList();
    Index = std::clamp(newIndex, 0, static_cast<int>(boxes.size()) - 1);
    Data = &boxes[static_cast<size_t>(Index)];
    _onClick = std::move(onClickAction);
    _explodeSound = std::move(playExplodeRewardSound);
    if (DailyQuestRewardInfo* info = rewardInfo.Get()) info->SetNewData(&Data->rewardsData);
    if (RichText* t = pointRequireTmp.Get()) t->SetText(std::to_string(Data->pointRequired));
    if (GameData* data = GameData::Instance()) {
        const auto& states = data->DailyQuestsData().rewardBoxStatus;
        if (Index < static_cast<int>(states.size())) Status = states[static_cast<size_t>(Index)];
    }
    Tweens::Kill(this);
    _claimSeq.Kill();
    HideRewardInfoImmediate();
    if (Transform* img = rewardImageGo.Get()) img->SetLocalScale(1.f);
    if (engine::Image* glow = openGlowImage.Get()) glow->gameObject().SetActive(false);
}

void DailyQuestRewardUI::RefreshImmediate() {
    if (Status == QuestBoxLocked) SetInProgress();
    else if (Status == QuestBoxClaimable) SetComplete();
    else SetClaimed();
}

void DailyQuestRewardUI::SetInProgress() {
    if (Animator* a = hopQuaSkeletonGraphic.Get()) a->Play(kIdle);
}
void DailyQuestRewardUI::SetComplete() {
    if (Animator* a = hopQuaSkeletonGraphic.Get()) a->Play(kDone);
}
void DailyQuestRewardUI::SetClaimed() {
    if (Animator* a = hopQuaSkeletonGraphic.Get()) a->Play(kIdleAfter);
}

float DailyQuestRewardUI::DoneAnimTime() const {
    const Animator* a = hopQuaSkeletonGraphic.Get();
    if (!a || !a->IsInState(kDone) || !a->controller()) return 0;
    const AnimationClip* clip = a->controller()->Find(kDone);
    return clip ? static_cast<float>(std::fmod(a->normalizedTime(), 1.0f)) * clip->length : 0;
}

void DailyQuestRewardUI::Complete(float animTime) {
    HideRewardInfo();
    if (Animator* a = hopQuaSkeletonGraphic.Get()) {
        a->Play(kDone);
        a->Advance(animTime);
    }
}

void DailyQuestRewardUI::Claim(std::function<void()> onComplete) {
    if (isShowingClaimRewardTutorial) {
        if (GameObject* hint = ClaimRewardTutorial.Get()) hint->SetActive(false);
        isShowingClaimRewardTutorial = false;
        if (GameData* data = GameData::Instance()) data->SetShowClaimDailyQuestTutorial(false);
    }
    float d = 0.6f;
    if (Animator* a = hopQuaSkeletonGraphic.Get()) {
        a->Play(kOpen);
        if (a->controller())
            if (const AnimationClip* clip = a->controller()->Find(kOpen)) d = clip->length;
    }
    engine::Image* glow = openGlowImage.Get();
    if (glow) {
        glow->transform().SetLocalScale(0.f);
        glow->color = Color(1, 1, 1, 0);
        glow->gameObject().SetActive(true);
    }
    _claimSeq.Kill();
    _claimSeq = Tweens::NewSequence(this);
    ObjectRef<DailyQuestRewardUI> self(this);
    _claimSeq.InsertCallback(std::max(0.f, d - 0.25f), [self] {
        if (self && self->_explodeSound) self->_explodeSound();
    });
    if (glow) {
        _claimSeq.Insert(d - 0.2f, daily_ui::FadeImage(glow, 1.f, 0.15f));
        _claimSeq.Insert(d - 0.2f, Tweens::Scale(&glow->transform(), 1.f, 0.2f));
    }
    _claimSeq.InsertCallback(d - 0.1f, [self] {
        if (self)
            if (UIShiny* s = self->openBlinkFx.Get()) s->Play();
    });
    _claimSeq.InsertCallback(d + 0.1f, [onComplete = std::move(onComplete)] {
        if (onComplete) onComplete();
    });
    if (glow) _claimSeq.Insert(d + 0.2f, daily_ui::FadeImage(glow, 0.f, 0.1f));
    _claimSeq.SetUpdate(true);
}

void DailyQuestRewardUI::ShowRewardInfo() {
    if (DailyQuestRewardInfo* info = rewardInfo.Get()) info->Show();
    if (RichText* t = pointRequireTmp.Get()) daily_ui::FadeText(t, 0.f, 0.1f);
}

void DailyQuestRewardUI::HideRewardInfo() {
    if (DailyQuestRewardInfo* info = rewardInfo.Get()) info->Hide();
    if (RichText* t = pointRequireTmp.Get()) daily_ui::FadeText(t, 1.f, 0.1f);
}

void DailyQuestRewardUI::HideRewardInfoImmediate() {
    if (DailyQuestRewardInfo* info = rewardInfo.Get()) info->HideImmediate();
    if (RichText* t = pointRequireTmp.Get()) t->color.a = 1;
}

void DailyQuestRewardUI::ShowClaimTutorial(GameObject* hint) {
    if (!hint) {
        Log::Error("QUEST: Claim reward cannot be null!");
        return;
    }
    if (isShowingClaimRewardTutorial) return;
    ClaimRewardTutorial = hint;
    Transform* anchor = rewardImageGo.Get() ? rewardImageGo.Get() : &transform();
    hint->transform().SetPosition(anchor->position() + Vec3{0.35f, -0.55f, 0});
    hint->SetActive(true);
    isShowingClaimRewardTutorial = true;
}

// ---- star burst ----------------------------------------------------------------------

void FxObject::Kill() {
    _moveSeq.Kill();
    IsUsing = false;
    gameObject().SetActive(false);
}

void FxObject::Move(Vec3 spawnPos, Vec3 stayPos, Vec3 des, float delayMove, std::function<void()> onComplete) {
    gameObject().SetActive(true);
    _moveSeq.Kill();
    transform().SetPosition(spawnPos);
    transform().SetLocalScale(0.f);
    _moveSeq = Tweens::NewSequence(this);
    _moveSeq.Insert(0, Tweens::Scale(&transform(), 1.f, 0.2f).SetEase(Ease::OutBack));
    Tween rest = Tweens::Move(&transform(), stayPos.xy(), 0.6f);
    if (!moveCurve.empty()) rest.SetEase(moveCurve);
    _moveSeq.Insert(0, rest);
    _moveSeq.Insert(delayMove + 0.4f, Tweens::Move(&transform(), des.xy(), 0.25f).SetEase(Ease::InQuad));
    _moveSeq.AppendCallback([onComplete = std::move(onComplete)] {
        if (onComplete) onComplete();
    });
    _moveSeq.SetUpdate(true);
}

void SpawnFx::Play(int amount, Vec3 spawnPos, Vec3 des, std::function<void()> onCompletePerFx,
                   std::function<void()> onCompleteFirstFx) {
    if (SettingSystem::Instance()->IsSoundOn()) daily_ui::PlayGetItem();
    std::vector<FxObject*> taken;
    for (auto& ref : _spawnedList)
        if (FxObject* fx = ref.Get(); fx && !fx->IsUsing && static_cast<int>(taken.size()) < amount) taken.push_back(fx);
    while (static_cast<int>(taken.size()) < amount && fxFactory) {
        FxObject* made = fxFactory(&transform());
        if (!made) break;
        _spawnedList.emplace_back(made);
        taken.push_back(made);
    }
    const int n = static_cast<int>(taken.size());
    // The radius is in canvas units; positions are in world units.
    const float worldPerUnit = transform().lossyScale().x;
    for (int i = 0; i < n; ++i) {
        FxObject* fx = taken[static_cast<size_t>(i)];
        fx->IsUsing = true;
        const float delay = Random::Range(0.f, 0.2f);
        const float a = (i * 360.f / n + 90.f) * 3.14159265f / 180.f;
        const Vec3 rest = spawnPos + Vec3{std::cos(a), std::sin(a), 0} * (spawnSpaceRadius * worldPerUnit);
        ObjectRef<FxObject> ref(fx);
        std::function<void()> first = i == 0 ? onCompleteFirstFx : nullptr;
        fx->Move(spawnPos, rest, des, delay, [ref, onCompletePerFx, first] {
            if (FxObject* f = ref.Get()) {
                f->IsUsing = false;
                f->gameObject().SetActive(false);
            }
            if (onCompletePerFx) onCompletePerFx();
            if (first) first();
        });
    }
}

void SpawnFx::OnDisable() {
    for (auto& ref : _spawnedList)
        if (FxObject* fx = ref.Get()) fx->Kill();
}

// ---- DailyQuestUI --------------------------------------------------------------------

void DailyQuestUI::Awake() {
    if (Button* b = button.Get())
        b->onClick.Add([this] {
            daily_ui::PlayClick();
            if (Data.status == DailyQuestStatus::Complete) Claim();
            else if (Data.status == DailyQuestStatus::InProgress) Go();
        });
}

void DailyQuestUI::ResetButton() {
    _claimBtnSeq.Kill();
    if (Button* b = button.Get()) {
        if (!_buttonRestKnown) {
            _buttonRest = b->transform().localPosition();
            _buttonRestKnown = true;
        }
        b->transform().SetLocalScale(1.f);
        b->transform().SetLocalPosition(_buttonRest);
    }
}

void DailyQuestUI::RefreshImages() {
    const bool complete = Data.status == DailyQuestStatus::Complete;
    if (engine::Image* bg = bgImage.Get()) bg->sprite = complete ? bgCompleteSprite : bgInProgressSprite;
    if (engine::Image* bt = btnImage.Get()) bt->sprite = complete ? btnCompleteSprite : btnInProgressSprite;
    if (GameObject* c = claimTmpGo.Get()) c->SetActive(complete);
    if (GameObject* g = goTmpGo.Get()) g->SetActive(!complete);
    if (UIShiny* blink = blinkFx.Get()) {
        if (complete) blink->Play();
        else blink->Stop();
    }
    ResetButton();
    Button* b = button.Get();
    if (!complete || !b) return;
    _claimBtnSeq = Tweens::NewSequence(this);
    // A bounce that stays in the row's right end, clear of the quest's text.
    Tween grow = Tweens::Scale(&b->transform(), 1.1f, 0.45f);
    Tween lift = Tweens::LocalMoveY(&b->transform(), _buttonRest.y + 12, 0.45f);
    if (!buttonAnimCurve.empty()) {
        grow.SetEase(buttonAnimCurve);
        lift.SetEase(buttonAnimCurve);
    }
    _claimBtnSeq.AppendInterval(0.6f).Append(grow).Join(lift).SetLoops(-1).SetUpdate(true);
}

void DailyQuestUI::Init(const DailyQuest& data, std::function<void(DailyQuestUI*)> spawnFxAction,
                        std::function<void(DailyQuestUI*)> startClaimAction, std::function<void(DailyQuestUI*)> onCompleteClaim) {
    Data = data;
    _spawnFx = std::move(spawnFxAction);
    _startClaim = std::move(startClaimAction);
    _completeClaim = std::move(onCompleteClaim);
    _claimSeq.Kill();
    _moveSeq.Kill();
    RefreshImages();
    if (RichText* t = requireTmp.Get()) t->SetText("x" + std::to_string(data.Star()));
    if (RichText* t = descriptionTmp.Get()) t->SetText(data.Description());
    if (RichText* t = progressTmp.Get())
        t->SetText(std::to_string(std::min(data.time, data.require)) + "/" + std::to_string(data.require));
    if (ProgressBar* bar = progressBar.Get())
        bar->SetNewProgressImmediate(std::nearbyint(std::min(data.time, data.require) * 100.f / std::max(1, data.require)));
    if (engine::Image* star = pointImage.Get()) star->gameObject().SetActive(true);
    if (RichText* t = requireTmp.Get()) t->gameObject().SetActive(true);
    if (UIShiny* fx = explodeFx.Get()) fx->Stop();
}

void DailyQuestUI::Show(float delay) {
    gameObject().SetActive(true);
    CanvasGroup* g = canvasGroup.Get();
    if (g) {
        g->interactable = false;
        g->alpha = 0;
    }
    transform().SetLocalScale(0.f);
    _showSeq.Kill();
    _showSeq = Tweens::NewSequence(this);
    if (g) _showSeq.Insert(delay, daily_ui::FadeGroup(g, 1.f, 0.2f));
    _showSeq.Insert(delay, Tweens::Scale(&transform(), 1.f, 0.2f));
    ObjectRef<DailyQuestUI> self(this);
    _showSeq.AppendCallback([self] {
        if (self && self->canvasGroup) self->canvasGroup->interactable = true;
    });
    _showSeq.SetUpdate(true);
}

void DailyQuestUI::Go() {
    if (CanvasGroup* g = canvasGroup.Get()) g->interactable = false;
    if (Data.id != static_cast<int32_t>(DailyQuestId::Login)) HomeScene::Play();
}

void DailyQuestUI::Claim() {
    CanvasGroup* g = canvasGroup.Get();
    if (g) g->interactable = false;
    GameData* data = GameData::Instance();
    if (!data) return;
    if (data->CheckResetDailyQuest()) {
        if (Notify* n = Notify::Instance()) n->OnShowToast("Something goes wrong.. Please try again!");
        data->ResetDailyQuestsData();
        if (g) g->interactable = true;
        return;
    }
    ResetButton();
    _moveSeq.Kill();
    _claimSeq.Kill();
    if (_startClaim) _startClaim(this);
    if (UIShiny* b = blinkFx.Get()) b->Stop();
    if (UIShiny* e = explodeFx.Get()) e->Play();
    ObjectRef<DailyQuestUI> self(this);
    _claimSeq = Tweens::NewSequence(this);
    _claimSeq.Insert(0, Tweens::Scale(&transform(), 1.03f, 0.1f));
    _claimSeq.InsertCallback(0.1f, [self] {
        if (!self) return;
        if (engine::Image* star = self->pointImage.Get()) star->gameObject().SetActive(false);
        if (RichText* t = self->requireTmp.Get()) t->gameObject().SetActive(false);
        if (self->_spawnFx) self->_spawnFx(self.Get());
    });
    _claimSeq.Insert(0.5f, Tweens::LocalMoveY(&transform(), transform().localPosition().y + 100, 0.15f));
    if (g) _claimSeq.Insert(0.55f, daily_ui::FadeGroup(g, 0.f, 0.1f));
    _claimSeq.AppendCallback([self] {
        if (!self) return;
        if (self->_completeClaim) self->_completeClaim(self.Get());
        self->gameObject().SetActive(false);
    });
    _claimSeq.SetUpdate(true);
    data->ClaimDailyQuest(Data.id);
}

void DailyQuestUI::MoveToNewLocalPos(Vec2 newLocalPos, float delay, std::function<void()> onComplete) {
    _moveSeq.Kill();
    _moveSeq = Tweens::NewSequence(this);
    _moveSeq.Insert(delay, Tweens::LocalMove(&transform(), newLocalPos, 0.2f));
    _moveSeq.AppendCallback([onComplete = std::move(onComplete)] {
        if (onComplete) onComplete();
    });
    _moveSeq.SetUpdate(true);
}

// ---- DailyQuestPopup -----------------------------------------------------------------

void DailyQuestPopup::Awake() {
    if (Button* b = closeButton.Get())
        b->onClick.Add([this] {
            daily_ui::PlayClick();
            OnClose();
        });
}

void DailyQuestPopup::OnEnable() {
    if (!GameData::IsNotNull()) return;
    GameData* data = GameData::Instance();
    _reloadSub = data->OnReloadDailyQuest.Add([this] { OnReloadDailyQuest(); });
    _claimSub = data->OnClaimQuest.Add([this](int32_t id) { OnClaimAQuest(id); });
}

void DailyQuestPopup::OnDisable() {
    if (!GameData::IsNotNull()) return;
    GameData* data = GameData::Instance();
    if (_reloadSub) data->OnReloadDailyQuest.Remove(_reloadSub);
    if (_claimSub) data->OnClaimQuest.Remove(_claimSub);
    _reloadSub = _claimSub = 0;
}

void DailyQuestPopup::SetContentInteractable(bool on) {
    if (CanvasGroup* g = contentCanvasGroup.Get()) g->interactable = on;
}

void DailyQuestPopup::OnShow() {
    SetContentInteractable(false);
    GameData* data = GameData::Instance();
    // The object may still be inactive here: a new deal's rebuild waits for the build below.
    if (data && data->CheckResetDailyQuest()) data->ResetDailyQuestsData();
    InGamePopupBase::OnShow();
    InitQuests();
    if (ProgressBar* bar = progressBar.Get()) bar->onChangeProgressValue = [this](int pre, int now) { OnChangeProgressBarValue(pre, now); };
    _isFirstTimeOnShow = false;
}

void DailyQuestPopup::OnCompleteShow() {
    SetContentInteractable(true);
    if (TimeCountDown* c = timeCountDown.Get()) c->onReset = [this] { OnMidnight(); };
    if (UIShiny* b = pointBlinkFx.Get()) b->Play();
}

void DailyQuestPopup::OnClose() {
    if (TimeCountDown* c = timeCountDown.Get()) c->onReset = nullptr;
    InGamePopupBase::OnClose();
    SetContentInteractable(false);
    if (UIShiny* b = pointBlinkFx.Get()) b->Stop();
}

Vec2 DailyQuestPopup::GetLocalPosOfQuestUIByIndex(int i) const {
    // Rows are the container's children, centred on it.
    return {0, -(contentPaddingTop + (i + 0.5f) * rowSize.y + spaceY * i)};
}

void DailyQuestPopup::SetContainerHeight(size_t n) {
    RectTransform* container = dailyQuestUIContainer.Get();
    if (!container) return;
    const float h = n == 0 ? 0.f : contentPaddingTop + n * (rowSize.y + spaceY) - spaceY + contentPaddingBottom;
    container->SetSizeDelta({container->sizeDelta().x, h});
}

void DailyQuestPopup::SetPoints(int star) {
    if (RichText* t = pointTmpu.Get()) t->SetText("x" + std::to_string(star));
}

void DailyQuestPopup::InitQuests() {
    GameData* data = GameData::Instance();
    if (!data) return;
    const DailyQuestsData& day = data->DailyQuestsData();
    _dailyQuestUis.clear();
    std::vector<DailyQuest> open;
    for (const DailyQuest& q : day.quests)
        if (q.status != DailyQuestStatus::Done) open.push_back(q);
    std::stable_sort(open.begin(), open.end(), [](const DailyQuest& a, const DailyQuest& b) { return a.CompareTo(b) < 0; });
    SetContainerHeight(open.size());
    if (ScrollRect* scroll = scrollRect.Get()) {
        scroll->StopMovement();
        if (!_isFirstTimeOnShow) scroll->SetVerticalNormalizedPosition(1);
    }
    for (auto& ref : spawnedDailyQuestUis)
        if (DailyQuestUI* row = ref.Get()) row->gameObject().SetActive(false);
    Transform* container = dailyQuestUIContainer ? &dailyQuestUIContainer->transform() : nullptr;
    while (spawnedDailyQuestUis.size() < open.size() && questRowFactory && container) {
        DailyQuestUI* row = questRowFactory(container);
        if (!row) break;
        row->gameObject().SetActive(false);
        spawnedDailyQuestUis.emplace_back(row);
    }
    ObjectRef<DailyQuestPopup> self(this);
    for (size_t i = 0; i < open.size() && i < spawnedDailyQuestUis.size(); ++i) {
        DailyQuestUI* row = spawnedDailyQuestUis[i].Get();
        if (!row) continue;
        row->Init(
            open[i], [self](DailyQuestUI* r) { if (self) self->OnSpawnFx(r); },
            [self](DailyQuestUI*) {
                if (self && self->lockingQuestFieldActions) self->lockingQuestFieldActions->SetActive(true);
            },
            [self](DailyQuestUI* r) { if (self) self->OnCompleteClaimQuest(r); });
        const Vec2 pos = GetLocalPosOfQuestUIByIndex(static_cast<int>(i));
        row->transform().SetLocalPosition({pos.x, pos.y, 0});
        row->Show(static_cast<float>(i) * 0.075f);
        _dailyQuestUis.emplace_back(row);
    }

    // The boxes along the track.
    _dailyQuestRewardUIs.clear();
    for (auto& ref : spawnedDailyQuestRewardUis)
        if (DailyQuestRewardUI* box = ref.Get()) box->gameObject().SetActive(false);
    Transform* track = dailyQuestRewardUIContainer ? &dailyQuestRewardUIContainer->transform() : nullptr;
    while (spawnedDailyQuestRewardUis.size() < day.rewardBoxStatus.size() && rewardBoxFactory && track) {
        DailyQuestRewardUI* box = rewardBoxFactory(track);
        if (!box) break;
        spawnedDailyQuestRewardUis.emplace_back(box);
    }
    int max = GameConfig::MaxDailyQuestPoint();
    if (max == 0) {
        Log::Error("QUEST: Max point error! %d", max);
        max = 1;
    }
    const float width = dailyQuestRewardUIContainer ? dailyQuestRewardUIContainer->sizeDelta().x : 0;
    for (size_t i = 0; i < day.rewardBoxStatus.size() && i < spawnedDailyQuestRewardUis.size(); ++i) {
        DailyQuestRewardUI* box = spawnedDailyQuestRewardUis[i].Get();
        if (!box) continue;
        _dailyQuestRewardUIs.emplace_back(box);
        if (i == 0 && data->ShowClaimDailyQuestTutorial()) box->ClaimRewardTutorial = claimRewardTutorial.Get();
        box->gameObject().SetActive(true);
        box->Init(static_cast<int>(i), [self](DailyQuestRewardUI* b) { if (self) self->OnClickQuestReward(b); }, [] {
            if (SettingSystem::Instance()->IsSoundOn()) daily_ui::PlayGetItem();
        });
        box->RefreshImmediate();
        box->HideRewardInfoImmediate();
        const float x = width * box->Data->pointRequired / max - width / 2;
        box->transform().SetLocalPosition({x, 0, 0});
    }
    CheckAndShowClaimRewardTutorial();
    if (ProgressBar* bar = progressBar.Get()) {
        bar->onChangeProgressValue = nullptr;
        bar->SetNewProgressImmediate(std::nearbyint(day.star * 100.f / max));
    }
    SetPoints(day.star);
    if (GameObject* lock = lockingQuestFieldActions.Get()) lock->SetActive(false);
    if (CanvasGroup* out = outOfQuestCanvasGroup.Get()) {
        out->gameObject().SetActive(_dailyQuestUis.empty());
        out->alpha = _dailyQuestUis.empty() ? 1.f : 0.f;
    }
}

void DailyQuestPopup::OnReloadDailyQuest() {
    if (!gameObject().activeInHierarchy()) {
        Log::Error("QUEST: Object is null!");
        return;
    }
    InitQuests();
    if (ProgressBar* bar = progressBar.Get()) bar->onChangeProgressValue = [this](int pre, int now) { OnChangeProgressBarValue(pre, now); };
    SetContentInteractable(true);
}

void DailyQuestPopup::OnMidnight() {
    SetContentInteractable(false);
    GameData* data = GameData::Instance();
    if (data && data->CheckResetDailyQuest()) data->ResetDailyQuestsData();
    else SetContentInteractable(true);  // nothing new to deal: the list stays usable
}

void DailyQuestPopup::OnClaimAQuest(int32_t id) {
    if (ScrollRect* scroll = scrollRect.Get()) scroll->StopMovement();
    auto it = std::find_if(_dailyQuestUis.begin(), _dailyQuestUis.end(),
                           [id](const ObjectRef<DailyQuestUI>& r) { return r && r->Data.id == id; });
    if (it != _dailyQuestUis.end()) _dailyQuestUis.erase(it);
    for (size_t i = 0; i < _dailyQuestUis.size(); ++i)
        if (DailyQuestUI* row = _dailyQuestUis[i].Get()) row->MoveToNewLocalPos(GetLocalPosOfQuestUIByIndex(static_cast<int>(i)), 0.5f);
}

void DailyQuestPopup::OnSpawnFx(DailyQuestUI* row) {
    SpawnFx* fx = spawnFx.Get();
    engine::Image* target = pointImage.Get();
    GameData* data = GameData::Instance();
    auto fill = [this] {
        GameData* d = GameData::Instance();
        if (!d) return;
        int max = std::max(1, GameConfig::MaxDailyQuestPoint());
        if (ProgressBar* bar = progressBar.Get()) bar->SetNewProgress(std::nearbyint(d->DailyQuestsData().star * 100.f / max));
        if (GameObject* lock = lockingQuestFieldActions.Get()) lock->SetActive(false);
    };
    if (!fx || !target || !row || !row->pointImage || !data) {
        fill();
        return;
    }
    ObjectRef<DailyQuestPopup> self(this);
    fx->Play(row->Data.Star(), row->pointImage->transform().position(), target->transform().position(), nullptr, [self, fill] {
        if (self) fill();
    });
}

void DailyQuestPopup::OnCompleteClaimQuest(DailyQuestUI*) {
    if (_dailyQuestUis.empty())
        if (CanvasGroup* out = outOfQuestCanvasGroup.Get()) {
            out->gameObject().SetActive(true);
            _outOfQuestSeq.Kill();
            _outOfQuestSeq = daily_ui::FadeGroup(out, 1.f, 0.2f);
        }
    SetContainerHeight(_dailyQuestUis.size());
}

float DailyQuestPopup::GetPreRewardSkeletonAnimTime() const {
    for (const auto& ref : _dailyQuestRewardUIs) {
        const DailyQuestRewardUI* box = ref.Get();
        if (!box || box->Status == QuestBoxLocked) break;
        if (box->Status == QuestBoxClaimable) return box->DoneAnimTime();
    }
    return 0;
}

void DailyQuestPopup::OnChangeProgressBarValue(int pre, int now) {
    // The track is the day's points in percent of the last box; the label shows points.
    const int max = std::max(1, GameConfig::MaxDailyQuestPoint());
    SetPoints(static_cast<int>(std::lround(now * max / 100.0)));
    if (now < pre) return;
    const float animTime = GetPreRewardSkeletonAnimTime();
    for (auto& ref : _dailyQuestRewardUIs) {
        DailyQuestRewardUI* box = ref.Get();
        if (!box || box->Status != QuestBoxLocked || !box->Data) continue;
        const int required = box->Data->pointRequired * 100 / max;
        if (required > pre && required <= now) {
            box->Complete(animTime);
            box->Status = QuestBoxClaimable;
            CheckAndShowClaimRewardTutorial();
        }
    }
}

void DailyQuestPopup::CheckAndShowClaimRewardTutorial() {
    GameData* data = GameData::Instance();
    if (_dailyQuestRewardUIs.empty() || !data || !data->ShowClaimDailyQuestTutorial()) return;
    DailyQuestRewardUI* first = _dailyQuestRewardUIs.front().Get();
    if (first && first->Status == QuestBoxClaimable) first->ShowClaimTutorial(claimRewardTutorial.Get());
}

void DailyQuestPopup::OnClickQuestReward(DailyQuestRewardUI* box) {
    daily_ui::PlayClick();
    GameData* data = GameData::Instance();
    if (!box || !data) return;
    if (box->Status != QuestBoxClaimable) {
        for (auto& ref : _dailyQuestRewardUIs)
            if (DailyQuestRewardUI* other = ref.Get(); other && other != box) other->HideRewardInfo();
        if (box->rewardInfo && box->rewardInfo->IsShowing()) box->HideRewardInfo();
        else box->ShowRewardInfo();
        return;
    }
    data->ClaimDailyQuestRewardBox(box->Index);
    box->Status = QuestBoxClaimed;
    SetContentInteractable(false);
    if (GameObject* lock = lockingQuestFieldActions.Get()) lock->SetActive(true);
    ObjectRef<DailyQuestPopup> self(this);
    ObjectRef<DailyQuestRewardUI> boxRef(box);
    box->Claim([self, boxRef] {
        if (!self) return;
        DailyQuestRewardUI* b = boxRef.Get();
        if (RewardPopup* popup = self->rewardPopup.Get(); popup && b && b->Data) {
            popup->SetUp(b->Data->rewardsData);
            popup->OnShow();
        }
        self->SetContentInteractable(true);
        if (GameObject* lock = self->lockingQuestFieldActions.Get()) lock->SetActive(false);
        if (b) b->SetClaimed();
    });
}

// ---- animations and builder ----------------------------------------------------------

std::shared_ptr<AnimatorController> QuestBoxAnimation() {
    static std::shared_ptr<AnimatorController> controller = [] {
        auto closed = Resources::Load<Sprite>("Sprites/UI/QuestBox");
        auto open = Resources::Load<Sprite>("Sprites/UI/QuestBox_Open");
        auto c = std::make_shared<AnimatorController>();
        c->defaultState = DailyQuestRewardUI::kIdle;
        c->AddState(DailyQuestRewardUI::kIdle, 0.5f, false)
            .Frame(0, closed)
            .Key(AnimatedProperty::LocalScale, 0, {0.9f, 0.9f, 1})
            .Key(AnimatedProperty::LocalScale, 0.25f, {1.04f, 1.04f, 1})
            .Key(AnimatedProperty::LocalScale, 0.5f, {1, 1, 1})
            .Key(AnimatedProperty::Rotation, 0, {0, 0, 0});
        // Reached: a hop with a wiggle, on a loop every reached box shares.
        c->AddState(DailyQuestRewardUI::kDone, 0.9f, true)
            .Frame(0, closed)
            .Key(AnimatedProperty::LocalScale, 0, {1, 1, 1})
            .Key(AnimatedProperty::LocalScale, 0.15f, {1.12f, 0.9f, 1})
            .Key(AnimatedProperty::LocalScale, 0.35f, {0.94f, 1.12f, 1})
            .Key(AnimatedProperty::LocalScale, 0.55f, {1.04f, 0.97f, 1})
            .Key(AnimatedProperty::LocalScale, 0.9f, {1, 1, 1})
            .Key(AnimatedProperty::LocalPosition, 0, {0, 0, 0})
            .Key(AnimatedProperty::LocalPosition, 0.35f, {0, 18, 0})
            .Key(AnimatedProperty::LocalPosition, 0.55f, {0, 0, 0})
            .Key(AnimatedProperty::Rotation, 0, {0, 0, 0})
            .Key(AnimatedProperty::Rotation, 0.3f, {-8, 0, 0})
            .Key(AnimatedProperty::Rotation, 0.45f, {8, 0, 0})
            .Key(AnimatedProperty::Rotation, 0.6f, {0, 0, 0});
        c->AddState(DailyQuestRewardUI::kOpen, 0.7f, false)
            .Frame(0, closed)
            .Frame(0.35f, open)
            .Key(AnimatedProperty::LocalScale, 0, {1, 1, 1})
            .Key(AnimatedProperty::LocalScale, 0.3f, {1.25f, 0.75f, 1})
            .Key(AnimatedProperty::LocalScale, 0.45f, {0.9f, 1.3f, 1})
            .Key(AnimatedProperty::LocalScale, 0.7f, {1, 1, 1})
            .Key(AnimatedProperty::LocalPosition, 0, {0, 0, 0})
            .Key(AnimatedProperty::LocalPosition, 0.45f, {0, 26, 0})
            .Key(AnimatedProperty::LocalPosition, 0.7f, {0, 0, 0})
            .Key(AnimatedProperty::Rotation, 0, {0, 0, 0});
        c->AddState(DailyQuestRewardUI::kIdleAfter, 2.f, true)
            .Frame(0, open)
            .Key(AnimatedProperty::LocalScale, 0, {1, 1, 1})
            .Key(AnimatedProperty::LocalPosition, 0, {0, 0, 0})
            .Key(AnimatedProperty::LocalPosition, 1, {0, 5, 0})
            .Key(AnimatedProperty::LocalPosition, 2, {0, 0, 0})
            .Key(AnimatedProperty::Rotation, 0, {0, 0, 0});
        AnimatorController::Register("Animations/QuestBox", c);
        return c;
    }();
    return controller;
}

namespace {

DailyQuestUI* BuildQuestRow(Transform* parent, Vec2 size) {
    RectTransform* rect = ui_build::Rect("Quest", parent, {{0.5f, 1}, {}, size});
    rect->gameObject().SetActive(false);  // wired before it wakes; Show activates it
    Transform* r = &rect->transform();
    auto* group = rect->gameObject().AddComponent<CanvasGroup>();
    auto bgProgress = ui_build::UISprite("Sprites/UI/Panel_9Slice");
    engine::Image* bg = ui_build::AddImage(&rect->gameObject(), bgProgress, Color::White());
    UIShiny* blink = daily_ui::AddShiny(r, {{1, 0.5f}, {-140, 0}, {300, 300}}, Color(1, 0.95f, 0.6f, 1));
    UIShiny* explode = daily_ui::AddShiny(r, {{0, 0.5f}, {80, 0}, {220, 220}}, Color(1, 0.9f, 0.4f, 1));
    engine::Image* star = ui_build::Image("Star", r, {{0, 0.5f}, {80, 12}, {96, 96}}, "Sprites/UI/Star");
    RichText* points = ui_build::Text("Points", r, {{0, 0.5f}, {80, -52}, {120, 44}}, "x10", 34, daily_ui::TitleColor());
    // Ends short of the button and of its bounce when the quest can be claimed.
    RichText* text = ui_build::Text("Description", r, {{0, 1}, {360, -56}, {420, 84}}, "", 38, daily_ui::TextColor(),
                                    TextAnchor::MiddleLeft);
    text->enableAutoSizing = true;
    text->fontSizeMin = 28;
    text->fontSizeMax = 38;
    RectTransform* barRect = ui_build::Rect("Bar", r, {{0, 0}, {370, 48}, {440, 40}});
    ui_build::AddImage(&barRect->gameObject(), ui_build::UISprite("Sprites/UI/ProgressBar_BG"), Color::White());
    RectTransform* fill = ui_build::Rect("Fill", &barRect->transform(), {});
    ui_build::AddImage(&fill->gameObject(), ui_build::UISprite("Sprites/UI/ProgressBar_Fill"), Color::White());
    auto* bar = barRect->gameObject().AddComponent<ProgressBar>();
    bar->progressRectTransform = fill;
    RichText* progress = ui_build::Text("Progress", &barRect->transform(), {{0.5f, 0.5f}, {0, 2}, {440, 40}}, "0/1", 30,
                                        Color::White());
    progress->outline = true;
    progress->outlineColor = Color(0, 0, 0, 0.5f);
    Button* button = ui_build::Button("Button", r, {{1, 0.5f}, {-140, 0}, {220, 100}}, "Sprites/UI/Button_Orange", "", 44);
    RichText* claim = ui_build::Text("Claim", &button->transform(), {{0.5f, 0.5f}, {0, 4}, {220, 100}}, "CLAIM", 44);
    RichText* go = ui_build::Text("Go", &button->transform(), {{0.5f, 0.5f}, {0, 4}, {220, 100}}, "GO", 44);
    auto* row = rect->gameObject().AddComponent<DailyQuestUI>();
    row->rectTransform = rect;
    row->canvasGroup = group;
    row->pointImage = star;
    row->progressBar = bar;
    row->button = button;
    row->blinkFx = blink;
    row->explodeFx = explode;
    row->requireTmp = points;
    row->descriptionTmp = text;
    row->progressTmp = progress;
    row->bgImage = bg;
    row->btnImage = button->GetComponent<engine::Image>();
    row->claimTmpGo = &claim->gameObject();
    row->goTmpGo = &go->gameObject();
    row->bgInProgressSprite = bgProgress;
    row->bgCompleteSprite = ui_build::Sliced("Sprites/UI/Panel", 48);
    row->btnInProgressSprite = ui_build::UISprite("Sprites/UI/Button_Blue");
    row->btnCompleteSprite = ui_build::UISprite("Sprites/UI/Button_Green");
    row->buttonAnimCurve = AnimationCurve({{0, 0, 0, 0}, {0.5f, 1, 0, 0}, {1, 0, 0, 0}});
    return row;
}

DailyQuestRewardUI* BuildRewardBox(Transform* track) {
    RectTransform* rect = ui_build::Rect("RewardBox", track, {{0.5f, 0.5f}, {}, {120, 120}});
    rect->gameObject().SetActive(false);
    Transform* r = &rect->transform();
    // The box stands on the track; its points label sits under it.
    engine::Image* glow = ui_build::Image("OpenGlow", r, {{0.5f, 0.5f}, {0, 70}, {200, 200}}, "Sprites/UI/Glow");
    glow->gameObject().SetActive(false);
    UIShiny* blink = daily_ui::AddShiny(r, {{0.5f, 0.5f}, {0, 70}, {240, 240}}, Color(1, 0.9f, 0.5f, 1));
    RectTransform* holder = ui_build::Rect("RewardImage", r, {{0.5f, 0.5f}, {0, 70}, {120, 120}});
    engine::Image* boxImage = ui_build::Image("Box", &holder->transform(), {{0.5f, 0.5f}, {}, {120, 120}}, "Sprites/UI/QuestBox");
    boxImage->raycastTarget = true;
    boxImage->gameObject().AddComponent<AnimatedUIImage>();
    auto* animator = boxImage->gameObject().AddComponent<Animator>();
    animator->useUnscaledTime = true;
    animator->SetController(QuestBoxAnimation());
    auto* button = holder->gameObject().AddComponent<Button>();
    button->targetGraphic = boxImage;
    button->transition = Button::Transition::None;
    RichText* points = ui_build::Text("Points", r, {{0.5f, 0.5f}, {0, -50}, {140, 50}}, "0", 36, Color::White());
    points->outline = true;
    points->outlineColor = Color(0.35f, 0.1f, 0.4f, 1);
    points->outlineWidth = 4;

    // The contents bubble above the box.
    RectTransform* bubble = ui_build::Rect("RewardInfo", r, {{0.5f, 0.5f}, {0, 210}, {300, 120}});
    auto* bubbleGroup = bubble->gameObject().AddComponent<CanvasGroup>();
    RectTransform* detail = ui_build::Rect("Detail", &bubble->transform(), {{0.5f, 0.5f}, {}, {300, 120}});
    ui_build::AddImage(&detail->gameObject(), ui_build::UISprite("Sprites/UI/Panel_9Slice"), Color::FromHex("#4A2F6B"));
    RichText* info = ui_build::Text("Info", &bubble->transform(), {{0.5f, 0.5f}, {}, {420, 160}}, "", 36, Color::White());
    auto* rewardInfo = bubble->gameObject().AddComponent<DailyQuestRewardInfo>();
    rewardInfo->canvasGroup = bubbleGroup;
    rewardInfo->detailRectTransform = detail;
    rewardInfo->infoTmp = info;

    auto* box = rect->gameObject().AddComponent<DailyQuestRewardUI>();
    box->rewardInfo = rewardInfo;
    box->pointRequireTmp = points;
    box->button = button;
    box->rewardImageGo = &holder->transform();
    box->hopQuaSkeletonGraphic = animator;
    box->openGlowImage = glow;
    box->openBlinkFx = blink;
    box->pingPongAnimCurve = AnimationCurve({{0, 0, 0, 0}, {0.5f, 1, 0, 0}, {1, 0, 0, 0}});
    rect->gameObject().SetActive(true);
    return box;
}

FxObject* BuildStar(Transform* parent) {
    engine::Image* star = ui_build::Image("FlyingStar", parent, {{0.5f, 0.5f}, {}, {70, 70}}, "Sprites/UI/Star");
    star->gameObject().SetActive(false);
    auto* fx = star->gameObject().AddComponent<FxObject>();
    fx->moveCurve = AnimationCurve::EaseInOut(0, 0, 1, 1);
    return fx;
}

}  // namespace

DailyQuestPopup* CreateDailyQuestPopup(Transform* parent, RewardPopup* rewardPopup) {
    daily_ui::Shell shell = daily_ui::BuildShell("DailyQuestPopup", parent, {980, 1560}, "DAILY QUESTS");
    Transform* c = &shell.content->transform();

    // The countdown to the next deal.
    ui_build::Text("Caption", c, {{0.5f, 1}, {-110, -140}, {520, 56}}, "New quests in", 40, daily_ui::TextColor(),
                   TextAnchor::MiddleRight);
    RichText* time = ui_build::Text("Countdown", c, {{0.5f, 1}, {320, -140}, {300, 56}}, "00:00:00", 44,
                                    daily_ui::TitleColor(), TextAnchor::MiddleLeft);
    auto* countdown = ui_build::Rect("TimeCountDown", c, {})->gameObject().AddComponent<TimeCountDown>();
    countdown->countdownTmp = time;

    // The points counter and the track with its boxes.
    UIShiny* pointBlink = daily_ui::AddShiny(c, {{0, 1}, {100, -300}, {220, 220}}, Color(1, 0.9f, 0.5f, 1));
    pointBlink->transform().SetSiblingIndex(1);
    engine::Image* pointIcon = ui_build::Image("PointImage", c, {{0, 1}, {100, -300}, {120, 120}}, "Sprites/UI/Star");
    RichText* points = ui_build::Text("Points", c, {{0, 1}, {100, -384}, {160, 56}}, "x0", 44, daily_ui::TitleColor());
    RectTransform* trackRect = ui_build::Rect("Track", c, {{0.5f, 1}, {70, -330}, {640, 44}});
    ui_build::AddImage(&trackRect->gameObject(), ui_build::UISprite("Sprites/UI/ProgressBar_BG"), Color::White());
    RectTransform* fill = ui_build::Rect("Fill", &trackRect->transform(), {});
    ui_build::AddImage(&fill->gameObject(), ui_build::UISprite("Sprites/UI/ProgressBar_Fill"), Color::FromHex("#FFD23F"));
    auto* track = trackRect->gameObject().AddComponent<ProgressBar>();
    track->progressRectTransform = fill;
    RectTransform* boxes = ui_build::Rect("Boxes", &trackRect->transform(), {{0.5f, 0.5f}, {0, 0}, {640, 10}});

    // The list.
    RectTransform* viewport = ui_build::Rect("Scroll", c, {{0.5f, 0}, {0, 640}, {900, 1000}});
    viewport->SetAnchors({0.5f, 1}, {0.5f, 1});
    viewport->SetPivot({0.5f, 1});
    viewport->SetAnchoredPosition({0, -470});
    ui_build::AddImage(&viewport->gameObject(), nullptr, Color(0, 0, 0, 0.001f), true);
    viewport->gameObject().AddComponent<RectMask2D>();
    RectTransform* list = ui_build::Rect("Quests", &viewport->transform(), {{0.5f, 1}, {}, {900, 0}});
    list->SetPivot({0.5f, 1});
    list->SetAnchoredPosition({0, 0});
    auto* scroll = viewport->gameObject().AddComponent<ScrollRect>();
    scroll->content = list;
    scroll->horizontal = false;

    RectTransform* lockRect = ui_build::Rect("LockingQuestFieldActions", &viewport->transform(), {});
    ui_build::Stretch(lockRect);
    ui_build::AddImage(&lockRect->gameObject(), nullptr, Color(0, 0, 0, 0), true);
    lockRect->gameObject().SetActive(false);

    RectTransform* outRect = ui_build::Rect("OutOfQuest", c, {{0.5f, 0.5f}, {0, -150}, {800, 300}});
    auto* outGroup = outRect->gameObject().AddComponent<CanvasGroup>();
    ui_build::Image("Tick", &outRect->transform(), {{0.5f, 1}, {0, -60}, {120, 120}}, "Sprites/UI/Tick");
    ui_build::Text("Text", &outRect->transform(), {{0.5f, 0}, {0, 70}, {800, 120}}, "All quests done!\nCome back tomorrow.", 46,
                   daily_ui::TextColor());
    outRect->gameObject().SetActive(false);

    engine::Image* hand = ui_build::Image("ClaimHint", c, {{0.5f, 0.5f}, {}, {110, 110}}, "Sprites/UI/Hand");
    hand->gameObject().SetActive(false);
    Tweens::Scale(&hand->transform(), 1.15f, 0.4f).SetLoops(-1, LoopType::Yoyo).SetUpdate(true);

    RectTransform* burstRect = ui_build::Rect("SpawnFx", c, {});
    ui_build::Stretch(burstRect);
    auto* burst = burstRect->gameObject().AddComponent<SpawnFx>();
    burst->fxFactory = BuildStar;

    auto* popup = shell.root->AddComponent<DailyQuestPopup>();
    daily_ui::Wire(popup, shell);
    popup->closeButton = shell.closeButton;
    popup->backButton = shell.closeButton;
    popup->pointImage = pointIcon;
    popup->pointBlinkFx = pointBlink;
    popup->pointTmpu = points;
    popup->progressBar = track;
    popup->timeCountDown = countdown;
    popup->scrollRect = scroll;
    popup->spawnFx = burst;
    popup->lockingQuestFieldActions = &lockRect->gameObject();
    popup->rewardPopup = rewardPopup;
    popup->outOfQuestCanvasGroup = outGroup;
    popup->claimRewardTutorial = &hand->gameObject();
    popup->dailyQuestUIContainer = list;
    popup->dailyQuestRewardUIContainer = boxes;
    popup->questRowFactory = [](Transform* parent) { return BuildQuestRow(parent, {860, 190}); };
    popup->rewardBoxFactory = BuildRewardBox;
    return popup;
}
