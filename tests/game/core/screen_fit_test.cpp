/*
 * Checks how a camera's orthographic size is adapted to the screen shape, and how the main
 * camera's view is measured in world units. Both depend on the static Screen resolution, so each
 * test sets it first and has a guard put it back. The measuring helpers give zeros and log a line
 * when there is no main camera.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/render/camera.h"
#include "engine/render/draw.h"
#include "game/core/camera_fit.h"
#include "game/core/camera_utility.h"

using namespace engine;

namespace {
// Reads the resolution when constructed, so it has to be declared before the first SetResolution
// of a test.
struct ResolutionGuard {
    int w = Screen::width(), h = Screen::height();
    ~ResolutionGuard() { Screen::SetResolution(w, h); }
};
}  // namespace

// The size is half the view height. At 1080 x 2400 a width of 11.25 needs a height of 11.25 * 2400
// / 1080 = 25, so the size is 12.5.
TEST(CameraFit, RaisesTheSizeOnlyOnScreensTallerThanTheBase) {
    struct Case {
        int w, h;
        float expected;
    };
    const Case cases[] = {
        {1080, 2400, 12.5f},  // taller: keeps the 11.25-unit width
        {1080, 1920, 7.f},    // the base itself: authored size stays
        {1440, 1920, 7.f},    // wider: authored size stays
        {720, 1600, 12.5f},   // same aspect as 1080 x 2400
    };
    ResolutionGuard guard;
    for (const Case& c : cases) {
        // A new Application for each case keeps the previous camera out of the next one.
        Application app;
        Screen::SetResolution(c.w, c.h);
        GameObject* go = GameObject::Create("cam");
        go->SetActive(false);  // fields are set before creation, as a scene does
        Camera* cam = go->AddComponent<Camera>();
        cam->orthographicSize = 7.f;
        go->AddComponent<CameraFit>();
        go->SetActive(true);
        EXPECT_FLOAT_EQ(cam->orthographicSize, c.expected) << c.w << " x " << c.h;
    }
}

TEST(CameraUtility, MeasuresTheMainCameraViewAndLogsWithoutOne) {
    ResolutionGuard guard;
    Screen::SetResolution(1080, 1920);
    {
        Application app;
        GameObject* go = GameObject::Create("cam");
        go->SetTag("MainCamera");
        go->AddComponent<Camera>()->orthographicSize = 10.f;
        go->transform().SetPosition(Vec3{1, 2, -10});

        EXPECT_FLOAT_EQ(CameraUtility::Height(), 20.f);
        // The height of 20 times 1080 / 1920 gives 11.25, so the view reaches 5.625 to either side
        // of the centre.
        EXPECT_FLOAT_EQ(CameraUtility::Width(), 11.25f);
        EXPECT_EQ(CameraUtility::Center(), (Vec2{1, 2}));
        const Vec2 lb = CameraUtility::LeftBottom(), rt = CameraUtility::RightTop();
        const Vec2 lt = CameraUtility::LeftTop(), rb = CameraUtility::RightBottom();
        EXPECT_NEAR(lb.x, 1 - 5.625f, 1e-4f);
        EXPECT_NEAR(lb.y, 2 - 10.f, 1e-4f);
        EXPECT_NEAR(rt.x, 1 + 5.625f, 1e-4f);
        EXPECT_NEAR(rt.y, 2 + 10.f, 1e-4f);
        EXPECT_NEAR(lt.x, lb.x, 1e-4f);
        EXPECT_NEAR(lt.y, rt.y, 1e-4f);
        EXPECT_NEAR(rb.x, rt.x, 1e-4f);
        EXPECT_NEAR(rb.y, lb.y, 1e-4f);

        // The right edge is at 1 + 5.625 = 6.625, and padding of 0.5 brings the limit to 6.125: x
        // = 6 passes and x = 6.2 does not.
        EXPECT_TRUE(CameraUtility::IsVisible({1 + 5.f, 2}, 0.5f));
        EXPECT_FALSE(CameraUtility::IsVisible({1 + 5.2f, 2}, 0.5f)) << "inside the view but within the padding";
        EXPECT_FALSE(CameraUtility::IsVisible({1, 2 - 10.5f}, 0.f));
        EXPECT_FLOAT_EQ(ScreenUtility::WorldHeightToScreenViews(5.f), 0.25f);
    }
    std::vector<std::string> lines;
    // The Application above is gone by now, and the main camera with it.
    Log::SetSink([&lines](LogLevel, const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(CameraUtility::Height(), 0.f);
    EXPECT_EQ(CameraUtility::LeftTop(), Vec2{});
    EXPECT_EQ(ScreenUtility::WorldHeightToScreenViews(5.f), 0.f);
    // The sink holds a reference to the local vector, so it has to be removed before the test
    // ends.
    Log::SetSink({});
    // Each of the three calls logs exactly one line.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("Camera.main is null!"), std::string::npos);
}
