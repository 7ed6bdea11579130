/*
 * Builds the reward popup and its item views as trees of UI objects, with positions and sizes
 * given in code. CreateRewardPopup wraps a card shell, fills it with a shine, a caption, a row and
 * a claim button, then hands those parts to the RewardPopup component. CreateRewardView goes along
 * as a factory, so the item views are made later, on the popup's demand.
 */
#include "game/data/reward_popup_view.h"

#include <string>
#include <utility>

#include "game/ui/daily_ui.h"
#include "game/data/game_data.h"
#include "game/data/reward_popup.h"
#include "game/ui/popup_shell.h"

using namespace engine;

Reward* CreateRewardView(Transform* parent) {
    // A soft plate, the icon and its amount.
    RectTransform* item = ui_build::Rect("Reward", parent, {{0.5f, 0.5f}, {}, {240, 280}});
    ui_build::Image("Plate", &item->transform(), {{0.5f, 0.5f}, {0, 20}, {230, 230}}, "Sprites/UI/Panel_9Slice",
                    Color::FromHex("#FFE9C2"));
    engine::Image* icon = ui_build::Image("Icon", &item->transform(), {{0.5f, 0.5f}, {0, 30}, {170, 170}}, "");
    RichText* amount = ui_build::Text("Amount", &item->transform(), {{0.5f, 0}, {0, 26}, {240, 80}}, "x0", 64,
                                      Color::White());
    amount->outline = true;
    amount->outlineColor = Color(0.45f, 0.22f, 0.08f, 1);
    amount->outlineWidth = 5;
    // The component gets direct pointers to the icon and the text, so a view can be refilled
    // without searching its children.
    auto* reward = item->gameObject().AddComponent<Reward>();
    reward->iconImage = icon;
    reward->amountTmp = amount;
    return reward;
}

RewardPopup* CreateRewardPopup(Transform* parent) {
    using ui_build::Place;
    // The claim button closes this one.
    PopupShell shell = BuildPopupShell(WithHiddenClose(RibbonCardDef("RewardPopup", parent, {900, 760}, "REWARD")));
    Transform* c = &shell.content->transform();
    UIShiny* shiny = daily_ui::AddShiny(c, {{0.5f, 0.5f}, {0, 30}, {720, 720}}, Color(1, 0.95f, 0.7f, 1));
    shiny->transform().SetSiblingIndex(1);  // over the card, under everything else
    ui_build::Text("Caption", c, {{0.5f, 1}, {0, -150}, {800, 70}}, "You got", 54, daily_ui::TextColor());

    // At their built width, three views of 240 with two gaps of 30 take 780 of the 820; a fourth
    // would need 1050 and run past the container.
    RectTransform* container = ui_build::Rect("Rewards", c, {{0.5f, 0.5f}, {0, 10}, {820, 300}});
    auto* row = container->gameObject().AddComponent<HorizontalLayoutGroup>();
    row->spacing = 30;
    row->childAlignment = TextAnchor::MiddleCenter;

    Button* claim = ui_build::Button("Claim", c, {{0.5f, 0}, {0, 110}, {460, 140}}, "Sprites/UI/Button_Green", "CLAIM", 60);

    auto* popup = AttachPopup<RewardPopup>(shell);
    // One button fills both roles, so claiming and going back share one path.
    popup->closeButton = claim;
    popup->backButton = claim;
    popup->fx = shiny;
    popup->rewardFactory = CreateRewardView;
    popup->rewardContainer = &container->transform();
    return popup;
}
