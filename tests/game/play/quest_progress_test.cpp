// Play reports its progress to the day's quests.
#include "game/data/game_data.h"
#include "play_fixture.h"

using namespace engine;

namespace {
const DailyQuest& Quest(DailyQuestId id) {
    for (const DailyQuest& q : GameData::Instance()->DailyQuestsData().quests)
        if (q.id == static_cast<int32_t>(id)) return q;
    // A static blank gives the reference something that outlives the call. ADD_FAILURE does not
    // stop the test, so the caller goes on with a valid quest holding its default values.
    static const DailyQuest none;
    ADD_FAILURE() << "no quest " << static_cast<int>(id);
    return none;
}
/// Two fruits merged by hand (held apart, so physics does not merge them first).
void MergeByHand(PlayFixture& f, int level, float x) {
    ObjectController* a = f.Place(level, {x, -6.9f});
    ObjectController* b = f.Place(level, {x, -4.0f});
    a->rigid->SetBodyType(RigidbodyType2D::Static);
    b->rigid->SetBodyType(RigidbodyType2D::Static);
    f.gm->Merge(a, b);
}
}  // namespace

TEST_F(PlayFixture, BigFruitsCombosAndEndedGamesReachTheQuests) {
    GameData* data = GameData::Instance();
    ASSERT_NE(data, nullptr);
    std::vector<int32_t> completed;
    data->OnCompleteQuest.Add([&](const DailyQuest& q) { completed.push_back(q.id); });

    // The quests look at the level a merge makes, one above the pair: 8 gives 9 and 10 gives 11.
    // UnlockCantaloupe stays at 0, as neither result counts for it.
    MergeByHand(*this, 8, -3.f);  // creates a level 9
    EXPECT_EQ(Quest(DailyQuestId::UnlockPineapple).time, 1);
    MergeByHand(*this, 10, 3.f);  // a level 11
    EXPECT_EQ(Quest(DailyQuestId::UnlockVostrel).time, 1);
    EXPECT_EQ(Quest(DailyQuestId::UnlockCantaloupe).time, 0);

    const int32_t comboGoal = Quest(DailyQuestId::CreateCombo).condition;
    // No frame is stepped between merges, so the combo window cannot run out, and the two merges
    // above count as well, hence the goal plus 2. x runs from -3.5 to 2.0 in steps of 0.5 and
    // wraps after 12 merges.
    for (int i = 0; i < comboGoal; ++i) MergeByHand(*this, 1, -3.5f + 0.5f * (i % 12));
    EXPECT_EQ(gm->ComboCount(), comboGoal + 2);
    EXPECT_EQ(Quest(DailyQuestId::CreateCombo).status, DailyQuestStatus::Complete);

    gm->SetEndGame();
    EXPECT_EQ(Quest(DailyQuestId::PlayGame).time, 1);
    EXPECT_NE(std::find(completed.begin(), completed.end(), static_cast<int32_t>(DailyQuestId::CreateCombo)),
              completed.end());
}

TEST_F(PlayFixture, IdenticalFruitsInTheTankReportOncePerGame) {
    GameData* data = GameData::Instance();
    const int32_t goal = Quest(DailyQuestId::CreateIdenticalFruit).condition;
    int reports = 0;
    data->OnCompleteQuest.Add([&](const DailyQuest& q) { reports += q.id == 10; });
    // Merges with no frame between them: nothing moves, each one checks the tank.
    for (int i = 0; i < goal - 1; ++i) MergeByHand(*this, 3, -3.5f + 1.75f * i);
    EXPECT_EQ(Quest(DailyQuestId::CreateIdenticalFruit).time, 0) << "one short of the goal";
    // Two 3s make one level 4, so goal - 1 merges leave the tank one short, and this merge reaches
    // the goal.
    MergeByHand(*this, 3, -3.5f + 1.75f * (goal - 1));
    EXPECT_EQ(Quest(DailyQuestId::CreateIdenticalFruit).time, 1);
    // One more equal fruit goes past the goal, and the completion must not be announced a second
    // time.
    MergeByHand(*this, 3, 0.8f);
    EXPECT_EQ(reports, 1);
}
