/*
 * Runs the shake, hammer and pick boosters in the real play scene, from StartHandle through
 * injected touches to the moment the game is handed back. Input is injected first and takes effect
 * in the next stepped frame, so most checks follow a step. A handle's IsActive spans the whole
 * booster, including its closing animation, while the handling flag covers only the part that
 * takes the player's input. Fruits are pooled objects, so the tests compare Id as well as the
 * pointer to tell one fruit from the next. The shake tests also fill the tank and measure how far
 * any fruit gets out of it.
 */
#include <cmath>

#include "booster_fixture.h"
#include "engine/render/draw.h"
#include "engine/ui/rich_text.h"
#include "game/gameplay/fruit_templates.h"
#include "game/scenes/play_scene.h"

using namespace engine;

namespace {

// Adds the tank, its lid and measuring tools to the booster scene. The base SetUp has to run
// first, because the handle and the tank are looked up through the loaded scene's gm.
struct ShakeFixture : BoosterFixture {
    ShakeHandle* shake = nullptr;
    Transform* tank = nullptr;
    void SetUp() override {
        BoosterFixture::SetUp();
        shake = gm->shakeHandle.Get();
        tank = shake->objectTransform.Get();
    }
    // Active means closed: the lid is off while the shake waits for its first drag, on while it is
    // timed, and off again at the end.
    GameObject& Lid() { return *shake->topBarrier.Get(); }
    /// Fills the tank with a settled pile of small fruits up to about the danger line.
    /// Their behaviours sleep, so equal neighbours stay side by side (no merges).
    void Fill(int count) {
        gm->thresholdDuration = 1e9f;  // fruits falling in from above must not end the game
        // The 600 tries bound the loop, so it ends even if the spawned count never reaches the
        // goal.
        for (int i = 0; i < 600 && static_cast<int>(gm->spawnSystem->spawned().size()) < count + 2; ++i) {
            Place(Random::Range(1, 6), {Random::Range(-3.8f, 3.8f), 2.4f})->SetEnabled(false);
            // Each fruit starts at the same height, so a few frames let it fall before the next
            // one is placed.
            driver.Step(5);
        }
        driver.Step(120);
    }
    /// The deepest a fruit's centre lies outside the tank's inside (in the tank's own
    /// frame, lid closed); 0 or less when every fruit is inside.
    float WorstEscape() const {
        using namespace PlayLayout;
        // Starts far below zero so that the first counted fruit replaces it; with no fruit to
        // count the result stays hugely negative and reads as no escape.
        float worst = -1e9f;
        for (ObjectController* f : gm->spawnSystem->spawned()) {
            // The held fruit hangs outside the pile and inactive objects are not in play, so
            // either would report a false escape.
            if (f->IsAnchoring() || !f->gameObject().activeInHierarchy()) continue;
            // In the tank's own frame the walls stay upright at any turn, so the same three limits
            // work while it rotates.
            const Vec2 p = tank->InverseTransformPoint(f->transform().position().xy());
            // Each term is a signed distance past one side, negative when inside, and the largest
            // one decides. A centre 0.2 past a side wall but 3 above the floor gives 0.2. Only
            // centres count, so a fruit pressed partly into a wall is still inside.
            const float e = std::max({std::fabs(p.x) - kTankHalfWidth, kFloorTopY - p.y, p.y - kTankArtTopY});
            worst = std::max(worst, e);
        }
        return worst;
    }
    // Gives the press, every move and the release a frame of their own. The moves are evenly
    // spaced and the last one lands exactly on the end point, so the release adds no further
    // movement.
    void Drag(Vec2 from, Vec2 to, int steps) {
        Input::InjectPointerDown(from);
        driver.Step();
        for (int i = 1; i <= steps; ++i) {
            Input::InjectPointerMove(from + (to - from) * (static_cast<float>(i) / static_cast<float>(steps)));
            driver.Step();
        }
        Input::InjectPointerUp(to);
        driver.Step();
    }
};

}  // namespace

TEST_F(ShakeFixture, TheTimeRunsFromTheFirstDragAndThePlayComesBackAfter) {
    Place(3, {0, -6.9f});
    shake->StartHandle();
    // Half of the ten-second limit passes untouched, which would show if the clock had started
    // with the booster.
    driver.StepSeconds(5.f);
    EXPECT_TRUE(shake->IsActive);
    EXPECT_FALSE(shake->IsHandling()) << "no time limit before the first drag";
    EXPECT_TRUE(shake->hand.Get()->activeInHierarchy());
    EXPECT_FALSE(Lid().activeSelf());
    EXPECT_FALSE(shake->cloudContainerGo.Get()->activeSelf()) << "the cloud and the held fruit hide";
    EXPECT_FALSE(gm->moveSpawnPositionSystem->Active());

    const float w = static_cast<float>(Screen::width());
    Input::InjectPointerDown({w * 0.5f, 900});
    // 40 pixels is more than the few needed to turn a press into a drag, and the drag is what
    // starts the clock and closes the lid.
    Input::InjectPointerMove({w * 0.5f + 40, 900});
    driver.Step();
    ASSERT_TRUE(shake->IsHandling());
    EXPECT_TRUE(Lid().activeSelf());
    EXPECT_FALSE(shake->hand.Get()->activeInHierarchy());
    EXPECT_EQ(shake->detailTmp.Get()->color.a, 0.f);
    EXPECT_TRUE(shake->timeLeftTmp.Get()->gameObject().activeInHierarchy());
    // The finger is lifted for the rest of the run, so the loop below shows that the time goes on
    // without it.
    Input::InjectPointerUp({w * 0.5f + 40, 900});

    int frames = 0;
    std::string last;
    while (shake->IsHandling() && frames < 1000) {
        driver.Step();
        ++frames;
        // Read after every frame, so when the loop ends this holds the text of the frame in which
        // the time ran out.
        last = shake->timeLeftTmp.Get()->text();
        EXPECT_NE(last[0], '-') << "never a negative time";
    }
    // At 60 frames a second ten seconds are 600 frames; the slack of 2 covers the frames around
    // the start and the end.
    EXPECT_NEAR(frames, 600, 2) << "ten seconds from the first drag";
    EXPECT_EQ(last, "0.00s");
    // Handling is over but the booster stays active until the tank has turned back upright, which
    // takes some more frames.
    ASSERT_TRUE(driver.StepUntil([&] { return !shake->IsActive; }, 120));
    EXPECT_NEAR(tank->localRotation(), 0.f, 1e-3f);
    EXPECT_FALSE(Lid().activeSelf());
    EXPECT_FALSE(shake->gameObject().activeSelf());
    EXPECT_TRUE(gm->moveSpawnPositionSystem->Active());
    EXPECT_FALSE(gm->IsUsingBooster());
}

TEST_F(ShakeFixture, AFullWidthDragToTheRightTurnsTheTankAQuarterCounterClockwise) {
    shake->StartHandle();
    const float w = static_cast<float>(Screen::width());
    Drag({20, 1000}, {220, 1000}, 10);  // the first drag begins the shake
    // Taken after the opening drag, so whatever that drag turned drops out of the difference.
    const float before = shake->TargetAngle();
    // The drag begins after a few pixels: the first step of 12 px is not a turn.
    Drag({0, 1000}, {w, 1000}, 90);
    // A whole screen width is worth 90 degrees. At 1080 pixels, 90 steps are 12 pixels each, and
    // without the first one the turn is 90 x 1068 / 1080 = 89 degrees.
    EXPECT_NEAR(shake->TargetAngle() - before, 90.f * (w - 12.f) / w, 0.05f);
    // The target follows the finger at once while the tank turns at a limited speed, so it needs
    // time to arrive.
    driver.StepSeconds(1.f);
    EXPECT_NEAR(tank->localRotation(), shake->TargetAngle(), 0.01f) << "the tank catches up with the finger";
    // The walls turned with it: the right wall now lies across the top.
    Collider2D* right = tank->Find("WallRight")->gameObject().GetComponent<Collider2D>();
    const Vec2 c = right->bounds().center();
    // The height of the wall shows the direction as well as the amount: a clockwise quarter turn
    // would have put it at the bottom.
    EXPECT_GT(c.y, 3.f) << "right wall centre " << c.x << "," << c.y;
}

TEST_F(ShakeFixture, NoFruitLeavesTheTankUnderTheFastestDrags) {
    Fill(60);
    // The pile has to start inside, or an escape found later could not be blamed on the shaking.
    ASSERT_LE(WorstEscape(), 0.f);
    // For exploring the limits by hand: FT_SHAKE_SPEED=270 (degrees a second),
    // FT_SHAKE_ACC, FT_SHAKE_SUB (sub-steps), FT_SHAKE_IT (velocity iterations) print
    // the deepest escape of each pattern.
    const bool explore = getenv("FT_SHAKE_SPEED") != nullptr;
    // These variables replace the live limits, so the checks below then judge the replaced values.
    // Printing depends on FT_SHAKE_SPEED alone.
    if (const char* speed = getenv("FT_SHAKE_SPEED")) shake->maxTurnSpeed = shake->maxReturnSpeed = std::stof(speed);
    if (const char* acc = getenv("FT_SHAKE_ACC")) shake->maxTurnAcceleration = std::stof(acc);
    if (const char* sub = getenv("FT_SHAKE_SUB")) PhysicsWorld::Current()->SetSubsteps(std::stoi(sub));
    if (const char* it = getenv("FT_SHAKE_IT")) PhysicsWorld::Current()->SetIterations(std::stoi(it), 3);
    shake->StartHandle();
    const float w = static_cast<float>(Screen::width());
    // A finger sweeping the whole screen every frame, for the whole ten seconds.
    Input::InjectPointerDown({0, 1000});
    Input::InjectPointerMove({30, 1000});
    driver.Step();
    ASSERT_TRUE(shake->IsHandling());
    float worst = -1e9f, turned = 0, last = tank->localRotation();
    // No frame count bounds this loop; it ends when the shake's own time runs out.
    for (int frame = 0; shake->IsHandling(); ++frame) {
        // Frame 0 jumps to the right edge, frame 1 back to the left and so on, so the target
        // swings by about a quarter turn every frame.
        Input::InjectPointerMove({frame % 2 ? 0.f : w, 1000});
        driver.Step();
        // Sampled every frame, because a fruit could slip out and be back inside by the end.
        worst = std::max(worst, WorstEscape());
        // Sums the size of each frame's turn, since a swing to and fro would cancel out in the net
        // angle. The check on this sum keeps a tank that never moved from passing the escape test.
        turned += std::fabs(tank->localRotation() - last);
        last = tank->localRotation();
    }
    Input::InjectPointerUp({0, 1000});
    ASSERT_TRUE(driver.StepUntil([&] { return !shake->IsActive; }, 200));
    worst = std::max(worst, WorstEscape());
    EXPECT_LE(worst, 0.f) << "a fruit's centre went outside the tank";
    if (explore) printf("fruits %zu worst %.3f turned %.1f\n", gm->spawnSystem->spawned().size(), worst, turned);
    EXPECT_GT(turned, 30.f) << "the tank did turn";

    // One long sweep in the same direction: many turns, fruits tumbling all the way.
    shake->StartHandle();
    Input::InjectPointerDown({0, 1000});
    Input::InjectPointerMove({30, 1000});
    driver.Step();
    for (int frame = 0; shake->IsHandling(); ++frame) {
        // The finger moves on by one screen width a frame, at w + 30, 2w + 30 and so on, far past
        // the real edge, so the target keeps running ahead in one direction.
        Input::InjectPointerMove({30.f + static_cast<float>(frame + 1) * w, 1000});
        driver.Step();
        worst = std::max(worst, WorstEscape());
    }
    ASSERT_TRUE(driver.StepUntil([&] { return !shake->IsActive; }, 400));
    // The worst value carries over from the first pattern, so an escape there fails this check
    // too.
    worst = std::max(worst, WorstEscape());
    EXPECT_LE(worst, 0.f);
    if (explore) printf("after the long sweep: worst %.3f\n", worst);
}

TEST_F(ShakeFixture, APileAboveTheLineDoesNotEndTheGameWhileABoosterWaits) {
    ObjectController* high = Place(5, {0, 2.5f});
    // A static body cannot fall or be pushed away, so the fruit stays above the line for the whole
    // test.
    high->rigid->SetBodyType(RigidbodyType2D::Static);
    for (int which = 0; which < 2; ++which) {
        if (which == 0) shake->StartHandle();
        else gm->hammerHandle->StartHandle();
        const float clock = gm->ThresholdCount();
        // Nothing is dragged or tapped, so the shake's ten seconds never start and both boosters
        // are still waiting after four.
        driver.StepSeconds(4.f);
        EXPECT_EQ(gm->gameState(), GameState::Playing) << (which ? "hammer" : "shake");
        EXPECT_EQ(gm->ThresholdCount(), clock) << "frozen, neither rising nor draining";
        if (which == 0) {
            shake->EndHandle();
            // The shake has to finish closing before the hammer starts, so that the two never
            // overlap.
            ASSERT_TRUE(driver.StepUntil([&] { return !shake->IsActive; }, 120));
        }
    }
    gm->hammerHandle->EndHandle();
    driver.Step(3);
    // This also proves that the fruit was over the line all along and that only the boosters held
    // the clock still.
    EXPECT_GT(gm->ThresholdCount(), 0.f) << "the clock runs again once the booster is over";
}

// --- Hammer ------------------------------------------------------------------------------

TEST_F(BoosterFixture, TheHammerRemovesExactlyTheTappedFruitAndScoresNothing) {
    // The two fruits land far apart, so they cannot touch and merge before the hammer picks one.
    DropAt(-3.f);
    DropAt(3.f);
    driver.StepSeconds(1.f);
    ASSERT_EQ(gm->ObjectsInGame(), 2);
    // New fruits join at the back, so this is the one dropped at x = 3.
    ObjectController* target = gm->objectsDictionary().back().second;
    ObjectController* other = gm->objectsDictionary().front().second;
    const int64_t targetId = target->Id(), score = gm->Score();
    const int32_t combo = gm->ComboCount();
    HammerHandle* hammer = gm->hammerHandle.Get();
    hammer->StartHandle();
    driver.Step();
    EXPECT_FALSE(gm->moveSpawnPositionSystem->gameObject().activeSelf());

    Input::Tap(Screen({0, -3.f}));  // empty glass
    driver.Step();
    Input::Tap(Screen(gm->CurrentObject()->transform().position().xy()));  // the held fruit
    driver.Step(30);
    EXPECT_TRUE(hammer->isHandling) << "taps on no fruit of the tank do nothing";
    EXPECT_EQ(gm->ObjectsInGame(), 2);

    Input::Tap(Screen(target->transform().position().xy()));
    driver.Step();
    // Choosing a fruit ends the input part at once; the strike and the fade still run under
    // IsActive.
    EXPECT_FALSE(hammer->isHandling);
    EXPECT_TRUE(hammer->hammer->gameObject().activeSelf()) << "the hammer shows over the fruit";
    ASSERT_TRUE(driver.StepUntil([&] { return !hammer->IsActive; }, 300));
    EXPECT_EQ(gm->ObjectsInGame(), 1);
    EXPECT_EQ(gm->objectsDictionary().front().second, other);
    // The struck object may already be back in use from the pool. Then it is no longer exploded,
    // but its Id has changed, and either sign proves the tapped fruit is gone.
    EXPECT_TRUE(target->IsExploded() || target->Id() != targetId);
    EXPECT_EQ(gm->Score(), score);
    EXPECT_EQ(gm->ComboCount(), combo);
    EXPECT_FALSE(hammer->hammer->gameObject().activeSelf()) << "it faded away";
    EXPECT_TRUE(gm->moveSpawnPositionSystem->gameObject().activeSelf());
    EXPECT_FALSE(gm->IsUsingBooster());
}

TEST_F(BoosterFixture, ATapOnAFruitUnderItsNeighboursPictureChoosesByCollider) {
    // A big fruit's picture reaches past its collider over a small neighbour.
    ObjectController* big = Place(5, {0, -6.5f});
    const float bigR = FruitTemplates::Def(5).diameter * 0.5f, smallR = FruitTemplates::Def(1).diameter * 0.5f;
    // The colliders just touch at x = bigR, so a tap at bigR + 0.05 is 0.05 inside the small fruit
    // and 0.05 outside the big one.
    ObjectController* small = Place(1, {bigR + smallR, -6.5f});
    // Static bodies keep the exact distance; loose ones would roll or settle before the tap.
    for (ObjectController* f : {big, small}) f->rigid->SetBodyType(RigidbodyType2D::Static);
    driver.Step();
    const float x = bigR + 0.05f;  // in the small one's collider, under the big one's picture
    // Guards the set-up: the tap must lie within 1.2 radii of the big fruit, the reach taken for
    // its picture, or there would be no overlap to decide.
    ASSERT_LT(x, bigR * 1.2f);
    gm->hammerHandle->StartHandle();
    Input::Tap(Screen({x, -6.5f}));
    driver.Step();
    EXPECT_EQ(small->CurrentEmotion(), FruitEmotion::Fear1) << "the small fruit is the target";
    EXPECT_NE(big->CurrentEmotion(), FruitEmotion::Fear1);
}

TEST_F(BoosterFixture, AFruitMergedAwayBeforeTheStrikeIsNotReplacedByTheNextUserOfItsObject) {
    DropAt(0.f);
    driver.StepSeconds(1.f);
    ObjectController* target = gm->objectsDictionary().front().second;
    HammerHandle* hammer = gm->hammerHandle.Get();
    hammer->StartHandle();
    Input::Tap(Screen(target->transform().position().xy()));
    driver.Step();
    // Before the strike the fruit leaves the tank and its pooled object comes back as
    // a new fruit in the tank.
    const int32_t level = target->Level();
    gm->ExplodeAndHandle(target);
    driver.Step();
    ObjectController* reused = Place(level, {2.f, -6.5f});
    // The pointer the hammer kept now leads to another fruit, so only the Id can tell the two
    // apart. Without the same object the test would prove nothing.
    ASSERT_EQ(reused, target) << "the pool hands the same object out again";
    ASSERT_TRUE(driver.StepUntil([&] { return !hammer->IsActive; }, 300));
    EXPECT_FALSE(reused->IsExploded()) << "the new fruit is not the one that was tapped";
}

// --- Pick --------------------------------------------------------------------------------

TEST_F(BoosterFixture, ThePickReplacesTheHeldFruitAndNothingElse) {
    DropAt(0.f);
    PickHandle* pick = gm->pickHandle.Get();
    ObjectController* held = gm->CurrentObject();
    ObjectController* next = gm->NextObject();
    const int64_t heldId = held->Id(), nextId = next->Id();
    const int inTank = gm->ObjectsInGame();
    pick->StartHandle();
    EXPECT_EQ(Time::timeScale(), 0.f);
    driver.Step();
    TapUI(pick->fruitButtons[6]);
    EXPECT_EQ(pick->SelectedIndex(), -1) << "taps wait for the show to finish";
    // The show takes 0.25 + 0.75 + 0.25 = 1.25 s, so 1.4 s leaves a small margin. It has to run on
    // real time because the time scale is 0.
    driver.StepSeconds(1.4f);  // 0.25 + 0.075 x 10 + 0.25 s of real time
    for (CanvasGroup* g : pick->fruitCanvasGroups) EXPECT_TRUE(g->interactable);
    EXPECT_EQ(pick->fruitImage[6]->sprite, gm->spawnSystem->FruitSprite(7)) << "index i is level i + 1";

    TapUI(pick->fruitButtons[6]);
    EXPECT_EQ(pick->SelectedIndex(), 6);
    ASSERT_NE(gm->CurrentObject(), nullptr);
    EXPECT_EQ(gm->CurrentObject()->Level(), 7);
    // Compared by Id, because the pool may hand the replaced fruit's object straight back.
    EXPECT_NE(gm->CurrentObject()->Id(), heldId);
    EXPECT_TRUE(gm->CurrentObject()->IsAnchoring());
    EXPECT_EQ(gm->NextObject(), next);
    EXPECT_EQ(gm->NextObject()->Id(), nextId);
    EXPECT_EQ(gm->ObjectsInGame(), inTank);
    EXPECT_EQ(Time::timeScale(), 0.f) << "time stays stopped until the overlay is gone";
    TapUI(pick->fruitButtons[2]);
    EXPECT_EQ(gm->CurrentObject()->Level(), 7) << "a second tap during the hide is ignored";
    driver.StepSeconds(0.6f);
    EXPECT_EQ(Time::timeScale(), 1.f);
    EXPECT_FALSE(pick->gameObject().activeSelf());
    EXPECT_FALSE(gm->IsUsingBooster());

    ObjectController* chosen = gm->CurrentObject();
    DropAt(1.f);
    EXPECT_EQ(gm->objectsDictionary().back().second, chosen) << "the next drop is the chosen fruit";
    EXPECT_EQ(gm->CurrentObject(), next) << "then the preview drawn before the pick";
}

TEST_F(BoosterFixture, PickingTheSameLevelStillMakesANewFruit) {
    PickHandle* pick = gm->pickHandle.Get();
    const int32_t level = gm->CurrentObject()->Level();
    const int64_t id = gm->CurrentObject()->Id();
    pick->StartHandle();
    driver.StepSeconds(1.4f);  // 0.25 + 0.075 x 10 + 0.25 s of real time
    // Buttons count from 0 and levels from 1, so level 3 is button 2.
    TapUI(pick->fruitButtons[static_cast<size_t>(level - 1)]);
    EXPECT_EQ(gm->CurrentObject()->Level(), level);
    // The level is unchanged, so a new Id is the only sign that the held fruit was replaced.
    EXPECT_NE(gm->CurrentObject()->Id(), id);
}
