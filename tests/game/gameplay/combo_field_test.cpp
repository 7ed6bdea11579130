/*
 * Tests the combo display: the count written as sprite tags, the countdown ring with its overlay
 * and colour, and the show, bump and hide animations. Colour and text are checked without a scene;
 * the other tests build the field under a HUD canvas and step driver to let animations run. A
 * later call may interrupt an animation under way, and the field must then end in the state that
 * the last call asked for.
 */
#include "game/gameplay/combo_field.h"

#include "engine/ui/canvas.h"
#include "game/gameplay/play_presentation.h"
#include "presentation_fixture.h"

using namespace engine;

namespace {

struct ComboFixture : PresentationFixture {
    ComboField* field = nullptr;
    void SetUp() override {
        PresentationFixture::SetUp();
        Canvas* hud = UI::CreateCanvas("HUD", Canvas::kScreenSpaceCamera);
        field = CreateComboField(&hud->transform());
    }
};

}  // namespace

TEST(ComboFieldColor, PicksTheBandOfTheTimeLeftAndGreenWithoutColours) {
    ComboField field;
    const Color green{0, 1, 0, 1};
    EXPECT_EQ(field.GetColor(0.5f), green) << "no colours";
    const Color little{1, 0, 0, 1}, some{1, 1, 0, 1}, much{0, 0, 1, 1};
    field.statusColors = {little, some, much};
    // Three colours split the range above 0 up to 1 into thirds, each including its upper end. In
    // effect the index is ceil(t * 3) - 1: 0.5 gives ceil(1.5) - 1 = 1, the middle colour, and 2/3
    // still gives 1 while 0.67 gives 2. Zero and below lie in no band and fall back to green.
    struct Case {
        float t;
        Color want;
    } cases[] = {{1.f, much},  {0.67f, much}, {2.f / 3.f, some}, {0.5f, some}, {0.34f, some},
                 {1.f / 3.f, little}, {0.01f, little}, {0.f, green}, {-1.f, green}};
    for (const Case& c : cases) EXPECT_EQ(field.GetColor(c.t), c.want) << c.t;
}

TEST(ComboFieldText, DigitsBecomeSpriteTags) {
    // One tag per decimal digit, highest digit first. Negative counts are clamped to zero, so -5
    // reads like 0 and no minus sign appears.
    struct Case {
        int n;
        const char* text;
    } cases[] = {{12, "<sprite=1><sprite=2>"}, {-5, "<sprite=0>"}, {0, "<sprite=0>"}, {7, "<sprite=7>"},
                 {105, "<sprite=1><sprite=0><sprite=5>"}};
    for (const Case& c : cases) EXPECT_EQ(ComboField::GetComboStr(c.n), c.text) << c.n;
}

TEST_F(ComboFixture, TenMovesTheSparklesOneStepRight) {
    // The shift is (digits - 1) * fxMovePerCharacter, counted from the default position and not
    // from the last one: 10 moves one step, 3 goes back to none, 100 moves two.
    field->SetComboTmp(10);
    EXPECT_EQ(field->comboCountTmp->text(), "<sprite=1><sprite=0>");
    EXPECT_FLOAT_EQ(field->fx->localPosition().x, field->fxDefaultLocalPosX + field->fxMovePerCharacter);
    const float y = field->fx->localPosition().y;
    field->SetComboTmp(3);
    EXPECT_FLOAT_EQ(field->fx->localPosition().x, field->fxDefaultLocalPosX);
    EXPECT_FLOAT_EQ(field->fx->localPosition().y, y) << "keeps its height";
    field->SetComboTmp(100);
    EXPECT_FLOAT_EQ(field->fx->localPosition().x, field->fxDefaultLocalPosX + 2 * field->fxMovePerCharacter);
}

TEST_F(ComboFixture, RefreshFillCoversTheRingAsTimeRunsOut) {
    // The overlay hides the part already used up, so it runs from min at full time to max at none:
    // 0.9 - 0.25 * (0.9 - 0.1) = 0.7. A time of 0.25 also falls in the lowest colour band, hence
    // front().
    field->minRadiusFill = 0.1f;
    field->maxRadiusFill = 0.9f;
    field->RefreshComboFill(1);
    EXPECT_FLOAT_EQ(field->countdownFillOverlay->fillAmount, 0.1f);
    EXPECT_EQ(field->countdownFill->color, field->statusColors.back());
    field->RefreshComboFill(0.25f);
    EXPECT_FLOAT_EQ(field->countdownFillOverlay->fillAmount, 0.7f);
    EXPECT_EQ(field->countdownFill->color, field->statusColors.front());
}

TEST_F(ComboFixture, ShowBumpAndHide) {
    EXPECT_FALSE(field->gameObject().activeSelf()) << "hidden until the first combo";
    field->Show(2);
    EXPECT_TRUE(field->IsShowing);
    EXPECT_TRUE(field->gameObject().activeInHierarchy());
    // Show() itself only sets the start of the animation, alpha 0 and half size; the rest happens
    // as frames pass.
    EXPECT_EQ(field->canvasGroup->alpha, 0.f);
    EXPECT_FLOAT_EQ(field->transform().localScale().x, 0.5f);
    EXPECT_EQ(field->comboCountTmp->text(), "<sprite=2>");
    EXPECT_FALSE(field->fxParticles->isPlaying()) << "sparkles wait for the fade-in";
    driver.StepSeconds(0.3f);
    EXPECT_EQ(field->canvasGroup->alpha, 1.f);
    EXPECT_FLOAT_EQ(field->transform().localScale().x, 1.f);
    EXPECT_TRUE(field->fxParticles->IsAlive());

    // Runs the ring down first, so that the refill brought by the new count can be seen.
    field->RefreshComboFill(0.2f);
    field->SetNewComboCount(3);
    EXPECT_EQ(field->comboCountTmp->text(), "<sprite=3>");
    driver.StepSeconds(0.1f);
    EXPECT_GT(field->countdownSplash->color.a, 0.8f) << "flash";
    EXPECT_GT(field->comboCountTmp->transform().localScale().x, 1.2f) << "number bumps";
    driver.Step(2);
    EXPECT_EQ(field->countdownFill->color, field->statusColors.back()) << "ring full again after the flash";
    EXPECT_FLOAT_EQ(field->countdownFillOverlay->fillAmount, field->minRadiusFill);
    // A new count in the middle of a bump restarts it from rest.
    field->SetNewComboCount(4);
    // The number was still enlarged by the bump for 3. Starting the next bump from that size would
    // let quick combos add up, so the scale must be back at 1 at once, before a frame passes.
    EXPECT_FLOAT_EQ(field->comboCountTmp->transform().localScale().x, 1.f);
    driver.StepSeconds(0.4f);
    EXPECT_EQ(field->countdownSplash->color.a, 0.f);
    EXPECT_NEAR(field->comboCountTmp->transform().localScale().x, 1.f, 1e-4f) << "the bump curve comes back";
    EXPECT_NEAR(field->countdownFill->transform().localScale().x, 1.f, 1e-4f);

    field->Hide();
    // IsShowing drops at once, while the object stays active until the fade is over, so the two
    // disagree for a short time.
    EXPECT_FALSE(field->IsShowing);
    driver.Step();
    EXPECT_TRUE(field->gameObject().activeSelf()) << "fades out first";
    driver.StepSeconds(0.15f);
    EXPECT_FALSE(field->gameObject().activeSelf());
    EXPECT_EQ(field->canvasGroup->alpha, 0.f);

    // Showing again while the hide runs cancels it.
    field->Show(5);
    field->Hide();
    field->Show(6);
    // Longer than a hide takes, so a hide that had survived the second Show() would have switched
    // the object off by now.
    driver.StepSeconds(0.3f);
    EXPECT_TRUE(field->gameObject().activeSelf());
    EXPECT_EQ(field->canvasGroup->alpha, 1.f);
    EXPECT_TRUE(errors.empty()) << errors.front();
}
