/*
 * Steps an Animator through frames of simulated time and checks which state plays, which keyed
 * events fire and what ends up on the transform and sprite. Each test builds or loads a
 * controller, hands it to the shared helper, then advances the fixture's driver. Events land in
 * one log with their frame number, so a test that replays a state clears the log first.
 */
#include "engine/render/animator.h"

#include "engine/render/render.h"
#include "render_fixture.h"

using namespace engine;
using rendertest::RenderFixture;

namespace {

struct AnimatorTest : RenderFixture {
    Animator* anim = nullptr;
    // Grows until a test clears it, so counts cover everything since the last clear.
    std::vector<std::pair<std::string, int>> fired;  // event, frame

    // The recorder is attached before the controller is set, so events fired from then on are
    // logged. It captures the fixture, which must therefore outlive the animator's callbacks.
    Animator* MakeAnimator(std::shared_ptr<AnimatorController> controller) {
        GameObject* go = GameObject::Create("animated");
        go->AddComponent<SpriteRenderer>();
        anim = go->AddComponent<Animator>();
        anim->onEvent.Add([this](const std::string& e) { fired.emplace_back(e, Time::frameCount()); });
        anim->SetController(std::move(controller));
        return anim;
    }
    int Count(const std::string& e) const {
        int n = 0;
        for (const auto& f : fired) n += f.first == e;
        return n;
    }
};

}  // namespace

TEST_F(AnimatorTest, AnEventFiresOncePerPlayAtItsKeyedTime) {
    auto c = std::make_shared<AnimatorController>();
    c->AddState("Idle", 1, true);
    c->AddState("Pop", 0.5f, false).Event(0.25f, "Pop").Event(0.5f, "End");
    MakeAnimator(c);
    int completed = 0;
    anim->onStateComplete.Add([&](const std::string& s) { completed += s == "Pop"; });
    EXPECT_EQ(anim->currentStateName(), "Idle") << "the first state plays by default";

    // The second pass shows that replaying a finished state fires its events again.
    for (int play = 1; play <= 2; ++play) {
        fired.clear();
        const int start = Time::frameCount();
        anim->Play("Pop", 0);
        driver.Step(14);  // 0.233 s
        EXPECT_EQ(Count("Pop"), 0);
        driver.Step(2);  // 0.267 s
        ASSERT_EQ(Count("Pop"), 1);
        // At 60 frames a second, 15 frames make exactly 0.25 s. The start frame was read before
        // Play with no step between.
        EXPECT_EQ(fired[0].second - start, 15) << "fired in the frame that reached 0.25 s";
        // 46 frames in total, about 0.77 s, is well past the 0.5 s length.
        driver.Step(30);
        EXPECT_EQ(Count("Pop"), 1);
        EXPECT_EQ(Count("End"), 1) << "an event at the very end fires too";
        EXPECT_FALSE(anim->IsPlaying());
        EXPECT_FLOAT_EQ(anim->normalizedTime(), 1.f);
        // The tally is not reset between passes, so it must equal the pass number.
        EXPECT_EQ(completed, play);
    }
}

TEST_F(AnimatorTest, ALoopingStateFiresItsEventsAgainOnEveryLoop) {
    auto c = std::make_shared<AnimatorController>();
    c->AddState("idle", 0.5f, true).Event(0, "start").Event(0.25f, "mid");
    MakeAnimator(c);
    fired.clear();
    anim->Play("idle");
    driver.StepSeconds(1.1f);  // loops begin at 0, 0.5 and 1.0
    EXPECT_EQ(Count("start"), 3);
    // Passes fall at 0.25 and 0.75 s; the next, at 1.25 s, lies beyond the 1.1 s stepped.
    EXPECT_EQ(Count("mid"), 2);
    // Whole loops are counted rather than wrapped: 1.1 / 0.5 = 2.2.
    EXPECT_NEAR(anim->normalizedTime(), 2.2f, 0.05f);
    EXPECT_TRUE(anim->IsPlaying());

    // Starting half way skips the events before that point.
    fired.clear();
    // 0.6 of 0.5 s starts at 0.3 s, and 0.1 s more reaches 0.4 s: after "mid" but before the next
    // loop's "start".
    anim->Play("idle", -1, 0.6f);
    driver.StepSeconds(0.1f);
    EXPECT_EQ(Count("mid"), 0);
    EXPECT_EQ(Count("start"), 0);
}

TEST_F(AnimatorTest, AnEventHandlerMayPlayAnotherState) {
    auto c = std::make_shared<AnimatorController>();
    c->AddState("Idle", 1, true);
    c->AddState("Drop", 0.2f, false).Event(0.1f, "Dropped").Event(0.15f, "Late");
    MakeAnimator(c);
    anim->AddEventHandler("Dropped", [this] { anim->Play("Idle"); });
    anim->Play("Drop");
    // Half a second would have reached "Late" at 0.15 s had the handler's switch not ended "Drop".
    driver.Step(30);
    EXPECT_EQ(anim->currentStateName(), "Idle");
    EXPECT_EQ(Count("Late"), 0);
    EXPECT_TRUE(anim->IsPlaying());
}

TEST_F(AnimatorTest, AControllerFromJsonDrivesTransformAlphaAndSpritesOnUnscaledTime) {
    Write("Sprites/Default/Clouds/f0.svg", rendertest::SquareSvg(10, 10, "#ffffff"));
    Write("Sprites/Default/Clouds/f1.svg", rendertest::SquareSvg(20, 10, "#ffffff"));
    // Position keys read time, x, y, z; alpha keys read time, value.
    Write("Sprites/Default/Clouds/Cloud.json", R"({
        "default": "Idle",
        "states": [
          { "name": "Idle", "length": 1, "loop": true,
            "position": [[0, 0, 0, 0], [1, 0, 2, 0]],
            "alpha": [[0, 1], [1, 0]],
            "sprites": [[0, "Sprites/Default/Clouds/f0"], [0.5, "Sprites/Default/Clouds/f1"]],
            "events": [[0.5, "half"]] },
          { "name": "Drop", "length": 0.3 } ] })");
    // The state has no name, which makes the whole load give null.
    Write("Bad.json", R"({"states": [{"length": 1}]})");
    RegisterRenderLoaders();
    auto controller = Resources::Load<AnimatorController>("Sprites/Default/Clouds/Cloud");
    ASSERT_TRUE(controller);
    EXPECT_EQ(Resources::Load<AnimatorController>("Bad"), nullptr);
    ASSERT_NE(controller->Find("Drop"), nullptr);

    MakeAnimator(controller);
    anim->useUnscaledTime = true;
    // With scaled time stopped, movement can only come from the unscaled clock.
    Time::SetTimeScale(0);
    auto* sr = anim->gameObject().GetComponent<SpriteRenderer>();
    EXPECT_EQ(anim->currentStateName(), "Idle");
    // Three quarters through, y is 2 * 0.75 = 1.5 and alpha 1 - 0.75 = 0.25; the 0.5 s sprite and
    // event keys have passed.
    driver.Step(45);  // 0.75 s
    EXPECT_NEAR(anim->transform().localPosition().y, 1.5f, 0.01f);
    EXPECT_NEAR(sr->color.a, 0.25f, 0.01f);
    ASSERT_TRUE(sr->sprite);
    EXPECT_EQ(sr->sprite->name, "f1");
    EXPECT_EQ(Count("half"), 1);

    // Built in code under a path, found before any file.
    auto coded = std::make_shared<AnimatorController>();
    coded->AddState("burst", 0.4f, false);
    AnimatorController::Register("Icons/Home", coded);
    EXPECT_EQ(Resources::Load<AnimatorController>("Icons/Home"), coded);
}
