#include <chrono>
#include <filesystem>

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

// With the time up, each call takes the least step there is (a glyph with its
// outline, or a graphic whose glyphs are made) and the next goes on from there.
TEST_F(AheadFixture, AHiddenScreenIsMadeReadyAGlyphOrAGraphicAtATimeWhenTimeRunsOut) {
    GameObject* root = HiddenScreen("Steps", "Pause", 100);
    const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    DrawList list;
    UI::AheadProgress progress;
    int calls = 0;
    uint64_t glyphs = Font::glyphsRasterised();
    while (!UI::PrepareTree(*root, list, progress, past)) {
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

}  // namespace
