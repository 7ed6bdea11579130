/*
 * Assembles the popup as a tree of UI objects and hands the components pointers to their parts;
 * apart from the endless pulse of the hint hand, it starts no behaviour. CreateDailyQuestPopup
 * builds the shell, countdown, points track, quest list and overlays, then attaches the popup
 * component and fills in its fields. Rows, boxes and stars are passed on as factory functions to
 * be called when they are needed. Rows and stars come back inactive and wait for Show or Move,
 * while a box comes back active and waits for Init. All boxes share one animator controller, made
 * on first use.
 */
#include "game/data/daily_quest_popup_view.h"


#include "engine/platform/resources.h"
#include "game/data/daily_quest_popup.h"
#include "game/data/daily_video_reward_popup.h"
#include "game/ui/daily_ui.h"
#include "game/data/reward_popup_view.h"
#include "game/ui/popup_shell.h"

using namespace engine;

std::shared_ptr<AnimatorController> QuestBoxAnimation() {
    // The lambda runs on the first call alone; later calls return the same controller, so an edit
    // to it affects all boxes at once.
    static std::shared_ptr<AnimatorController> controller = [] {
        auto closed = Resources::Load<Sprite>("Sprites/UI/QuestBox");
        auto open = Resources::Load<Sprite>("Sprites/UI/QuestBox_Open");
        auto c = std::make_shared<AnimatorController>();
        c->defaultState = DailyQuestRewardUI::kIdle;
        // Plays once: grows from 0.9 past full size to 1.04 and settles at 1.
        c->AddState(DailyQuestRewardUI::kIdle, 0.5f, false)
            .Frame(0, closed)
            .Key(AnimatedProperty::LocalScale, 0, {0.9f, 0.9f, 1})
            .Key(AnimatedProperty::LocalScale, 0.25f, {1.04f, 1.04f, 1})
            .Key(AnimatedProperty::LocalScale, 0.5f, {1, 1, 1})
            .Key(AnimatedProperty::Rotation, 0, {0, 0, 0});
        // Reached: a hop with a wiggle, on a loop every reached box shares.
        c->AddState(DailyQuestRewardUI::kDone, 0.9f, true)
            .Frame(0, closed)
            .Key(AnimatedProperty::LocalScale, 0, {1, 1, 1})
            .Key(AnimatedProperty::LocalScale, 0.15f, {1.12f, 0.9f, 1})
            .Key(AnimatedProperty::LocalScale, 0.35f, {0.94f, 1.12f, 1})
            .Key(AnimatedProperty::LocalScale, 0.55f, {1.04f, 0.97f, 1})
            .Key(AnimatedProperty::LocalScale, 0.9f, {1, 1, 1})
            .Key(AnimatedProperty::LocalPosition, 0, {0, 0, 0})
            .Key(AnimatedProperty::LocalPosition, 0.35f, {0, 18, 0})
            .Key(AnimatedProperty::LocalPosition, 0.55f, {0, 0, 0})
            .Key(AnimatedProperty::Rotation, 0, {0, 0, 0})
            .Key(AnimatedProperty::Rotation, 0.3f, {-8, 0, 0})
            .Key(AnimatedProperty::Rotation, 0.45f, {8, 0, 0})
            .Key(AnimatedProperty::Rotation, 0.6f, {0, 0, 0});
        // DailyQuestRewardUI::Claim reads this state's length to time its sound, glow and
        // completion callback, so changing 0.7 shifts them all. The sprite swaps at 0.35 s,
        // between the squash at 0.3 s and the stretch at 0.45 s, which hides the cut. Keys at time
        // 0 for scale, position and rotation clear the pose if the box was caught in mid-hop by
        // the click.
        c->AddState(DailyQuestRewardUI::kOpen, 0.7f, false)
            .Frame(0, closed)
            .Frame(0.35f, open)
            .Key(AnimatedProperty::LocalScale, 0, {1, 1, 1})
            .Key(AnimatedProperty::LocalScale, 0.3f, {1.25f, 0.75f, 1})
            .Key(AnimatedProperty::LocalScale, 0.45f, {0.9f, 1.3f, 1})
            .Key(AnimatedProperty::LocalScale, 0.7f, {1, 1, 1})
            .Key(AnimatedProperty::LocalPosition, 0, {0, 0, 0})
            .Key(AnimatedProperty::LocalPosition, 0.45f, {0, 26, 0})
            .Key(AnimatedProperty::LocalPosition, 0.7f, {0, 0, 0})
            .Key(AnimatedProperty::Rotation, 0, {0, 0, 0});
        // A slow bob of 5 units with the lid open. It ends at the height where it began, so the
        // loop has no visible jump.
        c->AddState(DailyQuestRewardUI::kIdleAfter, 2.f, true)
            .Frame(0, open)
            .Key(AnimatedProperty::LocalScale, 0, {1, 1, 1})
            .Key(AnimatedProperty::LocalPosition, 0, {0, 0, 0})
            .Key(AnimatedProperty::LocalPosition, 1, {0, 5, 0})
            .Key(AnimatedProperty::LocalPosition, 2, {0, 0, 0})
            .Key(AnimatedProperty::Rotation, 0, {0, 0, 0});
        AnimatorController::Register("Animations/QuestBox", c);
        return c;
    }();
    return controller;
}

namespace {

// Leaves texts, sprites and progress at neutral values; DailyQuestUI::Init supplies the real ones.
// The row hangs from the top centre of its parent, and its position is left to the caller.
DailyQuestUI* BuildQuestRow(Transform* parent, Vec2 size) {
    RectTransform* rect = ui_build::Rect("Quest", parent, {{0.5f, 1}, {}, size});
    rect->gameObject().SetActive(false);  // wired before it wakes; Show activates it
    Transform* r = &rect->transform();
    auto* group = rect->gameObject().AddComponent<CanvasGroup>();
    auto bgProgress = ui_build::UISprite("Sprites/UI/Panel_9Slice");
    engine::Image* bg = ui_build::AddImage(&rect->gameObject(), bgProgress, Color::White());
    UIShiny* blink = daily_ui::AddShiny(r, {{1, 0.5f}, {-140, 0}, {300, 300}}, Color(1, 0.95f, 0.6f, 1));
    UIShiny* explode = daily_ui::AddShiny(r, {{0, 0.5f}, {80, 0}, {220, 220}}, Color(1, 0.9f, 0.4f, 1));
    engine::Image* star = ui_build::Image("Star", r, {{0, 0.5f}, {80, 12}, {96, 96}}, "Sprites/UI/Star");
    RichText* points = ui_build::Text("Points", r, {{0, 0.5f}, {80, -52}, {120, 44}}, "x10", 34, daily_ui::TitleColor());
    // Ends short of the button and of its bounce when the quest can be claimed.
    RichText* text = ui_build::Text("Description", r, {{0, 1}, {360, -56}, {420, 84}}, "", 38, daily_ui::TextColor(),
                                    TextAnchor::MiddleLeft);
    // A long description shrinks from 38 down to 28 to fit its 420 by 84 area.
    text->enableAutoSizing = true;
    text->fontSizeMin = 28;
    text->fontSizeMax = 38;
    // In the 860-wide row the bar runs from 150 to 590. The button, centred at 720, starts at 610
    // and reaches out to 599 when its bounce scales it by 1.1, so 9 units stay free. Widening
    // either one needs this sum again.
    RectTransform* barRect = ui_build::Rect("Bar", r, {{0, 0}, {370, 48}, {440, 40}});
    ui_build::AddImage(&barRect->gameObject(), ui_build::UISprite("Sprites/UI/ProgressBar_BG"), Color::White());
    RectTransform* fill = ui_build::Rect("Fill", &barRect->transform(), {});
    ui_build::AddImage(&fill->gameObject(), ui_build::UISprite("Sprites/UI/ProgressBar_Fill"), Color::White());
    auto* bar = barRect->gameObject().AddComponent<ProgressBar>();
    bar->progressRectTransform = fill;
    RichText* progress = ui_build::Text("Progress", &barRect->transform(), {{0.5f, 0.5f}, {0, 2}, {440, 40}}, "0/1", 30,
                                        Color::White());
    progress->outline = true;
    progress->outlineColor = Color(0, 0, 0, 0.5f);
    // Built with an empty label because it carries two of its own, stacked in the same place;
    // RefreshImages shows one of them at a time.
    Button* button = ui_build::Button("Button", r, {{1, 0.5f}, {-140, 0}, {220, 100}}, "Sprites/UI/Button_Orange", "", 44);
    RichText* claim = ui_build::Text("Claim", &button->transform(), {{0.5f, 0.5f}, {0, 4}, {220, 100}}, "CLAIM", 44);
    RichText* go = ui_build::Text("Go", &button->transform(), {{0.5f, 0.5f}, {0, 4}, {220, 100}}, "GO", 44);
    // The object is still inactive, so Awake has not run yet and will find the button assigned
    // below. Activating the row earlier would leave its click unhooked.
    auto* row = rect->gameObject().AddComponent<DailyQuestUI>();
    row->rectTransform = rect;
    row->canvasGroup = group;
    row->pointImage = star;
    row->progressBar = bar;
    row->button = button;
    row->blinkFx = blink;
    row->explodeFx = explode;
    row->requireTmp = points;
    row->descriptionTmp = text;
    row->progressTmp = progress;
    row->bgImage = bg;
    // The image that ui_build::Button created, fetched so that RefreshImages can swap its sprite
    // between blue and green.
    row->btnImage = button->GetComponent<engine::Image>();
    row->claimTmpGo = &claim->gameObject();
    row->goTmpGo = &go->gameObject();
    row->bgInProgressSprite = bgProgress;
    row->bgCompleteSprite = ui_build::Sliced("Sprites/UI/Panel", 48);
    row->btnInProgressSprite = ui_build::UISprite("Sprites/UI/Button_Blue");
    row->btnCompleteSprite = ui_build::UISprite("Sprites/UI/Button_Green");
    // Rises from 0 to 1 at half time and returns to 0. Used as an ease it brings the tween back to
    // its start value, so the bounce can repeat without a jump.
    row->buttonAnimCurve = AnimationCurve({{0, 0, 0, 0}, {0.5f, 1, 0, 0}, {1, 0, 0, 0}});
    return row;
}

DailyQuestRewardUI* BuildRewardBox(Transform* track) {
    RectTransform* rect = ui_build::Rect("RewardBox", track, {{0.5f, 0.5f}, {}, {120, 120}});
    // Kept inactive until the fields are set, because Awake adds the click handler to the assigned
    // button.
    rect->gameObject().SetActive(false);
    Transform* r = &rect->transform();
    // The box stands on the track; its points label sits under it.
    engine::Image* glow = ui_build::Image("OpenGlow", r, {{0.5f, 0.5f}, {0, 70}, {200, 200}}, "Sprites/UI/Glow");
    // Stays hidden until Claim turns it on.
    glow->gameObject().SetActive(false);
    UIShiny* blink = daily_ui::AddShiny(r, {{0.5f, 0.5f}, {0, 70}, {240, 240}}, Color(1, 0.9f, 0.5f, 1));
    // Two nested objects keep two scalings apart: the click tween scales this holder while the
    // animator scales the box image inside it. On a single object they would overwrite each other.
    // The holder also carries the 70-unit lift, so the animation's position keys can be written
    // around 0.
    RectTransform* holder = ui_build::Rect("RewardImage", r, {{0.5f, 0.5f}, {0, 70}, {120, 120}});
    engine::Image* boxImage = ui_build::Image("Box", &holder->transform(), {{0.5f, 0.5f}, {}, {120, 120}}, "Sprites/UI/QuestBox");
    // The image takes the pointer, while the Button that handles the click sits on the holder
    // above it.
    boxImage->raycastTarget = true;
    // Passes the animator's sprite frames on to the Image. It has to be on the same object, as it
    // finds the Image by GetComponent.
    boxImage->gameObject().AddComponent<AnimatedUIImage>();
    auto* animator = boxImage->gameObject().AddComponent<Animator>();
    // Keeps the box moving while the game's time scale is 0, in line with the popup's tweens.
    animator->useUnscaledTime = true;
    animator->SetController(QuestBoxAnimation());
    auto* button = holder->gameObject().AddComponent<Button>();
    button->targetGraphic = boxImage;
    // No colour or sprite change on press; the feedback is the scale tween started in
    // DailyQuestRewardUI::Awake.
    button->transition = Button::Transition::None;
    RichText* points = ui_build::Text("Points", r, {{0.5f, 0.5f}, {0, -50}, {140, 50}}, "0", 36, Color::White());
    points->outline = true;
    points->outlineColor = Color(0.35f, 0.1f, 0.4f, 1);
    points->outlineWidth = 4;

    // The contents bubble above the box.
    RectTransform* bubble = ui_build::Rect("RewardInfo", r, {{0.5f, 0.5f}, {0, 210}, {300, 120}});
    auto* bubbleGroup = bubble->gameObject().AddComponent<CanvasGroup>();
    RectTransform* detail = ui_build::Rect("Detail", &bubble->transform(), {{0.5f, 0.5f}, {}, {300, 120}});
    ui_build::AddImage(&detail->gameObject(), ui_build::UISprite("Sprites/UI/Panel_9Slice"), Color::FromHex("#4A2F6B"));
    RichText* info = ui_build::Text("Info", &bubble->transform(), {{0.5f, 0.5f}, {}, {420, 160}}, "", 36, Color::White());
    auto* rewardInfo = bubble->gameObject().AddComponent<DailyQuestRewardInfo>();
    rewardInfo->canvasGroup = bubbleGroup;
    rewardInfo->detailRectTransform = detail;
    rewardInfo->infoTmp = info;

    auto* box = rect->gameObject().AddComponent<DailyQuestRewardUI>();
    box->rewardInfo = rewardInfo;
    box->pointRequireTmp = points;
    box->button = button;
    box->rewardImageGo = &holder->transform();
    box->hopQuaSkeletonGraphic = animator;
    box->openGlowImage = glow;
    box->openBlinkFx = blink;
    box->pingPongAnimCurve = AnimationCurve({{0, 0, 0, 0}, {0.5f, 1, 0, 0}, {1, 0, 0, 0}});
    // Has to come after the assignments above: from here on Awake may run, and it reads the
    // button.
    rect->gameObject().SetActive(true);
    return box;
}

// Returned inactive; FxObject::Move activates it when its flight begins.
FxObject* BuildStar(Transform* parent) {
    engine::Image* star = ui_build::Image("FlyingStar", parent, {{0.5f, 0.5f}, {}, {70, 70}}, "Sprites/UI/Star");
    star->gameObject().SetActive(false);
    auto* fx = star->gameObject().AddComponent<FxObject>();
    fx->moveCurve = AnimationCurve::EaseInOut(0, 0, 1, 1);
    return fx;
}

}  // namespace

DailyQuestPopup* CreateDailyQuestPopup(Transform* parent, RewardPopup* rewardPopup) {
    PopupShell shell = BuildPopupShell(RibbonCardDef("DailyQuestPopup", parent, {980, 1560}, "DAILY QUESTS"));
    Transform* c = &shell.content->transform();

    // The countdown to the next deal.
    ui_build::Text("Caption", c, {{0.5f, 1}, {-110, -140}, {520, 56}}, "New quests in", 40, daily_ui::TextColor(),
                   TextAnchor::MiddleRight);
    RichText* time = ui_build::Text("Countdown", c, {{0.5f, 1}, {320, -140}, {300, 56}}, "00:00:00", 44,
                                    daily_ui::TitleColor(), TextAnchor::MiddleLeft);
    // The countdown logic sits on an object of its own and needs just the text it writes to.
    auto* countdown = ui_build::Rect("TimeCountDown", c, {})->gameObject().AddComponent<TimeCountDown>();
    countdown->countdownTmp = time;

    // The points counter and the track with its boxes.
    UIShiny* pointBlink = daily_ui::AddShiny(c, {{0, 1}, {100, -300}, {220, 220}}, Color(1, 0.9f, 0.5f, 1));
    // Moves the shine to second place among the content's children, ahead of the siblings built so
    // far other than the first.
    pointBlink->transform().SetSiblingIndex(1);
    engine::Image* pointIcon = ui_build::Image("PointImage", c, {{0, 1}, {100, -300}, {120, 120}}, "Sprites/UI/Star");
    RichText* points = ui_build::Text("Points", c, {{0, 1}, {100, -384}, {160, 56}}, "x0", 44, daily_ui::TitleColor());
    RectTransform* trackRect = ui_build::Rect("Track", c, {{0.5f, 1}, {70, -330}, {640, 44}});
    ui_build::AddImage(&trackRect->gameObject(), ui_build::UISprite("Sprites/UI/ProgressBar_BG"), Color::White());
    RectTransform* fill = ui_build::Rect("Fill", &trackRect->transform(), {});
    ui_build::AddImage(&fill->gameObject(), ui_build::UISprite("Sprites/UI/ProgressBar_Fill"), Color::FromHex("#FFD23F"));
    auto* track = trackRect->gameObject().AddComponent<ProgressBar>();
    track->progressRectTransform = fill;
    // As wide as the track and centred on it, so a position across this container matches the same
    // position along the fill.
    RectTransform* boxes = ui_build::Rect("Boxes", &trackRect->transform(), {{0.5f, 0.5f}, {0, 0}, {640, 10}});

    // The list.
    RectTransform* viewport = ui_build::Rect("Scroll", c, {{0.5f, 0}, {0, 640}, {900, 1000}});
    // Replaces the bottom anchor given above: the viewport now hangs 470 below the content's top
    // and, being 1000 high, ends at 1470.
    viewport->SetAnchors({0.5f, 1}, {0.5f, 1});
    viewport->SetPivot({0.5f, 1});
    viewport->SetAnchoredPosition({0, -470});
    // Practically invisible; it is there to receive the pointer, so a drag that starts in a gap
    // between rows still scrolls the list.
    ui_build::AddImage(&viewport->gameObject(), nullptr, Color(0, 0, 0, 0.001f), true);
    viewport->gameObject().AddComponent<RectMask2D>();
    // Starts with no height. With its pivot at the top edge it grows downwards once a height is
    // set, and the first row stays at the top.
    RectTransform* list = ui_build::Rect("Quests", &viewport->transform(), {{0.5f, 1}, {}, {900, 0}});
    list->SetPivot({0.5f, 1});
    list->SetAnchoredPosition({0, 0});
    auto* scroll = viewport->gameObject().AddComponent<ScrollRect>();
    scroll->content = list;
    scroll->horizontal = false;

    // An invisible sheet that takes the pointer in place of the rows while active. It belongs to
    // the viewport and not to the list, so it keeps covering the visible area however far the list
    // is scrolled.
    RectTransform* lockRect = ui_build::Rect("LockingQuestFieldActions", &viewport->transform(), {});
    ui_build::Stretch(lockRect);
    ui_build::AddImage(&lockRect->gameObject(), nullptr, Color(0, 0, 0, 0), true);
    lockRect->gameObject().SetActive(false);

    RectTransform* outRect = ui_build::Rect("OutOfQuest", c, {{0.5f, 0.5f}, {0, -150}, {800, 300}});
    auto* outGroup = outRect->gameObject().AddComponent<CanvasGroup>();
    ui_build::Image("Tick", &outRect->transform(), {{0.5f, 1}, {0, -60}, {120, 120}}, "Sprites/UI/Tick");
    ui_build::Text("Text", &outRect->transform(), {{0.5f, 0}, {0, 70}, {800, 120}}, "All quests done!\nCome back tomorrow.", 46,
                   daily_ui::TextColor());
    outRect->gameObject().SetActive(false);

    engine::Image* hand = ui_build::Image("ClaimHint", c, {{0.5f, 0.5f}, {}, {110, 110}}, "Sprites/UI/Hand");
    hand->gameObject().SetActive(false);
    // Started once here and repeated without end; ShowClaimTutorial merely places the hand and
    // activates it.
    Tweens::Scale(&hand->transform(), 1.15f, 0.4f).SetLoops(-1, LoopType::Yoyo).SetUpdate(true);

    // Parent of the flying stars. Its world scale is what SpawnFx::Play uses to turn the burst
    // radius into world units.
    RectTransform* burstRect = ui_build::Rect("SpawnFx", c, {});
    ui_build::Stretch(burstRect);
    auto* burst = burstRect->gameObject().AddComponent<SpawnFx>();
    burst->fxFactory = BuildStar;

    // The fields are filled in after the component is attached, which works because the popup is
    // still inactive and stays so on return. The caller shows it.
    auto* popup = AttachPopup<DailyQuestPopup>(shell);
    popup->pointImage = pointIcon;
    popup->pointBlinkFx = pointBlink;
    popup->pointTmpu = points;
    popup->progressBar = track;
    popup->timeCountDown = countdown;
    popup->scrollRect = scroll;
    popup->spawnFx = burst;
    popup->lockingQuestFieldActions = &lockRect->gameObject();
    popup->rewardPopup = rewardPopup;
    popup->outOfQuestCanvasGroup = outGroup;
    popup->claimRewardTutorial = &hand->gameObject();
    popup->dailyQuestUIContainer = list;
    popup->dailyQuestRewardUIContainer = boxes;
    popup->questRowFactory = [](Transform* parent) { return BuildQuestRow(parent, {860, 190}); };
    popup->rewardBoxFactory = BuildRewardBox;
    return popup;
}
