// The pieces of the daily quest popup: its progress track, reward boxes, star bursts
// and quest rows.
#include "game/data/daily_quest_popup.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/platform/resources.h"
#include "game/ui/daily_ui.h"
#include "game/data/daily_video_reward_popup.h"
#include "game/data/game_config.h"
#include "game/data/reward_popup.h"
#include "game/core/setting_system.h"
#include "game/ui/home_scene.h"
#include "game/ui/notify.h"

using namespace engine;

// ---- AnimatedUIImage -----------------------------------------------------------------

void AnimatedUIImage::SetAnimatedAlpha(float alpha) {
    // Writes the alpha channel alone, so the image keeps its tint. Without an Image on the object
    // nothing happens.
    if (engine::Image* img = GetComponent<engine::Image>()) img->color.a = alpha;
}
void AnimatedUIImage::SetAnimatedSprite(const std::shared_ptr<Sprite>& sprite) {
    if (engine::Image* img = GetComponent<engine::Image>()) img->sprite = sprite;
}

// ---- ProgressBar ---------------------------------------------------------------------

void ProgressBar::SetFill(float p) {
    if (RectTransform* fill = progressRectTransform.Get()) {
        // The fill is sized by its right anchor, with zero offsets, and so follows the bar at any
        // width: 25 percent of a 440-wide bar is 110. The clamp keeps it inside the bar.
        fill->SetAnchors({0, 0}, {std::clamp(p, 0.f, 100.f) / 100.f, 1});
        fill->SetOffsetMin({0, 0});
        fill->SetOffsetMax({0, 0});
    }
}

void ProgressBar::SetNewProgressImmediate(float newProgress100) {
    const float p = std::clamp(newProgress100, 0.f, 100.f);
    // Stopped first, or a running fill would write its own value over this one on the next frame.
    Routines::Stop(_fillRoutine);
    _desProgress100 = p;
    _shown = p;
    SetFill(p);
    // The fraction is cut off, so 99.9 reports 99 and 100 appears only when the bar is truly full.
    const int whole = static_cast<int>(p);
    if (whole != _currentProgress100) {
        const int pre = _currentProgress100;
        // Stored before the callback runs, so a listener that asks CurrentProgress100 gets the new
        // value.
        _currentProgress100 = whole;
        if (onChangeProgressValue) onChangeProgressValue(pre, whole);
    }
}

void ProgressBar::SetNewProgress(float newProgress100) {
    _desProgress100 = std::clamp(newProgress100, 0.f, 100.f);
    // The fill needs an active object to advance on, so a hidden bar takes its value at once.
    if (!gameObject().activeInHierarchy()) {
        SetNewProgressImmediate(_desProgress100);
        return;
    }
    // One routine at most: a running one picks up the new target by itself, and a second would
    // fight it over the fill.
    if (_fillRoutine.IsNull() || !_fillRoutine.IsRunning()) _fillRoutine = Routines::Start(this, IEFill());
}

Routine ProgressBar::IEFill() {
    // Resumes from the last whole percent, with the initial -1 raised to 0. A fill cut off at 33.7
    // continues from 33.
    _shown = std::max(0.f, static_cast<float>(_currentProgress100));
    while (_shown < _desProgress100) {
        // Unscaled time keeps the bar moving at time scale 0. At speed 100 a frame of 0.02 s adds
        // 2 percent, so listeners get (0, 2), (2, 4) and so on. They must test whether a threshold
        // was crossed, not whether it was hit.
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
    // Cleared before the bar drops to 0, so that the old listener does not hear of the drop.
    onChangeProgressValue = nullptr;
    SetNewProgressImmediate(0);
}

// ---- DailyQuestRewardInfo ------------------------------------------------------------

std::string DailyQuestRewardInfo::BuildText(const std::vector<RewardData>& list, bool separate, int wrapCount) {
    std::string text;
    // Three spaces separate neighbours on a line; the last item carries them too.
    auto item = [](const RewardData& r) { return r.ToText("x") + "   "; };
    const int wrap = std::max(1, wrapCount);
    if (!separate) {
        int count = 0;
        for (const RewardData& r : list) {
            // The break comes before an item that would overfill the line, so there is none at the
            // end. With wrap 2, three items give two on the first line and one on the second.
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
        // Gold goes to the second group, any other type to the first. Amounts of one type are
        // added up in the order types first appear: gold 50, a booster 1, gold 30 becomes the
        // booster on line one and gold 80 on line two.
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
    // Measured after SetText, since the preferred size depends on the text: 200 by 40 with the
    // default padding gives 248 by 76. An empty list leaves the background at its former size.
    if (rewardData && !rewardData->empty())
        if (RectTransform* detail = detailRectTransform.Get())
            detail->SetSizeDelta({info->preferredWidth() + padding.x * 2, info->preferredHeight() + padding.y * 2});
}

// Turns true once the fade-in has begun to raise alpha, and stays true during Hide until alpha
// reaches 0.
bool DailyQuestRewardInfo::IsShowing() const { return gameObject().activeSelf() && canvasGroup && canvasGroup->alpha > 0; }

void DailyQuestRewardInfo::Show() {
    CanvasGroup* g = canvasGroup.Get();
    if (!g) return;
    // The fade runs on the group and the scale on the transform, so both are stopped. A Hide still
    // in progress would otherwise switch the bubble off shortly after it opened.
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
    // The callback holds an ObjectRef rather than this, as the bubble may be destroyed before the
    // tween ends.
    ObjectRef<DailyQuestRewardInfo> self(this);
    Tweens::Scale(&transform(), 0.f, 0.15f).SetEase(Ease::InBack).SetUpdate(true).OnComplete([self] {
        if (self) self->gameObject().SetActive(false);
    });
    // Finishes before the 0.15 s shrink, so the bubble is already transparent when it is
    // deactivated.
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
            // Back to scale 1 before the new tween, so quick repeated clicks do not start from an
            // enlarged box and add up.
            _clickTween.Kill();
            if (Transform* img = rewardImageGo.Get()) {
                img->SetLocalScale(1.f);
                _clickTween = Tweens::Scale(img, 1.2f, 0.25f).SetUpdate(true);
                // With a curve that goes from 0 to 1 and back, the box peaks at 1.2 after 0.125 s
                // and is at 1 again after 0.25 s.
                if (!pingPongAnimCurve.empty()) _clickTween.SetEase(pingPongAnimCurve);
            }
            if (_onClick) _onClick(this);
        });
}

void DailyQuestRewardUI::Init(int newIndex, std::function<void(DailyQuestRewardUI*)> onClickAction,
                              std::function<void()> playExplodeRewardSound) {
    const auto& boxes = GameConfig::DailyQuestRewardConfigList();
    // An index past the end takes the last box: 7 with five boxes becomes 4.
    Index = std::clamp(newIndex, 0, static_cast<int>(boxes.size()) - 1);
    Data = &boxes[static_cast<size_t>(Index)];
    _onClick = std::move(onClickAction);
    _explodeSound = std::move(playExplodeRewardSound);
    if (DailyQuestRewardInfo* info = rewardInfo.Get()) info->SetNewData(&Data->rewardsData);
    if (RichText* t = pointRequireTmp.Get()) t->SetText(std::to_string(Data->pointRequired));
    if (GameData* data = GameData::Instance()) {
        const auto& states = data->DailyQuestsData().rewardBoxStatus;
        // With no game data, or a saved list that ends before this index, Status keeps its
        // previous value.
        if (Index < static_cast<int>(states.size())) Status = states[static_cast<size_t>(Index)];
    }
    // Clears what an earlier use may have left: tweens, an open bubble, a scaled image, a lit
    // glow. The animation itself is not chosen here, so RefreshImmediate has to follow.
    Tweens::Kill(this);
    _claimSeq.Kill();
    HideRewardInfoImmediate();
    if (Transform* img = rewardImageGo.Get()) img->SetLocalScale(1.f);
    if (engine::Image* glow = openGlowImage.Get()) glow->gameObject().SetActive(false);
}

void DailyQuestRewardUI::RefreshImmediate() {
    // Any status other than locked or claimable is shown as claimed.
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
    // normalizedTime counts whole loops too, so just its fraction is kept: 2.5 in a 0.9 s loop
    // gives 0.45 s. A box that is not in "done" returns 0, which starts a newcomer at the
    // beginning of the loop.
    return clip ? static_cast<float>(std::fmod(a->normalizedTime(), 1.0f)) * clip->length : 0;
}

void DailyQuestRewardUI::Complete(float animTime) {
    HideRewardInfo();
    if (Animator* a = hopQuaSkeletonGraphic.Get()) {
        a->Play(kDone);
        // Play starts the loop at its beginning; Advance then moves it to the same point as the
        // other boxes.
        a->Advance(animTime);
    }
}

void DailyQuestRewardUI::Claim(std::function<void()> onComplete) {
    // Claiming the box the hint points at ends the tutorial, on screen and in the game data. This
    // method does not check Status, so the caller must pass claimable boxes only.
    if (isShowingClaimRewardTutorial) {
        if (GameObject* hint = ClaimRewardTutorial.Get()) hint->SetActive(false);
        isShowingClaimRewardTutorial = false;
        if (GameData* data = GameData::Instance()) data->SetShowClaimDailyQuestTutorial(false);
    }
    // Used when there is no animator or no "open" clip to take the length from.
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
    // The steps are timed from the end of the clip. With the 0.7 s "open" clip the sound comes at
    // 0.45 s, the glow from 0.5 s, the shine at 0.6 s and onComplete at 0.8 s; the glow is gone at
    // 1.0 s.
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
    // The points label gives way while the bubble is open, and HideRewardInfo brings it back.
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
    // Already shown for this box, so its place is kept.
    if (isShowingClaimRewardTutorial) return;
    ClaimRewardTutorial = hint;
    Transform* anchor = rewardImageGo.Get() ? rewardImageGo.Get() : &transform();
    // In world units: a little to the right of the box and below it.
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
    // The first leg lasts 0.6 s. The second starts 0.4 s plus delayMove after the spawn, so for
    // delays up to 0.2 s it begins no later than the first one ends and the star does not stand
    // still. With a delay of 0.1 it leaves at 0.5 s and lands at 0.75 s.
    _moveSeq.Insert(0, Tweens::Scale(&transform(), 1.f, 0.2f).SetEase(Ease::OutBack));
    Tween rest = Tweens::Move(&transform(), stayPos.xy(), 0.6f);
    if (!moveCurve.empty()) rest.SetEase(moveCurve);
    _moveSeq.Insert(0, rest);
    _moveSeq.Insert(delayMove + 0.4f, Tweens::Move(&transform(), des.xy(), 0.25f).SetEase(Ease::InQuad));
    // Appended after the longest part of the sequence, which is the landing.
    _moveSeq.AppendCallback([onComplete = std::move(onComplete)] {
        if (onComplete) onComplete();
    });
    _moveSeq.SetUpdate(true);
}

void SpawnFx::Play(int amount, Vec3 spawnPos, Vec3 des, std::function<void()> onCompletePerFx,
                   std::function<void()> onCompleteFirstFx) {
    if (SettingSystem::Instance()->IsSoundOn()) daily_ui::PlayGetItem();
    std::vector<FxObject*> taken;
    // Idle stars are reused first; the factory is called just for the shortfall.
    for (auto& ref : _spawnedList)
        if (FxObject* fx = ref.Get(); fx && !fx->IsUsing && static_cast<int>(taken.size()) < amount) taken.push_back(fx);
    while (static_cast<int>(taken.size()) < amount && fxFactory) {
        FxObject* made = fxFactory(&transform());
        // If the factory returns null, the burst goes ahead with the stars it has.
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
        // Spreads the stars evenly on a circle, starting straight up: four stars rest at 90, 180,
        // 270 and 360 degrees.
        const float a = (i * 360.f / n + 90.f) * 3.14159265f / 180.f;
        const Vec3 rest = spawnPos + Vec3{std::cos(a), std::sin(a), 0} * (spawnSpaceRadius * worldPerUnit);
        ObjectRef<FxObject> ref(fx);
        std::function<void()> first = i == 0 ? onCompleteFirstFx : nullptr;
        fx->Move(spawnPos, rest, des, delay, [ref, onCompletePerFx, first] {
            if (FxObject* f = ref.Get()) {
                // Released before the callbacks run, so a burst started from one of them can
                // already use this star.
                f->IsUsing = false;
                f->gameObject().SetActive(false);
            }
            if (onCompletePerFx) onCompletePerFx();
            if (first) first();
        });
    }
}

void SpawnFx::OnDisable() {
    // Stars cut off in flight never reach their landing callback; Kill clears IsUsing for them, or
    // they would be lost to the pool.
    for (auto& ref : _spawnedList)
        if (FxObject* fx = ref.Get()) fx->Kill();
}

// ---- DailyQuestUI --------------------------------------------------------------------

void DailyQuestUI::Awake() {
    if (Button* b = button.Get())
        b->onClick.Add([this] {
            daily_ui::PlayClick();
            // Data is read at the time of the click, so a row initialised again needs no new
            // handler. Other statuses get the click sound and nothing more.
            if (Data.status == DailyQuestStatus::Complete) Claim();
            else if (Data.status == DailyQuestStatus::InProgress) Go();
        });
}

void DailyQuestUI::ResetButton() {
    _claimBtnSeq.Kill();
    if (Button* b = button.Get()) {
        if (!_buttonRestKnown) {
            // Taken on the first call, which Init makes before a bounce can exist. Read during a
            // bounce, it would store a lifted position and the button would creep upwards.
            _buttonRest = b->transform().localPosition();
            _buttonRestKnown = true;
        }
        b->transform().SetLocalScale(1.f);
        b->transform().SetLocalPosition(_buttonRest);
    }
}

void DailyQuestUI::RefreshImages() {
    // Every status other than Complete gets the in-progress look with the "GO" label.
    const bool complete = Data.status == DailyQuestStatus::Complete;
    if (engine::Image* bg = bgImage.Get()) bg->sprite = complete ? bgCompleteSprite : bgInProgressSprite;
    if (engine::Image* bt = btnImage.Get()) bt->sprite = complete ? btnCompleteSprite : btnInProgressSprite;
    if (GameObject* c = claimTmpGo.Get()) c->SetActive(complete);
    if (GameObject* g = goTmpGo.Get()) g->SetActive(!complete);
    if (UIShiny* blink = blinkFx.Get()) {
        if (complete) blink->Play();
        else blink->Stop();
    }
    // Done before the early return below, so a row reused for an unfinished quest stops bouncing.
    ResetButton();
    Button* b = button.Get();
    if (!complete || !b) return;
    _claimBtnSeq = Tweens::NewSequence(this);
    // A bounce that stays in the row's right end, clear of the quest's text.
    Tween grow = Tweens::Scale(&b->transform(), 1.1f, 0.45f);
    // Depends on _buttonRest, which ResetButton has just made sure of.
    Tween lift = Tweens::LocalMoveY(&b->transform(), _buttonRest.y + 12, 0.45f);
    if (!buttonAnimCurve.empty()) {
        grow.SetEase(buttonAnimCurve);
        lift.SetEase(buttonAnimCurve);
    }
    // One cycle is a 0.6 s pause and a 0.45 s bounce.
    _claimBtnSeq.AppendInterval(0.6f).Append(grow).Join(lift).SetLoops(-1).SetUpdate(true);
}

void DailyQuestUI::Init(const DailyQuest& data, std::function<void(DailyQuestUI*)> spawnFxAction,
                        std::function<void(DailyQuestUI*)> startClaimAction, std::function<void(DailyQuestUI*)> onCompleteClaim) {
    Data = data;
    _spawnFx = std::move(spawnFxAction);
    _startClaim = std::move(startClaimAction);
    _completeClaim = std::move(onCompleteClaim);
    // A row taken from an earlier claim may still be animating, and its callback would hide the
    // row under its new quest.
    _claimSeq.Kill();
    _moveSeq.Kill();
    RefreshImages();
    if (RichText* t = requireTmp.Get()) t->SetText("x" + std::to_string(data.Star()));
    if (RichText* t = descriptionTmp.Get()) t->SetText(data.Description());
    // Progress beyond the goal is capped, so 7 of 5 reads 5/5.
    if (RichText* t = progressTmp.Get())
        t->SetText(std::to_string(std::min(data.time, data.require)) + "/" + std::to_string(data.require));
    // Rounded to a whole percent: 2 of 3 gives 67. The lower bound of 1 prevents a division by
    // zero when require is 0.
    if (ProgressBar* bar = progressBar.Get())
        bar->SetNewProgressImmediate(std::nearbyint(std::min(data.time, data.require) * 100.f / std::max(1, data.require)));
    // Claim hides the star and its label when the burst starts, so a reused row needs them back.
    if (engine::Image* star = pointImage.Get()) star->gameObject().SetActive(true);
    if (RichText* t = requireTmp.Get()) t->gameObject().SetActive(true);
    if (UIShiny* fx = explodeFx.Get()) fx->Stop();
}

void DailyQuestUI::Show(float delay) {
    gameObject().SetActive(true);
    CanvasGroup* g = canvasGroup.Get();
    if (g) {
        // No clicks until the row is fully there; the callback at the end of the sequence, delay
        // plus 0.2 s, allows them again.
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
    // Blocks a second tap while the game starts; Show turns input back on.
    if (CanvasGroup* g = canvasGroup.Get()) g->interactable = false;
    if (Data.id != static_cast<int32_t>(DailyQuestId::Login)) HomeScene::Play();
}

void DailyQuestUI::Claim() {
    CanvasGroup* g = canvasGroup.Get();
    // Switched off first, so a second tap cannot claim the same quest twice.
    if (g) g->interactable = false;
    GameData* data = GameData::Instance();
    if (!data) return;
    // When the quests are due for a reset, the one on screen is out of date. Nothing is claimed or
    // animated: the player gets a message, the data is reset and the row accepts input again.
    if (data->CheckResetDailyQuest()) {
        if (Notify* n = Notify::Instance()) n->OnShowToast("Something goes wrong.. Please try again!");
        data->ResetDailyQuestsData();
        if (g) g->interactable = true;
        return;
    }
    ResetButton();
    // Stopped before the sequence below reads the row's position, and so that a move does not pull
    // against the lift.
    _moveSeq.Kill();
    _claimSeq.Kill();
    if (_startClaim) _startClaim(this);
    if (UIShiny* b = blinkFx.Get()) b->Stop();
    if (UIShiny* e = explodeFx.Get()) e->Play();
    ObjectRef<DailyQuestUI> self(this);
    // The row swells until 0.1 s, then the star burst leaves and its own star disappears. It rises
    // by 100 from 0.5 to 0.65 s while fading out from 0.55 s, and the final callback follows.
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
        // Called while the row is still active, just before it is hidden.
        if (self->_completeClaim) self->_completeClaim(self.Get());
        self->gameObject().SetActive(false);
    });
    _claimSeq.SetUpdate(true);
    // The claim is booked right away, not at the end of the animation, so it holds even if the
    // popup closes while the row is still flying off.
    data->ClaimDailyQuest(Data.id);
}

void DailyQuestUI::MoveToNewLocalPos(Vec2 newLocalPos, float delay, std::function<void()> onComplete) {
    // A row has one move at a time; a new target starts from wherever the last one got to.
    _moveSeq.Kill();
    _moveSeq = Tweens::NewSequence(this);
    _moveSeq.Insert(delay, Tweens::LocalMove(&transform(), newLocalPos, 0.2f));
    // Runs 0.2 s after the delay, once the row has arrived.
    _moveSeq.AppendCallback([onComplete = std::move(onComplete)] {
        if (onComplete) onComplete();
    });
    _moveSeq.SetUpdate(true);
}
