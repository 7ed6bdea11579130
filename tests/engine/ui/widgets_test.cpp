/*
 * Checks the widgets from layout through drawing to input, against screen positions worked out by
 * hand. Layout tests build rects, call UpdateLayout and compare screenRect(); drawing tests read
 * the vertices of RenderAll; scrolling, paging and typing inject input and step the driver so that
 * frames consume it. Canvas units have y up and the expected screen rects y down, so a positive
 * anchored y means a smaller screen y. On the default 1080 x 1920 screen one unit is one pixel and
 * the centre is (540, 960).
 */
#include <cmath>

#include "tests/engine/ui/ui_fixture.h"

using namespace engine;
using uitest::ExpectRectNear;
using uitest::UIFixture;

TEST_F(UIFixture, AnchorsAndPivotGiveTheExpectedScreenRects) {
    struct Case {
        const char* name;
        int screenW, screenH;
        // Anchors and pivot are fractions with y up from the bottom. sizeDelta is added to the
        // span between the anchors: with equal anchors it is the size itself, with spread ones the
        // difference, so -40 on a width of 1080 gives 1040.
        Vec2 anchorMin, anchorMax, pivot, position, sizeDelta;
        Rect expected;  // logical screen pixels, y down
    };
    // Bottom-right: the pivot corner lands at (1080 - 5, 1920 - 5) = (1075, 1915), and taking off
    // 100 x 60 gives (975, 1855). Double-size: the scale is 2, so the centre is at 1080 + 50 * 2 =
    // 1180 and the 200 pixel wide rect starts at 1080. On the 2400 tall screen the scale stays 1,
    // because the width is unchanged.
    const Case cases[] = {
        {"centred", 1080, 1920, {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {0, 0}, {100, 100}, {490, 910, 100, 100}},
        {"top-left corner", 1080, 1920, {0, 1}, {0, 1}, {0, 1}, {10, -20}, {200, 50}, {10, 20, 200, 50}},
        {"bottom-right corner", 1080, 1920, {1, 0}, {1, 0}, {1, 0}, {-5, 5}, {100, 60}, {975, 1855, 100, 60}},
        {"stretched with margins", 1080, 1920, {0, 0}, {1, 1}, {.5f, .5f}, {0, 0}, {-40, -40}, {20, 20, 1040, 1880}},
        {"top bar", 1080, 1920, {0, 1}, {1, 1}, {.5f, 1}, {0, 0}, {0, 150}, {0, 0, 1080, 150}},
        {"pivot offsets the position", 1080, 1920, {.5f, .5f}, {.5f, .5f}, {0, 0}, {0, 0}, {100, 100}, {540, 860, 100, 100}},
        {"double-size screen scales", 2160, 3840, {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {50, 0}, {100, 100}, {1080, 1820, 200, 200}},
        {"taller screen keeps width", 1080, 2400, {.5f, 1}, {.5f, 1}, {.5f, 1}, {0, -100}, {100, 100}, {490, 100, 100, 100}},
        {"bottom anchor on taller screen", 1080, 2400, {0, 0}, {1, 0}, {.5f, 0}, {0, 0}, {0, 200}, {0, 2200, 1080, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The resolution is set before the canvas is made, so the canvas is built and laid out for
        // this case's screen.
        Screen::SetResolution(c.screenW, c.screenH);
        Canvas* canvas = MakeCanvas("C");
        GameObject* go = UI::CreateRect("r", &canvas->transform());
        auto* rt = go->GetComponent<RectTransform>();
        rt->SetAnchors(c.anchorMin, c.anchorMax);
        rt->SetPivot(c.pivot);
        rt->SetSizeDelta(c.sizeDelta);
        rt->SetAnchoredPosition(c.position);
        canvas->UpdateLayout();
        ExpectRectNear(rt->screenRect(), c.expected);
        GameObject::Destroy(&canvas->gameObject());
        driver.Step();
    }
}

TEST_F(UIFixture, NestedRectsFollowParentResizesAndDirectTransformMoves) {
    Canvas* canvas = MakeCanvas("C");
    GameObject* panel = Box("panel", &canvas->transform(), {0, 0}, {400, 200});
    GameObject* child = UI::CreateRect("child", &panel->transform());
    auto* crt = child->GetComponent<RectTransform>();
    crt->SetAnchors({0, 0}, {1, 0});  // bottom edge, full width
    crt->SetPivot({0, 0});
    crt->SetSizeDelta({0, 50});
    canvas->UpdateLayout();
    // The panel covers x 340..740 and y 860..1060, so a strip 50 high on its bottom edge starts at
    // 1060 - 50 = 1010.
    ExpectRectNear(crt->screenRect(), {340, 1010, 400, 50});

    // The panel grows about its centre pivot, from 540 - 200 = 340 to 540 - 300 = 240. The child's
    // own values are not touched: its anchors span the parent, so it widens too.
    panel->GetComponent<RectTransform>()->SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, 600);
    canvas->UpdateLayout();
    ExpectRectNear(crt->screenRect(), {240, 1010, 600, 50});

    // Moving the Transform moves the anchored position with it.
    child->transform().SetLocalPosition(child->transform().localPosition() + Vec3{0, 30, 0});
    // Read before UpdateLayout, so the move has to reach the anchored position at once. The 30
    // units up then show as 1010 - 30 = 980 on screen.
    EXPECT_NEAR(crt->anchoredPosition().y, 30, 1e-4f);
    canvas->UpdateLayout();
    ExpectRectNear(crt->screenRect(), {240, 980, 600, 50});
}

TEST_F(UIFixture, FilledImagesEmitTheFilledPartOnly) {
    Canvas* canvas = MakeCanvas("C");
    GameObject* go = Box("fill", &canvas->transform(), {0, 0}, {400, 200});  // x 340..740, y 860..1060
    Image* img = go->AddComponent<Image>();
    img->type = Image::Type::Filled;
    // The image has no sprite and is drawn with the shared white texture, which is how BoundsOf
    // finds it.
    const Texture* white = Texture::White().get();

    struct Case {
        const char* name;
        Image::FillMethod method;
        int origin;
        float amount;
        Rect expected;
    };
    // The origin picks the side or edge to start from. Clockwise from the top, a quarter covers
    // the upper right: x 540..740, y 860..960. Clockwise from the bottom, a half covers the left
    // side. For the vertical case 0.25 * 200 = 50 units stand on the bottom edge, from 1060 - 50 =
    // 1010.
    const Case cases[] = {
        {"half from the left", Image::FillMethod::Horizontal, 0, 0.5f, {340, 860, 200, 200}},
        {"half from the right", Image::FillMethod::Horizontal, 1, 0.5f, {540, 860, 200, 200}},
        {"quarter from the bottom", Image::FillMethod::Vertical, 0, 0.25f, {340, 1010, 400, 50}},
        {"radial quarter from the top, clockwise", Image::FillMethod::Radial360, 2, 0.25f, {540, 860, 200, 100}},
        {"radial half from the bottom, clockwise", Image::FillMethod::Radial360, 0, 0.5f, {340, 860, 200, 200}},
        {"radial full", Image::FillMethod::Radial360, 0, 1.f, {340, 860, 400, 200}},
    };
    // One image serves all the cases, so each sets method, origin and amount and nothing carries
    // over from the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        img->fillMethod = c.method;
        img->fillOrigin = c.origin;
        img->fillAmount = c.amount;
        DrawList list = RenderAll();
        ExpectRectNear(BoundsOf(list, white), c.expected, 0.05f);
    }
    img->fillAmount = 0;
    DrawList empty = RenderAll();
    // An empty fill must emit no vertices at all, not quads of zero size.
    EXPECT_TRUE(empty.vertices().empty());
}

TEST_F(UIFixture, SlicedImageKeepsItsBordersAtAnySize) {
    Canvas* canvas = MakeCanvas("C");
    GameObject* go = Box("panel", &canvas->transform(), {0, 0}, {300, 100});  // x 390..690
    Image* img = go->AddComponent<Image>();
    auto sprite = std::make_shared<Sprite>();
    sprite->texture = SolidTexture(64, 64);
    sprite->rect = {0, 0, 64, 64};
    // Entries 1 and 3 are the bottom and top borders. The corners keep 16 x 8 units, so in a 300 x
    // 100 rect the middle stretches to 268 x 84.
    sprite->border[0] = sprite->border[2] = 16;  // left, right
    sprite->border[1] = sprite->border[3] = 8;
    img->sprite = sprite;
    img->type = Image::Type::Sliced;
    DrawList list = RenderAll();
    // Three columns by three rows, with four vertices for each piece.
    ASSERT_EQ(list.vertices().size(), 9u * 4u);
    // The first quad is the bottom-left corner: 16 x 8 units, uvs over its 16 x 8 pixels.
    const Vertex* v = list.vertices().data();  // top-left, top-right, bottom-right, bottom-left
    EXPECT_NEAR(v[1].position.x - v[0].position.x, 16, 1e-3f);
    EXPECT_NEAR(v[3].position.y - v[0].position.y, 8, 1e-3f);
    // The corner spans 16 of the texture's 64 pixels, a quarter of the uv range, however large the
    // panel is.
    EXPECT_NEAR(v[1].uv.x - v[0].uv.x, 16.f / 64, 1e-5f);
    EXPECT_NEAR(v[0].position.x, 390, 1e-3f);
    // Vertex 3 is a bottom corner, and the panel's lower edge is at 960 + 50 = 1010.
    EXPECT_NEAR(v[3].position.y, 1010, 1e-3f);
}

TEST_F(UIFixture, CanvasGroupAlphaMultipliesEverythingBelowAndInactiveObjectsAreSkipped) {
    Canvas* canvas = MakeCanvas("C");
    GameObject* panel = Box("panel", &canvas->transform(), {0, 0}, {400, 400});
    panel->AddComponent<CanvasGroup>()->alpha = 0.5f;
    GameObject* a = Box("a", &panel->transform(), {0, 0}, {100, 100});
    a->AddComponent<Image>()->color = Color{1, 0, 0, 0.5f};
    GameObject* b = Box("b", &panel->transform(), {0, 0}, {100, 100});
    b->AddComponent<Image>();
    b->SetActive(false);
    DrawList list = RenderAll();
    // Only a's quad is left: b is inactive and the panel has a group but no image.
    ASSERT_EQ(list.vertices().size(), 4u);
    // The image's 0.5 times the group's 0.5. Red stays at 1, so the alpha is not multiplied into
    // the colour.
    EXPECT_NEAR(list.vertices()[0].color.a, 0.25f, 1e-5f);
    EXPECT_NEAR(list.vertices()[0].color.r, 1, 1e-5f);
}

TEST_F(UIFixture, AGroupDrawnAsOneGivesItsDrawsAtRestAndShowsThemScaledAndFaded) {
    Canvas* canvas = MakeCanvas("C");
    GameObject* content = Box("content", &canvas->transform(), {100, 50}, {600, 400});
    CanvasGroup* group = content->AddComponent<CanvasGroup>();
    content->AddComponent<Image>()->color = Color{1, 1, 1, 0.8f};
    GameObject* icon = Box("icon", &content->transform(), {-150, 80}, {120, 120});
    icon->AddComponent<Image>();
    // Three renders of the same content are compared: at full size and alpha, scaled and faded
    // piece by piece, and scaled and faded as one group.
    const DrawList rest = RenderAll();
    group->alpha = 0.5f;
    content->transform().SetLocalScale(Vec3{0.6f, 0.6f, 1});
    const DrawList pieces = RenderAll();
    group->drawAsOne = true;
    const DrawList asOne = RenderAll();

    // The group carries the scale and alpha apart from its vertices. restVertices() holds the
    // content as it was before them, and vertices() holds it with both applied: the content's
    // alpha is 0.8 in the first and 0.8 * 0.5 = 0.4 in the second.
    ASSERT_EQ(asOne.groups().size(), 1u);
    EXPECT_NEAR(asOne.groups()[0].scale, 0.6f, 1e-6f);
    EXPECT_NEAR(asOne.groups()[0].alpha, 0.5f, 1e-6f);
    ASSERT_EQ(asOne.vertices().size(), rest.vertices().size());
    ASSERT_EQ(pieces.vertices().size(), rest.vertices().size());
    for (size_t i = 0; i < rest.vertices().size(); ++i) {
        // At rest exactly as drawn at rest (a back end can tell the content held still).
        EXPECT_EQ(asOne.restVertices()[i].position.x, rest.vertices()[i].position.x) << i;
        EXPECT_EQ(asOne.restVertices()[i].position.y, rest.vertices()[i].position.y) << i;
        EXPECT_EQ(asOne.restVertices()[i].color.a, rest.vertices()[i].color.a) << i;
        // Shown where the pieces are drawn at that scale (to their pixel snapping).
        EXPECT_NEAR(asOne.vertices()[i].position.x, pieces.vertices()[i].position.x, 0.6f) << i;
        EXPECT_NEAR(asOne.vertices()[i].position.y, pieces.vertices()[i].position.y, 0.6f) << i;
        EXPECT_NEAR(asOne.vertices()[i].color.a, pieces.vertices()[i].color.a, 1e-5f) << i;
    }
    // Scaled unevenly, or under a clip: pieces, as before.
    content->transform().SetLocalScale(Vec3{0.6f, 0.5f, 1});
    // A group has a single scale number, which cannot express 0.6 across and 0.5 down.
    EXPECT_TRUE(RenderAll().groups().empty());
    // The even scale is put back first, so that the clip is the only thing left to prevent
    // grouping.
    content->transform().SetLocalScale(Vec3{0.6f, 0.6f, 1});
    GameObject* mask = Box("mask", &canvas->transform(), {0, 0}, {1000, 1000});
    mask->AddComponent<RectMask2D>();
    content->transform().SetParent(&mask->transform(), false);
    EXPECT_TRUE(RenderAll().groups().empty());
}

TEST_F(UIFixture, LayoutGroupsPlaceTheirChildren) {
    Canvas* canvas = MakeCanvas("C");
    // Vertical: top-left at (340, 760) on screen.
    GameObject* col = Box("col", &canvas->transform(), {0, 0}, {400, 400});
    auto* v = col->AddComponent<VerticalLayoutGroup>();
    // The first two values are the left and right padding and the third is the top, as the first
    // child's y of 760 + 20 = 780 shows.
    v->padding = {10, 10, 20, 0};
    v->spacing = 5;
    v->childAlignment = TextAnchor::UpperCenter;
    GameObject* r1 = UI::CreateRect("r1", &col->transform(), {100, 50});
    GameObject* r2 = UI::CreateRect("r2", &col->transform(), {200, 30});
    GameObject* skipped = UI::CreateRect("off", &col->transform(), {200, 30});
    // An inactive child takes neither room nor spacing; otherwise r3 would be 35 lower, at 905.
    skipped->SetActive(false);
    GameObject* r3 = UI::CreateRect("r3", &col->transform(), {50, 40});
    canvas->UpdateLayout();
    // Rows follow from the one above: 780 + 50 + 5 = 835, then 835 + 30 + 5 = 870. Each is centred
    // on x 540 with its own width, so the one 100 wide starts at 490.
    ExpectRectNear(r1->GetComponent<RectTransform>()->screenRect(), {490, 780, 100, 50});
    ExpectRectNear(r2->GetComponent<RectTransform>()->screenRect(), {440, 835, 200, 30});
    ExpectRectNear(r3->GetComponent<RectTransform>()->screenRect(), {515, 870, 50, 40});
    EXPECT_NEAR(v->preferredSize().y, 20 + 50 + 5 + 30 + 5 + 40, 1e-4f);

    // A fitter sizes the column to its content.
    col->AddComponent<ContentSizeFitter>()->verticalFit = ContentSizeFitter::FitMode::PreferredSize;
    canvas->UpdateLayout();
    // The height drops from the 400 set above to the preferred 150.
    EXPECT_NEAR(col->GetComponent<RectTransform>()->size().y, 150, 1e-3f);

    // Horizontal, controlling widths with expansion: the spare room is shared.
    GameObject* row = Box("row", &canvas->transform(), {0, -500}, {300, 100});  // x 390..690
    auto* h = row->AddComponent<HorizontalLayoutGroup>();
    // With the widths controlled, the preferred 40 and 60 of the layout elements count, not the 10
    // the rects were made with.
    h->childControlWidth = true;
    h->childForceExpandWidth = true;
    h->spacing = 10;
    GameObject* h1 = UI::CreateRect("h1", &row->transform(), {10, 100});
    h1->AddComponent<LayoutElement>()->preferredWidth = 40;
    GameObject* h2 = UI::CreateRect("h2", &row->transform(), {10, 100});
    h2->AddComponent<LayoutElement>()->preferredWidth = 60;
    canvas->UpdateLayout();
    // Spare 300 - 110 = 190 split evenly: widths 135 and 155.
    ExpectRectNear(h1->GetComponent<RectTransform>()->screenRect(), {390, 1410, 135, 100});
    // The second starts after the first and the gap, 390 + 135 + 10 = 535, and ends at 690, the
    // row's right edge.
    ExpectRectNear(h2->GetComponent<RectTransform>()->screenRect(), {535, 1410, 155, 100});

    // Grid: three columns of 100 x 80 with spacing 10, from the upper left.
    GameObject* grid = Box("grid", &canvas->transform(), {0, 500}, {330, 300});  // top-left (375, 310)
    auto* g = grid->AddComponent<GridLayoutGroup>();
    g->cellSize = {100, 80};
    g->spacing = {10, 10};
    g->padding = {5, 5, 5, 5};
    std::vector<GameObject*> cells;
    for (int i = 0; i < 5; ++i) cells.push_back(UI::CreateRect("cell", &grid->transform()));
    canvas->UpdateLayout();
    ExpectRectNear(cells[0]->GetComponent<RectTransform>()->screenRect(), {380, 315, 100, 80});
    ExpectRectNear(cells[2]->GetComponent<RectTransform>()->screenRect(), {600, 315, 100, 80});
    // Index 4 is the second cell of the second row: x 380 + 110 = 490, y 315 + 90 = 405.
    ExpectRectNear(cells[4]->GetComponent<RectTransform>()->screenRect(), {490, 405, 100, 80});
}

TEST_F(UIFixture, ScrollRectClampsOrSpringsBackToItsContent) {
    Canvas* canvas = MakeCanvas("C");
    GameObject* view = Box("view", &canvas->transform(), {0, 0}, {600, 400});  // y 760..1160
    view->AddComponent<Image>();
    view->AddComponent<RectMask2D>();
    ScrollRect* scroll = view->AddComponent<ScrollRect>();
    GameObject* content = UI::CreateRect("content", &view->transform());
    auto* crt = content->GetComponent<RectTransform>();
    // Anchored and pivoted at the top edge, so an anchored y of 0 shows the top. The content is
    // 1000 high in a view of 400, so y = 600 shows the bottom.
    crt->SetAnchors({0, 1}, {1, 1});
    crt->SetPivot({0.5f, 1});
    crt->SetSizeDelta({0, 1000});
    scroll->content = crt;
    canvas->UpdateLayout();
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), 1, 1e-4f);  // top shown

    // Each event gets a frame of its own, and the way is split into four moves, so the scroll view
    // sees a drag in progress and not one jump. The y values are screen pixels, so a falling y
    // pulls the content up.
    auto drag = [&](float fromY, float toY) {
        Input::InjectPointerDown({540, fromY});
        driver.Step();
        for (int i = 1; i <= 4; ++i) {
            Input::InjectPointerMove({540, fromY + (toY - fromY) * static_cast<float>(i) / 4});
            driver.Step();
        }
        Input::InjectPointerUp({540, toY});
        driver.Step();
    };

    scroll->movementType = ScrollRect::MovementType::Clamped;
    drag(1100, -1500);  // far past the bottom of the content
    // The finger moves 2600 pixels, but the content stops at 1000 - 400 = 600.
    EXPECT_NEAR(crt->anchoredPosition().y, 600, 0.5f);
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), 0, 1e-3f);
    driver.Step(60);
    EXPECT_NEAR(crt->anchoredPosition().y, 600, 0.5f) << "inertia stays inside the clamp";

    // Takes effect at once, with no frame in between, and returns the content to the top for the
    // elastic part.
    scroll->SetVerticalNormalizedPosition(1);
    EXPECT_NEAR(crt->anchoredPosition().y, 0, 1e-3f);

    scroll->movementType = ScrollRect::MovementType::Elastic;
    // With inertia off, the spring alone moves the content after the release.
    scroll->inertia = false;
    drag(800, 1100);  // pull down past the top
    // Pulling down past the top makes y negative. It is read just after the release, before the
    // spring has had its 120 frames.
    const float overshoot = crt->anchoredPosition().y;
    EXPECT_LT(overshoot, -1);
    EXPECT_GT(overshoot, -300) << "rubber band gives less than the finger moved";
    driver.Step(120);
    EXPECT_NEAR(crt->anchoredPosition().y, 0, 0.5f);
    // Dragging moves the content only; the view stays where it was.
    ExpectRectNear(view->GetComponent<RectTransform>()->screenRect(), {240, 760, 600, 400});
}

TEST_F(UIFixture, PageSnapViewTurnsPagesBySwipeAndByCall) {
    Canvas* canvas = MakeCanvas("C");
    GameObject* viewGo = UI::CreateRect("pages", &canvas->transform());
    viewGo->GetComponent<RectTransform>()->Stretch();
    viewGo->AddComponent<Image>();
    PageSnapView* view = viewGo->AddComponent<PageSnapView>();
    GameObject* content = UI::CreateRect("content", &viewGo->transform());
    view->content = content->GetComponent<RectTransform>();
    std::vector<GameObject*> pages;
    for (int i = 0; i < 4; ++i) pages.push_back(UI::CreateRect("page", &content->transform()));
    // The start page and the listener are both set before the first Step, so the opening page is
    // reported as a change too: the 2 that heads the expected list.
    view->startingPage = 2;
    std::vector<int> changes;
    view->onPageChanged.Add([&](int p) { changes.push_back(p); });
    driver.Step();
    EXPECT_EQ(view->currentPage(), 2);
    // The pages were made without a size, so it is the view that gives each the full screen.
    ExpectRectNear(pages[2]->GetComponent<RectTransform>()->screenRect(), {0, 0, 1080, 1920});

    // A swipe to the left of 30% of the page turns to the next one.
    Input::InjectPointerDown({800, 900});
    driver.Step();
    Input::InjectPointerMove({600, 900});
    driver.Step();
    // From 800 to 476 is 324 pixels, 0.3 of the 1080 wide page.
    Input::InjectPointerMove({476, 900});
    driver.Step();
    Input::InjectPointerUp({476, 900});
    // Half a second of frames lets the page slide come to rest before its rect is compared.
    driver.StepSeconds(0.5f);
    EXPECT_EQ(view->currentPage(), 3);
    ExpectRectNear(pages[3]->GetComponent<RectTransform>()->screenRect(), {0, 0, 1080, 1920});

    view->scrollingEnabled = false;
    Input::InjectPointerDown({200, 900});
    driver.Step();
    // This swipe is 700 pixels long, more than twice the one that turned the page, so distance is
    // not why it has no effect.
    Input::InjectPointerMove({900, 900});
    driver.Step();
    Input::InjectPointerUp({900, 900});
    driver.StepSeconds(0.5f);
    EXPECT_EQ(view->currentPage(), 3) << "swiping is off";

    // Turning by call still works with swiping off, and a single Step is enough for it to be in
    // place.
    view->GoToPage(0, false);
    driver.Step();
    EXPECT_EQ(view->currentPage(), 0);
    ExpectRectNear(pages[0]->GetComponent<RectTransform>()->screenRect(), {0, 0, 1080, 1920});
    // The ignored swipe adds no entry; each page is reported once.
    EXPECT_EQ(changes, (std::vector<int>{2, 3, 0}));
}

TEST_F(UIFixture, InputFieldTakesTypedTextWithinItsLimit) {
    Canvas* canvas = MakeCanvas("C");
    GameObject* fieldGo = Box("field", &canvas->transform(), {0, 0}, {600, 100});
    fieldGo->AddComponent<Image>();
    InputField* field = fieldGo->AddComponent<InputField>();
    GameObject* label = UI::CreateRect("text", &fieldGo->transform());
    label->GetComponent<RectTransform>()->Stretch();
    RichText* text = label->AddComponent<RichText>();
    // The label is stretched over the whole field, so it is left out of hit testing and the tap
    // goes to the field beneath.
    text->raycastTarget = false;
    field->textComponent = text;
    field->characterLimit = 5;
    std::vector<std::string> ended;
    // Gathers the texts in a list, so the check at the end also shows that the event came only
    // once.
    field->onEndEdit.Add([&](std::string s) { ended.push_back(s); });
    driver.Step();

    Input::InjectText("ab");  // not focused yet: ignored
    driver.Step();
    EXPECT_EQ(field->text(), "");

    // The centre of the screen lies inside the field, which covers x 240..840 and y 910..1010.
    Input::Tap({540, 960});
    driver.Step();
    EXPECT_TRUE(field->isFocused());
    Input::InjectText("h\xC3\xA9llo world");  // é is one character
    driver.Step();
    // The limit of 5 counts characters, not bytes: the text kept is 6 bytes long because é takes
    // two. The rest of the input is dropped.
    EXPECT_EQ(field->text(), "h\xC3\xA9llo");
    Input::InjectKey(SDLK_BACKSPACE);
    driver.Step();
    EXPECT_EQ(field->text(), "h\xC3\xA9ll");
    // The visible label follows the field's text after the same frame.
    EXPECT_EQ(text->text(), "h\xC3\xA9ll");

    // Outside the field on both axes, so the tap takes the focus away and reports the final text.
    Input::Tap({100, 100});  // elsewhere: the edit ends
    driver.Step();
    EXPECT_FALSE(field->isFocused());
    EXPECT_EQ(ended, (std::vector<std::string>{"h\xC3\xA9ll"}));
}
