/*
 * Runs a popup with a row of video rewards and a clock that counts down to the next day. On
 * opening, the popup refreshes the row in GameData, then gives each slot its reward and status
 * through Setup and draws it with Refresh. A tap on a slot returns through the callback set by
 * Init; the popup checks the slot and the row, shows a video, then records the claim and redraws.
 * GameData decides what is unlocked, while a slot keeps a copy of its status from the last Setup
 * or Refresh.
 */
#include "game/data/daily_video_reward_popup.h"

#include <cstdio>
#include <string>

#include "game/ads/ads_manager.h"
#include "game/ads/loading_ads.h"
#include "game/ui/daily_ui.h"
#include "game/data/date_time_extension.h"
#include "game/data/reward_popup.h"
#include "game/ui/notify.h"

using namespace engine;

// ---- TimeCountDown --------------------------------------------------------------------

void TimeCountDown::Awake() { _updateTimeS = static_cast<float>(updateTimeMs) / 1000.f; }
void TimeCountDown::OnEnable() { ContinueCountDown(); }

// Restarts from the clock's current reading and drops a running count first, so two routines can't
// tick the same field. On an inactive object the time left is updated but no routine starts;
// OnEnable calls this again.
void TimeCountDown::ContinueCountDown() {
    _msCountDown = DateTimeExtension::MillisecondsToNextDay(timeDeltaMs);
    Routines::Stop(_routine);
    if (gameObject().activeInHierarchy()) _routine = Routines::Start(this, IECountDown());
}

// Negative input counts as zero and part seconds are cut off. For 90,061,000 ms the total is
// 90,061 s, which gives 25:01:01.
std::string TimeCountDown::MillisecondsToTimeString(int64_t ms) {
    const int64_t total = std::max<int64_t>(0, ms) / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(total / 3600),
                  static_cast<long long>(total / 60 % 60), static_cast<long long>(total % 60));
    return text;
}

void TimeCountDown::ShowTime() {
    // Whole seconds, rounded up: the display reaches 00:00:00 only at the end.
    if (RichText* t = countdownTmp.Get()) t->SetText(MillisecondsToTimeString((_msCountDown + 999) / 1000 * 1000));
}

Routine TimeCountDown::IECountDown() {
    if (_msCountDown > 0) {
        ShowTime();
        // Keeps the second on display so that ticks within the same second don't redraw the text.
        // From 2,000 ms, the tick to 1,500 still rounds up to 2 and changes nothing; the tick to
        // 1,000 gives 1 and redraws.
        int64_t shownSeconds = (_msCountDown + 999) / 1000;
        while (_msCountDown >= updateTimeMs) {
            // _updateTimeS is worked out once in Awake, so changing updateTimeMs later alters the
            // amount subtracted below but not this wait.
            co_await WaitForSecondsRealtime(_updateTimeS);
            _msCountDown = std::max<int64_t>(0, _msCountDown - updateTimeMs);
            const int64_t seconds = (_msCountDown + 999) / 1000;
            if (seconds != shownSeconds) {
                shownSeconds = seconds;
                ShowTime();
            }
        }
        const int64_t lastWaitMs = updateTimeMs - _msCountDown;
        co_await WaitForSecondsRealtime(static_cast<float>(lastWaitMs > 0 ? lastWaitMs : updateTimeMs) / 1000.f);
        _msCountDown = 0;
        ShowTime();
    }
    // A count that starts at zero comes straight here; giving up the frame keeps repeated zero
    // counts from looping without a break.
    co_await EndOfFrame();
    if (onReset) onReset();
    // Stops the very routine it is called from and starts the next one, so it has to stay the last
    // statement.
    ContinueCountDown();
}

void TimeCountDown::OnApplicationPause(bool paused) {
    if (paused) {
        _isPause = true;
        _prePauseLocalSeconds = DateTimeExtension::LocalFileTimeNow();
        return;
    }
    if (!_isPause) return;
    _isPause = false;
    // Compares days, not elapsed time: pausing at 23:50 and resuming at 00:10 runs onReset, while
    // a pause from 08:00 to 20:00 on one day just restarts the count.
    if (DateTimeExtension::TotalDay(_prePauseLocalSeconds) != DateTimeExtension::TotalDay(DateTimeExtension::LocalFileTimeNow()) &&
        onReset)
        onReset();
    ContinueCountDown();
}

// ---- DailyVideoRewardField ------------------------------------------------------------

void DailyVideoRewardField::Awake() {
    // The handler reads onClaimClick at the moment of the tap, so Init may run before or after
    // this.
    if (Button* b = claimButton.Get())
        b->onClick.Add([this] {
            daily_ui::PlayClick();
            if (onClaimClick) onClaimClick(this);
        });
}

// The bobs loop without end, so they are killed here. The object stays at whatever height it had
// reached until the next Refresh puts it back.
void DailyVideoRewardField::OnDisable() {
    _boxBob.Kill();
    _rewardBob.Kill();
}

void DailyVideoRewardField::Init(std::function<void(DailyVideoRewardField*)> onClick, int index) {
    onClaimClick = std::move(onClick);
    Index = index;
}

// Null without GameData or when Index lies outside today's row. The pointer reaches into the row's
// own vector, so don't keep it across a change of the row.
const RewardData* DailyVideoRewardField::GetRewardData() const {
    GameData* data = GameData::Instance();
    if (!data || Index < 0 || Index >= static_cast<int>(data->dailyVideoRewardToDay.size())) return nullptr;
    return &data->dailyVideoRewardToDay[static_cast<size_t>(Index)];
}

// Stores the status and fills in the reward, but leaves the button, overlays and bob to a
// following Refresh. An item type with no sprite passes on a null icon.
void DailyVideoRewardField::Setup(const RewardData& rewardData, DailyRewardStatus newStatus) {
    _dailyStatus = newStatus;
    if (Reward* r = reward.Get()) {
        std::shared_ptr<Sprite> icon;
        if (GameData* data = GameData::Instance())
            if (auto it = data->itemSpriteDic.find(rewardData.itemType); it != data->itemSpriteDic.end()) icon = it->second;
        r->Setup(icon, rewardData.amount);
    }
}

Transform* DailyVideoRewardField::Bobbing() const {
    if (newVersion_27_12) return reward ? &reward->transform() : nullptr;
    return boxImage ? &boxImage->transform() : nullptr;
}

void DailyVideoRewardField::StopBobbing() {
    _boxBob.Kill();
    _rewardBob.Kill();
    // Until Refresh has measured the rest heights both are 0, and writing them would pull the box
    // and reward out of their layout.
    if (!_restKnown) return;
    if (Image* box = boxImage.Get()) {
        Vec3 p = box->transform().localPosition();
        box->transform().SetLocalPosition({p.x, _boxRestY, p.z});
    }
    if (Reward* r = reward.Get()) {
        Vec3 p = r->transform().localPosition();
        r->transform().SetLocalPosition({p.x, _rewardRestY, p.z});
    }
}

void DailyVideoRewardField::Refresh(DailyRewardStatus status) {
    _dailyStatus = status;
    // Measured once, before the first bob starts; a later reading could catch the object in
    // mid-bob and take that as its rest height.
    if (!_restKnown) {
        if (Image* box = boxImage.Get()) _boxRestY = box->transform().localPosition().y;
        if (Reward* r = reward.Get()) _rewardRestY = r->transform().localPosition().y;
        _restKnown = true;
    }
    StopBobbing();
    Button* button = claimButton.Get();
    auto show = [](auto& ref, bool on) {
        if (auto* c = ref.Get()) c->gameObject().SetActive(on);
    };
    if (engine::Image* look = button ? button->GetComponent<engine::Image>() : nullptr)
        look->color = status == DailyRewardStatus::Received ? Color(0.72f, 0.72f, 0.72f, 1) : Color::White();
    if (status == DailyRewardStatus::Received) {
        if (button) button->interactable = false;
        if (RichText* t = claimButtonTmp.Get()) t->SetText("DONE");
        show(tickImage, true);
        show(loadingAds, false);
        show(boxImage, false);
        show(reward, true);
        show(receivedImage, true);
        show(lockingClaimButtonImage, false);
        if (UIShiny* s = claimButtonShiny.Get()) s->Stop();
        if (Image* bg = bgImage.Get()) bg->color = Color::White();
        return;
    }
    show(tickImage, false);
    show(receivedImage, false);
    show(boxImage, !newVersion_27_12);
    show(reward, newVersion_27_12);
    if (button) {
        button->gameObject().SetActive(true);
        button->transform().SetLocalScale(1.f);
        button->interactable = status == DailyRewardStatus::Unlocked;
    }
    if (RichText* t = claimButtonTmp.Get()) t->SetText("<sprite=0> CLAIM");
    // The box look hides the background until the reward is claimed; the received branch above
    // turns it white again.
    if (!newVersion_27_12)
        if (Image* bg = bgImage.Get()) bg->color = Color(0, 0, 0, 0);
    if (status == DailyRewardStatus::Unlocked) {
        show(lockingClaimButtonImage, false);
        if (LoadingAds* cover = loadingAds.Get()) cover->RefreshState();
        if (UIShiny* s = claimButtonShiny.Get()) s->Play();
        if (Transform* bob = Bobbing()) {
            // Moves between rest and rest + 30 in 0.4 s each way, so a rest height of 10 gives 10
            // to 40. StopBobbing has already put the object back at rest, where the tween starts.
            const float rest = newVersion_27_12 ? _rewardRestY : _boxRestY;
            Tween& tw = newVersion_27_12 ? _rewardBob : _boxBob;
            tw = Tweens::LocalMoveY(bob, rest + 30, 0.4f).SetLoops(-1, LoopType::Yoyo).SetEase(Ease::InOutSine).SetUpdate(true);
        }
    } else {  // Locking
        show(lockingClaimButtonImage, true);
        show(loadingAds, false);
        if (UIShiny* s = claimButtonShiny.Get()) s->Stop();
    }
}

// Shows the claimed look at once without touching _dailyStatus. The next Setup and Refresh settle
// the final look, for example by hiding the lock overlay turned on here. Without a Reward,
// onComplete is dropped.
void DailyVideoRewardField::OnClaiming(std::function<void()> onComplete) {
    StopBobbing();
    if (Button* b = claimButton.Get()) b->interactable = false;
    if (RichText* t = claimButtonTmp.Get()) t->SetText("DONE");
    if (LoadingAds* cover = loadingAds.Get()) cover->gameObject().SetActive(false);
    if (Image* box = boxImage.Get()) box->gameObject().SetActive(false);
    if (Reward* r = reward.Get()) r->Show(0, std::move(onComplete));
    for (auto* ref : {&receivedImage, &lockingClaimButtonImage, &tickImage})
        if (Image* i = ref->Get()) i->gameObject().SetActive(true);
    if (UIShiny* s = claimButtonShiny.Get()) s->Stop();
}

// ---- DailyVideoRewardPopup ------------------------------------------------------------

void DailyVideoRewardPopup::Awake() {
    if (Button* b = closeButton.Get())
        b->onClick.Add([this] {
            // Ignores taps while the popup is still opening or already closing.
            if (_limitAction) return;
            daily_ui::PlayClick();
            OnClose();
        });
    ObjectRef<DailyVideoRewardPopup> self(this);
    for (size_t i = 0; i < dailyVideoRewardFields.size(); ++i)
        if (DailyVideoRewardField* f = dailyVideoRewardFields[i].Get())
            f->Init([self](DailyVideoRewardField* field) { if (self) self->OnClaimField(field); }, static_cast<int>(i));
}

void DailyVideoRewardPopup::OnShow() {
    // Set before the base call, so that an OnCompleteShow reached from inside it isn't
    // overwritten.
    _limitAction = true;
    InGamePopupBase::OnShow();
    if (GameData* data = GameData::Instance()) data->RefreshDailyVideoReward();
    SetFieldsData();
}

void DailyVideoRewardPopup::OnCompleteShow() { _limitAction = false; }

void DailyVideoRewardPopup::OnClose() {
    _limitAction = true;
    InGamePopupBase::OnClose();
}

void DailyVideoRewardPopup::SetFieldsData() {
    GameData* data = GameData::Instance();
    if (!data) return;
    for (size_t i = 0; i < dailyVideoRewardFields.size(); ++i) {
        DailyVideoRewardField* f = dailyVideoRewardFields[i].Get();
        if (!f) continue;
        // Slots beyond the end of the row are hidden: with three rewards, slots 3 and 4 of five go
        // inactive.
        if (i >= data->dailyVideoRewardToDay.size()) {
            f->gameObject().SetActive(false);
            continue;
        }
        f->gameObject().SetActive(true);
        f->Setup(data->dailyVideoRewardToDay[i], data->GetDailyVideoRewardStatus(static_cast<int32_t>(i)));
        f->Refresh();
    }
}

void DailyVideoRewardPopup::OnClaimField(DailyVideoRewardField* field) {
    GameData* data = GameData::Instance();
    if (!field || !data || field->DailyStatus() != DailyRewardStatus::Unlocked) return;
    // If the refresh reports a change, the tapped slot may stand for a reward of the former row,
    // so the tap ends in a toast and a redraw before a video starts.
    if (data->RefreshDailyVideoReward()) {
        if (Notify* n = Notify::Instance()) n->OnShowToast("Please try again!");
        SetFieldsData();
        return;
    }
    ObjectRef<DailyVideoRewardPopup> self(this);
    ObjectRef<DailyVideoRewardField> fieldRef(field);
    AdsManager::ShowVideoReward(
        [self, fieldRef] {
            // Looked up again, as time passes between the tap and this call; the popup and the
            // field are held as references that can be tested for the same reason.
            GameData* d = GameData::Instance();
            if (!self || !d) return;
            // The claim goes by GameData's current position, not by the tapped field's Index.
            // Index 5 in a row of five means nothing is left, and the callback stops.
            const int32_t index = d->dailyVideoRewardIndexToDay;
            if (index >= static_cast<int32_t>(d->dailyVideoRewardToDay.size())) return;
            // Copied before the claim is recorded, so the reward popup shows what was granted even
            // if recording changes the row.
            const std::vector<RewardData> grant{d->dailyVideoRewardToDay[static_cast<size_t>(index)]};
            if (DailyVideoRewardField* f = fieldRef.Get()) f->OnClaiming();
            d->ClaimDailyVideoRewardSuccess(index);  // records and grants in one save
            if (RewardPopup* popup = self->rewardPopup.Get()) {
                popup->SetUp(grant);
                popup->OnShow();
            }
            self->SetFieldsData();
        },
        nullptr, Placement, 1, true);
}
