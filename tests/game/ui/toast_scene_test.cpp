/*
 * Runs the toast service and the sample popup in a small scene built by hand, in fixed frames of
 * 1/60 s. Each test creates its UI through the builders, steps the driver past the animations and
 * then checks the state of the objects. The fixture installs the checking back end before the
 * tests build their UI, and teardown fails a test whose kept and whole drawings differed.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/core/core.h"
#include "engine/render/camera.h"
#include "engine/render/render_system.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "game/ui/ui_builders.h"
#include "tests/support/check_drawing.h"

using namespace engine;

namespace {
struct SceneFixture : ::testing::Test {
    Application app;
    FrameDriver driver{app, 1.f / 60.f};
    DrawingCheck drawingCheck;
    void SetUp() override {
        RegisterRenderLoaders();
        app.Get<RenderSystem>();
        drawingCheck.Start(app);
        app.Get<EventSystem>();
        GameObject* cam = GameObject::Create("Main Camera");
        cam->SetTag("MainCamera");
        cam->AddComponent<Camera>();
    }
    void TearDown() override {
        drawingCheck.Expect(app);
        // The paused test leaves the scale at 0; without this the next test could start with time
        // stopped.
        Time::SetTimeScale(1.f);
    }
};
}  // namespace

TEST_F(SceneFixture, ToastAnimationHandsTheCellBackWhenItEndsEvenWhilePaused) {
    Notify* notify = CreateNotifyService();
    ASSERT_NE(notify, nullptr);
    EXPECT_EQ(CreateNotifyService(), notify) << "one service";
    driver.Step();
    Time::SetTimeScale(0.f);
    notify->OnShowToast("Not enough gold!");
    ASSERT_EQ(notify->toastCellParent->childCount(), 1);
    auto* cell = notify->toastCellParent->GetChild(0)->gameObject().GetComponent<ToastCell>();
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->gameObject().activeSelf());
    EXPECT_EQ(cell->txtContent->text(), "Not enough gold!");
    // At scale 0 only unscaled time moves on, so the toast has to run on that: still opaque at 1
    // s, gone by 2.2 s.
    driver.StepSeconds(1.f);
    EXPECT_TRUE(cell->gameObject().activeSelf()) << "still on screen";
    EXPECT_NEAR(cell->GetComponent<CanvasGroup>()->alpha, 1.f, 1e-3f);
    driver.StepSeconds(1.2f);
    EXPECT_FALSE(cell->gameObject().activeSelf());
    ASSERT_EQ(notify->ListToast().size(), 1u);
    EXPECT_EQ(notify->ListToast()[0].Get(), cell);

    // The ended cell stayed in the list, so a second toast must switch it on again rather than add
    // a child.
    notify->OnShowToast("Video not ready");
    EXPECT_EQ(notify->toastCellParent->childCount(), 1) << "the finished cell is reused";
    EXPECT_TRUE(cell->gameObject().activeSelf());
    // One frame in, a restarted fade is still near its beginning; an alpha left from the first run
    // would fail here.
    driver.Step();
    EXPECT_LT(cell->GetComponent<CanvasGroup>()->alpha, 0.5f) << "its animation started over";
}

TEST_F(SceneFixture, SamplePopupOpensClosesFromItsButtonAndRendersCardAndToast) {
    Canvas* home = UI::CreateCanvas("HomeCanvas", Canvas::kScreenSpaceCamera);
    GameObject* bg = UI::CreateRect("Bg", &home->gameObject());
    bg->GetComponent<RectTransform>()->Stretch();
    bg->AddComponent<Image>()->color = Color::FromRGBA8(120, 200, 230);

    SamplePopup* popup = CreateSamplePopup(&home->transform(), "Well done!",
                                           "You reached a new best score. Keep merging to beat it again.");
    EXPECT_FALSE(popup->gameObject().activeSelf());
    Notify* notify = CreateNotifyService();
    int closed = 0;
    // Counting, rather than setting a flag, also catches a close that is reported twice.
    popup->onClosedAction.Add([&] { ++closed; });
    driver.Step();
    popup->OnShow();
    notify->OnShowToast("You need at least one fruit in the tank to use this booster!");
    driver.StepSeconds(0.6f);
    EXPECT_TRUE(popup->contentCanvasGroup->interactable);
    const std::string shot = std::string(FT_TEST_BINARY_DIR) + "/sample_popup.png";
    EXPECT_TRUE(app.Get<RenderSystem>().SaveScreenshot(shot));

    // Tap the OK button: it sits near the card's bottom, at the screen's centre line.
    Vec2 corners[4];
    popup->gameObject().transform().Find("Content")->Find("OkButton")->gameObject()
        .GetComponent<RectTransform>()->GetScreenCorners(corners);
    // Corners 0 and 2 are opposite, so their mean is the middle: (100, 200) and (300, 260) give
    // (200, 230).
    const Vec2 centre = (corners[0] + corners[2]) * 0.5f;
    Input::Tap(centre);
    driver.StepSeconds(0.5f);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(popup->gameObject().activeSelf());
}
