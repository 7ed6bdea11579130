/*
 * Builds the scene objects of the three boosters in code: HUD buttons, offer popups, and the
 * overlays on which a booster is played. Results are collected in BoosterSceneParts, which the
 * build functions fill and WireBoosters then copies to the play manager. Handles have to be built
 * before popups, because each popup is given its handle, and wiring comes last. The overlays, the
 * tank's lid and the hammer are created inactive.
 */
#include "game/gameplay/booster_builders.h"

#include <string>

#include "engine/audio/audio.h"
#include "engine/physics/physics.h"
#include "engine/platform/resources.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "game/data/game_data.h"
#include "game/gameplay/background_in_game.h"
#include "game/gameplay/booster_button.h"
#include "game/gameplay/booster_popup.h"
#include "game/gameplay/game_play_manager.h"
#include "game/gameplay/hammer_handle.h"
#include "game/gameplay/pick_handle.h"
#include "game/gameplay/play_presentation.h"
#include "game/gameplay/shake_handle.h"
#include "game/ui/popup_shell.h"
#include "game/core/ui_build.h"

using namespace engine;
using ui_build::Place;

namespace {

constexpr int kOverlayOrder = 150;  // over the HUD canvas (100), under popups
const Color kTitleColor = Color::FromHex("#FF7A45");
const Color kInkColor = Color::FromHex("#6B4A36");

// The one place for the title style, used by the popups through their shell definition and by the
// pick panel through Title, so both look alike.
PopupTitleDef TitleDef(const Place& place, const std::string& text, float size) {
    PopupTitleDef t;
    t.text = text;
    t.place = place;
    t.fontSize = size;
    t.color = kTitleColor;
    t.outline = true;
    t.outlineColor = Color(0.35f, 0.1f, 0, 0.8f);
    t.outlineWidth = 4;
    return t;
}

// Makes the label directly, for a panel that is not built by BuildPopupShell; the outline has to
// be copied over by hand because ui_build::Text takes no outline.
RichText* Title(Transform* parent, const Place& place, const std::string& text, float size) {
    const PopupTitleDef t = TitleDef(place, text, size);
    RichText* label = ui_build::Text("Title", parent, t.place, t.text, t.fontSize, t.color);
    label->outline = t.outline;
    label->outlineColor = t.outlineColor;
    label->outlineWidth = t.outlineWidth;
    return label;
}

// White text with a heavy dark outline, readable straight over the tank where there is no card
// behind it.
RichText* Shouting(Transform* parent, const char* name, const Place& place, const std::string& text, float size) {
    RichText* t = ui_build::Text(name, parent, place, text, size, Color::White());
    t->outline = true;
    t->outlineColor = Color(0.2f, 0.1f, 0.05f, 0.85f);
    t->outlineWidth = 5;
    return t;
}

/// A canvas over the HUD that draws above it (its own sorting), inactive.
Canvas* OverlayCanvas(const char* name, Transform* hud, int order) {
    Canvas* canvas = UI::CreateCanvas(name, Canvas::kScreenSpaceCamera, hud);
    // Switched off before anything is added, so the contents are not seen while they are being
    // built.
    canvas->gameObject().SetActive(false);
    // A canvas nested in the HUD would otherwise sort along with it, and the order set next would
    // not count.
    canvas->SetOverrideSorting(true);
    canvas->SetSortingOrder(order);
    ui_build::Stretch(&canvas->gameObject());
    return canvas;
}

/// A full-screen invisible target that takes every touch of its canvas.
engine::Image* TouchCatcher(Transform* parent) {
    // The fixed size is just a start, as Stretch then fits it to the parent. Alpha 0 hides the
    // image while the raycast flag keeps it catching touches. It is returned so that a caller can
    // tint it, as MakePick does.
    RectTransform* r = ui_build::Rect("Touch", parent, {{0.5f, 0.5f}, {}, {1080, 1920}});
    ui_build::Stretch(r);
    return ui_build::AddImage(&r->gameObject(), nullptr, Color(0, 0, 0, 0), true);
}

// --- Buttons --------------------------------------------------------------------------

/// A slot on the HUD (which layouts may move) holding the button that bounces in it.
BoosterButton* MakeButton(Transform* hud, const char* name, const char* icon, float x) {
    // Two nested rectangles: the outer slot holds the place on the HUD, the inner one carries the
    // BoosterButton. Moving the slot and animating the inner one therefore do not disturb each
    // other.
    RectTransform* slot = ui_build::Rect(name, hud, {{0.5f, 0}, {x, 110}, {150, 150}});
    RectTransform* root = ui_build::Rect("Bounce", &slot->transform(), {{0.5f, 0.5f}, {}, {150, 150}});
    GameObject& go = root->gameObject();
    // Made before the button, so it is drawn behind it; at 250 against 150 it shows 50 units
    // around each side.
    engine::Image* glow = ui_build::Image("Glow", &root->transform(), {{0.5f, 0.5f}, {}, {250, 250}}, "Sprites/UI/GlowRays");
    Button* button = ui_build::Button("Button", &root->transform(), {{0.5f, 0.5f}, {}, {150, 150}}, "Sprites/UI/Panel");
    ui_build::Image("Icon", &button->transform(), {{0.5f, 0.5f}, {0, 0}, {110, 110}}, icon);
    RectTransform* badge = ui_build::Rect("Badge", &button->transform(), {{1, 1}, {-8, -8}, {58, 58}});
    ui_build::AddImage(&badge->gameObject(), ui_build::UISprite("Sprites/UI/Badge"));
    RichText* count = ui_build::Text("Count", &badge->transform(), {{0.5f, 0.5f}, {0, 2}, {58, 58}}, "0", 32);
    // The plus sits on the same corner as the count badge and is nearly the same size, so the
    // later one covers the other when both are visible.
    engine::Image* plus = ui_build::Image("Plus", &button->transform(), {{1, 1}, {-8, -8}, {60, 60}}, "Sprites/UI/Plus");
    // Attached to the inner rectangle, not the slot. BuildBoosterButtons relies on this when it
    // takes the component's parent as the slot.
    auto* b = go.AddComponent<BoosterButton>();
    b->rectTransform = root;
    b->button = button;
    b->amountTmp = count;
    b->plusImage = plus;
    b->glowImage = glow;
    return b;
}

// --- Popups -----------------------------------------------------------------------------

struct PopupText {
    const char* name;
    const char* title;
    const char* icon;
    const char* detail;
};

// Builds one offer popup around the shared shell. T has to be a popup type that AttachPopup
// accepts and that has the button, label and loading fields assigned at the end.
template <class T>
T* MakePopup(Transform* hud, const PopupText& text) {
    PopupShellDef def;
    def.name = text.name;
    def.parent = hud;
    // The card reaches down past the new-fruit popup's GREAT button so that the gold
    // and video buttons sit below it: a second tap meant for GREAT spends nothing.
    def.size = {820, 1130};
    def.offset = {0, -65};
    def.title = TitleDef({{0.5f, 1}, {0, -110}, {700, 110}}, text.title, 88);
    def.close.build = true;
    def.close.place = {{1, 1}, {-40, -40}, {120, 120}};
    const PopupShell shell = BuildPopupShell(def);
    Transform* c = &shell.content->transform();
    ui_build::Image("IconGlow", c, {{0.5f, 1}, {0, -380}, {440, 440}}, "Sprites/UI/GlowRays");
    ui_build::Image("Icon", c, {{0.5f, 1}, {0, -380}, {290, 290}}, text.icon);
    // Room for three lines between the icon and the buttons; a longer text shrinks.
    RichText* detail = ui_build::Text("Detail", c, {{0.5f, 1}, {0, -690}, {720, 160}}, text.detail, 44, kInkColor);
    detail->enableWordWrapping = true;
    detail->enableAutoSizing = true;
    detail->fontSizeMin = 30;
    detail->fontSizeMax = 44;

    // Use spans -230 to 230 across, while Buy spans -355 to -15 and Ads 15 to 355 at the same
    // height. The two sets overlap, so they cannot sensibly be shown together.
    Button* use = ui_build::Button("Use", c, {{0.5f, 0}, {0, 120}, {460, 140}}, "Sprites/UI/Button_Green", "USE", 60);
    Button* buy = ui_build::Button("Buy", c, {{0.5f, 0}, {-185, 120}, {340, 140}}, "Sprites/UI/Button_Orange",
                                   "0<sprite=1>", 54);
    Button* ads = ui_build::Button("Ads", c, {{0.5f, 0}, {185, 120}, {340, 140}}, "Sprites/UI/Button_Blue",
                                   "<sprite=0> FREE", 50);
    // Over the video offer while no video is ready; taps still reach the button.
    RectTransform* cover = ui_build::Rect("Loading", &ads->transform(), {{0.5f, 0.5f}, {}, {340, 140}});
    auto* coverGroup = cover->gameObject().AddComponent<CanvasGroup>();
    coverGroup->blocksRaycasts = false;
    ui_build::Image("Grey", &cover->transform(), {{0.5f, 0.5f}, {}, {340, 140}}, "Sprites/UI/Button_Grey");
    engine::Image* spinner = ui_build::Image("Spinner", &cover->transform(), {{0, 0.5f}, {70, 4}, {74, 74}}, "Sprites/UI/SpinnerDots");
    ui_build::Text("Label", &cover->transform(), {{0.5f, 0.5f}, {36, 4}, {230, 100}}, "LOADING", 40);
    // A full relative turn each second at even speed, so the loop restarts without a visible jump.
    // Unscaled time keeps it turning while the game clock is stopped.
    Tweens::Rotate(&spinner->transform(), -360.f, 1.f).SetRelative().SetEase(Ease::Linear).SetLoops(-1).SetUpdate(true);

    auto* popup = AttachPopup<T>(shell);
    popup->cancelButton = shell.closeButton;
    popup->useButton = use;
    popup->buyButton = buy;
    popup->adsButton = ads;
    // The price label is the text made inside the button; passing true finds it even while it is
    // inactive.
    popup->buyTmp = buy->GetComponentInChildren<RichText>(true);
    popup->loadingCanvasGroup = coverGroup;
    return popup;
}

// --- Shake --------------------------------------------------------------------------------

ShakeHandle* MakeShake(const BoosterSceneRefs& refs) {
    // Puts the instructions, timer and hand on an overlay canvas, but the lid in the world under
    // the tank. The handle component ties the two together.
    Canvas* canvas = OverlayCanvas("ShakeHandle", refs.hud, kOverlayOrder);
    Transform* root = &canvas->transform();
    // Added first, so it lies beneath the texts and the hand yet still covers the whole screen.
    TouchCatcher(root);
    RichText* detail = Shouting(root, "Detail", {{0.5f, 1}, {0, -470}, {960, 200}},
                                "Drag left and right\nto shake the tank!", 64);
    RectTransform* field = ui_build::Rect("TimeLeftField", root, {{0.5f, 1}, {0, -400}, {380, 140}});
    ui_build::AddImage(&field->gameObject(), ui_build::UISprite("Sprites/UI/Panel_Dim"), Color(1, 1, 1, 0.7f));
    RichText* timeLeft = Shouting(&field->transform(), "TimeLeft", {{0.5f, 0.5f}, {0, 4}, {380, 120}}, "10.00s", 72);
    timeLeft->color = Color::FromHex("#FFF3B0");

    RectTransform* hand = ui_build::Rect("Hand", root, {{0.5f, 0.5f}, {0, -60}, {400, 260}});
    ui_build::Image("Arrows", &hand->transform(), {{0.5f, 0.5f}, {0, 90}, {320, 96}}, "Sprites/UI/SwipeArrows",
                    Color(1, 1, 1, 0.9f));
    engine::Image* finger = ui_build::Image("Finger", &hand->transform(), {{0.5f, 0.5f}, {0, -30}, {180, 180}}, "Sprites/UI/Hand");
    // Set before the tween is made, as the tween moves on from here: the finger swings between
    // -110 and 110, 0.7 s each way.
    finger->transform().SetLocalPosition({-110, -30, 0});
    Tweens::LocalMoveX(&finger->transform(), 110.f, 0.7f).SetEase(Ease::InOutSine).SetLoops(-1, LoopType::Yoyo);

    // The lid closes the tank once the shaking starts; it turns with the tank.
    GameObject* lid = GameObject::Create("TopBarrier", &refs.tank->transform());
    lid->SetActive(false);
    const float thickness = 2.0f;
    // The box is centred on its position, so half the thickness is added to put its lower face
    // exactly at the wall top: with thickness 2, the centre is 1 above it.
    lid->transform().SetLocalPosition({0, refs.wallTopY + thickness * 0.5f, 0});
    auto* box = lid->AddComponent<BoxCollider2D>();
    // Spans the tank from outer edge to outer edge, so the lid rests over both walls and leaves no
    // gap beside them.
    box->SetSize({refs.tankOuterHalfWidth * 2, thickness});
    box->SetFriction(0.6f);
    box->SetBounciness(0.02f);
    GameObject* art = GameObject::Create("Art", &lid->transform());
    // An inner half width of 3.6 would give scale 1; the lid's picture grows with the tank in the
    // same proportion.
    const float frameScale = 2 * PlayPresentation::kTankInnerHalfWidth / 7.2f;  // the frame art's scale
    art->transform().SetLocalScale(Vec3{frameScale, frameScale, 1});
    art->transform().SetLocalPosition({0, -0.08f, 0});
    auto* sr = art->AddComponent<SpriteRenderer>();
    // Read once while building, with the default theme as the fallback when there is no GameData.
    const ThemeBackground theme = GameData::Instance() ? GameData::Instance()->ThemeBackground() : ThemeBackground::Default;
    sr->sprite = Images::LoadSprite(BackgroundInGame::SpritePath(theme, "Lid_ingame"));
    // One above the frame, so the lid is drawn over the tank's rim.
    sr->sortingOrder = PlayPresentation::kFrameOrder + 1;

    auto* shake = canvas->gameObject().AddComponent<ShakeHandle>();
    shake->cloudContainerGo = refs.cloudContainer;
    shake->objectTransform = &refs.tank->transform();
    shake->detailTmp = detail;
    shake->timeLeftField = &field->gameObject();
    shake->timeLeftTmp = timeLeft;
    shake->topBarrier = lid;
    shake->hand = &hand->gameObject();
    return shake;
}

// --- Hammer ---------------------------------------------------------------------------------

HammerHandle* MakeHammer(const BoosterSceneRefs& refs) {
    // The canvas takes the taps and shows the instructions, while the hammer itself is a world
    // object under the effects node, so it can be placed on a fruit.
    Canvas* canvas = OverlayCanvas("HammerHandle", refs.hud, kOverlayOrder);
    Transform* root = &canvas->transform();
    TouchCatcher(root);
    Shouting(root, "Detail", {{0.5f, 1}, {0, -470}, {960, 200}}, "Tap a fruit\nto smash it!", 64);

    // The hammer swings about its grip, which sits to the right of the target; at the
    // strike its head lies on the target.
    GameObject* hammerGo = GameObject::Create("Hammer", refs.effects);
    hammerGo->SetActive(false);
    GameObject* pivot = GameObject::Create("Pivot", &hammerGo->transform());
    const float size = 2.2f;  // the sprite's width in world units
    // The offsets are fractions of size, so the hammer keeps its proportions if size changes. At
    // 2.2 the grip is 1.474 to the right of the target, and the sprite sits 0.557 left of and
    // 0.792 above the grip.
    pivot->transform().SetLocalPosition({0.67f * size, 0, 0});
    GameObject* spriteGo = GameObject::Create("Sprite", &pivot->transform());
    spriteGo->transform().SetLocalPosition({-0.253f * size, 0.36f * size, 0});
    spriteGo->transform().SetLocalScale(Vec3{size, size, 1});
    auto* sr = spriteGo->AddComponent<SpriteRenderer>();
    sr->sprite = Images::LoadSprite("Sprites/UI/Hammer");
    sr->sortingOrder = PlayPresentation::kEffectOrder + 5;
    // The animator sits on the pivot, so a rotation it plays turns the sprite about the grip while
    // the parent object stays on the target.
    auto* anim = pivot->AddComponent<Animator>();
    anim->SetController(Resources::Load<AnimatorController>(Hammer::kControllerPath));

    GameObject* fxGo = GameObject::Create("Sparks", &hammerGo->transform());
    auto* fx = fxGo->AddComponent<ParticleSystem>();
    // With no play on awake and no looping, the sparks wait to be started and each start gives a
    // single burst.
    fx->playOnAwake = false;
    fx->looping = false;
    fx->duration = 0.1f;
    fx->bursts = {{0, 18}};
    // Equal to the burst's 18, so one burst fits exactly. The longest lifetime is 0.45 s, so its
    // particles are gone within half a second.
    fx->maxParticles = 18;
    fx->startLifetime = {0.25f, 0.45f};
    fx->startSpeed = {3.f, 6.5f};
    fx->startSize = {0.12f, 0.24f};
    fx->startRotation = {0, 90};
    fx->angularVelocity = {-360, 360};
    fx->shapeRadius = 0.2f;
    fx->gravityModifier = 0.6f;
    fx->sizeOverLifeStart = 1;
    fx->sizeOverLifeEnd = 0.2f;
    fx->startColor = Color::FromHex("#FFF3B0");
    fx->colorOverLifeStart = Color::White();
    // Ends at alpha 0, so the sparks fade out rather than vanish when their lifetime is over.
    fx->colorOverLifeEnd = Color(1, 0.75f, 0.3f, 0);
    // One above the hammer's own order, which puts the sparks in front of its head.
    fx->sortingOrder = PlayPresentation::kEffectOrder + 6;

    auto* audio = hammerGo->AddComponent<AudioSource>();
    audio->SetClip(Resources::Load<AudioClip>("Sounds/Hammer"));

    auto* hammer = hammerGo->AddComponent<Hammer>();
    hammer->parentTransform = &hammerGo->transform();
    hammer->spriteRenderer = sr;
    hammer->anim = anim;
    hammer->fx = fx;
    hammer->popAudio = audio;

    auto* handle = canvas->gameObject().AddComponent<HammerHandle>();
    handle->cloudContainerGo = refs.cloudContainer;
    handle->mainCam = refs.camera;
    handle->hammer = hammer;
    handle->aimingGo = refs.aimingStrip;
    return handle;
}

// --- Pick -------------------------------------------------------------------------------------

PickHandle* MakePick(const BoosterSceneRefs& refs) {
    // Ten above the other two overlays, so this one is on top if they are ever open together.
    Canvas* canvas = OverlayCanvas("PickHandle", refs.hud, kOverlayOrder + 10);
    Transform* root = &canvas->transform();
    engine::Image* dim = TouchCatcher(root);
    // The same touch catcher, now tinted to darken the play field; it still takes touches outside
    // the card.
    dim->color = Color(0.05f, 0.02f, 0.12f, 0.7f);

    RectTransform* content = ui_build::Rect("Content", root, {{0.5f, 0.5f}, {0, 60}, {980, 620}});
    auto* group = content->gameObject().AddComponent<CanvasGroup>();
    Transform* c = &content->transform();
    // The card takes touches too, so a tap between two fruits stops here instead of reaching the
    // dimmed background.
    ui_build::Image("Card", c, {{0.5f, 0.5f}, {}, {980, 620}}, "Sprites/UI/Panel")->raycastTarget = true;
    Title(c, {{0.5f, 1}, {0, -100}, {900, 110}}, "PICK A FRUIT", 80);
    ui_build::Text("Detail", c, {{0.5f, 1}, {0, -185}, {900, 60}}, "It takes the place of the one under the cloud", 36,
                   kInkColor);

    auto* pick = canvas->gameObject().AddComponent<PickHandle>();
    pick->backgroundImage = dim;
    pick->contentCanvasGroup = group;
    // Two rows, lowest level first: 6 above, 5 below.
    constexpr int kLevels = 11;
    for (int i = 0; i < kLevels; ++i) {
        const int row = i < 6 ? 0 : 1;
        // Restarts the column at the second row: i = 5 is the last cell above, i = 6 is column 0
        // below.
        const int col = row == 0 ? i : i - 6;
        const int inRow = row == 0 ? 6 : 5;
        // Centres each row on the card. Six cells run from -375 to 375 and five from -300 to 300,
        // both 150 apart, which leaves 10 between cells 140 wide.
        const float x = (static_cast<float>(col) - (static_cast<float>(inRow) - 1) * 0.5f) * 150.f;
        const float y = row == 0 ? 10.f : -145.f;
        RectTransform* cell = ui_build::Rect("Fruit_" + std::to_string(i + 1), c, {{0.5f, 0.5f}, {x, y}, {140, 140}});
        auto* cellGroup = cell->gameObject().AddComponent<CanvasGroup>();
        cellGroup->ignoreParentGroups = true;  // the chosen one outlives the panel's fade
        ui_build::Image("Slot", &cell->transform(), {{0.5f, 0.5f}, {}, {140, 140}}, "Sprites/UI/Panel_9Slice",
                        Color::FromHex("#FDEBD0"));
        engine::Image* fruit = ui_build::Image("Fruit", &cell->transform(), {{0.5f, 0.5f}, {}, {124, 124}}, "");
        engine::Image* face = ui_build::Image("Face", &cell->transform(), {{0.5f, 0.5f}, {}, {124, 124}}, "");
        // Both pictures share one 124 square, and keeping the aspect avoids stretching art that is
        // not square.
        fruit->preserveAspect = face->preserveAspect = true;
        auto* button = cell->gameObject().AddComponent<Button>();
        button->transition = Button::Transition::Scale;
        // An invisible image on the cell itself gives the button a touch area of the full 140
        // square, margins around the fruit included.
        engine::Image* hit = cell->gameObject().AddComponent<engine::Image>();
        hit->color = Color(0, 0, 0, 0);
        hit->raycastTarget = true;
        // The four lists run in parallel: index i means the same cell in all of them, the one
        // named with i + 1. A cell added to one list has to be added to the others, in the same
        // order.
        pick->fruitCanvasGroups.push_back(cellGroup);
        pick->fruitImage.push_back(fruit);
        pick->emotionImage.push_back(face);
        pick->fruitButtons.push_back(button);
    }
    return pick;
}

}  // namespace

// The three buttons stand 260 apart, in the order shake, hammer, pick, which parts.slots and the
// field animation's list follow as well.
void BuildBoosterButtons(Transform* hud, BoosterSceneParts& parts) {
    parts.shakeButton = MakeButton(hud, "BoosterShake", "Sprites/Item/BoosterShake", -260);
    parts.hammerButton = MakeButton(hud, "BoosterHammer", "Sprites/Item/BoosterHammer", 0);
    parts.pickButton = MakeButton(hud, "BoosterPick", "Sprites/Item/BoosterPick", 260);
    BoosterButton* buttons[3] = {parts.shakeButton, parts.hammerButton, parts.pickButton};
    // Steps up from the button's inner rectangle to the slot made in MakeButton. A further level
    // of nesting there would make this pick the wrong rectangle.
    for (int i = 0; i < 3; ++i) parts.slots[i] = buttons[i]->transform().parent()->gameObject().GetComponent<RectTransform>();
    GameObject* animGo = GameObject::Create("BoosterFieldAnimation", hud);
    auto* anim = animGo->AddComponent<BoosterFieldAnimation>();
    anim->boosterButtons = {parts.shakeButton, parts.hammerButton, parts.pickButton};
}

// Handles first: the popups copy the handle pointers out of parts while they are being built.
void BuildBoosterParts(const BoosterSceneRefs& refs, BoosterSceneParts& parts) {
    BuildBoosterHandles(refs, parts);
    BuildBoosterPopups(refs, parts);
}

void BuildBoosterHandles(const BoosterSceneRefs& refs, BoosterSceneParts& parts) {
    parts.shake = MakeShake(refs);
    parts.hammer = MakeHammer(refs);
    parts.pick = MakePick(refs);
}

// Expects BuildBoosterHandles to have filled the same parts already. The handles are copied once,
// below, so building them afterwards would not reach the popups.
void BuildBoosterPopups(const BoosterSceneRefs& refs, BoosterSceneParts& parts) {
    parts.shakePopup = MakePopup<BoosterShakePopup>(
        refs.hud, {"BoosterShakePopup", "SHAKE", "Sprites/Item/BoosterShake",
                   "Tilt the tank by hand for 10 seconds and shake the fruits together!"});
    parts.hammerPopup = MakePopup<BoosterHammerPopup>(
        refs.hud, {"BoosterHammerPopup", "HAMMER", "Sprites/Item/BoosterHammer", "Smash any fruit in the tank!"});
    parts.pickPopup = MakePopup<BoosterPickPopup>(
        refs.hud, {"BoosterPickPopup", "PICK", "Sprites/Item/BoosterPick", "Choose the fruit under the cloud!"});
    parts.shakePopup->handle = parts.shake;
    parts.hammerPopup->handle = parts.hammer;
    parts.pickPopup->handle = parts.pick;
}

// Copies the pointers as they are now, so it belongs after both the buttons and the other parts
// have been built; anything put into parts later is not passed on to the manager.
void WireBoosters(GamePlayManager* gm, const BoosterSceneParts& parts) {
    gm->boosterShakeButton = parts.shakeButton;
    gm->boosterHammerButton = parts.hammerButton;
    gm->boosterPickButton = parts.pickButton;
    gm->boosterShakePopup = parts.shakePopup;
    gm->boosterHammerPopup = parts.hammerPopup;
    gm->boosterPickPopup = parts.pickPopup;
    gm->shakeHandle = parts.shake;
    gm->hammerHandle = parts.hammer;
    gm->pickHandle = parts.pick;
}
