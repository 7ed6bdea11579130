/*
 * Checks how popups open, close and stack, using small popup types that expose the overridable
 * hooks as plain fields. OnShow takes the next value of a sorting counter held by the application,
 * activates the popup and runs its show callbacks; OnClose deactivates it and then runs its close
 * callbacks, after an animation where the popup has one. A show raises the counter by one plus the
 * number of extra layers the popup reports, and RefreshSortingOrder moves nested canvases and
 * renderers along with it. Animated popups are stepped through simulated frames so that they can
 * be looked at midway.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/render/sprite_renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "game/ui/in_game_popup_base.h"
#include "game/ui/popup_base.h"
#include "game/ui/refresh_sorting_order.h"

using namespace engine;

namespace {

// effects is the number of sorting orders the popup reserves above its own for nested layers, and
// oneShot decides whether callbacks are dropped once they have run. Both are read through the
// overrides, so a test can set them after the popup is made.
struct PlainPopup : PopupBase {
    int effects = 0;
    bool oneShot = false;
    int EffectSortingOrders() override { return effects; }

protected:
    bool ClearActionAfterInvoke() override { return oneShot; }
};

// Counts finished animations: shows and closes go up in the completion hooks, so a close that is
// interrupted leaves closes unchanged.
struct AnimatedPopup : InGamePopupBase {
    bool animateBackground = true;
    int shows = 0, closes = 0;

protected:
    bool IsAnimateBackground() override { return animateBackground; }
    void OnCompleteShow() override { ++shows; }
    void OnCompleteClose() override { ++closes; }
};

// A popup root with its own canvas, inactive as popups sit in their scene.
template <class P>
P* MakePopup(const char* name) {
    GameObject* go = GameObject::Create(name);
    go->SetActive(false);
    go->AddComponent<Canvas>();
    return go->AddComponent<P>();
}

// Background and content built as a scene would, before the popup is created.
AnimatedPopup* MakeAnimatedPopup(Color backgroundColor, float contentAlpha) {
    GameObject* go = GameObject::Create("Animated");
    // The root stays inactive while the children are built and the fields assigned. The popup
    // captures its defaults when it is first activated, so the background and content must be in
    // place by then.
    go->SetActive(false);
    go->AddComponent<Canvas>();
    auto* popup = go->AddComponent<AnimatedPopup>();
    GameObject* bg = UI::CreateRect("Background", go, {1080, 1920});
    auto* img = bg->AddComponent<Image>();
    img->color = backgroundColor;
    GameObject* content = UI::CreateRect("Content", go, {800, 600});
    auto* group = content->AddComponent<CanvasGroup>();
    group->alpha = contentAlpha;
    popup->background = img;
    popup->contentCanvasGroup = group;
    return popup;
}

struct PopupFixture : ::testing::Test {
    // Declared before the driver, which takes a reference to it on construction.
    Application app;
    FrameDriver driver{app, 1.f / 60.f};
};

}  // namespace

TEST_F(PopupFixture, EachPopupOpenedLaterSortsAboveTheEarlierOnesAndTheirEffectLayers) {
    auto* first = MakePopup<PlainPopup>("First");
    first->effects = 2;
    auto* second = MakePopup<PlainPopup>("Second");
    GameObject* bare = GameObject::Create("NoCanvas");
    bare->SetActive(false);
    auto* noCanvas = bare->AddComponent<PlainPopup>();

    first->OnShow();
    const int a = first->GetCanvas()->sortingOrder();
    EXPECT_EQ(first->GetCanvas()->sortingLayerName(), "UIFront");
    EXPECT_TRUE(first->gameObject().activeSelf());
    second->OnShow();
    // With a = 1, the first popup also holds 2 and 3 for its two effect layers, so the second
    // opens at 4.
    EXPECT_EQ(second->GetCanvas()->sortingOrder(), a + 1 + 2);
    second->OnClose();
    EXPECT_FALSE(second->gameObject().activeSelf());
    noCanvas->OnShow();  // shown without sorting, the counter still grows
    EXPECT_TRUE(bare->activeSelf());
    second->OnShow();
    // The second popup's first show left the counter at a + 3, the popup without a canvas took a +
    // 4, and closing gave nothing back, so this show gets a + 5.
    EXPECT_EQ(second->GetCanvas()->sortingOrder(), a + 3 + 1 + 1);
    EXPECT_EQ(first->GetCanvas()->sortingOrder(), a) << "an open popup keeps its place";

    Canvas* screen = UI::CreateCanvas("Screen");
    GameObject* nestedGo = UI::CreateRect("Nested", &screen->gameObject());
    nestedGo->SetActive(false);
    nestedGo->AddComponent<Canvas>();
    auto* nested = nestedGo->AddComponent<PlainPopup>();
    nested->OnShow();
    EXPECT_TRUE(nested->GetCanvas()->overrideSorting()) << "a popup under a screen's canvas sorts on its own";
    EXPECT_EQ(nested->GetCanvas()->sortingOrder(), a + 6);
}

TEST_F(PopupFixture, OneShotCallbacksRunOnceAndMulticastOnesOnEveryShow) {
    for (bool oneShot : {true, false}) {
        auto* popup = MakePopup<PlainPopup>("Confirm");
        popup->oneShot = oneShot;
        int showed = 0, closed = 0, other = 0;
        popup->onShowedAction.Add([&] { ++showed; });
        // A second subscriber on the same event: in one-shot mode it must still get its one call,
        // even though the list is emptied around the first show.
        popup->onShowedAction.Add([&] { ++other; });
        popup->onClosedAction.Add([&] {
            ++closed;
            EXPECT_FALSE(popup->gameObject().activeSelf()) << "closed before the callback";
        });
        for (int i = 0; i < 3; ++i) {
            popup->OnShow();
            popup->OnClose();
        }
        // Of the three rounds, one-shot callbacks run in the first and are then gone, while the
        // others run in each.
        const int expected = oneShot ? 1 : 3;
        EXPECT_EQ(showed, expected) << "oneShot=" << oneShot;
        EXPECT_EQ(other, expected) << "every subscriber is called";
        EXPECT_EQ(closed, expected) << "oneShot=" << oneShot;
    }
}

TEST_F(PopupFixture, OneShotCallbackThatSubscribesAgainIsKeptForTheNextShow) {
    auto* popup = MakePopup<PlainPopup>("Confirm");
    popup->oneShot = true;
    int calls = 0;
    // Held in a named std::function so that the lambda can subscribe itself again. It captures by
    // reference, so again, calls and popup have to outlive the shows below.
    std::function<void()> again = [&] {
        ++calls;
        if (calls == 1) popup->onShowedAction.Add(again);
    };
    popup->onShowedAction.Add(again);
    popup->OnShow();
    popup->OnShow();
    popup->OnShow();
    // The first show makes calls 1 and subscribes again, the second makes it 2 and doesn't, the
    // third finds no subscriber. Clearing the list after the callbacks instead of before them
    // would wipe the new subscription and leave calls at 1.
    EXPECT_EQ(calls, 2);
}

TEST_F(PopupFixture, ShowCallbackRunsAsTheAnimationStartsAndCloseCallbackAfterItEnds) {
    AnimatedPopup* popup = MakeAnimatedPopup(Color{0, 0, 0, 0.8f}, 1.f);
    CanvasGroup* content = popup->contentCanvasGroup.Get();
    // A start value of -1 fails the later check for 1 if the callback never runs;
    // closedWhileActive starts as true for the same reason.
    float scaleAtShowCallback = -1;
    popup->onShowedAction.Add([&] { scaleAtShowCallback = content->transform().localScale().x; });
    bool closedWhileActive = true;
    int closed = 0;
    popup->onClosedAction.Add([&] {
        ++closed;
        closedWhileActive = popup->gameObject().activeSelf();
    });

    Time::SetTimeScale(0.f);  // a paused game: popups still animate
    popup->OnShow();
    EXPECT_FLOAT_EQ(scaleAtShowCallback, 1.f) << "the callback ran before the animation reset the content";
    EXPECT_FALSE(content->interactable);
    driver.StepSeconds(0.2f);
    EXPECT_LT(content->transform().localScale().x, 1.f);
    EXPECT_FALSE(content->interactable) << "locked until the show animation ends";
    EXPECT_LT(popup->background->color.a, 0.8f);
    // Makes 0.5 s since OnShow, by which time the show animation is over; at 0.2 s it was still
    // running.
    driver.StepSeconds(0.3f);
    EXPECT_EQ(popup->shows, 1);
    EXPECT_TRUE(content->interactable);
    EXPECT_FLOAT_EQ(content->transform().localScale().x, 1.f);
    EXPECT_NEAR(popup->background->color.a, 0.8f, 1e-4f);

    popup->OnClose();
    driver.StepSeconds(0.2f);
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(popup->gameObject().activeSelf()) << "still closing";
    // The close animation ends between 0.2 and 0.4 s after OnClose, so its callback hasn't run at
    // the first stop and has at this one.
    driver.StepSeconds(0.2f);
    Time::SetTimeScale(1.f);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(closedWhileActive);
    EXPECT_EQ(popup->closes, 1);
}

TEST_F(PopupFixture, BackgroundIsLeftAloneWhenItIsNotAnimated) {
    AnimatedPopup* popup = MakeAnimatedPopup(Color{0, 0, 0, 0.8f}, 1.f);
    popup->animateBackground = false;
    popup->gameObject().SetActive(true);  // created: defaults captured
    popup->gameObject().SetActive(false);
    // Differs from the captured default of 0, 0, 0, 0.8 in all four channels, so a fade or a
    // restore of any of them would show.
    const Color custom{0.2f, 0.3f, 0.4f, 0.5f};
    popup->background->color = custom;
    popup->OnShow();
    driver.StepSeconds(0.1f);
    EXPECT_EQ(popup->background->color, custom);
    driver.StepSeconds(0.4f);
    popup->OnClose();
    // Stops midway through the close animation, when an animated background would be fading.
    driver.StepSeconds(0.15f);
    EXPECT_EQ(popup->background->color, custom);
}

TEST_F(PopupFixture, ReopeningDuringTheCloseAnimationKeepsThePopupOpen) {
    // An authored alpha other than 1 tells a true restore from a plain reset to 1, and from taking
    // the half-faded value as the new default.
    AnimatedPopup* popup = MakeAnimatedPopup(Color{0, 0, 0, 0.8f}, 0.9f);
    popup->OnShow();
    driver.StepSeconds(0.5f);
    popup->OnClose();
    driver.StepSeconds(0.1f);
    popup->OnShow();
    // Long enough for the new show and also for the rest of the interrupted close, which would
    // have ended within 0.4 s of OnClose. A close animation left running would have hidden the
    // popup by now.
    driver.StepSeconds(0.6f);
    EXPECT_TRUE(popup->gameObject().activeSelf());
    EXPECT_EQ(popup->closes, 0);
    EXPECT_NEAR(popup->contentCanvasGroup->alpha, 0.9f, 1e-4f) << "back to the authored alpha";
    EXPECT_TRUE(popup->contentCanvasGroup->interactable);
}

TEST_F(PopupFixture, NestedLayersFollowThePopupAndLateEntriesAreLeftAlone) {
    auto* popup = MakePopup<PlainPopup>("Quests");
    popup->effects = 2;
    GameObject* root = &popup->gameObject();
    GameObject* fx = UI::CreateRect("Fx", root);
    auto* nested = fx->AddComponent<Canvas>();
    // Orders set before the first show act as offsets from the popup's own order; 1 here and 2 for
    // the glow fit the two orders that effects reserves.
    nested->SetSortingOrder(1);
    GameObject* glow = GameObject::Create("Glow", &root->transform());
    auto* glowRenderer = glow->AddComponent<SpriteRenderer>();
    glowRenderer->sortingOrder = 2;
    auto* refresh = root->AddComponent<RefreshSortingOrder>();
    refresh->layersCanvas.push_back(nested);
    refresh->layersRenderer.push_back(glowRenderer);

    popup->OnShow();
    const int order = popup->GetCanvas()->sortingOrder();
    EXPECT_EQ(nested->sortingOrder(), order + 1);
    EXPECT_EQ(nested->sortingLayerName(), "UIFront");
    EXPECT_EQ(glowRenderer->sortingOrder, order + 2);
    EXPECT_EQ(glowRenderer->sortingLayerName(), "UIFront");

    // Joins the list after the first show, when the offsets have already been stored, so it keeps
    // its absolute 7.
    auto* late = UI::CreateRect("Late", root)->AddComponent<Canvas>();
    late->SetSortingOrder(7);
    refresh->layersCanvas.push_back(late);
    popup->OnClose();
    popup->OnShow();
    // The offset comes from the stored value, not from the current order. The first show puts the
    // popup at 1 and nested at 2, the second puts them at 4 and 5; adding the current 2 to 4 would
    // give 6.
    EXPECT_EQ(nested->sortingOrder(), popup->GetCanvas()->sortingOrder() + 1);
    EXPECT_EQ(late->sortingOrder(), 7) << "no stored order for it";
    // late has a canvas of its own, so this shows that the search goes on to the outermost one. An
    // object under no canvas gives null.
    EXPECT_EQ(UIExtension::GetRootCanvas(late), popup->GetCanvas());
    EXPECT_EQ(UIExtension::GetRootCanvas(&GameObject::Create("Loose")->transform()), nullptr);
}

TEST_F(PopupFixture, BringingAnOpenPopupToTheFrontSortsItAndItsLayersAboveTheLaterOnes) {
    auto* under = MakePopup<PlainPopup>("Under");
    under->effects = 1;
    GameObject* fx = UI::CreateRect("Fx", &under->gameObject());
    auto* nested = fx->AddComponent<Canvas>();
    nested->SetSortingOrder(1);
    under->gameObject().AddComponent<RefreshSortingOrder>()->layersCanvas.push_back(nested);
    auto* over = MakePopup<PlainPopup>("Over");
    over->effects = 2;
    under->OnShow();
    over->OnShow();
    const int overOrder = over->GetCanvas()->sortingOrder();
    // From a fresh count, under opens at 1 and reserves 2, over opens at 3 and reserves 4 and 5,
    // so counter is 5. Bringing under forward gives it 6 and its nested canvas 7, and leaves the
    // counter at 7.
    const int counter = under->CurrentSortingOrder();

    under->BringToFront();
    EXPECT_EQ(under->GetCanvas()->sortingOrder(), counter + 1) << "as if opened now";
    EXPECT_EQ(nested->sortingOrder(), counter + 2) << "its layers follow";
    EXPECT_EQ(under->CurrentSortingOrder(), counter + 1 + 1) << "with its extra layers counted";
    EXPECT_EQ(over->GetCanvas()->sortingOrder(), overOrder);
    EXPECT_TRUE(under->gameObject().activeSelf());

    over->OnClose();
    // Read again because the move above raised it. Bringing a closed popup forward must not use up
    // an order either.
    const int before = under->CurrentSortingOrder();
    over->BringToFront();
    EXPECT_FALSE(over->gameObject().activeSelf()) << "a closed popup is not shown";
    EXPECT_EQ(under->CurrentSortingOrder(), before);
}

// The counter belongs to the application: a second one in the process (a test, a
// verifier) starts its own count and leaves the first one's alone.
TEST(PopupSortingCounter, EachApplicationCountsItsOwnPopups) {
    Application first;
    auto* a = MakePopup<PlainPopup>("First");
    a->OnShow();
    // Showing a popup that is already open takes a new order too. That brings the count to at
    // least 2, so it can't be confused with the 1 handed out by the second application.
    a->OnShow();
    const int firstOrder = a->CurrentSortingOrder();
    ASSERT_GE(firstOrder, 2);
    {
        Application second;
        auto* b = MakePopup<PlainPopup>("Second");
        b->OnShow();
        EXPECT_EQ(b->GetCanvas()->sortingOrder(), 1);
    }
    // Read after the second application has been destroyed, so neither its shows nor its end may
    // touch this count.
    EXPECT_EQ(a->CurrentSortingOrder(), firstOrder);
}
