// Every screen-space root canvas of the game keeps its whole reference layout on
// screen, whatever the shape of the screen (a canvas that scales to the width alone
// runs off the top and bottom of a tablet).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/scenes/showcase.h"
#include "game/ui/load_scene_manager.h"
#include "tests/support/game_fixture.h"

using namespace engine;

namespace {
// Loads real scenes, then reshapes the screen under them and measures the canvases that result.
struct ScreenShapeFixture : GameFixture {
    // The screen size is static state that outlives this test's Application. Putting it back here
    // covers a test that an ASSERT ended early, so the next one still starts at the reference
    // size.
    void TearDown() override {
        Screen::FitToOutput(Screen::kReferenceWidth, Screen::kReferenceHeight);
        GameFixture::TearDown();
    }
    void ExpectEveryRootCanvasHoldsTheReferenceLayout(const char* where) {
        const struct {
            int w, h;
        } shapes[] = {{1080, 1920}, {1536, 2048}, {1280, 720}, {1080, 2400}, {900, 1200}};
        for (const auto& shape : shapes) {
            Screen::FitToOutput(shape.w, shape.h);
            // The canvases get one frame at the new shape before their sizes are read.
            driver.Step();
            std::vector<Canvas*> canvases;
            app.scenes().ForEachLoadedScene([&](Scene& scene) { scene.FindObjectsOfType(canvases, true); });
            int checked = 0;
            for (Canvas* canvas : canvases) {
                // A nested canvas follows its root, and a world-space one is not fitted to the
                // screen, so neither is held to the rule.
                if (!canvas->isRootCanvas() || canvas->renderMode() == Canvas::kWorldSpace) continue;
                ++checked;
                const Vec2 size = canvas->canvasSize();
                SCOPED_TRACE(std::string(where) + ", " + std::to_string(shape.w) + " x " + std::to_string(shape.h) +
                             ", canvas " + canvas->gameObject().name());
                // For a 1080 x 1920 reference on a 1536 x 2048 screen, scaling by width alone
                // (1.422) leaves a height of 1440 and fails. The smaller ratio, 1.067, gives 1440
                // x 1920 and passes.
                EXPECT_GE(size.x, canvas->referenceResolution.x - 0.5f);
                EXPECT_GE(size.y, canvas->referenceResolution.y - 0.5f);
            }
            // Without this count the check would pass when the search found no canvas.
            EXPECT_GE(checked, 3) << where << ": the scene's canvas, the ad's and the loading panel's at least";
        }
        Screen::FitToOutput(Screen::kReferenceWidth, Screen::kReferenceHeight);
    }
};
}  // namespace

TEST_F(ScreenShapeFixture, RootCanvasesOfHomeAdsAndPlayFitEveryShape) {
    Open("Home");
    driver.Step(2);
    ASSERT_TRUE(OpenShowcase("house-ad"));
    driver.Step(2);
    ExpectEveryRootCanvasHoldsTheReferenceLayout("home with a house ad");
    Open("Play");
    driver.Step(3);
    ExpectEveryRootCanvasHoldsTheReferenceLayout("play");
}
