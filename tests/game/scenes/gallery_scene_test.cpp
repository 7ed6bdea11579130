/*
 * Builds the gallery scene in a bare application and checks it as a running screen: physics at
 * rest, taps, timed particles and animation, a scrolling strip, a layout row and finally the
 * pixels of a screenshot. The fixture registers a builder that stores the scene's parts in one
 * shared struct, and the tests reach the widgets and bodies mostly through it. Time passes only as
 * the driver steps frames, sixty to the second, so the expectations are tied to frame counts.
 */
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/audio/audio.h"
#include "engine/core/core.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "game/scenes/gallery_scene.h"
#include "tests/support/check_drawing.h"

using namespace engine;

namespace {

// The order of the members matters: the driver and the render reference are both made from app, so
// app must be built first and destroyed last.
struct GalleryTest : ::testing::Test {
    Application app;
    FrameDriver driver{app};
    RenderSystem& render = app.Get<RenderSystem>();
    GalleryScene built;
    DrawingCheck drawingCheck;

    void SetUp() override {
        // The resolution is set before the scene loads, and the screenshot test expects a picture
        // of this same size.
        Screen::SetResolution(1080, 1920);
        drawingCheck.Start(app);
        // The builder runs during LoadScene and fills built, so the parts can be read right after
        // the load. Capturing this is fine because the application that holds the lambda is a
        // member of the same fixture.
        app.scenes().Register("Gallery", [this](Scene& s) { built = BuildGalleryScene(s); });
        ASSERT_TRUE(app.scenes().LoadScene("Gallery"));
        ASSERT_NE(built.counterButton, nullptr);
    }
    void TearDown() override { drawingCheck.Expect(app); }

    static Vec2 CentreOf(const Component* c) {
        return c->GetComponent<RectTransform>()->screenRect().center();
    }
};

TEST_F(GalleryTest, FruitsComeToRestInsideTheTankWithinTwoSeconds) {
    ASSERT_GE(built.fruits.size(), 8u);
    driver.Step(120);
    const Rect inside = built.tankInside;
    for (Rigidbody2D* body : built.fruits) {
        SCOPED_TRACE(body->gameObject().name());
        auto* circle = body->GetComponent<CircleCollider2D>();
        ASSERT_NE(circle, nullptr);
        const Rect b = circle->bounds();
        const float slack = 0.05f;  // contact slop
        EXPECT_GE(b.x, inside.x - slack);
        EXPECT_LE(b.x + b.width, inside.x + inside.width + slack);
        EXPECT_GE(b.y, inside.y - slack);
        // The top edge gets no slack, unlike the sides and the floor, where a resting contact may
        // sink in a little.
        EXPECT_LE(b.y + b.height, inside.y + inside.height);
        // At rest means slow, not still: a small leftover speed from the solver is accepted.
        EXPECT_LT(body->velocity().Length(), 0.35f);
        // Drawn where the body is: the sprite follows the simulation.
        EXPECT_NEAR(body->transform().position().x, body->position().x, 1e-3f);
    }
}

TEST_F(GalleryTest, ButtonsReactToTaps) {
    driver.Step(10);
    EXPECT_EQ(built.counterLabel->text(), "Taps: 0");
    Input::Tap(CentreOf(built.counterButton));
    driver.Step();
    EXPECT_EQ(built.counterLabel->text(), "Taps: 1");
    Input::Tap(CentreOf(built.counterButton));
    driver.Step();
    EXPECT_EQ(built.counterLabel->text(), "Taps: 2");

    // A press shows feedback until it is released.
    Input::InjectPointerDown(CentreOf(built.soundButton));
    driver.Step();
    EXPECT_TRUE(built.soundButton->isPressed());
    EXPECT_LT(built.soundButton->visualScale(), 1.f);
    // The click belongs to the release: after the press alone the source must still be silent.
    EXPECT_FALSE(built.clickSource->isPlaying());
    Input::InjectPointerUp(CentreOf(built.soundButton));
    driver.Step();
    EXPECT_FALSE(built.soundButton->isPressed());
    ASSERT_NE(built.clickSource->clip(), nullptr);
    EXPECT_EQ(built.clickSource->clip()->name(), "Sounds/Click");
    EXPECT_TRUE(built.clickSource->isPlaying());

    // Long before its own first burst, the burst button fires one and squashes the cloud.
    ASSERT_EQ(built.burst->particleCount(), 0);
    Input::Tap(CentreOf(built.burstButton));
    driver.Step();
    EXPECT_GT(built.burst->particleCount(), 20);
    EXPECT_TRUE(built.cloud->IsInState("Drop"));
    // Long enough for the squash to end, yet it stops at frame 55, still ahead of the scheduled
    // burst.
    driver.Step(40);
    EXPECT_TRUE(built.cloud->IsInState("Idle"));
    EXPECT_EQ(built.counterLabel->text(), "Taps: 2");  // no tap leaked to the counter

    // The cloud is a world touch area: a tap that no widget takes squashes it too.
    Input::Tap(Camera::main()->WorldToScreenPoint(built.cloud->transform().position().xy()));
    driver.Step();
    EXPECT_TRUE(built.cloud->IsInState("Drop"));
}

TEST_F(GalleryTest, ParticlesAndAnimationsRunOnTheirSchedule) {
    // Frame 90 is 1.5 s, just before the burst at 1.6 s; frame 105 is 1.75 s, just after it.
    driver.Step(90);
    EXPECT_EQ(built.burst->particleCount(), 0) << "the first burst lands at 1.6 s";
    EXPECT_TRUE(built.cloud->IsInState("Idle"));
    const float cloudY = built.cloud->transform().localPosition().y;
    driver.Step(15);  // frame 105
    EXPECT_TRUE(built.burst->IsAlive());
    EXPECT_GT(built.burst->particleCount(), 20);
    EXPECT_NE(built.cloud->transform().localPosition().y, cloudY) << "the cloud bobs";
    // Copied by value, so that the ring can be compared with itself 15 frames later. The
    // comparison needs both readings to fall in one sweep of the ring.
    const float fill = built.progressRing->fillAmount;
    EXPECT_GT(fill, 0.f);
    EXPECT_LT(fill, 1.f);
    driver.Step(15);
    EXPECT_GT(built.burst->particleCount(), 0) << "still in flight at frame 120";
    EXPECT_GT(built.progressRing->fillAmount, fill);
}

TEST_F(GalleryTest, HalloweenStripScrollsSidewaysUnderADrag) {
    Scene* scene = app.scenes().activeScene();
    GameObject* content = scene->Find("Canvas/ReferenceArea/HalloweenStrip/Viewport/Content");
    GameObject* viewport = scene->Find("Canvas/ReferenceArea/HalloweenStrip/Viewport");
    ASSERT_NE(content, nullptr);
    ASSERT_NE(viewport, nullptr);
    // Lets the layout run before sizes and the start position are read.
    driver.Step(2);
    auto* crt = content->GetComponent<RectTransform>();
    const Rect view = viewport->GetComponent<RectTransform>()->screenRect();
    ASSERT_GT(crt->rect().width, view.width) << "more fruits than fit, so there is something to scroll";
    const float startX = crt->anchoredPosition().x;

    const float y = view.center().y;
    // The finger goes from 0.8 of the width to 0.8 - 8 * 0.06 = 0.32 in eight moves, one per
    // frame, and is lifted at that same point. Stepping between moves makes it a drag and not a
    // jump.
    Input::InjectPointerDown({view.x + view.width * 0.8f, y});
    driver.Step();
    for (int i = 1; i <= 8; ++i) {
        Input::InjectPointerMove({view.x + view.width * (0.8f - 0.06f * i), y});
        driver.Step();
    }
    Input::InjectPointerUp({view.x + view.width * 0.32f, y});
    driver.Step(60);
    EXPECT_LT(crt->anchoredPosition().x, startX - 100) << "dragged left, the later levels come into view";
    // With a view 1000 wide and content 1500 wide the furthest left is 1000 - 1500 = -500, and one
    // more unit is allowed for rounding.
    EXPECT_GE(crt->anchoredPosition().x, view.width - crt->rect().width - 1) << "and it settles within its ends";
    EXPECT_EQ(built.counterLabel->text(), "Taps: 0");
}

TEST_F(GalleryTest, ExtraRowIsEmptyAndTakesNewButtons) {
    Scene* scene = app.scenes().activeScene();
    ASSERT_NE(scene, nullptr);
    Transform* row = GalleryExtraButtonRow(*scene);
    ASSERT_EQ(row, built.extraButtonRow);
    ASSERT_EQ(row->childCount(), 1);  // the hint only
    // Becomes null when the hint is hidden, so the next check proves it is showing before the row
    // gets its first button.
    GameObject* hint = row->GetChild(0)->gameObject().activeSelf() ? &row->GetChild(0)->gameObject() : nullptr;
    ASSERT_NE(hint, nullptr);

    GameObject* a = UI::CreateRect("A", row, {300, 110});
    a->AddComponent<Image>();
    a->AddComponent<Button>();
    GameObject* b = UI::CreateRect("B", row, {300, 110});
    b->AddComponent<Image>();
    // The hint and the layout are checked only after two frames, not straight after the children
    // are added.
    driver.Step(2);
    EXPECT_FALSE(hint->activeSelf());
    // The row's layout centres the two side by side inside it.
    const Rect rr = row->GetComponent<RectTransform>()->screenRect();
    const Rect ra = a->GetComponent<RectTransform>()->screenRect();
    const Rect rb = b->GetComponent<RectTransform>()->screenRect();
    EXPECT_LT(ra.x + ra.width, rb.x);
    // The middle of the pair lies halfway between the left edge of A and the right edge of B: A at
    // 230 and B ending at 850 give 540.
    EXPECT_NEAR((ra.x + rb.x + rb.width) * 0.5f, rr.center().x, 1.f);
    EXPECT_NEAR(ra.center().y, rr.center().y, 1.f);
}

TEST_F(GalleryTest, ScreenshotAfterTwoSecondsShowsTheWorldAndTheCanvas) {
    driver.Step(120);
    const std::string path = std::string(FT_TEST_BINARY_DIR) + "/gallery.png";
    ASSERT_TRUE(render.SaveScreenshot(path));
    // Setting this variable keeps an extra copy at a chosen path; the copy at path is removed at
    // the end.
    if (const char* extra = std::getenv("FT_GALLERY_SHOT")) render.SaveScreenshot(extra);
    SDL_Surface* loaded = IMG_Load(path.c_str());
    ASSERT_NE(loaded, nullptr) << IMG_GetError();
    // RGBA32 puts red, green, blue and alpha in this byte order in memory whatever format the file
    // loaded as, which is what lets the patch reader step four bytes per pixel.
    SDL_Surface* png = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->w, 1080);
    EXPECT_EQ(png->h, 1920);

    // Mean colour of a 9 x 9 patch around a screen point.
    auto mean = [png](Vec2 at) {
        float sum[3] = {0, 0, 0};
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx) {
                const int x = static_cast<int>(at.x) + dx, y = static_cast<int>(at.y) + dy;
                const auto* p = static_cast<const uint8_t*>(png->pixels) + y * png->pitch + x * 4;
                for (int c = 0; c < 3; ++c) sum[c] += p[c];
            }
        // 81 is the number of pixels in the patch and 255 the largest byte, so an all-white patch
        // sums to 20655 and gives 1.
        return Color{sum[0] / 81 / 255, sum[1] / 81 / 255, sum[2] / 81 / 255};
    };
    const Rect counter = built.counterButton->GetComponent<RectTransform>()->screenRect();
    const Color pill = mean({counter.center().x, counter.y + counter.height * 0.75f});
    EXPECT_GT(pill.g, pill.r + 0.2f) << "the green counter button";
    EXPECT_GT(pill.g, pill.b + 0.2f);
    const Color sky = mean({30, 560});
    EXPECT_GT(sky.b, sky.r + 0.1f) << "the default wall";
    // Inside the tank, just above its floor, a fruit sits in the middle.
    const Vec2 tankFloor = Camera::main()->WorldToScreenPoint({0, built.tankInside.y + 0.3f});
    const Color fruit = mean(tankFloor);
    // Fails only when blue is the strongest channel, so it does not depend on which fruit landed
    // there.
    EXPECT_FALSE(fruit.b > fruit.r && fruit.b > fruit.g) << "a fruit, not the sky through the glass";
    SDL_FreeSurface(png);
    std::filesystem::remove(path);
}

}  // namespace
