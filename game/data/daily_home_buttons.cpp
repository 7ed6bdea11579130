/*
 * Builds the home screen's daily buttons and popups, and keeps their badges current.
 * BuildHomeDailyButtons hands HomeScene the widgets and three checks that query GameData when
 * called, then attaches DailyHomeBadges. That component subscribes to the store's daily events and
 * answers each by asking HomeScene to refresh its badges, so the state itself stays in GameData.
 */
#include "game/data/daily_home_buttons.h"

#include "game/data/daily_popup_view.h"
#include "game/data/daily_quest_popup_view.h"
#include "game/ui/daily_ui.h"
#include "game/data/daily_video_reward_popup_view.h"
#include "game/data/game_data.h"
#include "game/data/reward_popup_view.h"
#include "game/ui/home_scene.h"

using namespace engine;

void DailyHomeBadges::Start() {
    // With no store yet, nothing is subscribed and this component does not try again later.
    if (!GameData::IsNotNull()) return;
    GameData* data = GameData::Instance();
    auto refresh = [this] { Refresh(); };
    _subs[0] = data->OnReloadedDailyData.Add(refresh);
    _subs[1] = data->OnClaimDailyVideoReward.Add(refresh);
    _subs[2] = data->OnReloadDailyVideoRewardData.Add(refresh);
    _subs[3] = data->OnReloadDailyQuest.Add(refresh);
    // The two quest claim events pass an int, so they need their own lambdas; the value is ignored
    // because all badges are refreshed together.
    _subs[4] = data->OnClaimQuest.Add([this](int32_t) { Refresh(); });
    _subs[5] = data->OnClaimQuestReward.Add([this](int32_t) { Refresh(); });
}

// The lambdas capture this, so they must be removed before the component goes away. Each index in
// _subs must pair with the same event as in Start.
void DailyHomeBadges::OnDestroy() {
    if (!GameData::IsNotNull()) return;
    GameData* data = GameData::Instance();
    data->OnReloadedDailyData.Remove(_subs[0]);
    data->OnClaimDailyVideoReward.Remove(_subs[1]);
    data->OnReloadDailyVideoRewardData.Remove(_subs[2]);
    data->OnReloadDailyQuest.Remove(_subs[3]);
    data->OnClaimQuest.Remove(_subs[4]);
    data->OnClaimQuestReward.Remove(_subs[5]);
}

void DailyHomeBadges::Refresh() {
    if (HomeScene* h = home.Get()) h->RefreshBadges();
}

namespace {
// y runs down from the slot's top edge to the button's centre. The callers step by 205 with
// buttons 170 high, which leaves 35 units between neighbours; the first, at -95, starts 10 below
// the top.
Button* DailyButton(Transform* slot, const char* name, const char* icon, const char* title, float y, engine::Image*& badge) {
    Button* b = ui_build::Button(name, slot, {{0.5f, 1}, {0, y}, {170, 170}}, icon);
    RichText* label = ui_build::Text("Title", &b->transform(), {{0.5f, 0}, {0, -8}, {220, 50}}, title, 34, Color::White());
    label->outline = true;
    label->outlineColor = Color(0.3f, 0.15f, 0.05f, 0.9f);
    label->outlineWidth = 4;
    // Anchored to the button's top right corner, with its centre 14 units in from both edges.
    badge = ui_build::Image("Badge", &b->transform(), {{1, 1}, {-14, -14}, {54, 54}}, "Sprites/UI/Badge");
    badge->gameObject().SetActive(false);
    return b;
}
}  // namespace

void BuildHomeDailyButtons(HomeScene* home, Transform* canvas) {
    if (!home) return;
    RectTransform* slot = home->dailyButtonsSlot.Get();
    // Without a slot the buttons hang from the canvas itself, using the same offsets.
    Transform* parent = slot ? &slot->transform() : canvas;
    engine::Image *loginBadge = nullptr, *videoBadge = nullptr, *questBadge = nullptr;
    home->dailyButton = DailyButton(parent, "DailyButton", "Sprites/UI/DailyLogin", "DAILY", -95, loginBadge);
    home->rewardButton = DailyButton(parent, "RewardButton", "Sprites/UI/DailyVideo", "FREE", -300, videoBadge);
    home->dailyQuestButton = DailyButton(parent, "DailyQuestButton", "Sprites/UI/DailyQuest", "QUESTS", -505, questBadge);
    home->dailyNotify = loginBadge;
    home->dailyVideoNotify = videoBadge;
    home->dailyQuestNotify = questBadge;

    // The popups, and the one reward popup they share, above the page.
    RewardPopup* rewards = CreateRewardPopup(canvas);
    home->dailyPopup = CreateDailyPopup(canvas, rewards);
    home->dailyVideoRewardPopup = CreateDailyVideoRewardPopup(canvas, rewards);
    home->dailyQuestPopup = CreateDailyQuestPopup(canvas, rewards);

    // The checks capture nothing and test for the store on every call, so they give false while it
    // does not exist.
    home->dailyBadgeCheck = [] { return GameData::IsNotNull() && GameData::Instance()->AnyDailyRewardAvailable(); };
    home->videoBadgeCheck = [] {
        // True while the day's index is still below the daily amount, meaning a video reward
        // remains.
        return GameData::IsNotNull() && GameData::Instance()->dailyVideoRewardIndexToDay < GameData::DailyVideoRewardAmount;
    };
    home->questBadgeCheck = [] {
        if (!GameData::IsNotNull()) return false;
        const DailyQuestsData& day = GameData::Instance()->DailyQuestsData();
        return day.AnyQuestCompleted() || day.AnyRewardCanClaim();
    };
    auto* badges = home->gameObject().AddComponent<DailyHomeBadges>();
    // Set after AddComponent, which works because Start does not read home and Refresh does
    // nothing while it is empty.
    badges->home = home;
}
