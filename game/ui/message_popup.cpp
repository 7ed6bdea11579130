/*
 * Builds a popup in code and runs it as a question with one or two answers. CreateMessagePopup
 * lays out the widgets with empty texts and hands them to the component; Setup and SetHeader then
 * fill them, and OnShow opens the popup. A press on either button goes through Answer, which runs
 * the callback stored by Setup or, where none was given, closes the popup.
 */
#include "game/ui/message_popup.h"

#include "engine/tween/tween.h"
#include "game/ui/popup_shell.h"
#include "game/ui/shared_audio_manager.h"
#include "game/core/ui_build.h"
#include "game/ui/ui_tweens.h"

using namespace engine;

void MessagePopup::Setup(const std::string& title, const std::string& body, const std::string& primaryLabel,
                         const std::string& secondaryLabel, std::function<void()> onPrimary,
                         std::function<void()> onSecondary) {
    if (RichText* t = titleTmp.Get()) {
        t->SetText(title);
        t->gameObject().SetActive(!title.empty());
    }
    if (RichText* t = bodyTmp.Get()) {
        t->SetText(body);
        // Without a title the message takes the title's room.
        if (auto* r = t->GetComponent<RectTransform>()) r->SetAnchoredPosition({0, title.empty() ? 70.f : 0.f});
    }
    if (RichText* t = primaryTmp.Get()) t->SetText(primaryLabel);
    if (RichText* t = secondaryTmp.Get()) t->SetText(secondaryLabel);
    Button* primary = primaryButton.Get();
    Button* secondary = secondaryButton.Get();
    // The label alone decides the layout: with an empty one the button is hidden even if
    // onSecondary is set.
    const bool two = !secondaryLabel.empty();
    if (secondary) secondary->gameObject().SetActive(two);
    // One button sits in the middle; two share the row.
    if (primary)
        if (auto* r = primary->GetComponent<RectTransform>()) r->SetAnchoredPosition({two ? 190.f : 0.f, r->anchoredPosition().y});
    // These replace the callbacks of any earlier Setup; an empty function is allowed and makes
    // that button just close the popup.
    _onPrimary = std::move(onPrimary);
    _onSecondary = std::move(onSecondary);
}

void MessagePopup::SetHeader(const std::string& header) {
    if (RichText* t = headerTmp.Get()) t->SetText(header);
}

void MessagePopup::Start() {
    // The listeners look up the callback at press time, so a later Setup needs no new wiring.
    if (Button* b = primaryButton.Get()) b->onClick.Add([this] { Answer(true); });
    if (Button* b = secondaryButton.Get()) b->onClick.Add([this] { Answer(false); });
}

void MessagePopup::OnShow() {
    PopupBase::OnShow();
    _showing = true;
    if (CanvasGroup* g = contentGroup.Get()) {
        g->alpha = 0;
        g->interactable = true;
        // Both tweens run on unscaled time, so the popup also opens while the game is paused.
        ui_tweens::FadeGroup(g, 1, 0.2f).SetUpdate(true);
        g->transform().SetLocalScale({0.85f, 0.85f, 1});
        Tweens::Scale(&g->transform(), Vec3{1, 1, 1}, 0.25f).SetEase(Ease::OutBack).SetUpdate(true);
    }
}

void MessagePopup::OnClose() {
    // Cleared before the base raises onClosedAction: a listener there may show the popup again,
    // and clearing afterwards would leave the reopened popup ignoring its buttons.
    _showing = false;
    PopupBase::OnClose();
}

void MessagePopup::Answer(bool primary) {
    if (!_showing) return;
    if (SharedAudioManager* audio = SharedAudioManager::Instance()) audio->PlayClick();
    // The answer may open another popup or close this one for good: take it first.
    std::function<void()> run = primary ? _onPrimary : _onSecondary;
    // A callback replaces the default close, so it has to call OnClose itself if the popup should
    // go away. Running the local copy lets it call Setup without destroying the function being
    // executed.
    run ? run() : OnClose();
}

MessagePopup* CreateMessagePopup(const std::string& name) {
    PopupShellDef def;
    def.name = name;
    def.keptOverlay = true;
    def.size = {900, 760};
    def.offset = {0, 40};
    def.dimColor = Color(0.04f, 0.03f, 0.09f, 0.7f);
    const PopupShell shell = BuildPopupShell(def);
    Transform* c = &shell.content->transform();
    Image* ribbon = ui_build::Image("Ribbon", c, {{0.5f, 1}, {0, -10}, {640, 140}}, "Sprites/UI/Button_Orange");
    RichText* header = ui_build::Text("Header", &ribbon->transform(), {{0.5f, 0.5f}, {0, 6}, {600, 120}}, "", 60);
    header->outline = true;
    header->outlineColor = Color::FromHex("#B35300");
    header->outlineWidth = 4;
    // Titles come from the configuration and may be long: they shrink to fit.
    RichText* title = ui_build::Text("Title", c, {{0.5f, 0.5f}, {0, 150}, {780, 170}}, "", 56, Color::FromHex("#5A3A1E"));
    title->enableAutoSizing = true;
    title->fontSizeMin = 30;
    title->fontSizeMax = 56;
    RichText* body = ui_build::Text("Body", c, {{0.5f, 0.5f}, {0, 0}, {760, 380}}, "", 44, Color::FromHex("#6B4A2E"));
    // Setup moves this button between x 190 and 0 and keeps the y given here, so a new x must be
    // changed there too. With centres 380 apart and widths of 340, the pair leaves a gap of 40.
    Button* primary = ui_build::Button("PrimaryButton", c, {{0.5f, 0}, {190, 130}, {340, 140}}, "Sprites/UI/Button_Green");
    Button* secondary = ui_build::Button("SecondaryButton", c, {{0.5f, 0}, {-190, 130}, {340, 140}}, "Sprites/UI/Button_Grey");
    RichText* primaryLabel = ui_build::Text("Label", &primary->transform(), {{0.5f, 0.5f}, {0, 4}, {320, 120}}, "", 50);
    primaryLabel->outline = true;
    primaryLabel->outlineColor = Color::FromHex("#2E7D1E");
    primaryLabel->outlineWidth = 3;
    RichText* secondaryLabel = ui_build::Text("Label", &secondary->transform(), {{0.5f, 0.5f}, {0, 4}, {320, 120}}, "", 50);
    secondaryLabel->outline = true;
    secondaryLabel->outlineColor = Color::FromHex("#555555");
    secondaryLabel->outlineWidth = 3;

    auto* popup = AttachPopup<MessagePopup>(shell);
    // The methods above skip a reference that is unset, so a widget left out here raises no error
    // and simply stays unfilled.
    popup->headerTmp = header;
    popup->titleTmp = title;
    popup->bodyTmp = body;
    popup->primaryButton = primary;
    popup->secondaryButton = secondary;
    popup->backButton = secondary;  // the back key declines
    popup->primaryTmp = primaryLabel;
    popup->secondaryTmp = secondaryLabel;
    popup->contentGroup = shell.group;
    return popup;
}
