/*
 * Builds the play scene's popups in code, from the dimmed backdrop down to the last button, and
 * hands each popup component the widgets it drives. Most builders take the same path: a shell is
 * made, widgets are placed under its content, AttachPopup adds the component, and its fields are
 * then pointed at those widgets. The tutorial is the exception, as it sets up its own canvas and
 * lets touches through its panel. The end-of-game builder also makes a second popup with the full
 * boards and links the two, so that both read one leaderboard fetch.
 */
#include "game/ads/loading_ads.h"
#include "game/gameplay/play_popups.h"

#include "game/shop/currency_ui.h"
#include "game/shop/shop_builders.h"

#include <memory>
#include <string>

#include "engine/platform/resources.h"
#include "engine/render/particle_system.h"
#include "engine/ui/ui.h"
#include "game/gameplay/end_game_popup.h"
#include "game/gameplay/game_play_manager.h"
#include "game/leaderboard/leaderboard_data_handle.h"
#include "game/leaderboard/leaderboard_popup.h"
#include "game/leaderboard/ranking_bar.h"
#include "game/gameplay/in_game_notify_popup.h"
#include "game/gameplay/in_game_pause_popup.h"
#include "game/gameplay/new_fruit_popup.h"
#include "game/gameplay/revive_popup.h"
#include "game/core/tmpu_animate.h"
#include "game/gameplay/tutorial_popup.h"
#include "game/ui/refresh_sorting_order.h"
#include "game/ui/popup_shell.h"
#include "game/core/ui_build.h"

using namespace engine;
using ui_build::Place;

namespace {

const Color kTitleColor = Color::FromHex("#FF7A45");
const Color kTitleOutline = Color(0.35f, 0.1f, 0, 0.8f);
// The dark ink is for figures and headings the player should read first, such as the score and the
// countdown. The soft one is for captions and body text around them.
const Color kInk = Color::FromHex("#4A2F23");
const Color kSoftInk = Color::FromHex("#8A6A55");
const Color kDim = Color(0.05f, 0.02f, 0.12f, 0.62f);

/// A popup's own card at height y over the dimmed screen.
PopupShell MakeShell(Transform* parent, const char* name, Vec2 size, float y = 0, bool card = true) {
    // Every shell popup here gets its frame through this one call, so the dim colour stays the
    // same from popup to popup. The offset counts from the middle of the screen: 100 raises the
    // revive card, -10 lowers the end-of-game card a little.
    PopupShellDef def;
    def.name = name;
    def.parent = parent;
    def.size = size;
    def.offset = {0, y};
    def.dimColor = kDim;
    def.card = card;
    return BuildPopupShell(def);
}

// The text hangs from the top centre of its parent, so y must be negative to go down. Inside a
// nested header it counts from that header's own top: a 150-high header centred at -110 starts at
// -35, and a title at -45 in it ends up 80 below the card's edge.
RichText* Title(Transform* parent, const std::string& text, float y, float size = 84, Color color = kTitleColor) {
    RichText* t = ui_build::Text("Title", parent, {{0.5f, 1}, {0, y}, {780, 120}}, text, size, color);
    t->outline = true;
    t->outlineColor = kTitleOutline;
    t->outlineWidth = 4;
    return t;
}

// "<sprite=0>" in reward labels is the gold coin.
std::shared_ptr<SpriteAsset> GoldSheet() {
    // Built on the first call and shared by later ones. The coin must stay the first sprite
    // pushed, because the labels refer to it by index 0.
    static const auto sheet = [] {
        auto a = std::make_shared<SpriteAsset>();
        a->sprites.push_back(Resources::Load<Sprite>("Sprites/UI/Icons/1"));
        return a;
    }();
    return sheet;
}

}  // namespace

// --- Revive ------------------------------------------------------------------------

RevivePopup* CreateRevivePopup(Transform* parent) {
    // REVIVE sits above where the new-fruit popup's GREAT button was (the two can
    // follow each other): a second tap meant for GREAT starts no video.
    PopupShell s = MakeShell(parent, "RevivePopup", {860, 860}, 100);
    // Widgets go under the content, not the root, so that they belong to the card. In the
    // positions below, an anchor of {0.5, 1} measures down from the card's top edge, {0.5, 0} up
    // from its bottom edge and {0.5, 0.5} from its middle.
    Transform* c = &s.content->transform();
    Title(c, "SECOND CHANCE?", -110, 76);
    RichText* body = ui_build::Text("Body", c, {{0.5f, 1}, {0, -225}, {720, 110}},
                                    "Watch a video to clear the top of the tank and play on.", 40, kSoftInk);
    body->enableWordWrapping = true;

    engine::Image* ring = ui_build::Image("CountdownBack", c, {{0.5f, 0.5f}, {0, 10}, {250, 250}}, "Sprites/UI/Panel_9Slice",
                                          Color::FromHex("#FFE9C7"));
    (void)ring;
    RichText* number = ui_build::Text("CountdownTmpu", c, {{0.5f, 0.5f}, {0, 14}, {250, 220}}, "5", 170, kInk);
    // The animator sits on the label's own object and is what the popup receives further down. The
    // popup gets no separate pointer to the text, so the countdown goes through this component.
    auto* countdown = number->gameObject().AddComponent<TMPUAnimateInt>();
    countdown->label = number;
    countdown->scaleValue = 1.18f;
    countdown->duration = 0.25f;

    // The track is 660 by 56 and the fill 632 by 30, both centred on the same height, which leaves
    // a rim of 14 at the sides and 13 above and below. The fill's pivot is its left edge, so its x
    // is half its width to the left: -316. A new width needs a new x as well.
    ui_build::Image("BarBack", c, {{0.5f, 0.5f}, {0, -150}, {660, 56}}, "Sprites/UI/ProgressBar_BG");
    // The fill scales from its left edge.
    engine::Image* fill = ui_build::Image("Fill", c, {{0.5f, 0.5f}, {-316, -150}, {632, 30}, {0, 0.5f}}, "", Color(0, 1, 0, 1));

    // Placed 160 above the bottom of a card that is 860 high and raised by 100: 100 - 430 + 160 =
    // -170 from the middle of the screen. GREAT in the new-fruit popup works out at 40 - 500 + 120
    // = -340. With heights of 140 and 150 the two areas end 25 apart, so a change to either card's
    // size or offset has to keep that gap.
    Button* revive = ui_build::Button("ReviveButton", c, {{0.5f, 0}, {0, 160}, {560, 140}}, "Sprites/UI/Button_Green",
                                      "<sprite=0>  REVIVE", 60);

    auto* popup = AttachPopup<RevivePopup>(s);
    popup->countdownTmpu = countdown;
    popup->fillImage = fill;
    popup->reviveButton = revive;
    CreateLoadingAds(&revive->transform());  // covered until a video is ready
    return popup;
}

// --- End of game ---------------------------------------------------------------------

EndGamePopup* CreateEndGamePopup(Transform* parent) {
    // The card is filled from the top by fixed offsets. The reward strip ends at -505, the ranking
    // board runs from -535 to -955, the board-best line from -970 to -1030, and the bottom buttons
    // start at about -1135. Making one block taller means moving those below it.
    PopupShell s = MakeShell(parent, "EndGamePopup", {900, 1360}, -10);
    Transform* c = &s.content->transform();

    // Two headers: one shows.
    RectTransform* best = ui_build::Rect("NewHighScoreField", c, {{0.5f, 1}, {0, -110}, {800, 150}});
    ui_build::Image("StarL", &best->transform(), {{0.5f, 0.5f}, {-335, -22}, {86, 86}}, "Sprites/UI/Star");
    ui_build::Image("StarR", &best->transform(), {{0.5f, 0.5f}, {335, -22}, {86, 86}}, "Sprites/UI/Star");
    Title(&best->transform(), "NEW BEST!", -45, 84, Color::FromHex("#FFC93C"));
    // Same anchor, offset and size as the new-best header, so whichever of the two is shown, the
    // score below keeps its place.
    RectTransform* normal = ui_build::Rect("NormalScoreField", c, {{0.5f, 1}, {0, -110}, {800, 150}});
    Title(&normal->transform(), "GAME OVER", -45, 92);

    ui_build::Text("ScoreCaption", c, {{0.5f, 1}, {0, -225}, {760, 60}}, "SCORE", 44, kSoftInk);
    RichText* score = ui_build::Text("MyScoreTmp", c, {{0.5f, 1}, {0, -320}, {760, 140}}, "0", 128, kInk);

    engine::Image* rewardBack = ui_build::Image("RewardBack", c, {{0.5f, 1}, {0, -455}, {420, 100}}, "Sprites/UI/Panel_9Slice",
                                                Color::FromHex("#FFE9C7"));
    RichText* reward = ui_build::Text("RewardTmp", &rewardBack->transform(), {{0.5f, 0.5f}, {0, 2}, {420, 100}}, "+0 <sprite=0>",
                                      60, Color::FromHex("#C07A12"));
    // The "<sprite=0>" tag in this label takes its picture from the sheet set here, so the reward
    // text needs it before it is drawn.
    reward->spriteAsset = GoldSheet();

    // The ranking preview, covered until the board has arrived.
    engine::Image* board = ui_build::Image("Ranking", c, {{0.5f, 1}, {0, -745}, {780, 420}}, "Sprites/UI/Panel_9Slice",
                                           Color::FromHex("#F3E2CC"));
    Transform* b = &board->transform();
    ui_build::Text("RankingTitle", b, {{0.5f, 1}, {0, -50}, {700, 70}}, "RANKING", 50, kInk);
    // The top three of the overall board, under the cover until they arrive.
    std::vector<RankingBar*> previewBars;
    // The bars step down by 100: -150, -250, -350. At 88 high they leave 12 between them, and the
    // third ends inside the 420-high board. Each starts hidden, so no empty row shows before there
    // is an entry to fill it.
    for (int i = 0; i < 3; ++i) {
        RankingBar* bar = CreateRankingBar(b, "RankingBar" + std::to_string(i), {0, -150.f - 100.f * i}, {720, 88}, 42);
        bar->gameObject().SetActive(false);
        previewBars.push_back(bar);
    }
    // The cover has the board's full size and is created after the bars, which puts it over them.
    // Its CanvasGroup carries the loading text and the offline notice together, so one alpha fades
    // the whole cover.
    RectTransform* coverRect = ui_build::Rect("NoInternet", b, {{0.5f, 0.5f}, {}, {780, 420}});
    auto* cover = coverRect->gameObject().AddComponent<CanvasGroup>();
    ui_build::AddImage(&coverRect->gameObject(), ui_build::UISprite("Sprites/UI/Panel_9Slice"), Color::FromHex("#E4CFB4"));
    RichText* loading = ui_build::Text("Loading", &coverRect->transform(), {{0.5f, 0.5f}, {}, {700, 70}},
                                       EndGamePopup::kLoadingText, 46, kSoftInk);
    RectTransform* offline = ui_build::Rect("Offline", &coverRect->transform(), {});
    ui_build::Stretch(offline);
    ui_build::Image("Icon", &offline->transform(), {{0.5f, 0.5f}, {0, 45}, {110, 110}}, "Sprites/UI/Lock", Color(1, 1, 1, 0.8f));
    ui_build::Text("Label", &offline->transform(), {{0.5f, 0.5f}, {0, -60}, {700, 70}}, EndGamePopup::kNoConnectionText, 46,
                   kSoftInk);
    // The cover starts in its loading state: the text is on and the offline notice off. The popup
    // receives both objects, to swap one for the other.
    offline->gameObject().SetActive(false);

    // The player's best on the overall board, under the preview.
    ui_build::Text("YourScoreCaption", c, {{0.5f, 1}, {-120, -1000}, {420, 60}}, "Your board best", 38, kSoftInk,
                   TextAnchor::MiddleRight);
    RichText* yourScore = ui_build::Text("YourScoreTmp", c, {{0.5f, 1}, {235, -1000}, {240, 60}}, "-", 42, kInk,
                                         TextAnchor::MiddleLeft);

    // Bonus and replay are 380 wide at -205 and 205, so they run from -395 to -15 and from 15 to
    // 395, with 30 between them. The label is a separate text moved right by 40 to leave room for
    // the video icon on the left.
    Button* bonus = ui_build::Button("BonusButton", c, {{0.5f, 0}, {-205, 150}, {380, 150}}, "Sprites/UI/Button_Orange");
    engine::Image* adsIcon = ui_build::Image("AdsIcon", &bonus->transform(), {{0.5f, 0.5f}, {-110, 4}, {86, 86}}, "Sprites/UI/Video");
    ui_build::Text("Label", &bonus->transform(), {{0.5f, 0.5f}, {40, 4}, {220, 120}}, "x3", 66)->outline = true;
    Button* replay = ui_build::Button("ReplayButton", c, {{0.5f, 0}, {205, 150}, {380, 150}}, "Sprites/UI/Button_Green",
                                      "REPLAY", 58);
    // Parented to the board but created after the cover, so it is drawn over the cover and not
    // hidden with the bars.
    Button* ranking = ui_build::Button("RankingButton", b, {{1, 1}, {-60, -50}, {90, 90}}, "Sprites/UI/Star");
    // Inside the card's corner, clear of its rounded rim and of the title.
    Button* home = ui_build::Button("HomeButton", c, {{0, 1}, {84, -84}, {96, 96}}, "Sprites/UI/Home");

    // The gold counter at the top of the screen (a tap opens the mini gold shop once the
    // scene has one).
    CurrencyField* gold = CreateCurrencyField(&s.root->transform(), {{0.5f, 1}, {0, -120}, {400, 120}}, nullptr, false, false);
    // The counter hangs from the shell's root and not from the card, so it stays at the top of the
    // screen whatever the card's size. Its own CanvasGroup lets the popup fade it apart from the
    // card.
    auto* goldGroup = gold->gameObject().AddComponent<CanvasGroup>();

    auto* popup = AttachPopup<EndGamePopup>(s);
    popup->currencyField = gold;
    popup->currencyCanvasGroup = goldGroup;
    popup->newHighScoreField = &best->gameObject();
    popup->normalScoreField = &normal->gameObject();
    popup->myScoreTmp = score;
    popup->rewardTmp = reward;
    popup->noInternetCanvasGroup = cover;
    popup->noInternetLoading = &loading->gameObject();
    popup->noInternetOffline = &offline->gameObject();
    popup->yourScoreTmp = yourScore;
    popup->replayButton = replay;
    popup->bonusButton = bonus;
    CreateLoadingAds(&bonus->transform());  // covered until a video is ready
    popup->rankingButton = ranking;
    for (RankingBar* bar : previewBars) popup->rankingBars.emplace_back(bar);
    GameObject* fetcher = GameObject::Create("LeaderboardDataHandle", &s.root->transform());
    LeaderboardDataHandle* handle = fetcher->AddComponent<LeaderboardDataHandle>();
    // Tells the fetcher whether a score is still being added. The manager's existence is checked
    // before Instance is used, so with no manager the answer is simply false.
    handle->scoreOnItsWay = [] { return GamePlayManager::IsNotNull() && GamePlayManager::Instance()->AddingScore(); };
    popup->leaderboardDataHandle = handle;
    popup->homeButton = home;
    // The back action shares the home button, so leaving by either runs the same handler.
    popup->backButton = home;
    // The button's own background image, which the popup can switch between the orange and grey
    // sprites. The icon has a matching pair, video and tick. Both start in the "on" look they were
    // built with above.
    popup->adsButtonImage = bonus->gameObject().GetComponent<engine::Image>();
    popup->canWatchAdsOnSprite = ui_build::UISprite("Sprites/UI/Button_Orange");
    popup->canWatchAdsOffSprite = ui_build::UISprite("Sprites/UI/Button_Grey");
    popup->adsIcon = adsIcon;
    popup->adsIconOnSprite = Resources::Load<Sprite>("Sprites/UI/Video");
    popup->adsIconOffSprite = Resources::Load<Sprite>("Sprites/UI/Tick");
    popup->rewardScaleAnimCurve = AnimationCurve::EaseInOut(0, 0, 1, 1);
    // The full boards behind the ranking button, reading the same fetch.
    auto* boards = CreateLeaderboardPopup<LeaderboardEndGamePopup>(parent, "LeaderboardEndGamePopup", false, 10);
    // The boards popup is created under the same parent and not inside this one, so either could
    // be destroyed first. The lambda therefore holds an ObjectRef and asks it each time; once the
    // end popup is gone both flags read false. Because the flags are read at the call and not
    // copied here, a fetch that finishes later is seen: {true, false} while it runs, for example,
    // then {false, true}.
    ObjectRef<EndGamePopup> end(popup);
    boards->readFetch = [end] {
        EndGamePopup* p = end.Get();
        return LeaderboardEndGamePopup::Fetch{p && p->IsGettingData, p && p->IsGetDataSuccess};
    };
    popup->leaderboardEndGamePopup = boards;
    return popup;
}

// --- Pause ---------------------------------------------------------------------------

InGamePausePopup* CreateInGamePausePopup(Transform* parent) {
    PopupShell s = MakeShell(parent, "PausePopup", {800, 1080}, 20);
    Transform* c = &s.content->transform();
    Title(c, "PAUSED", -110, 92);
    Button* exit = ui_build::Button("ExitButton", c, {{1, 1}, {-60, -60}, {110, 110}}, "Sprites/UI/Close");

    struct Toggle { const char* name; const char* on; const char* off; const char* caption; float x; };
    // The row order matters. The wiring below takes row 0 as sound, 1 as music and 2 as vibration,
    // for the buttons as well as for the sprites, so a row that moves must move there too. The x
    // steps of 230 leave 60 between buttons 170 wide.
    const Toggle toggles[3] = {{"SoundButton", "Sprites/UI/SoundOn", "Sprites/UI/SoundOff", "Sound", -230},
                               {"MusicButton", "Sprites/UI/MusicOn", "Sprites/UI/MusicOff", "Music", 0},
                               {"VibrationButton", "Sprites/UI/VibrationOn", "Sprites/UI/VibrationOff", "Vibrate", 230}};
    Button* buttons[3] = {};
    for (int i = 0; i < 3; ++i) {
        buttons[i] = ui_build::Button(toggles[i].name, c, {{0.5f, 1}, {toggles[i].x, -330}, {170, 170}}, toggles[i].on);
        ui_build::Text("Caption", c, {{0.5f, 1}, {toggles[i].x, -450}, {200, 56}}, toggles[i].caption, 38, kSoftInk);
    }
    Button* resume = ui_build::Button("ResumeButton", c, {{0.5f, 0}, {0, 420}, {560, 140}}, "Sprites/UI/Button_Green",
                                      "RESUME", 58);
    // RESTART and HOME are 270 wide at -145 and 145, so together they span -280 to 280, the same
    // 560 as RESUME above them.
    Button* replay = ui_build::Button("ReplayButton", c, {{0.5f, 0}, {-145, 240}, {270, 130}}, "Sprites/UI/Button_Orange",
                                      "RESTART", 44);
    Button* quit = ui_build::Button("QuitButton", c, {{0.5f, 0}, {145, 240}, {270, 130}}, "Sprites/UI/Button_Blue", "HOME", 44);
    ui_build::Text("Hint", c, {{0.5f, 0}, {0, 110}, {700, 60}}, "The game waits for you.", 36, kSoftInk);

    auto* popup = AttachPopup<InGamePausePopup>(s);
    // The dim image and the content's group come from the shell. This popup has its own fields for
    // them, so they are assigned here by hand.
    popup->background = s.dim;
    popup->contentCanvasGroup = s.group;
    popup->soundButton = buttons[0];
    popup->musicButton = buttons[1];
    popup->vibrationButton = buttons[2];
    popup->exitButton = exit;
    popup->backButton = exit;
    popup->soundImage = buttons[0]->gameObject().GetComponent<engine::Image>();
    popup->musicImage = buttons[1]->gameObject().GetComponent<engine::Image>();
    popup->vibrationImage = buttons[2]->gameObject().GetComponent<engine::Image>();
    // Loaded from the same table paths the buttons were built with, so switching a setting off and
    // on again brings back exactly the first picture.
    popup->soundOnSprite = Resources::Load<Sprite>(toggles[0].on);
    popup->soundOffSprite = Resources::Load<Sprite>(toggles[0].off);
    popup->musicOnSprite = Resources::Load<Sprite>(toggles[1].on);
    popup->musicOffSprite = Resources::Load<Sprite>(toggles[1].off);
    popup->vibrationOnSprite = Resources::Load<Sprite>(toggles[2].on);
    popup->vibrationOffSprite = Resources::Load<Sprite>(toggles[2].off);
    popup->replayButton = replay;
    popup->quitButton = quit;
    // Resuming is the same as closing, so it runs the exit button's handler and the two cannot
    // drift apart. The raw pointer is enough because the button sits in the popup's own shell.
    resume->onClick.Add([popup] { popup->ClickExitButton(); });
    return popup;
}

// --- Confirmations -----------------------------------------------------------------------

namespace {
// Shared layout for yes/no questions. P must have leftButton, rightBtn and backButton members; the
// left button carries the action and the right one is the refusal. Title, body and the yes label
// are the parts that vary.
template <class P>
P* CreateConfirm(Transform* parent, const char* name, const char* title, const char* body, const char* yes) {
    PopupShell s = MakeShell(parent, name, {820, 680}, 40);
    Transform* c = &s.content->transform();
    Title(c, title, -110, 80);
    RichText* text = ui_build::Text("Body", c, {{0.5f, 0.5f}, {0, 40}, {700, 150}}, body, 44, kSoftInk);
    text->enableWordWrapping = true;
    // Both buttons are 320 wide at -180 and 180, which leaves 40 between them, so a tap near the
    // middle does not land on the wrong answer.
    Button* left = ui_build::Button("LeftButton", c, {{0.5f, 0}, {-180, 130}, {320, 140}}, "Sprites/UI/Button_Orange", yes, 52);
    Button* right = ui_build::Button("RightButton", c, {{0.5f, 0}, {180, 130}, {320, 140}}, "Sprites/UI/Button_Green", "NO", 52);
    auto* popup = AttachPopup<P>(s);
    popup->leftButton = left;
    popup->rightBtn = right;
    // Going back counts as a refusal, so it can never leave or restart the game by itself.
    popup->backButton = right;  // "NO"
    return popup;
}
}  // namespace

QuitConfirmPopup* CreateQuitConfirmPopup(Transform* parent) {
    return CreateConfirm<QuitConfirmPopup>(parent, "QuitConfirmPopup", "LEAVE GAME?",
                                           "This game will end and its score is lost.", "LEAVE");
}

RestartConfirmPopup* CreateRestartConfirmPopup(Transform* parent) {
    return CreateConfirm<RestartConfirmPopup>(parent, "RestartConfirmPopup", "RESTART?",
                                              "Start over? This game's score is lost.", "RESTART");
}

// --- New fruit ---------------------------------------------------------------------------

NewFruitPopup* CreateNewFruitPopup(Transform* parent) {
    PopupShell s = MakeShell(parent, "NewFruitPopup", {820, 1000}, 40);
    Transform* c = &s.content->transform();
    Title(c, "NEW FRUIT!", -110, 96, Color::FromHex("#FFC93C"));
    ui_build::Image("Glow", c, {{0.5f, 0.5f}, {0, 40}, {480, 480}}, "Sprites/UI/Panel_9Slice", Color::FromHex("#FFF1C9"));
    engine::Image* icon = ui_build::Image("IconImage", c, {{0.5f, 0.5f}, {0, 40}, {440, 440}}, "");
    icon->preserveAspect = true;
    // The face is a child of the icon with the same 440 box and a zero offset, so it follows
    // whatever the icon does when moved or scaled. With preserveAspect a sprite that is not square
    // fits inside the box instead of being stretched.
    engine::Image* face = ui_build::Image("EmotionImage", &icon->transform(), {{0.5f, 0.5f}, {}, {440, 440}}, "");
    face->preserveAspect = true;
    // A marker at the icon's centre. The sparkles live under the root, outside the card's layout,
    // so the popup is given this transform to know where the burst belongs.
    RectTransform* spot = ui_build::Rect("FxSpot", c, {{0.5f, 0.5f}, {0, 40}, {10, 10}});
    Button* confirm = ui_build::Button("ConfirmButton", c, {{0.5f, 0}, {0, 120}, {480, 150}}, "Sprites/UI/Button_Green",
                                       "GREAT!", 60);

    // Sparkles over the card, on unscaled time (the game is paused), layered above the
    // popup's canvas wherever it sorts.
    GameObject* fxGo = GameObject::Create("Fx", &s.root->transform());
    // Inactive while the system is set up, so it never runs with half its settings. Switching it
    // on afterwards starts no burst, since playOnAwake is off; the popup decides when it plays.
    fxGo->SetActive(false);
    auto* ps = fxGo->AddComponent<ParticleSystem>();
    ps->playOnAwake = false;
    ps->looping = false;
    ps->duration = 0.2f;
    // 24 stars at once and 12 more at 0.15 s, inside the 0.2 s duration: 36 in all, under the cap
    // of 48. The last one is gone by 0.15 + 1.1 = 1.25 s.
    ps->bursts = {{0, 24}, {0.15f, 12}};
    ps->maxParticles = 48;
    ps->startLifetime = {0.6f, 1.1f};
    ps->startSpeed = {2.f, 5.f};
    ps->startSize = {0.25f, 0.55f};
    ps->startRotation = {0, 90};
    ps->angularVelocity = {-200, 200};
    ps->shapeRadius = 1.2f;
    ps->gravityModifier = 0.3f;
    ps->sizeOverLifeEnd = 0.2f;
    ps->startColor = Color::FromHex("#FFE27A");
    ps->colorOverLifeEnd = Color(1, 0.55f, 0.3f, 0);
    ps->sprite = Resources::Load<Sprite>("Sprites/UI/Star");
    ps->SetSortingLayerName("UIFront");
    ps->sortingOrder = 1;
    ps->SetUseUnscaledTime(true);
    fxGo->SetActive(true);
    // The popup's canvas takes its order from what was opened before it, so a fixed sortingOrder
    // alone could not keep the stars in front. Listing the system here lets its order follow the
    // canvas.
    auto* layers = s.root->AddComponent<RefreshSortingOrder>();
    layers->layersRenderer.push_back(ps);

    auto* popup = AttachPopup<NewFruitPopup>(s);
    popup->confirmButton = confirm;
    popup->backButton = confirm;
    popup->fx = ps;
    popup->fxSpot = &spot->transform();
    popup->iconImage = icon;
    popup->emotionImage = face;
    return popup;
}

// --- Tutorial ------------------------------------------------------------------------------

TutorialPopup* CreateTutorialPopup(Transform* parent) {
    // Built without MakeShell: there is no card and no shell dim, as play goes on behind the hint.
    // That is why the steps the shell would cover, such as the canvas, the override sorting and
    // SetCanvas, are done by hand.
    Canvas* canvas = UI::CreateCanvas("TutorialPopup", Canvas::kScreenSpaceCamera, parent);
    GameObject* root = &canvas->gameObject();
    root->SetActive(false);
    canvas->SetOverrideSorting(true);
    ui_build::Stretch(root);

    RectTransform* content = ui_build::Rect("Content", &root->transform(), {{0.5f, 0.5f}, {0, -420}, {860, 300}});
    auto* group = content->gameObject().AddComponent<CanvasGroup>();
    group->blocksRaycasts = false;  // the player plays through it
    ui_build::AddImage(&content->gameObject(), ui_build::UISprite("Sprites/UI/Panel_Dim"), Color(1, 1, 1, 0.78f));
    RichText* text = ui_build::Text("Text", &content->transform(), {{0.5f, 0.5f}, {0, 0}, {800, 260}},
                                    "Drag to aim, let go to drop.\nTwo alike make a bigger fruit!", 46);
    text->enableWordWrapping = true;
    text->outline = true;
    text->outlineColor = Color(0, 0, 0, 0.4f);
    // The hand belongs to the panel, so it fades with the panel's group and takes no touches. Its
    // offset counts from the panel: -420 + 640 puts it 220 above the middle of the screen.
    engine::Image* handImg = ui_build::Image("Hand", &content->transform(), {{0.5f, 0.5f}, {0, 640}, {190, 190}}, "Sprites/UI/Hand");
    handImg->raycastTarget = false;

    // A sibling of the content, not a child, so the group's blocksRaycasts = false does not reach
    // it. It is stretched over the whole canvas and created last, so it lies over the panel too.
    RectTransform* lockRect = ui_build::Rect("LockAction", &root->transform(), {{0.5f, 0.5f}, {}, {1080, 1920}});
    ui_build::Stretch(lockRect);
    engine::Image* lock = ui_build::AddImage(&lockRect->gameObject(), nullptr, Color(0.05f, 0.02f, 0.12f, 0.35f), true);

    auto* popup = root->AddComponent<TutorialPopup>();
    popup->SetCanvas(canvas);
    popup->hand = &handImg->gameObject();
    popup->contentField = group;
    popup->lockAction = lock;
    return popup;
}
