/*
 * Checks the alpha of the danger line as its two states, warning and emergency, are switched on
 * and off. Warning holds the line fully visible, and emergency blinks over it. Hiding the
 * emergency falls back to whatever the warning state is, so the long test walks through the states
 * in order and each step relies on the one before.
 */
#include "game/gameplay/threshold.h"

#include <algorithm>

#include "game/gameplay/play_presentation.h"
#include "presentation_fixture.h"

using namespace engine;

namespace {

struct ThresholdFixture : PresentationFixture {
    Threshold* line = nullptr;
    void SetUp() override {
        PresentationFixture::SetUp();
        line = CreateThreshold(nullptr, 1.3f);
    }
    /// Lowest and highest alpha seen over the next seconds.
    std::pair<float, float> Range(float seconds) {
        // Both start outside the 0 to 1 alpha range, so the first frame sampled replaces them.
        float lo = 2, hi = -1;
        for (int i = 0; i < static_cast<int>(seconds * 60); ++i) {
            driver.Step();
            lo = std::min(lo, line->Alpha());
            hi = std::max(hi, line->Alpha());
        }
        return {lo, hi};
    }
};

}  // namespace

TEST_F(ThresholdFixture, InvisibleAtCreationAcrossTheTank) {
    driver.Step();
    EXPECT_EQ(line->Alpha(), 0.f);
    EXPECT_FLOAT_EQ(line->transform().position().y, 1.3f);
    ASSERT_TRUE(line->spriteRenderer);
    EXPECT_NEAR(line->spriteRenderer->bounds().width, PlayPresentation::kDangerLineWidth, 1e-3f);
}

TEST_F(ThresholdFixture, WarningShowsSteadilyEmergencyBlinksAndHidingGoesBackToWarning) {
    line->Warning();
    driver.StepSeconds(0.3f);
    EXPECT_EQ(line->Alpha(), 1.f);
    auto [lo, hi] = Range(1);
    EXPECT_EQ(lo, 1.f) << "steady";
    line->Warning();  // already warning: no restart from 0
    driver.Step();
    EXPECT_EQ(line->Alpha(), 1.f);

    line->Emergency();
    // Read without a step in between: the call itself drops alpha from 1 to 0.
    EXPECT_EQ(line->Alpha(), 0.f) << "the blink starts from 0";
    std::tie(lo, hi) = Range(1.2f);
    EXPECT_LT(lo, 0.1f);
    EXPECT_GT(hi, 0.9f);
    // Blinking both ways: after a whole number of 0.4 s periods it is dim again.
    line->HideEmergency();
    // Hiding and starting again puts the blink at a known phase, so 0.2 s lands near the top and
    // 0.4 s near the bottom.
    line->Emergency();
    driver.StepSeconds(0.2f);
    const float top = line->Alpha();
    driver.StepSeconds(0.2f);
    EXPECT_GT(top, 0.9f);
    EXPECT_LT(line->Alpha(), 0.1f);

    line->HideEmergency();
    // Gives the line time to settle at 1; sampling straight away could catch the change in
    // progress and lower lo.
    driver.StepSeconds(0.25f);
    std::tie(lo, hi) = Range(0.5f);
    EXPECT_EQ(lo, 1.f) << "still warning: back to steady";

    line->HideWarning();
    driver.StepSeconds(0.25f);
    EXPECT_EQ(line->Alpha(), 0.f);
    // This time no warning lies beneath the emergency, so hiding it must end at 0 and not at 1.
    line->Emergency();
    driver.StepSeconds(0.1f);
    line->HideEmergency();
    driver.StepSeconds(0.25f);
    EXPECT_EQ(line->Alpha(), 0.f) << "not warning: hidden";
}
