/*
 * Checks the rules of a round on the real play scene: dropping, landing, merging, scoring, combos,
 * the danger clock, the aim and the way from the end to a new game. SetUp has already stepped one
 * frame, so a held fruit and a preview exist when a test begins. Input is given as screen points
 * and takes effect at the next driver step. Other fruits are put straight into the tank with
 * Place, then either left to physics or merged by a direct call. Results are read back from the
 * GamePlayManager, which holds the score, the moves and the clocks.
 */
#include "play_fixture.h"

#include "engine/ui/event_system.h"
#include "game/data/game_data.h"
#include "game/gameplay/end_game_popup.h"

using namespace engine;

TEST_F(PlayFixture, AGameStartsWithAHeldFruitAPreviewAndAnEmptyTank) {
    EXPECT_EQ(gm->gameState(), GameState::Playing);
    EXPECT_EQ(gm->Score(), 0);
    ASSERT_NE(gm->CurrentObject(), nullptr);
    ASSERT_NE(gm->NextObject(), nullptr);
    EXPECT_TRUE(gm->CurrentObject()->IsAnchoring());
    EXPECT_EQ(gm->ObjectsInGame(), 0) << "held fruit and preview are not in the tank";
    // The spawn system counts every fruit it has handed out, so the held one and the preview make
    // 2 here while the tank counts 0.
    EXPECT_EQ(gm->spawnSystem->spawned().size(), 2u);
    EXPECT_LE(gm->CurrentObject()->Level(), 5);
    EXPECT_FALSE(gm->CurrentObject()->col->enabled());
}

TEST_F(PlayFixture, TwoQuickReleasesDropOneFruitAndTheNextComesOnlyAfterLanding) {
    ObjectController* held = gm->CurrentObject();
    const Vec2 aim = Screen({1.0f, 2.0f});
    Input::Tap(aim);
    driver.Step();
    Input::Tap(aim);
    driver.Step();
    EXPECT_EQ(gm->Moves(), 1);
    // A dropped fruit counts as in the tank from its release, not from its landing.
    EXPECT_EQ(gm->ObjectsInGame(), 1);
    EXPECT_TRUE(held->IsFalling());
    EXPECT_NEAR(held->transform().position().x, 1.0f, 0.01f) << "the aim jumps to the finger";

    int frames = 0;
    // CurrentObject keeps naming the dropped fruit until the next one is handed over, so a change
    // of pointer marks the new fruit. The cap of 400 frames ends the loop if that never happens.
    while (gm->CurrentObject() == held && frames < 400) {
        EXPECT_TRUE(held->IsFalling() || frames > 0) << "no new fruit while the dropped one falls";
        driver.Step();
        ++frames;
    }
    EXPECT_FALSE(held->IsFalling());
    EXPECT_GT(frames, 30) << "it fell all the way down before the next fruit came";
    EXPECT_NE(gm->CurrentObject(), held);
    EXPECT_TRUE(gm->CurrentObject()->IsAnchoring());
}

TEST_F(PlayFixture, TheNextFruitWaitsAtLeastTheSpawnTimeAfterAQuickLanding) {
    // A fruit parked right under the aim point: the drop lands almost at once.
    ObjectController* shelf = Place(5, {0, 1.9f});
    // A dynamic shelf would fall away from under the drop, and the landing would come too late to
    // test the minimum wait.
    shelf->rigid->SetBodyType(RigidbodyType2D::Static);
    ObjectController* held = gm->CurrentObject();
    Input::Tap(Screen({0, 2.0f}));
    int landedAt = -1, spawnedAt = -1;
    // Each variable keeps the first frame of its event, with -1 for not yet. Landing is looked at
    // before the new fruit, so both are recorded even if they fall on the same frame.
    for (int frame = 1; frame <= 120 && spawnedAt < 0; ++frame) {
        driver.Step();
        if (landedAt < 0 && !held->IsFalling()) landedAt = frame;
        if (gm->CurrentObject() != held) spawnedAt = frame;
    }
    ASSERT_GT(landedAt, 0);
    ASSERT_GT(spawnedAt, 0);
    EXPECT_LT(landedAt, 10);
    // At 60 frames a second, 0.2 s is 12 frames. The landing comes before frame 10, so it is the
    // timer and not the landing that decides here; the upper bound of 15 leaves a few frames to
    // spare.
    EXPECT_GE(spawnedAt, 12) << "0.2 s after the drop, not sooner";
    EXPECT_LE(spawnedAt, 15);
}

TEST_F(PlayFixture, EqualFruitsMergeOnceIntoTheNextLevelAndTheTieGoesToTheOlder) {
    // The rotations lie 80 degrees apart, so the angle of the merged fruit tells which of the two
    // asked for the merge.
    ObjectController* older = Place(3, {-1.0f, -6.9f}, 30.f);
    ObjectController* younger = Place(3, {-0.1f, -6.9f}, -50.f);
    ASSERT_LT(older->Id(), younger->Id());
    int merges = 0;
    float mergedRotation = 0;
    gm->OnMerged.Add([&](int32_t level) {
        ++merges;
        EXPECT_EQ(level, 4);
    });
    // This puts the round past its first drop; the first-merge bonus of 22 in the score below is
    // not paid before the second.
    gm->SetMoves(5);
    // Stops on the frame of the merge, so the rotation is read before the new fruit has had time
    // to roll.
    for (int i = 0; i < 30 && merges == 0; ++i) driver.Step();
    ASSERT_EQ(merges, 1);
    for (const auto& [id, f] : gm->objectsDictionary())
        if (f->Level() == 4) mergedRotation = f->transform().rotation();
    EXPECT_NEAR(mergedRotation, 30.f, 3.f) << "the merged fruit takes the asking fruit's rotation";
    // Both fruits touch each other and either could ask, so half a second more shows that the pair
    // was used up by one merge.
    driver.Step(30);
    EXPECT_EQ(merges, 1);
    EXPECT_TRUE(older->IsExploded());
    EXPECT_TRUE(younger->IsExploded());
    EXPECT_EQ(CountLevel(3), 0);
    EXPECT_EQ(gm->Score(), 7 + 22) << "base 7 and the first level-4 bonus, no combo for one merge";
}

TEST_F(PlayFixture, TenAndTenMakeElevenButElevensAndUnequalFruitsStayApart) {
    Place(10, {-1.5f, -5.9f});
    Place(10, {1.3f, -5.9f});
    driver.Step(60);
    EXPECT_EQ(CountLevel(10), 0);
    EXPECT_EQ(CountLevel(11), 1);

    ObjectController* a = Place(11, {-2.8f, 0.0f});
    ObjectController* b = Place(11, {0.4f, 0.5f});
    ObjectController* c = Place(3, {3.5f, -6.9f});
    ObjectController* d = Place(4, {2.5f, -6.9f});
    driver.Step(120);
    EXPECT_FALSE(a->IsExploded());
    EXPECT_FALSE(b->IsExploded());
    EXPECT_FALSE(c->IsExploded());
    EXPECT_FALSE(d->IsExploded());
    // The one made from the two tens plus the two placed here: 3 means that no pair of elevens was
    // consumed.
    EXPECT_EQ(CountLevel(11), 3);
}

TEST_F(PlayFixture, TheHeldFruitNeverMergesEvenWhenTouched) {
    ObjectController* held = gm->CurrentObject();
    // The twin sits exactly on the held fruit and has the same level, so with both colliders on
    // only the held state is left to prevent a merge.
    ObjectController* twin = Place(held->Level(), {held->transform().position().x, held->transform().position().y});
    twin->rigid->SetBodyType(RigidbodyType2D::Static);
    held->col->SetEnabled(true);  // even with its collider on
    driver.Step(10);
    EXPECT_FALSE(held->IsExploded());
    EXPECT_FALSE(twin->IsExploded());
}

TEST_F(PlayFixture, TheDangerClockDrainsInsteadOfResetting) {
    ObjectController* tall = Place(5, {3.5f, -6.0f});
    tall->rigid->SetBodyType(RigidbodyType2D::Static);
    // Moving a static fruit by hand switches the danger on and off at an exact moment, with no
    // fall or bounce in between.
    auto setAbove = [&](bool above) { tall->transform().SetPosition(Vec3{3.5f, above ? 1.5f : -6.0f, 0}); };
    driver.Step(2);
    setAbove(true);
    driver.StepSeconds(1.0f);
    EXPECT_NEAR(gm->ThresholdCount(), 1.0f, 0.05f);
    EXPECT_TRUE(gm->IsReachingThreshold());
    setAbove(false);
    driver.StepSeconds(0.5f);
    EXPECT_NEAR(gm->ThresholdCount(), 0.5f, 0.05f);
    setAbove(true);
    driver.StepSeconds(0.9f);
    EXPECT_EQ(gm->gameState(), GameState::Playing);
    // The clock goes 1.0, down to 0.5, up to 1.4 with the game still on, and past the limit at
    // about 1.55. Had it been reset when the fruit went down, it would stand at only 1.05 here and
    // the game would go on.
    driver.StepSeconds(0.15f);
    EXPECT_EQ(gm->gameState(), GameState::End);
    EXPECT_EQ(tall->CurrentEmotion(), FruitEmotion::Fear1);
    EXPECT_FALSE(gm->moveSpawnPositionSystem->Active());

    // A merge after the end does not happen, and the result is kept.
    ObjectController* x = Place(2, {-3, -6.9f});
    ObjectController* y = Place(2, {-2.2f, -6.9f});
    gm->Merge(x, y);
    EXPECT_FALSE(x->IsExploded());
}

TEST_F(PlayFixture, CombosGrowWithinThreeSecondsAndScoreByTheFormulas) {
    gm->SetMoves(5);
    // Returns the points one merge earns. No frame runs between the two readings, so the score has
    // to be booked inside Merge itself.
    auto mergeAt = [&](int level, float x) {
        ObjectController* a = Place(level, {x, -6.9f});
        ObjectController* b = Place(level, {x, -4.0f});  // not touching: merged by hand
        a->rigid->SetBodyType(RigidbodyType2D::Static);
        b->rigid->SetBodyType(RigidbodyType2D::Static);
        const int64_t before = gm->Score();
        gm->Merge(a, b);
        return gm->Score() - before;
    };
    EXPECT_EQ(mergeAt(2, -3.5f), 5 + 13 + 0) << "first level 3: base 5, bonus 13, combo 1 pays nothing";
    driver.StepSeconds(2.9f);
    EXPECT_EQ(mergeAt(2, -1.5f), 5 + 1) << "second level 3 in the window: combo 2";
    EXPECT_EQ(gm->ComboCount(), 2);
    // This merge comes 5.8 s after the first, so combo 3 is possible only because each merge
    // restarts the window. The bonus is one less than the combo: 0, 1, then 2.
    driver.StepSeconds(2.9f);
    EXPECT_EQ(mergeAt(2, 0.5f), 5 + 2);
    EXPECT_EQ(gm->ComboCount(), 3);
    driver.StepSeconds(3.1f);
    EXPECT_EQ(gm->ComboCount(), 0) << "the window ran out";
    EXPECT_EQ(mergeAt(2, 2.5f), 5);
    EXPECT_EQ(gm->ComboCount(), 1);
}

TEST_F(PlayFixture, APooledFruitComesBackWithANewId) {
    ObjectController* f = Place(6, {0, -6.0f});
    const int64_t firstId = f->Id();
    gm->DeSpawn(f);
    EXPECT_EQ(gm->spawnSystem->PooledCount(6), 1u);
    ObjectController* again = Place(6, {1, -6.0f});
    EXPECT_EQ(again, f);
    // The object is reused but its id is not: ids keep growing, so an id kept from the earlier use
    // cannot match the fruit's new life.
    EXPECT_GT(again->Id(), firstId);
    EXPECT_NEAR(again->transform().position().x, 1.0f, 1e-4) << "variance 0 lands exactly";
}

TEST_F(PlayFixture, AimIsClampedByTheHeldFruitOrTheFallbackPadding) {
    MoveSpawnPositionSystem* aim = gm->moveSpawnPositionSystem.Get();
    const float half = gm->CurrentObject()->GetHalfWidth();
    // The fruit's edge, not its centre, stops at 4.5: with a half width of 0.5 the centre could go
    // as far as 4.0.
    EXPECT_NEAR(aim->LimitXInRange(100), 4.5f - half, 1e-4);
    EXPECT_NEAR(aim->LimitXInRange(-100), -(4.5f - half), 1e-4);
    Input::InjectPointerDown(Screen({-5.5f, 0.f}));
    driver.Step();
    EXPECT_NEAR(aim->SpawnPosition().x, -(4.5f - half), 1e-3);
    // The press came while the strip was active, so a drag is under way. Switching it off before
    // the release must keep that release from dropping the fruit.
    aim->SetActive(false);
    Input::InjectPointerUp(Screen({0.f, 0.f}));
    driver.Step();
    EXPECT_EQ(gm->Moves(), 0) << "an inactive strip ignores the release";
    EXPECT_TRUE(aim->isDrag) << "and keeps its drag state";
}

TEST_F(PlayFixture, AnEndedGameKeepsItsResultAndReplayStartsAFreshOne) {
    ObjectController* a = Place(2, {-3, -6.9f});
    ObjectController* b = Place(2, {-2.2f, -6.9f});
    gm->Merge(a, b);
    const int64_t score = gm->Score();
    ASSERT_GT(score, 0);
    gm->SetEndGame();
    EXPECT_EQ(gm->gameState(), GameState::End);
    // The result is stored only when the game is over for good, so a player who revives does not
    // leave a half-finished score behind.
    EXPECT_TRUE(GameData::Instance()->localTopResults.empty()) << "the revive offer comes first";
    ASSERT_GT(StepUntil([&] { return IsOpen(gm->endGamePopup.Get()); }, 600), 0) << "the declined offer ends the game";
    ASSERT_FALSE(GameData::Instance()->localTopResults.empty());
    EXPECT_EQ(GameData::Instance()->localTopResults.front().score, score);

    // The reference turns false once the old manager is destroyed. The wait needs both that and a
    // new instance, since either alone could hold in the middle of the change. From here on gm
    // points to the old object, so the checks use fresh.
    ObjectRef<GamePlayManager> old(gm);
    gm->Replay();
    // Through the loading panel; the play scene builds over a few frames (art first,
    // then the objects).
    ASSERT_TRUE(driver.StepUntil([&] { return !old && GamePlayManager::Instance(); }, 300));
    // As in SetUp, the new manager needs its first frame to start the game.
    driver.Step();
    GamePlayManager* fresh = GamePlayManager::Instance();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->gameState(), GameState::Playing);
    EXPECT_EQ(fresh->Score(), 0);
    EXPECT_EQ(fresh->ObjectsInGame(), 0);
    EXPECT_EQ(fresh->HightestScore(), score) << "the best score comes from the stored results";
}
