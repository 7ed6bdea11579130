#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/render/render_system.h"
#include "engine/ui/ahead.h"
#include "tests/engine/ui/ui_fixture.h"

using namespace engine;
using uitest::UIFixture;

namespace {

const char* kComfortaa = "/usr/share/fonts/truetype/comfortaa/Comfortaa-Bold.ttf";

struct AheadFixture : UIFixture {
    RenderSystem* render = nullptr;
    void SetUp() override {
        UIFixture::SetUp();
        if (!std::filesystem::exists(kComfortaa)) GTEST_SKIP() << "font missing";
        render = &app.Get<RenderSystem>();
        // Every frame has spare time, however slow the build: what is checked is the
        // work, not the machine.
        render->SetSpareUntil(std::chrono::seconds(10));
    }
    /// A hidden screen as a popup is: an inactive root, a big outlined title, and a
    /// line under an object of its own that is hidden too until later.
    GameObject* HiddenScreen(const char* name, const char* title, int titleSize) {
        Canvas* c = MakeCanvas(name);
        GameObject* root = &c->gameObject();
        RichText* t = Box("Title", &root->transform(), {0, 300}, {900, 200})->AddComponent<RichText>();
        t->fontPath = kComfortaa;
        t->fontSize = static_cast<float>(titleSize);
        t->outline = true;
        t->outlineWidth = 6;
        t->SetText(title);
        GameObject* later = Box("Later", &root->transform(), {0, -200}, {900, 120});
        RichText* line = later->AddComponent<RichText>();
        line->fontPath = kComfortaa;
        line->fontSize = static_cast<float>(titleSize - 20);
        line->SetText("Tap to go on");
        later->SetActive(false);
        root->SetActive(false);
        return root;
    }
    static void Show(GameObject* root) {
        root->SetActive(true);
        root->transform().Find("Later")->gameObject().SetActive(true);
    }
};

// The first frame of a screen made ready ahead rasterises nothing; the same screen
// shown cold does (so the count is the right witness).
TEST_F(AheadFixture, AHiddenScreenMadeReadyAheadShowsWithoutRasterisingAGlyph) {
    GameObject* warm = HiddenScreen("Warm", "Game over!", 110);
    GameObject* cold = HiddenScreen("Cold", "Game over!", 118);
    UI::PrepareAhead(*warm);
    ASSERT_TRUE(driver.StepUntil([&] { return render->aheadJobsLeft() == 0; }, 10));
    EXPECT_FALSE(warm->activeSelf()) << "made ready, still hidden";
    EXPECT_TRUE(render->drawList().vertices().empty()) << "and not drawn";

    const uint64_t before = Font::glyphsRasterised();
    Show(warm);
    driver.Step();
    EXPECT_EQ(Font::glyphsRasterised(), before);
    // Nine title glyphs (the blank draws nothing) with their outlines, and the line's nine.
    EXPECT_GE(render->drawList().vertices().size(), 4u * (9 * 2 + 9));

    Show(cold);
    driver.Step();
    EXPECT_GT(Font::glyphsRasterised(), before + 9);
}

// With the budget spent, each call takes the least step there is (a glyph with its
// outline, or a graphic whose glyphs are made) and the next goes on from there.
TEST_F(AheadFixture, AHiddenScreenIsMadeReadyAGlyphOrAGraphicAtATimeWhenTimeRunsOut) {
    GameObject* root = HiddenScreen("Steps", "Pause", 100);
    FrameBudget spent = FrameBudget::Steps(0);
    DrawList list;
    UI::AheadProgress progress;
    int calls = 0;
    uint64_t glyphs = Font::glyphsRasterised();
    while (!UI::PrepareTree(*root, list, progress, spent)) {
        EXPECT_LE(Font::glyphsRasterised() - glyphs, 2u) << "call " << calls;
        glyphs = Font::glyphsRasterised();
        ASSERT_LT(++calls, 100);
    }
    // Five outlined title glyphs and the line's twelve characters, then its drawing.
    EXPECT_GE(calls, 5 + 12);
    EXPECT_EQ(list.vertices().size(), 4u * (5 * 2 + 9)) << "both labels recorded whole, once";
    EXPECT_EQ(progress.done, 0) << "a later call starts over";
    list.Clear();
}

// Work ahead waits for spare time: a frame already past its share does none, and the
// job goes on in a later frame; a screen destroyed before its turn is let go.
TEST_F(AheadFixture, WorkAheadRunsOnlyInSpareTimeAndLetsGoOfADestroyedScreen) {
    GameObject* root = HiddenScreen("Busy", "Shop", 104);
    render->SetSpareUntil(std::chrono::microseconds(0));
    UI::PrepareAhead(*root);
    const uint64_t before = Font::glyphsRasterised();
    driver.Step(3);
    EXPECT_EQ(render->aheadJobsLeft(), 1u);
    EXPECT_EQ(Font::glyphsRasterised(), before);
    render->SetSpareUntil(std::chrono::seconds(10));
    driver.Step();
    EXPECT_EQ(render->aheadJobsLeft(), 0u);
    EXPECT_GT(Font::glyphsRasterised(), before);

    GameObject* gone = HiddenScreen("Gone", "Revive?", 96);
    render->SetSpareUntil(std::chrono::microseconds(0));
    UI::PrepareAhead(*gone);
    GameObject::Destroy(gone);
    driver.Step();
    render->SetSpareUntil(std::chrono::seconds(10));
    driver.Step();
    EXPECT_EQ(render->aheadJobsLeft(), 0u);
}

// While a scene change shows, work ahead gets the ahead budget a frame, however much of
// the frame is spare: those frames are held to a busy play frame's cost. So is the
// frame in which the change ends; the next one has its spare time again.
TEST_F(AheadFixture, DuringASceneChangeWorkAheadGetsTheAheadBudgetNotTheFramesSpareTime) {
    render->SetAheadBudget(std::chrono::microseconds(0));
    int steps = 0;
    render->QueueAhead([&steps](DrawList&, FrameBudget& budget) {
        while (steps < 50 && !budget.Spent()) ++steps;
        return steps >= 50;
    });
    render->SetSceneChanging(true);
    driver.Step(3);
    EXPECT_EQ(steps, 0);
    // The change ends inside a frame (its fade's last step): that frame is still one of it.
    render->OnInput();
    render->SetSceneChanging(false);
    render->OnRender();
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(render->aheadJobsLeft(), 1u);
    driver.Step();
    EXPECT_EQ(steps, 50);
    EXPECT_EQ(render->aheadJobsLeft(), 0u);
}

// The queue of work ahead holds one job a screen, and none while no frames are built: a
// headless run would otherwise queue every popup's every opening and never run them.
TEST_F(AheadFixture, WorkAheadQueuesOneJobAScreenAndNoneWhileNoFramesAreBuilt) {
    GameObject* shop = HiddenScreen("Shop", "Shop", 100);
    GameObject* pause = HiddenScreen("Pause", "Pause", 100);
    render->SetSpareUntil(std::chrono::microseconds(0));
    for (int i = 0; i < 5; ++i) {
        UI::PrepareAhead(*shop);
        UI::PrepareAhead(*pause);
        driver.Step();
    }
    EXPECT_EQ(render->aheadJobsLeft(), 2u);
    render->SetSpareUntil(std::chrono::seconds(10));
    driver.Step();
    EXPECT_EQ(render->aheadJobsLeft(), 0u);

    render->SetBuildFramesWhenNull(false);
    UI::PrepareAhead(*shop);
    EXPECT_EQ(render->aheadJobsLeft(), 0u);
    render->SetBuildFramesWhenNull(true);
}

// --- a canvas recorded ahead, and the render system's screens --------------------------

struct ScreenFixture : uitest::UIFixture {
    /// A root canvas of count images, each a quad of its own colour, some nested.
    Canvas* Panel(const char* name, int count, int order = 0) {
        Canvas* c = MakeCanvas(name, Canvas::kScreenSpaceOverlay, order);
        Transform* parent = &c->transform();
        for (int i = 0; i < count; ++i) {
            GameObject* box = Box("Box", parent, {float(20 * i), 0}, {100, 100});
            box->AddComponent<Image>()->color = {float(i) / float(count), 0.5f, 0.25f, 1};
            if (i % 3 == 2) parent = &box->transform();  // every third holds the next ones
        }
        return c;
    }
    static std::vector<Vec2> Positions(const DrawList& list) {
        std::vector<Vec2> out;
        for (const Vertex& v : list.vertices()) out.push_back(v.position);
        return out;
    }
};

// However small each frame's budget, a canvas made ready ahead records every graphic
// once, in drawing order, never more a call than the budget allows and at least one
// (a walk that ran out on its last graphic learns it is done with the next call).
TEST_F(ScreenFixture, ACanvasRecordedAheadUnderAnyBudgetRecordsEachGraphicOnceInDrawingOrder) {
    constexpr int kImages = 8;
    Canvas* panel = Panel("Panel", kImages);
    DrawList whole;
    panel->Draw(whole);
    ASSERT_EQ(whole.vertices().size(), 4u * kImages);
    for (int steps : {0, 1, 2, 7, 100}) {
        SCOPED_TRACE("steps " + std::to_string(steps));
        std::vector<Vec2> recorded;
        int calls = 0;
        bool done = false;
        while (!done) {
            ASSERT_LT(++calls, 3 * kImages) << "never finishes";
            DrawList part;
            FrameBudget budget = FrameBudget::Steps(steps);
            done = panel->RenderAhead(part, *camera, budget);
            const size_t quads = part.vertices().size() / 4;
            if (!done) {
                EXPECT_GE(quads, 1u);
            }
            EXPECT_LE(quads, static_cast<size_t>(steps) + 1);
            const std::vector<Vec2> p = Positions(part);
            recorded.insert(recorded.end(), p.begin(), p.end());
        }
        const std::vector<Vec2> expected = Positions(whole);
        ASSERT_EQ(recorded.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_FLOAT_EQ(recorded[i].x, expected[i].x) << "vertex " << i;
            EXPECT_FLOAT_EQ(recorded[i].y, expected[i].y) << "vertex " << i;
        }
    }
}

// The render system asks its own registry which drawables are screens: a covering canvas
// hides what sorts below it while it covers, and is let go of when it is hidden or
// destroyed while covering (nothing below stays hidden by a screen that is gone).
TEST_F(ScreenFixture, ACoveringCanvasHidesWhatIsBelowOnlyWhileItIsThere) {
    RenderSystem& render = app.Get<RenderSystem>();
    Canvas* below = Panel("Below", 3, 0);
    Canvas* cover = Panel("Cover", 1, 10);
    const auto drawn = [&] { return render.drawList().vertices().size() / 4; };
    driver.Step();
    EXPECT_EQ(drawn(), 4u) << "both drawn";
    EXPECT_EQ(ScreenOf(cover), static_cast<ScreenDrawable*>(cover));

    cover->coversScreen = true;
    driver.Step();
    EXPECT_EQ(drawn(), 1u) << "only the cover";

    cover->gameObject().SetActive(false);
    EXPECT_EQ(ScreenOf(cover), nullptr) << "a hidden canvas is no screen";
    driver.Step();
    EXPECT_EQ(drawn(), 3u) << "what was below shows";
    cover->gameObject().SetActive(true);
    driver.Step();
    EXPECT_EQ(drawn(), 1u) << "shown again, it covers again";

    GameObject::Destroy(&cover->gameObject());
    driver.Step();
    driver.Step();
    EXPECT_EQ(drawn(), 3u);
    ASSERT_EQ(RegisteredScreens().size(), 1u) << "the destroyed canvas is let go of";
    EXPECT_EQ(RegisteredScreens()[0].first, static_cast<Renderable*>(below));
}

}  // namespace
