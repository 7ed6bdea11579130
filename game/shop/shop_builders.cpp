/*
 * Builds the shop's screens in code: the mini gold shop, the new skin and earn-gold popups, the
 * gold counter, the shop page and the skin page. Each builder creates the rects, pictures and
 * texts, adds the component that drives them and hands it references to its parts. Small helpers
 * make the cards, rows and sections from which the pages are put together. The popups that a page
 * opens are passed in, so they have to be built before it. Both pages are built on an inactive
 * root and returned that way, which keeps their components asleep until every field is set.
 */
#include "game/shop/shop_builders.h"

#include <string>

#include "engine/audio/audio.h"
#include "engine/platform/resources.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "game/ui/daily_ui.h"
#include "game/ui/popup_shell.h"
#include "game/data/reward_popup.h"
#include "game/core/tmpu_animate.h"
#include "game/shop/currency_ui.h"
#include "game/shop/shop_package_ui.h"
#include "game/shop/shop_popup.h"
#include "game/shop/shop_skin_popup.h"
#include "game/ui/shared_audio_manager.h"

using namespace engine;
using ui_build::Place;

namespace {

const Color kCardInk = Color::FromHex("#6B4A36");
const Color kSectionInk = Color::FromHex("#FFFFFF");
// Gold and booster cards share this size, and kCardH is also the height of their rows. With cards
// placed 330 apart, a width of 310 leaves a gap of 20.
constexpr float kCardW = 310, kCardH = 400;

// White text with a thick dark outline, to stand out on coloured plates. The caller may change it
// through the returned pointer, as Chunk does with the colour.
RichText* Loud(const char* name, Transform* parent, const Place& place, const std::string& text, float size) {
    RichText* t = ui_build::Text(name, parent, place, text, size, Color::White());
    t->outline = true;
    t->outlineColor = Color(0.25f, 0.12f, 0.05f, 0.85f);
    t->outlineWidth = 4;
    return t;
}

// The parts every card has: the rect, its fade group, the panel and the take button.
struct CardParts {
    RectTransform* rect = nullptr;
    CanvasGroup* group = nullptr;
    Button* buy = nullptr;
    RichText* price = nullptr;
    UIShiny* fx = nullptr;
};

// Sizes follow from the card's own: at 310 by 400 the glow is 320 square (0.8 of the height), the
// button 260 wide and its label 240. An empty buttonLabel still creates the text, so the card
// component has a price label to be wired to.
CardParts Card(const std::string& name, Transform* parent, Vec2 at, Vec2 size, const char* icon, Vec2 iconSize,
               const std::string& buttonLabel, const char* buttonSprite) {
    CardParts c;
    c.rect = ui_build::Rect(name, parent, {{0.5f, 0.5f}, at, size});
    c.group = c.rect->gameObject().AddComponent<CanvasGroup>();
    Transform* t = &c.rect->transform();
    c.fx = daily_ui::AddShiny(t, {{0.5f, 0.5f}, {0, 40}, {size.y * 0.8f, size.y * 0.8f}}, Color(1, 0.95f, 0.6f, 0.8f));
    ui_build::Image("Panel", t, {{0.5f, 0.5f}, {}, size}, "Sprites/UI/Panel")->raycastTarget = true;
    // Siblings are drawn in order, so being first puts the glow behind the panel and the icon.
    c.fx->transform().SetAsFirstSibling();
    Image* img = ui_build::Image("Icon", t, {{0.5f, 0.5f}, {0, 50}, iconSize}, icon);
    img->preserveAspect = true;
    c.buy = ui_build::Button("BuyButton", t, {{0.5f, 0}, {0, 70}, {size.x - 50, 100}}, buttonSprite);
    c.price = Loud("Price", &c.buy->transform(), {{0.5f, 0.5f}, {0, 2}, {size.x - 70, 90}}, buttonLabel, 46);
    return c;
}

// A video card's button: the camera mark before its price.
void VideoMark(const CardParts& c) {
    // The mark is centred 50 from the button's left edge and 64 wide, so it covers 18 to 82. The
    // label moves 30 to the right to make room for it.
    ui_build::Image("Video", &c.buy->transform(), {{0, 0.5f}, {50, 0}, {64, 64}}, "Sprites/UI/Video");
    c.price->GetComponent<RectTransform>()->SetAnchoredPosition({30, 2});
}

// The card component on its parts (gold, booster and mini cards have the same fields).
template <class T>
T* WireCard(const CardParts& c, const char* id, RichText* amount, bool video) {
    // The fields are filled in after AddComponent, so an Awake that reads them relies on the tree
    // being inactive while it is built, as it is on the shop page. T has to offer all of these
    // fields under the same names.
    auto* card = c.rect->gameObject().AddComponent<T>();
    card->packageId = id;
    card->isVideoReward = video;
    card->rectTransform = c.rect;
    card->canvasGroup = c.group;
    card->buyButton = c.buy;
    card->priceTmp = c.price;
    card->amountTmp = amount;
    card->blinkFx = c.fx;
    return card;
}

// A gold card: the amount over a coin, "Free" with a camera for the video one.
template <class T>
T* GoldCard(Transform* parent, const char* id, Vec2 at, bool video, Vec2 iconSize) {
    // The video flag picks the whole look: gold_pack_1_ads gets the gold picture, an orange button
    // with the camera and an empty label, while gold_pack_2 gets the coin, a green button and
    // "GET". The id serves both as the object's name and as the packageId.
    CardParts c = Card(id, parent, at, {kCardW, kCardH}, video ? "Sprites/Item/Gold" : "Sprites/UI/Coin", iconSize,
                       video ? "" : "GET", video ? "Sprites/UI/Button_Orange" : "Sprites/UI/Button_Green");
    if (video) VideoMark(c);
    RichText* amount = Loud("Amount", &c.rect->transform(), {{0.5f, 1}, {0, -60}, {280, 80}}, "", 58);
    return WireCard<T>(c, id, amount, video);
}

ShopBoosterPackage* BoosterCard(Transform* row, const char* id, const char* icon, const char* name, Vec2 at) {
    CardParts c = Card(id, row, at, {kCardW, kCardH}, icon, {170, 170}, "", "Sprites/UI/Button_Green");
    ui_build::Text("Name", &c.rect->transform(), {{0.5f, 1}, {0, -55}, {280, 60}}, name, 46, kCardInk);
    // The icon is 170 square and centred at (0, 50), so (70, -20) puts the amount over its lower
    // right corner.
    RichText* amount = Loud("Amount", &c.rect->transform(), {{0.5f, 0.5f}, {70, -20}, {120, 70}}, "", 50);
    return WireCard<ShopBoosterPackage>(c, id, amount, false);
}

// This card does not go through Card and WireCard, because it shows three boosters with an amount
// each and its component has a separate field for each of them. At 980 by 380 it fills the single
// row of its section.
ShopSpecialOfferPackage_UltimatePackage* UltimateCard(Transform* row) {
    const Vec2 size{980, 380};
    RectTransform* r = ui_build::Rect("ultimate_pack", row, {{0.5f, 0.5f}, {}, size});
    auto* group = r->gameObject().AddComponent<CanvasGroup>();
    Transform* t = &r->transform();
    ui_build::Image("Panel", t, {{0.5f, 0.5f}, {}, size}, "Sprites/UI/Panel", Color::FromHex("#FFE7B8"))->raycastTarget = true;
    Loud("Title", t, {{0.5f, 1}, {0, -52}, {900, 80}}, "Ultimate Package", 62);
    ui_build::Text("Once", t, {{0.5f, 1}, {0, -108}, {400, 44}}, "one time only", 34, Color::FromHex("#C0392B"));
    struct B { const char* icon; float x; };
    const B boosters[3] = {{"Sprites/Item/BoosterShake", -300}, {"Sprites/Item/BoosterHammer", 0}, {"Sprites/Item/BoosterPick", 300}};
    RichText* amounts[3] = {};
    // Each icon sits 40 left of its booster's x and the amount 70 right of it: for x = 300 that is
    // 260 and 370. The array order matters, since amounts[0], [1] and [2] are wired below as
    // shake, hammer and pick.
    for (int i = 0; i < 3; ++i) {
        ui_build::Image("Booster", t, {{0.5f, 0.5f}, {boosters[i].x - 40, 10}, {150, 150}}, boosters[i].icon)->preserveAspect = true;
        amounts[i] = Loud("Amount", t, {{0.5f, 0.5f}, {boosters[i].x + 70, -30}, {130, 70}}, "", 54);
    }
    Button* buy = ui_build::Button("BuyButton", t, {{0.5f, 0}, {0, 70}, {420, 110}}, "Sprites/UI/Button_Orange");
    Loud("Price", &buy->transform(), {{0.5f, 0.5f}, {0, 2}, {400, 90}}, "CLAIM", 52);
    auto* card = r->gameObject().AddComponent<ShopSpecialOfferPackage_UltimatePackage>();
    card->packageId = "ultimate_pack";
    // Set for this card alone; the other cards keep their component's default.
    card->hideIfNotAvailable = true;
    card->rectTransform = r;
    card->canvasGroup = group;
    card->buyButton = buy;
    card->buttonAnimCurve = AnimationCurve::EaseInOut(0, 0, 1, 1);
    card->boosterShakeAmountTmp = amounts[0];
    card->boosterHammerAmountTmp = amounts[1];
    card->boosterPickAmountTmp = amounts[2];
    return card;
}

// A row starts at the centre of its section, so the two gold rows begin on top of each other.
// Nothing in the builders moves them apart; that is left to the components that hold their rects.
ShopPackageRow* Row(Transform* chunk, const std::string& name, float height) {
    RectTransform* r = ui_build::Rect(name, chunk, {{0.5f, 0.5f}, {}, {1000, height}});
    auto* row = r->gameObject().AddComponent<ShopPackageRow>();
    row->rectTransform = r;
    return row;
}

// The height of 200 is just a starting value, less than any row put inside, so the section must be
// resized before it is shown.
ShopChunk* Chunk(Transform* list, const std::string& name, const std::string& title) {
    RectTransform* r = ui_build::Rect(name, list, {{0.5f, 1}, {}, {1000, 200}});
    auto* chunk = r->gameObject().AddComponent<ShopChunk>();
    chunk->rectTransform = r;
    // The offset is a 10 margin plus half of the ribbon's height of 80, so the ribbon covers 10 to
    // 90 below the section's top edge.
    RectTransform* titleRect = ui_build::Rect("Title", &r->transform(), {{0.5f, 1}, {0, -10 - 40}, {700, 80}});
    ui_build::AddImage(&titleRect->gameObject(), ui_build::UISprite("Sprites/UI/Ribbon"));
    Loud("Text", &titleRect->transform(), {{0.5f, 0.5f}, {0, 6}, {640, 70}}, title, 48)->color = kSectionInk;
    chunk->titleRT = titleRect;
    return chunk;
}

}  // namespace

// ---- mini shop --------------------------------------------------------------------

ShopMiniPopup* CreateShopMiniPopup(Transform* parent, RewardPopup* rewards) {
    // The shell supplies the root, the ribbon and the content card. The popup component is
    // attached to it before the gold cards are made, because they are added to its package list.
    PopupShell s = BuildPopupShell(RibbonCardDef("ShopMiniPopup", parent, {1020, 700}, "GET GOLD"));
    Transform* c = &s.content->transform();
    ui_build::Text("Caption", c, {{0.5f, 1}, {0, -140}, {900, 60}}, "Top up your gold", 46, daily_ui::TextColor());
    auto* popup = AttachPopup<ShopMiniPopup>(s);
    popup->rewardPopup = rewards;
    // Left to right, with the video card first. These are the ids of the shop page's first gold
    // row too, here on the mini card component.
    const char* ids[3] = {"gold_pack_1_ads", "gold_pack_2", "gold_pack_3"};
    for (int i = 0; i < 3; ++i) {
        // The x values come out as -320, 0 and 320. Cards 310 wide then leave gaps of 10 and end
        // at 475 from the centre, inside the half width of 510.
        auto* card = GoldCard<ShopMiniGoldPackage>(c, ids[i], {-320.f + 320.f * static_cast<float>(i), -45}, i == 0, {150, 150});
        popup->packages.emplace_back(card);
    }
    // A clear, stretched image that takes raycasts: while it is active it swallows taps meant for
    // what lies beneath. It hangs on the root and not on the content card, so that it covers the
    // whole popup, and it starts switched off for the popup to turn on.
    RectTransform* lock = ui_build::Rect("LockingAction", &s.root->transform(), {});
    ui_build::Stretch(lock);
    ui_build::AddImage(&lock->gameObject(), nullptr, Color::Clear(), true);
    lock->gameObject().SetActive(false);
    popup->lockingAction = &lock->gameObject();
    return popup;
}

NewItemPopup* CreateNewItemPopup(Transform* parent) {
    // Its two buttons answer it.
    PopupShell s = BuildPopupShell(WithHiddenClose(RibbonCardDef("NewItemPopup", parent, {860, 900}, "NEW SKIN")));
    Transform* c = &s.content->transform();
    UIShiny* shiny = daily_ui::AddShiny(c, {{0.5f, 0.5f}, {0, 70}, {640, 640}}, Color(1, 0.95f, 0.7f, 1));
    // Index 1 places the glow directly above the content's first child and below the rest. The
    // item picture is added afterwards, so it is drawn in front of the glow.
    shiny->transform().SetSiblingIndex(1);
    // Built without a picture; NewItemPopup::Setup supplies the sprite together with the actions
    // of the two buttons.
    Image* item = ui_build::Image("Item", c, {{0.5f, 0.5f}, {0, 70}, {380, 380}}, "");
    item->preserveAspect = true;
    Button* use = ui_build::Button("UseButton", c, {{0.5f, 0}, {-190, 120}, {340, 130}}, "Sprites/UI/Button_Green", "USE", 58);
    Button* ok = ui_build::Button("ConfirmButton", c, {{0.5f, 0}, {190, 120}, {340, 130}}, "Sprites/UI/Button_Blue", "LATER", 58);
    auto* popup = AttachPopup<NewItemPopup>(s);
    popup->itemImage = item;
    popup->fx = shiny;
    popup->useButton = use;
    popup->confirmButton = ok;
    popup->backButton = ok;  // "LATER"
    return popup;
}

EarnCurrencyPopup* CreateEarnCurrencyPopup(Transform* parent, RewardPopup* rewards) {
    PopupShell s = BuildPopupShell(RibbonCardDef("EarnCurrencyPopup", parent, {860, 760}, "FREE GOLD"));
    Transform* c = &s.content->transform();
    UIShiny* shiny = daily_ui::AddShiny(c, {{0.5f, 0.5f}, {0, 60}, {560, 560}}, Color(1, 0.95f, 0.7f, 1));
    shiny->transform().SetSiblingIndex(1);
    ui_build::Image("Gold", c, {{0.5f, 0.5f}, {0, 90}, {240, 240}}, "Sprites/Item/Gold")->preserveAspect = true;
    // Left empty because EarnCurrencyPopup::OnShow writes it from goldReward each time the popup
    // opens.
    RichText* reward = Loud("Reward", c, {{0.5f, 0.5f}, {0, -90}, {600, 90}}, "", 64);
    Button* watch = ui_build::Button("WatchButton", c, {{0.5f, 0}, {0, 110}, {460, 140}}, "Sprites/UI/Button_Orange", "WATCH", 58);
    auto* popup = AttachPopup<EarnCurrencyPopup>(s);
    popup->watchButton = watch;
    popup->rewardTmp = reward;
    popup->rewardPopup = rewards;
    popup->fx = shiny;
    return popup;
}

// ---- gold counter -----------------------------------------------------------------

CurrencyField* CreateCurrencyField(Transform* parent, const Place& place, ShopMiniPopup* mini, bool updateWithCurrencyData,
                                   bool stopTimeWhileShowingShop) {
    RectTransform* r = ui_build::Rect("CurrencyField", parent, place);
    r->gameObject().SetActive(false);  // wired before it wakes, wherever it is built
    Image* bg = ui_build::AddImage(&r->gameObject(), ui_build::UISprite("Sprites/UI/Panel_9Slice"), Color::FromHex("#5B3A29"), true);
    auto* button = r->gameObject().AddComponent<Button>();
    button->targetGraphic = bg;
    // Everything inside scales with the place it is given. At 330 by 100 the coin is 72 square and
    // centred 48 from the left, the value is 185 wide (330 - 145) and the plus is 60 square and
    // centred 42 from the right.
    ui_build::Image("Coin", &r->transform(), {{0, 0.5f}, {place.size.y * 0.48f, 0}, {place.size.y * 0.72f, place.size.y * 0.72f}}, "Sprites/UI/Coin");
    RichText* text = ui_build::Text("Value", &r->transform(), {{0.5f, 0.5f}, {0, 2}, {place.size.x - 1.45f * place.size.y, place.size.y * 0.85f}},
                                    "0", place.size.y * 0.44f);
    text->outline = true;
    text->outlineColor = Color(0, 0, 0, 0.45f);
    auto* value = text->gameObject().AddComponent<TMPUAnimateLong>();
    value->label = text;
    value->scaleValue = 1.15f;
    value->includeEqual = false;
    Image* plus = ui_build::Image("Plus", &r->transform(), {{1, 0.5f}, {-place.size.y * 0.42f, 0}, {place.size.y * 0.6f, place.size.y * 0.6f}}, "Sprites/UI/Plus");
    auto* field = r->gameObject().AddComponent<CurrencyField>();
    field->button = button;
    field->valueTmpu = value;
    field->plusImage = plus;
    field->shopMiniPopup = mini;
    // Without a mini shop the counter is for display only: OnEnable hides the plus and OnClick
    // returns at once.
    field->showEarnCurrencyOnClick = mini != nullptr;
    field->updateWithCurrencyData = updateWithCurrencyData;
    field->stopTimeWhileShowingShop = stopTimeWhileShowingShop;
    // Must stay last. Awake reads the button, and OnEnable reads the plus, the click flag and
    // updateWithCurrencyData, so waking earlier would miss them. Under an inactive parent the
    // field wakes when that parent does.
    r->gameObject().SetActive(true);
    return field;
}

// ---- shop page --------------------------------------------------------------------

ShopPopup* CreateShopPage(Transform* page, RewardPopup* rewards, ShopMiniPopup* mini) {
    Canvas* canvas = UI::CreateCanvas("ShopPopup", Canvas::kScreenSpaceCamera, page);
    GameObject* root = &canvas->gameObject();
    // Stays inactive through the whole build and on return, so opening the page is what first
    // wakes its cards and counter. The counter subscribes to the store at that moment.
    root->SetActive(false);
    canvas->SetOverrideSorting(true);
    ui_build::Stretch(root);
    Transform* t = &root->transform();
    auto* popup = root->AddComponent<ShopPopup>();
    popup->SetCanvas(canvas);
    popup->rewardPopup = rewards;

    // Title and the gold counter along the top.
    Image* titleBar = ui_build::Image("TitleImage", t, {{0.5f, 1}, {0, -95}, {620, 132}}, "Sprites/UI/Ribbon");
    Image* titleText = ui_build::Image("TitleTextImage", &titleBar->transform(), {{0.5f, 0.5f}, {0, 8}, {400, 100}}, "");
    // The image itself is clear and merely carries the text; its tint does not reach the child, so
    // "SHOP" stays visible.
    titleText->color = Color::Clear();
    Loud("Text", &titleText->transform(), {{0.5f, 0.5f}, {}, {400, 100}}, "SHOP", 78);
    popup->titleImage = titleBar;
    popup->titleTextImage = titleText;
    // Follows the store's gold, and leaves the game time running while the mini shop is open.
    CreateCurrencyField(t, {{0, 1}, {195, -95}, {330, 100}}, mini, true, false);

    // The list: a scroll view whose content stacks the sections and fits them.
    RectTransform* viewport = ui_build::Rect("Scroll View", t, {});
    ui_build::Stretch(viewport);
    // Leaves the top 175 for the title: the ribbon is centred at 95 and 132 high, so it ends at
    // 161 and the list begins 14 below it.
    viewport->SetOffsetMax({0, -175});
    // Invisible but a raycast target, so a drag that starts between the cards still reaches the
    // scroll view.
    ui_build::AddImage(&viewport->gameObject(), nullptr, Color::Clear(), true);
    viewport->gameObject().AddComponent<RectMask2D>();
    auto* scroll = viewport->gameObject().AddComponent<ScrollRect>();
    scroll->horizontal = false;
    scroll->vertical = true;
    RectTransform* content = ui_build::Rect("Content", &viewport->transform(), {{0.5f, 1}, {}, {1000, 100}, {0.5f, 1}});
    // The anchors now span the viewport's width, and the size below is read relative to them: 0
    // means exactly as wide as the viewport. That is why the size is set after the anchors. The
    // height of 100 is a placeholder that the fitter replaces with what the sections need, growing
    // down from the top.
    content->SetAnchors({0, 1}, {1, 1});
    content->SetSizeDelta({0, 100});
    auto* layout = content->gameObject().AddComponent<VerticalLayoutGroup>();
    layout->spacing = 10;
    layout->padding.top = 10;
    layout->padding.bottom = 60;
    layout->childAlignment = TextAnchor::UpperCenter;
    auto* fitter = content->gameObject().AddComponent<ContentSizeFitter>();
    fitter->verticalFit = ContentSizeFitter::FitMode::PreferredSize;
    scroll->content = content;
    scroll->viewport = viewport;
    popup->scrollRect = scroll;
    popup->layoutGroup = layout;
    popup->contentSizeFitter = fitter;
    Transform* list = &content->transform();

    // The order of these sections in the code is their order on screen, because the layout group
    // stacks children in sibling order. Each card has to be added to its row, each row to its
    // section and each section to popup->chunks; one left out would be drawn but unknown to its
    // owner.
    ShopChunk* offer = Chunk(list, "SpecialOfferChunk", "Special offer");
    ShopPackageRow* offerRow = Row(&offer->transform(), "Row", 380);
    offerRow->packages.emplace_back(UltimateCard(&offerRow->transform()));
    offer->packageRows.emplace_back(offerRow);

    ShopChunk* boosters = Chunk(list, "BoosterChunk", "Boosters");
    ShopPackageRow* boosterRow = Row(&boosters->transform(), "Row", kCardH);
    boosterRow->packages.emplace_back(BoosterCard(&boosterRow->transform(), "booster_shaker", "Sprites/Item/BoosterShake", "Shaker", {-330, 0}));
    boosterRow->packages.emplace_back(BoosterCard(&boosterRow->transform(), "booster_hammer", "Sprites/Item/BoosterHammer", "Hammer", {0, 0}));
    boosterRow->packages.emplace_back(BoosterCard(&boosterRow->transform(), "booster_picker", "Sprites/Item/BoosterPick", "Picker", {330, 0}));
    boosters->packageRows.emplace_back(boosterRow);

    ShopChunk* gold = Chunk(list, "GoldChunk", "Gold");
    // The first index is the row and the second the column. Only the entry at [0][0] is built as a
    // video card, so moving that id means changing the condition in the loop as well.
    const char* goldIds[2][3] = {{"gold_pack_1_ads", "gold_pack_2", "gold_pack_3"}, {"gold_pack_4", "gold_pack_5", "gold_pack_6"}};
    for (int r = 0; r < 2; ++r) {
        ShopPackageRow* row = Row(&gold->transform(), "Row" + std::to_string(r), kCardH);
        for (int i = 0; i < 3; ++i)
            row->packages.emplace_back(GoldCard<ShopGoldPackage>(&row->transform(), goldIds[r][i], {-330.f + 330.f * static_cast<float>(i), 0},
                                                                 r == 0 && i == 0, {170, 170}));
        gold->packageRows.emplace_back(row);
    }
    for (ShopChunk* c : {offer, boosters, gold}) popup->chunks.emplace_back(c);

    // Beside the gold section's title: free gold for a video, in its own popup.
    EarnCurrencyPopup* earn = CreateEarnCurrencyPopup(page, rewards);
    // Anchored to the top right corner of the gold section, so it scrolls along with it. The popup
    // it opens hangs on the page instead, outside the list's mask.
    Button* earnButton = ui_build::Button("EarnCurrencyButton", &gold->transform(), {{1, 1}, {-70, -50}, {120, 100}}, "Sprites/UI/Button_Orange");
    ui_build::Image("Video", &earnButton->transform(), {{0.5f, 0.5f}, {0, 2}, {70, 70}}, "Sprites/UI/Video");
    ObjectRef<EarnCurrencyPopup> earnRef(earn);
    earnButton->onClick.Add([earnRef] {
        if (EarnCurrencyPopup* e = earnRef.Get()) {
            if (SharedAudioManager* a = SharedAudioManager::Instance()) a->PlayClick();
            e->OnShow();
        }
    });

    // Created after the title and the list, so it lies in front of both and can block them while
    // it is active.
    RectTransform* lock = ui_build::Rect("LockingAction", t, {});
    ui_build::Stretch(lock);
    ui_build::AddImage(&lock->gameObject(), nullptr, Color::Clear(), true);
    lock->gameObject().SetActive(false);
    popup->lockingAction = &lock->gameObject();
    return popup;
}

// ---- skin page --------------------------------------------------------------------

namespace {

ShopSkinContent* SkinSlot(Transform* grid, int index) {
    const Vec2 size{460, 560};
    // Two columns, filled left to right: index 0 lands at (-245, -300), index 1 at (245, -300),
    // and an index of 2 would start a new row at (-245, -890). Slots of 460 by 560 leave gaps of
    // 30 both ways.
    RectTransform* r = ui_build::Rect("Slot" + std::to_string(index), grid, {{0.5f, 1}, {-245.f + 490.f * static_cast<float>(index % 2), -300.f - 590.f * static_cast<float>(index / 2)}, size});
    auto* group = r->gameObject().AddComponent<CanvasGroup>();
    Transform* t = &r->transform();
    Image* bg = ui_build::Image("Background", t, {{0.5f, 0.5f}, {}, size}, "Sprites/UI/Panel");
    Image* preview = ui_build::Image("Preview", t, {{0.5f, 0.5f}, {0, 50}, {300, 300}}, "");
    preview->preserveAspect = true;
    RichText* title = Loud("Title", t, {{0.5f, 1}, {0, -50}, {420, 70}}, "", 46);
    Button* button = ui_build::Button("Button", t, {{0.5f, 0}, {0, 75}, {380, 110}}, "Sprites/UI/Button_Green");
    // The buy and select fields occupy the same place on the button, so just one of them should be
    // active at a time. The tick and the "USE" text inside the select field overlap in the same
    // way.
    RectTransform* buy = ui_build::Rect("BuyField", &button->transform(), {{0.5f, 0.5f}, {}, {360, 100}});
    ui_build::Image("Coin", &buy->transform(), {{0.5f, 0.5f}, {-90, 0}, {72, 72}}, "Sprites/UI/Coin");
    RichText* price = Loud("Price", &buy->transform(), {{0.5f, 0.5f}, {40, 2}, {200, 90}}, "", 50);
    RectTransform* select = ui_build::Rect("SelectField", &button->transform(), {{0.5f, 0.5f}, {}, {360, 100}});
    Image* tick = ui_build::Image("Tick", &select->transform(), {{0.5f, 0.5f}, {}, {84, 84}}, "Sprites/UI/Tick");
    RichText* selectText = Loud("Select", &select->transform(), {{0.5f, 0.5f}, {0, 2}, {340, 90}}, "USE", 52);
    auto* slot = r->gameObject().AddComponent<ShopSkinContent>();
    slot->canvasGroup = group;
    slot->backgroundImage = bg;
    // Both looks of a slot are loaded up front, one plate and one button sprite for a pack still
    // to be bought and one of each for a bought pack, so changing state needs no loading.
    slot->bgBuySprite = ui_build::UISprite("Sprites/UI/Panel");
    slot->bgBoughtSprite = ui_build::UISprite("Sprites/UI/Panel_9Slice");
    slot->previewImage = preview;
    slot->titleTmp = title;
    slot->button = button;
    slot->buySprite = ui_build::UISprite("Sprites/UI/Button_Green");
    slot->boughtSprite = ui_build::UISprite("Sprites/UI/Button_Blue");
    slot->buyField = &buy->gameObject();
    slot->priceTmp = price;
    slot->selectField = &select->gameObject();
    slot->tickImage = tick;
    slot->selectTmp = selectText;
    // Slots start hidden, so one that has no pack to show does not appear as an empty card.
    r->gameObject().SetActive(false);
    return slot;
}

// Makes one entry per theme, the default one first. For Fruit with "Preview_Fruit" and "Fruits"
// that gives "Sunny Fruits" at 0 with the picture Sprites/Default/UI/Preview_Fruit, then "Spooky
// Fruits" at 1500 with the one under Sprites/Halloween. The pack id depends on the type as well as
// the theme.
std::vector<ShopContentData> Packs(ShopContentType type, const char* previewName, const char* kind) {
    std::vector<ShopContentData> packs;
    for (const char* theme : {"Default", "Halloween"}) {
        ShopContentData d;
        // Compared as a std::string, since == on two char pointers would compare addresses. Any
        // other name takes the default branch, so a third theme would need its own id, title and
        // price here.
        const bool halloween = std::string(theme) == "Halloween";
        d.packId = halloween ? ShopDataPackId::HalloweenId(type) : ShopDataPackId::DefaultId(type);
        d.previewSprite = Resources::Load<Sprite>(std::string("Sprites/") + theme + "/UI/" + previewName);
        d.title = std::string(halloween ? "Spooky " : "Sunny ") + kind;
        d.price = halloween ? 1500 : 0;
        packs.push_back(d);
    }
    return packs;
}

}  // namespace

ShopSkinPopup* CreateSkinPage(Transform* page, ShopMiniPopup* mini, NewItemPopup* newItem) {
    Canvas* canvas = UI::CreateCanvas("ShopSkinPopup", Canvas::kScreenSpaceCamera, page);
    GameObject* root = &canvas->gameObject();
    // Asleep until the page is opened, as with the shop page, so the popup added below can be
    // wired step by step.
    root->SetActive(false);
    canvas->SetOverrideSorting(true);
    ui_build::Stretch(root);
    Transform* t = &root->transform();
    RectTransform* dimRect = ui_build::Rect("Background", t, {});
    ui_build::Stretch(dimRect);
    // Clear and not a raycast target, so it takes no taps. It is a sibling of the content and not
    // its parent, which lets the content's group fade without touching it.
    Image* dim = ui_build::AddImage(&dimRect->gameObject(), nullptr, Color::Clear(), false);
    RectTransform* content = ui_build::Rect("Content", t, {});
    ui_build::Stretch(content);
    auto* group = content->gameObject().AddComponent<CanvasGroup>();
    Transform* c = &content->transform();

    auto* popup = root->AddComponent<ShopSkinPopup>();
    popup->SetCanvas(canvas);
    popup->background = dim;
    popup->contentCanvasGroup = group;
    popup->shopMiniPopup = mini;
    popup->newItemPopup = newItem;

    ui_build::Image("TitleImage", c, {{0.5f, 1}, {0, -95}, {620, 132}}, "Sprites/UI/Ribbon");
    Loud("Title", c, {{0.5f, 1}, {0, -87}, {400, 100}}, "SKINS", 78);
    CreateCurrencyField(c, {{0, 1}, {195, -95}, {330, 100}}, mini, true, false);

    // The three worn packs, large.
    Image* stage = ui_build::Image("Previews", c, {{0.5f, 1}, {0, -400}, {1000, 400}}, "Sprites/UI/Panel", Color::FromHex("#FFF4DE"));
    (void)stage;
    struct P { const char* name; float x; Vec2 size; };
    // The order here is background, fruit, cloud, while the tabs further down run fruit,
    // background, cloud. The same index therefore means different things in the two sets of
    // arrays.
    const P previews[3] = {{"BackgroundPreview", -330, {200, 300}}, {"FruitPreview", 0, {280, 280}}, {"CloudPreview", 330, {280, 280}}};
    Image* images[3] = {};
    UIShiny* fx[3] = {};
    for (int i = 0; i < 3; ++i) {
        fx[i] = daily_ui::AddShiny(c, {{0.5f, 1}, {previews[i].x, -400}, {360, 360}}, Color(1, 0.95f, 0.7f, 0.9f));
        // Each glow is moved to just above the stage panel. After the loop the order is the stage,
        // the three glows, then the three pictures, so no glow is drawn over a picture, not even a
        // neighbour's.
        fx[i]->transform().SetSiblingIndex(static_cast<int>(stage->transform().GetSiblingIndex()) + 1);
        images[i] = ui_build::Image(previews[i].name, c, {{0.5f, 1}, {previews[i].x, -400}, previews[i].size}, "");
        images[i]->preserveAspect = true;
    }
    popup->backgroundPreviewImage = images[0];
    popup->fruitPreviewImage = images[1];
    popup->cloudPreviewImage = images[2];
    popup->bgFx = fx[0];
    popup->fruitFx = fx[1];
    popup->cloudFx = fx[2];
    // A bump: up to 1.3 and back.
    popup->scaleAnimCurve = AnimationCurve{{0, 0, 0, 0}, {0.4f, 1, 0, 0}, {1, 0, 0, 0}};

    // Tabs: fruit, background, cloud.
    popup->panelOn = ui_build::UISprite("Sprites/UI/Button_Orange");
    popup->panelOff = ui_build::UISprite("Sprites/UI/Button_Grey");
    struct Tab { const char* name; float x; const char* icon; const char* label; };
    const Tab tabs[3] = {{"FruitTab", -330, "Sprites/Default/Fruits/5", "Fruits"},
                         {"BackgroundTab", 0, "Sprites/Default/UI/Preview_Background", "Walls"},
                         {"CloudTab", 330, "Sprites/Default/Clouds/Cloud", "Clouds"}};
    Button* tabButtons[3] = {};
    Image* tabIcons[3] = {};
    for (int i = 0; i < 3; ++i) {
        // All three tabs start with the grey plate, the same sprite as panelOff; marking the
        // chosen one with panelOn is up to the popup.
        tabButtons[i] = ui_build::Button(tabs[i].name, c, {{0.5f, 1}, {tabs[i].x, -680}, {310, 120}}, "Sprites/UI/Button_Grey");
        tabIcons[i] = ui_build::Image("Icon", &tabButtons[i]->transform(), {{0, 0.5f}, {60, 4}, {80, 80}}, tabs[i].icon);
        tabIcons[i]->preserveAspect = true;
        Loud("Label", &tabButtons[i]->transform(), {{0.5f, 0.5f}, {40, 2}, {200, 90}}, tabs[i].label, 46);
    }
    popup->fruitPanelButton = tabButtons[0];
    popup->backgroundPanelButton = tabButtons[1];
    popup->cloudPanelButton = tabButtons[2];
    popup->fruitPanelIcon = tabIcons[0];
    popup->backgroundPanelIcon = tabIcons[1];
    popup->cloudPanelIcon = tabIcons[2];
    for (int i = 0; i < 3; ++i) {
        // The conditionals below yield the popup's field itself and not a copy, so the assignment
        // reaches it: 0 is fruit, 1 background and 2 cloud, as in the tabs array.
        auto icon = tabIcons[i]->sprite;
        // The same picture on and off; the tab's plate says which is chosen.
        (i == 0 ? popup->fruitIconOn : i == 1 ? popup->backgroundIconOn : popup->cloudIconOn) = icon;
        (i == 0 ? popup->fruitIconOff : i == 1 ? popup->backgroundIconOff : popup->cloudIconOff) = icon;
    }

    // The grid of slots.
    RectTransform* viewport = ui_build::Rect("Scroll View", c, {});
    ui_build::Stretch(viewport);
    // The tabs are centred at 680 and 120 high, so they end at 740 and the grid begins 20 below
    // them.
    viewport->SetOffsetMax({0, -760});
    ui_build::AddImage(&viewport->gameObject(), nullptr, Color::Clear(), true);
    viewport->gameObject().AddComponent<RectMask2D>();
    auto* scroll = viewport->gameObject().AddComponent<ScrollRect>();
    scroll->horizontal = false;
    // This height is fixed, with no fitter as on the shop page. One row of slots ends at 300 + 280
    // = 580, which leaves 40 below it; a second row would end at 1170 and need a taller content.
    RectTransform* grid = ui_build::Rect("Content", &viewport->transform(), {{0.5f, 1}, {}, {1000, 620}, {0.5f, 1}});
    grid->SetAnchors({0, 1}, {1, 1});
    grid->SetSizeDelta({0, 620});
    scroll->content = grid;
    scroll->viewport = viewport;
    popup->scrollRect = scroll;
    // Two slots match the two packs that Packs returns for each type, and the three tabs share
    // them. Adding a theme means raising this count and the grid's height.
    for (int i = 0; i < 2; ++i) popup->shopContents.emplace_back(SkinSlot(&grid->transform(), i));

    popup->fruitPackData = Packs(ShopContentType::Fruit, "Preview_Fruit", "Fruits");
    popup->backgroundPackData = Packs(ShopContentType::Background, "Preview_Background", "Walls");
    popup->cloudPackData = Packs(ShopContentType::Cloud, "Preview_Cloud", "Cloud");

    auto* audio = root->AddComponent<AudioSource>();
    audio->SetClip(Resources::Load<AudioClip>("Sounds/UseGold"));
    // Set while the root is still inactive, so the buying sound cannot play by itself when the
    // page first opens.
    audio->playOnAwake = false;
    popup->buyAudioSource = audio;
    return popup;
}
