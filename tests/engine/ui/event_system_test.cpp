/*
 * Feeds injected taps, presses and drags through the input and event system and checks which
 * object hears them. Each test builds canvases, buttons or a world touch area with the fixture's
 * helpers, injects pointer events in screen pixels and steps the driver, since injected input
 * takes effect in a frame. Screen coordinates run down from the top left of a 1080 x 1920 screen,
 * while UI and world positions grow upwards, so the expected numbers often change sign. The
 * results are read from click counters, recorded events, polled input and, in the last test, the
 * draw list.
 */
#include "tests/engine/ui/ui_fixture.h"

using namespace engine;
using uitest::UIFixture;

namespace {

// Keeps what the handlers heard in three lists that grow together, so index i in each belongs to
// the same event. The positions are copied out at the time of the call, which lets a test compare
// them after the drag is over.
struct TouchRecorder : Behaviour, IPointerDownHandler, IDragHandler, IBeginDragHandler, IPointerUpHandler {
    std::vector<std::string> events;
    std::vector<Vec2> world;
    std::vector<Vec2> screen;
    void Note(const char* what, const PointerEventData& e) {
        events.push_back(what);
        world.push_back(e.worldPosition);
        screen.push_back(e.position);
    }
    void OnPointerDown(PointerEventData& e) override { Note("down", e); }
    void OnBeginDrag(PointerEventData& e) override { Note("begin", e); }
    void OnDrag(PointerEventData& e) override { Note("drag", e); }
    void OnPointerUp(PointerEventData& e) override { Note("up", e); }
};

}  // namespace

// Overlapping targets: only the top-most in canvas order hears the tap.
TEST_F(UIFixture, TapReachesOnlyTheTopMostOfOverlappingButtons) {
    struct Case {
        const char* name;
        int modeA, orderA, modeB, orderB;  // A is created first; B's canvas comes second
        bool sameCanvas;
        bool expectB;
    };
    const Case cases[] = {
        {"later sibling on one canvas", 0, 0, 0, 0, true, true},
        {"higher sorting order wins over creation order", 0, 5, 0, 1, false, false},
        {"overlay above camera canvas whatever the order", 0, 0, 1, 100, false, false},
        {"camera canvas below a later overlay", 1, 100, 0, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int clicksA = 0, clicksB = 0;
        Canvas* ca = MakeCanvas("A", c.modeA, c.orderA);
        Canvas* cb = c.sameCanvas ? ca : MakeCanvas("B", c.modeB, c.orderB);
        // Around the centre at 540, a covers x from 390 to 690 and b from 490 to 790. The tap at
        // 600 lies in both and the one at 400 only in a.
        MakeButton("a", &ca->transform(), {0, 0}, {300, 300}, &clicksA);
        MakeButton("b", &cb->transform(), {100, 0}, {300, 300}, &clicksB);
        Input::Tap({600, 960});  // inside both
        driver.Step();
        EXPECT_EQ(clicksA, c.expectB ? 0 : 1);
        EXPECT_EQ(clicksB, c.expectB ? 1 : 0);
        Input::Tap({400, 960});  // only a
        driver.Step();
        // The second tap must reach a in every case, which shows that a was merely covered by the
        // first and not deaf. Its count is 1 where b took the first tap, otherwise 2.
        EXPECT_EQ(clicksA, c.expectB ? 1 : 2);
        // The canvases have to be gone before the next case, or their buttons would still take its
        // taps. With a shared canvas ca and cb are the same object, which must be destroyed only
        // once.
        GameObject::Destroy(&ca->gameObject());
        if (!c.sameCanvas) GameObject::Destroy(&cb->gameObject());
        driver.Step();
    }
}

TEST_F(UIFixture, CanvasGroupWithoutRaycastsLetsTapsThroughToTheButtonBelow) {
    int below = 0, above = 0;
    Canvas* c = MakeCanvas("C");
    MakeButton("below", &c->transform(), {0, 0}, {400, 400}, &below);
    GameObject* panel = Box("panel", &c->transform(), {0, 0}, {1080, 1920});
    CanvasGroup* group = panel->AddComponent<CanvasGroup>();
    panel->AddComponent<Image>()->color = Color::Clear();  // a full-screen blocker
    MakeButton("above", &panel->transform(), {0, 0}, {200, 200}, &above);

    Input::Tap({540, 960});
    driver.Step();
    EXPECT_EQ(above, 1);
    EXPECT_EQ(below, 0);

    // At x = 690 the tap is outside "above", which ends at 640, but inside "below", which ends at
    // 740, so only the blocker can be what stops it.
    Input::Tap({540 + 150, 960});  // outside "above" but on the blocker
    driver.Step();
    EXPECT_EQ(below, 0) << "a transparent full-screen image still swallows taps";

    // The group speaks for its children too: "above" drops out of hit testing along with the
    // panel's image, so its count stays at 1 and the tap falls to "below".
    group->blocksRaycasts = false;
    Input::Tap({540, 960});
    driver.Step();
    EXPECT_EQ(above, 1);
    EXPECT_EQ(below, 1);
}

TEST_F(UIFixture, InteractableOffStopsClicksFromTheButtonOrAGroupAbove) {
    int clicks = 0;
    Canvas* c = MakeCanvas("C");
    GameObject* holder = Box("holder", &c->transform(), {0, 0}, {400, 400});
    CanvasGroup* group = holder->AddComponent<CanvasGroup>();
    Button* b = MakeButton("b", &holder->transform(), {0, 0}, {200, 200}, &clicks);

    // The button's own flag and the group's are switched off one at a time, so each is shown to be
    // enough to stop the click; the third tap, with both on, proves that the setup can click at
    // all.
    b->interactable = false;
    Input::Tap({540, 960});
    driver.Step();
    EXPECT_EQ(clicks, 0);

    b->interactable = true;
    group->interactable = false;
    Input::Tap({540, 960});
    driver.Step();
    EXPECT_EQ(clicks, 0);

    group->interactable = true;
    Input::Tap({540, 960});
    driver.Step();
    EXPECT_EQ(clicks, 1);

    // A press released off the button is no click.
    Input::InjectPointerDown({540, 960});
    // Press and release arrive in the same frame, so the click has to be judged by where each
    // event happened, not by where the pointer ends the frame.
    Input::InjectPointerUp({100, 100});
    driver.Step();
    EXPECT_EQ(clicks, 1);
}

TEST_F(UIFixture, DragOnWorldTouchAreaReportsWorldPositionsOfTheCamera) {
    camera->transform().SetPosition(Vec3{1, 2, -10});
    GameObject* strip = GameObject::Create("strip");
    strip->transform().SetPosition(Vec3{1, 6, 0});
    WorldTouchArea* area = strip->AddComponent<WorldTouchArea>();
    // The view is 20 units high, or 96 pixels a unit, so 11.25 units span the full 1080 pixels.
    // Centred on y = 6, the area reaches from 4 to 8, which is screen rows 768 up to 384.
    area->size = {11.25f, 4};
    auto* rec = strip->AddComponent<TouchRecorder>();

    // A UI image over the top of the screen swallows touches there.
    Canvas* c = MakeCanvas("C");
    GameObject* bar = UI::CreateRect("bar", &c->transform(), {1080, 100});
    auto* rt = bar->GetComponent<RectTransform>();
    rt->SetAnchors({0, 1}, {1, 1});
    rt->SetPivot({0.5f, 1});
    rt->SetSizeDelta({0, 100});
    bar->AddComponent<Image>();

    Input::Tap({540, 50});
    driver.Step();
    EXPECT_TRUE(rec->events.empty());

    // World y 6 is 4 units above the camera: 4 / (20 / 1920) = 384 px above centre.
    const Vec2 start{540, 960 - 384}, end{810, 960 - 384 - 48};
    Input::InjectPointerDown(start);
    driver.Step();
    // Both moves fall in one frame and must stay separate events: the first gives "begin" and a
    // "drag", the second another "drag".
    Input::InjectPointerMove({600, 960 - 384});
    Input::InjectPointerMove(end);
    driver.Step();
    Input::InjectPointerUp(end);
    driver.Step();

    ASSERT_EQ(rec->events, (std::vector<std::string>{"down", "begin", "drag", "drag", "up"}));
    for (size_t i = 0; i < rec->world.size(); ++i) {
        const Vec2 expect = camera->ScreenToWorldPoint(rec->screen[i]);
        EXPECT_NEAR(rec->world[i].x, expect.x, 1e-4f);
        EXPECT_NEAR(rec->world[i].y, expect.y, 1e-4f);
    }
    // The camera is off the origin, so a conversion that forgot its position would give (0, 4)
    // here, not (1, 6). The end point is 270 pixels right and 48 up, which adds 2.8125 and 0.5
    // units.
    EXPECT_NEAR(rec->world.front().x, 1, 1e-4f);
    EXPECT_NEAR(rec->world.front().y, 6, 1e-4f);
    EXPECT_NEAR(rec->world.back().x, 1 + 270 * 20.f / 1920, 1e-4f);
    EXPECT_NEAR(rec->world.back().y, 6 + 48 * 20.f / 1920, 1e-4f);

    // Outside the rectangle nothing is hit.
    rec->events.clear();
    Input::Tap({540, 1800});
    driver.Step();
    EXPECT_TRUE(rec->events.empty());
}

TEST_F(UIFixture, DraggingAButtonInsideAScrollViewScrollsAndDoesNotClick) {
    int clicks = 0;
    Canvas* c = MakeCanvas("C");
    GameObject* view = Box("view", &c->transform(), {0, 0}, {600, 400});
    view->AddComponent<Image>();
    view->AddComponent<RectMask2D>();
    ScrollRect* scroll = view->AddComponent<ScrollRect>();
    GameObject* content = UI::CreateRect("content", &view->transform(), {600, 1200});
    auto* crt = content->GetComponent<RectTransform>();
    // Anchored and pivoted at its top edge, the content starts level with the top of the view, and
    // a growing anchored y scrolls it up. It is 1200 high in a view of 400, so a clamped scroll
    // may go from 0 to 800.
    crt->SetAnchors({0, 1}, {1, 1});
    crt->SetPivot({0.5f, 1});
    crt->SetSizeDelta({0, 1200});
    scroll->content = crt;
    scroll->movementType = ScrollRect::MovementType::Clamped;
    // Without inertia the content stays where the drag left it, so the 100 pixels moved can be
    // compared directly.
    scroll->inertia = false;
    Button* row = MakeButton("row", &content->transform(), {0, -100}, {600, 100}, &clicks);
    row->GetComponent<RectTransform>()->SetAnchors({0.5f, 1}, {0.5f, 1});  // 810..910 on screen

    Input::Tap({540, 850});
    driver.Step();
    EXPECT_EQ(clicks, 1);

    Input::InjectPointerDown({540, 850});
    driver.Step();
    Input::InjectPointerMove({540, 750});
    driver.Step();
    // This is checked before the pointer goes up: the press must already have been taken from the
    // button by the drag, so that the release has no click to finish.
    EXPECT_FALSE(row->isPressed()) << "the scroll view took the drag and released the button";
    Input::InjectPointerUp({540, 750});
    driver.Step();
    EXPECT_EQ(clicks, 1);
    EXPECT_NEAR(crt->anchoredPosition().y, 100, 1e-3f);
}

TEST_F(UIFixture, PolledInputFollowsTheInjectedPointer) {
    Input::InjectPointerDown({10, 20});
    driver.Step();
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    EXPECT_TRUE(Input::GetMouseButton(0));
    EXPECT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::mousePosition(), (Vec2{10, 20}));
    // A step without new input separates the two queries: the "down" one holds for a single frame,
    // the held state lasts until the release.
    driver.Step();
    EXPECT_FALSE(Input::GetMouseButtonDown(0));
    EXPECT_TRUE(Input::GetMouseButton(0));
    Input::InjectPointerUp({30, 20});
    driver.Step();
    EXPECT_TRUE(Input::GetMouseButtonUp(0));
    EXPECT_FALSE(Input::GetMouseButton(0));
    // The touch still exists in the frame of its release and is gone only one step later.
    driver.Step();
    EXPECT_EQ(Input::touchCount(), 0);
}

TEST_F(UIFixture, WindowCoordinatesMapIntoTheLetterboxedLogicalScreen) {
    // A 1000 x 1000 window shows the 1080 x 1920 screen 520.8 wide, centred.
    const float scale = 1000.f / 1920;
    const Vec2 p = Input::WindowToScreen({500, 500}, {1000, 1000});
    EXPECT_NEAR(p.x, 540, 1e-3f);
    EXPECT_NEAR(p.y, 960, 1e-3f);
    // The shown screen is 540 * scale = 281.25 wide on either side of the centre, so its left edge
    // is at window x 218.75, and that must map to 0.
    const Vec2 left = Input::WindowToScreen({500 - 540 * scale, 0}, {1000, 1000});
    EXPECT_NEAR(left.x, 0, 1e-3f);
    EXPECT_NEAR(left.y, 0, 1e-3f);
}

TEST_F(UIFixture, NestedCanvasWithOverrideSortingDrawsAndTakesTapsAtItsOwnOrder) {
    int inner = 0, middle = 0;
    Canvas* outer = MakeCanvas("outer", Canvas::kScreenSpaceOverlay, 0);
    GameObject* nestedGo = UI::CreateRect("nested", &outer->transform());
    nestedGo->GetComponent<RectTransform>()->Stretch();
    Canvas* nested = nestedGo->AddComponent<Canvas>();
    // With its own order of 10 the nested canvas rises above mid at 5, although its parent, at 0,
    // lies below it.
    nested->SetOverrideSorting(true);
    nested->SetSortingOrder(10);
    Button* innerButton = MakeButton("inner", &nestedGo->transform(), {0, 0}, {200, 200}, &inner);
    Canvas* mid = MakeCanvas("mid", Canvas::kScreenSpaceOverlay, 5);
    Button* midButton = MakeButton("mid", &mid->transform(), {0, 0}, {200, 200}, &middle);

    Input::Tap({540, 960});
    driver.Step();
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(middle, 0);

    // Drawn in the same order: outer (nothing of its own), mid, then the nested canvas.
    innerButton->GetComponent<Image>()->color = Color{1, 0, 0, 1};
    midButton->GetComponent<Image>()->color = Color{0, 1, 0, 1};
    DrawList list = RenderAll();
    // Two button images of four vertices each: the first four are mid's, green, and the next four
    // the nested button's, red. What is drawn later lies on top, which agrees with the tap above.
    ASSERT_EQ(list.vertices().size(), 8u);
    EXPECT_EQ(list.vertices()[0].color, (Color{0, 1, 0, 1}));
    EXPECT_EQ(list.vertices()[4].color, (Color{1, 0, 0, 1}));

    nested->SetOverrideSorting(false);  // now part of the outer tree, below mid
    Input::Tap({540, 960});
    driver.Step();
    EXPECT_EQ(middle, 1);
}
