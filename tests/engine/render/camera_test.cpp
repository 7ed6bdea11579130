/*
 * Checks the orthographic camera's mapping between world units and screen pixels, first against
 * hand-worked points and then by sending a grid of points there and back. Both tests move the
 * fixture's camera before converting, so its position has to enter both directions.
 */
#include "engine/render/camera.h"

#include "render_fixture.h"

using namespace engine;
using rendertest::RenderFixture;

using CameraTest = RenderFixture;

TEST_F(CameraTest, MapsKnownWorldPointsOnTheReferenceScreen) {
    struct Case {
        Vec2 cameraAt;
        Vec2 world;
        Vec2 screen;
    };
    // size 10 on 1080 x 1920: 96 pixels a unit, origin at the screen centre.
    const Case cases[] = {
        {{0, 0}, {0, 10}, {540, 0}},
        {{0, 0}, {0, 0}, {540, 960}},
        {{0, 0}, {-5.625f, -10}, {0, 1920}},
        {{0, 0}, {1, 1}, {636, 864}},
        {{2, -3}, {2, -3}, {540, 960}},
        {{2, -3}, {3, -3}, {636, 960}},
    };
    // Screen y grows downwards while world y grows upwards: from the origin, (1, 1) gives 540 + 96
    // = 636 and 960 - 96 = 864.
    for (const Case& c : cases) {
        camera->transform().SetPosition(c.cameraAt);
        const Vec2 s = camera->WorldToScreenPoint(c.world);
        EXPECT_NEAR(s.x, c.screen.x, 1e-3f) << c.world.x << "," << c.world.y;
        EXPECT_NEAR(s.y, c.screen.y, 1e-3f) << c.world.x << "," << c.world.y;
        const Vec2 back = camera->ScreenToWorldPoint(c.screen);
        EXPECT_NEAR(back.x, c.world.x, 1e-4f);
        EXPECT_NEAR(back.y, c.world.y, 1e-4f);
    }
}

TEST_F(CameraTest, WorldAndScreenRoundTripForAnySizeAndPosition) {
    camera->transform().SetPosition(Vec2{1.5f, -7.25f});
    camera->orthographicSize = 6.5f;
    // The grid reaches far outside the view, so points off screen must convert without clamping.
    for (float x = -20; x <= 20; x += 3.7f)
        for (float y = -20; y <= 20; y += 4.1f) {
            const Vec2 back = camera->ScreenToWorldPoint(camera->WorldToScreenPoint({x, y}));
            EXPECT_NEAR(back.x, x, 1e-3f);
            EXPECT_NEAR(back.y, y, 1e-3f);
        }
    const Rect view = camera->WorldViewRect();
    // The size is half the view's height, so 6.5 gives 13 units, and the aspect ratio makes the
    // width 7.3125.
    EXPECT_NEAR(view.height, 13.f, 1e-4f);
    EXPECT_NEAR(view.width, 13.f * 1080 / 1920, 1e-4f);
}
