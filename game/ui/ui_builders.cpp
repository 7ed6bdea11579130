/*
 * Builds toasts, the service that shows them and a simple title-and-body popup entirely in code.
 * CreateNotifyService hands the service a template that calls CreateToastCell, and each cell plays
 * the one controller that ToastAnimation makes and registers on first use. Roots are switched off
 * while they are put together, so components find their fields set when they wake. The service
 * switches itself on at the end, whereas cells and popups are returned inactive for their user to
 * open.
 */
#include "game/ui/ui_builders.h"


#include "engine/platform/resources.h"
#include "engine/render/draw.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "game/ui/shared_audio_manager.h"
#include "game/core/ui_build.h"

using namespace engine;

namespace {

const Color kDim{0.04f, 0.03f, 0.09f, 0.62f};
const Color kTitle = Color::FromRGBA8(74, 52, 110);
const Color kBody = Color::FromRGBA8(96, 88, 112);
const Color kToastPanel{0.1f, 0.09f, 0.15f, 0.9f};

RectTransform* RectOf(GameObject* go) { return go->GetComponent<RectTransform>(); }

using ui_build::AddImage;
using ui_build::AddText;
using ui_build::Sliced;
using ui_build::Stretch;

}  // namespace

std::shared_ptr<AnimatorController> ToastAnimation() {
    static const char* kPath = "Animations/Toast";
    // The initialiser runs on the first call alone, so the controller is registered once and later
    // cells share it.
    static std::shared_ptr<AnimatorController> controller = [] {
        auto c = std::make_shared<AnimatorController>();
        // The scale pops from 0.85 to 1.04 at 0.18 s and settles at 1 by 0.3 s. Alpha, carried in
        // the first component, is full at 0.2 s, holds until 1.6 s and is gone at 2 s, the moment
        // the end event fires. Changing the length means moving the last alpha key and the event
        // together.
        AnimationClip& clip = c->AddState(ToastCell::kAnimationState, 2.f, false);
        // Position is the service's: it stacks toasts and lets each rise into place.
        clip.Key(AnimatedProperty::LocalScale, 0.f, {0.85f, 0.85f, 1})
            .Key(AnimatedProperty::LocalScale, 0.18f, {1.04f, 1.04f, 1})
            .Key(AnimatedProperty::LocalScale, 0.3f, {1, 1, 1})
            .Key(AnimatedProperty::Alpha, 0.f, {0, 0, 0})
            .Key(AnimatedProperty::Alpha, 0.2f, {1, 0, 0})
            .Key(AnimatedProperty::Alpha, 1.6f, {1, 0, 0})
            .Key(AnimatedProperty::Alpha, 2.f, {0, 0, 0})
            .Event(2.f, ToastCell::kEndEvent);
        c->defaultState = ToastCell::kAnimationState;
        AnimatorController::Register(kPath, c);
        return c;
    }();
    return controller;
}

ToastCell* CreateToastCell(Transform* parent) {
    GameObject* root = UI::CreateRect("ToastCell", parent, {700, 130});
    root->SetActive(false);
    // Taps pass through a toast to whatever lies under it.
    root->AddComponent<CanvasGroup>()->blocksRaycasts = false;

    GameObject* shadow = UI::CreateRect("Shadow", root);
    Stretch(shadow, {-6, -14});
    RectOf(shadow)->SetAnchoredPosition({0, -8});
    AddImage(shadow, Sliced("Sprites/UI/Panel_Dim", 44), Color{0, 0, 0, 0.28f});

    GameObject* panel = UI::CreateRect("Panel", root);
    Stretch(panel);
    AddImage(panel, Sliced("Sprites/UI/Panel_Dim", 44), kToastPanel);

    GameObject* text = UI::CreateRect("Text", panel);
    Stretch(text, {30, 12});
    RichText* label = AddText(text, "", 40, Color::White(), TextAnchor::MiddleCenter);
    // Sized to its text by the cell; a text wider than the widest panel wraps and
    // shrinks to fit rather than running out of it.
    label->enableAutoSizing = true;
    label->fontSizeMin = 24;
    label->fontSizeMax = 40;
    label->richText = false;  // player names and server messages are shown as typed

    auto* cell = root->AddComponent<ToastCell>();
    cell->txtContent = label;
    // This is the root's rect, not the child named "Panel". The shadow, panel and text are
    // stretched, so they follow when the cell resizes the root.
    cell->panel = RectOf(root);
    auto* animator = root->AddComponent<Animator>();
    animator->useUnscaledTime = true;  // toasts go on while the game is paused
    animator->SetController(ToastAnimation());
    return cell;
}

Notify* CreateNotifyService() {
    // A second call returns the running service and builds no second canvas.
    if (Notify* existing = Notify::Instance()) return existing;
    Canvas* canvas = UI::CreateCanvas("Notify", Canvas::kScreenSpaceOverlay);
    canvas->SetSortingOrder(30000);  // above every popup canvas
    GameObject& root = canvas->gameObject();
    root.SetActive(false);  // the template is set before the service is created

    GameObject* cells = UI::CreateRect("Toasts", &root.transform(), {1000, 400});
    RectTransform* rt = RectOf(cells);
    // Equal minimum and maximum anchors pin the holder to a point and leave its 1000 by 400 size
    // fixed. On a canvas 1920 high that point is 249.6 above the bottom edge.
    rt->SetAnchors({0.5f, 0.13f}, {0.5f, 0.13f});  // below the popups' cards

    auto* notify = root.AddComponent<Notify>();
    notify->toastCellParent = &cells->transform();
    // Captures nothing, so the service can go on calling it long after this function has returned.
    notify->toastTemplate = [](Transform* parent) { return CreateToastCell(parent); };
    // Comes last, because waking the service any earlier would show it an empty parent and
    // template.
    root.SetActive(true);
    return notify;
}

void SamplePopup::SetTexts(const std::string& title, const std::string& body) {
    // Each label is checked on its own, so a popup lacking one still gets the other text.
    if (RichText* t = titleTmp.Get()) t->SetText(title);
    if (RichText* b = bodyTmp.Get()) b->SetText(body);
}

SamplePopup* CreateSamplePopup(Transform* parent, const std::string& title, const std::string& body) {
    Canvas* canvas = UI::CreateCanvas("SamplePopup", Canvas::kScreenSpaceCamera, parent);
    GameObject& root = canvas->gameObject();
    root.SetActive(false);
    // Sorting override and stretching are for a canvas nested in another; a root canvas is left as
    // created.
    if (!canvas->isRootCanvas()) {
        canvas->SetOverrideSorting(true);
        Stretch(&root);
    }

    GameObject* dim = UI::CreateRect("Background", &root);
    Stretch(dim);
    Image* background = AddImage(dim, nullptr, kDim, true);  // swallows taps behind the popup

    GameObject* content = UI::CreateRect("Content", &root, {880, 660});
    auto* group = content->AddComponent<CanvasGroup>();

    // Created before the card so that it is drawn beneath it.
    GameObject* shadow = UI::CreateRect("Shadow", content);
    Stretch(shadow, {-10, -10});
    RectOf(shadow)->SetAnchoredPosition({0, -18});
    AddImage(shadow, Sliced("Sprites/UI/Panel_Dim", 44), Color{0, 0, 0, 0.3f});

    GameObject* card = UI::CreateRect("Card", content);
    Stretch(card);
    AddImage(card, Sliced("Sprites/UI/Panel", 48), Color::White(), true);

    GameObject* titleGo = UI::CreateRect("Title", content, {760, 110});
    RectOf(titleGo)->SetAnchors({0.5f, 1}, {0.5f, 1});
    RectOf(titleGo)->SetAnchoredPosition({0, -100});
    RichText* titleTmp = AddText(titleGo, title, 66, kTitle, TextAnchor::MiddleCenter);
    // A long title shrinks from 66 down to 36 to fit its box. The body below has no such sizing
    // and stays at 44.
    titleTmp->enableAutoSizing = true;
    titleTmp->fontSizeMin = 36;
    titleTmp->fontSizeMax = 66;

    // With centred pivots, measured from the bottom of the 660 high content, the button spans 48
    // to 176, the body 205 to 495 and the title 505 to 615. A taller body would soon run into the
    // title, which is just 10 above it.
    GameObject* bodyGo = UI::CreateRect("Body", content, {740, 290});
    RectOf(bodyGo)->SetAnchoredPosition({0, 20});
    RichText* bodyTmp = AddText(bodyGo, body, 44, kBody, TextAnchor::MiddleCenter);

    GameObject* ok = UI::CreateRect("OkButton", content, {380, 128});
    RectOf(ok)->SetAnchors({0.5f, 0}, {0.5f, 0});
    RectOf(ok)->SetAnchoredPosition({0, 112});
    AddImage(ok, Sliced("Sprites/UI/Button_Green", 44), Color::White(), true);
    auto* okButton = ok->AddComponent<Button>();
    okButton->transition = Button::Transition::Scale;
    // Added before the closing listener further down, so the sound is asked for before the popup
    // starts to close.
    AddClickSound(okButton);
    GameObject* okLabel = UI::CreateRect("Label", ok);
    Stretch(okLabel);
    RichText* okText = AddText(okLabel, "OK", 54, Color::White(), TextAnchor::MiddleCenter);
    okText->outline = true;
    okText->outlineColor = Color::FromRGBA8(40, 110, 40);

    GameObject* close = UI::CreateRect("CloseButton", content, {112, 112});
    RectOf(close)->SetAnchors({1, 1}, {1, 1});
    RectOf(close)->SetAnchoredPosition({-26, -26});
    AddImage(close, Resources::Load<Sprite>("Sprites/UI/Close"), Color::White(), true);
    auto* closeButton = close->AddComponent<Button>();
    closeButton->transition = Button::Transition::Scale;
    AddClickSound(closeButton);

    auto* popup = root.AddComponent<SamplePopup>();
    popup->SetCanvas(canvas);
    popup->background = background;
    popup->contentCanvasGroup = group;
    popup->titleTmp = titleTmp;
    popup->bodyTmp = bodyTmp;
    // The back key acts as the close button, which does the same as OK: both just close the popup.
    popup->backButton = closeButton;
    // The listeners keep a reference that is checked at each click, not a bare pointer to the
    // popup.
    ObjectRef<SamplePopup> ref(popup);
    auto closeIt = [ref] {
        if (SamplePopup* p = ref.Get()) p->OnClose();
    };
    okButton->onClick.Add(closeIt);
    closeButton->onClick.Add(closeIt);
    return popup;
}
