/*
 * Checks the bump a score label makes when its number is set: it grows and shifts, then returns to
 * rest. SetNewData stores the value and text at once, and the bump plays over the following
 * frames, so the tests read the text directly but step the driver to see movement. Rest is scale 1
 * at (10, 20), and the label must come back there however calls overlap.
 */
#include "game/core/tmpu_animate.h"

#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"
#include "presentation_fixture.h"

using namespace engine;

namespace {

struct TmpuFixture : PresentationFixture {
    TMPUAnimateLong* score = nullptr;
    Transform* t = nullptr;
    void SetUp() override {
        PresentationFixture::SetUp();
        Canvas* hud = UI::CreateCanvas("HUD");
        GameObject* go = UI::CreateRect("Score", &hud->transform(), {300, 100});
        go->transform().SetLocalPosition({10, 20, 0});
        auto* label = go->AddComponent<RichText>();
        score = go->AddComponent<TMPUAnimateLong>();
        score->label = label;
        score->localMoveX = 0;
        score->localMoveY = 12;
        score->scaleValue = 1.3f;
        t = &go->transform();
        driver.Step();
    }
    // Samples the scale after each frame and keeps the largest. A label that never bumps gives
    // exactly 1, and a full bump comes close to scaleValue, 1.3, so 1.2 separates the two. It also
    // uses up the time, leaving the bump finished after 0.4 s.
    float Peak(float seconds) {
        float peak = 0;
        for (int i = 0; i < static_cast<int>(seconds * 60); ++i) {
            driver.Step();
            peak = std::max(peak, t->localScale().x);
        }
        return peak;
    }
};

}  // namespace

TEST_F(TmpuFixture, SameValueStillBumpsAndTheTextShowsAtOnce) {
    score->SetNewData(42, "42");
    EXPECT_EQ(score->label->text(), "42");
    EXPECT_EQ(score->Data(), 42);
    EXPECT_GT(Peak(0.4f), 1.2f);
    EXPECT_FLOAT_EQ(t->localScale().x, 1.f);
    EXPECT_NEAR(t->localPosition().y, 20.f, 1e-4f);

    score->SetNewData(42, "42");
    EXPECT_GT(Peak(0.4f), 1.2f) << "includeEqual";
    score->includeEqual = false;
    score->SetNewData(42, "42");
    EXPECT_EQ(Peak(0.4f), 1.f) << "no bump for an equal value without includeEqual";
    score->SetNewData(43, "43");
    EXPECT_GT(Peak(0.4f), 1.2f);
    // Switching Active off stops only the bump; text and value still follow.
    score->Active = false;
    score->SetNewData(44, "44");
    EXPECT_EQ(score->label->text(), "44");
    EXPECT_EQ(Peak(0.4f), 1.f);
    EXPECT_EQ(score->Data(), 44);
}

TEST_F(TmpuFixture, ASecondBumpRewindsTheFirstSoOffsetsNeverPileUp) {
    score->SetNewData(1, "1");
    driver.StepSeconds(0.1f);
    EXPECT_GT(t->localPosition().y, 21.f) << "on its way out";
    // Were the offset kept, the second bump would start above 21 and take that as its rest
    // position, creeping upward with each quick score.
    score->SetNewData(2, "2");
    EXPECT_NEAR(t->localPosition().y, 20.f, 1e-4f) << "the first bump is put back at once";
    EXPECT_FLOAT_EQ(t->localScale().x, 1.f);
    driver.StepSeconds(0.2f);  // second half of the second bump
    // Interrupts the way back as well as the way out, since the label is off its rest position in
    // both.
    score->SetNewData(3, "3");
    EXPECT_NEAR(t->localPosition().y, 20.f, 1e-4f);
    driver.StepSeconds(0.5f);
    EXPECT_NEAR(t->localPosition().y, 20.f, 1e-4f);
    EXPECT_FLOAT_EQ(t->localScale().x, 1.f);
    EXPECT_NEAR(t->localPosition().x, 10.f, 1e-4f);
}
