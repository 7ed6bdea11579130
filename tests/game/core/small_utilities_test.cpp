/*
 * Covers small helpers for the interface: shortening text to its label, shifting edge-anchored
 * elements on other screen shapes, scrolling a pattern image and showing the frame rate. Each test
 * builds what it needs in a fresh Application and, where time matters, advances it with a
 * FrameDriver in fixed steps. Screen resolution and time scale are shared by the whole process, so
 * the tests that change them also restore them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/render/draw.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rich_text.h"
#include "game/core/anchor_customize.h"
#include "game/core/fps_display.h"
#include "game/core/looping_image.h"
#include "game/core/text_extension.h"

using namespace engine;

namespace {
// The destructor runs even when a fatal assertion leaves the test early, so the next test finds
// the old resolution.
struct ResolutionGuard {
    int w = Screen::width(), h = Screen::height();
    ~ResolutionGuard() { Screen::SetResolution(w, h); }
};

// Wrapping is off so the text stays on one line and its preferred width can be compared directly
// with the width of the rectangle.
RichText* Label(Canvas* canvas, float width, const std::string& text) {
    GameObject* go = UI::CreateRect("Name", &canvas->gameObject(), {width, 60});
    auto* label = go->AddComponent<RichText>();
    label->fontSize = 40;
    label->enableWordWrapping = false;
    label->SetText(text);
    return label;
}
}  // namespace

TEST(TextExtension, EllipsisShortensToTheLongestPrefixThatFitsAndLeavesFittingTextAlone) {
    Application app;
    Canvas* canvas = UI::CreateCanvas("Canvas");

    RichText* fits = Label(canvas, 400, "Kiwi");
    TextExtension::Ellipsis(fits);
    EXPECT_EQ(fits->text(), "Kiwi");

    const std::string longName = "TheLongestNicknameOnTheBoard";
    RichText* name = Label(canvas, 300, longName);
    // Guards the rest of the test: if the font measured nothing, the name would seem to fit and no
    // shortening would be tested.
    ASSERT_GT(TextExtension::GetPreferredWidth(name, longName), 300.f) << "the font must measure";
    TextExtension::Ellipsis(name);
    const std::string shown = name->text();
    // Three dots and at least one letter of the name.
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "...");
    const std::string prefix = shown.substr(0, shown.size() - 3);
    EXPECT_EQ(longName.compare(0, prefix.size(), prefix), 0) << shown;
    EXPECT_LT(TextExtension::GetPreferredWidth(name, shown), 300.f);
    // Puts back one more letter before the dots. That text has to be too wide, which shows the cut
    // was not made earlier than needed.
    const std::string oneMore = longName.substr(0, prefix.size() + 1) + "...";
    EXPECT_GE(TextExtension::GetPreferredWidth(name, oneMore), 300.f) << "the longest prefix that fits";

    RichText* tiny = Label(canvas, 5, "Abc");
    TextExtension::Ellipsis(tiny);
    EXPECT_EQ(tiny->text(), "Abc") << "nothing fits: unchanged";
}

// With d the height-to-width ratio minus that of 1080 x 1920, a top anchor moves by -90 * d and a
// bottom anchor by +90 * d. A wider screen makes d negative and turns the direction round, unless
// limitBottom stops it. At 1080 x 1925 d is only about 0.005, too little to act on.
TEST(AnchorCustomize, MovesEdgeAnchoredElementsInOnTallScreensOnly) {
    struct Case {
        int w, h;
        Vec2 anchor;
        bool limitBottom;
        Vec2 expected;
    };
    // 1080 x 2400: d = 2400/1080 - 1920/1080 = 0.4444; with 90 per unit the shift is 40.
    const Case cases[] = {
        {1080, 2400, {0.5f, 1}, false, {10, 20 - 40}},   // top anchored: down
        {1080, 2400, {0.5f, 0}, false, {10, 20 + 40}},   // bottom anchored: up
        {1080, 2400, {0.5f, 0.5f}, false, {10, 20}},     // centred: stays
        {1080, 1925, {0.5f, 1}, false, {10, 20}},        // |d| < 0.01: nothing
        {1440, 1920, {0.5f, 1}, true, {10, 20}},         // wider, limited: nothing
        {1440, 1920, {0.5f, 1}, false, {10, 20 + 40}},   // wider: d = -0.444, up
    };
    ResolutionGuard guard;
    for (const Case& c : cases) {
        Application app;
        Screen::SetResolution(c.w, c.h);
        Canvas* canvas = UI::CreateCanvas("Canvas");
        GameObject* go = UI::CreateRect("Bar", &canvas->gameObject());
        auto* rt = go->GetComponent<RectTransform>();
        rt->SetAnchors(c.anchor, c.anchor);
        rt->SetAnchoredPosition({10, 20});
        auto* anchor = go->AddComponent<AnchorCustomize>();
        anchor->valuePerUnit = 90;
        anchor->limitBottom = c.limitBottom;
        // The fields are set after AddComponent, so the shift has to happen during this step to
        // make use of them.
        FrameDriver(app).Step();
        const Vec2 p = rt->anchoredPosition();
        EXPECT_NEAR(p.x, c.expected.x, 1e-3f) << c.w << "x" << c.h;
        EXPECT_NEAR(p.y, c.expected.y, 1e-2f) << c.w << "x" << c.h << " anchor " << c.anchor.y;
    }
}

TEST(LoopingImage, OffsetScrollsAtItsSpeedAndDropsWholeTurns) {
    Application app;
    Canvas* canvas = UI::CreateCanvas("Canvas");
    GameObject* go = UI::CreateRect("Pattern", &canvas->gameObject());
    auto* img = go->AddComponent<RawImage>();
    auto* loop = go->AddComponent<LoopingImage>();
    FrameDriver driver(app, 0.05f);
    driver.Step(50);  // 2.5 s at (-0.5, 0.3): x -1.25 -> -0.25, y 0.75
    // Dropping whole turns keeps the sign: -1.25 becomes -0.25, not 0.75. The pattern looks the
    // same, and the offset stays small however long it scrolls.
    EXPECT_NEAR(loop->offset().x, -0.25f, 1e-3f);
    EXPECT_NEAR(loop->offset().y, 0.75f, 1e-3f);
    // The offset has to reach the image as well, since its uvRect is what moves the pattern.
    EXPECT_NEAR(img->uvRect.x, -0.25f, 1e-3f);
    go->SetActive(false);
    go->SetActive(true);
    EXPECT_EQ(loop->offset(), Vec2{}) << "enabling starts from zero";
}

TEST(FPSDisplay, SmoothsTheUnscaledFrameTimeAndFormatsIt) {
    EXPECT_EQ(FPSDisplay::FormatText(1.f / 60.f), "16.7 ms (60 fps)");
    // A frame time of zero must show 0 fps, not the result of a division by zero.
    EXPECT_EQ(FPSDisplay::FormatText(0.f), "0.0 ms (0 fps)");
    Application app;
    FPSDisplay* fps = CreateFPSDisplay();
    ASSERT_NE(fps->label.Get(), nullptr);
    // Scaled time stands still from here on, so a display that used it could not settle at 0.02.
    Time::SetTimeScale(0.f);
    // 120 frames of equal length give the smoothed value time to settle within the tolerance.
    FrameDriver(app, 0.02f).Step(120);
    // Restored before the checks, so a failure cannot leave later tests with time stopped.
    Time::SetTimeScale(1.f);
    EXPECT_NEAR(fps->deltaTime(), 0.02f, 1e-4f) << "unscaled: measures while paused";
    EXPECT_EQ(fps->label->text(), "20.0 ms (50 fps)");
    EXPECT_EQ(fps->gameObject().scene(), &app.scenes().persistentScene());
}
