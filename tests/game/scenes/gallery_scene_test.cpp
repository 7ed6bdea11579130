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

using namespace engine;

namespace {

struct GalleryTest : ::testing::Test {
    Application app;
    FrameDriver driver{app};
    RenderSystem& render = app.Get<RenderSystem>();  // null back end
    GalleryScene built;

    void SetUp() override {
        Screen::SetResolution(1080, 1920);
        app.scenes().Register("Gallery", [this](Scene& s) { built = BuildGalleryScene(s); });
        ASSERT_TRUE(app.scenes().LoadScene("Gallery"));
        ASSERT_NE(built.counterButton, nullptr);
    }

    static Vec2 CentreOf(const Component* c) {
        return c->GetComponent<RectTransform>()->screenRect().center();
    }
};

TEST_F(GalleryTest, FruitsComeToRestInsideTheTankWithinTwoSeconds) {
    ASSERT_GE(built.fruits.size(), 8u);
    for (int f = 0; f < 12; ++f) {
        driver.Step(10);
        if (std::getenv("FT_GALLERY_DEBUG")) {
            std::string line = std::to_string((f + 1) * 10) + ":";
            for (Rigidbody2D* b : built.fruits) line += " " + std::to_string(b->velocity().Length()).substr(0, 4);
            std::printf("%s\n", line.c_str());
        }
    }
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
        EXPECT_LE(b.y + b.height, inside.y + inside.height);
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
    driver.Step(40);
    EXPECT_TRUE(built.cloud->IsInState("Idle"));
    EXPECT_EQ(built.counterLabel->text(), "Taps: 2");  // no tap leaked to the counter
}

TEST_F(GalleryTest, ParticlesAndAnimationsRunOnTheirSchedule) {
    driver.Step(90);
    EXPECT_EQ(built.burst->particleCount(), 0) << "the first burst lands at 1.6 s";
    EXPECT_TRUE(built.cloud->IsInState("Idle"));
    const float cloudY = built.cloud->transform().localPosition().y;
    driver.Step(15);  // frame 105
    EXPECT_TRUE(built.burst->IsAlive());
    EXPECT_GT(built.burst->particleCount(), 20);
    EXPECT_NE(built.cloud->transform().localPosition().y, cloudY) << "the cloud bobs";
    const float fill = built.progressRing->fillAmount;
    EXPECT_GT(fill, 0.f);
    EXPECT_LT(fill, 1.f);
    driver.Step(15);
    EXPECT_GT(built.burst->particleCount(), 0) << "still in flight at frame 120";
    EXPECT_GT(built.progressRing->fillAmount, fill);
}

TEST_F(GalleryTest, ExtraRowIsEmptyAndTakesNewButtons) {
    Scene* scene = app.scenes().activeScene();
    ASSERT_NE(scene, nullptr);
    Transform* row = GalleryExtraButtonRow(*scene);
    ASSERT_EQ(row, built.extraButtonRow);
    ASSERT_EQ(row->childCount(), 1);  // the hint only
    GameObject* hint = row->GetChild(0)->gameObject().activeSelf() ? &row->GetChild(0)->gameObject() : nullptr;
    ASSERT_NE(hint, nullptr);

    GameObject* a = UI::CreateRect("A", row, {300, 110});
    a->AddComponent<Image>();
    a->AddComponent<Button>();
    GameObject* b = UI::CreateRect("B", row, {300, 110});
    b->AddComponent<Image>();
    driver.Step(2);
    EXPECT_FALSE(hint->activeSelf());
    // The row's layout centres the two side by side inside it.
    const Rect rr = row->GetComponent<RectTransform>()->screenRect();
    const Rect ra = a->GetComponent<RectTransform>()->screenRect();
    const Rect rb = b->GetComponent<RectTransform>()->screenRect();
    EXPECT_LT(ra.x + ra.width, rb.x);
    EXPECT_NEAR((ra.x + rb.x + rb.width) * 0.5f, rr.center().x, 1.f);
    EXPECT_NEAR(ra.center().y, rr.center().y, 1.f);
}

TEST_F(GalleryTest, ScreenshotAfterTwoSecondsIsAFullPortraitFrame) {
    driver.Step(120);
    const std::string path = std::string(FT_TEST_BINARY_DIR) + "/gallery.png";
    ASSERT_TRUE(render.SaveScreenshot(path));
    if (const char* extra = std::getenv("FT_GALLERY_SHOT")) render.SaveScreenshot(extra);
    SDL_Surface* png = IMG_Load(path.c_str());
    ASSERT_NE(png, nullptr) << IMG_GetError();
    EXPECT_EQ(png->w, 1080);
    EXPECT_EQ(png->h, 1920);
    SDL_FreeSurface(png);
    std::filesystem::remove(path);
}

}  // namespace
