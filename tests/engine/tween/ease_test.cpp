/*
 * Checks the easing functions and the keyframe curve as plain functions of time, with no
 * application or frame loop. The first two tests run EaseValue over a table of eases and over a
 * fine grid of times; the last builds curves through factories and through AddKey and compares
 * Evaluate with values worked out by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/tween/ease.h"

using namespace engine;

TEST(Ease, EveryEaseIsExactAtBothEndsAndKnownInTheMiddle) {
    struct Case {
        Ease ease;
        float atHalf;
    };
    const Case cases[] = {
        {Ease::Linear, 0.5f},     {Ease::InQuad, 0.25f},    {Ease::OutQuad, 0.75f},
        {Ease::InOutQuad, 0.5f},  {Ease::InCubic, 0.125f},  {Ease::OutCubic, 0.875f},
        {Ease::InOutCubic, 0.5f}, {Ease::InSine, 0.29289f}, {Ease::OutSine, 0.70711f},
        {Ease::InOutSine, 0.5f},  {Ease::InBack, -0.0877f}, {Ease::OutBack, 1.0877f},
        {Ease::InOutBack, 0.5f},  {Ease::OutBounce, 0.7656f}, {Ease::OutElastic, 1.0156f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.ease));
        // The ends are compared exactly, not within a tolerance, so a formula that only comes near
        // 1 at t = 1 through rounding fails here.
        EXPECT_EQ(EaseValue(c.ease, 0.f), 0.f);
        EXPECT_EQ(EaseValue(c.ease, 1.f), 1.f);
        EXPECT_EQ(EaseValue(c.ease, -3.f), 0.f) << "time is clamped";
        EXPECT_EQ(EaseValue(c.ease, 7.f), 1.f);
        EXPECT_NEAR(EaseValue(c.ease, 0.5f), c.atHalf, 1e-3f);
    }
}

TEST(Ease, BackEasesOvershootByTheClassicAmount) {
    float peak = 0, dip = 0;
    for (int i = 0; i <= 1000; ++i) {
        const float t = float(i) / 1000.f;
        peak = std::max(peak, EaseValue(Ease::OutBack, t));
        dip = std::min(dip, EaseValue(Ease::InBack, t));
    }
    // Overshoot 1.70158 peaks about 10% past the end.
    EXPECT_NEAR(peak, 1.0985f, 2e-3f);
    EXPECT_NEAR(dip, -0.0985f, 2e-3f);
}

TEST(AnimationCurve, HermiteEvaluationPassesThroughKeysAndFollowsTangents) {
    AnimationCurve flat = AnimationCurve::EaseInOut(0, 0, 1, 1);
    // With flat tangents the curve is 3s^2 - 2s^3, so at 0.25 it gives 0.1875 - 0.03125 = 0.15625.
    EXPECT_NEAR(flat.Evaluate(0.25f), 0.15625f, 1e-5f) << "smoothstep-like with flat tangents";
    EXPECT_NEAR(flat.Evaluate(0.5f), 0.5f, 1e-6f);

    AnimationCurve line = AnimationCurve::Linear(0, 2, 4, 10);
    EXPECT_NEAR(line.Evaluate(1.f), 4.f, 1e-5f) << "matching tangents give a straight line";

    // Keys added out of order; a steep out tangent bulges the first span.
    AnimationCurve c;
    c.AddKey(Keyframe{2, 0, 0, 0});
    c.AddKey(Keyframe{0, 0, 0, 4});
    c.AddKey(Keyframe{1, 1, 0, 0});
    EXPECT_EQ(c.keys().front().time, 0.f);
    for (const Keyframe& k : c.keys()) EXPECT_NEAR(c.Evaluate(k.time), k.value, 1e-6f);
    // s = 0.5 on [0,1]: h00*0 + h10*1*4 + h01*1 + h11*0 = 0.125*4 + 0.5
    EXPECT_NEAR(c.Evaluate(0.5f), 1.0f, 1e-5f);
    // On [1,2] both tangents are 0, so halfway lies the plain mean of 1 and 0; the steep tangent
    // of the key at 0 shapes the first span only.
    EXPECT_NEAR(c.Evaluate(1.5f), 0.5f, 1e-5f);
    EXPECT_EQ(c.Evaluate(-1.f), 0.f) << "flat before the first key";
    EXPECT_EQ(c.Evaluate(9.f), 0.f) << "flat after the last key";
}
