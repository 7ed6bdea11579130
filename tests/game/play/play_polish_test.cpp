// The play screen's finish: floating scores, the combo ring at the end, the preview
// and the held fruit.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/audio_source.h"
#include "game/data/game_config.h"
#include "game/gameplay/audio_in_game_manager.h"
#include "game/gameplay/big_merge_fx.h"
#include "game/gameplay/combo_field.h"
#include "game/gameplay/explode_fx.h"
#include "game/gameplay/new_fruit_popup.h"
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
    for (const ScorePooler* pool : {gm.normalScorePool.Get(), gm.comboBonusScorePool.Get()})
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

namespace {
// The sources of the play scene's sounds now playing clip.
bool SoundPlaying(const std::shared_ptr<AudioClip>& clip) {
    AudioInGameManager* audio = AudioInGameManager::Instance();
    if (!audio || !clip) return false;
    for (const auto& ref : audio->soundSources)
        if (const AudioSource* s = ref.Get(); s && s->clip() == clip && s->isPlaying()) return true;
    return false;
}
}  // namespace

TEST_F(PlayFixture, OnlyABigMergeFlashesBurstsLargerPunchesTheCameraAndHasItsOwnSound) {
    BigMergeFx* fx = gm->bigMergeFx.Get();
    ASSERT_NE(fx, nullptr);
    ASSERT_NE(fx->sound, nullptr) << "Sounds/BigMerge loads";
    Image* flash = fx->flash.Get();
    ASSERT_NE(flash, nullptr);
    Transform& cam = gm->mainCam->transform();
    const struct {
        int level;  // of the two that merge
        bool big;
    } cases[] = {{3, false}, {6, false}, {7, true}, {9, true}};
    float x = -3.0f;
    for (const auto& c : cases) {
        SCOPED_TRACE("merging two " + std::to_string(c.level));
        const int played = fx->played();
        ObjectController* a = Place(c.level, {x, -6.0f});
        ObjectController* b = Place(c.level, {x, -2.5f});
        a->rigid->SetBodyType(RigidbodyType2D::Static);
        b->rigid->SetBodyType(RigidbodyType2D::Static);
        x += 2.0f;
        gm->Merge(a, b);
        driver.Step();
        EXPECT_EQ(fx->played(), played + (c.big ? 1 : 0));
        EXPECT_EQ(flash->gameObject().activeInHierarchy(), c.big);
        EXPECT_EQ(SoundPlaying(fx->sound), c.big);
        EXPECT_EQ(std::fabs(fx->punchOffset()) > 1e-3f, c.big) << "the punch";
        EXPECT_NEAR(cam.position().x, 0.f, 1e-6f) << "never sideways: the aim reads x";
        // The larger burst: the merge's own at its level's scale, and one bigger still.
        const float own = GameConfig::GetExplodeFxScaleByLevel(c.level + 1);
        int larger = 0;
        for (const auto& ref : gm->explodeFxPool->usingList())
            if (const ExplodeFx* e = ref.Get(); e && e->transform().localScale().x > own * 1.5f) ++larger;
        EXPECT_EQ(larger > 0, c.big);

        // It ends on its own, on unscaled time: a new-fruit popup may have stopped the clock.
        driver.StepSeconds(0.6f);
        EXPECT_FALSE(flash->gameObject().activeInHierarchy());
        EXPECT_EQ(fx->punchOffset(), 0.f) << "the camera is back at rest";
        if (gm->newFruitPopup->IsShowing()) {
            gm->newFruitPopup->OnClose();
            driver.StepSeconds(0.5f);
        }
        for (ObjectController* f : gm->spawnSystem->spawned())
            if (f != gm->CurrentObject()) f->rigid->SetBodyType(RigidbodyType2D::Static);
    }
}

// The banner's safe area places the camera outright; a punch under way then ends at
// that new place, not off it by the punch's offset.
TEST_F(PlayFixture, ACameraPlacedAnewDuringAPunchKeepsItsNewPlace) {
    BigMergeFx* fx = gm->bigMergeFx.Get();
    Transform& cam = gm->mainCam->transform();
    for (int moveAfterFrames : {1, 5, 9}) {
        SCOPED_TRACE(moveAfterFrames);
        fx->Play({0, 0, 0}, BigMergeFx::kMinLevel);
        driver.Step(moveAfterFrames);
        ASSERT_NE(fx->punchOffset(), 0.f);
        const Vec3 p = cam.localPosition();
        cam.SetLocalPosition({p.x, 0.75f, p.z});
        driver.StepSeconds(0.5f);
        EXPECT_EQ(fx->punchOffset(), 0.f);
        EXPECT_FLOAT_EQ(cam.localPosition().y, 0.75f);
    }
}

// At 540 px wide (the smallest screen we draw), a floating score at its peak is at
// least 48 px tall, both kinds.
TEST_F(PlayFixture, FloatingScoresAreLargeEnoughToReadOnASmallScreen) {
    Screen::FitToOutput(540, 960);
    driver.Step();
    for (ScorePooler* pool : {gm->normalScorePool.Get(), gm->comboBonusScorePool.Get()}) {
        ScoreInGame* pop = pool->Spawn({0, 0, 0}, 1);
        ASSERT_NE(pop, nullptr);
        pop->Setup(12, [pool, pop] { pool->DeSpawn(pop); });
        float tallest = 0;
        for (int frame = 0; frame < 60; ++frame) {
            driver.Step();
            const RichText* text = pop->textTmp.Get();
            if (text->color.a < 0.99f) continue;  // only while fully shown
            const float px = text->fontSize * text->transform().lossyScale().y / gm->mainCam->UnitsPerPixel() *
                             Screen::outputScale();
            tallest = std::max(tallest, px);
        }
        EXPECT_GE(tallest, 48.f) << pool->gameObject().name();
    }
    Screen::FitToOutput(Screen::kReferenceWidth, Screen::kReferenceHeight);
}

TEST_F(PlayFixture, TheBestScoreIsLabelledAsBest) {
    ASSERT_NE(gm->highestScoreTmp, nullptr);
    Transform* row = gm->highestScoreTmp->transform().parent();
    Transform* found = row ? row->Find("BestCaption") : nullptr;
    ASSERT_NE(found, nullptr);
    GameObject* caption = &found->gameObject();
    EXPECT_TRUE(caption->activeInHierarchy());
    EXPECT_EQ(caption->GetComponent<RichText>()->text(), "BEST");
    // Beside the number it names, on the same row.
    auto* number = gm->highestScoreTmp->gameObject().GetComponent<RectTransform>();
    auto* label = caption->GetComponent<RectTransform>();
    Canvas::UpdateLayoutOf(*number);
    const Rect n = number->screenRect(), l = label->screenRect();
    EXPECT_NEAR(n.center().y, l.center().y, 1.f);
    EXPECT_LT(l.x + l.width, n.x + 1.f) << "the word comes first";
}
