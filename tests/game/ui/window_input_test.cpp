// Taps and drags in a real window: SDL events in window units go through the game's
// own event pump and must land on the logical screen where the window shows it, for
// windows of several sizes and shapes (bars included) and for both back ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "engine/render/backends.h"
#include "engine/render/software_backend.h"
#include "engine/ui/window_events.h"
#include "game/data/game_data.h"
#include "game/gameplay/game_play_manager.h"
#include "game/gameplay/move_spawn_position_system.h"
#include "game/gameplay/object_controller.h"
#include "game/ui/load_scene_manager.h"
#include "tests/support/ads_test_support.h"
#include "tests/support/game_fixture.h"

using namespace engine;

namespace {

struct WindowShape {
    const char* name;
    int windowW, windowH;
    // The shape the logical screen was fitted to; 0: the window's own. Another shape
    // leaves bars (a window resized before the game refits).
    int fitW = 0, fitH = 0;
};

// The first four leave the fit at 0 and so fill the window. In the last two a 540 x 960 picture
// sits inside a larger window, with bars of (800 - 540) / 2 = 130 and (1200 - 960) / 2 = 120
// pixels on each side.
const WindowShape kShapes[] = {
    {"half_size", 540, 960},
    {"tall_phone", 720, 1600},
    {"tablet", 768, 1024},
    {"landscape", 960, 540},
    {"bars_left_and_right", 800, 960, 540, 960},
    {"bars_above_and_below", 540, 1200, 540, 960},
};

enum class Pointer { Mouse, Finger };

struct WindowCase {
    WindowShape shape;
    RendererChoice renderer;
    Pointer pointer;
};

// Also serves as the test's name, so it must be unique for each case and hold only letters, digits
// and underscores, as in tablet_gpu_finger.
std::string Describe(const WindowCase& c) {
    return std::string(c.shape.name) + (c.renderer == RendererChoice::Software ? "_software" : "_gpu") +
           (c.pointer == Pointer::Mouse ? "_mouse" : "_finger");
}
std::string CaseName(const ::testing::TestParamInfo<WindowCase>& info) { return Describe(info.param); }
// GoogleTest finds this by argument type, so it has to stay in the namespace of WindowCase.
// Without it a failure would print the struct's raw bytes.
void PrintTo(const WindowCase& c, std::ostream* os) { *os << Describe(c); }

// The full product: 6 shapes x 2 renderers x 2 pointers = 24 cases, each run by both tests.
std::vector<WindowCase> AllCases() {
    std::vector<WindowCase> out;
    for (const WindowShape& s : kShapes)
        for (RendererChoice r : {RendererChoice::Software, RendererChoice::Gpu})
            for (Pointer p : {Pointer::Mouse, Pointer::Finger}) out.push_back({s, r, p});
    return out;
}

// Works out the window-to-screen mapping on its own, from the window's size and the logical
// screen's, so that the engine's mapping is checked against a second calculation.
struct WindowInput : GameFixture, ::testing::WithParamInterface<WindowCase> {
    // Borrowed from the back end, which this fixture never asks to give it up.
    SDL_Window* window = nullptr;
    float scale = 1;
    Vec2 origin;  // where the logical screen's corner sits in the window

    void SetUp() override {
        GameFixture::SetUp();
        const WindowShape& s = GetParam().shape;
        RenderOptions options = RenderOptions::Window(s.windowW, s.windowH);
        options.renderer = GetParam().renderer;
        options.vsync = false;
        ASSERT_TRUE(app.Get<RenderSystem>().UseBackend(options)) << "a window on SDL's dummy video driver";
        RenderBackend& backend = app.Get<RenderSystem>().backend();
        // Each back end has its own window accessor. If neither cast matches, the pointer stays
        // null and the assertion below stops the test.
        if (auto* sw = dynamic_cast<SoftwareWindowBackend*>(&backend)) window = sw->window();
        else if (auto* gpu = dynamic_cast<WindowBackend*>(&backend)) window = gpu->window();
        ASSERT_NE(window, nullptr);
        // Catches a run that ended up on a renderer other than the one the case names.
        ASSERT_STREQ(app.Get<RenderSystem>().rendererName(),
                     GetParam().renderer == RendererChoice::Software ? "software" : "gpu");
        bool quit = false;
        PumpWindowEvents(app, quit);  // the window's own opening events first
        Screen::FitToOutput(s.fitW ? s.fitW : s.windowW, s.fitH ? s.fitH : s.windowH);
        // Where the back ends show the logical screen: as large as fits, centred.
        const float W = static_cast<float>(Screen::width()), H = static_cast<float>(Screen::height());
        // The smaller ratio keeps both sides inside the window. With a 1080 x 1920 logical screen
        // in an 800 x 960 window it is min(0.741, 0.5) = 0.5, and the origin becomes ((800 - 540)
        // / 2, 0) = (130, 0).
        scale = std::min(s.windowW / W, s.windowH / H);
        origin = {(s.windowW - W * scale) * 0.5f, (s.windowH - H * scale) * 0.5f};
    }
    void TearDown() override {
        GameFixture::TearDown();
        Screen::FitToOutput(Screen::kReferenceWidth, Screen::kReferenceHeight);
    }

    // The reverse of what the event pump must do: at scale 0.5 and origin (130, 0), logical (540,
    // 960) becomes (400, 480), the middle of the 800 x 960 window.
    Vec2 ToWindow(Vec2 logical) const { return origin + logical * scale; }

    /// One pointer event at a window point, as SDL would deliver it from this window.
    void Push(Uint32 mouseType, Vec2 at) {
        SDL_Event e{};
        const WindowShape& s = GetParam().shape;
        const Uint32 id = SDL_GetWindowID(window);
        if (GetParam().pointer == Pointer::Mouse) {
            e.type = mouseType;
            // SDL2 mouse events carry whole pixels, so rounding can move the point by half a
            // window pixel.
            const int x = static_cast<int>(std::lround(at.x)), y = static_cast<int>(std::lround(at.y));
            if (mouseType == SDL_MOUSEMOTION) {
                e.motion.windowID = id;
                e.motion.x = x;
                e.motion.y = y;
                // Marks the left button as held during the motion, which makes it a drag and not a
                // hover.
                e.motion.state = SDL_BUTTON_LMASK;
            } else {
                e.button.windowID = id;
                e.button.button = SDL_BUTTON_LEFT;
                e.button.state = mouseType == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
                e.button.clicks = 1;
                e.button.x = x;
                e.button.y = y;
            }
        } else {
            // Callers always name the mouse event; finger cases translate it to the matching touch
            // event.
            e.type = mouseType == SDL_MOUSEBUTTONDOWN ? SDL_FINGERDOWN
                     : mouseType == SDL_MOUSEBUTTONUP ? SDL_FINGERUP
                                                      : SDL_FINGERMOTION;
            e.tfinger.touchId = 1;
            // The same id on down, motion and up makes them one continuous touch.
            e.tfinger.fingerId = 7;
            e.tfinger.windowID = id;
            // SDL gives finger positions as fractions of the window: (400, 480) in 800 x 960 is
            // sent as (0.5, 0.5).
            e.tfinger.x = at.x / static_cast<float>(s.windowW);
            e.tfinger.y = at.y / static_cast<float>(s.windowH);
            e.tfinger.pressure = 1;
        }
        // SDL returns 1 when the event was queued, 0 when a filter dropped it and a negative value
        // on error. A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    /// Runs the pump and one frame, as the executable's loop does.
    void Frame() {
        bool quit = false;
        PumpWindowEvents(app, quit);
        driver.Step();
    }
    /// Presses at a window point and checks where the game saw the pointer.
    void PressAndExpect(Vec2 window, Vec2 logical) {
        // The parameter hides the member of the same name here; Push still uses the SDL window.
        Push(SDL_MOUSEBUTTONDOWN, window);
        Frame();
        // Half a window pixel of rounding grows by 1 / scale in logical units. At scale 0.5 the
        // allowance is 0.6 / 0.5 + 0.5 = 1.7.
        const float tolerance = 0.6f / scale + 0.5f;  // SDL's whole window pixels
        if (GetParam().pointer == Pointer::Mouse) {
            EXPECT_NEAR(Input::mousePosition().x, logical.x, tolerance);
            EXPECT_NEAR(Input::mousePosition().y, logical.y, tolerance);
        } else {
            ASSERT_EQ(Input::touchCount(), 1);
            EXPECT_NEAR(Input::GetTouch(0).position.x, logical.x, tolerance);
            EXPECT_NEAR(Input::GetTouch(0).position.y, logical.y, tolerance);
        }
    }
};

TEST_P(WindowInput, ATapOnPlayInTheWindowStartsAGame) {
    Open("Home");
    driver.Step(2);
    Frame();  // one frame presented, so the window shows the screen
    if (GetParam().renderer == RendererChoice::Software) {
        // The bars the test expects are the ones the window shows.
        auto& canvas = dynamic_cast<SoftwareWindowBackend&>(app.Get<RenderSystem>().backend()).canvas();
        std::vector<uint8_t> rgba;
        int w = 0, h = 0;
        ASSERT_TRUE(canvas.ReadPixels(rgba, w, h));
        auto dark = [&](int x, int y) {
            // Rows are packed at 4 bytes a pixel: in an 800-wide image, (2, 1) starts at byte (800
            // + 2) * 4 = 3208.
            const uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            return p[0] + p[1] + p[2] < 12;
        };
        const int midY = h / 2, midX = w / 2;
        // Thinner bars are skipped because the probes sit 1 pixel from the edge and 3 past the
        // origin. With an origin of 130 they read columns 1, 798 and 133.
        if (origin.x >= 4) {
            EXPECT_TRUE(dark(1, midY) && dark(w - 2, midY)) << "bars left and right";
            EXPECT_FALSE(dark(static_cast<int>(origin.x) + 3, midY)) << "the screen starts at the bar";
        }
        if (origin.y >= 4) {
            EXPECT_TRUE(dark(midX, 1) && dark(midX, h - 2)) << "bars above and below";
            EXPECT_FALSE(dark(midX, static_cast<int>(origin.y) + 3)) << "the screen starts at the bar";
        }
    }
    GameObject* play = app.scenes().Find("Canvas/PagedView/Content/HomePage/PlayButton");
    ASSERT_NE(play, nullptr);
    auto* rect = play->GetComponent<RectTransform>();
    // Brings the button's rect up to date before its centre is used as the target.
    Canvas::UpdateLayoutOf(*rect);
    const Vec2 at = rect->screenRect().center();

    PressAndExpect(ToWindow(at), at);
    // Press and release go through separate frames, so the game sees the pointer down before it
    // goes up.
    Push(SDL_MOUSEBUTTONUP, ToWindow(at));
    Frame();
    EXPECT_TRUE(LoadSceneManager::Instance()->IsChanging()) << "the tap reached the play button";
    ASSERT_TRUE(driver.StepUntil([&] { return ActiveScene() == "Play"; }, 300));
}

TEST_P(WindowInput, ADragInTheWindowAimsAndDropsWhereItIsLetGo) {
    // Ads and the tutorial are switched off before the scene opens, so that neither gets in the
    // way of the drag.
    ads_test::MakeAdsNeverReady();
    GameData::Instance()->SetTutorialFinish(true);
    Open("Play");
    driver.Step();
    GamePlayManager* gm = GamePlayManager::Instance();
    ASSERT_NE(gm, nullptr);
    // Kept from before the drop, because the checks at the end need this object and not whichever
    // one is current by then.
    ObjectController* held = gm->CurrentObject();
    ASSERT_NE(held, nullptr);
    auto screenOf = [&](float worldX) { return gm->mainCam->WorldToScreenPoint({worldX, 0.f}); };

    PressAndExpect(ToWindow(screenOf(-1.f)), screenOf(-1.f));
    for (float x : {0.5f, 1.5f}) {
        Push(SDL_MOUSEMOTION, ToWindow(screenOf(x)));
        Frame();
        EXPECT_NEAR(gm->moveSpawnPositionSystem->SpawnPosition().x, x, 0.03f) << "the aim follows the drag";
    }
    EXPECT_EQ(gm->Moves(), 0) << "nothing drops while held";
    // Released where the last motion ended, so the drop is expected at 1.5.
    Push(SDL_MOUSEBUTTONUP, ToWindow(screenOf(1.5f)));
    Frame();
    EXPECT_EQ(gm->Moves(), 1);
    EXPECT_TRUE(held->IsFalling());
    // Read one frame after the release, while the object is still falling, so x is still where it
    // was let go.
    EXPECT_NEAR(held->transform().position().x, 1.5f, 0.03f);
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowInput, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
