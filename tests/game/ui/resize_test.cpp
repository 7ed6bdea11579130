// Every scene and every popup of it, resized while shown (smaller, larger, back), with
// the software back end (checking its kept pictures against drawing from scratch) and
// with SDL's offscreen renderer. A resize drops kept pictures of the old size; one kept
// as if still valid draws from freed memory (the crash after a resize on the skin page).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/backends.h"
#include "game/scenes/showcase.h"
#include "game/ui/popup_base.h"
#include "tests/support/game_fixture.h"

using namespace engine;

namespace {

enum class Output { Software, SdlOffscreen };

struct ResizeCase {
    Output output;
    const char* scene;
};

std::string CaseName(const testing::TestParamInfo<ResizeCase>& info) {
    return std::string(info.param.output == Output::Software ? "Software" : "SdlOffscreen") + info.param.scene;
}

struct ResizeFixture : GameFixture, testing::WithParamInterface<ResizeCase> {
    void Configure(GameSetupOptions&) override {
        // The checking back end goes in at a phone's window size instead of the small one.
        checkDrawing = false;
    }
    void SetUp() override {
        GameFixture::SetUp();
        if (HasFatalFailure()) return;
        auto& render = app.Get<RenderSystem>();
        if (GetParam().output == Output::Software) {
            drawingCheck.Start(app, SoftwareBackend::CreateOffscreen(540, 960, 2));
        } else {
            auto b = OffscreenBackend::Create(540, 960);
            ASSERT_TRUE(b);
            render.SetBackend(std::move(b));
            render.SetAheadBudget(std::chrono::seconds(30));
        }
        Resize(540, 960);
    }
    void TearDown() override {
        Screen::FitToOutput(Screen::kReferenceWidth, Screen::kReferenceHeight);
        Screen::SetOutputScale(1);
        GameFixture::TearDown();
    }

    // What a window's resize does: the logical screen takes the new shape, the output
    // the new size, and vector art the new scale.
    void Resize(int w, int h) {
        Screen::FitToOutput(w, h);
        ASSERT_TRUE(app.Get<RenderSystem>().backend().ResizeOutput(w, h)) << w << "x" << h;
        Screen::SetOutputScale(std::min(static_cast<float>(w) / Screen::width(), static_cast<float>(h) / Screen::height()));
    }
    // Smaller, larger and back, a few frames at each.
    void ResizeAround(const std::string& what) {
        struct Size {
            int w, h;
        };
        for (const Size s : {Size{540, 940}, Size{1080, 2400}, Size{360, 640}, Size{540, 960}}) {
            SCOPED_TRACE(what + " at " + std::to_string(s.w) + "x" + std::to_string(s.h));
            Resize(s.w, s.h);
            driver.Step(4);
            std::vector<uint8_t> px;
            int w = 0, h = 0;
            ASSERT_TRUE(app.Get<RenderSystem>().backend().ReadPixels(px, w, h));
            EXPECT_EQ(w, s.w);
            EXPECT_EQ(h, s.h);
        }
    }
};

}  // namespace

TEST_P(ResizeFixture, EveryPopupResizedWhileShownDrawsAndClosesAfterwards) {
    Open(GetParam().scene);
    driver.Step(30);
    ResizeAround(std::string(GetParam().scene) + " alone");
    // The launch scene goes on to the home screen by itself.
    if (std::string(GetParam().scene) == "Loading") {
        ASSERT_TRUE(driver.StepUntil([&] { return ActiveScene() == "Home"; }, 1200));
        driver.Step(30);
    }
    std::vector<PopupBase*> popups;
    app.scenes().ForEachLoadedScene([&](Scene& scene) { scene.FindObjectsOfType(popups, true); });
    ASSERT_FALSE(popups.empty());
    std::vector<ObjectRef<PopupBase>> refs(popups.begin(), popups.end());
    int shown = 0;
    for (auto& ref : refs) {
        PopupBase* popup = ref.Get();
        if (!popup || popup->gameObject().activeInHierarchy()) continue;  // gone, or open already
        const std::string name = popup->gameObject().name();
        popup->OnShow();
        ++shown;
        driver.Step(30);  // shown, its animation over: its pictures kept
        ResizeAround(name);
        // Closing fades the screen under it back in, through the pictures kept at this size.
        if (PopupBase* p = ref.Get(); p && p->gameObject().activeInHierarchy()) p->OnClose();
        driver.Step(30);
    }
    EXPECT_GT(shown, 0);
    // A popup opened after all that (the settings gear, a price button).
    ResizeAround("after every popup");
    if (OpenShowcase("settings")) driver.Step(30);
    // The loading panel over a scene change, resized while it covers the screen.
    if (OpenShowcase("loading")) {
        driver.Step(8);
        ResizeAround("the loading panel");
        driver.Step(240);
    }
    if (SoftwareBackend* b = CheckedBackend()) {
        EXPECT_GT(b->framesChecked(), 100);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryScene, ResizeFixture,
                         testing::Values(ResizeCase{Output::Software, "Loading"}, ResizeCase{Output::Software, "Home"},
                                         ResizeCase{Output::Software, "Play"},
                                         ResizeCase{Output::Software, "Gallery"},
                                         ResizeCase{Output::SdlOffscreen, "Loading"},
                                         ResizeCase{Output::SdlOffscreen, "Home"},
                                         ResizeCase{Output::SdlOffscreen, "Play"},
                                         ResizeCase{Output::SdlOffscreen, "Gallery"}),
                         CaseName);
