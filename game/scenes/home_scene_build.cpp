/*
 * Builds the home scene in code as three ordered steps, and lists the pictures worth loading
 * before them. The steps pass one shared HomeBuild along: the first makes the camera, the sleeping
 * canvas, the paged view, the navigation bar and the main page, the second adds settings and daily
 * buttons, the third adds the shop and skin pages and then wakes the canvas. Later steps use
 * pointers and child names left by earlier ones, so they must run in order. After the build, page
 * changes reach the Navigator through callbacks that hold ObjectRefs.
 */
#include "game/scenes/home_scene_build.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/core.h"
#include "engine/platform/resources.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "game/core/screen_fit.h"
#include "game/data/theme_follower.h"
#include "game/data/daily_home_buttons.h"
#include "game/data/reward_popup_view.h"
#include "game/gameplay/music_manager.h"
#include "game/shop/currency_ui.h"
#include "game/shop/shop_builders.h"
#include "game/shop/shop_popup.h"
#include "game/shop/shop_skin_popup.h"
#include "game/leaderboard/leaderboard_popup.h"
#include "game/leaderboard/player_name.h"
#include "game/leaderboard/push_notify_local.h"
#include "game/ui/home_scene.h"
#include "game/ui/load_scene_manager.h"
#include "game/ui/navigator.h"
#include "game/ui/popup_base.h"
#include "game/ui/setting_popup_base.h"
#include "game/core/ui_build.h"

using namespace engine;
using ui_build::Place;

namespace {

// The bar's height is also the paged view's bottom inset and the height of each tap cell, and the
// floor strip is placed from it, so changing it moves all of these together.
constexpr float kBarHeight = 220;
const Color kBar = Color::FromHex("#2D5F93");
const Color kHighlight = Color::FromHex("#4C8FD6");

// The name is a key, not shown text: it becomes the object names by suffix, while the title is
// what the bar displays. "Leaderboard" gives "LeaderboardPage" and "LeaderboardField" but reads
// "Ranks".
struct PageSpec {
    const char* name;
    const char* title;
    const char* icon;
};
// The order is the page order. The pages, the bar's cells and navigatorFields all follow it, and
// BuildNavigation picks its buttons by index, so moving an entry means changing those indices and
// Navigator's page constants too.
constexpr PageSpec kPages[4] = {{"Shop", "Shop", "Sprites/UI/Nav_Shop"},
                                {"Skins", "Skins", "Sprites/UI/Nav_Skins"},
                                {"Home", "Home", "Sprites/UI/Nav_Home"},
                                {"Leaderboard", "Ranks", "Sprites/UI/Nav_Leaderboard"}};

// Makes a child that fills its parent; the empty place is replaced by the stretch.
RectTransform* StretchedRect(const std::string& name, Transform* parent) {
    RectTransform* r = ui_build::Rect(name, parent, {});
    ui_build::Stretch(r);
    return r;
}

// The main page: title, icon, play, and the places later features fill.
void BuildMainPage(HomeScene* home, Transform* page) {
    // A place reads as anchor, offset and size. The anchor is a fraction of the parent, so the
    // title stays at 87% of the page's height on any screen shape.
    RichText* title = ui_build::Text("Title", page, {{0.5f, 0.87f}, {}, {1000, 170}}, "FruitTank", 136, Color::White());
    title->outline = true;
    title->outlineColor = Color::FromHex("#7A3B12");
    title->outlineWidth = 7;

    Image* icon = ui_build::Image("GameIcon", page, {{0.5f, 0.63f}, {}, {600, 600}}, "Sprites/UI/GameIcon");
    icon->preserveAspect = true;
    auto* animator = icon->gameObject().AddComponent<Animator>();
    animator->SetController(GameIconAnimation());
    home->iconSkeleton = animator;

    // No click handler is attached here. HomeScene gets the button through playButton, and
    // AutoplayHome raises the click through that same field.
    Button* play = ui_build::Button("PlayButton", page, {{0.5f, 0.34f}, {}, {620, 210}}, "Sprites/UI/Button_Green", "PLAY", 100);
    home->playButton = play;
    // Places kept for the daily buttons (left column, with badges) and the nickname.
    home->dailyButtonsSlot = ui_build::Rect("DailyButtons", page, {{0, 0.6f}, {115, 0}, {190, 600}});
    home->nicknameSlot = ui_build::Rect("NicknameSlot", page, {{0, 1}, {215, -110}, {340, 120}});
    // The nickname button: the name as the boards show it, and a pencil.
    Button* nick = ui_build::Button("NicknameButton", &home->nicknameSlot->transform(), {{0.5f, 0.5f}, {15, 10}, {400, 100}},
                                    "Sprites/UI/Panel_9Slice");
    RichText* nickLabel = ui_build::Text("Name", &nick->transform(), {{0, 0.5f}, {172, 0}, {290, 90}}, "???", 46,
                                         Color::FromHex("#5A3B22"), TextAnchor::MiddleLeft);
    // Long names shrink to stay clear of the pencil.
    nickLabel->enableWordWrapping = false;
    // The size moves between 26 and 46. Wrapping is off above, so a long name gets smaller letters
    // instead of a second line.
    nickLabel->enableAutoSizing = true;
    nickLabel->fontSizeMin = 26;
    nickLabel->fontSizeMax = 46;
    ui_build::Image("Edit", &nick->transform(), {{1, 0.5f}, {-55, 0}, {76, 76}}, "Sprites/UI/Edit")->preserveAspect = true;
    nick->gameObject().AddComponent<PlayerInfoField>()->nameTmp = nickLabel;
    home->changeNameButton = nick;
}

// Fills viewRect with the pages and makes the bar that steers them. The pages are left empty for
// the later builders, which look them up by name, and the returned Navigator still needs its
// popups assigned.
Navigator* BuildNavigation(Transform* canvas, RectTransform* viewRect) {
    // The paged view: four pages side by side, above the bar.
    auto* view = viewRect->gameObject().AddComponent<PageSnapView>();
    viewRect->gameObject().AddComponent<RectMask2D>();
    RectTransform* content = StretchedRect("Content", &viewRect->transform());
    view->content = content;
    // Created in kPages order, so child 2 of Content is the Home page. The "Page" suffix is what
    // the later Find calls expect.
    for (const PageSpec& p : kPages) StretchedRect(std::string(p.name) + "Page", &content->transform());

    RectTransform* bar = ui_build::Rect("NavigationBar", canvas, {{0.5f, 0}, {0, kBarHeight * 0.5f}, {1080, kBarHeight}});
    // With the anchors at both side edges, the width in the size delta is added to the parent's
    // width. The 1080 given above must therefore be replaced by 0 for the bar to span exactly the
    // canvas; the top edge and the floor strip do the same.
    bar->SetAnchors({0, 0}, {1, 0});
    bar->SetSizeDelta({0, kBarHeight});
    ui_build::AddImage(&bar->gameObject(), nullptr, kBar, true);
    Image* edge = ui_build::Image("TopEdge", &bar->transform(), {{0.5f, 1}, {0, -3}, {1080, 6}}, "", Color(1, 1, 1, 0.25f));
    edge->GetComponent<RectTransform>()->SetAnchors({0, 1}, {1, 1});
    edge->GetComponent<RectTransform>()->SetSizeDelta({0, 6});

    // Starts over the Home cell: entry 2 is centred at (2 + 0.5) / 4 = 0.625 of the bar's width.
    // It has to change if Home moves in kPages.
    RectTransform* highlight = ui_build::Rect("Selecting", &bar->transform(), {{0.625f, 0.5f}, {0, 0}, {250, 200}});
    ui_build::AddImage(&highlight->gameObject(), ui_build::Sliced("Sprites/UI/Panel_9Slice", 44), kHighlight);

    auto* nav = bar->gameObject().AddComponent<Navigator>();
    // Each cell is centred in its quarter of the bar: 0.125, 0.375, 0.625 and 0.875 of the width.
    for (int i = 0; i < 4; ++i) {
        const PageSpec& p = kPages[i];
        RectTransform* cell = ui_build::Rect(std::string(p.name) + "Field", &bar->transform(),
                                             {{(i + 0.5f) / 4.f, 0.5f}, {}, {260, kBarHeight}});
        // An invisible image over the whole cell serves as the button's graphic, so the tap area
        // is the 260 by 220 cell and not just the icon. With no transition set, pressing leaves it
        // unseen.
        Image* hit = ui_build::AddImage(&cell->gameObject(), nullptr, Color::Clear(), true);
        auto* button = cell->gameObject().AddComponent<Button>();
        button->targetGraphic = hit;
        button->transition = Button::Transition::None;
        Image* icon = ui_build::Image("Icon", &cell->transform(), {{0.5f, 0.5f}, {}, {104, 104}}, p.icon);
        icon->preserveAspect = true;
        RichText* label = ui_build::Text("Title", &cell->transform(), {{0.5f, 0.5f}, {0, -62}, {250, 60}}, p.title, 40);
        label->outline = true;
        label->outlineColor = Color(0, 0, 0, 0.35f);
        if (i != Navigator::kHomePage) {
            // Not built yet: a small lock says so.
            Image* lock = ui_build::Image("Lock", &cell->transform(), {{0.5f, 0.5f}, {44, -40}, {56, 56}}, "Sprites/UI/Lock");
            lock->preserveAspect = true;
        }
        auto* field = cell->gameObject().AddComponent<NavigatorField>();
        field->button = button;
        field->iconImage = icon;
        field->titleTmp = label;
        // Appended in page order, which lets a page number index this list directly, as the lines
        // below and BuildHomeSkinPage do.
        nav->navigatorFields.emplace_back(field);
    }
    nav->shopButton = nav->navigatorFields[0]->button.Get();
    nav->skinButton = nav->navigatorFields[1]->button.Get();
    nav->homeButton = nav->navigatorFields[2]->button.Get();
    nav->leaderboardButton = nav->navigatorFields[3]->button.Get();
    nav->pagedView = view;
    nav->selectingImage = highlight;
    // The callback holds a reference it can test, not the bare pointer, so a page change that
    // arrives after the Navigator is gone does nothing.
    ObjectRef<Navigator> ref(nav);
    view->onPageChanged.Add([ref](int page) {
        if (Navigator* n = ref.Get()) n->SlideToNewPanel(page);
    });
    return nav;
}

// Page 3: the three boards, fetched on the first visit of this home scene.
void BuildLeaderboardPage(Navigator* nav, RectTransform* viewRect, Transform* canvas) {
    // Depends on BuildNavigation having run, and on both names matching the ones it gave; the
    // result is used directly.
    Transform* page = viewRect->transform().Find("Content")->Find("LeaderboardPage");
    auto* board = CreateLeaderboardPopup<LeaderboardHome>(page, "LeaderboardHome", true, 10);
    GameObject* listenerGo = GameObject::Create("LeaderboardListener", canvas);
    auto* handle = listenerGo->AddComponent<LeaderboardDataHandle>();
    auto* listener = listenerGo->AddComponent<LeaderboardButtonListener>();
    listener->leaderboardDataHandle = handle;
    board->leaderboardButtonListener = listener;
    nav->leaderboardHomePopup = board;
    board->backButton = nav->homeButton;
    ObjectRef<LeaderboardButtonListener> listenerRef(listener);
    // Building the page requests no boards here; the refresh hangs on the Navigator's first-visit
    // event.
    nav->onFirstLeaderboardVisit.Add([listenerRef] {
        if (LeaderboardButtonListener* l = listenerRef.Get()) l->RefreshData();
    });
    ObjectRef<LeaderboardHome> boardRef(board);
    // Each time this event fires the daily board is selected, whichever board was chosen before.
    board->onShowedAction.Add([boardRef] {
        if (LeaderboardHome* b = boardRef.Get()) b->SelectBoard(RankingType::Daily, true);
    });
}

// The autoplay bot's hand on the home screen: play, after a look at the screen.
class AutoplayHome : public Behaviour {
public:
    static constexpr float kLookSeconds = 1.0f;
    void Update() override {
        // Unscaled time, so a paused or slowed game clock does not delay the press.
        _shown += Time::unscaledDeltaTime();
        LoadSceneManager* loader = LoadSceneManager::Instance();
        // The second is counted during a scene change too. If a change takes 1.5 s, the press
        // comes on the first update after it ends. With no loader, the timer alone decides.
        if (_pressed || _shown < kLookSeconds || (loader && loader->IsChanging())) return;
        // Set before the lookups, so there is one attempt per object, even if the press starts a
        // scene change that lets Update run again.
        _pressed = true;
        if (HomeScene* home = HomeScene::Instance())
            if (Button* play = home->playButton.Get()) play->onClick.Raise();
    }

private:
    float _shown = 0;
    bool _pressed = false;
};

// What the build's steps hand on to each other.
struct HomeBuild {
    // The pointers below are borrowed from the scene and own nothing. They are meaningful during
    // one build, and each stays null until its step fills it.
    bool autoplay = false;
    GameObject* root = nullptr;
    Transform* canvas = nullptr;
    RectTransform* viewRect = nullptr;
    Navigator* nav = nullptr;
    HomeScene* home = nullptr;
    // These three are filled by BuildHomeShopPopups, and the shop and skin pages take them as
    // arguments, so they must exist before either page is built.
    RewardPopup* rewards = nullptr;
    ShopMiniPopup* mini = nullptr;
    NewItemPopup* newItem = nullptr;
};

// Makes what all the other builders hang their parts on. Within it the navigation comes before the
// leaderboard page, which needs both the page object and the Navigator's home button.
void BuildHomeFrame(Scene& scene, HomeBuild& b) {
    GameObject* cameraGo = scene.CreateObject("Main Camera");
    cameraGo->SetTag("MainCamera");
    cameraGo->transform().SetLocalPosition({0, 0, -10});
    Camera* camera = cameraGo->AddComponent<Camera>();
    camera->orthographicSize = 10;
    camera->backgroundColor = Color::FromHex("#6EC6F0");
    ScreenFit::FitCamera(camera);

    Canvas* canvas = UI::CreateCanvas("Canvas", Canvas::kScreenSpaceCamera);
    canvas->worldCamera = camera;
    ScreenFit::FitCanvas(canvas);  // the real screen's shape, edges anchored
    b.root = &canvas->gameObject();
    b.root->SetActive(false);  // wired before it wakes, at the last step
    Transform* t = b.canvas = &canvas->transform();

    // Backdrop, following the background theme.
    Image* wall = ui_build::Image("Background", t, {}, "");
    ui_build::Stretch(&wall->gameObject());
    Image* pattern = ui_build::Image("Pattern", t, {}, "");
    ui_build::Stretch(&pattern->gameObject());
    // The floor strip's top edge is its floor line; the bar hides its lower half.
    Image* floor = ui_build::Image("Floor", t, {{0.5f, 0}, {0, kBarHeight + 40}, {1080, 300}}, "");
    floor->GetComponent<RectTransform>()->SetAnchors({0, 0}, {1, 0});
    floor->GetComponent<RectTransform>()->SetSizeDelta({0, 300});

    b.viewRect = StretchedRect("PagedView", t);
    // Lifts the view's lower edge to y = 220, where the bar's top is, so page content ends at the
    // bar.
    b.viewRect->SetOffsetMin({0, kBarHeight});
    b.nav = BuildNavigation(t, b.viewRect);
    BuildLeaderboardPage(b.nav, b.viewRect, t);
    ChangeUserName* namePopup = CreateChangeUserNamePopup(t);

    b.home = b.root->AddComponent<HomeScene>();
    // The three images are made without a picture name. They are assigned before the theme
    // callback is registered, so SetUpBackground has them whenever it is first called.
    b.home->background = wall;
    b.home->pattern = pattern;
    b.home->floor = floor;
    FollowThemes(*b.root, [home = ObjectRef<HomeScene>(b.home)](ThemeBackground t) {
        if (HomeScene* h = home.Get()) h->SetUpBackground(t);
    });
    // The same popup goes to HomeScene and, below, to PopupHomeManager; there is one instance for
    // both.
    b.home->changeUserNamePopup = namePopup;
    b.root->AddComponent<PopupHomeManager>()->popupChangeName = namePopup;
}

// Needs the frame: the HomePage object and the HomeScene whose fields BuildMainPage fills.
void BuildHomeMain(Scene& scene, HomeBuild& b) {
    BuildMainPage(b.home, b.viewRect->transform().Find("Content")->Find("HomePage"));
    // Reminders are set once per run; the home scene's copy only acts when the run
    // started here.
    scene.CreateObject("PushNotifyLocal")->AddComponent<PushNotifyLocal>();

    // The home screen's own tune, quieter than the game's.
    AudioClip::RegisterLoader();
    GameObject* musicGo = scene.CreateObject("Music");
    auto* music = musicGo->AddComponent<MusicManager>();
    music->audioSource = musicGo->AddComponent<AudioSource>();
    // Comes after RegisterLoader, which has to be in place before a clip is asked for.
    music->music = Resources::Load<AudioClip>("Sounds/HomeMusic");
    music->volumeScale = 0.8f;
}

void BuildHomeSettings(Scene& scene, HomeBuild& b) {
    Button* settings = ui_build::Button("SettingButton", b.canvas, {{1, 1}, {-100, -110}, {140, 140}}, "Sprites/UI/Settings");
    b.home->settingButton = settings;
    b.home->settingPopup = CreateSettingPopup(b.canvas);
    // A scene object of its own, outside the sleeping canvas, so the canvas does not hold back its
    // clock; its check for a running scene change does.
    if (b.autoplay) scene.CreateObject("AutoplayHome")->AddComponent<AutoplayHome>();
}

// The shop (page 0) and the skins (page 1), the mini gold shop they and the gold
// counter open, and the popups above them: the popups first, then a page a step.
void BuildHomeShopPopups(HomeBuild& b) {
    Transform* content = b.viewRect->transform().Find("Content");
    b.rewards = CreateRewardPopup(b.canvas);
    // Takes the reward popup, so that one is created first.
    b.mini = CreateShopMiniPopup(b.canvas, b.rewards);
    b.newItem = CreateNewItemPopup(b.canvas);
    CreateCurrencyField(content->Find("HomePage"), {{0.5f, 1}, {70, -95}, {300, 100}}, b.mini, true, false)
        ->gameObject()
        .SetName("HomeCurrencyField");
}

void BuildHomeShopPage(HomeBuild& b) {
    b.nav->shopPopup = CreateShopPage(b.viewRect->transform().Find("Content")->Find("ShopPage"), b.rewards, b.mini);
    // A page is left through the bar's home button: the back key presses it.
    b.nav->shopPopup->backButton = b.nav->homeButton;
}

void BuildHomeSkinPage(HomeBuild& b) {
    b.nav->shopSkinPopup = CreateSkinPage(b.viewRect->transform().Find("Content")->Find("SkinsPage"), b.mini, b.newItem);
    b.nav->shopSkinPopup->backButton = b.nav->homeButton;
    // Both pages now exist, so their locks come off. The lock is found by the name given in
    // BuildNavigation, and a cell without one is passed over.
    for (int page : {Navigator::kShopPage, Navigator::kSkinPage})
        if (Transform* lock = b.nav->navigatorFields[static_cast<size_t>(page)]->transform().Find("Lock")) lock->gameObject().SetActive(false);
}

}  // namespace

// Every step holds the same HomeBuild through a shared pointer, so it lives as long as the steps
// do, with no owner outside them. The list can be run again for another load, since its first step
// clears the state.
std::vector<SceneBuildStep> HomeSceneBuildSteps(bool autoplay) {
    auto b = std::make_shared<HomeBuild>();
    return {
        [b, autoplay](Scene& scene) {
            *b = HomeBuild{};  // each load starts afresh
            // Set after the reset above, which would otherwise put it back to false.
            b->autoplay = autoplay;
            BuildHomeFrame(scene, *b);
            BuildHomeMain(scene, *b);
        },
        [b](Scene& scene) {
            BuildHomeSettings(scene, *b);
            BuildHomeDailyButtons(b->home, b->canvas);  // their badges and popups
        },
        [b](Scene& scene) {
            // The popups come first because both page builders pass them on.
            BuildHomeShopPopups(*b);
            BuildHomeShopPage(*b);
            BuildHomeSkinPage(*b);
            // Everything under the canvas wakes here, with the Navigator's pages and HomeScene's
            // fields already assigned. Wiring added to the build belongs before this line.
            b->root->SetActive(true);
            *b = HomeBuild{};  // the scene holds it all now
            // Works from the scene alone, so it can follow the clearing of the build's state.
            PreparePopupsAhead(scene);
        },
    };
}

// Returns the loads without running them; the caller chooses when each group runs. The loaded
// sprites are not kept here, as the aim is to have Resources read them before the build asks for
// them.
std::vector<std::function<void()>> HomeSceneArtLoads() {
    auto load = [](std::initializer_list<const char*> names, const std::string& folder = "Sprites/UI/") {
        // The folder and name must form the same path the builders use: "Sprites/UI/" and "Lock"
        // give "Sprites/UI/Lock", as in BuildNavigation. A picture renamed there needs the same
        // change in these lists.
        for (const char* name : names) Resources::Load<Sprite>(folder + name);
    };
    return {
        [load] {  // the bar and the boards
            load({"Nav_Shop", "Nav_Skins", "Nav_Home", "Nav_Leaderboard", "Lock", "Button_Orange", "Button_Blue",
                  "Arrow_Left", "Arrow_Right", "Medal1", "Medal2", "Medal3"});
        },
        [load] { load({"GameIcon"}); },  // large: a frame of its own
        [load] {  // the nickname and the settings
            load({"Edit", "Settings", "SoundOn", "MusicOn", "VibrationOn", "SoundOff", "MusicOff", "VibrationOff"});
        },
        [load] { load({"DailyLogin", "DailyVideo", "DailyQuest", "Ribbon", "Shine", "Frame", "Tick"}); },
        [load] { load({"Spinner", "QuestBox", "Hand", "Video", "Coin", "Plus", "Button_Grey"}); },
        // The skin page shows every theme's pack previews, large pictures.
        [load] { load({"Preview_Fruit", "Preview_Cloud"}, "Sprites/Default/UI/"); },
        [load] { load({"Preview_Background"}, "Sprites/Default/UI/"); },
        [load] { load({"Preview_Fruit", "Preview_Cloud"}, "Sprites/Halloween/UI/"); },
        [load] { load({"Preview_Background"}, "Sprites/Halloween/UI/"); },
    };
}

// Runs the same steps back to back in one call, so the scene matches one built over several
// frames. The temporary list lives until the loop ends, and the shared state with it.
void BuildHomeScene(Scene& scene, bool autoplay) {
    for (auto& step : HomeSceneBuildSteps(autoplay)) step(scene);
}
