// The play screen's finish: floating scores, the combo ring at the end, the preview
// and the held fruit.
#include <cmath>
#include <string>
#include <vector>

#include "game/gameplay/combo_field.h"
#include "game/gameplay/score_in_game.h"
#include "play_fixture.h"

using namespace engine;

namespace {

struct Pop {
    Vec3 at;
    int64_t value = 0;
};

std::vector<Pop> LivePops(const GamePlayManager& gm) {
    std::vector<Pop> out;
    for (const ScorePooler* pool : {gm.normalScorePool, gm.comboBonusScorePool})
        for (const auto& ref : pool->usingList())
            if (const ScoreInGame* s = ref.Get()) {
                const std::string& text = s->textTmp->text();
                EXPECT_EQ(text.substr(0, 1), "+");
                out.push_back({s->transform().position(), std::stoll(text.substr(1))});
            }
    return out;
}

}  // namespace

TEST_F(PlayFixture, AChainsFloatingScoresStayApartAndAddUpToTheScore) {
    gm->SetMoves(5);  // first-merge bonuses pay from the second drop on
    const int64_t before = gm->Score();
    // Three merges on one spot within a few frames: a chain.
    for (int level : {1, 2, 3}) {
        ObjectController* a = Place(level, {0.2f, -6.9f});
        ObjectController* b = Place(level, {0.2f, -4.0f});
        a->rigid->SetBodyType(RigidbodyType2D::Static);
        b->rigid->SetBodyType(RigidbodyType2D::Static);
        gm->Merge(a, b);
        driver.Step(2);
    }
    const std::vector<Pop> pops = LivePops(*gm);
    int64_t shown = 0;
    for (const Pop& p : pops) shown += p.value;
    EXPECT_EQ(shown, gm->Score() - before) << "every point scored has its pop, the first-merge bonuses too";
    EXPECT_GE(pops.size(), 6u) << "three bases and three first-merge bonuses (combos 2 and 3 add theirs)";
    for (size_t i = 0; i < pops.size(); ++i)
        for (size_t j = i + 1; j < pops.size(); ++j) {
            const bool apart = std::fabs(pops[i].at.x - pops[j].at.x) >= 1.7f || std::fabs(pops[i].at.y - pops[j].at.y) >= 0.74f;
            EXPECT_TRUE(apart) << "pops " << i << " and " << j << " overlap";
        }
}

TEST_F(PlayFixture, AnEndedGameHidesTheComboAndKeepsThePreviewAndTheHeldFruitUpright) {
    EXPECT_FLOAT_EQ(gm->CurrentObject()->transform().rotation(), 0.f) << "the held fruit hangs upright";
    for (int i = 0; i < 2; ++i) {
        ObjectController* a = Place(1, {-2.f + 2.5f * i, -6.9f});
        ObjectController* b = Place(1, {-2.f + 2.5f * i, -4.0f});
        a->rigid->SetBodyType(RigidbodyType2D::Static);
        b->rigid->SetBodyType(RigidbodyType2D::Static);
        gm->Merge(a, b);
    }
    driver.Step(20);
    ASSERT_TRUE(gm->comboField->gameObject().activeSelf()) << "a combo of 2 shows the ring";

    // Drop, and end the game while the fruit falls: the wait for the next fruit must
    // not bring a new preview.
    Input::Tap(Screen({1.f, 0.f}));
    driver.Step();
    ASSERT_EQ(gm->Moves(), 1);
    const ObjectController* next = gm->NextObject();
    const int nextLevel = next->Level();
    gm->SetEndGame();
    driver.StepSeconds(3.f);
    EXPECT_FALSE(gm->comboField->gameObject().activeSelf()) << "the combo ring is gone at the end";
    EXPECT_EQ(gm->NextObject(), next);
    EXPECT_EQ(gm->NextObject()->Level(), nextLevel) << "the preview stays as the game ended";
}

// The drop is snappy: from the cloud to the floor of an empty tank in about 0.8 s
// of game time (it was 1.4 s and felt floaty).
TEST_F(PlayFixture, ADropFromTheCloudLandsOnTheEmptyFloorInAboutEightTenthsOfASecond) {
    ObjectController* held = gm->CurrentObject();
    Input::Tap(Screen({0.f, 0.f}));
    driver.Step();
    ASSERT_TRUE(held->IsFalling());
    int frames = 0;
    while (held->IsFalling() && frames < 300) {
        driver.Step();
        ++frames;
    }
    const float seconds = frames * driver.frameTime();
    EXPECT_GT(seconds, 0.7f);
    EXPECT_LT(seconds, 0.9f);
    EXPECT_LT(held->transform().position().y, -6.f) << "it landed on the floor";
}
