// The play screen on real screen shapes, and touches that miss the tank.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/platform/prefs.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "game/gameplay/background_in_game.h"
#include "game/gameplay/game_play_manager.h"
#include "game/gameplay/object_controller.h"
#include "game/scenes/game_setup.h"
#include "play_fixture.h"

using namespace engine;

namespace {

// Logical screen pixels, y down.
struct Box {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Both comparisons are strict, so boxes that merely share an edge do not overlap: one ending
    // at x 100 and one starting at x 100 count as clear. Inside likewise accepts a box that
    // touches the screen's border.
    bool Overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
    bool Inside(float w, float h) const { return x0 >= 0 && y0 >= 0 && x1 <= w && y1 <= h; }
    Vec2 Centre() const { return {(x0 + x1) * 0.5f, (y0 + y1) * 0.5f}; }
};

// The points are opposite corners in world space. Screen y grows down, so projection can swap
// which of them has the smaller y; min and max restore the x0 <= x1, y0 <= y1 order that Overlaps
// and Inside rely on.
Box ScreenBox(const Camera& cam, Vec2 a, Vec2 b) {
    const Vec2 p = cam.WorldToScreenPoint(a), q = cam.WorldToScreenPoint(b);
    return {std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y)};
}

Box RectBox(const Camera& cam, GameObject* go) {
    auto* rt = go->GetComponent<RectTransform>();
    // The layout is updated before the corners are read, so they belong to the present screen
    // size. Corners 0 and 2 are diagonal opposites, which is all ScreenBox needs.
    Canvas::UpdateLayoutOf(*rt);
    Vec2 c[4];
    rt->GetWorldCorners(c);
    return ScreenBox(cam, c[0], c[2]);
}

Box SpriteBox(const Camera& cam, const SpriteRenderer& sr) {
    const Rect r = sr.bounds();
    return ScreenBox(cam, {r.x, r.y}, {r.x + r.width, r.y + r.height});
}

// Puts the reference screen back, whatever the test did.
struct ReferenceScreenAfter {
    // A destructor also runs when an ASSERT returns early from the test, so a failure on one shape
    // does not leave its screen size to later tests.
    ~ReferenceScreenAfter() { Screen::FitToOutput(Screen::kReferenceWidth, Screen::kReferenceHeight); }
};

const char* const kHud[] = {
    "Canvas/PlayColumn/TopBar/Panels/ScoreBoard",      "Canvas/PlayColumn/TopBar/Panels/NextBubble",
    "Canvas/PlayColumn/TopBar/PauseButton",     "Canvas/PlayColumn/TopBar/Evolution",
    "Canvas/PlayColumn/BottomBar/BoosterShake", "Canvas/PlayColumn/BottomBar/BoosterHammer",
    "Canvas/PlayColumn/BottomBar/BoosterPick",      "Canvas/PlayColumn/TopBar/ComboField",
};

}  // namespace

// Every shape of screen the game meets: the HUD stays on screen, clear of the tank
// and of itself, and the tank keeps its whole width in view.
TEST(PlayScreen, HudStaysOnScreenAndOffTheTankOnEveryShape) {
    struct Size {
        int w, h;
    };
    ReferenceScreenAfter restore;
    // Width over height runs from 0.43 (1080 x 2520) to 1.78 (1280 x 720). 720 x 1280 repeats the
    // shape of 1080 x 1920 with fewer pixels.
    const Size sizes[] = {{1080, 1920}, {1080, 2400}, {1536, 2048}, {720, 1280}, {1280, 720}, {1080, 2520}};
    for (const Size& size : sizes) {
        SCOPED_TRACE(std::to_string(size.w) + " x " + std::to_string(size.h));
        // mkdtemp replaces the six X's in place, so it is given the string's own writable buffer.
        // A fresh folder per size keeps one pass's prefs out of the next.
        std::string templ = (std::filesystem::temp_directory_path() / "ft_screen_XXXXXX").string();
        const std::filesystem::path dir = mkdtemp(templ.data());
        ASSERT_TRUE(Prefs::Open(dir));
        {
            // The inner block destroys the application before the prefs are closed and their
            // folder is deleted below.
            Application app;
            FrameDriver driver(app);
            // The size is set before the scene loads, so here the scene starts in this shape; the
            // resize test below covers a change during play.
            Screen::FitToOutput(size.w, size.h);
            app.Get<RenderSystem>();
            DrawingCheck drawingCheck;
            drawingCheck.Start(app);
            SetupGame(app);
            app.scenes().LoadScene("Play");
            driver.Step(3);
            GamePlayManager* gm = GamePlayManager::Instance();
            ASSERT_NE(gm, nullptr);
            const Camera& cam = *gm->mainCam;
            const float W = static_cast<float>(Screen::width()), H = static_cast<float>(Screen::height());
            EXPECT_NEAR(W / H, static_cast<float>(size.w) / size.h, 0.002f) << "the logical screen has the real shape";

            Scene& scene = *app.scenes().activeScene();
            GameObject* backdropGo = scene.Find("Backdrop/BackgroundInGame");
            ASSERT_NE(backdropGo, nullptr);
            const auto* backdrop = backdropGo->GetComponent<BackgroundInGame>();
            const Box tank = SpriteBox(cam, *backdrop->tankFrame);
            EXPECT_TRUE(tank.Inside(W, H)) << "tank " << tank.x0 << "," << tank.y0 << " " << tank.x1 << "," << tank.y1;
            const Box wall = SpriteBox(cam, *backdrop->background.renderer);
            // The reverse of Inside: the sprite must contain the screen. The floor's top edge is
            // left out of the next check because it lies within the view.
            EXPECT_TRUE(wall.x0 <= 0 && wall.y0 <= 0 && wall.x1 >= W && wall.y1 >= H) << "the wall covers the screen";
            const Box floor = SpriteBox(cam, *backdrop->floor.renderer);
            EXPECT_TRUE(floor.x0 <= 0 && floor.x1 >= W && floor.y1 >= H) << "the floor reaches the edges";

            std::vector<Box> hud;
            for (const char* path : kHud) {
                GameObject* go = scene.Find(path);
                ASSERT_NE(go, nullptr) << path;
                const Box b = RectBox(cam, go);
                EXPECT_TRUE(b.Inside(W, H)) << path << " leaves the screen";
                EXPECT_FALSE(b.Overlaps(tank)) << path << " covers the tank";
                // Comparing with the earlier boxes tests each pair once, 28 pairs for the 8 paths.
                // hud[i] belongs to kHud[i] because a missing object ends the test before anything
                // is pushed.
                for (size_t i = 0; i < hud.size(); ++i) EXPECT_FALSE(b.Overlaps(hud[i])) << path << " covers " << kHud[i];
                hud.push_back(b);
            }
            drawingCheck.Expect(app);
        }
        Prefs::CloseWithoutSaving();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
}

// A window resized while playing: the camera refits, the HUD moves with its edges
// and the backdrop covers the new shape at once.
TEST_F(PlayFixture, AWindowResizedWhilePlayingRefitsEverything) {
    ReferenceScreenAfter restore;
    Scene& scene = *app.scenes().activeScene();
    // A reference, so the size read after each resize is the refitted one.
    const Camera& cam = *gm->mainCam;
    GameObject* board = scene.Find("Canvas/PlayColumn/TopBar/Panels/ScoreBoard");
    ASSERT_NE(board, nullptr);
    const float topGap = RectBox(cam, board).y0;
    Screen::FitToOutput(1080, 2400);
    driver.Step(2);
    // Half the view's width is the size times the aspect: 12.5 * 1080 / 2400 = 5.625, the same as
    // 10 * 1080 / 1920.
    EXPECT_FLOAT_EQ(cam.orthographicSize, 12.5f) << "the play width is kept";
    // From 1920 to 2400 there are 480 more pixels, 240 of them above the centre, and half of that
    // is 120.
    EXPECT_NEAR(RectBox(cam, board).y0, topGap + 120, 1.f) << "the top bar moved in by half the extra height above";
    const auto* backdrop = scene.Find("Backdrop/BackgroundInGame")->GetComponent<BackgroundInGame>();
    const Box wall = SpriteBox(cam, *backdrop->background.renderer);
    EXPECT_TRUE(wall.y0 <= 0 && wall.y1 >= 2400) << "the wall covers the taller screen";
    Screen::FitToOutput(1280, 720);
    driver.Step(2);
    EXPECT_FLOAT_EQ(cam.orthographicSize, 10.f) << "a wider screen keeps the authored size";
    EXPECT_NEAR(RectBox(cam, board).y0, topGap, 1.f);
}

// Taps on the score panel, the NEXT box or the evolution chart never drop the fruit;
// a tap over the tank does.
TEST_F(PlayFixture, TapsOnTheHudNeverDropTheHeldFruit) {
    Scene& scene = *app.scenes().activeScene();
    const Camera& cam = *gm->mainCam;
    for (const char* path : {"Canvas/PlayColumn/TopBar/Panels/ScoreBoard", "Canvas/PlayColumn/TopBar/Panels/NextBubble",
                             "Canvas/PlayColumn/TopBar/Evolution"}) {
        GameObject* go = scene.Find(path);
        ASSERT_NE(go, nullptr) << path;
        const Box b = RectBox(cam, go);
        // Screen y grows down, so y1 is the bottom edge: the taps hit the centre and both lower
        // corners, 4 pixels in from the edges.
        for (Vec2 at : {b.Centre(), Vec2{b.x0 + 4, b.y1 - 4}, Vec2{b.x1 - 4, b.y1 - 4}}) {
            const float heldX = gm->CurrentObject()->transform().position().x;
            Input::Tap(at);
            driver.Step(2);
            EXPECT_EQ(gm->Moves(), 0) << "a tap on " << path;
            EXPECT_FLOAT_EQ(gm->CurrentObject()->transform().position().x, heldX) << "nor does it aim";
        }
    }
    // The counterpart to the taps above: without it the test would also pass if taps did nothing
    // at all.
    Input::Tap(Screen({1.f, 0.f}));
    driver.Step();
    EXPECT_EQ(gm->Moves(), 1) << "a tap over the tank drops";
}

// A drag that leaves the window keeps its aim, and the release out there drops the
// fruit at the last aimed point.
TEST_F(PlayFixture, ADragReleasedOutsideTheWindowDropsAtTheLastAimedPoint) {
    // Kept from before the release, since the manager's current object may be another one by the
    // time the drop is checked.
    ObjectController* held = gm->CurrentObject();
    const float W = static_cast<float>(engine::Screen::width()), H = static_cast<float>(engine::Screen::height());
    Input::InjectPointerDown(Screen({-1.f, 0.f}));
    driver.Step();
    Input::InjectPointerMove(Screen({0.5f, 0.f}));
    driver.Step();
    Input::InjectPointerMove(Screen({1.5f, 0.f}));
    driver.Step();
    // One point past each edge. Those above and below have an x inside the window, so an aim that
    // still followed x would move away from 1.5.
    const struct {
        Vec2 at;
        const char* where;
    } outside[] = {{{W + 300, H * 0.5f}, "right"}, {{-250, H * 0.3f}, "left"}, {{W * 0.2f, -120}, "above"},
                   {{W * 0.8f, H + 200}, "below"}};
    for (const auto& o : outside) {
        Input::InjectPointerMove(o.at);
        driver.Step();
        EXPECT_NEAR(gm->moveSpawnPositionSystem->SpawnPosition().x, 1.5f, 1e-3f) << "moved " << o.where;
    }
    EXPECT_EQ(gm->Moves(), 0);
    // No move reported this point, so the drop has to use the stored aim and not the place of the
    // release.
    Input::InjectPointerUp({W + 400, -300});
    driver.Step();
    EXPECT_EQ(gm->Moves(), 1) << "the release outside is seen";
    EXPECT_TRUE(held->IsFalling());
    EXPECT_NEAR(held->transform().position().x, 1.5f, 0.02f);
}
