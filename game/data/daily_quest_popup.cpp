/*
 * Runs the daily quest popup: a list of quest rows, a points bar and the reward boxes along it.
 * InitQuests rebuilds the view from GameData, reusing spawned rows and boxes, both on showing and
 * when GameData reports a new deal. A claimed row leaves the list through OnClaimAQuest, its
 * points reach the bar through OnSpawnFx, and the bar's progress callback then opens the boxes it
 * passes. Input is held back during animations by the content's interactable flag and by
 * lockingQuestFieldActions, so a path that raises either one must also lower it.
 */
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

// ---- DailyQuestPopup -----------------------------------------------------------------

void DailyQuestPopup::Awake() {
    if (Button* b = closeButton.Get())
        b->onClick.Add([this] {
            daily_ui::PlayClick();
            OnClose();
        });
}

// Subscribed only while enabled; OnDisable removes both handlers and sets the ids to 0, its mark
// for not subscribed.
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

// The order matters: the day is dealt anew if due, then the view is built, and the bar's handler
// is attached last because InitQuests clears it. Content stays locked until OnCompleteShow.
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
    // Detached first, so midnight cannot start a new deal while the popup is closing.
    if (TimeCountDown* c = timeCountDown.Get()) c->onReset = nullptr;
    InGamePopupBase::OnClose();
    SetContentInteractable(false);
    if (UIShiny* b = pointBlinkFx.Get()) b->Stop();
}

// Gives the row's centre, measured down from the top. With rows 200 high, spacing 20 and top
// padding 10, row 2 is at -(10 + 2.5 * 200 + 20 * 2) = -550.
Vec2 DailyQuestPopup::GetLocalPosOfQuestUIByIndex(int i) const {
    // Rows are the container's children, centred on it.
    return {0, -(contentPaddingTop + (i + 0.5f) * rowSize.y + spaceY * i)};
}

void DailyQuestPopup::SetContainerHeight(size_t n) {
    RectTransform* container = dailyQuestUIContainer.Get();
    if (!container) return;
    // One spacing is taken off because the last row has none below it. With the same numbers and
    // bottom padding 10, three rows need 10 + 3 * 220 - 20 + 10 = 660, which is row 2's lower edge
    // at 650 plus the padding.
    const float h = n == 0 ? 0.f : contentPaddingTop + n * (rowSize.y + spaceY) - spaceY + contentPaddingBottom;
    container->SetSizeDelta({container->sizeDelta().x, h});
}

void DailyQuestPopup::SetPoints(int star) {
    if (RichText* t = pointTmpu.Get()) t->SetText("x" + std::to_string(star));
}

// Fills the view at once, without running the bar's progress handler. Callers have to attach that
// handler again afterwards, as OnShow and OnReloadDailyQuest do.
void DailyQuestPopup::InitQuests() {
    GameData* data = GameData::Instance();
    if (!data) return;
    const DailyQuestsData& day = data->DailyQuestsData();
    _dailyQuestUis.clear();
    std::vector<DailyQuest> open;
    for (const DailyQuest& q : day.quests)
        if (q.status != DailyQuestStatus::Done) open.push_back(q);
    // Completed quests come before those in progress. The status weight of 10 outdoes the ids as
    // long as they differ by less than 10: Complete id 1 against InProgress id 10 gives -10 + 9 =
    // -1, so it still goes first.
    std::stable_sort(open.begin(), open.end(), [](const DailyQuest& a, const DailyQuest& b) { return a.CompareTo(b) < 0; });
    SetContainerHeight(open.size());
    if (ScrollRect* scroll = scrollRect.Get()) {
        scroll->StopMovement();
        if (!_isFirstTimeOnShow) scroll->SetVerticalNormalizedPosition(1);
    }
    // Rows are kept and reused: hide them all, add what is lacking, then show as many as there are
    // open quests.
    for (auto& ref : spawnedDailyQuestUis)
        if (DailyQuestUI* row = ref.Get()) row->gameObject().SetActive(false);
    Transform* container = dailyQuestUIContainer ? &dailyQuestUIContainer->transform() : nullptr;
    while (spawnedDailyQuestUis.size() < open.size() && questRowFactory && container) {
        DailyQuestUI* row = questRowFactory(container);
        // Leaves the loop when the factory gives nothing, as the count would never grow. The loop
        // below is bounded by both sizes for the same reason.
        if (!row) break;
        row->gameObject().SetActive(false);
        spawnedDailyQuestUis.emplace_back(row);
    }
    ObjectRef<DailyQuestPopup> self(this);
    for (size_t i = 0; i < open.size() && i < spawnedDailyQuestUis.size(); ++i) {
        DailyQuestUI* row = spawnedDailyQuestUis[i].Get();
        if (!row) continue;
        // The first callback sends the points flying, the second raises the lock over the quest
        // actions and the third tidies up the list. The lock comes down again in OnSpawnFx, once
        // the bar is given its new value.
        row->Init(
            open[i], [self](DailyQuestUI* r) { if (self) self->OnSpawnFx(r); },
            [self](DailyQuestUI*) {
                if (self && self->lockingQuestFieldActions) self->lockingQuestFieldActions->SetActive(true);
            },
            [self](DailyQuestUI* r) { if (self) self->OnCompleteClaimQuest(r); });
        const Vec2 pos = GetLocalPosOfQuestUIByIndex(static_cast<int>(i));
        row->transform().SetLocalPosition({pos.x, pos.y, 0});
        // Rows appear one after another: row 3 starts 0.225 s after row 0.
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
    // max divides below, so a zero from the config is logged and replaced by 1.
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
        // Places the box by its share of the last box's points on a track centred on 0: with width
        // 800 and max 100, a box at 50 points sits at 0 and one at 100 at the right end, 400.
        const float x = width * box->Data->pointRequired / max - width / 2;
        box->transform().SetLocalPosition({x, 0, 0});
    }
    CheckAndShowClaimRewardTutorial();
    if (ProgressBar* bar = progressBar.Get()) {
        // Detached so that this jump is not taken for earned progress, which would open boxes and
        // play their animation. The boxes already have their stored state from Init.
        bar->onChangeProgressValue = nullptr;
        bar->SetNewProgressImmediate(std::nearbyint(day.star * 100.f / max));
    }
    SetPoints(day.star);
    // A rebuild may cut off a claim that had raised the lock, so it is lowered here.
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
    // OnMidnight leaves the content locked when it deals new quests; this unlocks it once the new
    // rows stand.
    SetContentInteractable(true);
}

void DailyQuestPopup::OnMidnight() {
    SetContentInteractable(false);
    GameData* data = GameData::Instance();
    if (data && data->CheckResetDailyQuest()) data->ResetDailyQuestsData();
    else SetContentInteractable(true);  // nothing new to deal: the list stays usable
}

// Takes the row out of the shown list but not out of the spawned ones, so it can be reused. The
// rows after it slide up, while the container keeps its height until OnCompleteClaimQuest.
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
    // Moves the bar to the day's new points and frees the quest actions. It uses this directly, so
    // the delayed call below checks self first.
    auto fill = [this] {
        GameData* d = GameData::Instance();
        if (!d) return;
        int max = std::max(1, GameConfig::MaxDailyQuestPoint());
        if (ProgressBar* bar = progressBar.Get()) bar->SetNewProgress(std::nearbyint(d->DailyQuestsData().star * 100.f / max));
        if (GameObject* lock = lockingQuestFieldActions.Get()) lock->SetActive(false);
    };
    // With any part of the effect missing, the bar is filled right away; otherwise the lock would
    // stay up.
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

// Skips claimed boxes and returns the animation time of the first claimable one, or 0 if a locked
// box or the end comes first.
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
    // Turns the percentage back into points: 35 of 80 points is 43.75%, rounded to 44 on the bar,
    // and 44 * 80 / 100 = 35.2 gives 35 again.
    SetPoints(static_cast<int>(std::lround(now * max / 100.0)));
    if (now < pre) return;
    // Taken before the loop, since a box opened there would itself count as claimable.
    const float animTime = GetPreRewardSkeletonAnimTime();
    for (auto& ref : _dailyQuestRewardUIs) {
        DailyQuestRewardUI* box = ref.Get();
        if (!box || box->Status != QuestBoxLocked || !box->Data) continue;
        // Rounded down, while the bar's value is rounded to nearest, so exactly enough points
        // reach the box: 25 of 80 is 31.25%, giving 31 for both.
        const int required = box->Data->pointRequired * 100 / max;
        // Counts a box in the step that reaches it and not in the next: one at 31 opens on 20 to
        // 31, but not on 31 to 44.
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
        // A box that cannot be claimed toggles its reward info instead, and the others are closed
        // so that one at most stays open.
        for (auto& ref : _dailyQuestRewardUIs)
            if (DailyQuestRewardUI* other = ref.Get(); other && other != box) other->HideRewardInfo();
        if (box->rewardInfo && box->rewardInfo->IsShowing()) box->HideRewardInfo();
        else box->ShowRewardInfo();
        return;
    }
    data->ClaimDailyQuestRewardBox(box->Index);
    // Set before the animation, so another tap takes the info branch above instead of claiming
    // twice. The claim itself is already handed to GameData; the popup in the callback shows the
    // rewards.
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
        // Runs even when the reward popup or the box is missing, so the content does not stay
        // locked.
        self->SetContentInteractable(true);
        if (GameObject* lock = self->lockingQuestFieldActions.Get()) lock->SetActive(false);
        if (b) b->SetClaimed();
    });
}
