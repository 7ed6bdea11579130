/*
 * Offers a choice between a video and leaving, and passes the tap to whichever callback
 * SetupActions stored. The buttons only report the choice; neither closes the popup here. The
 * showing flag goes up in OnShow and comes down in OnCompleteClose, so it also covers the closing
 * animation.
 */
#include "game/ads/surprise_ad_popup.h"

#include "game/ui/daily_ui.h"
#include "game/ui/popup_shell.h"

using namespace engine;

void SurpriseAdPopup::Awake() {
    // The handlers read the callback members at the moment of the tap, so SetupActions may be
    // called before or after Awake and replaced for each offer.
    if (Button* b = watchAdsButton.Get())
        b->onClick.Add([this] {
            daily_ui::PlayClick();
            if (showAdRewardCallback) showAdRewardCallback();
        });
    if (Button* b = exitButton.Get())
        b->onClick.Add([this] {
            daily_ui::PlayClick();
            if (showAdBreakCallback) showAdBreakCallback();
        });
}

void SurpriseAdPopup::SetupActions(std::function<void()> showAdReward, std::function<void()> showAdBreak) {
    // Both are replaced together; an empty function leaves its button with the click sound alone.
    showAdRewardCallback = std::move(showAdReward);
    showAdBreakCallback = std::move(showAdBreak);
}

void SurpriseAdPopup::OnShow() {
    InGamePopupBase::OnShow();
    _isShowing = true;
}

void SurpriseAdPopup::OnCompleteShow() {
    if (UIShiny* f = fx.Get()) {
        // The shine starts only when the opening is complete, and its object must be active before
        // Play.
        f->gameObject().SetActive(true);
        f->Play();
    }
}

void SurpriseAdPopup::OnClose() {
    InGamePopupBase::OnClose();
    if (UIShiny* f = fx.Get()) f->Stop();
}

void SurpriseAdPopup::OnCompleteClose() {
    // Cleared first, so the close callback already sees IsShowing() as false.
    _isShowing = false;
    if (onCompleteCloseCallback) onCompleteCloseCallback();
    if (UIShiny* f = fx.Get()) f->gameObject().SetActive(false);
}

SurpriseAdPopup* CreateSurpriseAdPopup(Transform* parent) {
    // WATCH sits above where the new-fruit popup's GREAT button was (the offer can
    // follow it): a second tap meant for GREAT starts no video.
    // Leaving is the exit button's job.
    PopupShell shell = BuildPopupShell(WithHiddenClose(RibbonCardDef("SurpriseAdPopup", parent, {880, 960}, "AD BREAK", {0, 40})));
    Transform* c = &shell.content->transform();
    ui_build::Text("Caption", c, {{0.5f, 1}, {0, -160}, {780, 140}}, "Time for a little break!\nWatch a video for a gift?",
                   50, daily_ui::TextColor());
    UIShiny* shiny = daily_ui::AddShiny(c, {{0.5f, 0.5f}, {0, 70}, {520, 520}}, Color(1, 0.95f, 0.7f, 1));
    shiny->transform().SetSiblingIndex(1);  // over the card
    ui_build::Image("Gift", c, {{0.5f, 0.5f}, {0, 70}, {280, 280}}, "Sprites/UI/DailyVideo");
    Button* watch = ui_build::Button("Watch", c, {{0.5f, 0}, {0, 270}, {560, 150}}, "Sprites/UI/Button_Green",
                                     "<sprite=0> WATCH", 58);
    Button* exit = ui_build::Button("Exit", c, {{0.5f, 0}, {0, 110}, {420, 110}}, "Sprites/UI/Button_Grey", "NO, THANKS", 44);
    auto* popup = AttachPopup<SurpriseAdPopup>(shell);
    popup->watchAdsButton = watch;
    popup->exitButton = exit;
    // The back action and the button share one path, so both end in showAdBreakCallback.
    popup->backButton = exit;  // "NO, THANKS", which gives the time back
    popup->fx = shiny;
    return popup;
}
