/*
 * Builds the daily reward popup as a tree of UI objects and hands the parts to DailyPopup and
 * RewardField, which run it. CreateDailyPopup makes the card, then seven day tiles through
 * BuildField, then the two button rows with their veils, and finally fills in the popup's
 * references. The week's rewards are a fixed table here, copied into the fields, so what a tile
 * shows and what a claim pays come from the same entries.
 */
#include "game/data/daily_popup_view.h"

#include <array>
#include <string>

#include "game/ads/loading_ads.h"
#include "game/data/daily_popup.h"
#include "game/ui/daily_ui.h"
#include "game/data/reward_popup_view.h"
#include "game/ui/popup_shell.h"

using namespace engine;

namespace {

// Indexed by day with Monday at 0, the same order as kNames and the popup's rewardFields. A day
// may hold several rewards; BuildField spreads them sideways.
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

// Children made later draw over earlier ones, so the lock and tick panels come last and cover the
// label, icons and amounts.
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
        // Centres the icons on the tile: one reward sits at 0, while Sunday's two get (0 - 0.5) *
        // 130 = -65 and (1 - 0.5) * 130 = 65.
        const float x = (static_cast<float>(i) - (rewards.size() - 1) * 0.5f) * spread;
        ui_build::Image("Icon", r, {{0.5f, 0.5f}, {x, 8}, {iconSize, iconSize}}, ItemIconPath(rewards[i].itemType));
        RichText* amount = ui_build::Text("Amount", r, {{0.5f, 0}, {x, 40}, {size.x * 0.6f, 56}},
                                          "x" + std::to_string(rewards[i].amount), 42, Color::White());
        amount->outline = true;
        amount->outlineColor = Color(0.45f, 0.22f, 0.08f, 1);
        amount->outlineWidth = 4;
    }
    // 7 units wider than the tile on each side. At the selected scale a 270 tile's border spans
    // 284 * 1.08, about 307, so it reaches some 18 units out and stays inside the 25-unit gap.
    // Alpha starts at 0 for SetSelect to fade in.
    engine::Image* border = ui_build::AddImage(&ui_build::Rect("Border", r, {{0.5f, 0.5f}, {}, size + Vec2{14, 14}})->gameObject(),
                                               ui_build::Sliced("Sprites/UI/Frame", 44), Color(1, 0.55f, 0.1f, 0));
    border->gameObject().SetActive(false);
    // Lock and tick are both built active; RefreshStatus picks between them when the popup is
    // shown.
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
    // Overshoots and settles: at 60% of the time the value is 1.25, so a scale going from 1 to
    // 1.08 peaks at 1 + 0.08 * 1.25 = 1.10.
    field->scaleAnimCurve = AnimationCurve({{0, 0, 0, 0}, {0.6f, 1.25f, 0, 0}, {1, 1, 0, 0}});
    field->RewardIndex = day;
    return field;
}

/// A dark veil over a button for its locked look.
engine::Image* Veil(Button* b) {
    // As a child stretched over the button, the veil grows and shrinks with it. It starts clear,
    // and DailyPopup::FadeLocks moves its alpha.
    RectTransform* rect = ui_build::Rect("Locking", &b->transform(), {});
    ui_build::Stretch(rect);
    return ui_build::AddImage(&rect->gameObject(), ui_build::UISprite("Sprites/UI/Panel_Dim"), Color(0, 0, 0, 0));
}

}  // namespace

DailyPopup* CreateDailyPopup(Transform* parent, RewardPopup* rewardPopup) {
    PopupShell shell = BuildPopupShell(RibbonCardDef("DailyPopup", parent, {980, 1420}, "DAILY REWARD"));
    Transform* c = &shell.content->transform();
    ui_build::Text("Caption", c, {{0.5f, 1}, {0, -150}, {880, 60}}, "Log in every day for a reward!", 44, daily_ui::TextColor());
    RectTransform* grid = ui_build::Rect("Days", c, {{0.5f, 1}, {0, -215}, {900, 930}, {0.5f, 1}});
    std::vector<ObjectRef<RewardField>> fields;
    const Vec2 cell{270, 290};
    for (int day = 0; day < 7; ++day) {
        Vec2 at;
        Vec2 size = cell;
        // Three tiles to a row, in steps of 295 by 315, which leaves 25 between 270 by 290 tiles.
        // Half a cell is taken off to get from the row's top to the tile's centre: Friday (day 4)
        // lands at x 0, y -315 - 145 = -460.
        if (day < 6) at = {(day % 3 - 1) * 295.f, -(day / 3) * 315.f - cell.y * 0.5f};
        else {
            // Sunday fills the third row alone: 860 is two steps of 295 plus one tile of 270, so
            // its edges line up with the tiles above.
            size = {860, cell.y};
            at = {0, -2 * 315.f - cell.y * 0.5f};
        }
        fields.emplace_back(BuildField(&grid->transform(), day, at, size));
    }
    Button* claim = ui_build::Button("Claim", c, {{0.5f, 0}, {-200, 120}, {380, 140}}, "Sprites/UI/Button_Green", "CLAIM", 58);
    Button* doubled = ui_build::Button("Double", c, {{0.5f, 0}, {200, 120}, {380, 140}}, "Sprites/UI/Button_Blue",
                                       "<sprite=0> x2", 58);
    // Lies across the place of the other two buttons, so the rows cannot be up together;
    // DailyPopup swaps them.
    Button* recover = ui_build::Button("Recover", c, {{0.5f, 0}, {0, 120}, {480, 140}}, "Sprites/UI/Button_Orange",
                                       "<sprite=0> RECOVER", 54);
    engine::Image* claimLock = Veil(claim);
    engine::Image* doubleLock = Veil(doubled);
    engine::Image* recoverLock = Veil(recover);
    CreateLoadingAds(&doubled->transform());
    CreateLoadingAds(&recover->transform());

    auto* popup = AttachPopup<DailyPopup>(shell);
    // DailyPopup::Awake hooks the buttons through these references and skips empty ones without a
    // word, so they have to be set while the popup is still inactive.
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
