/*
 * Builds the daily video reward popup in code: a ribbon card with a caption, a countdown and a
 * stack of reward slots. BuildSlot creates the parts for all of a slot's states at once and hands
 * them to a DailyVideoRewardField, whose Refresh later picks what is visible.
 * CreateDailyVideoRewardPopup then passes the slots, the clock and the reward popup to the popup
 * component. Claim buttons and the slot list are read in Awake, so they must be assigned before it
 * runs.
 */
#include "game/data/daily_video_reward_popup_view.h"

#include <string>

#include "game/ads/loading_ads.h"
#include "game/ui/daily_ui.h"
#include "game/data/daily_video_reward_popup.h"
#include "game/data/reward_popup_view.h"
#include "game/ui/popup_shell.h"

using namespace engine;

namespace {
DailyVideoRewardField* BuildSlot(Transform* parent, int index, float y) {
    RectTransform* rect = ui_build::Rect("Slot" + std::to_string(index + 1), parent, {{0.5f, 1}, {0, y}, {860, 190}});
    Transform* r = &rect->transform();
    engine::Image* bg = ui_build::AddImage(&rect->gameObject(), ui_build::UISprite("Sprites/UI/Panel_9Slice"),
                                           Color::White());
    ui_build::Image("Plate", r, {{0, 0.5f}, {130, 0}, {200, 170}}, "Sprites/UI/Panel_9Slice", Color::FromHex("#FFE9C2"));
    RichText* number = ui_build::Text("Number", r, {{0, 1}, {34, -30}, {60, 50}}, std::to_string(index + 1), 40,
                                      daily_ui::TitleColor());
    (void)number;
    // The box, the reward and the tick share the spot at x 130 on purpose: Refresh shows the box
    // or the reward, and puts the tick over a claimed one.
    engine::Image* box = ui_build::Image("Box", r, {{0, 0.5f}, {130, 0}, {140, 140}}, "Sprites/UI/QuestBox");
    Reward* reward = CreateRewardView(r);
    RectTransform* rewardRect = reward->GetComponent<RectTransform>();
    rewardRect->SetAnchors({0, 0.5f}, {0, 0.5f});
    rewardRect->SetAnchoredPosition({130, 10});
    // Set as restScale and on the transform as well, so the two agree from the start.
    reward->restScale = 0.62f;
    reward->transform().SetLocalScale(reward->restScale);
    if (engine::Image* plate = reward->transform().Find("Plate") ? reward->transform().Find("Plate")->gameObject().GetComponent<engine::Image>() : nullptr)
        plate->color.a = 0;  // the slot's own plate is behind it
    ui_build::Text("Caption", r, {{0, 0.5f}, {400, 0}, {280, 120}}, index == 4 ? "Mystery\ngift!" : "Watch a video\nfor a reward", 36,
                   daily_ui::TextColor());
    // Added before the button at the same spot, so that the rays lie behind it.
    UIShiny* shiny = daily_ui::AddShiny(r, {{1, 0.5f}, {-160, 0}, {300, 300}}, Color(1, 0.95f, 0.7f, 1));
    Button* claim = ui_build::Button("Claim", r, {{1, 0.5f}, {-160, 0}, {270, 110}}, "Sprites/UI/Button_Green", "<sprite=0> CLAIM", 44);
    // Found by name; if the button has no child called Label this stays null, and the field then
    // skips its text changes.
    RichText* label = claim->transform().Find("Label") ? claim->transform().Find("Label")->gameObject().GetComponent<RichText>() : nullptr;
    // The lock and the loading cover are children of the button, so they move, scale and hide with
    // it.
    RectTransform* lockRect = ui_build::Rect("Locked", &claim->transform(), {});
    ui_build::Stretch(lockRect);
    engine::Image* lock = ui_build::AddImage(&lockRect->gameObject(), ui_build::UISprite("Sprites/UI/Panel_Dim"), Color::White());
    ui_build::Image("LockIcon", &lockRect->transform(), {{0.5f, 0.5f}, {}, {70, 70}}, "Sprites/UI/Lock");
    LoadingAds* cover = CreateLoadingAds(&claim->transform());
    // Stretched over the whole slot at 35% opacity, which tints a claimed slot but leaves its
    // contents visible.
    engine::Image* received = ui_build::Image("Received", r, {}, "Sprites/UI/Panel_Dim", Color(1, 1, 1, 0.35f));
    ui_build::Stretch(received->GetComponent<RectTransform>());
    engine::Image* tick = ui_build::Image("Tick", r, {{0, 0.5f}, {130, 0}, {110, 110}}, "Sprites/UI/Tick");

    auto* field = rect->gameObject().AddComponent<DailyVideoRewardField>();
    field->tickImage = tick;
    field->claimButton = claim;
    field->lockingClaimButtonImage = lock;
    field->boxImage = box;
    field->loadingAds = cover;
    field->reward = reward;
    field->receivedImage = received;
    field->claimButtonTmp = label;
    field->claimButtonShiny = shiny;
    field->bgImage = bg;
    return field;
}
}  // namespace

DailyVideoRewardPopup* CreateDailyVideoRewardPopup(Transform* parent, RewardPopup* rewardPopup) {
    PopupShell shell = BuildPopupShell(RibbonCardDef("DailyVideoRewardPopup", parent, {960, 1380}, "FREE REWARDS"));
    Transform* c = &shell.content->transform();
    ui_build::Text("Caption", c, {{0.5f, 1}, {-130, -150}, {560, 60}}, "New rewards in", 44, daily_ui::TextColor(),
                   TextAnchor::MiddleRight);
    RichText* time = ui_build::Text("Countdown", c, {{0.5f, 1}, {320, -150}, {300, 60}}, "00:00:00", 48,
                                    daily_ui::TitleColor(), TextAnchor::MiddleLeft);
    // The clock has an object of its own under the card content, so its count starts afresh when
    // the popup becomes active.
    RectTransform* timeHolder = ui_build::Rect("TimeCountDown", c, {});
    auto* countdown = timeHolder->gameObject().AddComponent<TimeCountDown>();
    countdown->countdownTmp = time;
    std::vector<ObjectRef<DailyVideoRewardField>> fields;
    // Slots are 190 high and 212 apart, which leaves gaps of 22: the first three sit at -310, -522
    // and -734. The order of this list matters, since the popup's Awake gives each field its place
    // in it as Index, and that picks the reward.
    for (int i = 0; i < GameData::DailyVideoRewardAmount; ++i) fields.emplace_back(BuildSlot(c, i, -310.f - i * 212.f));

    auto* popup = AttachPopup<DailyVideoRewardPopup>(shell);
    popup->dailyVideoRewardFields = std::move(fields);
    popup->rewardPopup = rewardPopup;
    popup->timeCountDown = countdown;
    return popup;
}
